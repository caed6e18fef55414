// No output may destroy a file: every way of naming an input or another
// output as an output, links and standard streams included, interrupted and
// failing runs, and inputs that are not decks.  Each case runs the programs
// through the shell in a scratch folder, as an attacker would, and then
// compares every file it must not touch byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

namespace fs = std::filesystem;
using freqan::testing_program::slurp;

struct Case {
  const char* name;
  const char* setup;    // shell commands before the run
  const char* command;  // the run: $F is freqan, $D freqan-deck
  int status;
  const char* message;              // standard error without its warning lines
  std::vector<const char*> kept;    // files whose bytes the run must not change
  std::vector<const char*> absent;  // names the run must not create
};

// An attack on a run that has outputs to replace: every one ends with all
// its outputs new, or with every old one as it was, and no temporary file.
struct Attack {
  const char* name;
  const char* setup;         // shell commands before the run, after the old outputs are made
  const char* command;       // the run ($F is freqan); nullptr: every output at once (kRun)
  const char* signal_after;  // SIGTERM right after the rename onto the name ending so
  std::vector<int> statuses;
  const char* message;            // standard error without its warning lines (nullptr: any)
  std::vector<const char*> kept;  // old outputs the run must leave as they were
  std::vector<const char*> made;  // old outputs the run must replace
};

const char* const kDeck =
    "cp '" FREQAN_SOURCE_DIR "/examples/samples-short.deck' s.deck && echo important > keep.txt";

// $MEM: a memory limit that an unbounded read would pass (none under the
// sanitizers, whose runtime reserves far more).
#if defined(FREQAN_SANITIZED) || defined(FREQAN_SANITIZED_THREAD)
const char* const kMemoryLimit = "true";
#else
const char* const kMemoryLimit = "ulimit -v 400000";
#endif

// s.deck, and the outputs of an earlier run, each marked "old".
const char* const kOldOutputs =
    "$F s.deck the.report --json j.json --csv c.csv --plots P >/dev/null 2>&1 && for f in "
    "the.report j.json c.csv P/index.html P/001.svg P/002.svg; do echo old > $f; done";
const char* const kRun = "$F s.deck the.report --json j.json --csv c.csv --plots P";
const std::vector<const char*> kAllOutputs = {"the.report",   "j.json",    "c.csv",
                                              "P/index.html", "P/001.svg", "P/002.svg"};

class Safety : public freqan::testing_program::ProgramTest {
 protected:
  int shell(const std::string& script) {
    const std::string cmd = "cd '" + dir.string() + "' && F='" + FREQAN_BINARY + "' && D='" +
                            FREQAN_DECK_BINARY + "' && MEM='" + kMemoryLimit +
                            "' && export F D MEM && { " + script + "; } >stdout 2>stderr";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
  }
  // Runs each case in a fresh folder and compares every file it must not
  // touch byte for byte.
  template <size_t N>
  void check(const Case (&cases)[N]) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      fs::remove_all(dir);
      fs::create_directories(dir);
      ASSERT_EQ(shell(std::string(kDeck) + " && " + c.setup + (*c.setup ? "" : "true")), 0);
      const auto before = files();
      const int status = shell("timeout 20 sh -c '" + std::string(c.command) + "'");
      EXPECT_EQ(status, c.status);
      if (c.message != nullptr) {
        EXPECT_EQ(message(), c.message);
      }
      const auto after = files();
      for (const char* k : c.kept) {
        ASSERT_TRUE(before.count(k)) << k;
        EXPECT_TRUE(after.count(k) && after.at(k) == before.at(k)) << k << " was changed";
      }
      EXPECT_EQ(after.at("keep.txt"), "important\n");
      for (const char* a : c.absent) EXPECT_FALSE(after.count(a)) << a << " was made";
      for (const auto& [name, bytes] : after)  // no temporary file is left behind
        EXPECT_NE(fs::path(name).filename().string()[0], '.') << name;
    }
  }

  // Runs the attack after an earlier run made every output, and checks
  // what it must leave and what it must replace.
  void attack(const Attack& a) {
    SCOPED_TRACE(a.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(shell(std::string(kDeck) + " && " + kOldOutputs + " && " + a.setup +
                    (*a.setup ? "" : "true")),
              0);
    const auto before = files();
    std::string command = a.command != nullptr ? a.command : kRun;
    if (a.signal_after != nullptr)
      command = std::string("LD_PRELOAD=") + FREQAN_SIGNAL_AT_RENAME +
                " ASAN_OPTIONS=verify_asan_link_order=0 FREQAN_SIGNAL_AT_RENAME=" + a.signal_after +
                " " + command;
    const int status = shell("timeout 20 sh -c '" + command + "'");
    EXPECT_NE(std::find(a.statuses.begin(), a.statuses.end(), status), a.statuses.end())
        << "status " << status << "\n"
        << slurp("stderr");
    if (a.message != nullptr) {
      EXPECT_EQ(message(), a.message);
    }
    const auto after = files();
    for (const char* k : a.kept) {
      EXPECT_TRUE(after.count(k) && after.at(k) == before.at(k)) << k << " was changed";
    }
    for (const char* m : a.made) {
      EXPECT_TRUE(after.count(m) && after.at(m) != "old\n") << m << " is still the old one";
    }
    for (const auto& [name, bytes] : after)  // no temporary file is left behind
      for (const auto& part : fs::path(name)) EXPECT_NE(part.string()[0], '.') << name;
  }
  // Standard error without the warnings about the data and their count.
  std::string message() const {
    std::string all = slurp("stderr"), out;
    size_t at = 0;
    while (at < all.size()) {
      size_t end = all.find('\n', at);
      end = end == std::string::npos ? all.size() : end + 1;
      const std::string line = all.substr(at, end - at);
      if (line.find(": warning: ") == std::string::npos &&
          line.find("; --verbose prints each in full") == std::string::npos)
        out += line;
      at = end;
    }
    return out;
  }
  // Every file of the folder but the captured streams, with its bytes.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> m;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
      const std::string rel = e.path().lexically_relative(dir).string();
      if (rel == "stdout" || rel == "stderr") continue;
      m[rel] = fs::is_symlink(e.symlink_status()) ? "-> " + fs::read_symlink(e.path()).string()
               : fs::is_regular_file(e.status())  ? slurp(rel)
                                                  : std::string("(folder)");
    }
    return m;
  }
};

TEST_F(Safety, NoOutputDestroysAFile) {
  const Case cases[] = {
      {"a plot file that is the deck",
       "mkdir P && cp s.deck P/001.svg",
       "$F P/001.svg r --plots P",
       2,
       "freqan: the plot file P/001.svg is the deck P/001.svg itself; refusing to overwrite the "
       "input (name another file)\n",
       {"P/001.svg"},
       {"r", "P/002.svg", "P/index.html"}},
      {"a plot file that is another output",
       "mkdir Q",
       "$F s.deck r --plots Q --json Q/001.svg",
       2,
       "freqan: the plot file Q/001.svg and the JSON output Q/001.svg are one file; name "
       "different files\n",
       {},
       {"r", "Q/001.svg", "Q/index.html"}},
      {"a plot file that links to another file",
       "mkdir L && ln -s ../keep.txt L/002.svg",
       "$F s.deck r --plots L",
       0,
       "",
       {"keep.txt"},
       {}},
      {"standard output named twice",
       "",
       "$F s.deck - --json /dev/stdout > out.txt",
       2,
       "freqan: the report - and the JSON output /dev/stdout are one file; name different "
       "files\n",
       {},
       {}},
      {"standard output onto the deck",
       "cp s.deck d",
       "$F d o --json - 1<>d",
       2,
       "freqan: the JSON output - is the deck d itself; refusing to overwrite the input (name "
       "another file)\n",
       {"d"},
       {"o"}},
      {"the report on standard output onto the deck",
       "cp s.deck d",
       "$F d - 1<>d",
       2,
       "freqan: the report - is the deck d itself; refusing to overwrite the input (name another "
       "file)\n",
       {"d"},
       {}},
      {"a dangling link and the file it leads to",
       "ln -s t.json dang",
       "$F s.deck r --json dang --csv t.json",
       2,
       "freqan: the CSV output t.json and the JSON output dang are one file; name different "
       "files\n",
       {"dang"},
       {"t.json", "r"}},
      {"the deck builder's output is its standard input",
       "printf 'year,value\\n1901,20\\n1902,31\\n1903,25\\n' > g.csv",
       "$D - -o g.csv < g.csv",
       2,
       nullptr,
       {"g.csv"},
       {}},
      {"a folder as the deck",
       "mkdir folder",
       "$F folder r",
       2,
       "freqan: cannot read the deck folder: it is a folder\n",
       {},
       {"r"}},
      {"a deck line without end",
       "",
       "$F /dev/zero r",
       3,
       "freqan: bad deck: /dev/zero line 1: more than 4096 characters without a line end, "
       "expected records of at most 80 columns (is this a deck?)\n",
       {},
       {}},
      {"a full device",
       "",
       "$F s.deck r --csv /dev/full",
       2,
       "freqan: cannot write the CSV output /dev/full: No space left on device\n",
       {},
       {"r"}},
      // Standard output and error by file identity, whether or not an output
      // goes there; the refusal then goes to the other stream.
      {"standard output onto the deck, no output there",
       "cp s.deck d",
       "$F d o 1<>d",
       2,
       "freqan: standard output is the deck d itself; refusing to write into the input (send "
       "standard output elsewhere)\n",
       {"d"},
       {"o"}},
      {"standard error appended to the deck", "cp s.deck d", "$F d o 2>>d", 2, "", {"d"}, {"o"}},
      {"standard output is the JSON output",
       "echo old > j.json",
       "$F s.deck r --json j.json 1>>j.json",
       2,
       "freqan: the JSON output j.json is standard output too; name another file or send "
       "standard output elsewhere\n",
       {"j.json"},
       {"r"}},
      {"standard error is the report", "echo old > r", "$F s.deck r 2>>r", 2, "", {"r"}, {}},
      // Names through /proc are resolved: an interrupted run keeps the old files.
      {"outputs named through /proc/self/cwd, interrupted",
       "echo old > r && echo old > j && python3 '" FREQAN_SOURCE_DIR
       "/bench/large_deck.py' 3000 big.deck",
       "timeout -s INT 1 $F big.deck /proc/self/cwd/r --json /proc/self/cwd/j",
       124,
       "",
       {"r", "j"},
       {}},
      // A loop of links leads to no file: refused, the links kept.
      {"the report is a loop of links",
       "ln -s l1 l2 && ln -s l2 l1",
       "$F s.deck l1",
       2,
       "freqan: cannot create the report l1: Too many levels of symbolic links\n",
       {"l1", "l2"},
       {}},
      {"the JSON output is a loop of links",
       "ln -s l1 l2 && ln -s l2 l1",
       "$F s.deck r --json l2",
       2,
       "freqan: cannot create the JSON output l2: Too many levels of symbolic links\n",
       {"l1", "l2"},
       {"r"}},
      {"the deck builder's output is a loop of links",
       "ln -s l1 l2 && ln -s l2 l1 && printf 'year,value\\n1901,20\\n1902,31\\n1903,25\\n' > "
       "g.csv",
       "$D g.csv -o l1",
       2,
       "freqan-deck: note: no data set has the classes for a chi-square test, so the deck "
       "switches the chi-square tests off (NOCHI = 1)\nfreqan-deck: cannot create the deck l1: "
       "Too many levels of symbolic links\n",
       {"l1", "l2"},
       {}},
      {"a file-size limit",
       "cp s.deck r && python3 '" FREQAN_SOURCE_DIR "/bench/large_deck.py' 20 big.deck",
       "ulimit -f 200 && $F big.deck r --json j.json",
       2,
       "freqan: cannot write the report r: File too large\n",
       {"r"},
       {"j.json"}},
  };
  check(cases);
}

// Links are kept: a link to an existing file has that file replaced, a
// dangling one gets the file it leads to; a plot-folder link that leads out
// of the folder is replaced, never written through.
TEST_F(Safety, LinksAreKeptAndFollowedOnlyWhereNamed) {
  ASSERT_EQ(shell(std::string(kDeck) + " && ln -s t.json dang && mkdir L && ln -s ../keep.txt "
                                       "L/002.svg && ln -s s.deck alias"),
            0);
  ASSERT_EQ(shell("$F s.deck r --json dang --plots L"), 0) << slurp("stderr");
  EXPECT_TRUE(fs::is_symlink(dir / "dang"));
  EXPECT_EQ(nlohmann::json::parse(slurp("t.json"))["complete"], true);
  EXPECT_FALSE(fs::is_symlink(dir / "L/002.svg"));
  EXPECT_EQ(slurp("keep.txt"), "important\n");
  EXPECT_EQ(shell("$F alias r --csv s.deck"), 2);
  EXPECT_EQ(message(),
            "freqan: the CSV output s.deck is the deck alias itself; refusing to overwrite the "
            "input (name another file)\n");
}

// A run that stops at a deck error in its header has finished: its JSON and
// CSV are documents of what was read, never empty files.
TEST_F(Safety, ADeckErrorInTheHeaderLeavesValidDocuments) {
  ASSERT_EQ(shell(std::string(kDeck) + " && head -c 50 s.deck > t.deck && echo '{}' > k.json"), 0);
  EXPECT_EQ(shell("$F t.deck k --json k.json --csv k.csv"), 3);
  const nlohmann::json j = nlohmann::json::parse(slurp("k.json"));
  EXPECT_EQ(j["complete"], false);
  EXPECT_TRUE(j["data_sets"].empty());
  EXPECT_EQ(slurp("k.csv").substr(0, 12), "data_set,tit");
}

// Names up to the longest a folder takes: the temporary name is shortened,
// never the name.
TEST_F(Safety, LongNames) {
  const std::string name(250, 'n');
  ASSERT_EQ(shell(std::string(kDeck) + " && $F s.deck " + name + ".r --json " + name), 0)
      << slurp("stderr");
  EXPECT_TRUE(fs::is_regular_file(dir / name));
  EXPECT_TRUE(fs::is_regular_file(dir / (name + ".r")));
}

// An interrupted run leaves the plots folder as it was and no temporary
// folder beside it.
TEST_F(Safety, AnInterruptedRunLeavesThePlotsAsTheyWere) {
  ASSERT_EQ(shell(std::string(kDeck) + " && python3 '" FREQAN_SOURCE_DIR
                                       "/bench/large_deck.py' 3000 big.deck && $F s.deck r "
                                       "--plots pq"),
            0);
  const auto before = files();
  const int status = shell("timeout -s INT 1 $F big.deck k --plots pq");
  EXPECT_EQ(status, 124);  // stopped by the timeout, not finished
  const auto after = files();
  for (const auto& [name, bytes] : after) {
    if (name.rfind("pq", 0) != 0) continue;
    ASSERT_TRUE(before.count(name)) << name << " was added";
    EXPECT_EQ(bytes, before.at(name)) << name << " was changed";
  }
  for (const auto& [name, bytes] : after) EXPECT_NE(name[0], '.') << name;
  EXPECT_FALSE(after.count("k"));
}

}  // namespace

TEST_F(Safety, AllOutputsOrNone) {
  const Attack attacks[] = {
      {"the plots folder is the deck",
       "",
       "$F s.deck the.report --json j.json --csv c.csv --plots s.deck",
       nullptr,
       {2},
       "freqan: cannot create the plots folder s.deck: Not a directory\n",
       kAllOutputs,
       {}},
      {"the plots folder is a file",
       "echo x > f",
       "$F s.deck the.report --json j.json --csv c.csv --plots f",
       nullptr,
       {2},
       "freqan: cannot create the plots folder f: Not a directory\n",
       kAllOutputs,
       {}},
      {"a plot's name is taken by a folder",
       "rm P/002.svg && mkdir P/002.svg",
       nullptr,
       nullptr,
       {2},
       "freqan: cannot replace P/002.svg in the plots folder P: a folder has that name\n",
       {"the.report", "j.json", "c.csv", "P/index.html", "P/001.svg"},
       {}},
      // The phase ends before the signal does: every output is new.
      {"a signal after the report is renamed",
       "",
       nullptr,
       "the.report",
       {0, 143},
       nullptr,
       {},
       kAllOutputs},
      {"a signal after the JSON is renamed",
       "",
       nullptr,
       "j.json",
       {0, 143},
       nullptr,
       {},
       kAllOutputs},
      {"a signal after the CSV is renamed",
       "",
       nullptr,
       "c.csv",
       {0, 143},
       nullptr,
       {},
       kAllOutputs},
      {"a signal after the first picture is renamed",
       "",
       nullptr,
       "/001.svg",
       {0, 143},
       nullptr,
       {},
       kAllOutputs},
      {"a signal after the page is renamed",
       "",
       nullptr,
       "/index.html",
       {0, 143},
       nullptr,
       {},
       kAllOutputs},
  };
  for (const Attack& a : attacks) attack(a);
}

// Memory limits under the stacks of the threads, or under what the run needs
// (the sanitizers reserve far more than any such limit).
TEST_F(Safety, AMemoryLimitEndsWithStatusOne) {
#if defined(FREQAN_SANITIZED) || defined(FREQAN_SANITIZED_THREAD)
  GTEST_SKIP() << "a memory limit stops the sanitizers' runtime";
#endif
  const Attack attacks[] = {
      {"a limit under the threads' stacks",
       "",
       "ulimit -v 40000 && $F --threads 8 s.deck "
       "the.report --json j.json --csv c.csv --plots P",
       nullptr,
       {1},
       nullptr,
       kAllOutputs,
       {}},
      {"a limit under the report writer's stack",
       "",
       "ulimit -v 14000 && $F --threads 1 s.deck "
       "the.report --json j.json --csv c.csv --plots P",
       nullptr,
       {1},
       "freqan: out of resources: cannot start the thread that writes the report: Resource "
       "temporarily unavailable\n",
       kAllOutputs,
       {}},
      {"a limit under the data",
       "python3 '" FREQAN_SOURCE_DIR "/bench/large_deck.py' 300 s.deck",
       "ulimit -v 20000 && $F --threads 1 s.deck the.report --json j.json --csv c.csv --plots P",
       nullptr,
       {1},
       "freqan: out of memory\n",
       kAllOutputs,
       {}},
  };
  for (const Attack& a : attacks) attack(a);
}

// A plots folder that is a mount point: its temporary folder is made on its
// own file system, not in its parent's (run in a mount namespace of its own,
// skipped where none can be made).
TEST_F(Safety, PlotsIntoAMountPoint) {
  ASSERT_EQ(shell(std::string(kDeck) + " && mkdir P"), 0);
  if (shell("unshare -m true") != 0) GTEST_SKIP() << "no mount namespace here";
  ASSERT_EQ(shell("unshare -m sh -c 'mount -t tmpfs none P && $F s.deck r --plots P && ls -a P > "
                  "listing'"),
            0)
      << slurp("stderr");
  const std::string listing = slurp("listing");
  EXPECT_NE(listing.find("index.html"), std::string::npos) << listing;
  EXPECT_NE(listing.find("001.svg"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("\n.P"), std::string::npos) << listing;
}

// No data are dropped without a word: data sets beyond the header's count
// are named in a warning (a deck error with --strict) and the JSON says the
// run is not complete; a count wider than its four columns is refused.
TEST_F(Safety, NoDataSetIsDroppedSilently) {
  struct Drop {
    const char* name;
    const char* setup;  // makes d.deck from s.deck (3 data sets of 21 lines from line 4)
    const char* options;
    int status;
    const char* line;  // the line standard error must hold
    bool complete;
  };
  const Drop drops[] = {
      {"one data set beyond the count", "sed '2s/^       3/       2/' s.deck > d.deck", "", 0,
       "freqan: warning: d.deck line 65: the deck goes on after the 2 data sets that NPOINT "
       "(line 2, columns 5-8) counts: 1 more data set, not analysed (make NPOINT the number of "
       "data sets)\n",
       false},
      {"the same with --strict", "sed '2s/^       3/       2/' s.deck > d.deck", "--strict", 3,
       "freqan: bad deck: d.deck line 65: the deck goes on after the 2 data sets that NPOINT "
       "(line 2, columns 5-8) counts: 1 more data set, not analysed (make NPOINT the number of "
       "data sets)\n",
       false},
      {"two data sets and stray lines beyond",
       "{ sed '2s/^       3/       1/' s.deck; head -3 s.deck; printf '\\r\\n\\r\\n'; } > d.deck",
       "", 0,
       "freqan: warning: d.deck line 32: the deck goes on after the 1 data set that NPOINT "
       "(line 2, columns 5-8) counts: 2 more data sets and 3 lines, not analysed (make NPOINT "
       "the number of data sets)\n",
       false},
      {"blank lines after the last data set", "{ cat s.deck; printf '\\r\\n  \\r\\n'; } > d.deck",
       "", 0, "", true},
      {"a five-digit count to the right", "sed '2s/^       3/      10000/' s.deck > d.deck", "", 3,
       "freqan: bad deck: d.deck line 2, columns 7-11 (NPOINT in record H2 (run controls)): "
       "found 10000, expected a count in columns 5-8: one run holds at most 9,999 data sets "
       "(split the deck into runs of 9,999 data sets or fewer)\n",
       false},
      {"a five-digit count to the left", "sed '2s/^       3/   10000/' s.deck > d.deck", "", 3,
       "freqan: bad deck: d.deck line 2, columns 4-8 (NPOINT in record H2 (run controls)): "
       "found 10000, expected a count in columns 5-8: one run holds at most 9,999 data sets "
       "(split the deck into runs of 9,999 data sets or fewer)\n",
       false},
  };
  for (const Drop& d : drops) {
    SCOPED_TRACE(d.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(shell(std::string(kDeck) + " && " + d.setup), 0);
    EXPECT_EQ(shell(std::string("$F ") + d.options + " d.deck r --json j.json"), d.status);
    EXPECT_NE(slurp("stderr").find(d.line), std::string::npos) << slurp("stderr");
    EXPECT_EQ(nlohmann::json::parse(slurp("j.json"))["complete"], d.complete);
  }
}

// freqan-deck refuses to write a deck of more data sets than NPOINT counts.
TEST_F(Safety, TheDeckBuilderRefusesMoreThan9999DataSets) {
  ASSERT_EQ(shell("python3 -c \"import sys; print('year,' + ','.join('g%d' % k for k in "
                  "range(10000))); [print('%d,' % y + ','.join(['12.5'] * 10000)) for y in "
                  "range(1901, 1906)]\" > w.csv"),
            0);
  EXPECT_EQ(shell("$D --wide w.csv -o w.deck"), 2);
  EXPECT_EQ(slurp("stderr"),
            "freqan-deck: found 10000 data sets, expected at most 9,999: a deck counts its data "
            "sets in 4 columns (NPOINT); make several decks of 9,999 data sets or fewer\n");
  EXPECT_FALSE(fs::exists(dir / "w.deck"));
}

// Every reader of a file stops at its limit with a message, within a memory
// limit that reading the whole would pass; option values are read as given.
TEST_F(Safety, BoundedReadsAndClearMessages) {
  const Case cases[] = {
      {"a regions file without end",
       "",
       "$MEM && $F s.deck r --regions /dev/zero",
       2,
       "freqan: the regions file /dev/zero holds more than 4 MiB, the most it may hold (is it "
       "the right file?)\n",
       {},
       {"r"}},
      {"a regions file that is a folder",
       "mkdir rf",
       "$F s.deck r --regions rf",
       2,
       "freqan: cannot read the regions file rf: Is a directory\n",
       {},
       {"r"}},
      {"the deck builder reading a file without end",
       "",
       "$MEM && $D /dev/zero -o z.deck",
       2,
       "freqan-deck: the input /dev/zero holds more than 64 MiB, the most it may hold (is it the "
       "right file?)\n",
       {},
       {"z.deck"}},
      {"the deck builder reading a pipe without end",
       "",
       "$MEM && yes 1901,20 | $D - -o z.deck",
       2,
       "freqan-deck: standard input holds more than 64 MiB, the most it may hold (is it the right "
       "file?)\n",
       {},
       {"z.deck"}},
      {"the deck builder reading too many rows",
       "python3 -c \"print(\\\"year,value\\\"); [print(1000 + k % 999, 5, sep=\\\",\\\") for k "
       "in range(200000)]\" > long.csv",
       "$MEM && $D long.csv -o z.deck",
       3,
       "freqan-deck: bad CSV: long.csv line 10002: found more than 10000 data rows, expected "
       "annual values (a data set holds at most 200)\n",
       {},
       {"z.deck"}},
      {"an empty value after = followed by another option",
       "",
       "$F --json= --csv c.csv s.deck r",
       2,
       "freqan: --json: the value is empty (--json=), expected FILE (see freqan --help)\n",
       {},
       {"r", "--csv", "c.csv"}},
  };
  check(cases);
}
