// Hostile decks: every one ends in a complete run, a bad deck (DeckError) or
// a data set that cannot be analysed (DataError), never in another exception,
// and the report it leaves holds no NaN or infinity and no line wider than
// 170 characters.  The cases are the edges the fuzzing pass explores (sample
// values at the limits of single precision, a Pearson solver that does not
// converge, class bounds outside every support, the smallest sample, input
// that ends inside a record) and the inputs of the findings it made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "run/run.h"

using namespace freqan;

namespace {

// (n(4X,I4)) record.
std::string ints(std::initializer_list<int> v) {
  std::string s;
  char b[16];
  for (int x : v) {
    std::snprintf(b, sizeof b, "    %4d", x);
    s += b;
  }
  return s + "\n";
}

// A run header with return periods 2 .. 1000 (nine of them) and `npoint` sets.
std::string header(int npoint, int iplot = 2) {
  return "HARDENING\n" + ints({npoint, 9, iplot, 0, 0, 0, 0}) +
         ints({2, 5, 10, 20, 50, 100, 200, 500, 1000});
}

struct SetSpec {
  std::vector<std::string> values;  // 8-column fields, ten per record (16 and five: wide)
  int ncp = 4, ncmi = 5, ncli = 5, iprn3 = 1;
  bool wide = false;
};

// A data set with every distribution switched on, blank labels and the
// chi-square and K-S limits of the golden decks.
std::string data_set(const SetSpec& s) {
  const int n = static_cast<int>(s.values.size());
  const int per = s.wide ? 5 : 10;
  std::string d = "SET\n" + ints({0, 0, 0, 0, 0, 0, 0, 0, 0}) + ints({2, 1}) +
                  "   5.991   9.210   3.841   6.635\n   0.375   0.450\n" + ints({0, 0}) +
                  ints({n, s.ncp, s.ncmi, s.ncli, s.wide ? 1 : 0, 1, s.iprn3});
  for (int k = 0; k < (n + per - 1) / per; ++k) d += "\n";
  for (int i = 0; i < n; ++i) d += s.values[i] + (i % per == per - 1 || i == n - 1 ? "\n" : "");
  return d;
}

std::vector<std::string> fields(std::initializer_list<const char*> v, size_t width = 8) {
  std::vector<std::string> out;
  for (const char* f : v) {
    std::string s(f);
    out.push_back(std::string(width - s.size(), ' ') + s);
  }
  return out;
}

enum class End { Complete, BadDeck, BadData };

std::ostream& operator<<(std::ostream& os, End e) {
  return os << (e == End::Complete  ? "complete run"
                : e == End::BadDeck ? "DeckError"
                                    : "DataError");
}

struct Outcome {
  End end = End::Complete;
  std::string message;
  std::string report;
  std::unique_ptr<Workspace> ws = std::make_unique<Workspace>();
};

Outcome run(const std::string& text) {
  Outcome o;
  o.ws->WARN = nullptr;
  Deck deck(text, "hard.deck");
  MemorySink sink;
  Report rep(sink);
  try {
    run_deck(*o.ws, deck, rep);
  } catch (const DeckError& e) {
    o.end = End::BadDeck;
    o.message = e.what();
  } catch (const DataError& e) {
    o.end = End::BadData;
    o.message = e.what();
  }
  o.report = sink.text;
  return o;
}

// What every report must satisfy, however the run ended.
void expect_clean(const std::string& report) {
  for (const char* bad : {"nan", "NAN", "NaN", "inf", "INF", "Inf"})
    EXPECT_EQ(report.find(bad), std::string::npos) << bad;
  size_t widest = 0;
  for (size_t start = 0; start < report.size();) {
    size_t end = report.find("\r\n", start);
    if (end == std::string::npos) end = report.size();
    widest = std::max(widest, end - start);
    start = end + 2;
  }
  EXPECT_LE(widest, 170u);
}

// After a complete run every quantile of the last data set is a number.
void expect_finite_quantiles(const Workspace& ws) {
  const Quant& q = ws.quant;
  const Table<float, kMaxFreq>* xp[] = {&q.XP1, &q.XP2, &q.XP3, &q.XP4, &q.XP5,
                                        &q.XP6, &q.XP7, &q.XP8, &q.XP9};
  for (int k = 0; k < kNumDist; ++k)
    for (int i = 1; i <= ws.NFREQ; ++i)
      EXPECT_TRUE(std::isfinite((*xp[k])(i))) << k + 1 << " " << i;
}

struct Case {
  const char* name;
  std::string deck;
  End end;
  const char* message;  // part of the message (BadDeck, BadData)
};

TEST(Hardening, HostileDecksEndInAnExpectedOutcome) {
  SetSpec largest{fields({"9.99E+11", "5.00E+11", "1.25E+11", "7.5E+11", "3.3E+11"}), 4, 1, 1};
  SetSpec tiny{fields({"1.0E-30", "2.0E-30", "5.0E-30", "1.0E-29", "3.0E-30"})};
  SetSpec spread{fields({"1.0E-30", "1.0E+11", "5.00", "7.00"})};
  // Class bounds from -999 down in steps of 999: below the support of the
  // logarithmic and bounded distributions.
  SetSpec negative{fields({"12.00", "15.50", "9.25", "30.00", "11.00", "14.75"}), 19, -999, -999};
  SetSpec three{fields({"10.00", "12.50", "30.00"})};
  SetSpec flat{fields({"5.00", "5.00", "5.00", "5.00"})};
  const Case cases[] = {
      {"largest accepted sample values", header(1) + data_set(largest), End::Complete, ""},
      {"values whose squares underflow", header(1) + data_set(tiny), End::BadData, "do not vary"},
      {"a spread beyond single precision", header(1) + data_set(spread), End::BadData,
       "too large for single precision"},
      {"class bounds outside every support", header(1) + data_set(negative), End::Complete, ""},
      {"three observations", header(1, -3) + data_set(three), End::Complete, ""},
      {"values that do not vary", header(1) + data_set(flat), End::BadData, "do not vary"},
      {"Ctrl-Z inside a data set", header(1) + "SET\n" + ints({0}) + "\x1a" + ints({2, 1}),
       End::BadDeck, "the deck ends"},
      {"a limit too large for single precision",
       header(1) + "SET\n" + ints({0}) + ints({2, 1}) + "   9E99 \n", End::BadDeck, "3.4E38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = run(c.deck);
    EXPECT_EQ(o.end, c.end) << o.message;
    EXPECT_NE(o.message.find(c.message), std::string::npos) << o.message;
    expect_clean(o.report);
    const bool banner = o.report.find("   END   END") != std::string::npos;
    EXPECT_EQ(banner, c.end == End::Complete);
    if (c.end == End::Complete) expect_finite_quantiles(*o.ws);
  }
}

// A log-Pearson sample whose upper class bounds lie beyond the bound of the
// fitted law (negative skewness of the logarithms): the solver cannot
// converge there.  The run goes on with the failure layout, and the next data
// set, whose bounds lie inside, is tested normally.
TEST(Hardening, PearsonSolverFailureDoesNotStopTheRun) {
  SetSpec far{
      fields({"84.30", "68.40", "40.40", "57.30", "67.50", "63.90", "73.80", "41.70", "48.20"}), 19,
      59, 20};
  SetSpec near = far;
  near.ncp = 5;
  near.ncmi = 30;
  near.ncli = 15;
  Outcome o = run(header(1) + data_set(far));
  ASSERT_EQ(o.end, End::Complete) << o.message;
  EXPECT_EQ(o.ws->F8CHI, 1.0f);  // the case still reaches the failure path
  expect_clean(o.report);
  Outcome two = run(header(2) + data_set(far) + data_set(near));
  ASSERT_EQ(two.end, End::Complete) << two.message;
  EXPECT_EQ(two.ws->F8CHI, 0.0f);
  EXPECT_EQ(two.ws->F8KS, 0.0f);
  expect_clean(two.report);
}

// Findings of the fuzzing pass.  Samples whose values are all equal, or differ
// by one unit in the last place, keep a positive spread after the rounding of
// the sums, and the skewness computed from it lies far beyond the largest that
// N values can have (sqrt(N), attained by one outlier among equal values):
//  - CSX = 17360 (53 values 20987968 and 20987970) or 1.2E6 (three times
//    6.00702990E-08): the LN3 lower bound divides by zero, since
//    w = (sqrt(4 + CSX**2) - CSX) / 2 rounds to 0 above about 5800, and goes on
//    with A = SM1;
//  - CSX = -3.4E8 (three times 94.1306076): k**5 of the Pearson type 3 series
//    overflows and XP7 is -infinity; the run completes with it in the
//    quantile summary.
// Expected once such a skewness is rejected: a data-set fault.  Disabled
// until then (enable it with the fix).
TEST(Hardening, SamplesThatBarelyVaryStopAsDataFaults) {
  auto wide = [](const char* v, int n) {
    SetSpec s{std::vector<std::string>(n, v)};
    s.wide = true;
    return s;
  };
  SetSpec neighbours = wide("     20987968.00", 53);
  for (int i = 1; i < 53; i += 2) neighbours.values[i] = "     20987970.00";
  const SetSpec sets[] = {neighbours, wide("  6.00702990E-08", 3), wide("  9.41306076E+01", 3)};
  for (const SetSpec& s : sets) {
    SCOPED_TRACE(s.values[0]);
    Outcome o = run(header(1) + data_set(s));
    EXPECT_EQ(o.end, End::BadData) << o.message;
    expect_clean(o.report);
  }
}

}  // namespace
