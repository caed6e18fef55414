// Field reading against an independent reading of the same columns.
//
// Input: byte 0 gives the width w (1 .. 24), byte 1 the decimals d (0 .. 9),
// byte 2 the starting column; the rest is one line for read_int_field and
// read_real_field, and then a whole deck read by Deck::read with the formats
// of the deck reader.
//
// The reference: the field is the next w columns, cut short by the end of the
// line or by a comma; blanks before the first character are dropped, later
// blanks and tabs are zero digits; an integer is [sign] digits; a real is
// [sign] digits [. digits] [exponent], the exponent a letter E/D (any case)
// with an optional sign, or a sign alone, then digits; without a point the
// last d digits are decimals.  Its value is what strtof gives for the same
// digits with the point placed.  A field without digits (a lone sign or
// point) or an exponent letter without digits is not pinned down: the reader
// may take it or reject it, but a value it returns must be zero (or the
// mantissa).  A real too large for single precision may be rejected or read
// as infinity.  Every other disagreement aborts.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/format.h"

namespace {

enum class Verdict { Valid, Invalid, Either };

struct Field {
  std::string text;  // the characters of the field, blanks made zero digits
};

Field take_field(std::string_view line, int col, int w) {
  Field f;
  bool started = false;
  for (int k = 0; k < w; ++k) {
    size_t p = static_cast<size_t>(col) + k;
    if (p >= line.size()) break;
    char c = line[p];
    if (c == ',') break;
    bool blank = c == ' ' || c == '\t';
    if (blank && !started) continue;
    started = true;
    f.text.push_back(blank ? '0' : c);
  }
  return f;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }

struct IntRef {
  Verdict verdict;
  int64_t value;  // Valid: the value (any size); Either: 0
};

IntRef reference_int(const std::string& s) {
  if (s.empty()) return {Verdict::Valid, 0};
  size_t i = 0;
  bool neg = false;
  if (is_sign(s[0])) neg = s[i++] == '-';
  if (i == s.size()) return {Verdict::Either, 0};
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return {Verdict::Invalid, 0};
    if (v < (int64_t{1} << 40)) v = v * 10 + (s[i] - '0');
  }
  return {Verdict::Valid, neg ? -v : v};
}

struct RealRef {
  Verdict verdict;
  float value;  // Valid: the value; Either: a value it may also give (0)
};

RealRef reference_real(const std::string& s, int d) {
  if (s.empty()) return {Verdict::Valid, 0.0f};
  size_t i = 0;
  bool neg = false;
  if (is_sign(s[0])) neg = s[i++] == '-';
  std::string mant;
  int frac = -1;  // digits after the point; -1 = no point
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (is_digit(c)) {
      mant.push_back(c);
      if (frac >= 0) ++frac;
    } else if (c == '.' && frac < 0) {
      frac = 0;
    } else {
      break;
    }
  }
  bool no_mantissa = mant.empty();
  long exp = 0;
  bool exp_digits = true;
  if (i < s.size()) {
    char c = s[i];
    bool letter = c == 'E' || c == 'e' || c == 'D' || c == 'd';
    if (!letter && !is_sign(c)) return {Verdict::Invalid, 0.0f};
    if (letter) ++i;
    bool eneg = false;
    if (i < s.size() && is_sign(s[i])) eneg = s[i++] == '-';
    exp_digits = i < s.size();
    for (; i < s.size(); ++i) {
      if (!is_digit(s[i])) return {Verdict::Invalid, 0.0f};
      if (exp < 100000000) exp = exp * 10 + (s[i] - '0');
    }
    if (eneg) exp = -exp;
  }
  if (no_mantissa) return {Verdict::Either, 0.0f};
  long scale = exp - (frac >= 0 ? frac : d);
  std::string canon = (neg ? "-" : "") + mant + "e" + std::to_string(scale);
  float v = std::strtof(canon.c_str(), nullptr);
  return {exp_digits ? Verdict::Valid : Verdict::Either, v};
}

[[noreturn]] void finding(const char* what, std::string_view line, int col, int w, int d,
                          const std::string& detail) {
  std::fprintf(stderr, "%s: col %d w %d d %d line \"%.*s\": %s\n", what, col, w, d,
               static_cast<int>(line.size()), line.data(), detail.c_str());
  std::abort();
}

void check_consumed(int used, std::string_view line, int col, int w, int d) {
  if (used < -1 || used > w) finding("columns consumed", line, col, w, d, std::to_string(used));
}

void check_int(std::string_view line, int col, int w) {
  int32_t got = 12345;
  std::string why;
  int used = freqan::read_int_field(line, col, w, got, why);
  check_consumed(used, line, col, w, 0);
  IntRef ref = reference_int(take_field(line, col, w).text);
  bool fits = ref.value >= INT32_MIN && ref.value <= INT32_MAX;
  if (used < 0) {
    if (ref.verdict == Verdict::Valid && fits)
      finding("integer rejected", line, col, w, 0, why + ", expected " + std::to_string(ref.value));
    return;
  }
  if (ref.verdict == Verdict::Invalid)
    finding("integer accepted", line, col, w, 0, "got " + std::to_string(got));
  if (!fits) finding("integer out of range accepted", line, col, w, 0, std::to_string(got));
  if (got != ref.value)
    finding("integer value", line, col, w, 0,
            "got " + std::to_string(got) + ", expected " + std::to_string(ref.value));
}

bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::string show(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}

void check_real(std::string_view line, int col, int w, int d) {
  float got = 12345.0f;
  std::string why;
  int used = freqan::read_real_field(line, col, w, d, got, why);
  check_consumed(used, line, col, w, d);
  RealRef ref = reference_real(take_field(line, col, w).text, d);
  if (used < 0) {
    if (ref.verdict == Verdict::Valid && std::isfinite(ref.value))
      finding("real rejected", line, col, w, d, why + ", expected " + show(ref.value));
    return;
  }
  if (std::isnan(got)) finding("real read as NaN", line, col, w, d, "");
  switch (ref.verdict) {
    case Verdict::Invalid:
      finding("real accepted", line, col, w, d, "got " + show(got));
    case Verdict::Either:
      return;  // the mantissa or zero: not pinned down further
    case Verdict::Valid:
      if (!same(got, ref.value))
        finding("real value", line, col, w, d,
                "got " + show(got) + ", expected " + show(ref.value));
  }
}

// The deck's lines as the reference splits them: CR LF or a lone LF ends a
// line; a last line without an end is a line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(text[i]);
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// Reads the deck record after record with the deck reader's formats until the
// input ends; where the lines hold no comma, checks the values against the
// field readers and the title text against the line.
void read_deck(const std::string& text, uint8_t sizes) {
  static const freqan::Format kTitle("(20A4)");
  static const freqan::Format kInts("(7(4X,I4))");
  static const freqan::Format kReals("(10F8.2)");
  static const freqan::Format kWide("(5F16.3)");
  static const freqan::Format kLabels("(5(8X,A8))");
  const bool checked = text.find('\x1a') == std::string::npos;
  std::vector<std::string> lines = split_lines(text);
  freqan::Deck deck(text, "fuzz.deck");
  const int nreal = 1 + sizes % 25, nint = 1 + (sizes / 25) % 10;
  size_t at = 0;  // index of the next line
  auto line = [&](size_t k) -> std::string_view {
    return k < lines.size() ? std::string_view(lines[k]) : std::string_view();
  };
  auto plain = [&](size_t first, size_t count) {
    if (!checked) return false;
    for (size_t k = first; k < first + count; ++k)
      if (line(k).find(',') != std::string_view::npos) return false;
    return true;
  };
  try {
    for (int round = 0; round < 16; ++round) {
      char title[80];
      freqan::Targets tt;
      for (int g = 0; g < 20; ++g) tt.t(title + 4 * g, 4, "T", g + 1);
      deck.read(kTitle, tt, "title");
      if (plain(at, 1)) {
        std::string want(line(at).substr(0, 80));
        want.resize(80, ' ');
        if (want != std::string(title, 80)) finding("title text", line(at), 0, 80, 0, "");
      }
      at += 1;

      float x[25];
      freqan::Targets tr;
      for (int i = 0; i < nreal; ++i) tr.r(&x[i], "X", i + 1);
      deck.read(kReals, tr, "values");
      if (plain(at, (nreal + 9) / 10)) {
        for (int i = 0; i < nreal; ++i) {
          std::string_view ln = line(at + i / 10);
          float want = 0.0f;
          std::string why;
          int used = freqan::read_real_field(ln, (i % 10) * 8, 8, 2, want, why);
          if (used >= 0 && !same(want, x[i]))
            finding("deck real", ln, (i % 10) * 8, 8, 2, show(x[i]) + " vs " + show(want));
        }
      }
      at += (nreal + 9) / 10;

      int32_t v[10];
      freqan::Targets ti;
      for (int i = 0; i < nint; ++i) ti.i(&v[i], "N", i + 1);
      deck.read(kInts, ti, "controls");
      if (plain(at, (nint + 6) / 7)) {
        for (int i = 0; i < nint; ++i) {
          std::string_view ln = line(at + i / 7);
          int32_t want = 0;
          std::string why;
          int used = freqan::read_int_field(ln, (i % 7) * 8 + 4, 4, want, why);
          if (used >= 0 && want != v[i])
            finding("deck integer", ln, (i % 7) * 8 + 4, 4, 0,
                    std::to_string(v[i]) + " vs " + std::to_string(want));
        }
      }
      at += (nint + 6) / 7;

      char labels[5][8];
      freqan::Targets tl;
      for (int i = 0; i < 5; ++i) tl.t(labels[i], 8, "L", i + 1);
      deck.read(kLabels, tl, "labels");
      float wide[5];
      freqan::Targets tw;
      for (int i = 0; i < 5; ++i) tw.r(&wide[i], "W", i + 1);
      deck.read(kWide, tw, "wide values");
      at += 2;
    }
  } catch (const freqan::DeckError&) {
    // A missing record or an unreadable field: the expected end.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int w = 1 + data[0] % 24;
  int d = data[1] % 10;
  std::string rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  std::string_view line = rest;
  int col = data[2] % (static_cast<int>(line.size()) + 2);
  check_int(line, col, w);
  check_real(line, col, w, d);
  // Every field of the line, one after another, as a record would be read.
  for (int c = 0; c < static_cast<int>(line.size()) && c < 256; c += w) {
    check_int(line, c, w);
    check_real(line, c, w, d);
  }
  read_deck(rest, data[3]);
  return 0;
}
