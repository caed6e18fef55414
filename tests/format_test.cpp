// Format specifications, the write operation, real and integer output, and
// the field-reading rules.
#include "format/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace freqan {
namespace {

// memcpy reinterprets the bits without breaking aliasing rules. A test can thus name an exact
// float, such as the direct neighbour of a rounding boundary, or from_bits(1) for 2^-149, where a
// short decimal literal would hide which value is meant.
float from_bits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

std::string real_field(float v, int w, int d) {
  std::string s;
  // The string starts empty, so the caller compares exactly one field, padding included.
  format_real(s, v, w, d);
  return s;
}

// The records of a file-layout text, CR LF removed.
std::string records(std::initializer_list<std::string> recs) {
  std::string s;
  // An empty entry stands for a record that goes out as a single blank, so {"", ""} becomes " \r\n
  // \r\n". Entries with text are taken as they are, trailing blanks included.
  for (const std::string& r : recs) s += (r.empty() ? " " : r) + "\r\n";
  return s;
}

std::string write_text(const char* spec, const std::function<void(Values&)>& fill) {
  Format f(spec);
  Values v;
  // A null fill leaves the value list empty, which is how a case asks for a write without any
  // data.
  if (fill) fill(v);
  MemorySink sink;
  Report rep(sink);
  rep.write(f, v);
  // The text covers everything one write sent to the sink, line ends included, so expected strings
  // are built with records().
  return sink.text;
}

std::string blanks(int n) { return std::string(n, ' '); }

// ---------------------------------------------------------------------------
// Real output.

struct RealCase {
  float value;
  // Field width and number of decimals, the w and d of Fw.d. The expected text has exactly w
  // characters, whether it holds a number or asterisks.
  int w, d;
  const char* expected;
};

TEST(RealOutput, ExampleTable) {
  // A value that rounds to zero loses its sign: -0.0004 at three decimals gives .000. At most
  // seven significant digits are kept, so 12345.678 becomes 12345.68 and the third decimal is a
  // zero. 1e9 under F12.3 needs 14 characters, so all 12 become asterisks.
  const RealCase cases[] = {
      {0.5f, 10, 5, "    .50000"},
      {0.0f, 10, 3, "      .000"},
      {-0.25f, 8, 3, "   -.250"},
      {-0.0004f, 8, 3, "    .000"},
      {0.95f, 11, 3, "       .950"},
      {1.0f, 11, 3, "      1.000"},
      {-1.5f, 6, 2, " -1.50"},
      {0.0005f, 10, 3, "      .001"},  // 0.0005f = 0.000500000024: just above the half
      {12345.678f, 12, 3, "   12345.680"},
      {123456.789f, 15, 2, "      123456.80"},
      {1e9f, 12, 3, "************"},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " F" << c.w << "." << c.d);
    // real_field returns a std::string, so the comparison is by characters and not by pointer.
    EXPECT_EQ(real_field(c.value, c.w, c.d), c.expected);
  }
}

TEST(RealOutput, RoundingProperties) {
  // The overflow cases count every character: -1.50 needs five and F4.2 offers four, and 100.00
  // needs six where F5.2 offers five. The zero under F4.3 fits because no digit stands before the
  // point. 9.9996 fits F5.3 before rounding, but 10.000 does not, so the width has to be checked
  // after the carry.
  const RealCase cases[] = {
      // Ties round up, never to even.
      {0.0625f, 6, 3, "  .063"},
      {2.5f, 4, 0, "  3."},
      {0.5f, 3, 0, " 1."},  // no digit kept: rounds on the first digit
      {0.4f, 3, 0, "  ."},
      // 0x3C4CCCCD = 0.0125000002 (just above the half), 0x3C4CCCCC =
      // 0.0124999993 (just below: 7 digits then 3 decimals would give .013).
      {from_bits(0x3C4CCCCD), 6, 3, "  .013"},
      {from_bits(0x3C4CCCCC), 6, 3, "  .012"},
      // 0.95f = 0.949999988: seven digits at most, so F12.8 shows .95000000.
      {0.95f, 12, 8, "   .95000000"},
      // Carries into a new digit.
      {9.9996f, 7, 3, " 10.000"},
      {9.9996f, 5, 3, "*****"},  // the carry makes the field too wide
      {-0.9996f, 7, 3, " -1.000"},
      {0.0996f, 5, 2, "  .10"},
      // 0x3C23D70A = 0.00999999977 and 0x51BA43B7 = 99999997952: seven nines
      // and then a digit of 5 or more.
      {from_bits(0x3C23D70A), 13, 10, "  .0100000000"},
      {from_bits(0x51BA43B7), 15, 1, " 100000000000.0"},
      // Seven significant digits, zeros beyond.
      {1234567.8f, 12, 2, "  1234568.00"},  // float 1234567.75
      {16777216.0f, 12, 1, "  16777220.0"},
      {std::numeric_limits<float>::max(), 43, 1, "  340282300000000000000000000000000000000.0"},
      // Zero: no sign, no leading zero.
      {-0.0f, 6, 2, "   .00"},
      {-0.0005f, 10, 3, "     -.001"},
      {-0.00049f, 10, 3, "      .000"},
      {1e-45f, 10, 3, "      .000"},  // smallest subnormal
      {0.0f, 4, 3, ".000"},           // exactly fills the field
      // Asterisks.
      {-1.5f, 4, 2, "****"},
      {100.0f, 5, 2, "*****"},
      {std::numeric_limits<float>::infinity(), 6, 2, "******"},
      {std::numeric_limits<float>::quiet_NaN(), 6, 2, "******"},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " F" << c.w << "." << c.d);
    EXPECT_EQ(real_field(c.value, c.w, c.d), c.expected);
  }
}

TEST(RealOutput, ExactDigitsAreTruncated) {
  // 0.1f = 0.100000001490116119384765625 exactly.
  Digits g = exact_digits(0.1f, 30);
  // The string is built from pointer and count, so the test does not rely on a terminating zero.
  // The exact expansion of 0.1f ends after 27 digits and the other three are zeros.
  EXPECT_EQ(std::string(g.d, g.count), "100000001490116119384765625000");
  EXPECT_EQ(g.exponent, 0);
  // 2^-149 = 1.40129846432481707092372958328991613128026194187651577...e-45
  g = exact_digits(from_bits(1), 20);
  EXPECT_EQ(std::string(g.d, g.count), "14012984643248170709");
  EXPECT_EQ(g.exponent, -44);
  g = exact_digits(-1234.5f, 6);
  // The digits carry no sign, and the sixth place asked for is filled with a zero.
  EXPECT_EQ(std::string(g.d, g.count), "123450");
  EXPECT_EQ(g.exponent, 4);
}

// The sign takes a column of its own: -123 just fills I4, while -1234 turns into asterisks.
// INT32_MIN is the case to watch when changing the code, since its magnitude 2147483648 does not
// fit an int32_t and cannot be had by plain negation.
TEST(IntOutput, Fields) {
  struct Case {
    int32_t v;
    int w;
    const char* expected;
  } cases[] = {
      {0, 4, "   0"},
      {7, 1, "7"},
      {-5, 3, " -5"},
      {-123, 4, "-123"},
      {-1234, 4, "****"},
      {12345, 4, "****"},
      {INT32_MAX, 10, "2147483647"},
      {INT32_MIN, 11, "-2147483648"},
      {INT32_MIN, 10, "**********"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << " I" << c.w);
    std::string s;
    format_int(s, c.v, c.w);
    EXPECT_EQ(s, c.expected);
  }
}

// ---------------------------------------------------------------------------
// Write operation.

void ints(Values& v, std::initializer_list<int32_t> xs) {
  // Values are appended in list order, which is the order in which the descriptors use them up.
  for (int32_t x : xs) v.i(x);
}

TEST(WriteOperation, RecordsAndReversion) {
  // Twelve labels of exactly eight characters stand end to end, so label k begins at kLabels + 8 *
  // k. The array is static so that a lambda without captures can name it.
  static const char kLabels[] =
      "A1      A2      A3      A4      A5      A6      "
      "A7      A8      A9      A10     A11     A12     ";
  // The part shared by the nine-value and the four-value case: 11X, the literal, then four F12.3
  // fields.
  const std::string xp_line =
      blanks(11) + "XP1 :" + "       1.000       2.000       3.000       4.000";
  struct Case {
    const char* spec;
    std::function<void(Values&)> fill;
    std::string expected;
  } cases[] = {
      // The operation stops at the I4 of a sixth group, after its 8X.
      {"(10X,'FREQ :',9(8X,I4))",
       [](Values& v) {
         // In the expected text, blanks(11) is the 8X plus the three pad blanks of I4 before a
         // one-digit number, and blanks(10) is the same before two digits. The final blanks(8) is
         // the 8X passed before the sixth I4 finds no value.
         ints(v, {2, 5, 10, 20, 50});
       },
       records({blanks(10) + "FREQ :" + blanks(11) + "2" + blanks(11) + "5" + blanks(10) + "10" +
                blanks(10) + "20" + blanks(10) + "50" + blanks(8)})},
      {"(10X,'FREQ :',9(8X,I4))", nullptr, records({blanks(10) + "FREQ :" + blanks(8)})},
      // Nine values reach 1(/); four do not.
      {"(11X,'XP1 :',9F12.3,1(/))",
       [](Values& v) {
         // Nine values use up 9F12.3, so control goes on to the slash, which ends the record and
         // leaves an empty one behind it.
         for (int k = 1; k <= 9; ++k) v.r(static_cast<float>(k));
       },
       records({xp_line + "       5.000       6.000       7.000       8.000       9.000", ""})},
      {"(11X,'XP1 :',9F12.3,1(/))",
       [](Values& v) {
         // The fifth F12.3 finds no value and ends the operation there, so the slash is not
         // reached and only one record appears.
         for (int k = 1; k <= 4; ++k) v.r(static_cast<float>(k));
       },
       records({xp_line})},
      // Twelve pairs: 5, 5 and 2 per record; the last ends with the 2X of a
      // third pair.
      {"(5(2X,A8,' :',  F14.3))",
       [](Values& v) {
         // Each pair feeds A8 and then F14.3, so text and real must alternate. The chained call
         // works on the same list.
         for (int k = 0; k < 12; ++k) v.t(kLabels + 8 * k, 8).r(static_cast<float>(k + 1));
       },
       records({"  A1       :         1.000  A2       :         2.000  A3       :         3.000"
                "  A4       :         4.000  A5       :         5.000",
                "  A6       :         6.000  A7       :         7.000  A8       :         8.000"
                "  A9       :         9.000  A10      :        10.000",
                "  A11      :        11.000  A12      :        12.000  "})},
      {"(//)", nullptr, records({"", "", ""})},
      {"('   ')", nullptr, records({"   "})},
      {"(14X,152('-'),//)", nullptr, records({blanks(14) + std::string(152, '-'), "", ""})},
      {"(3(/),40X,10('*'),10X,'SUMMARY PRINT',10X,10('*'),//)", nullptr,
       records(
           {"", "", "",
            blanks(40) + "**********" + blanks(10) + "SUMMARY PRINT" + blanks(10) + "**********",
            "", ""})},
      {"(20X,'SM1=',F10.3,10X,'SD2='F10.3,/)", [](Values& v) { v.r(1.5f).r(-2.25f); },
       records({blanks(20) + "SM1=     1.500" + blanks(10) + "SD2=    -2.250", ""})},
      {"(,8X,'MEAN',F7.3)", [](Values& v) { v.r(1.0f); }, records({blanks(8) + "MEAN  1.000"})},
      {"('IT''S',I2,'''')", [](Values& v) { v.i(5); }, records({"IT'S 5'"})},
      {"(1x,'a',2x,i2,f5.1,a2)", [](Values& v) { v.i(3).r(0.5f).t("xy", 2); },
       records({" a   3   .5xy"})},
      // Reversion to the start when no inner group holds a data descriptor;
      // the literal after the last value is still carried out.
      {"(I2,2('-'))",
       [](Values& v) {
         // After the first value both dashes are written and the closing parenthesis is met with a
         // value left over, so a new record starts at I2. After the second value the dashes follow
         // again and the operation ends.
         ints(v, {1, 2});
       },
       records({" 1--", " 2--"})},
      // Reversion to the rightmost second-level group with data, with its
      // repeat count; 1X and the first I2 are not repeated.
      {"(1X,I2,2(I3,2(I2)))",
       [](Values& v) {
         // The first record takes seven values: 1 through I2, then 2 to 7 through two rounds of
         // I3,I2,I2. The second starts again at 2(I3,2(I2)) with 8, 9, 10, 11 and 12, and stops at
         // the next I2.
         ints(v, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
       },
       records({"  1  2 3 4  5 6 7", "  8 910 1112"})},
      {"(2(I2),'|',3(I1),'|')",
       [](Values& v) {
         // The first record uses 1 to 5. Control then returns to 3(I1), the rightmost group with
         // data, so the second record has the closing bar but not the first one.
         ints(v, {1, 2, 3, 4, 5, 6, 7, 8});
       },
       records({" 1 2|345|", "678|"})},
      // No data descriptor at all: the values are not used.
      {"('ABC')", [](Values& v) { v.i(1); }, records({"ABC"})},
      // A text longer than its field gives its first w characters, a shorter
      // one is right-justified.
      {"(A3,'|',A5)", [](Values& v) { v.t("ABCDEFGH", 8).t("XY", 2); }, records({"ABC|   XY"})},
      {"(20X,20A4,5(/))",
       [](Values& v) {
         // Sixteen characters and 64 blanks make 80, exactly the 20 pieces of four that 20A4
         // takes. The string is static because the write runs after this lambda has returned.
         static const std::string title = "TITLE OF THE RUN" + blanks(64);
         v.texts(title.data(), 20, 4);
       },
       records({blanks(20) + "TITLE OF THE RUN" + blanks(64), "", "", "", "", ""})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    EXPECT_EQ(write_text(c.spec, c.fill), c.expected);
  }
}

TEST(WriteOperation, BufferIsReusedAcrossRecords) {
  static const Format f("(5X,I3,/,2X)");
  MemorySink sink;
  Report rep(sink);
  // Each write gives a record of eight characters and then one of two. Text left in the buffer
  // from the longer record, or from the previous write, would show up in the shorter one.
  for (int k = 0; k < 3; ++k) rep.write(f, Values().i(k));
  EXPECT_EQ(sink.text, records({"       0", "  ", "       1", "  ", "       2", "  "}));
}

TEST(WriteOperation, MismatchedValueIsAProgramFault) {
  static const Format f("(I4)");
  MemorySink sink;
  Report rep(sink);
  EXPECT_THROW(rep.write(f, Values().r(1.0f)), FormatError);
  static const Format g("(F8.2,A4)");
  // F8.2 accepts the real first. The fault arises only when the integer meets A4, so types are
  // checked at each descriptor and not just at the first.
  EXPECT_THROW(rep.write(g, Values().r(1.0f).i(3)), FormatError);
}

// ---------------------------------------------------------------------------
// Parsing.

TEST(FormatParse, ProgramTextsParse) {
  // These texts fix the leniency the parser must keep: a comma right after the opening
  // parenthesis, no comma between a literal and the next descriptor or after a slash, blanks
  // between items, and parentheses or commas inside literals, which are plain text.
  const char* texts[] = {
      "( 9(4X,I4))",
      "(,8X,'MEAN',F15.3,2F20.3,2X,3F20.6,////)",
      "(/,10X,'DATA :',I4,10X,'NCP=',I4,10X,'NCMI=',I4,10X, 10X,   'NCLI=',I4,10X,'JOPT1=',I4,"
      "10X,'IPRN2=',I4,10X,'IPRN3=',I4,/)",
      "(19X,'NORMAL *',6X,'0.950 :',F11.3,F13.3,5X,A8,' *',8X,     '0.050 :',F11.3,F13.3,5X,A8,"
      "' *',2X,F15.3,10X,'*'/,               25X,' *',6X,'0.990 :',F11.3,F13.3,5X,A8,' *',8X,    "
      "              '0.010 :',F11.3,F13.3,5X,A8,' *',27X,'*')",
      "(19X,'PROBA. *',7X,10('.'),5X,'X^2 TEST',5X,10('.'),        5X,' *',5X,10('.'),7X,'K.-S. "
      "TEST',5X,10('.'),5X,' *',5X,'...   ','S.E.   ...',5X,' *'/,                             "
      "               19X,'DISTR. *',5X,'SIGNI. :',6X,'LIMIT',10X,'X^2',5X,             'RESULT  "
      " *',8X,'TRUST :',6X,'LIMIT',6X,'Dn(MAX)',                5X,'RESULT   *',27X,'*'/,14X,"
      "152('-'))",
      "(20X,'DLAM1=',F10.6,10X,'SDA2='F10.6,8X,'A =',F10.3,        1X,'( AOR.=',F10.3,' )',/)",
      "(3(/),10X,'THIS DISTRIB. DONT RUN BECAUSE OF EXCESS RANG    E',' OF CSX (-1.02 <= CSX <= "
      "4.179415). CSX : COEFFI. OF SKEW ')",
      "(20X,I5,5X,F10.2,2(5X,F10.5),5X,F10.2,F15.2)",
      "(27('   END'),///)",
      "(5(I10,' :',  F14.3))",
      "((((((((I1))))))))",  // eight levels
  };
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    // The braces matter: Format(t) as a statement would declare a new variable t instead of
    // parsing the text.
    EXPECT_NO_THROW(Format{t});
  }
}

TEST(FormatParse, ItemsAndReversion) {
  Format a("( 9 (4 X, I 4))");  // blanks are ignored everywhere outside literals
  // The outer parentheses are items too: two openings, 4X, I4 and two closings.
  ASSERT_EQ(a.items().size(), 6u);
  EXPECT_EQ(a.items()[1].kind, ItemKind::GroupOpen);
  EXPECT_EQ(a.items()[1].repeat, 9);
  // The match of an opening is the index of its own closing item, here 4, with the outer closing
  // at 5.
  EXPECT_EQ(a.items()[1].match, 4);
  EXPECT_EQ(a.items()[2].kind, ItemKind::Skip);
  EXPECT_EQ(a.items()[2].w, 4);
  EXPECT_EQ(a.items()[3].kind, ItemKind::Int);
  EXPECT_EQ(a.items()[3].w, 4);
  // Reversion is an index into items(): 1 is the 9( group, while 0, as in the next format, is the
  // outer parenthesis and so the start.
  EXPECT_EQ(a.reversion(), 1);
  EXPECT_TRUE(a.has_data());

  Format b("(20X,20A4,5(/))");  // 5(/) holds no data descriptor: back to the start
  EXPECT_EQ(b.reversion(), 0);
  EXPECT_EQ(b.items()[2].repeat, 20);

  Format c("(I2,2(I3),1X,3(I1,2(I1)),4('x'))");
  EXPECT_EQ(c.items()[c.reversion()].kind, ItemKind::GroupOpen);
  // A repeat of 3 identifies 3(I1,2(I1)). The group 4('x') stands further right but holds no data
  // descriptor, and 2(I1) is nested one level too deep to count.
  EXPECT_EQ(c.items()[c.reversion()].repeat, 3);

  Format d("(X,'it''s')");
  EXPECT_EQ(d.items()[1].w, 1);  // bare X is 1X
  // The item gives only the place of its text, so the literal is fetched through the format. The
  // doubled apostrophe counts as one.
  EXPECT_EQ(d.literal(d.items()[2]), "it's");
  EXPECT_FALSE(d.has_data());
}

TEST(FormatParse, Errors) {
  // Positions count from 1. For a count in the wrong place they point at the count and not at what
  // follows it: in (I4,2'x') that is column 5. For an unfinished text such as (I4 they point one
  // past the end.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"(I4,2'x')", "repeat count before a literal (write it as a group) at position 5"},
      {"(3/)", "repeat count before \"/\" (write it as a group) at position 2"},
      {"(I)", "missing width at position 3"},
      {"(I0)", "width must be at least 1 at position 3"},
      {"(F8)", "F descriptor without \".d\" at position 4"},
      {"(F8.)", "missing decimal count at position 5"},
      {"(2X,Q4)", "unknown descriptor \"Q\" at position 5"},
      {"(0X)", "positioning count must be at least 1 at position 2"},
      {"(0I4)", "repeat count must be at least 1 at position 2"},
      {"(2)", "repeat count without a descriptor at position 2"},
      {"(I4", "missing \")\" at position 4"},
      {"(I4))", "text after the closing parenthesis at position 5"},
      {"I4", "a format must begin with \"(\" at position 1"},
      {"('abc)", "literal without its closing apostrophe at position 2"},
      {"(I4,,I4)", "two commas in a row at position 5"},
      {"(I4,)", "\")\" after a comma at position 5"},
      {"(((((((((I1)))))))))", "more than 8 levels of parentheses at position 9"},
      {"(99999X)", "number larger than 32767 at position 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      Format f(c.text);
      // Reached only if the constructor accepts the text, which would otherwise let the case pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.what(), "format \"" + std::string(c.text) + "\": " + c.message);
    }
  }
}

// ---------------------------------------------------------------------------
// Reading fields.

TEST(ReadFields, Integers) {
  struct Case {
    const char* line;
    // The starting column counts from 0. The result is the number of columns used, including an
    // ending comma, so a caller adds it to col to reach the next field: 1,22,333 is read at 0,
    // then 0 + 2 = 2, then 2 + 3 = 5. Without a comma the full width counts as used, even where
    // the line is shorter.
    int col, w;
    int32_t value;
    int consumed;
  } cases[] = {
      {"  12", 0, 4, 12, 4},
      {"12  ", 0, 4, 1200, 4},  // blanks inside the line are zeros
      {"1 2 ", 0, 4, 1020, 4},
      {"    ", 0, 4, 0, 4},
      {"12", 0, 4, 12, 4},            // columns past the end are absent
      {"    1   xx", 4, 4, 1000, 4},  // left-justified in columns 5-8
      {"       1", 4, 4, 1, 4},
      {"    7", 4, 4, 7, 4},  // the line ends after the number
      {"", 4, 4, 0, 4},       // wholly past the end
      {"  -5", 0, 4, -5, 4},
      {"- 5", 0, 3, -5, 3},
      {"+7", 0, 4, 7, 4},
      {"1,22,333", 0, 4, 1, 2},  // a comma ends the field
      {"1,22,333", 2, 4, 22, 3},
      {"1,22,333", 5, 4, 333, 4},
      {",", 0, 4, 0, 1},
      {"\t\t12", 0, 4, 12, 4},  // tabs are blanks
      {"1\t2", 0, 3, 102, 3},
      {"-2147483648", 0, 11, INT32_MIN, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.line << "\" col " << c.col << " I" << c.w);
    // Several cases expect 0, so the start value has to be one that no case expects. A reader that
    // left v untouched then fails.
    int32_t v = -99;
    std::string why;
    EXPECT_EQ(read_int_field(c.line, c.col, c.w, v, why), c.consumed) << why;
    EXPECT_EQ(v, c.value);
  }
}

TEST(ReadFields, Reals) {
  struct Case {
    const char* line;
    int w, d;
    float value;
  } cases[] = {
      {"   12345", 8, 2, 123.45f},
      {"  123.4 ", 8, 2, 123.4f},  // the trailing blank is a zero of the fraction
      {"   12   ", 8, 2, 120.0f},
      {"    1234", 8, 3, 1.234f},
      {"   12.50", 8, 3, 12.5f},
      {"", 8, 3, 0.0f},
      {"     1.5E2", 10, 2, 150.0f},
      {"     1.5D2", 10, 2, 150.0f},
      {"    1.5e-2", 10, 2, 0.015f},
      {"    1.5d+2", 10, 2, 150.0f},
      {"     1.5+2", 10, 2, 150.0f},  // a sign after the digits starts the exponent
      {"      15-1", 10, 2, 0.015f},  // no point: 15 with two decimals, then E-1
      {"    -2.5", 8, 3, -2.5f},
      {"2.5,", 8, 3, 2.5f},
      {"\t2.5", 8, 3, 2.5f},
      {"       .", 8, 3, 0.0f},
      {"-", 8, 3, 0.0f},
      // Just below the midpoint of 1+2^-23 and 1+2^-22: through double it
      // would become the midpoint and round to even (1+2^-22).
      {"1.000000178813934326171874", 30, 0, from_bits(0x3F800001)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.line << "\" F" << c.w << "." << c.d);
    float v = -99.0f;
    std::string why;
    EXPECT_GT(read_real_field(c.line, 0, c.w, c.d, v, why), 0) << why;
    EXPECT_EQ(v, c.value);
    // The exact decimal the field means reads to the same float.
    const std::string exact =
        real_field_decimal(std::string_view(c.line).substr(0, static_cast<size_t>(c.w)), c.d);
    EXPECT_EQ(std::strtof(exact.c_str(), nullptr), c.value) << exact;
  }
}

// The exact decimal of a field, as the outputs beside the report take it.
TEST(ReadFields, ExactDecimalOfAField) {
  struct Case {
    const char* columns;
    int d;
    const char* decimal;
  } const cases[] = {
      {"  579.35", 2, "57935e-2"}, {"   57940", 2, "57940e-2"},  // implied decimals
      {"  5 7.1 ", 2, "50710e-2"},                               // blanks are zeros
      {"12.5,", 2, "125e-1"},      {"   1.5+3", 2, "15e2"},     {"   -0.25", 3, "-25e-2"},
      {"        ", 2, "0"},        {"   0.000", 3, "0"},        {"  12x4  ", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(real_field_decimal(c.columns, c.d), c.decimal);
  }
}

TEST(ReadFields, UnreadableFields) {
  // The message quotes the field without its leading blanks and shows a carriage return as \r.
  // Digits that form a valid number outside the range get a message naming the limits, unlike text
  // that is no number at all.
  struct Case {
    const char* line;
    bool real;
    const char* why;
  } cases[] = {
      {" 1x2", false, "found \"1x2\", expected an integer"},
      {" +-5", false, "found \"+-5\", expected an integer"},
      {" 1.5", false, "found \"1.5\", expected an integer"},
      {"99999999999", false,
       "found \"99999999999\", expected an integer from -2147483648 to "
       "2147483647"},
      {"2147483648", false,
       "found \"2147483648\", expected an integer from -2147483648 to "
       "2147483647"},
      {"  5\r6", false, "found \"5\\r6\", expected an integer"},
      {"1.2.3", true, "found \"1.2.3\", expected a real number"},
      {"ABC", true, "found \"ABC\", expected a real number"},
      {"--1", true, "found \"--1\", expected a real number"},
      {"E5", true, "found \"E5\", expected a real number"},
      {"1.5E2.0", true, "found \"1.5E2.0\", expected a real number"},
      {"1E50", true, "found \"1E50\", expected a real number of magnitude below 3.4E38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string why;
    int32_t i = 0;
    float r = 0;
    // The width is the whole line, so no offending character can fall outside the field.
    int w = static_cast<int>(std::strlen(c.line));
    int got =
        c.real ? read_real_field(c.line, 0, w, 2, r, why) : read_int_field(c.line, 0, w, i, why);
    // A field that is read gives a positive column count, so -1 cannot be mistaken for one.
    EXPECT_EQ(got, -1);
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
}  // namespace freqan
