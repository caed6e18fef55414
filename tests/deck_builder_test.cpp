// freqan-deck end to end: golden decks from small CSV fixtures (tests/deckgen),
// every refusal and warning with its exact message, the scale and the header
// row chosen as documented, no file destroyed, no hang on large values, the
// limits against published tables, the classes against a brute-force search,
// the values read back by the deck reader, and the two commands of the README.
//
// FREQAN_UPDATE_GOLDEN=1 writes the actual decks and messages as the
// expectations (review every changed line by hand before committing).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run/run.h"
#include "tools/deckgen.h"
#include "tools/plan.h"

namespace fs = std::filesystem;
namespace dg = freqan::deckgen;

namespace {

// FREQAN_SOURCE_DIR, like the two binary paths used further down, is a macro holding a string
// literal set by the build. The paths are therefore fixed when the test is compiled and do not
// depend on the folder it is started from.
const fs::path kSource = FREQAN_SOURCE_DIR;
const fs::path kFixtures = kSource / "tests" / "deckgen";

// Reads in binary mode, so CR LF line ends come back unchanged and the byte comparison in
// expect_golden can see them. A file that cannot be opened gives an empty string rather than an
// error, so a caller that must tell the two apart checks for existence first, as expect_golden
// does.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Replaces whatever the file held, since an output stream truncates on opening. The text is on
// disk when the function returns, because the stream's destructor closes it; the shell commands
// that follow can read it at once.
void write_file(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// Only the presence of the variable counts: set to 0 or to nothing, it still turns the update on.
// In that mode expect_golden compares nothing, so a run with it proves nothing about the decks.
bool updating() { return std::getenv("FREQAN_UPDATE_GOLDEN") != nullptr; }

// A fresh folder, removed at the end of the test.
struct Scratch {
  // Absolute path of the folder, provided the system's temporary path is absolute; tests quote it
  // in shell commands and change into it.
  fs::path dir;
  Scratch() {
    std::string t = (fs::temp_directory_path() / "deckgen-XXXXXX").string();
    // mkdtemp replaces the six X in place and creates the folder under that name, so it needs a
    // writable buffer; t.data() gives one that ends in a null. The name differs per object, so
    // tests running side by side do not share files.
    dir = mkdtemp(t.data());
  }
  // Runs as well when a failed ASSERT leaves the test early. remove_all deletes symbolic links
  // themselves, not what they point to, so the links to the real binaries in the README test leave
  // the binaries in place.
  ~Scratch() { fs::remove_all(dir); }
};

// Exit status of a shell command line.
int shell(const std::string& command) {
  // std::system returns a wait status, not the exit code: on Linux an exit with 3 arrives as 768,
  // from which WEXITSTATUS takes the 3.
  const int rc = std::system(command.c_str());
  // A shell ended by a signal has no exit code and gives -1, which equals none of the statuses
  // expected in these tests (0, 2 and 3), so a crash cannot pass for a refusal.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// What one in-process run gave: its exit status, the deck on standard output and the messages on
// standard error, the last two byte for byte.
struct Outcome {
  int status;
  std::string out, err;
};

// freqan-deck in-process with `csv` on standard input (named "-" on the
// command line, after `args`).
Outcome build(std::vector<std::string> args, const std::string& csv) {
  // The parameter is a copy, so the program name put in front and the dash put at the end do not
  // reach the caller's list. Since the dash comes last, an option that lacks its value takes it
  // instead, which the case with a bare --title uses.
  args.insert(args.begin(), "freqan-deck");
  args.push_back("-");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must be complete before this loop: a later
  // push_back could move the strings and leave argv pointing at freed memory.
  for (auto& a : args) argv.push_back(a.data());
  std::FILE* in = std::tmpfile();
  // Written by length, not as a C string, so a CSV with a NUL byte in it reaches the program
  // whole.
  std::fwrite(csv.data(), 1, csv.size(), in);
  // Without going back to the start, the program would read from the end of what was just written
  // and see an empty input.
  std::rewind(in);
  char *ob = nullptr, *eb = nullptr;
  size_t ol = 0, el = 0;
  // open_memstream grows a heap buffer and stores its address and length in the two variables.
  // They are valid only after a flush or a close, which is why the results are read further down
  // and not straight after the run.
  std::FILE* out = open_memstream(&ob, &ol);
  std::FILE* err = open_memstream(&eb, &el);
  Outcome r;
  r.status = dg::run_program(static_cast<int>(argv.size()), argv.data(), in, out, err);
  std::fclose(in);
  // Closing sets ob and ol, and the next line eb and el, to their final values; reading them
  // earlier could miss buffered text.
  std::fclose(out);
  std::fclose(err);
  // Copied by length so that a NUL byte in the output would show up in a comparison instead of
  // cutting the text short.
  r.out.assign(ob, ol);
  r.err.assign(eb, el);
  // The buffers of open_memstream belong to the caller and outlive the close, so they are freed
  // here, after the copies are made.
  std::free(ob);
  std::free(eb);
  return r;
}

// What the deck reader of freqan takes from a deck.
struct ReadSet {
  // The full 80 columns of the title field, trailing blanks included; comparisons therefore look
  // at the beginning of it or search inside it.
  std::string title;
  // At most 8 characters, with leading blanks removed.
  std::vector<std::string> labels;
  // In single precision, as the reader stores them, so comparisons with the CSV have to allow for
  // that rounding.
  std::vector<float> values;
  // The number of classes, the lowest class bound, the class width and the option that tells how
  // many decimals the values have: expect_round_trip takes 1 for three decimals and other values
  // for two.
  int ncp, ncmi, ncli, jopt1;
};

// A Report must have a sink to write to. The tests look at the workspace or at exceptions and not
// at the report, so its records are dropped.
class DiscardSink : public freqan::RecordSink {
 public:
  void record(std::string_view) override {}
};

// Reads a deck with freqan's own reader but runs no analysis, so a deck whose values freqan cannot
// analyse still reads here. Exceptions of the reader pass through to the caller, which
// WarningsSayWhatWillBeMissing relies on.
std::vector<ReadSet> read_back(const std::string& deck_text) {
  auto ws = std::make_unique<freqan::Workspace>();
  freqan::Deck deck(deck_text, "deck");
  DiscardSink sink;
  freqan::Report rep(sink);
  // The deck is consumed from front to back: title, then run controls, then the data sets. The
  // loop below takes its count NPOINT from the workspace, so the controls must be read before it
  // starts.
  freqan::read_run_title(*ws, deck);
  freqan::read_run_controls(*ws, deck, rep);
  std::vector<ReadSet> sets;
  for (int d = 1; d <= ws->NPOINT; ++d) {
    // The number of the current data set, counted from 1, is put in the workspace before its
    // records are read.
    ws->DSET = d;
    freqan::read_data_set(*ws, deck, rep);
    // The workspace has one title, one set of class fields and one value array that the next data
    // set overwrites, so everything wanted is copied now. The initializers follow the order of the
    // members of ReadSet, with labels and values left empty for the loop.
    ReadSet s{std::string(ws->DTITLE.c, 80), {}, {}, ws->NCP, ws->NCMI, ws->NCLI, ws->JOPT1};
    // DNAME and XORIG are indexed from 1 to NDATA, unlike the vectors they are copied into:
    // XORIG(1) becomes values[0].
    for (int i = 1; i <= ws->NDATA; ++i) {
      std::string label(ws->DNAME(i).c, 8);
      // A label padded in front, such as six blanks and \"s3\", becomes \"s3\". For a blank field
      // the search returns npos, the erase then takes everything, and the label is empty.
      label.erase(0, label.find_first_not_of(' '));
      s.labels.push_back(label);
      s.values.push_back(ws->XORIG(i));
    }
    sets.push_back(s);
  }
  return sets;
}

// The whole analysis of a deck in-process: the reader and every section.
void analyse(const std::string& deck_text) {
  auto ws = std::make_unique<freqan::Workspace>();
  ws->WARN = nullptr;
  freqan::Deck deck(deck_text, "deck");
  DiscardSink sink;
  freqan::Report rep(sink);
  freqan::run_deck(*ws, deck, rep);
}

// Splits into lines without their ends, so \"a\\r\\nb\\n\" and \"a\\nb\" both give a and b, and an
// empty text gives no lines. One CR is dropped per line; whoever cares about line ends has to
// compare the raw text too.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// The ASSERTs in here leave only this function, not the test that called it, so after a mismatch
// the caller goes on to its next check. They also require the return type to be void.
void expect_golden(const fs::path& expected, const std::string& actual) {
  // The expectation is overwritten before any comparison, and a missing file is created this way.
  if (updating()) {
    write_file(expected, actual);
    return;
  }
  ASSERT_TRUE(fs::exists(expected)) << expected << " is missing (FREQAN_UPDATE_GOLDEN=1)";
  // Compared line by line first, so that a failure names the line instead of printing two whole
  // decks.
  const auto want = lines_of(read_file(expected)), got = lines_of(actual);
  for (size_t k = 0; k < std::max(want.size(), got.size()); ++k) {
    // Stops at the first difference. Where one text is shorter its side reads \"<end>\", so an
    // extra or a lost line is reported at its number rather than read past the end of a vector.
    ASSERT_EQ(k < want.size() ? want[k] : "<end>", k < got.size() ? got[k] : "<end>")
        << expected.filename() << " line " << k + 1;
  }
  // Reached only when the lines agree, so what can still differ is what lines_of removes: CR LF
  // against LF, or a line end missing at the very end.
  EXPECT_EQ(read_file(expected), actual) << expected.filename() << ": line ends differ";
}

}  // namespace

// ---------------------------------------------------------------------------
// Golden decks: tests/deckgen/NAME.csv (or .tsv, or a USGS peak file .pkf or
// .rdb) with the options of NAME.args
// gives NAME.deck and the messages NAME.stderr; freqan then analyses the deck
// to the end (status 0) without a deck error.
TEST(DeckBuilderGolden, FixturesGiveTheirDecks) {
  Scratch s;
  int cases = 0;
  for (const auto& entry : fs::directory_iterator(kFixtures)) {
    const fs::path csv = entry.path();
    const std::string ext = csv.extension().string();
    // The expectations and .args files lie in the same folder and are passed over here, as is a
    // golden file that an update has just written into it.
    if (ext != ".csv" && ext != ".tsv" && ext != ".pkf" && ext != ".rdb") continue;
    ++cases;
    // The stem ties the files of one fixture together, so two inputs that differ only in extension
    // would share one set of expectations.
    const std::string name = csv.stem().string();
    SCOPED_TRACE(name);
    const fs::path args = kFixtures / (name + ".args");
    // The options go into the command line unquoted, so the shell splits them and honours quotes
    // in the .args file. Trailing line feeds are removed because one left there would end the
    // command before the name of the CSV file.
    std::string options = fs::exists(args) ? read_file(args) : "";
    while (!options.empty() && options.back() == '\n') options.pop_back();
    // The results go to the scratch folder, so the fixtures are changed only by expect_golden in
    // update mode.
    const fs::path deck = s.dir / (name + ".deck"), err = s.dir / (name + ".stderr");
    // The command changes into the fixture folder and names the CSV without a path. Messages quote
    // the name as given, so the golden .stderr files stay the same wherever the source tree lies.
    const int status =
        shell("cd '" + kFixtures.string() + "' && '" FREQAN_DECK_BINARY "' " + options + " " +
              csv.filename().string() + " -o '" + deck.string() + "' 2>'" + err.string() + "'");
    // A failure here ends the whole test, not just this fixture, as the deck needed by the next
    // lines may not exist.
    ASSERT_EQ(status, 0) << read_file(err);
    expect_golden(kFixtures / (name + ".deck"), read_file(deck));
    expect_golden(kFixtures / (name + ".stderr"), read_file(err));
    const fs::path report = s.dir / (name + ".report"), ferr = s.dir / (name + ".freqan");
    // Only that freqan finishes with status 0 is checked, not the report. This is an EXPECT, so
    // the remaining fixtures still run, and freqan's messages are shown on failure.
    EXPECT_EQ(shell("'" FREQAN_BINARY "' '" + deck.string() + "' '" + report.string() +
                    "' >/dev/null 2>'" + ferr.string() + "'"),
              0)
        << read_file(ferr);
    EXPECT_EQ(read_file(ferr).find("bad deck"), std::string::npos);
  }
  // Without this, a folder holding no fixture with a known extension would let the test pass
  // without checking anything.
  EXPECT_GT(cases, 0) << "no fixtures in " << kFixtures;
}

// The two commands of the README, as written, in a folder laid out like the
// source tree; the deck is the golden one of the sample.
TEST(DeckBuilderGolden, ReadmeCommandsGiveAReport) {
  Scratch s;
  fs::create_directories(s.dir / "build");
  fs::create_directories(s.dir / "examples");
  // The links give the binaries the relative paths of the README, so the commands run as a reader
  // would type them, whatever the real build folder is called.
  fs::create_symlink(FREQAN_DECK_BINARY, s.dir / "build" / "freqan-deck");
  fs::create_symlink(FREQAN_BINARY, s.dir / "build" / "freqan");
  // A copy rather than a link, so that nothing the commands do can touch the sample in the source
  // tree.
  fs::copy_file(kSource / "examples" / "flows.csv", s.dir / "examples" / "flows.csv");
  const std::string cd = "cd '" + s.dir.string() + "' && ";
  // The second command reads the deck the first one writes, so both are ASSERTs in this order.
  // Their output is sent to files in the scratch folder, which supply the failure messages and the
  // text for the golden comparison.
  ASSERT_EQ(shell(cd + "./build/freqan-deck examples/flows.csv -o flows.deck 2>deck.err"), 0)
      << read_file(s.dir / "deck.err");
  ASSERT_EQ(shell(cd + "./build/freqan flows.deck flows.report >freqan.out 2>freqan.err"), 0)
      << read_file(s.dir / "freqan.err");
  EXPECT_TRUE(fs::exists(s.dir / "flows.report"));
  EXPECT_GT(fs::file_size(s.dir / "flows.report"), 0u);
  // The input of these two expectations is examples/flows.csv, so a change to that sample calls
  // for new golden files even if no fixture changed.
  expect_golden(kFixtures / "flows.deck", read_file(s.dir / "flows.deck"));
  expect_golden(kFixtures / "flows.stderr", read_file(s.dir / "deck.err"));
}

// ---------------------------------------------------------------------------
// Refusals: the exact message and status of every kind of bad input.
TEST(DeckBuilderErrors, BadInputIsRefusedWithItsPlace) {
  // Years 1800 to 2000 make 201 rows, exactly one above the limit of 200 values in a data set.
  std::string many = "year,q\n";
  for (int k = 0; k < 201; ++k) many += std::to_string(1800 + k) + ",5\n";
  const std::string where = "freqan-deck: bad CSV: standard input line 3, column 2 (\"q\"): found ";
  const std::string unit_rule =
      ", expected 1 to 16 printable ASCII characters, neither parentheses nor commas, no blank "
      "at either end (such as m or m3/s) (see freqan-deck --help)\n";
  const std::string count_rule =
      ", expected a number greater than 0 (such as 5) (see freqan-deck --help)\n";
  // One bad input with the complete text expected on standard error, so any additional note or
  // warning fails the case too. Cases whose input earns a warning before the refusal list both, in
  // that order.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    // A std::string with its length, so it can hold a NUL byte; that case joins its pieces because
    // a literal converted as a C string would end at the NUL.
    std::string csv;
    // 2 for the command line, including columns that cannot be chosen, and 3 for the data. Many
    // command-line cases carry a CSV with a single value, which alone would earn a 3, so their 2
    // also shows that the options are judged before the data.
    int status;
    // The limit in single precision: near 1E12 neighbouring floats are 65536 apart, and 1E12
    // itself is stored as 999999995904. The midpoint to the float below is 999999963136.
    // 99999996313.7 times 10 is 999999963137, one above that midpoint, so it rounds to the same
    // float as 1E12 and is refused.
    std::string err;
  } cases[] = {
      {"not a number",
       {},
       "year,q\n2000,12\n2001,1x2\n2002,5\n",
       3,
       where + "\"1x2\", expected a number\n"},
      {"decimal comma without the option",
       {},
       "year;q\n2000;2\n2001;1,5\n2002;3\n",
       3,
       where + "\"1,5\", expected a number with a decimal point (for decimal commas use "
               "--decimal-comma)\n"},
      {"decimal point with --decimal-comma",
       {"--decimal-comma"},
       "year;q\n2000;2\n2001;1.5\n2002;3\n",
       3,
       where + "\"1.5\", expected a number with a decimal comma (--decimal-comma)\n"},
      {"empty field",
       {},
       "year,q\n2000,2\n2001,\n2002,3\n2003,4\n",
       3,
       where + "an empty field, expected a value (missing values are dropped with "
               "--drop-missing)\n"},
      {"missing marker",
       {},
       "year,q\n2000,2\n2001, NA \n2002,3\n2003,4\n",
       3,
       where + "\"NA\", expected a value (missing values are dropped with --drop-missing)\n"},
      {"zero",
       {},
       "year,q\n2000,2\n2001,0.0\n2002,3\n",
       3,
       where + "\"0.0\", expected a value greater than 0 (the analysis takes the logarithm of "
               "every value)\n"},
      {"negative",
       {},
       "year,q\n2000,2\n2001,-4.5\n2002,3\n",
       3,
       where + "\"-4.5\", expected a value greater than 0 (the analysis takes the logarithm "
               "of every value)\n"},
      {"too many decimals",
       {},
       "year,q\n2000,2\n2001,1.2345\n2002,3\n",
       3,
       where + "\"1.2345\", expected at most 3 decimals: rescale with --scale 10\n"},
      {"too large",
       {},
       "year,q\n2000,2e11\n2001,2.5e12\n2002,3e11\n",
       3,
       where + "\"2.5e12\", expected a value below 1E12: rescale with --scale 0.1\n"},
      {"beyond any scale",
       {},
       "year,q\n2000,2\n2001,1e99999\n2002,3\n",
       3,
       where + "\"1e99999\", expected a value below 1E12 (no --scale from 0.000000001 to "
               "1000000 makes it fit)\n"},
      {"below 1E12 but 1E12 in single precision",
       {},
       "year,q\n2000,2\n2001,999999999999.99\n2002,3\n",
       3,
       where + "\"999999999999.99\", expected a value below 1E12 (it rounds to 1E12 in single "
               "precision): rescale with --scale 0.1\n"},
      {"the first value that single precision rounds to 1E12",
       {"--scale", "10"},
       "year,q\n2000,2\n2001,99999996313.7\n2002,3\n",
       3,
       where + "\"99999996313.7\", expected a value below 1E12 (scaled by 10; it rounds to "
               "1E12 in single precision): rescale with --scale 1\n"},
      {"a NUL byte in a value",
       {},
       std::string("year,q\n2000,2\n2001,1") + '\0' + "2\n2002,3\n",
       3,
       where + "\"1\\02\", expected a number\n"},
      {"other control bytes in a value",
       {},
       "year,q\n2000,2\n2001,1\x01\x7f\\2\r\n2002,3\n",
       3,
       where + "\"1\\x01\\x7F\\\\2\", expected a number\n"},
      {"too large after --scale",
       {"--scale", "1000"},
       "year,q\n2000,2e8\n2001,2.5e9\n2002,3e8\n",
       3,
       where + "\"2.5e9\", expected a value below 1E12 (scaled by 1000): rescale with --scale "
               "100\n"},
      {"too few values",
       {},
       "year,q\n2000,2\n2001,3\n",
       3,
       "freqan-deck: bad CSV: standard input column 2 (\"q\"): found 2 values, expected 3 to "
       "200\n"},
      {"too few after dropping",
       {"--drop-missing"},
       "year,q\n2000,2\n2001,NA\n2002,3\n",
       3,
       "freqan-deck: warning: standard input column 2 (\"q\"): dropped 1 missing value (line "
       "3)\nfreqan-deck: bad CSV: standard input column 2 (\"q\"): found 2 values, expected 3 "
       "to 200\n"},
      {"too many values",
       {},
       many,
       3,
       "freqan-deck: bad CSV: standard input column 2 (\"q\"): found 201 values, expected at "
       "most 200 in one data set: split the series into several files (or columns with "
       "--wide) of at most 200 values\n"},
      {"quote never closed",
       {},
       "year,q\n2000,2\n2001,\"3\n2002,4\n",
       3,
       "freqan-deck: bad CSV: standard input line 3, column 2: found an opening quote that is "
       "never closed, expected a closing quote\n"},
      {"text after a closing quote",
       {},
       "year,q\n2000,2\n2001,\"3\"x\n",
       3,
       "freqan-deck: bad CSV: standard input line 3, column 2: found \"x\" after a closing "
       "quote, expected a separator or the end of the line\n"},
      {"more fields than the header",
       {},
       "year,q\n2000,2\n2001,3,5\n",
       3,
       "freqan-deck: bad CSV: standard input line 3: found 3 fields, expected 2 as in the "
       "header (check the separator and the decimal mark)\n"},
      {"more fields than the first row of a file without a header",
       {"--no-header"},
       "2000,2\n2001,3,5\n",
       3,
       "freqan-deck: bad CSV: standard input line 2: found 3 fields, expected 2 as in the first "
       "row (check the separator and the decimal mark)\n"},
      {"a header row read as data",
       {"--no-header", "--value", "2"},
       "year,q\n2000,2\n2001,3\n2002,4\n",
       3,
       "freqan-deck: bad CSV: standard input line 1, column 2: found \"q\", expected a number\n"},
      {"a column name in a file without a header",
       {"--value", "q"},
       "2000,2\n2001,3\n2002,4\n",
       2,
       "freqan-deck: note: standard input line 1: found numbers (\"2000,2\") where a header "
       "naming the columns would be, so the first row is read as data and the columns go by "
       "their numbers (--header reads it as a header)\nfreqan-deck: standard input: found no "
       "column \"q\" (--value), expected a column number from 1 to 2 (the file has no "
       "header)\n"},
      {"no header",
       {},
       "\n\r\n",
       3,
       "freqan-deck: bad CSV: standard input: found no header line, expected a header row "
       "naming the columns\n"},
      {"no column of numbers",
       {},
       "year,name\n2000,a\n2001,b\n2002,c\n",
       3,
       "freqan-deck: bad CSV: standard input: found no column of numbers besides the labels "
       "(columns: year, name), expected one column of values\n"},
      {"several columns of numbers",
       {},
       "year,a,b\n2000,1,2\n2001,3,4\n2002,5,6\n",
       2,
       "freqan-deck: standard input: found several columns of numbers (\"a\", \"b\"), expected "
       "one: choose it with --value, or take one data set per column with --wide\n"},
      {"unknown value column",
       {"--value", "flow"},
       "year,q\n2000,2\n2001,3\n2002,4\n",
       2,
       "freqan-deck: standard input: found no column \"flow\" (--value), expected a name or "
       "number of the header's columns: year, q\n"},
      // The command line: one line in freqan's form, status 2.
      {"scale not a power of ten",
       {"--scale", "3"},
       "year,q\n2000,2\n2001,3\n2002,4\n",
       2,
       "freqan-deck: --scale: found \"3\", expected a power of ten from 0.000000001 to 1000000 "
       "(such as 100 or 0.1) (see freqan-deck --help)\n"},
      {"return period below 2",
       {"--return-periods", "1,10"},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --return-periods: found \"1\", expected whole numbers of years from 2 to "
       "9999 (see freqan-deck --help)\n"},
      {"unknown distribution",
       {"--skip", "LN3,GEV"},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --skip: found \"GEV\", expected NORMAL, LN2, LN3, IWAI, GUMBEL, G-CHOW, "
       "PT3, LPT3, ET3 or 1-9 (see freqan-deck --help)\n"},
      {"misspelt distribution",
       {"--skip", "gumbell"},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --skip: found \"gumbell\", expected NORMAL, LN2, LN3, IWAI, GUMBEL, G-CHOW, "
       "PT3, LPT3, ET3 or 1-9; did you mean GUMBEL? (see freqan-deck --help)\n"},
      {"classes out of range",
       {"--classes", "20"},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --classes: Value 20 not in range 0 to 19 (see freqan-deck --help)\n"},
      {"unknown option",
       {"--scael", "10"},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: unknown option --scael; did you mean --scale? (see freqan-deck --help)\n"},
      {"misspelt option",
       {"--no-headr"},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: unknown option --no-headr; did you mean --no-header? (see freqan-deck "
       "--help)\n"},
      {"no CSV file (the - is the title's)",
       {"--title"},
       "",
       2,
       "freqan-deck: found no CSV file, expected one or more (- for standard input) (see "
       "freqan-deck --help)\n"},
      {"unknown option far from any",
       {"--frobnicate"},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: unknown option --frobnicate (see freqan-deck --help)\n"},
      {"empty separator",
       {"--sep", ""},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --sep: found an empty value, expected , ; or tab (see freqan-deck --help)\n"},
      {"empty output name",
       {"-o", ""},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: -o: found an empty value, expected a file name (- for standard output) (see "
       "freqan-deck --help)\n"},
      {"empty value column",
       {"--value", ""},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --value: found an empty value, expected a column name or number (see "
       "freqan-deck --help)\n"},
      {"empty label column",
       {"--label", ""},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --label: found an empty value, expected a column name or number (see "
       "freqan-deck --help)\n"},
      {"empty run title",
       {"--title", ""},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --title: found an empty value, expected a title (leave the option out for "
       "the default) (see freqan-deck --help)\n"},
      {"empty scale",
       {"--scale", ""},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --scale: found an empty value, expected a power of ten such as 100 or 0.1 "
       "(see freqan-deck --help)\n"},
      {"empty list of return periods",
       {"--return-periods", ""},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --return-periods: found an empty value, expected return periods in years "
       "(see freqan-deck --help)\n"},
      {"min-expected not a number",
       {"--min-expected", "nan"},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --min-expected: found \"nan\"" + count_rule},
      {"min-expected infinite",
       {"--min-expected", "inf"},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --min-expected: found \"inf\"" + count_rule},
      {"min-expected zero",
       {"--min-expected", "0"},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --min-expected: found \"0\"" + count_rule},
      {"min-expected negative",
       {"--min-expected=-2"},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --min-expected: found \"-2\"" + count_rule},
      {"unit with a parenthesis",
       {"--unit", "m3(s)"},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --unit: found \"m3(s)\"" + unit_rule},
      {"unit too long",
       {"--unit", "cubic metres/sec."},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --unit: found \"cubic metres/sec.\"" + unit_rule},
      {"unit with a control byte",
       {"--unit", "m\t"},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --unit: found \"m\\t\"" + unit_rule},
      {"unit with a blank at its end",
       {"--unit", "m "},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --unit: found \"m \"" + unit_rule},
      {"empty unit",
       {"--unit", ""},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --unit: found an empty value, expected a unit such as m or m3/s (see "
       "freqan-deck --help)\n"},
      {"header and no header",
       {"--header", "--no-header"},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: --header excludes --no-header (see freqan-deck --help)\n"},
      {"standard input twice",
       {"-"},
       "year,q\n2000,2\n",
       2,
       "freqan-deck: found standard input (-) named more than once, expected it once (see "
       "freqan-deck --help)\n"},
      {"more titles than data sets",
       {"--set-title", "a", "--set-title", "b"},
       "year,q\n2000,2\n2001,3\n2002,4\n",
       2,
       "freqan-deck: --set-title: found 2 titles for 1 data sets (see freqan-deck --help)\n"},
      {"peak card of another station",
       {},
       "Z04031000                       USGS\n304031000       19550411   3620\n"
       "304031500       19560411   2240\n",
       3,
       "freqan-deck: bad peak file: standard input line 3, columns 2-16 (station number): found "
       "\"04031500\", expected station 04031000 as on line 1 (one file holds the cards of one "
       "station)\n"},
      {"RDB width row",
       {},
       "agency_cd\tsite_no\tpeak_dt\tpeak_va\n5s\t15\t10d\t8s\n",
       3,
       "freqan-deck: bad peak file: standard input line 2, column 2 (\"site_no\") of the width "
       "row: found \"15\", expected a width and a type letter (5s, 10d, 12n)\n"},
      {"regulated throughout",
       {},
       "agency_cd\tsite_no\tpeak_dt\tpeak_va\tpeak_cd\n5s\t15s\t10d\t8s\t33s\n"
       "USGS\t01\t1950-04-01\t10\t6\nUSGS\t01\t1951-04-01\t12\t6\n"
       "USGS\t01\t1952-04-01\t11\t\n",
       3,
       "freqan-deck: warning: standard input: 2 peaks left out of the deck, water years 1950, "
       "1951: code 6: discharge affected by regulation or diversion (out of the systematic record "
       "by default)\n"
       "freqan-deck: bad peak file: standard input: found 1 peak of site 01 that a deck can hold, "
       "expected 3 to 200 (--keep-regulated keeps the regulated ones)\n"},
      {"a CSV option on a peak file",
       {"--value", "peak_va"},
       "agency_cd\tsite_no\tpeak_dt\tpeak_va\n5s\t15s\t10d\t8s\n",
       2,
       "freqan-deck: --value picks columns of a CSV file, but standard input is a USGS peak file "
       "(its values are peak_va, its labels water years) (see freqan-deck --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = build(c.args, c.csv);
    // EXPECT rather than ASSERT, so one run shows every message that changed and not just the
    // first.
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // A refusal leaves standard output empty: no part of a deck may go down a pipe before the
    // input has been found good.
    EXPECT_EQ(r.out, "");
  }
}

// Data sets the deck can hold but not test fully: the deck is written and
// standard error says what will be missing and why.
TEST(DeckBuilderErrors, WarningsSayWhatWillBeMissing) {
  std::string rain = "year,rain\n";  // 20 values: four classes at most
  // With 20 values, four classes expecting 5 each would need all 20 inside them, which no finite
  // classes under a normal curve can give. The rule therefore falls back to classes expecting at
  // least 3, and four of them are found.
  const int mm[] = {56, 68, 57, 55, 46, 57, 77, 66, 76, 64, 66, 63, 35, 73, 68, 67, 35, 34, 47, 53};
  for (int k = 0; k < 20; ++k)
    rain += std::to_string(1991 + k) + "," + std::to_string(mm[k]) + "\n";
  // Longer than an 80-column record. \"Run \" and 90 letters make 94 columns, of which 80 stay, 76
  // of them letters. The set title also has to leave room for a blank and the 23 columns of
  // \"(unit m3/s, values x10)\", so it keeps 56: 56 + 24 = 80.
  const std::string long_text(90, 'x');
  // There is no status here as in the refusals: these inputs all give a deck and status 0.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string csv;
    std::string err;
  } cases[] = {
      {"too precise for whole-number class bounds",
       {},
       "year,q\n2001,126116.583\n2002,62716.846\n2003,96651.923\n2004,104074.4\n"
       "2005,116160.7\n2006,117897.4\n",
       "freqan-deck: warning: standard input column 2 (\"q\"): no chi-square class can be "
       "formed: class bounds are whole numbers from -999 to 9999, and the 1 chi-square class of "
       "--scale 0.01 would leave more than 3 decimals in some values (round them in the CSV to "
       "allow it)\nfreqan-deck: note: no data set has the classes for a chi-square test, so "
       "the deck switches the chi-square tests off (NOCHI = 1)\n"},
      // The cause comes whole from the results record, whatever the title holds.
      {"values that do not vary, under a title like a message",
       {"--set-title", "Gauge \"A\"): flat"},
       "year,q\n2001,5\n2002,5\n2003,5.0\n",
       "freqan-deck: warning: standard input column 2 (\"q\"): freqan cannot analyse this data "
       "set: its values do not vary, or vary too little for single precision (XM2 - SM1**2 = "
       "0.0E+00 after rounding): the standard deviation is 0, so the skewness is undefined\n"
       "freqan-deck: note: no data set has the classes for a chi-square test, so the deck "
       "switches the chi-square tests off (NOCHI = 1)\n"},
      {"a sample too small for five classes",
       {},
       rain,
       "freqan-deck: warning: standard input column 2 (\"rain\"): the deck has only 4 chi-square "
       "classes for 20 values (each must expect 3 values or more): the three-parameter "
       "distributions keep no degree of freedom (classes - 4), so their chi-square test will be "
       "\"not testable\" in freqan's JSON (the report prints limits of 0 and NOT O.K.)\n"
       "freqan-deck: note: standard input column 2 (\"rain\"): 4 chi-square classes, the "
       "smallest expecting 3.19 values under a normal fit: of 20 values no 4 classes of equal "
       "whole-number width each expect 5 (--min-expected), and a small sample may go down to 3 "
       "to keep the two-parameter distributions a degree of freedom\n"},
      {"a first row of numbers",
       {},
       "1901,20.5\n1902,21.5\n1903,19\n1904,25\n",
       "freqan-deck: note: standard input line 1: found numbers (\"1901,20.5\") where a header "
       "naming the columns would be, so the first row is read as data and the columns go by "
       "their numbers (--header reads it as a header)\nfreqan-deck: note: no data set has the "
       "classes for a chi-square test, so the deck switches the chi-square tests off (NOCHI = "
       "1)\n"},
      {"titles cut to the deck's records",
       {"--title", "Run " + long_text, "--set-title", "Set " + long_text, "--unit", "m3/s",
        "--scale", "10"},
       "year,q\n2000,2\n2001,3\n2002,4.5\n2003,3.5\n2004,2.5\n2005,3.2\n",
       "freqan-deck: warning: --title: cut to 80 of its 94 columns (the width of a deck record): "
       "\"Run " +
           long_text.substr(0, 76) +
           "\"\nfreqan-deck: warning: standard input column 2 (\"q\"): --set-title: cut to 56 of "
           "its 94 columns to keep \"(unit m3/s, values x10)\" within the 80 of a deck record: "
           "\"Set " +
           long_text.substr(0, 52) +
           "\"\nfreqan-deck: note: no data set has the classes for a chi-square test, so the "
           "deck switches the chi-square tests off (NOCHI = 1)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = build(c.args, c.csv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    // The deck must be readable even where the warning says freqan cannot analyse the set, as with
    // the values that do not vary; read_back stops before the analysis.
    EXPECT_NO_THROW(read_back(r.out));
  }
}

// The deck never replaces an input, and a refused run leaves an existing
// deck as it was, with no temporary file beside it.
TEST(DeckBuilderErrors, NoFileIsDestroyed) {
  Scratch s;
  // Kept in memory to compare flows.csv with after each command that names it as output.
  const std::string csv = read_file(kSource / "examples" / "flows.csv");
  write_file(s.dir / "flows.csv", csv);
  // A second directory entry for the same file. It has another name and is no link to resolve, so
  // comparing paths cannot reveal that it is the input.
  fs::create_hard_link(s.dir / "flows.csv", s.dir / "alias.csv");
  write_file(s.dir / "bad.csv", "year,q\n2000,2\n2001,x\n2002,3\n");
  write_file(s.dir / "old.deck", "old deck\n");
  fs::create_symlink("flows.csv", s.dir / "link.csv");
  const std::string cd = "cd '" + s.dir.string() + "' && '" FREQAN_DECK_BINARY "' ";
  // An output that is an input by name, by a hard or symbolic link, or as
  // the file behind standard input or output.
  const struct {
    // The redirections use >> because the shell would empty flows.csv with > before the program
    // even started. Two cases name bad.csv first and still expect status 2, so the output is
    // compared with all the inputs before bad data is reported.
    const char* command;
    std::string err;
  } same[] = {
      {"flows.csv -o flows.csv", "the output flows.csv is the input flows.csv"},
      {"bad.csv flows.csv -o alias.csv", "the output alias.csv is the input flows.csv"},
      {"flows.csv -o link.csv", "the output link.csv is the input flows.csv"},
      {"- -o flows.csv <flows.csv", "the output flows.csv is standard input (-)"},
      {"bad.csv - -o link.csv <alias.csv", "the output link.csv is standard input (-)"},
      {"- <flows.csv >>flows.csv", "standard output is standard input (-)"},
      {"link.csv >>flows.csv", "standard output is the input link.csv"},
  };
  for (const auto& c : same) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(shell(cd + c.command + " 2>err"), 2);
    // With the output on standard output there is no -o to correct, so the message ends in the
    // advice to use one.
    const bool to_stdout = std::string(c.command).find(">>") != std::string::npos;
    EXPECT_EQ(read_file(s.dir / "err"), "freqan-deck: " + c.err + "; name another output" +
                                            (to_stdout ? " with -o" : "") + "\n");
    // Read through the original name, this also covers writes through the hard link, the symbolic
    // link and the append to standard output, as they all reach the same file.
    EXPECT_EQ(read_file(s.dir / "flows.csv"), csv);
  }
  // The first input is good and the second is not: a deck half collected when the error turns up
  // must not have reached old.deck.
  EXPECT_EQ(shell(cd + "flows.csv bad.csv -o old.deck 2>err"), 3);
  EXPECT_EQ(read_file(s.dir / "old.deck"), "old deck\n");
  EXPECT_EQ(shell(cd + "flows.csv -o missing/flows.deck 2>err"), 2);
  // Only the end is compared, as messages about the data itself come before it. The leading line
  // feed makes sure the error starts a line of its own.
  EXPECT_TRUE(
      read_file(s.dir / "err")
          .ends_with("\nfreqan-deck: cannot create the deck missing/flows.deck: No such file or "
                     "directory\n"));
  // A pipe (or a device) is written into, never replaced by a plain file.
  ASSERT_EQ(mkfifo((s.dir / "pipe").c_str(), 0600), 0);
  // Opening a pipe for writing blocks until someone reads it, so the program runs in the
  // background while cat reads. The & takes the cd along into a subshell, hence the absolute paths
  // for cat. The final wait makes the program's status, not cat's, the status of the command.
  EXPECT_EQ(shell(cd + "flows.csv -o pipe 2>err & cat '" + (s.dir / "pipe").string() + "' >'" +
                  (s.dir / "piped").string() + "'; wait $!"),
            0);
  EXPECT_TRUE(fs::is_fifo(s.dir / "pipe"));
  // The first 26 characters are exactly \"Frequency analysis of flow\"; the deck came through the
  // pipe from its beginning.
  EXPECT_EQ(read_file(s.dir / "piped").substr(0, 26), "Frequency analysis of flow");
  // The pipe and its copy are removed so that the listing at the end holds only files whose
  // presence means something.
  fs::remove(s.dir / "pipe");
  fs::remove(s.dir / "piped");
  // The counterpart of the refusal above: a run that succeeds does replace the old deck.
  EXPECT_EQ(shell(cd + "flows.csv -o old.deck 2>err"), 0);
  EXPECT_EQ(read_file(s.dir / "old.deck").substr(0, 26), "Frequency analysis of flow");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(s.dir)) names.push_back(e.path().filename());
  // The order in which a folder is listed is not defined, so the names are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  // The exact list, so a temporary file left beside the deck by any of the runs would fail it. The
  // err file is the redirected standard error of the commands.
  EXPECT_EQ(names, (std::vector<std::string>{"alias.csv", "bad.csv", "err", "flows.csv", "link.csv",
                                             "old.deck"}));
}

// Options that land in fixed fields: the run controls, the Iwai options, the
// fixed classes, columns chosen by list and number, an explicit separator.
TEST(DeckBuilderOptions, OptionsLandInTheirFields) {
  // The columns are deliberately out of the usual order: labels first, and the years between the
  // two value columns. A default choice of columns would then give other results than the options
  // do.
  std::string csv = "id\tlow\tyear\thigh\n";
  for (int i = 0; i < 40; ++i)
    csv += "s" + std::to_string(i) + "\t" + std::to_string(10 + i % 7) + "\t" +
           std::to_string(1950 + i) + "\t" + std::to_string(200 + (i * 37) % 90) + "\n";
  // The list \"high, 2\" mixes a name with a number and a blank, and it reverses the file's order,
  // so the first data set comes from column 4 and the second from column 2.
  const Outcome r = build({"--wide",
                           "--value",
                           "high, 2",
                           "--label",
                           "1",
                           "--sep",
                           "tab",
                           "--classes",
                           "4",
                           "--class-min",
                           "190",
                           "--class-width",
                           "25",
                           "--plotting-position",
                           "tukey",
                           "--no-ks",
                           "--no-standard-error",
                           "--iwai-pairs",
                           "all",
                           "--iwai-b",
                           "nonpositive",
                           "--return-periods",
                           "100,2",
                           "--skip",
                           "pt3,G-CHOW,lp3,9",
                           "--title",
                           "Run\ttitle",
                           "--unit",
                           "m"},
                          csv);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  // The tab in the title option has become a blank, as a tab would shift the columns of a
  // fixed-width record.
  EXPECT_EQ(lines[0], "Run title");
  // Nine fields in the order NORMAL, LN2, LN3, IWAI, GUMBEL, G-CHOW, PT3, LPT3, ET3. The list
  // \"pt3,G-CHOW,lp3,9\" sets fields 7, 6, 8 and 9, so lower case, the spelling lp3 for LPT3 and
  // plain numbers are all understood.
  EXPECT_EQ(lines[4], "       0       0       0       0       0       1       1       1       1");
  EXPECT_EQ(lines[1], "       2       2       4       0       0       1       1");
  // The return periods stand in the order given, not sorted.
  EXPECT_EQ(lines[2], "     100       2");
  EXPECT_EQ(lines[3], "stdin: high (unit m)");
  EXPECT_EQ(lines[8], "       1       2");
  // 40 values and 4 classes from 190 in steps of 25. The last bound is 190 + 4 * 25 = 290, just
  // above the largest possible value of the column, 289.
  EXPECT_EQ(lines[9], "      40       4     190      25       0       0       0");
  const auto sets = read_back(r.out);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].labels[3], "s3");
  // 3 * 37 = 111 and 111 % 90 = 21, so the fourth value of the column is 221. At scale 1 it is a
  // whole number and survives single precision exactly.
  EXPECT_EQ(sets[0].values[3], 200 + (3 * 37) % 90);
  // The twentieth character is a blank of the padding: the reader gives the title field at its
  // full width.
  EXPECT_EQ(sets[1].title.substr(0, 20), "stdin: low (unit m) ");
  EXPECT_EQ(sets[1].ncmi, 190);  // fixed for every data set, even far from its values
  EXPECT_EQ(sets[1].values[5], 15);
}

// ---------------------------------------------------------------------------
// Scale and units.

namespace {

// "year,value" and n values value(k), k = 0 .. n - 1, with `decimals` places.
template <class Value>
std::string sample_csv(int n, int decimals, Value value) {
  // The callable is asked for k = 0 to n - 1 in ascending order, which matters when it draws from
  // a Stream. The years run from 1900, and the printed decimals are what the program sees, so the
  // value is rounded here first.
  std::string csv = "year,value\n";
  for (int k = 0; k < n; ++k) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%.*f\n", 1900 + k, decimals,
                  static_cast<double>(value(k)));
    csv += text;
  }
  return csv;
}

// A fixed stream of numbers in [0, 1) (a linear congruential generator, the
// same on every platform).
class Stream {
 public:
  double next() {
    // The product wraps modulo 2^64, which unsigned arithmetic defines, so the sequence is the
    // same with any compiler.
    x_ = x_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift keeps the upper 53 bits, as many as a double holds exactly, and the factor 2^-53
    // brings them below 1: the largest result is 1 - 2^-53.
    return static_cast<double>(x_ >> 11) * 0x1p-53;
  }
  // Near-normal: the sum of four uniforms, mean 0 and deviation 1.
  double normal() { return (next() + next() + next() + next() - 2) * std::sqrt(3.0); }

 private:
  // The seed, and then the state that each draw advances. A sample thus depends on how many
  // numbers were drawn before it from the same object.
  uint64_t x_ = 20261218;
};

}  // namespace

// The scale is 1 when it forms the five classes the rule needs, else the
// nearest power of ten that does and that the analysis takes; the title
// records it, and the unit.
TEST(DeckBuilderScale, ChosenOnlyWhenNeeded) {
  Stream rng;
  // Between about 71 and 209 by the bounds of normal(), so no value is refused as zero or
  // negative. A deviation of 20 leaves room for five classes with whole-number bounds at scale 1.
  const std::string cm = sample_csv(60, 1, [&](int) { return 140 + 20 * rng.normal(); });
  const std::string whole = sample_csv(50, 0, [](int k) { return 1 + (k * 29) % 70; });
  // 41 and 141 have no common factor, so the 65 values are distinct and lie from 3.20 to 4.60.
  // Whole-number bounds cut that span into too few classes; times 10 it runs from 32 to 46.
  const std::string metres = sample_csv(65, 2, [](int k) { return 3.2 + (k * 41) % 141 / 100.0; });
  // From 0.012 to 0.047. Times 100 that is 1.2 to 4.7, still too narrow for five whole-number
  // classes, and times 1000 it is 12 to 47.
  const std::string small = sample_csv(50, 3, [](int k) { return 0.012 + (k * 13) % 36 / 1000.0; });
  const std::string ages = read_file(kFixtures / "ages.csv");
  // Annual lake levels in m, 100.9 to 103.7: too little spread for single
  // precision at any scale that forms classes.
  const int dm[] = {1016, 1031, 1028, 1018, 1022, 1021, 1025, 1029, 1015, 1012,
                    1030, 1021, 1028, 1009, 1021, 1027, 1018, 1037, 1034, 1013,
                    1012, 1023, 1037, 1020, 1017, 1021, 1012, 1018, 1021, 1022};
  // The table holds tenths, so 1016 becomes 101.6. The mean is large against the spread, which is
  // what costs single precision its digits when moments are formed.
  const std::string lake = sample_csv(30, 1, [&](int k) { return dm[k] / 10.0; });
  struct Case {
    const char* what;
    std::string csv;
    std::vector<std::string> args;
    std::string note;  // the title's note
    // A lower bound; 0 asks for nothing, for the cases that only check the title or the message.
    int ncp;           // classes at least
    // An empty string is found in any text, so the cases that leave it empty check nothing about
    // the messages.
    std::string says;  // part of standard error
    // False where the deck is written although freqan must then refuse its data.
    bool analysed = true;
  } cases[] = {
      {"sea levels in cm with one decimal", cm, {}, "", 5, ""},
      {"whole numbers from 1 to 70", whole, {}, "", 5, ""},
      {"sea levels in m with two decimals", metres, {}, " (values x10)", 5, ""},
      {"the same with their unit", metres, {"--unit", "m"}, " (unit m, values x10)", 5, ""},
      {"thousandths", small, {}, " (values x1000)", 5, ""},
      {"a unit at scale 1", cm, {"--unit", "cm"}, " (unit cm)", 5, ""},
      {"scale 1 given", metres, {"--scale", "1"}, "", 0, ""},
      {"scale 100 given", cm, {"--scale", "100"}, " (values x100)", 0, ""},
      // Scale 10 would give 7 classes, but single precision cannot tell the
      // values apart there; at scale 1 they are analysed.
      {"ages from 100.1 to 106.5 with one decimal",
       ages,
       {},
       "",
       4,
       "at --scale 10 (7 chi-square classes) freqan could not analyse the values: its values "
       "vary too little for single precision"},
      // Refused at scale 10 and at scale 1 alike: the units stay the user's,
      // not those of a scale that gains no class (0.01 happens to be taken).
      {"lake levels refused at every scale that forms classes",
       lake,
       {},
       "",
       0,
       "at --scale 10 (5 chi-square classes) freqan could not analyse the values: its values "
       "vary too little for single precision: the skewness CSL = 4.9E+02 exceeds the largest a "
       "sample of 30 values can have (5.477226); the values are written at their own scale\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = build(c.args, c.csv);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto sets = read_back(r.out);
    // The fourth record is the title of the first data set, after the run title, the controls and
    // the return periods. It is taken from the deck text, where it carries no padding, so its end
    // can be compared.
    const std::string title = lines_of(r.out)[3];
    // The samples made here name their column value, the ages fixture names it age. Because the
    // column name must stand directly before the expected note, a note that should not be there
    // fails the case as well.
    EXPECT_TRUE(title.ends_with(": value" + c.note) || title.ends_with(": age" + c.note)) << title;
    EXPECT_GE(sets[0].ncp, c.ncp);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Both directions are tested: where a data set is expected to be refused, an analysis that ran
    // through would be a failure too.
    if (c.analysed)
      EXPECT_NO_THROW(analyse(r.out));
    else
      EXPECT_THROW(analyse(r.out), freqan::DataError);
  }
}

// Values around 1E10 and beyond once made the class search loop for ever:
// the program must end (under `timeout`, a hang fails the test instead).
TEST(DeckBuilderScale, LargeValuesEndInTime) {
  Scratch s;
  write_file(s.dir / "big.csv",
             "year,value\n1900,20000000000\n1901,30000000000\n1902,40000000000\n"
             "1903,35000000000\n1904,25000000000\n");
  std::string nile = "year,value\n";  // the Nile at Aswan in m3, not 10^8 m3
  // The value is the last field of the line, so eight zeros appended to the line multiply it by
  // 1E8: \"1871,1120\" becomes \"1871,112000000000\". The header, recognised by its first letter,
  // is left out because the text already has one.
  for (const std::string& line : lines_of(read_file(kSource / "tests" / "data" / "nile.csv")))
    if (!line.empty() && line[0] != 'y') nile += line + "00000000\n";
  write_file(s.dir / "nile.csv", nile);
  // On expiry timeout ends the program and exits with 124, so the checks for status 0 below fail
  // after ten seconds instead of blocking the test run.
  const std::string cd = "cd '" + s.dir.string() + "' && timeout 10 '" FREQAN_DECK_BINARY "' ";
  EXPECT_EQ(shell(cd + "big.csv -o big.deck 2>err"), 0) << read_file(s.dir / "err");
  EXPECT_EQ(shell(cd + "nile.csv -o nile.deck 2>err"), 0) << read_file(s.dir / "err");
  const auto sets = read_back(read_file(s.dir / "nile.deck"));
  // The factor 1E-7 turns 112000000000 into 11200. Scaling works downwards as well as upwards, and
  // the title states it in plain decimals, not as an exponent.
  EXPECT_TRUE(sets[0].title.starts_with("nile: value (values x0.0000001)")) << sets[0].title;
  // The smaller numbers must also give the five classes for which the scale was chosen.
  EXPECT_GE(sets[0].ncp, 5);
}

// The first row is a header unless it holds only numbers or dates;
// --header and --no-header decide.
TEST(DeckBuilderOptions, HeaderRow) {
  const std::string numbers = "1901,20.5\n1902,21.5\n1903,19\n1904,25\n";
  const std::vector<std::string> all{"1901", "1902", "1903", "1904"};
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string csv;
    std::string title;
    // Labels are cut to the 8 characters of their field, so the date 1901-06-02 comes back as
    // \"1901-06-\".
    std::vector<std::string> labels;
    // Checked both ways: the note must be missing when an option has settled the question, even if
    // the row holds only numbers.
    bool note;  // the note that the first row is read as data
  } cases[] = {
      {"numbers", {}, numbers, "stdin: column 2", all, true},
      {"numbers, --no-header", {"--no-header"}, numbers, "stdin: column 2", all, false},
      {"numbers, --header", {"--header"}, numbers, "stdin: 20.5", {"1902", "1903", "1904"}, false},
      {"dates and decimal commas",
       {"--decimal-comma"},
       "1901-06-02;20,5\n1902-05-30;21,5\n1903-06-11;19\n",
       "stdin: column 2",
       {"1901-06-", "1902-05-", "1903-06-"},
       true},
      {"names",
       {},
       "year,flow\n1901,20.5\n1902,21.5\n1903,19\n",
       "stdin: flow",
       {"1901", "1902", "1903"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = build(c.args, c.csv);
    ASSERT_EQ(r.status, 0) << r.err;
    // Without a header the column goes by its number. With --header forced on a row of numbers,
    // its text \"20.5\" becomes the column's name, and that row is missing from the labels.
    EXPECT_EQ(lines_of(r.out)[3], c.title);
    EXPECT_EQ(read_back(r.out)[0].labels, c.labels);
    EXPECT_EQ(r.err.find("the first row is read as data") != std::string::npos, c.note) << r.err;
  }
}

// ---------------------------------------------------------------------------
// Limits.

// Upper-tail critical values of chi-square from the table of the NIST/SEMATECH
// e-Handbook of Statistical Methods (section 1.3.6.7.4), three decimals: the
// deck's F8.3 fields must show exactly these digits.
TEST(DeckBuilderLimits, ChiSquareMatchesThePublishedTable) {
  const char* const table[][2] = {
      {"3.841", "6.635"},   {"5.991", "9.210"},   {"7.815", "11.345"},  {"9.488", "13.277"},
      {"11.070", "15.086"}, {"12.592", "16.812"}, {"14.067", "18.475"}, {"15.507", "20.090"},
      {"16.919", "21.666"}, {"18.307", "23.209"}, {"19.675", "24.725"}, {"21.026", "26.217"},
      {"22.362", "27.688"}, {"23.685", "29.141"}, {"24.996", "30.578"}, {"26.296", "32.000"}};
  // 16 is the largest number of degrees of freedom a deck can need: 19 classes less 3 for a
  // two-parameter distribution. Row df - 1 of the table belongs to df.
  for (int df = 1; df <= 16; ++df) {
    SCOPED_TRACE(df);
    // The first limit is the one for 5 percent, the second the one for 1 percent, in the order of
    // the table's columns.
    const auto l = dg::chi_square_limits(df);
    char a[16], b[16];
    // Compared as printed text rather than within a tolerance, because a value that rounds to
    // another third decimal would put a wrong digit into the deck.
    std::snprintf(a, sizeof a, "%.3f", l[0]);
    std::snprintf(b, sizeof b, "%.3f", l[1]);
    EXPECT_STREQ(a, table[df - 1][0]);
    EXPECT_STREQ(b, table[df - 1][1]);
  }
  // No degree of freedom leaves nothing to test; the limits are then exactly 0 and not a number or
  // an error.
  EXPECT_EQ(dg::chi_square_limits(0), (std::array<double, 2>{0.0, 0.0}));
}

// The Kolmogorov-Smirnov limits of the deck are the exact critical values, to
// three decimals as in Miller's table (1956): n = 10, 20, 30.
TEST(DeckBuilderLimits, KolmogorovSmirnovMatchesThePublishedTable) {
  struct Row {
    int n;
    // The limits for 5 and for 1 percent, as the text they must print as.
    const char *d05, *d01;
  } rows[] = {{10, "0.409", "0.489"}, {20, "0.294", "0.352"}, {30, "0.242", "0.290"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.n);
    const auto l = dg::ks_limits(r.n);
    char a[16], b[16];
    std::snprintf(a, sizeof a, "%.3f", l[0]);
    std::snprintf(b, sizeof b, "%.3f", l[1]);
    EXPECT_STREQ(a, r.d05);
    EXPECT_STREQ(b, r.d01);
  }
}

// ---------------------------------------------------------------------------
// Classes.

namespace {

// The normal distribution function. Using erfc keeps small probabilities in the lower tail
// accurate, where 1 minus a number close to 1 would lose its digits.
double phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// Every layout tried, by the documented rule: the most classes that each
// expect 5, then the most coverage; when that is fewer than 5 classes, the
// most classes from 5 down to 4 that each expect 3 (three fifths of 5), then
// the largest smallest expected count.
dg::ClassLayout brute_force(dg::NormalFit f, int n, double lo, double hi) {
  // best follows the full rule and relaxed the one for small samples. Both are gathered in the
  // same pass, and which of them counts is decided only at the end.
  dg::ClassLayout best, relaxed;
  // 19 is the most classes a deck allows, as the range of --classes says.
  for (int ncp = 19; ncp >= 1; --ncp) {
    // The classes together may span 14 deviations and a little more. For a deviation of 3 that is
    // 44 units, so 19 classes can be 1 or 2 wide and a single class up to 44.
    for (int w = 1; w * ncp <= 14 * f.sd + 2; ++w) {
      // Starting points are tried up to 8 deviations on either side of the mean, farther than the
      // 6 at which the search under test stops, so the reference is not limited by the same bound.
      for (int b = static_cast<int>(f.mean - 8 * f.sd); b <= f.mean + 8 * f.sd; ++b) {
        // A bound may lie exactly on lo or hi; a layout is passed over only when it reaches beyond
        // them.
        if (b < lo || b + ncp * w > hi) continue;
        double smallest = 1e300;
        // The expected count of class k is n times the normal probability between its bounds b +
        // (k - 1) * w and b + k * w. The smallest one decides whether the layout is admitted.
        for (int k = 1; k <= ncp; ++k)
          smallest = std::min(smallest, n * (phi((b + k * w - f.mean) / f.sd) -
                                             phi((b + (k - 1) * w - f.mean) / f.sd)));
        // The share of the distribution between the first and the last bound, which separates
        // layouts with the same number of classes.
        const double cover = phi((b + ncp * w - f.mean) / f.sd) - phi((b - f.mean) / f.sd);
        const dg::ClassLayout l{ncp, b, w, smallest, cover};
        // The tiny allowance admits a class that expects exactly 5 but comes out a rounding error
        // below it.
        const bool meets = smallest >= 5 * (1 - 1e-12);
        // More classes win over any coverage. For equal numbers the coverage must grow by more
        // than 1e-12, so of two mirrored layouts the one met first stays and rounding does not
        // decide between them.
        if (meets && (ncp > best.ncp || (ncp == best.ncp && cover > best.coverage + 1e-12)))
          best = l;
        // Only 4 or 5 classes are of interest here, and the floor is 3 instead of 5. With equal
        // numbers of classes the larger smallest count wins, not the coverage.
        if (ncp >= 4 && ncp <= 5 && smallest >= 3 * (1 - 1e-12) &&
            (ncp > relaxed.ncp || (ncp == relaxed.ncp && smallest > relaxed.min_expected)))
          relaxed = l;
      }
    }
  }
  // The relaxed layout is taken only if the full rule gives fewer than 5 classes and it gives
  // more. For 7 values it cannot exist, as 4 classes of 3 would need 12, and the layout of the
  // full rule stands.
  return best.ncp < 5 && relaxed.ncp > best.ncp ? relaxed : best;
}

}  // namespace

// Compares the program's search with the slow one above. Since different layouts can be equally
// good, the number of classes and the quantity that was maximised are compared, not the bounds
// themselves.
TEST(DeckBuilderClasses, MostClassesByTheRule) {
  struct Case {
    double mean, sd;
    int n;
    // Limits for the lowest and the highest class bound; 1e9 either way means none in practice.
    // The cases with 45, 50 and 52 cut into the bulk of the distribution and so force a layout off
    // the centre.
    double lo, hi;
  } cases[] = {{20, 3, 60, -1e9, 1e9},   {919, 40, 100, -1e9, 1e9}, {4.2, 0.9, 30, -1e9, 1e9},
               {50, 12, 200, -1e9, 1e9}, {50, 12, 200, 45, 1e9},    {50, 12, 200, -1e9, 52},
               {10, 2.5, 7, -1e9, 1e9},  {60, 14, 20, -1e9, 1e9},   {60, 14, 30, -1e9, 1e9},
               {60, 14, 36, 50, 1e9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mean << " " << c.sd << " " << c.n << " " << c.lo);
    const dg::NormalFit f{c.mean, c.sd};
    const dg::ClassLayout got = dg::choose_classes(f, c.n, {}, c.lo, c.hi);
    const dg::ClassLayout want = brute_force(f, c.n, c.lo, c.hi);
    EXPECT_EQ(got.ncp, want.ncp);
    // The condition tells which rule chose the layout. With five classes or more expecting 5,
    // coverage was maximised; otherwise the smallest expected count is the quantity to compare.
    if (got.ncp >= 5 && want.min_expected >= 5)
      EXPECT_NEAR(got.coverage, want.coverage, 1e-6);  // the search stops at 6 sd
    else
      EXPECT_NEAR(got.min_expected, want.min_expected, 1e-6);
    // With no class there are no bounds to check. Where there are some, even the relaxed rule may
    // not go below 3 expected values or outside the limits.
    if (got.ncp > 0) {
      EXPECT_GE(got.min_expected, 3 * (1 - 1e-12));
      EXPECT_GE(got.ncmi, c.lo);
      EXPECT_LE(got.ncmi + got.ncp * got.ncli, c.hi);
    }
  }
}

// Choices fixed by the caller, samples that admit no class, and a threshold other than the
// default. An empty request leaves the number, width and start of the classes to the search.
TEST(DeckBuilderClasses, OptionsAndSmallSamples) {
  const dg::NormalFit f{100, 20};
  dg::ClassRequest fixed;
  // Number and width are fixed here while the start stays free, so the search may only move the
  // block of classes.
  fixed.ncp = 4;
  fixed.ncli = 10;
  const auto a = dg::choose_classes(f, 80, fixed);
  EXPECT_EQ(a.ncp, 4);
  EXPECT_EQ(a.ncli, 10);
  // Four classes of 10 have their middle 20 above the first bound: a start at 80 puts it on the
  // mean of 100. The tolerance leaves room for the rounding to whole numbers.
  EXPECT_NEAR(a.ncmi + 2 * a.ncli, 100, 1.5);  // centred on the mean
  fixed.ncmi = 300;                            // far out: kept, and the shortfall shows
  const auto b = dg::choose_classes(f, 80, fixed);
  EXPECT_EQ(b.ncmi, 300);
  // 300 lies 10 deviations above the mean, where next to nothing is expected. A start fixed by the
  // caller is not corrected; the small count is the sign that it does not fit.
  EXPECT_LT(b.min_expected, 1e-6);
  EXPECT_EQ(dg::choose_classes(f, 4, {}).ncp, 0);        // fewer than 5 values: no class
  EXPECT_EQ(dg::choose_classes({7, 0}, 50, {}).ncp, 0);  // no spread
  dg::ClassRequest loose;
  loose.min_expected = 2;
  // A class may now expect 2 values instead of 5, so the same 40 values can fill more classes.
  EXPECT_GT(dg::choose_classes(f, 40, loose).ncp, dg::choose_classes(f, 40, {}).ncp);
  loose.min_expected = 1e-300;  // n / min_expected beyond any integer
  // 40 / 1e-300 is 4e301, which no integer type holds, so the number of classes has to be limited
  // before it is turned into an integer. The answer is the maximum of 19.
  EXPECT_EQ(dg::choose_classes(f, 40, loose).ncp, 19);
}

// Supports in the tails cost nothing and are kept; one that would leave fewer
// than five classes is given up, the others still hold.
TEST(DeckBuilderClasses, SupportsAreKeptUnlessTheyCostTheClasses) {
  const dg::NormalFit f{100, 20};
  // The number of classes without any support, which is what the supports below must not reduce.
  const int free_ncp = dg::choose_classes(f, 100, {}).ncp;
  ASSERT_GE(free_ncp, 5);
  std::vector<dg::Support> dropped;
  // The lower ends 1 and 40 lie 3 deviations or more below the mean, where the classes hardly
  // reach; HUGE_VAL stands for no upper end.
  const auto tails = dg::classes_within_supports(
      f, 100, {}, {{"LN2", 1, HUGE_VAL}, {"ET3", 40, HUGE_VAL}}, dropped);
  EXPECT_TRUE(dropped.empty());
  EXPECT_EQ(tails.ncp, free_ncp);
  EXPECT_GE(tails.ncmi, 40);
  // Above 112 lies a share of only 0.274 of the distribution, about 27 of 100 values, falling off
  // quickly. Five classes of equal width cannot each expect 5 there, so this support goes, while
  // the ones at 1 and 50 cost nothing and remain.
  const auto costly = dg::classes_within_supports(
      f, 100, {}, {{"LN2", 1, HUGE_VAL}, {"ET3", 112, HUGE_VAL}, {"IWAI", 50, HUGE_VAL}}, dropped);
  // The list was empty after the first call, so its only entry comes from the second one. The
  // ASSERT protects the access to dropped[0].
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].distribution, "ET3");
  EXPECT_EQ(costly.ncp, free_ncp);
  // Giving up one support must not release the others: the highest lower end that remains, 50,
  // still binds.
  EXPECT_GE(costly.ncmi, 50);
}

// ---------------------------------------------------------------------------
// Round trip: what freqan reads from the deck is the CSV, within the field's
// decimals, times the scale the title states.

namespace {

// The scale the title's note states: "(values x100)", "(unit m, values x0.1)".
double title_scale(const std::string& title) {
  // Searched from the end, because the note closes the title and the words might also occur in the
  // name before it. The number begins 8 characters on, after \"values x\", and strtod stops at the
  // parenthesis: \"(values x100)\" gives 100. A title without the note means scale 1.
  const size_t at = title.rfind("values x");
  return at == std::string::npos ? 1.0 : std::strtod(title.c_str() + at + 8, nullptr);
}

// The label and the value of each row at the same index.
struct CsvSample {
  std::vector<std::string> labels;
  std::vector<double> values;
};

// A second, much simpler reader, so that the expected values do not come from the code under test.
// It wants one header line and two columns divided by a comma, and knows neither quotes nor
// missing values.
CsvSample parse_simple(const std::string& text) {
  CsvSample s;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // The first comma divides the line: the label is all before it, and the value is read from the
    // character after it.
    const size_t comma = line.find(',');
    s.labels.push_back(line.substr(0, comma));
    s.values.push_back(std::strtod(line.c_str() + comma + 1, nullptr));
  }
  return s;
}

// Takes a CSV through freqan-deck and the deck reader and compares the result with parse_simple.
// It expects a single data set, and it returns void because the ASSERTs need that.
void expect_round_trip(const std::string& csv, const std::vector<std::string>& args = {}) {
  const Outcome r = build(args, csv);
  ASSERT_EQ(r.status, 0) << r.err;
  const CsvSample want = parse_simple(csv);
  const auto sets = read_back(r.out);
  ASSERT_EQ(sets.size(), 1u);
  const ReadSet& got = sets[0];
  // Taken from the deck's own title, so a wrong note fails the comparison just as a wrong value
  // would.
  const double scale = title_scale(got.title);
  // Half a unit of the last decimal in the field: 0.0005 with three decimals, 0.005 with two.
  const double half_unit = got.jopt1 == 1 ? 0.0005 : 0.005;
  // The loop below indexes both vectors up to the same count, so different sizes have to end the
  // function here.
  ASSERT_EQ(got.values.size(), want.values.size());
  for (size_t i = 0; i < want.values.size(); ++i) {
    const double x = want.values[i] * scale;
    // The error allowed is the rounding to the field's decimals plus that to single precision, at
    // most 2^-24 of the value. For small values the first part rules; for 1E8 the second is about
    // 5.96.
    EXPECT_NEAR(got.values[i], x, half_unit + std::fabs(x) * 0x1p-24) << "value " << i + 1;
    EXPECT_EQ(got.labels[i], want.labels[i].substr(0, 8)) << "label " << i + 1;
  }
  // Values with more digits than single precision keeps may stop the analysis
  // (freqan-deck warns of it); the deck itself always reads.
  try {
    // The analysis may refuse the data, but only if freqan-deck has said so. An exception of
    // another kind is not caught here and fails the test.
    analyse(r.out);
  } catch (const freqan::DataError&) {
    EXPECT_NE(r.err.find("freqan cannot analyse this data set"), std::string::npos) << r.err;
  }
}

}  // namespace

// The real samples kept in the tree.
TEST(DeckBuilderRoundTrip, RealSamples) {
  for (const char* name : {"nile.csv", "oxford.csv", "portpirie.csv"}) {
    SCOPED_TRACE(name);
    expect_round_trip(read_file(kSource / "tests" / "data" / name));
  }
}

// Samples of every magnitude from 0.001 to a few 1E8 and of 0 to 3 decimals,
// drawn from a lognormal law with a fixed seed.
TEST(DeckBuilderRoundTrip, GeneratedSamples) {
  // The standard fixes the numbers of this engine but not how lognormal_distribution uses them, so
  // a given sample k can hold other values with another standard library.
  std::mt19937 rng(20261218);
  const int sizes[] = {3, 8, 30, 120, 200};
  for (int k = 0; k < 24; ++k) {
    const int n = sizes[k % 5];
    // Four numbers of decimals against five sizes: the pairs repeat only after 20 samples, so the
    // 24 rounds meet every combination.
    const int decimals = k % 4;
    // Medians from 0.001 (with 3 decimals) to 1E8, so that rounding leaves no zeros.
    const int power = std::max((k * 7) % 12 - 3, 1 - decimals);
    const double median = std::pow(10.0, power);
    // The law's first parameter is the logarithm of the median. The second runs from 0.1 to 0.5
    // with k % 9, from samples that hardly spread to clearly skewed ones.
    std::lognormal_distribution<double> law(std::log(median), 0.1 + 0.05 * (k % 9));
    std::string csv = "year,value\n";
    for (int i = 0; i < n; ++i) {
      char text[64];
      // Values below one unit of the last decimal are raised to it: with two decimals 0.004 would
      // print as 0.00, which freqan-deck refuses, and so it is printed as 0.01.
      std::snprintf(text, sizeof text, "%.*f", decimals,
                    std::max(law(rng), std::pow(10.0, -decimals)));
      csv += std::to_string(1800 + i) + "," + text + "\n";
    }
    SCOPED_TRACE(testing::Message() << "sample " << k << ": n=" << n << " median=" << median
                                    << " decimals=" << decimals);
    expect_round_trip(csv);
  }
}

// ---------------------------------------------------------------------------
// Documentation: the man page renders without a warning, and --help lists the
// exit statuses.
TEST(DeckBuilderDocs, ManPageAndHelp) {
  // Where groff is not installed this part is left out and the test still goes on to --help.
  if (shell("command -v groff >/dev/null") == 0) {
    Scratch s;
    const fs::path err = s.dir / "groff.err";
    // -ww turns on all warnings and -z suppresses the formatted page. A warning need not change
    // groff's exit status, so the check that its standard error is empty is the one that finds it.
    EXPECT_EQ(shell("groff -man -ww -z '" + (kSource / "man" / "freqan-deck.1").string() + "' 2>'" +
                    err.string() + "'"),
              0);
    EXPECT_EQ(read_file(err), "");
  }
  // Help goes to standard output with status 0, although the input that build passes along is
  // empty and would otherwise be refused.
  const Outcome r = build({"--help"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Exit status: 0 deck written; 2 bad command line"), std::string::npos);
  EXPECT_NE(r.out.find("3 bad CSV or peak-file"), std::string::npos);
}
