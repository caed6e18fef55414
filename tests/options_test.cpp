// Every option of the program at work, as users run it: what each one adds
// to the outputs, and that random streams follow the seed alone.
#include <gtest/gtest.h>

#include <filesystem>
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
          "--log-scale");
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
  EXPECT_TRUE(has(slurp("t.txt"), "Bootstrap: 60 replicates"));
  for (const char* f : {"p/001.svg", "p/002.svg", "p/003.svg", "p/index.html"})
    EXPECT_TRUE(fs::is_regular_file(dir / f)) << f;
  const std::string svg = slurp("p/001.svg");
  EXPECT_TRUE(has(svg, "<g id=\"band\" data-k=\"8\">"));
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

// The number of threads changes nothing in any output.
TEST_F(Options, ThreadsChangeNoByte) {
  const std::string outs =
      " --json j.json --csv c.csv --companion t.txt --confidence 0.9 "
      "--replicates 30 --plots p";
  ASSERT_EQ(run("s.deck r1.txt --threads 1" + outs).status, 0);
  const std::string r1 = slurp("r1.txt"), j1 = slurp("j.json"), c1 = slurp("c.csv"),
                    t1 = slurp("t.txt"), s1 = slurp("p/002.svg"), e1 = slurp("stderr");
  ASSERT_EQ(run("s.deck r8.txt --threads 8" + outs).status, 0);
  EXPECT_EQ(slurp("r8.txt"), r1);
  EXPECT_EQ(slurp("j.json"), j1);
  EXPECT_EQ(slurp("c.csv"), c1);
  EXPECT_EQ(slurp("t.txt"), t1);
  EXPECT_EQ(slurp("p/002.svg"), s1);
  EXPECT_EQ(slurp("stderr"), e1);
}

}  // namespace
