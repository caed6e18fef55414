// Output of numbers: the exact decimal digits of a float, and the Fw.d and Iw
// fields built from them.
//
// A float is m * 2^q with m < 2^24.  For q >= 0 it is the integer m << q (at
// most 128 bits); for q < 0 it is m * 5^-q / 10^-q, and m * 5^-q fits in 128
// bits down to q = -44.  Lower exponents (values below about 2^-20 with a
// full mantissa) take an exact multi-word product.  Either way the digits are
// exact, so rounding can look at the first dropped digit alone.
//
// Most fields take a faster way to the same characters: for d <= 9 the
// product |value| * 10^d has at most 24 + 21 significant bits, so it is exact
// in double, and below 2^63 its integer part is exact in 64 bits; the rounded
// field then follows from that integer alone.  That way declines (returns
// false) whenever one of these conditions fails, and the exact digits serve.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "format/format.h"

namespace freqan {
namespace {

using u128 = unsigned __int128;

constexpr int kMaxDigits = static_cast<int>(sizeof(Digits::d));
constexpr int kMaxFastShift = 44;  // largest k with m * 5^k below 2^128 for every m < 2^24

template <class T, int N>
constexpr std::array<T, N> powers(T base) {
  std::array<T, N> t{};
  T v = 1;
  for (int i = 0; i < N; ++i) {
    t[i] = v;
    v *= base;
  }
  return t;
}

constexpr auto kPow10 = powers<u128, 39>(10);  // 10^0 .. 10^38
constexpr auto kPow5 = powers<u128, kMaxFastShift + 1>(5);
constexpr uint64_t kTen19 = 10000000000000000000ull;

constexpr auto kPairs = [] {  // "00" "01" ... "99"
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

int bit_length(u128 v) {
  uint64_t hi = static_cast<uint64_t>(v >> 64);
  uint64_t lo = static_cast<uint64_t>(v);
  if (hi != 0) return 128 - __builtin_clzll(hi);
  return lo != 0 ? 64 - __builtin_clzll(lo) : 0;
}

// Number of decimal digits of v > 0: t = floor(bits * log10(2)) is the
// count or one less.
int decimal_length(u128 v) {
  int t = (bit_length(v) * 1233) >> 12;
  return t + (v >= kPow10[t] ? 1 : 0);
}

// Writes the `len` decimal digits of v (leading zeros included) to out.
void write_digits(u128 v, int len, char* out) {
  while (len > 19) {
    uint64_t low = static_cast<uint64_t>(v % kTen19);
    v /= kTen19;
    for (int i = 0; i < 19; ++i, low /= 10) out[len - 1 - i] = static_cast<char>('0' + low % 10);
    len -= 19;
  }
  uint64_t w = static_cast<uint64_t>(v);
  int i = len;
  for (; i >= 2; i -= 2, w /= 100) std::memcpy(out + i - 2, kPairs.data() + 2 * (w % 100), 2);
  if (i == 1) out[0] = static_cast<char>('0' + w);
}

void finish_digits(u128 lead, int len, Digits& r) {
  write_digits(lead, len, r.d);
  std::memset(r.d + len, '0', r.count - len);
}

// Digits of the integer n.
void integer_digits(u128 n, Digits& r) {
  int len = decimal_length(n);
  r.exponent = len;
  if (len > r.count) {
    if (r.count == 0) {
      n = 0;
    } else if (n >> 64 == 0) {
      n = static_cast<uint64_t>(n) / static_cast<uint64_t>(kPow10[len - r.count]);
    } else {
      n /= kPow10[len - r.count];
    }
    len = r.count;
  }
  finish_digits(n, len, r);
}

// Digits of m * 10^-k, 1 <= k <= kMaxFastShift, from the integer m * 5^k.
// Its leading digits floor(m * 5^k / 10^s) are floor(m * 5^(k-s) / 2^s):
// a product and a shift instead of a division whenever s <= k.
void fraction_digits(uint32_t m, int k, Digits& r) {
  u128 n = static_cast<u128>(m) * kPow5[k];
  int len = decimal_length(n);
  r.exponent = len - k;
  int s = len - r.count;
  if (s > 0) {
    n = s <= k ? (static_cast<u128>(m) * kPow5[k - s]) >> s : n / kPow10[s];
    len = r.count;
  }
  finish_digits(n, len, r);
}

// Exact digits of m * 10^-k for k > kMaxFastShift: m * 5^k in 32-bit words.
void wide_digits(uint32_t m, int k, Digits& r) {
  constexpr int kWords = 12;                  // 24 + 149 * log2(5) < 384 bits
  constexpr uint32_t kPow5_13 = 1220703125u;  // 5^13, the largest power of 5 below 2^32
  uint32_t w[kWords] = {m};
  int used = 1;
  auto multiply = [&](uint32_t f) {
    uint64_t carry = 0;
    for (int i = 0; i < used; ++i) {
      uint64_t p = static_cast<uint64_t>(w[i]) * f + carry;
      w[i] = static_cast<uint32_t>(p);
      carry = p >> 32;
    }
    if (carry != 0) w[used++] = static_cast<uint32_t>(carry);
  };
  for (int left = k; left > 0; left -= 13) {
    multiply(left >= 13 ? kPow5_13 : static_cast<uint32_t>(kPow5[left]));
  }
  // Nine decimal digits at a time, least significant group first.
  char text[9 * 14];
  int len = 0;
  char* end = text + sizeof text;
  while (used > 0) {
    uint64_t rem = 0;
    for (int i = used - 1; i >= 0; --i) {
      uint64_t cur = (rem << 32) | w[i];
      w[i] = static_cast<uint32_t>(cur / 1000000000u);
      rem = cur % 1000000000u;
    }
    while (used > 0 && w[used - 1] == 0) --used;
    for (int i = 0; i < 9; ++i, rem /= 10) *(end - ++len) = static_cast<char>('0' + rem % 10);
  }
  const char* first = end - len;
  while (*first == '0') ++first, --len;
  r.exponent = len - k;
  int take = std::min(len, r.count);
  std::memcpy(r.d, first, take);
  std::memset(r.d + take, '0', r.count - take);
}

// Places a string of `n` significant digits with decimal exponent e into the
// Fw.d field f[0..w) (sign, integer digits, point, d decimals), right to left.
void lay_out(char* f, bool negative, const char* dig, int n, int e, int w, int d) {
  int int_len = e > 0 ? e : 0;
  int len = (negative ? 1 : 0) + int_len + 1 + d;
  if (len > w) {
    std::memset(f, '*', w);
    return;
  }
  // Digit position pos (1 = first significant digit) of the value.
  auto digit = [&](int pos) { return pos >= 1 && pos <= n ? dig[pos - 1] : '0'; };
  int i = w;
  for (int j = d; j >= 1; --j) f[--i] = digit(e + j);
  f[--i] = '.';
  for (int pos = int_len; pos >= 1; --pos) f[--i] = digit(pos);
  if (negative) f[--i] = '-';
  while (i > 0) f[--i] = ' ';
}

// Room for w more characters at the end of `out`.
char* append_room(std::string& out, int w) {
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(w));
  return out.data() + at;
}

}  // namespace

Digits exact_digits(float value, int count) {
  Digits r;
  r.count = std::clamp(count, 0, kMaxDigits);
  r.exponent = 0;
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  int biased = static_cast<int>((bits >> 23) & 0xff);
  uint32_t m = bits & 0x7fffff;
  if (biased == 0xff || (biased == 0 && m == 0)) {  // zero (or not a number at all)
    std::memset(r.d, '0', r.count);
    return r;
  }
  int q = -149;
  if (biased != 0) {
    m |= 1u << 23;
    q = biased - 150;
  }
  int zeros = __builtin_ctz(m);  // an odd m keeps the products small
  m >>= zeros;
  q += zeros;
  if (q >= 0) {
    integer_digits(static_cast<u128>(m) << q, r);
  } else if (q >= -kMaxFastShift) {
    fraction_digits(m, -q, r);
  } else {
    wide_digits(m, -q, r);
  }
  return r;
}

namespace {

constexpr auto kPow10u = powers<uint64_t, 20>(10);  // 10^0 .. 10^19

// Decimal digits of n > 0.
int decimal_length64(uint64_t n) {
  int t = ((64 - __builtin_clzll(n)) * 1233) >> 12;
  return t + (n >= kPow10u[t] ? 1 : 0);
}

constexpr int kMaxFastDecimals = 9;  // 5^9 < 2^21
constexpr int kSignificant = 7;      // digits printed at most; zeros follow
constexpr uint64_t kTen7 = 10000000;

constexpr auto kPow10d = [] {  // 10^0 .. 10^9, exact in double
  std::array<double, kMaxFastDecimals + 1> t{};
  double v = 1;
  for (double& x : t) {
    x = v;
    v *= 10;
  }
  return t;
}();

// |value| * 10^d rounded as the field prints it, into n: to d decimals while
// that leaves at most seven significant digits, otherwise to seven
// significant digits followed by zeros; half up on the first dropped digit of
// the exact value.  False when the product is not known exactly in 64 bits.
bool scaled_integer(float value, int d, uint64_t& n) {
  const double y = std::fabs(static_cast<double>(value)) * kPow10d[d];  // exact
  if (!(y < 0x1p63)) return false;
  const uint64_t t = static_cast<uint64_t>(y);  // floor, exact
  // Up to seven digits the first dropped digit is the first decimal of y.
  if (t < kTen7) {
    n = t + (y - static_cast<double>(t) >= 0.5 ? 1 : 0);
    return true;
  }
  // Otherwise it lies in t itself, and its remainder decides.
  const uint64_t unit = kPow10u[decimal_length64(t) - kSignificant];
  n = (t / unit + (t % unit >= unit / 2 ? 1 : 0)) * unit;  // at most 10^19
  return true;
}

// Writes the `len` decimal digits of v to out, two at a time.
void write_digits32(uint32_t v, int len, char* out) {
  int i = len;
  for (; i >= 2; i -= 2, v /= 100) std::memcpy(out + i - 2, kPairs.data() + 2 * (v % 100), 2);
  if (i == 1) out[0] = static_cast<char>('0' + v);
}

// Writes the eight digits of v < 10^8 (leading zeros included) to out: the
// four pairs come from two independent divisions instead of a chain.
void write_digits8(uint32_t v, char* out) {
  const uint32_t a = v / 10000, b = v % 10000;
  std::memcpy(out, kPairs.data() + 2 * (a / 100), 2);
  std::memcpy(out + 2, kPairs.data() + 2 * (a % 100), 2);
  std::memcpy(out + 4, kPairs.data() + 2 * (b / 100), 2);
  std::memcpy(out + 6, kPairs.data() + 2 * (b % 100), 2);
}

// Writes the digits of v > 0 so that they end before `end`; returns where
// they begin.
char* write_digits_before(uint64_t v, char* end) {
  for (; v >= 100; v /= 100) {
    end -= 2;
    std::memcpy(end, kPairs.data() + 2 * (v % 100), 2);
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kPairs.data() + 2 * v, 2);
  } else if (v > 0) {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// v / 10^d and v % 10^d, with a constant divisor for each d (a product, not
// a division).
template <int D>
void split_at(uint64_t v, uint64_t& hi, uint32_t& lo) {
  constexpr uint64_t kUnit = kPow10u[D];
  hi = v / kUnit;
  lo = static_cast<uint32_t>(v % kUnit);
}

void split(uint64_t v, int d, uint64_t& hi, uint32_t& lo) {
  switch (d) {
    case 0:
      hi = v, lo = 0;
      break;
    case 1:
      split_at<1>(v, hi, lo);
      break;
    case 2:
      split_at<2>(v, hi, lo);
      break;
    case 3:
      split_at<3>(v, hi, lo);
      break;
    case 4:
      split_at<4>(v, hi, lo);
      break;
    case 5:
      split_at<5>(v, hi, lo);
      break;
    case 6:
      split_at<6>(v, hi, lo);
      break;
    case 7:
      split_at<7>(v, hi, lo);
      break;
    case 8:
      split_at<8>(v, hi, lo);
      break;
    default:
      split_at<9>(v, hi, lo);
      break;
  }
}

}  // namespace

// The rounded value n = hi * 10^d + lo is placed from the right: the d
// decimals (with their leading zeros; in a field of eight or more, as eight
// digits whose first ones the blanks then cover), the blanks left of the
// point, the point, the integer digits (none below one) and the sign.  The
// field overflows when the integer part needs more than the columns left of
// the point, sign included: a comparison with a power of ten.
bool put_real_fast(char* f, float value, int w, int d) {
  if (d < 0 || d > kMaxFastDecimals || w < 1 || !std::isfinite(value)) return false;
  uint64_t n;
  if (!scaled_integer(value, d, n)) return false;
  uint64_t hi;
  uint32_t lo;
  split(n, d, hi, lo);
  const bool negative = n != 0 && std::signbit(value);
  const int columns = w - d - 1 - (negative ? 1 : 0);  // for the integer digits
  if (columns < 0 || (columns < 20 && hi >= kPow10u[columns])) {
    std::memset(f, '*', w);
    return true;
  }
  char* const end = f + w;
  if (w >= 8 && d <= 8) {
    write_digits8(lo, end - 8);
  } else {
    write_digits32(lo, d, end - d);
  }
  put_blanks(f, static_cast<size_t>(w - d - 1));
  char* p = end - d - 1;
  *p = '.';
  p = write_digits_before(hi, p);
  if (negative) p[-1] = '-';
  return true;
}

void put_real_exact(char* f, float value, int w, int d) {
  if (!std::isfinite(value)) {  // never printed by the program; keeps the field width
    std::memset(f, '*', w);
    return;
  }
  constexpr int kMaxSignificant = 7;
  char kept[kMaxSignificant];
  int n = 0;  // significant digits after rounding; 0 = the value is zero
  int e = 0;
  if (value != 0.0f) {
    Digits g = exact_digits(value, kMaxSignificant + 1);
    e = g.exponent;
    int keep = std::min(d + e, kMaxSignificant);
    if (keep >= 0) {
      std::memcpy(kept, g.d, keep);
      n = keep;
      if (g.d[keep] >= '5') {  // half up on the first dropped digit
        int i = keep - 1;
        while (i >= 0 && kept[i] == '9') kept[i--] = '0';
        if (i >= 0) {
          ++kept[i];
        } else {  // carry out of the first digit
          kept[0] = '1';
          n = 1;
          ++e;
        }
      }
    }
  }
  if (n == 0) e = 0;
  lay_out(f, n > 0 && std::signbit(value), kept, n, e, w, d);
}

void put_real(char* f, float value, int w, int d) {
  if (!put_real_fast(f, value, w, d)) put_real_exact(f, value, w, d);
}

void put_int(char* f, int32_t value, int w) {
  uint32_t mag = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  const int len = (mag == 0 ? 1 : decimal_length64(mag)) + (value < 0 ? 1 : 0);
  if (len > w) {
    std::memset(f, '*', w);
    return;
  }
  char* p = f + w;  // sign and digits from the right
  do {
    *--p = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (value < 0) *--p = '-';
  put_blanks(f, static_cast<size_t>(p - f));
}

bool format_real_fast(std::string& out, float value, int w, int d) {
  if (w < 1) return false;
  char* f = append_room(out, w);
  if (put_real_fast(f, value, w, d)) return true;
  out.resize(out.size() - static_cast<size_t>(w));
  return false;
}

void format_real_exact(std::string& out, float value, int w, int d) {
  if (w < 1) return;
  put_real_exact(append_room(out, w), value, w, d);
}

void format_real(std::string& out, float value, int w, int d) {
  if (w < 1) return;
  put_real(append_room(out, w), value, w, d);
}

void format_int(std::string& out, int32_t value, int w) {
  if (w < 1) return;
  put_int(append_room(out, w), value, w);
}

}  // namespace freqan
