// The stand-ins for the extended library functions against those functions,
// rounded the same way: for the real power the products for the exponents
// 2.0 and 3.0 (rsquare, rcube) and exp10l for the base 10 (rpow10); for the
// exponential and the two logarithms of a float the double-precision
// functions with their fallback (fexp, fln, flog10 of a float).  Special values, a
// million random bit patterns, and all 2^32 floats when built with
// FREQAN_EXHAUSTIVE.
//
// Reference: powl of the C library called with an exponent the compiler
// cannot see (it would otherwise turn powl(x, 2.0) into x * x itself), so
// the comparison is with the library routine the numeric model names.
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

#include "run/workspace.h"

namespace freqan {
namespace {

float from_bits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

float library_power(float x, long double e) {
  volatile long double hidden = e;
  return st(powl(ext(x), hidden));
}

float library_power_of_ten(float y) {
  volatile long double ten = 10.0L;
  return st(powl(ten, ext(y)));
}

// Empty when every stand-in equals the library result bit for bit (NaN
// payloads included), otherwise the first difference.
std::string check_power(uint32_t b) {
  const float x = from_bits(b);
  const float want2 = library_power(x, 2.0L), got2 = rsquare(x);
  const float want3 = library_power(x, 3.0L), got3 = rcube(x);
  char text[96];
  if (bits_of(got2) != bits_of(want2)) {
    std::snprintf(text, sizeof text, "0x%08X: square %a, powl %a", b, got2, want2);
    return text;
  }
  if (bits_of(got3) != bits_of(want3)) {
    std::snprintf(text, sizeof text, "0x%08X: cube %a, powl %a", b, got3, want3);
    return text;
  }
  const float want10 = library_power_of_ten(x), got10 = rpow10(x);
  if (bits_of(got10) != bits_of(want10)) {
    std::snprintf(text, sizeof text, "0x%08X: exp10l %a, powl(10) %a", b, got10, want10);
    return text;
  }
  return "";
}

// The same for the exponential and the two logarithms.
std::string check_exp_log(uint32_t b) {
  const float x = from_bits(b);
  const float want_e = st(expl(ext(x))), got_e = fexp(x);
  const float want_l = st(logl(ext(x))), got_l = fln(x);
  const float want_10 = st(log10l(ext(x))), got_10 = flog10(x);
  char text[96];
  if (bits_of(got_e) != bits_of(want_e)) {
    std::snprintf(text, sizeof text, "0x%08X: fexp %a, expl %a", b, got_e, want_e);
    return text;
  }
  if (bits_of(got_l) != bits_of(want_l)) {
    std::snprintf(text, sizeof text, "0x%08X: fln %a, logl %a", b, got_l, want_l);
    return text;
  }
  if (bits_of(got_10) != bits_of(want_10)) {
    std::snprintf(text, sizeof text, "0x%08X: flog10 %a, log10l %a", b, got_10, want_10);
    return text;
  }
  return "";
}

// check(pattern(k)) for k = 0 .. count-1 on all cores; stops after a few
// failures.
template <class Pattern>
void sweep(uint64_t count, Pattern pattern, std::string (*check)(uint32_t) = check_power) {
  std::atomic<int> failures{0};
  std::mutex m;
  std::vector<std::string> reports;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (uint64_t k = t; k < count && failures.load() < 10; k += threads) {
        std::string why = check(pattern(k));
        if (why.empty()) continue;
        std::lock_guard<std::mutex> lock(m);
        if (failures++ < 10) reports.push_back(why);
      }
    });
  }
  for (std::thread& th : pool) th.join();
  for (const std::string& r : reports) ADD_FAILURE() << r;
}

TEST(PowerSweep, SpecialValues) {
  const uint32_t kPatterns[] = {
      0x00000000u, 0x80000000u,  // zeros: the square of -0 is +0, the cube -0
      0x00000001u, 0x80000001u,  // smallest subnormals: both powers underflow
      0x007FFFFFu, 0x00800000u,  // largest subnormal, smallest normal
      0x3F800000u, 0xBF800000u,  // 1 and -1
      0x3F800001u, 0x3F7FFFFFu,  // next to 1: the cube rounds twice
      0x54CB2FF4u, 0x54CB2FF5u,  // about 6.98E12: the cube crosses the largest float
      0x5F7FFFFFu, 0x5F800000u,  // about 1.8E19: the square crosses it
      0x7F7FFFFFu, 0xFF7FFFFFu,  // largest finite
      0x7F800000u, 0xFF800000u,  // infinities
      0x7FC00000u, 0xFFC00001u,  // quiet NaNs
      0x7F800001u,               // signalling NaN
      0x421A209Au, 0x421A209Bu,  // about 38.53: 10^y crosses the largest float
      0xC2349A1Du, 0xC2349A1Eu,  // about -45.15: 10^y falls below the smallest subnormal
      0x3F800000u, 0x40000000u,  // 1 and 2: exact powers of ten
  };
  for (uint32_t b : kPatterns) EXPECT_EQ(check_power(b), "");
}

TEST(PowerSweep, RandomBitPatterns) {
  std::vector<uint32_t> bits(1 << 20);
  std::mt19937 gen(20240612);
  for (uint32_t& b : bits) b = static_cast<uint32_t>(gen());
  sweep(bits.size(), [&](uint64_t k) { return bits[k]; });
}

// The double-precision result settles the float unless it lies near a
// midpoint between two floats or outside the normal float range.
TEST(ExpLogSweep, SettlesOnlyClearOfMidpoints) {
  struct Case {
    double r;
    bool settles;
  };
  const Case kCases[] = {
      {1.5, true},
      {1.0 + 0x1p-24, false},                // the midpoint between 1 and the next float
      {1.0 + 0x1p-24 + 8 * 0x1p-52, false},  // eight units beside it
      {1.0 + 0x1p-24 + 9 * 0x1p-52, true},
      {-(1.0 + 0x1p-24 - 9 * 0x1p-52), true},
      {0x1p-127, false},  // subnormal as a float
      {0.0, false},
      {0x1p128, false},  // beyond the largest float
      {std::numeric_limits<double>::infinity(), false},
      {std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Case& c : kCases) EXPECT_EQ(settles_float(c.r), c.settles) << c.r;
}

TEST(ExpLogSweep, SpecialValues) {
  const uint32_t kPatterns[] = {
      0x00000000u, 0x80000000u, 0x00000001u, 0x3F800000u,
      0xBF800000u, 0x42B17218u, 0x42B17217u,  // about 88.72: exp crosses the largest float
      0xC2CFF1B5u,                            // about -104: exp falls below the subnormals
      0x7F7FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u,
  };
  for (uint32_t b : kPatterns) EXPECT_EQ(check_exp_log(b), "");
}

TEST(ExpLogSweep, RandomBitPatterns) {
  std::vector<uint32_t> bits(1 << 20);
  std::mt19937 gen(20240613);
  for (uint32_t& b : bits) b = static_cast<uint32_t>(gen());
  sweep(
      bits.size(), [&](uint64_t k) { return bits[k]; }, check_exp_log);
}

#ifdef FREQAN_EXHAUSTIVE
// Multiplying by an odd number permutes the 32-bit patterns.
uint32_t permuted(uint64_t k) { return static_cast<uint32_t>(k * 0x9E3779B1u); }

TEST(PowerSweep, AllFloats) { sweep(uint64_t{1} << 32, permuted); }
TEST(ExpLogSweep, AllFloats) { sweep(uint64_t{1} << 32, permuted, check_exp_log); }
#endif

}  // namespace
}  // namespace freqan
