// Real output checked against an independent exact method over every float of
// several binades and a million random bit patterns (all 2^32 floats when
// built with FREQAN_EXHAUSTIVE).
//
// Reference: glibc printf of the float widened to double (exact) with enough
// digits to show the whole binary value, so the printed digits are the exact
// expansion; the rounding and the layout are then done here on decimal
// strings, by a different construction than the library's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "format/format.h"

namespace freqan {
namespace {

float from_bits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

struct RefDigits {
  std::string digits;  // every significant digit of the exact value
  int exponent = 0;    // value = 0.digits * 10^exponent
};

// Exact decimal expansion of |v| (v finite, non-zero).  A float m * 2^q with
// q < 0 has at most 8 + 0.7 * (-q) significant digits, with q >= 0 at most 39.
RefDigits reference_digits(float v) {
  int ex = 0;
  std::frexp(v, &ex);
  int q = ex - 24;
  int precision = q >= 0 ? 40 : 10 + static_cast<int>(0.7 * -q);
  char buf[256];
  std::snprintf(buf, sizeof buf, "%.*e", precision, std::fabs(static_cast<double>(v)));
  RefDigits r;
  const char* e = std::strchr(buf, 'e');
  r.digits.push_back(buf[0]);
  r.digits.append(buf + 2, static_cast<size_t>(e - (buf + 2)));
  r.exponent = std::atoi(e + 1) + 1;
  while (r.digits.size() > 1 && r.digits.back() == '0') r.digits.pop_back();
  return r;
}

// Adds one unit in the last place of the decimal string s[0..n); returns
// false when the carry runs out of the first digit.
bool increment(char* s, int n) {
  for (int i = n - 1; i >= 0; --i) {
    if (s[i] != '9') {
      ++s[i];
      return true;
    }
    s[i] = '0';
  }
  return false;
}

// The Fw.d field into `out`: round to min(d + e, 7) significant digits (half
// up on the first dropped digit), form the integer value * 10^d as a digit
// string, then place the point.  `r` holds the digits of v (unused when v is
// zero or not finite).
void reference_field(float v, const RefDigits& r, int w, int d, std::string& out) {
  out.clear();
  if (!std::isfinite(v)) {
    out.assign(w, '*');
    return;
  }
  char kept[8];
  int n = 0, e = 0;
  bool zero = true;
  if (v != 0.0f) {
    e = r.exponent;
    n = std::min(d + e, 7);
    const int len = static_cast<int>(r.digits.size());
    if (n >= 0) {
      for (int i = 0; i < n; ++i) kept[i] = i < len ? r.digits[i] : '0';
      char next = n < len ? r.digits[n] : '0';
      if (next >= '5' && !increment(kept, n)) {
        n = std::max(n, 1);
        std::memset(kept, '0', n);
        kept[0] = '1';
        ++e;
      }
      zero = std::count(kept, kept + n, '0') == n;
    }
  }
  char scaled[128];
  int len = 0;
  if (!zero) {
    std::memcpy(scaled, kept, n);
    len = e + d;  // kept digits, then zeros up to the last decimal
    std::memset(scaled + n, '0', len - n);
  }
  int lead = 0;
  while (lead < len && scaled[lead] == '0') ++lead;
  std::string digits(scaled + lead, scaled + len);
  if (static_cast<int>(digits.size()) < d) digits.insert(0, d - digits.size(), '0');
  if (std::signbit(v) && !zero) out += '-';
  out.append(digits, 0, digits.size() - d);
  out += '.';
  out.append(digits, digits.size() - d);
  if (out.size() > static_cast<size_t>(w)) {
    out.assign(w, '*');
  } else {
    out.insert(0, w - out.size(), ' ');
  }
}

std::string reference_field(float v, int w, int d) {
  RefDigits r;
  if (std::isfinite(v) && v != 0.0f) r = reference_digits(v);
  std::string out;
  reference_field(v, r, w, d, out);
  return out;
}

struct FieldSpec {
  int w, d;
};
const FieldSpec kSpecs[] = {{12, 3}, {12, 6}, {15, 2}, {10, 5}, {20, 0}};

// Checks one float: the eight leading digits and every field of kSpecs, by
// the exact way, by the fast way where it does not decline, and by
// format_real.  Returns a description of the first difference, or an empty
// string.
std::string check_float(float v, bool all_digits) {
  RefDigits r;
  if (std::isfinite(v) && v != 0.0f) {
    r = reference_digits(v);
    int count = all_digits ? 64 : 8;
    Digits g = exact_digits(v, count);
    std::string want = r.digits.substr(0, count);
    want.resize(count, '0');
    if (std::string(g.d, g.count) != want || g.exponent != r.exponent) {
      return "digits " + std::string(g.d, g.count) + " e" + std::to_string(g.exponent) +
             ", expected " + want + " e" + std::to_string(r.exponent);
    }
  }
  thread_local std::string exact, fast, got, want;
  for (const FieldSpec& s : kSpecs) {
    exact.clear();
    fast.clear();
    got.clear();
    format_real_exact(exact, v, s.w, s.d);
    const bool took = format_real_fast(fast, v, s.w, s.d);
    format_real(got, v, s.w, s.d);
    reference_field(v, r, s.w, s.d, want);
    const char* way = exact != want ? "exact" : took && fast != want ? "fast" : "combined";
    const std::string& shown = exact != want ? exact : took && fast != want ? fast : got;
    if (shown != want || (!took && !fast.empty())) {
      return std::string(way) + " F" + std::to_string(s.w) + "." + std::to_string(s.d) + " \"" +
             shown + "\", expected \"" + want + "\"" + (took ? "" : " (fast way declined)");
    }
  }
  return "";
}

// Runs check(k) for k = 0 .. count-1 on all cores; stops after a few failures.
template <class BitsOf>
void sweep(uint64_t count, BitsOf bits_of, bool all_digits = false) {
  std::atomic<int> failures{0};
  std::mutex m;
  std::vector<std::string> reports;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (uint64_t k = t; k < count && failures.load() < 10; k += threads) {
        uint32_t b = bits_of(k);
        std::string why = check_float(from_bits(b), all_digits);
        if (why.empty()) continue;
        std::lock_guard<std::mutex> lock(m);
        if (failures++ < 10) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "0x%08X", b);
          reports.push_back(std::string(hex) + ": " + why);
        }
      }
    });
  }
  for (std::thread& th : pool) th.join();
  for (const std::string& r : reports) ADD_FAILURE() << r;
}

// Every float of the binade starting at `first` (2^23 of them), visited in a
// stride order (an odd stride is a permutation) so that a fault in some
// region of the binade shows up early.
// The sanitizer build checks memory safety, not coverage of the digits (the
// plain build sweeps every float): it visits the first eighth of the order.
#ifdef FREQAN_SANITIZED
constexpr uint64_t kBinadeVisits = (1u << 23) / 8;
#else
constexpr uint64_t kBinadeVisits = 1u << 23;
#endif

void sweep_binade(uint32_t first) {
  constexpr uint32_t kSize = 1u << 23;
  constexpr uint32_t kStride = 0x9E3779B1u & (kSize - 1);  // odd
  sweep(kBinadeVisits, [first](uint64_t k) {
    uint32_t offset = static_cast<uint32_t>((k * kStride) & (kSize - 1));
    // Alternate the sign so that negative values are covered too.
    return (first + offset) | ((k & 1) ? 0x80000000u : 0u);
  });
}

TEST(RealDigits, ReferenceAgreesWithHandValues) {
  EXPECT_EQ(reference_field(0.0005f, 10, 3), "      .001");
  EXPECT_EQ(reference_field(-0.25f, 8, 3), "   -.250");
  EXPECT_EQ(reference_field(123456.789f, 15, 2), "      123456.80");
  EXPECT_EQ(reference_field(-0.0004f, 8, 3), "    .000");
  EXPECT_EQ(reference_field(1e9f, 12, 3), "************");
  EXPECT_EQ(reference_digits(0.1f).digits, "100000001490116119384765625");
}

// The fast way declines exactly where its exactness argument does not hold
// (and appends nothing then); elsewhere it takes the field.
TEST(RealDigits, FastWayDeclinesWhereItCannotBeSure) {
  struct Case {
    float v;
    int w, d;
    bool takes;
  };
  const Case kCases[] = {
      {1234.567f, 12, 3, true},    // the common field
      {-1.5f, 5, 2, true},         // narrower than eight: the decimals two at a time
      {0.5f, 12, 9, true},         // nine decimals
      {-99.5f, 4, 0, true},        // a carry into a new digit, then no room: "-100."
      {-0.0f, 8, 3, true},         // zero without a sign
      {123456.789f, 15, 2, true},  // seven significant digits, then a zero
      {1e18f, 25, 0, true},        // still below 2^63
      {1e19f, 25, 0, false},       // above 2^63: the integer part needs more than 64 bits
      {1.5f, 20, 10, false},       // 10^10 no longer keeps the product within 53 bits
      {std::nanf(""), 12, 3, false}, {-std::numeric_limits<float>::infinity(), 12, 3, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.v << " F" << c.w << "." << c.d);
    std::string fast;
    EXPECT_EQ(format_real_fast(fast, c.v, c.w, c.d), c.takes);
    if (c.takes) {
      EXPECT_EQ(fast, reference_field(c.v, c.w, c.d));
    } else {
      EXPECT_EQ(fast, "");
    }
  }
}

TEST(RealDigits, BinadeOneToTwo) { sweep_binade(0x3F800000u); }
TEST(RealDigits, BinadeHalfToOne) { sweep_binade(0x3F000000u); }
TEST(RealDigits, Binade65536) { sweep_binade(0x47800000u); }  // holds 1E5
TEST(RealDigits, BinadeTwoToMinus20) { sweep_binade(0x35800000u); }

TEST(RealDigits, RandomBitPatterns) {
  std::vector<uint32_t> bits(1 << 20);
  std::mt19937 gen(20240611);
  for (uint32_t& b : bits) b = static_cast<uint32_t>(gen());
  sweep(
      bits.size(), [&](uint64_t k) { return bits[k]; }, /*all_digits=*/true);
}

#ifdef FREQAN_EXHAUSTIVE
TEST(RealDigits, AllFloats) {
  // Multiplying by an odd number permutes the 32-bit patterns.
  sweep(uint64_t{1} << 32, [](uint64_t k) { return static_cast<uint32_t>(k * 0x9E3779B1u); });
}
#endif

}  // namespace
}  // namespace freqan
