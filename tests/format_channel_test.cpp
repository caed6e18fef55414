// The deck (line ends, the read operation, its messages), the record sinks
// and the connection of the channels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format/format.h"

namespace freqan {
namespace {

// Returns the whole stream as bytes, wherever it stood. The flush makes text still in the stdio
// buffer part of the file, and the rewind starts at the first byte, so a test can write through a
// sink and then compare everything. CR, form feed and other control bytes come back unchanged.
std::string contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  // An int, so that EOF stays distinct from a data byte of 0xFF.
  int c;
  while ((c = std::getc(f)) != EOF) s.push_back(static_cast<char>(c));
  return s;
}

std::string read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // A text instead of a failure, so that a test can also assert that a file is not there yet, as
  // FileLayout does before commit().
  if (f == nullptr) return "<missing>";
  std::string s = contents(f);
  std::fclose(f);
  return s;
}

std::string temp_path(const char* name) {
  // The process id keeps test runs that share a temp directory from overwriting each other's
  // files.
  return testing::TempDir() + "freqan_" + std::to_string(getpid()) + "_" + name;
}

// Reads n integers in one read operation and returns them. With n = 0 the target list is empty,
// but the read still takes place and takes a line.
std::vector<int32_t> read_ints(Deck& deck, const char* spec, int n) {
  Format f(spec);
  // Sized up front because the targets take addresses of its elements, so it must not grow
  // afterwards. The fill of -1 shows a target that was never stored, which a 0 would hide because
  // blank fields read as 0.
  std::vector<int32_t> v(n, -1);
  Targets t;
  // The index is one-based and appears in messages, so v[0] is reported as V(1).
  for (int k = 0; k < n; ++k) t.i(&v[k], "V", k + 1);
  deck.read(f, t, "R");
  return v;
}

// ---------------------------------------------------------------------------
// Deck lines.

TEST(DeckLines, LineEnds) {
  // CR LF and a lone LF end a line; a lone CR stays in it; Ctrl-Z ends the
  // input, whatever follows.
  const std::string text =
      "1\r\n2\n3\r4\r\n\r\n5\x1A"
      "6\r\n";
  // The cast is harmless because the stream is opened for reading only. The length is passed
  // explicitly, so the Ctrl-Z and the bytes after it are part of the stream and the deck itself
  // has to stop there.
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  ASSERT_NE(f, nullptr);
  // The same bytes go through both constructors, from a stream and from memory, and both decks
  // must give the same lines.
  Deck from_file(f, true, "f");
  Deck in_memory(text, "m");
  for (Deck* d : {&from_file, &in_memory}) {
    SCOPED_TRACE(d->source());
    char c[3][8];
    Format a("(A3)");
    // Each read takes a new line. The three characters are stored without a terminating NUL, hence
    // the explicit length in the comparisons below.
    for (int k = 0; k < 3; ++k) d->read(a, Targets().t(c[k], 3, "C"), "R");
    EXPECT_EQ(std::string(c[0], 3), "1  ");
    EXPECT_EQ(std::string(c[1], 3), "2  ");
    EXPECT_EQ(std::string(c[2], 3), "3\r4");
    EXPECT_EQ(read_ints(*d, "(I4)", 1), std::vector<int32_t>{0});  // the empty line
    EXPECT_EQ(read_ints(*d, "(I4)", 1), std::vector<int32_t>{5});  // cut by Ctrl-Z
    // The lines are "1", "2", "3\r4", the empty one and "5". The lone CR adds none, and the 6
    // after Ctrl-Z is never reached.
    EXPECT_EQ(d->line_number(), 5);
    // Past the end a read throws; it does not go on delivering zeros as the empty line did.
    EXPECT_THROW(read_ints(*d, "(I4)", 1), DeckError);
  }
}

TEST(DeckLines, LoneCrInANumericFieldIsAnError) {
  Deck d("  5\r6\r\n", "deck.txt");
  try {
    // The I5 field is exactly two blanks, 5, CR and 6. The CR belongs to the field and makes it
    // invalid, and the message spells it as a visible \r.
    read_ints(d, "(I5)", 1);
    FAIL() << "no error";
  } catch (const DeckError& e) {
    EXPECT_STREQ(e.what(),
                 "deck.txt line 1, columns 1-5 (V(1) in record R): found \"5\\r6\", expected an "
                 "integer");
  }
}

// ---------------------------------------------------------------------------
// Read operation.

// 25 values from three lines of ten, ten and five fields, then one more line.
std::string three_lines() {
  // Each cell is eight characters, four blanks and a four-digit number, to match (4X,I4). A full
  // line is therefore 80 characters plus CR LF, 82 bytes, and the Messages test cuts the text at
  // that length.
  std::string s;
  for (int line = 0; line < 3; ++line) {
    for (int k = 0; k < (line < 2 ? 10 : 5); ++k) {
      char cell[9];
      std::snprintf(cell, sizeof cell, "    %4d", line * 10 + k + 1);
      s += cell;
    }
    s += "\r\n";
  }
  // The extra line exposes a read that goes one line too far: the line count would be 4, not 3.
  return s + "9999\r\n";
}

std::vector<int32_t> one_to(int n) {
  std::vector<int32_t> v;
  for (int k = 1; k <= n; ++k) v.push_back(k);
  return v;
}

TEST(ReadOperation, RecordRules) {
  // Must outlive the cases, which keep only pointers into it.
  const std::string three = three_lines();
  // Blanks after a digit count as zeros, but only those present in the line. In "    12  " the
  // first I4 field is "12  " and gives 1200; in "    12" the line ends inside the field and the
  // value stays 12. Fields wholly past the end of the line give 0.
  struct Case {
    const char* spec;
    const char* deck;
    // Its size is also the number of targets, so an empty list means a read without targets.
    std::vector<int32_t> expected;
    int lines;  // lines consumed
  } cases[] = {
      {"( 2(4X,I4))", "    12  \r\n", {1200, 0}, 1},
      {"( 2(4X,I4))", "    12\r\n", {12, 0}, 1},
      {"( 2(4X,I4))", "       5      12\r\n", {5, 12}, 1},
      {"(7(4X,I4))", "       3      12\r\n", {3, 12, 0, 0, 0, 0, 0}, 1},
      {"(7(4X,I4))", "    1   \r\n", {1000, 0, 0, 0, 0, 0, 0}, 1},
      {"(7(4X,I4))", "    7\r\n", {7, 0, 0, 0, 0, 0, 0}, 1},
      // A comma ends a field; the next begins after it.
      {"(3I4)", "1,22,333\r\n", {1, 22, 333}, 1},
      // The unread rest of the line is skipped; the next read takes a new line.
      {"(I4)", "   1   2\r\n   3\r\n", {1}, 1},
      // "/" moves to the next line.
      {"(I4/I4)", "   1\r\n   2\r\n", {1, 2}, 2},
      // More targets than descriptors: the group again, on a fresh line.
      {"(10(4X,I4))", three.c_str(), one_to(25), 3},
      {"(10(4X,I4))", three.c_str(), one_to(10), 1},   // exactly one line's worth
      {"(10(4X,I4))", "       1       2\r\n", {}, 1},  // no target: one line still read
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.spec << " " << testing::PrintToString(c.deck));
    // A new deck for each case, so that the line count covers this read alone.
    Deck d(c.deck, "deck.txt");
    EXPECT_EQ(read_ints(d, c.spec, static_cast<int>(c.expected.size())), c.expected);
    EXPECT_EQ(d.line_number(), c.lines);
  }
}

TEST(ReadOperation, RealsAndTexts) {
  Deck d(
      "   12345  123.4    12   \r\n"
      "      1.5E2\r\n"
      "        LABEL-01        LAB2\r\n",
      "deck.txt");
  float x[3] = {};
  // F8.2 supplies two decimals only when the field has no point: "12345" gives 123.45, while
  // "123.4" keeps its own point. In the third field "   12   " the trailing blanks become zeros,
  // so 12000 gives 120.00.
  d.read(Format("(10F8.2)"), Targets().r(&x[0], "X", 1).r(&x[1], "X", 2).r(&x[2], "X", 3), "D9'");
  EXPECT_EQ(x[0], 123.45f);
  EXPECT_EQ(x[1], 123.4f);
  EXPECT_EQ(x[2], 120.0f);
  // An exponent is accepted in an F field, and the explicit point overrides the .3, so "1.5E2" is
  // 150.
  d.read(Format("(5F16.3)"), Targets().r(&x[0], "X", 1), "D9");
  EXPECT_EQ(x[0], 150.0f);
  char names[3][8];
  d.read(Format("(5(8X,A8))"),
         Targets().t(names[0], 8, "DNAME", 1).t(names[1], 8, "DNAME", 2).t(names[2], 8, "DNAME", 3),
         "D8");
  EXPECT_EQ(std::string(names[0], 8), "LABEL-01");
  EXPECT_EQ(std::string(names[1], 8), "LAB2    ");  // past the end of the line: blanks
  EXPECT_EQ(std::string(names[2], 8), "        ");
}

// Twelve labels and values in the five-per-record layout: three records
// each, the last holding two items.
TEST(ReadOperation, SampleOverSeveralRecords) {
  std::string labels, values;
  for (int k = 1; k <= 12; ++k) {
    // Eight blanks, OBS and a number padded to five make 16 characters plus the NUL, the width of
    // one (8X,A8) group.
    char cell[17];
    std::snprintf(cell, sizeof cell, "        OBS%-5d", k);
    labels += cell;
    std::snprintf(cell, sizeof cell, "%16.3f", k * 1.5);
    values += cell;
    // Breaks after items 5, 10 and 12, which gives lines of five, five and two items.
    if (k % 5 == 0 || k == 12) {
      labels += "\r\n";
      values += "\r\n";
    }
  }
  Deck d(labels + values, "deck.txt");
  char names[12][8];
  float x[12];
  Targets tn, tx;
  for (int k = 0; k < 12; ++k) {
    tn.t(names[k], 8, "DNAME", k + 1);
    tx.r(&x[k], "X", k + 1);
  }
  // The labels come first in the deck, so they must be read first. The line counts of 3 and 6 show
  // that each read stops after its own three records and leaves the next line for the following
  // read.
  d.read(Format("(5(8X,A8))"), tn, "D8");
  EXPECT_EQ(d.line_number(), 3);
  d.read(Format("(5F16.3)"), tx, "D9");
  EXPECT_EQ(d.line_number(), 6);
  for (int k = 0; k < 12; ++k) {
    SCOPED_TRACE(k + 1);
    char want[9];
    std::snprintf(want, sizeof want, "OBS%-5d", k + 1);
    EXPECT_EQ(std::string(names[k], 8), want);
    // Exact equality is justified: multiples of 1.5 this small are exact in a float, and three
    // decimals print them in full.
    EXPECT_EQ(x[k], (k + 1) * 1.5f);
  }
}

TEST(ReadOperation, Messages) {
  struct Case {
    const char* deck;
    const char* spec;
    int count;
    // Null means that the first read must succeed and the second must find the deck at its end.
    const char* message;
  } cases[] = {
      {"       3     1x2\r\n", "(7(4X,I4))", 7,
       "deck.txt line 1, columns 13-16 (NFREQ in record H2 (run controls)): found \"1x2\", "
       "expected an integer"},
      {"", "(7(4X,I4))", 7,
       "deck.txt: the deck ends before record H2 (run controls) (after line 0)"},
      {"       3\r\n", "(7(4X,I4))", 7, nullptr},  // reads, then the next read fails
      {"    1.5E\r\n", "(7(4X,I4))", 7,
       "deck.txt line 1, columns 5-8 (NPOINT in record H2 (run controls)): found \"1.5E\", "
       "expected an integer"},
  };
  static const char* const kNames[7] = {"NPOINT", "NFREQ", "IPLOT", "NOGOF",
                                        "NOCHI",  "NOKS",  "NOSERR"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deck);
    Deck d(c.deck, "deck.txt");
    int32_t v[7];
    Targets t;
    // No index is passed, so messages give the bare name, NFREQ and not NFREQ(2). Its field is
    // columns 13-16 because the first group takes 1-8 and the second skips 9-12.
    for (int k = 0; k < c.count; ++k) t.i(&v[k], kNames[k]);
    try {
      d.read(Format(c.spec), t, "H2 (run controls)");
      if (c.message != nullptr) ADD_FAILURE() << "no error";
      d.read(Format(c.spec), t, "D7 (data set 2, controls)");
      ADD_FAILURE() << "no error";
    } catch (const DeckError& e) {
      EXPECT_STREQ(e.what(), c.message ? c.message
                                       : "deck.txt: the deck ends before record D7 (data set 2, "
                                         "controls) (after line 1)");
    }
  }

  // The deck ends inside a record that spans lines.
  Deck d(three_lines().substr(0, 82), "deck.txt");  // FREQ(1..10)
  int32_t freq[12];
  Targets t;
  for (int k = 0; k < 12; ++k) t.i(&freq[k], "FREQ", k + 1);
  try {
    d.read(Format("(10(4X,I4))"), t, "H3 (return periods)");
    FAIL() << "no error";
  } catch (const DeckError& e) {
    EXPECT_STREQ(e.what(),
                 "deck.txt: the deck ends in record H3 (return periods), before FREQ(11) (after "
                 "line 1)");
  }
  // Values stored before the failure stay in their targets; a failed read does not undo them.
  EXPECT_EQ(freq[9], 10);

  // A real field with an indexed name.
  Deck r("    1.00   9.5.2\r\n", "deck.txt");
  float x[2];
  try {
    // The message takes the index given with the target, 12, not the position of the field in the
    // line, which is 2.
    r.read(Format("(10F8.2)"), Targets().r(&x[0], "X", 11).r(&x[1], "X", 12), "D9'");
    FAIL() << "no error";
  } catch (const DeckError& e) {
    EXPECT_STREQ(e.what(),
                 "deck.txt line 1, columns 9-16 (X(12) in record D9'): found \"9.5.2\", expected "
                 "a real number");
  }
}

// A format that does not suit its targets is reported as FormatError, not DeckError. The deck
// holds valid numbers on both lines, so its content cannot be the cause. The cases are an integer
// descriptor with a real target, and a literal text in a format used for reading.
TEST(ReadOperation, ProgramFaults) {
  Deck d("1234\r\n1234\r\n", "deck.txt");
  float x;
  int32_t i;
  EXPECT_THROW(d.read(Format("(I4)"), Targets().r(&x, "X"), "R"), FormatError);
  EXPECT_THROW(d.read(Format("('A',I4)"), Targets().i(&i, "I"), "R"), FormatError);
}

// ---------------------------------------------------------------------------
// Sinks.

void write_sample(RecordSink& sink) {
  Report rep(sink);
  rep.write(Format("(2X,'AB')"));
  rep.write(Format("(/)"));  // two empty records
  rep.write(Format("('0',I2)"), Values().i(7));
  rep.write(Format("(20X,'DEGREE OF FREEDOM =',I5)"), Values().i(3));
}

// In a file the carriage control stays as an ordinary first character, and an empty record becomes
// a single blank.
const char kFileLayout[] =
    "  AB\r\n"
    " \r\n"
    " \r\n"
    "0 7\r\n"
    "                    DEGREE OF FREEDOM =    3\r\n";

TEST(Sinks, FileLayout) {
  MemorySink mem;
  write_sample(mem);
  EXPECT_EQ(mem.text, kFileLayout);

  std::FILE* t = std::tmpfile();
  ASSERT_NE(t, nullptr);
  {
    // The stream is read and closed by the test further down, so this sink must leave it open.
    FileSink sink(t, false);
    write_sample(sink);
    sink.finish();
  }
  EXPECT_EQ(contents(t), kFileLayout);
  std::fclose(t);

  std::string path = temp_path("report.txt");
  // Starts with the opposite of the expected value, so that the check below proves open_report()
  // sets it.
  bool on_console = true;
  {
    auto sink = open_report(path, stdout, on_console);
    write_sample(*sink);
    // finish() completes the output and commit() then puts it under its final name, so the order
    // matters.
    sink->finish();
    EXPECT_EQ(read_file(path), "<missing>");  // complete, but not in place before commit()
    sink->commit();
  }
  EXPECT_FALSE(on_console);
  EXPECT_EQ(read_file(path), kFileLayout);
  std::remove(path.c_str());
}

TEST(Sinks, DeviceLayout) {
  std::FILE* t = std::tmpfile();
  ASSERT_NE(t, nullptr);
  DeviceSink sink(t);
  write_sample(sink);
  // A "+" returns to the start of the line without a line feed, so " 4" overprints the previous
  // record. The "1" below adds a form feed for a new page.
  Report(sink).write(Format("('+',I2)"), Values().i(4));
  Report(sink).write(Format("('1','PAGE')"));
  sink.finish();
  // The advance comes before each record, the carriage control is not printed,
  // and the run ends with the last line's CR LF.
  EXPECT_EQ(contents(t),
            "\r\n AB"
            "\r\n"
            "\r\n"
            "\r\n\r\n 7"
            "\r\n                   DEGREE OF FREEDOM =    3"
            "\r 4"
            "\r\fPAGE"
            "\r\n");
  std::fclose(t);
}

TEST(Sinks, FailedWriteIsReported) {
  // This device can be opened, but each write to it fails for lack of space.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  FileSink sink(full, true, "out.txt");
  // Stands outside the try block: the error is expected from finish(), not while records are being
  // written.
  write_sample(sink);
  try {
    sink.finish();
    FAIL() << "no error";
  } catch (const UsageError& e) {
    EXPECT_STREQ(e.what(), "cannot write the report out.txt: No space left on device");
  }
}

// ---------------------------------------------------------------------------
// Channels.

TEST(Channels, SplitNames) {
  EXPECT_EQ(split_names(" deck.txt , report.txt "),
            (std::vector<std::string>{"deck.txt", "report.txt"}));
  // Blanks separate names just as commas do, and an empty place between two commas yields no name.
  EXPECT_EQ(split_names("a,,b c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(split_names(" , ").empty());
}

TEST(Channels, DeviceNames) {
  // Case, a closing colon and an extension do not matter, so "prn.txt" is a printer. The rest must
  // match in full, so "users" is a file, and a directory in front also makes it one.
  struct Case {
    const char* name;
    DeviceKind kind;
  } cases[] = {
      {"USER", DeviceKind::Console},  {"con", DeviceKind::Console},
      {"Con:", DeviceKind::Console},  {"user.dat", DeviceKind::Console},
      {"LPT1", DeviceKind::Printer},  {"prn.txt", DeviceKind::Printer},
      {"PRN:", DeviceKind::Printer},  {"line", DeviceKind::Line},
      {"ERR", DeviceKind::Error},     {"err:", DeviceKind::Error},
      {"deck.txt", DeviceKind::File}, {"users", DeviceKind::File},
      {"CONX", DeviceKind::File},     {"LPT2", DeviceKind::File},
      {"dir/con", DeviceKind::File},  {"", DeviceKind::File},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(device_of(c.name), c.kind);
  }
}

// Stands in for a terminal: the typed answers are read from one temporary file and the prompts are
// collected in the other. It closes both, so it must be declared before the objects that use its
// streams and must not be copied.
struct Console {
  std::FILE* in;
  std::FILE* out;
  explicit Console(const std::string& typed) {
    in = std::tmpfile();
    out = std::tmpfile();
    std::fputs(typed.c_str(), in);
    std::rewind(in);
  }
  ~Console() {
    std::fclose(in);
    std::fclose(out);
  }
};

// The prompt ends without a newline, so repeated questions follow each other directly in the
// expected output.
const char kAsk5[] = "File name missing or blank - Please enter name\nUNIT 5? ";
const char kAsk6[] = "File name missing or blank - Please enter name\nUNIT 6? ";

TEST(Channels, NamesFromTheCommandLine) {
  Console con("");
  NameSource names(command_line_names({"deck.txt,report.txt"}), con.in, con.out);
  EXPECT_EQ(names.next(5), "deck.txt");
  EXPECT_EQ(names.next(6), "report.txt");
  EXPECT_EQ(contents(con.out), "");
  // Arguments are names as they stand; only a single argument with commas is
  // split, at the commas.
  using Names = std::vector<std::string>;
  // Unlike an answer typed at the console, an argument is not split at blanks, so "my deck.txt"
  // stays one name. In ",r.txt" the empty place is dropped, and r.txt becomes the first name.
  const std::pair<Names, Names> cases[] = {
      {{"my deck.txt", "my report.txt"}, {"my deck.txt", "my report.txt"}},
      {{"x y"}, {"x y"}},
      {{"my deck.txt , my report.txt"}, {"my deck.txt", "my report.txt"}},
      {{"a,b", "c"}, {"a,b", "c"}},
      {{",r.txt"}, {"r.txt"}},
  };
  for (const auto& [args, want] : cases) EXPECT_EQ(command_line_names(args), want);
}

TEST(Channels, NamesFromTheConsole) {
  Console con("\r\n  , \nA.TXT B.TXT\n");
  NameSource names({}, con.in, con.out);
  EXPECT_EQ(names.next(5), "A.TXT");  // two blank answers repeat the question
  EXPECT_EQ(names.next(6), "B.TXT");  // left over from the answer: no question
  // Three questions: for the empty line, for the line with only a comma, and for the line that
  // held both names.
  EXPECT_EQ(contents(con.out), std::string(kAsk5) + kAsk5 + kAsk5);
}

TEST(Channels, ReportNameAskedAfterTheDeck) {
  Console con("r.txt");  // an answer without a line end still counts
  NameSource names({"d.txt"}, con.in, con.out);
  // Taken from the given list without a question, so only the one for unit 6 appears.
  EXPECT_EQ(names.next(5), "d.txt");
  EXPECT_EQ(names.next(6), "r.txt");
  EXPECT_EQ(contents(con.out), kAsk6);
}

TEST(Channels, EndOfConsoleInput) {
  Console con("\n");
  NameSource names({}, con.in, con.out);
  try {
    // The blank line repeats the question, then the input ends. That has to be an error, since
    // asking on would never finish.
    names.next(5);
    FAIL() << "no error";
  } catch (const UsageError& e) {
    EXPECT_STREQ(e.what(), "no name given for the deck (unit 5)");
  }
  EXPECT_EQ(contents(con.out), std::string(kAsk5) + kAsk5);
}

TEST(Channels, OpenDeck) {
  std::string path = temp_path("deck.txt");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("  42\r\n", f);
  std::fclose(f);
  auto deck = open_deck(path, stdin);
  EXPECT_EQ(read_ints(*deck, "(I4)", 1), std::vector<int32_t>{42});
  EXPECT_EQ(deck->source(), path);
  std::remove(path.c_str());

  Console con("   7\n");
  // The device name selects the stream passed in. The console is declared first and so outlives
  // the deck reading from it.
  auto console = open_deck("CON", con.in);
  EXPECT_EQ(read_ints(*console, "(I4)", 1), std::vector<int32_t>{7});

  // The messages repeat the name exactly as given, with its case and colon.
  struct Case {
    std::string name;
    std::string message;
  } cases[] = {
      {"PRN", "PRN names a printer, which cannot be read as a deck"},
      {"lpt1:", "lpt1: names a printer, which cannot be read as a deck"},
      {"LINE", "LINE names the serial line, which cannot be read as a deck"},
      {"ERR", "ERR names the error output, which cannot be read as a deck"},
      {"/nonexistent/deck.txt",
       "cannot open the deck /nonexistent/deck.txt: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // These names are refused on opening, before anything is read from stdin.
      open_deck(c.name, stdin);
      ADD_FAILURE() << "no error";
    } catch (const UsageError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(Channels, OpenReport) {
  bool on_console = false;
  auto con = open_report("user", stdout, on_console);
  EXPECT_TRUE(on_console);
  EXPECT_NE(dynamic_cast<DeviceSink*>(con.get()), nullptr);
  auto err = open_report("ERR", stdout, on_console);
  // The flag was left true by the call before, so this shows that it is cleared for the error
  // output.
  EXPECT_FALSE(on_console);
  EXPECT_NE(dynamic_cast<DeviceSink*>(err.get()), nullptr);

  // Names that cannot take a report are refused here, before any record is written. This includes
  // a missing directory, although the file gets its final name only at commit().
  struct Case {
    std::string name;
    std::string message;
  } cases[] = {
      {"LPT1", "LPT1 names a printer; freqan writes no printer output: name a report file instead"},
      {"prn", "prn names a printer; freqan writes no printer output: name a report file instead"},
      {"LINE",
       "LINE names the serial line; freqan writes no output to it: name a report file instead"},
      {"/nonexistent/r.txt",
       "cannot create the report /nonexistent/r.txt: No such file or "
       "directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      open_report(c.name, stdout, on_console);
      ADD_FAILURE() << "no error";
    } catch (const UsageError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace freqan
