// Reading of numeric fields: blanks inside the line are zero digits, columns
// past its end are absent, a comma ends a field early.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "format/format.h"

namespace freqan {
namespace {

constexpr int kMaxExponent = 100000;  // far outside the float range; keeps the sum bounded

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The characters of a numeric field and the columns it consumes.
struct Field {
  std::string_view text;
  int consumed;
};

Field numeric_field(std::string_view line, int col, int w) {
  if (col < 0 || static_cast<size_t>(col) >= line.size()) return {{}, w};
  std::string_view f = line.substr(col, static_cast<size_t>(w));
  size_t comma = f.find(',');
  if (comma != std::string_view::npos) return {f.substr(0, comma), static_cast<int>(comma) + 1};
  return {f, w};
}

// The field as it stands, without surrounding blanks, control characters
// shown as escapes, in quotes.
std::string shown(std::string_view f) {
  size_t a = 0, b = f.size();
  while (a < b && is_blank(f[a])) ++a;
  while (b > a && is_blank(f[b - 1])) --b;
  std::string s = "\"";
  for (char c : f.substr(a, b - a)) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r') {
      s += "\\r";
    } else if (u < 0x20 || u == 0x7f) {
      static const char kHex[] = "0123456789ABCDEF";
      s += "\\x";
      s += kHex[u >> 4];
      s += kHex[u & 15];
    } else {
      s += c;
    }
  }
  return s + "\"";
}

int reject(std::string_view f, const char* expected, std::string& why) {
  why = "found " + shown(f) + ", expected " + expected;
  return -1;
}

size_t skip_leading_blanks(std::string_view f) {
  size_t i = 0;
  while (i < f.size() && is_blank(f[i])) ++i;
  return i;
}

// The parts of a real field, blanks already turned into zeros.
struct RealText {
  bool negative = false;
  std::string digits;  // mantissa digits, the point left out
  int point = -1;      // digits before the point, -1 without a point
  long exponent = 0;
};

// Optional sign and digits (blanks are zeros) of an exponent from f[i].
bool parse_exponent(std::string_view f, size_t i, long& out) {
  bool neg = false;
  if (i < f.size() && (f[i] == '+' || f[i] == '-')) neg = f[i++] == '-';
  long v = 0;
  for (; i < f.size(); ++i) {
    char c = f[i];
    if (!is_digit(c) && !is_blank(c)) return false;
    if (v < kMaxExponent) v = v * 10 + (is_digit(c) ? c - '0' : 0);
  }
  out = neg ? -v : v;
  return true;
}

bool parse_real(std::string_view f, RealText& r) {
  size_t i = skip_leading_blanks(f);
  if (i < f.size() && (f[i] == '+' || f[i] == '-')) r.negative = f[i++] == '-';
  for (; i < f.size(); ++i) {
    char c = f[i];
    if (is_digit(c) || is_blank(c)) {
      r.digits.push_back(is_digit(c) ? c : '0');
    } else if (c == '.') {
      if (r.point >= 0) return false;
      r.point = static_cast<int>(r.digits.size());
    } else {
      break;
    }
  }
  if (i == f.size()) return true;
  if (r.digits.empty()) return false;  // an exponent needs digits before it
  char c = f[i];
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    ++i;
  } else if (c != '+' && c != '-') {
    return false;
  }
  return parse_exponent(f, i, r.exponent);
}

}  // namespace

int read_int_field(std::string_view line, int col, int w, int32_t& out, std::string& why) {
  Field fl = numeric_field(line, col, w);
  std::string_view f = fl.text;
  size_t i = skip_leading_blanks(f);
  bool neg = false;
  if (i < f.size() && (f[i] == '+' || f[i] == '-')) neg = f[i++] == '-';
  int64_t v = 0;
  constexpr int64_t kLimit = int64_t{1} << 31;
  bool too_large = false;
  for (; i < f.size(); ++i) {
    char c = f[i];
    if (!is_digit(c) && !is_blank(c)) return reject(f, "an integer", why);
    v = v * 10 + (is_digit(c) ? c - '0' : 0);
    if (v > kLimit) {
      too_large = true;
      v = kLimit + 1;
    }
  }
  if (neg) v = -v;
  if (too_large || v >= kLimit || v < -kLimit)
    return reject(f, "an integer from -2147483648 to 2147483647", why);
  out = static_cast<int32_t>(v);
  return fl.consumed;
}

int read_real_field(std::string_view line, int col, int w, int d, float& out, std::string& why) {
  Field fl = numeric_field(line, col, w);
  RealText r;
  if (!parse_real(fl.text, r)) return reject(fl.text, "a real number", why);
  if (r.digits.empty()) {
    out = 0.0f;
    return fl.consumed;
  }
  // Without a point the last d digits are the fraction.
  long exponent = r.exponent - (r.point >= 0 ? 0 : d);
  std::string s;
  s.reserve(r.digits.size() + 16);
  if (r.negative) s += '-';
  if (r.point >= 0) {
    s.append(r.digits, 0, r.point);
    s += '.';
    s.append(r.digits, r.point);
  } else {
    s += r.digits;
  }
  s += 'e';
  s += std::to_string(exponent);
  // Straight to the nearest float: a detour through double could round twice.
  char* end = nullptr;
  errno = 0;
  float v = std::strtof(s.c_str(), &end);
  if (std::isinf(v)) return reject(fl.text, "a real number of magnitude below 3.4E38", why);
  out = v;
  return fl.consumed;
}

std::string real_field_decimal(std::string_view columns, int d) {
  Field fl = numeric_field(columns, 0, static_cast<int>(columns.size()));
  RealText r;
  if (!parse_real(fl.text, r)) return std::string();
  // digits x 10^exponent, with the point or the implied decimals in the exponent.
  const int fraction = r.point >= 0 ? static_cast<int>(r.digits.size()) - r.point : d;
  const size_t lead = r.digits.find_first_not_of('0');
  if (lead == std::string::npos) return "0";
  return (r.negative ? "-" : "") + r.digits.substr(lead) + "e" +
         std::to_string(r.exponent - fraction);
}

}  // namespace freqan
