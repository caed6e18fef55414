// Real output against an independent rendering.
//
// Input: four bytes of a float bit pattern, one byte for the width w
// (1 .. 40) and one for the decimals d (0 .. w-1).  The reference takes the
// exact decimal expansion of the float from the C library (glibc prints every
// digit of a double exactly; a float widened to double keeps its value), then
// applies the field rules on its own: n = d + e significant digits, at most 7,
// half up on the first dropped digit alone, a carry out of the first digit
// giving "1", no zero before the point, no sign on a value that rounds to
// zero, asterisks when the field is too narrow.  Any difference aborts, for
// format_real and for the exact way alone (format_real takes the fast way
// where it applies), as does a difference in the digits of exact_digits or
// in the Iw field of the same four bytes read as an integer.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "format/format.h"

namespace {

// Exact significant digits of |v| (v finite, non-zero) and the exponent e
// with |v| = 0.d1 d2 ... * 10^e.
struct Expansion {
  std::string digits;
  int exponent;
};

Expansion expand(float v) {
  char buf[200];
  // 121 significant digits: more than any float has, so the text is exact.
  std::snprintf(buf, sizeof buf, "%.120e", std::fabs(static_cast<double>(v)));
  Expansion x;
  x.digits.push_back(buf[0]);
  const char* p = buf + 2;
  while (*p != 'e') x.digits.push_back(*p++);
  x.exponent = std::atoi(p + 1) + 1;
  return x;
}

// Adds one unit in the last place of a digit string; returns false on a
// carry out of the first digit.
bool increment(std::string& s) {
  for (int i = static_cast<int>(s.size()) - 1; i >= 0; --i) {
    if (s[i] != '9') {
      ++s[i];
      return true;
    }
    s[i] = '0';
  }
  return false;
}

std::string reference(float v, int w, int d) {
  std::string kept;  // significant digits after rounding; empty = zero
  int e = 0;
  if (v != 0.0f) {
    Expansion x = expand(v);
    e = x.exponent;
    int n = d + e < 7 ? d + e : 7;
    if (n >= 0) {
      kept = x.digits.substr(0, n);
      if (x.digits[n] >= '5' && !increment(kept)) {
        kept = "1";
        ++e;
      }
      if (kept.find_first_not_of('0') == std::string::npos) kept.clear();
    }
  }
  bool zero = kept.empty();
  if (zero) e = 0;
  auto digit = [&](int pos) {  // 1-based significant position
    return pos >= 1 && pos <= static_cast<int>(kept.size()) ? kept[pos - 1] : '0';
  };
  std::string f;
  if (!zero && std::signbit(v)) f.push_back('-');
  for (int pos = 1; pos <= e; ++pos) f.push_back(digit(pos));
  f.push_back('.');
  for (int j = 1; j <= d; ++j) f.push_back(digit(e + j));
  if (static_cast<int>(f.size()) > w) return std::string(w, '*');
  return std::string(w - f.size(), ' ') + f;
}

[[noreturn]] void mismatch(const char* what, float v, int w, int d, const std::string& want,
                           const std::string& got) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  std::fprintf(stderr, "%s: bits 0x%08x (%.9g) F%d.%d: expected \"%s\", got \"%s\"\n", what, bits,
               static_cast<double>(v), w, d, want.c_str(), got.c_str());
  std::abort();
}

void check_digits(float v, int count) {
  freqan::Digits g = freqan::exact_digits(v, count);
  if (g.count != count) mismatch("exact_digits count", v, count, 0, "", "");
  Expansion x = expand(v);
  std::string want = x.digits.substr(0, count);
  want.resize(count, '0');
  std::string got(g.d, g.count);
  if (got != want || g.exponent != x.exponent) mismatch("exact_digits", v, count, 0, want, got);
}

// Iw against the C library's decimal text: right-justified, asterisks when
// sign and digits do not fit.
void check_int(int32_t v, int w) {
  char buf[16];
  int len = std::snprintf(buf, sizeof buf, "%d", v);
  std::string want = len > w ? std::string(w, '*') : std::string(w - len, ' ') + buf;
  std::string got;
  freqan::format_int(got, v, w);
  if (got != want) mismatch("format_int", static_cast<float>(v), w, 0, want, got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  uint32_t bits;
  std::memcpy(&bits, data, sizeof bits);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  int w = 1 + data[4] % 40;
  int d = data[5] % w;
  std::string out = "#";  // the field is appended to what the record already holds
  freqan::format_real(out, v, w, d);
  if (out[0] != '#') mismatch("format_real overwrote the record", v, w, d, "#", out);
  std::string got = out.substr(1);
  if (!std::isfinite(v)) {
    // Never printed by the program; the field must keep its width and hold no letters.
    if (got.size() != static_cast<size_t>(w) || got.find_first_not_of(" *") != std::string::npos)
      mismatch("non-finite", v, w, d, std::string(w, '*'), got);
    return 0;
  }
  std::string want = reference(v, w, d);
  if (got != want) mismatch("format_real", v, w, d, want, got);
  std::string exact;
  freqan::format_real_exact(exact, v, w, d);
  if (exact != want) mismatch("format_real_exact", v, w, d, want, exact);
  if (v != 0.0f) check_digits(v, 1 + data[4] % 64);
  check_int(static_cast<int32_t>(bits), 1 + data[5] % 12);
  return 0;
}
