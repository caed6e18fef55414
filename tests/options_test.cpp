// Every option of the program at work, as users run it: what each one adds
// to the outputs, and that random streams follow the seed alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/program_fixture.h"

namespace {

namespace fs = std::filesystem;
using freqan::testing_program::Outcome;
using nlohmann::json;

class Options : public freqan::testing_program::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    copy_deck("examples/samples-short.deck", "s.deck");
  }
  static bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

// One run with every output and every option that shapes them.
TEST_F(Options, EachOptionShowsInItsOutput) {
  const Outcome o =
      run("s.deck r.txt --json j.json --csv c.csv --companion t.txt --plots p --confidence 0.8 "
          "--replicates 60 --seed 7 --band LP3 --paper normal --plotting-position hazen "
          "--log-scale --lmoments --likelihood");
  ASSERT_EQ(o.status, 0) << o.err;
  const json j = json::parse(slurp("j.json"));
  ASSERT_EQ(j["data_sets"].size(), 3u);
  for (const json& ds : j["data_sets"]) {
    ASSERT_EQ(ds["status"], "ok");
    const json& lpt3 = ds["companion"]["distributions"][7];
    ASSERT_EQ(lpt3["name"], "LPT3");
    EXPECT_EQ(lpt3["bootstrap"]["replicates"], 60);
    EXPECT_EQ(lpt3["bootstrap"]["seed"], 7);
    EXPECT_EQ(lpt3["bootstrap"]["level"], 0.8);
    EXPECT_TRUE(lpt3["quantiles"][0]["lower"].is_number());
  }
  EXPECT_TRUE(has(slurp("c.csv"), ",moments,LPT3,upper,2,"));
  EXPECT_TRUE(has(slurp("c.csv"), ",lmoments,GEV,upper,100,"));
  EXPECT_TRUE(has(slurp("c.csv"), ",likelihood,GUM,upper,100,"));
  for (const json& ds : j["data_sets"]) {
    EXPECT_EQ(ds["lmoments"]["distributions"].size(), 11u);
    EXPECT_TRUE(ds["lmoments"]["distributions"][4]["quantiles"][0]["lower"].is_number());
    EXPECT_EQ(ds["likelihood"]["distributions"].size(), 3u);
    EXPECT_TRUE(ds["likelihood"]["gumbel_vs_gev"]["p_value"].is_number());
  }
  EXPECT_TRUE(has(slurp("t.txt"), "Bootstrap: 60 replicates"));
  for (const char* f : {"p/001.svg", "p/002.svg", "p/003.svg", "p/index.html"})
    EXPECT_TRUE(fs::is_regular_file(dir / f)) << f;
  const std::string svg = slurp("p/001.svg");
  EXPECT_TRUE(has(svg, "<g id=\"band\" data-curve=\"companion:LPT3\">"));
  EXPECT_TRUE(has(svg, "LPT3 80% limits"));
  EXPECT_TRUE(has(svg, "normal probability paper"));
  EXPECT_TRUE(has(svg, "Hazen plotting positions"));
  EXPECT_TRUE(has(svg, "logarithmic scale"));
  const std::string page = slurp("p/index.html");
  EXPECT_TRUE(has(page, "href=\"../j.json\"") && has(page, "href=\"../c.csv\"")) << page;
}

// Limits follow the seed: the same seed gives the same bytes, another seed
// other limits; the companion table alone needs no --json.
TEST_F(Options, TheSeedDecidesTheLimits) {
  const std::string common = "s.deck r.txt --confidence 0.9 --replicates 40 ";
  ASSERT_EQ(run(common + "--seed 11 --json a.json").status, 0);
  ASSERT_EQ(run(common + "--seed 11 --json b.json").status, 0);
  ASSERT_EQ(run(common + "--seed 12 --json c.json").status, 0);
  EXPECT_EQ(slurp("a.json"), slurp("b.json"));
  const json a = json::parse(slurp("a.json")), c = json::parse(slurp("c.json"));
  const auto lower = [](const json& doc) {
    return doc["data_sets"][0]["companion"]["distributions"][0]["quantiles"][3]["lower"];
  };
  EXPECT_TRUE(lower(a).is_number());
  EXPECT_NE(lower(a), lower(c));
  ASSERT_EQ(run("s.deck r.txt --companion t.txt").status, 0);
  EXPECT_TRUE(has(slurp("t.txt"), "Kolmogorov-Smirnov (two-sided)"));
  EXPECT_FALSE(has(slurp("t.txt"), "Bootstrap:"));
}

// The number of threads changes nothing in any output: the example deck, a
// deck with a skipped data set, and a generated deck of 200 data sets, with
// limits and every method family.
TEST_F(Options, ThreadsChangeNoByte) {
  copy_deck("tests/golden/keep-going.deck", "k.deck");
  ASSERT_EQ(std::system(("python3 '" + std::string(FREQAN_SOURCE_DIR) +
                         "/bench/large_deck.py' 200 '" + (dir / "g.deck").string() + "'")
                            .c_str()),
            0);
  const std::string outs =
      " --json j.json --csv c.csv --companion t.txt --confidence 0.9 --replicates 20 --plots p "
      "--lmoments --likelihood --region --accuracy --nsim 100 --gof --gof-replicates 20";
  // (The generated deck first: the JSON the folder keeps for the schema
  // check is then a small one.)
  for (const char* deck : {"g.deck", "s.deck", "k.deck"}) {
    SCOPED_TRACE(deck);
    std::map<std::string, std::string> first;
    for (const char* threads : {"1", "8"}) {
      const Outcome o = run(std::string(deck) + " r.txt --threads " + threads + outs);
      ASSERT_TRUE(o.status == 0 || o.status == 4) << o.err;
      std::map<std::string, std::string> now;
      for (const char* f : {"r.txt", "j.json", "c.csv", "t.txt", "stderr", "p/index.html"})
        now[f] = slurp(f);
      for (const auto& e : fs::directory_iterator(dir / "p"))
        now["p/" + e.path().filename().string()] = slurp("p/" + e.path().filename().string());
      if (first.empty()) {
        first = now;
        continue;
      }
      EXPECT_EQ(now.size(), first.size());
      for (const auto& [name, bytes] : first) EXPECT_TRUE(now[name] == bytes) << name << " differs";
    }
  }
}

}  // namespace
