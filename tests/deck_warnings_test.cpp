// Likely mistakes in a deck: each is read by the legacy rules and named on
// standard error (the report stays as it is), or is a deck error with --strict.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace fs = std::filesystem;

namespace {

using freqan::testing_program::slurp;

// The lines of standard error about the deck itself.
std::string deck_lines(const std::string& err) {
  std::istringstream in(err);
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("freqan: warning: d.deck", 0) == 0 || line.rfind("freqan: bad deck", 0) == 0 ||
        line.find("more warnings") != std::string::npos)
      out += line + "\n";
  return out;
}

class DeckWarnings : public freqan::testing_program::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    base = slurp(fs::path(FREQAN_SOURCE_DIR) / "tests/golden/two-sets.deck");
  }

  struct Result {
    int status;
    std::string err, report;
  };
  Result run(const std::string& deck, const std::string& flags) {
    std::ofstream(dir / "d.deck", std::ios::binary) << deck;
    fs::remove(dir / "r.txt");
    const auto o = ProgramTest::run(flags + " d.deck r.txt");
    return {o.status, o.err, slurp("r.txt")};
  }
  std::string edited(const std::string& from, const std::string& to) const {
    std::string d = base;
    size_t at = d.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) d.replace(at, from.size(), to);
    return d;
  }
  std::string base;
};

const char* const kSet2Values = "   23.50   31.20   18.90   27.40   44.10";
const char* const kPlace =
    "d.deck line 25, columns 1-8 (X(1) in record D9' (data set 2, sample values))";

TEST_F(DeckWarnings, EachLikelyMistakeIsNamedAndStrictMakesItAnError) {
  const struct {
    const char* what;
    std::string from, to;
    std::string warning;  // without "freqan: warning: "
  } cases[] = {
      {"decimal comma", kSet2Values, "  102,00   31.20   18.90   27.40   44.10",
       std::string(kPlace) +
           ": \"  102,00\" reads as 1.02: the comma in column 6 ends the field early and the "
           "next value begins after it (a decimal comma? the decimal point is \".\")"},
      {"tab in a value", kSet2Values, "   23.50\t  31.20   18.90   27.40   44.10",
       "d.deck line 25, columns 9-16 (X(2) in record D9' (data set 2, sample values)): "
       "\"\\t  31.20\" reads as 31.2: the tab in column 9 is read as the digit 0 (deck fields "
       "are fixed columns: use blanks)"},
      {"byte-order mark", "TWO DATA SETS", "\xEF\xBB\xBFTWO DATA SETS",
       "d.deck line 1, columns 1-3 (RTITLE in record H1 (run title)): the deck begins with a "
       "UTF-8 byte-order mark (bytes EF BB BF), which is read as part of the run title (save "
       "the deck without it)"},
      {"no decimal point",
       "   23.50   31.20   18.90   27.40   44.10   20.30   25.80   35.60   29.90   21.70",
       "    2350    3120    1890    2740    4410    2030    2580    3560    2990    2170",
       std::string(kPlace) +
           ": \"    2350\" reads as 23.5: no value of data set 2 has a decimal point, so every "
           "value takes the 2 implied decimals of its field (write the point: 129 as 129.)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string deck = edited(c.from, c.to);
    Result w = run(deck, "");
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(deck_lines(w.err), "freqan: warning: " + c.warning + "\n");
    Result s = run(deck, "--strict");
    EXPECT_EQ(s.status, 3);
    EXPECT_EQ(deck_lines(s.err), "freqan: bad deck: " + c.warning + "\n");
  }
}

TEST_F(DeckWarnings, CommaUsedOnPurposeInAControlRecordIsNotAMistake) {
  // A legacy deck that ends its control fields with commas reads the same
  // values as the right-justified record, without a word.
  const std::string deck = edited("      10       3      15      10       0       0       0",
                                  "    10,    3,    15,    10,    0,    0,    0");
  Result legacy = run(deck, "--strict");
  EXPECT_EQ(legacy.status, 0) << legacy.err;
  EXPECT_EQ(deck_lines(legacy.err), "");
  Result plain = run(base, "");
  EXPECT_TRUE(legacy.report == plain.report);
}

TEST_F(DeckWarnings, AtMostTenThenACount) {
  std::string deck = base;
  for (const char* v :
       {"23.50", "31.20", "18.90", "27.40", "44.10", "20.30", "25.80", "35.60", "29.90", "21.70"}) {
    std::string from = std::string("   ") + v;
    std::string to = std::string("\t  ") + v;
    deck.replace(deck.find(from), from.size(), to);
  }
  for (const char* p : {"      P1", "      P2"}) {
    std::string to = std::string("\t     ") + (p + 6);
    deck.replace(deck.find(p), 8, to);
  }
  Result w = run(deck, "");
  EXPECT_EQ(w.status, 0);
  const std::string lines = deck_lines(w.err);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 11);
  EXPECT_NE(lines.find("freqan: warning: 2 more warnings about the deck d.deck were not shown\n"),
            std::string::npos);
}

}  // namespace
