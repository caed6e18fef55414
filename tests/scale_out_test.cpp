// A network run as a job array: the example script splits the gauges into
// decks, runs them at once, and merges the outputs, which must be those of
// one run of all the gauges.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "tests/program_fixture.h"

namespace {

namespace fs = std::filesystem;
using freqan::testing_program::slurp;
using nlohmann::json;

class ScaleOut : public freqan::testing_program::ProgramTest {
 protected:
  // Seven gauges of 30 to 60 years.
  void write_gauges() {
    fs::create_directories(dir / "g");
    for (int g = 1; g <= 7; ++g) {
      std::mt19937_64 rng(g);
      std::ofstream f(dir / "g" / ("gauge" + std::to_string(g) + ".csv"));
      f << "year,value\n";
      for (int y = 0; y < 30 + 5 * g; ++y) {
        const double u = (static_cast<double>(rng() >> 11) + 0.5) * 0x1p-53;
        f << 1950 + y << "," << std::round(10 * (200 - 40 * std::log(-std::log(u)))) / 10 << "\n";
      }
    }
  }
  int shell(const std::string& script) {
    const std::string cmd = "cd '" + dir.string() + "' && export FREQAN='" + FREQAN_BINARY +
                            "' FREQAN_DECK='" + FREQAN_DECK_BINARY + "' FREQAN_MERGE='" +
                            FREQAN_SOURCE_DIR + "/tools/freqan-merge' && { " + script +
                            "; } >stdout 2>stderr";
    return WEXITSTATUS(std::system(cmd.c_str()));
  }
};

TEST_F(ScaleOut, MergedDecksAreOneRun) {
  write_gauges();
  for (const char* runner : {"", "RUNNER=xargs "}) {  // GNU parallel, then xargs -P
    SCOPED_TRACE(runner);
    fs::remove_all(dir / "o");
    ASSERT_EQ(shell(std::string(runner) + "sh '" FREQAN_SOURCE_DIR "/examples/network.sh' g o 3"),
              0)
        << slurp("stderr");
    ASSERT_EQ(shell("$FREQAN_DECK g/*.csv -o all.deck && { $FREQAN all.deck all.report --json "
                    "all.json --csv all.csv || [ $? -eq 4 ]; }"),
              0)
        << slurp("stderr");
    json merged = json::parse(slurp("o/network.json")), one = json::parse(slurp("all.json"));
    // Each data set names the deck it was read from: a part's, or the whole.
    for (auto& ds : merged["data_sets"]) {
      EXPECT_NE(ds["sample"]["source"]["file"], "all.deck");
      ds["sample"]["source"]["file"] = "all.deck";
    }
    EXPECT_EQ(merged["data_sets"], one["data_sets"]);
    EXPECT_EQ(merged["data_sets_written"], 7);
    EXPECT_EQ(merged["controls"]["NPOINT"], 7);
    EXPECT_EQ(slurp("o/network.csv"), slurp("all.csv"));
  }
  // The merge refuses what does not belong together, and its own input.
  EXPECT_EQ(shell("$FREQAN_MERGE all.json all.json"), 2);
  EXPECT_EQ(slurp("stderr"),
            "freqan-merge: the output all.json is the input all.json; name another output\n");
  EXPECT_EQ(shell("$FREQAN_MERGE m.csv all.csv g/gauge1.csv"), 3);
}

// freqan-merge is held to freqan's rules: an output is never an input (by
// name, link or standard stream), a link and the old file's mode are kept,
// bad inputs get one line and status 2 or 3 (never a traceback), JSON never
// holds NaN, and the regions of every run are kept, their sites renumbered,
// or refused with a message.
TEST_F(ScaleOut, TheMergeKeepsFreqansRules) {
  ASSERT_EQ(shell("cp '" FREQAN_SOURCE_DIR "/examples/samples-short.deck' s.deck && for r in a "
                  "b; do $FREQAN s.deck $r.report --json $r.json --csv $r.csv --region || exit "
                  "1; done && python3 -c \"import json; d = json.load(open('b.json')); "
                  "d['regions'][0]['name'] = 'other'; json.dump(d, open('c.json', 'w')); "
                  "d['regions'] = None; d['data_sets'][0]['n'] = float('nan'); json.dump(d, "
                  "open('nan.json', 'w'))\""),
            0)
      << slurp("stderr");
  const struct {
    const char* name;
    const char* command;
    int status;
    const char* message;  // standard error
  } cases[] = {
      {"standard output onto an input", "$FREQAN_MERGE - a.json b.json 1<>a.json", 2,
       "freqan-merge: standard output is the input a.json; send standard output elsewhere\n"},
      {"standard error onto an input (the message on standard output)",
       "$FREQAN_MERGE m.json a.json c.json 2>>a.json", 2, ""},
      {"a document without its members",
       "echo '{\"program\": \"freqan\"}' > x.json && "
       "$FREQAN_MERGE m.json a.json x.json",
       3,
       "freqan-merge: x.json is not a freqan JSON document: \"deck\" is missing or not a "
       "string\n"},
      {"a document that is not JSON", "printf '\\377' > x.json && $FREQAN_MERGE m.json x.json", 3,
       "freqan-merge: x.json is not a freqan JSON document: not UTF-8 (byte 0)\n"},
      {"a CSV row without a data-set number",
       "{ head -1 a.csv; echo x,1; } > x.csv && $FREQAN_MERGE m.csv a.csv x.csv", 3,
       "freqan-merge: x.csv is not a freqan CSV file: row 2 has no data-set number (found "
       "\"x\")\n"},
      {"a folder as an input", "mkdir x.json && $FREQAN_MERGE m.json a.json x.json", 2,
       "freqan-merge: cannot read x.json: Is a directory\n"},
      {"NaN in an input", "$FREQAN_MERGE m.json nan.json a.json", 3,
       "freqan-merge: nan.json is not a freqan JSON document: found NaN, which JSON does not "
       "have\n"},
      {"two runs with a region of one name", "$FREQAN_MERGE m.json a.json b.json", 3,
       "freqan-merge: a.json and b.json both have a region \"all\": the regions of separate runs "
       "are merged only under different names (run the region's sites in one deck)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "x.json");
    const std::string a = slurp("a.json");
    EXPECT_EQ(shell(c.command), c.status);
    EXPECT_EQ(slurp("stderr"), c.message);
    EXPECT_TRUE(slurp("a.json") == a) << "a.json was changed";
    EXPECT_FALSE(fs::exists(dir / "m.json"));
  }
  // A link is kept and its file replaced with its mode; the regions of both
  // runs are there, the second run's sites numbered after the first's.
  ASSERT_EQ(shell("touch real && chmod 640 real && ln -s real link && $FREQAN_MERGE link a.json "
                  "c.json"),
            0)
      << slurp("stderr");
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(fs::status(dir / "real").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const json merged = json::parse(slurp("real"));
  ASSERT_EQ(merged["regions"].size(), 2u);
  EXPECT_EQ(merged["regions"][0]["name"], "all");
  EXPECT_EQ(merged["regions"][1]["name"], "other");
  EXPECT_EQ(merged["regions"][1]["sites"][0]["index"], 4);
  EXPECT_EQ(merged["regions"][1]["sites"][0]["title"], merged["data_sets"][3]["title"]);
  fs::remove(dir / "nan.json");  // not a document of the schema
}

}  // namespace
