// The analysis workspace: every value that the operations of one run share.
//
// All areas have fixed capacities and are zero when the run starts; nothing
// clears them as a whole.  Values an operation does not recompute for the
// current data set keep those of an earlier data set, so every reader checks
// the switches first.  Tables are indexed from 1, as the report counts them,
// and every index is checked against the capacity before it is used.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace freqan {

// ---------------------------------------------------------------------------
// Numeric model.  Every named real is single precision; the right-hand side of
// one assignment is evaluated in extended precision (`ext`) and rounded once
// when it is stored.  Write operands as `ext(a)` and assign through `st()`.
// The library functions deliver single-precision results.
using ext = long double;

// The printed digits depend on the width of the extended format: with
// another long double every sixth decimal could differ without a sign.
static_assert(std::numeric_limits<long double>::digits == 64,
              "freqan needs a long double with a 64-bit significand (x87 extended "
              "precision, as on x86-64 Linux); on this platform the report would "
              "carry other digits");

inline float st(ext v) { return static_cast<float>(v); }
// General real power, rounded to single precision.
inline float rpow(ext base, ext expo) { return st(powl(base, expo)); }
// The real power with the exponents 2.0 and 3.0 of a single-precision base,
// formed as the product: for every float x, st(x * x) and st(x * x * x) in
// extended precision equal st(powl(x, 2)) and st(powl(x, 3)) (checked for all
// 2^32 bit patterns by the power sweep test).  That holds for a float base
// only, so an extended argument is refused at compile time.
inline float rsquare(float x) { return st(ext(x) * ext(x)); }
inline float rcube(float x) { return st(ext(x) * ext(x) * ext(x)); }
float rsquare(ext) = delete;
float rcube(ext) = delete;
float rsquare(double) = delete;
float rcube(double) = delete;
// The real power 10^y of a single-precision exponent: st(exp10l(y)) equals
// st(powl(10, y)) for every float y (checked for all 2^32 bit patterns by
// the same sweep) and costs a fifth of it.  Float exponents only.
inline float rpow10(float y) { return st(exp10l(ext(y))); }
float rpow10(ext) = delete;
float rpow10(double) = delete;
inline float fsqrt(ext v) { return st(sqrtl(v)); }
inline float flog10(ext v) { return st(log10l(v)); }
inline float fln(ext v) { return st(logl(v)); }
inline float fexp(ext v) { return st(expl(v)); }

// The same three of a single-precision argument, faster: the double-precision
// function (error below one unit in its last place) settles the rounded
// result unless its value lies within a few such units of a midpoint
// between two floats, and then the extended function decides.  For every
// float x, fexp(x) equals fexp(ext(x)), fln(x) equals fln(ext(x)) and
// flog10(x) equals flog10(ext(x)) (checked for all 2^32 bit patterns by the
// numeric sweep test).
inline bool settles_float(double r) {
  // Normal float range only; below it the float grid is coarser.
  if (!(std::fabs(r) >= 0x1p-126 && std::fabs(r) <= 0x1.fffffep127)) return false;
  uint64_t bits;
  static_assert(sizeof bits == sizeof r);
  __builtin_memcpy(&bits, &r, sizeof bits);
  const int64_t below = static_cast<int64_t>(bits & ((uint64_t{1} << 29) - 1));  // past 24 bits
  const int64_t from_midpoint = below - (int64_t{1} << 28);
  return from_midpoint > 8 || from_midpoint < -8;
}
inline float fexp(float x) {
  const double r = std::exp(static_cast<double>(x));
  return settles_float(r) ? static_cast<float>(r) : st(expl(ext(x)));
}
inline float fln(float x) {
  const double r = std::log(static_cast<double>(x));
  return settles_float(r) ? static_cast<float>(r) : st(logl(ext(x)));
}
inline float flog10(float x) {
  const double r = std::log10(static_cast<double>(x));
  return settles_float(r) ? static_cast<float>(r) : st(log10l(ext(x)));
}

// ---------------------------------------------------------------------------
constexpr int kMaxData = 200;  // observations of one data set
constexpr int kMaxFreq = 36;   // return periods
constexpr int kMaxBound = 20;  // class bounds (19 classes)
constexpr int kNumDist = 9;    // distributions
constexpr int kTitleLen = 80;  // 20 groups of 4 characters

// Raised when an index would leave its table: a fault of the program, since
// the deck reader rejects every count the tables cannot hold.
struct CapacityFault : std::logic_error {
  using std::logic_error::logic_error;
};
[[noreturn]] void capacity_fault(const char* table, int index, int capacity);

// A table of N values indexed 1..N.
template <class T, int N>
struct Table {
  T v[N];
  T& operator()(int i) {
    if (i < 1 || i > N) capacity_fault("table", i, N);
    return v[i - 1];
  }
  const T& operator()(int i) const {
    if (i < 1 || i > N) capacity_fault("table", i, N);
    return v[i - 1];
  }
  // Pointer to element i for handing `count` consecutive values to a
  // transfer operation; the whole range is checked.
  const T* from(int i, int count) const {
    if (count < 0 || i < 1 || i - 1 + count > N) capacity_fault("table", i + count - 1, N);
    return v + (i - 1);
  }
  static constexpr int capacity = N;
};

// An 8-character text (labels, verdicts).
struct Text8 {
  char c[8];
  void set(const char* s);  // exactly 8 characters are copied
  bool operator==(const char* s) const;
};

// A title: 80 characters held as 20 groups of 4.
struct Title {
  char c[kTitleLen];
};

// Frequency factors, quantiles, parameters and switches of the nine methods.
struct Quant {
  Table<float, kMaxFreq> XP1, XL2, XP2, XL3, XP3, KZ4, XP4, KZ5;
  float RAGU, XO;
  Table<float, kMaxFreq> XP5;
  float YM, SY;
  Table<float, kMaxFreq> KZ6, XP6, KZ7, XP7, KZ8, XL8, XP8;
  float ALPHA, BALP;
  Table<float, kMaxFreq> XL4;
  float RALP, AALP;
  Table<float, kMaxFreq> KZ9, XP9;
  Table<int32_t, kNumDist> IOPT1;
};

// Moment parameters.
struct Param {
  float SM1, SD2, SM4, SLD2, DLAM1, SDA2, A, LOGXOB, RAIW, B, CSX, CSL, CSXOUT, SD1;
};

// Iwai options and the data-analysis columns.
struct Analy {
  int32_t IWAIB1, IWAIB2;
  Table<float, kMaxData> X2, X3, LX, LX2, LX3, X;
  float TX, TX2, TX3, TLX, TLX2, TLX3;
  float XM2, XM3, LXM2, LXM3;
  float LXBM2;
  Table<float, kMaxData> XA, XB;
  float TXA, TLXA, TLXA2, TXB, TLXB, TLXB2;
  Table<float, kMaxData> LXA, LXB, LXA2, LXB2;
  float XAM, LXAM2, XBM, BOR, AOR;
};

// Chi-square classes and the result of the current chi-square test.
struct Class {
  Table<int32_t, kMaxBound> CBND, NCNT;
  float CHISQ;
  int32_t NDFC;
  Text8 CHIR95, CHIR99;
  float CHIL95, CHIL99;
};

// Kolmogorov-Smirnov values.
struct KsWork {
  Table<float, kMaxData> SN;
  float DNMAX;
  Text8 KSR05, KSR01;
  float DN05, DN01;
  Table<float, kMaxData> XASC;
  Table<float, kMaxData> DNX;  // deviation of each observation, kept between tests
};

// Working tables of the chi-square test, kept between calls.
struct ChiWork {
  Table<float, kMaxBound> PCL, ENP, DEV, DEV2, CTERM;
  float PSUM;
};

// Working tables of the standard-error evaluation, kept between calls.
struct SeWork {
  Table<float, kMaxData> KPP, YPP, XPC, DPP, DXP2;
  float SSQ;
  int32_t NDFSE;
};

// The goodness-of-fit summary table, one slot per distribution.
struct GofSummary {
  Table<float, kNumDist> GCHL95, GCHSQ, GCHL99, GKSL05, GDNMAX, GKSL01, GSE;
  Table<Text8, kNumDist> GCHR95, GCHR99, GKSR05, GKSR01;
};

// A goodness-of-fit test of distribution `dist` that could not be computed.
struct TestNotice {
  enum Test : int { ChiSquare = 0, KolmogorovSmirnov = 1, StandardError = 2 };
  int dist;
  Test test;
  std::string cause;
};

// Every value of the workspace that one data set can leave to the next:
// plain data, copied and compared as a whole (the parallel run starts a data
// set from a copy and checks it against the state the run left).
struct WorkspaceAreas {
  // FREQS
  int32_t NFREQ;
  Table<int32_t, kMaxFreq> FREQ;
  Table<float, kMaxFreq> KZ1;

  Quant quant;
  Param param;
  Analy analy;

  // ZWORK, ZTEST, PROBS
  Table<float, kMaxData> Z;
  int32_t NDATA;
  Table<float, kMaxData> ZS, PZ;

  Class cls;
  int32_t NCB, KTEST;  // TSTCTL
  KsWork ks;

  // P3WORK
  float CS6;
  Table<float, kMaxData> ZP3;
  float KFAIL3;

  int32_t IPRN3;  // PRCTL

  // Values of the run driver and the input step.
  Title RTITLE, DTITLE;
  int32_t NPOINT, IPLOT, NOGOF, NOCHI, NOKS, NOSERR;
  Table<int32_t, 2> NDF;
  Table<float, 2> CHIT95, CHIT99;
  int32_t NCP, NCMI, NCLI, JOPT1, IPRN2;
  Table<Text8, kMaxData> DNAME;
  Table<float, kMaxData> XORIG;
  int32_t NBLK;
  Table<float, kMaxData> PP, ZPP;
  int32_t IDIST;
  float F7CHI, F7KS, F8CHI, F8KS;
  Text8 FILL;

  ChiWork chi;
  SeWork se;
  GofSummary gs;
};

struct Workspace : WorkspaceAreas {
  // Each X field of the data set as exact decimal text (real_field_decimal),
  // written by the deck reader for every data set.
  std::vector<std::string> XTEXT;
  // Number of the data set being analysed (1 ..), for messages.
  int32_t DSET;
  // Where warnings about tests that could not be computed go (stderr by
  // default; null keeps them quiet).
  std::FILE* WARN;
  // Those tests, collected for the results record (cleared when a data set
  // starts; the tests record them through a read-only view of the workspace).
  mutable std::vector<TestNotice> NOTICES;
};

// Records a test that could not be computed (for the results record).
void note_unavailable(const Workspace& ws, int dist, int test, const std::string& cause);

// A data set that cannot be analysed: the message names the data set, `cause`
// says why.
struct DataError : std::runtime_error {
  DataError(const std::string& message, std::string why)
      : std::runtime_error(message), cause(std::move(why)) {}
  std::string cause;
};

// The data set's number and title, as messages name it: `data set 2 ("NILE")`.
std::string data_set_name(const Workspace& ws);

// Stops the analysis of the current data set.
[[noreturn]] void data_fault(const Workspace& ws, const std::string& cause);

// One warning line on the warning stream, naming the data set:
// "freqan: warning: data set 1 ("TITLE"): <what>".
void data_warning(const Workspace& ws, const std::string& what);

// Verdict texts.
inline constexpr const char* kOk = "O.K.    ";
inline constexpr const char* kNotOk = "NOT O.K.";
inline constexpr const char* kUnavailable = "******  ";

}  // namespace freqan
