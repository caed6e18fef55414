// The deck reader: the run header (title, controls, return periods) and the
// records of one data set, with their echo lines.
//
// Every record is read into local values first; counts that the workspace
// cannot hold and values the later arithmetic cannot take are rejected before
// anything is stored.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/chain.h"
#include "run/run.h"

namespace freqan {
namespace {

// Largest sample value accepted: the sum of 200 cubes must stay finite in
// single precision.
constexpr float kMaxSample = 1.0e12f;

// Where a value came from, for messages: the deck line and the columns.
struct Where {
  // Lines and columns count from 1, and col2 is the last column of the field, so a four-column
  // field reads 5 to 8.
  int line;
  int col1;
  int col2;
};

// Never returns: the message is built and thrown as a DeckError. Callers rely on this, since the
// code after a rejected value goes on to use or store it.
[[noreturn]] void reject(const Deck& deck, Where at, const std::string& field,
                         const std::string& record, const std::string& found,
                         const std::string& expected) {
  throw DeckError(deck.source() + " line " + std::to_string(at.line) + ", columns " +
                  std::to_string(at.col1) + "-" + std::to_string(at.col2) + " (" + field +
                  " in record " + record + "): found " + found + ", expected " + expected);
}

std::string real_text(float v) { return number_text(v); }

// The field of an "(n(4X,I4))" record: value k (1-based) in columns 8k-3 .. 8k.
Where int_field(int line, int k) { return {line, 8 * k - 3, 8 * k}; }

// Both bounds are inclusive. Only the message carries the expected text, so a changed bound needs
// its wording changed at the call as well.
void check_range(const Deck& deck, Where at, const char* field, const std::string& record,
                 int32_t v, int32_t lo, int32_t hi, const char* expected) {
  if (v < lo || v > hi) reject(deck, at, field, record, std::to_string(v), expected);
}

// ---------------------------------------------------------------------------
// Likely mistakes: the reading rules stay as they are, but where they turn
// what a person probably meant into another number, the deck reader says so.

std::string field_place(const Deck& deck, const Deck::FieldSeen& f, const Target& t,
                        const std::string& record) {
  // A target without a name shows as "?", and index 0 means the target has no subscript, so NDATA
  // stays plain while the second return period becomes FREQ(2).
  std::string name = t.name ? t.name : "?";
  if (t.index != 0) name += "(" + std::to_string(t.index) + ")";
  // FieldSeen counts columns from 0 while messages count from 1: col 4 with width 4 is reported as
  // columns 5-8.
  return deck.source() + " line " + std::to_string(f.line) + ", columns " +
         std::to_string(f.col + 1) + "-" + std::to_string(f.col + f.width) + " (" + name +
         " in record " + record + ")";
}

// A tab is spelled out as \t, because a real tab would look like blanks in the message.
std::string quoted(std::string_view text) {
  std::string s = "\"";
  for (char c : text) s += c == '\t' ? std::string("\\t") : std::string(1, c);
  return s + "\"";
}

// Reads through the target's pointer, so it gives the stored value only once the record has been
// read. Text is taken by its length t.len and needs no terminating null.
std::string value_read(const Target& t) {
  switch (t.type) {
    case Target::Type::Int:
      return std::to_string(*static_cast<const int32_t*>(t.p));
    case Target::Type::Real:
      return real_text(*static_cast<const float*>(t.p));
    default:
      return quoted(std::string_view(static_cast<const char*>(t.p), t.len));
  }
}

// A tab inside a field: a deck with tab-separated values reads as zeros or
// as garbled labels, and the error surfaces later under another name.
void check_tabs(Deck& deck, const Targets& t, const std::string& record) {
  // Fields and targets are paired by position, and the loop stops at the shorter of the two. The
  // fields belong to the record just read, so this check has to run before the next read.
  const auto& seen = deck.fields();
  for (size_t k = 0; k < seen.size() && k < static_cast<size_t>(t.size()); ++k) {
    std::string_view text = deck.text_of(seen[k]);
    // Only the first tab of a field is reported. With the field at col 4 and the tab at position 1
    // in it, the message names column 6.
    size_t tab = text.find('\t');
    if (tab == std::string_view::npos) continue;
    const Target& x = t[static_cast<int>(k)];
    const bool number = x.type != Target::Type::Text;
    deck.warn(field_place(deck, seen[k], x, record) + ": " + quoted(text) + " reads as " +
              value_read(x) + ": the tab in column " + std::to_string(seen[k].col + tab + 1) +
              (number ? " is read as the digit 0" : " is taken as a character of the label") +
              " (deck fields are fixed columns: use blanks)");
  }
}

// Sample values: a comma that ends a field with no decimal point before it
// (a decimal comma, most likely), and a data set whose values all take the
// implied decimals of their field.
void check_sample_values(Deck& deck, const Targets& t, const std::string& record, int decimals,
                         int data_set) {
  const auto& seen = deck.fields();
  bool any_point = false;
  for (size_t k = 0; k < seen.size() && k < static_cast<size_t>(t.size()); ++k) {
    const Deck::FieldSeen& f = seen[k];
    std::string_view text = deck.text_of(f);
    // Only the characters the reading consumed count here; a point after the comma that ended the
    // field did not affect the value.
    std::string_view used = text.substr(0, std::min<size_t>(text.size(), f.consumed));
    if (used.find('.') != std::string_view::npos) any_point = true;
    // For "   129,5" in columns 1-8 the reading stops after 7 characters, so the used part is "
    // 129," and the message names column 7. With two implied decimals the value read is 1.29.
    const bool early = f.consumed < f.width && !used.empty() && used.back() == ',';
    if (early && used.find('.') == std::string_view::npos) {
      deck.warn(field_place(deck, f, t[static_cast<int>(k)], record) + ": " + quoted(text) +
                " reads as " + value_read(t[static_cast<int>(k)]) + ": the comma in column " +
                std::to_string(f.col + f.consumed) +
                " ends the field early and the next value begins after it (a decimal comma? "
                "the decimal point is \".\")");
    }
  }
  // One warning stands for the whole data set and quotes its first value as the example. A single
  // point in any value silences it, since the deck then shows that points are in use.
  if (!any_point && !seen.empty() && t.size() > 0) {
    const Deck::FieldSeen& f = seen.front();
    deck.warn(field_place(deck, f, t[0], record) + ": " + quoted(deck.text_of(f)) + " reads as " +
              value_read(t[0]) + ": no value of data set " + std::to_string(data_set) +
              " has a decimal point, so every value takes the " + std::to_string(decimals) +
              " implied decimals of its field (write the point: 129 as 129.)");
  }
}

// Reads one record and checks it for tabs.
void read_checked(Deck& deck, const Format& f, const Targets& t, const std::string& record) {
  // The read comes first because the tab warning quotes the value that was stored. If the read
  // throws, no tab warning is given.
  deck.read(f, t, record);
  check_tabs(deck, t, record);
}

// The format is built on the first call and then shared by the run title and the data set titles,
// which have the same layout of 20 groups of 4 characters.
const Format& title_format() {
  static const Format f("(20A4)");
  return f;
}

// The targets point into t itself, 4 characters apart, so t must outlive the read. Group g = 2
// covers characters 8 to 11 and is named with index 3.
Targets title_targets(Title& t, const char* name) {
  Targets tg;
  for (int g = 0; g < 20; ++g) tg.t(t.c + 4 * g, 4, name, g + 1);
  return tg;
}

void echo_title(const Title& t, const Format& f, Report& rep) {
  rep.write(f, Values().texts(t.c, 20, 4));
}

// nfreq must lie in 0 to kMaxFreq, because it indexes the local array; read_run_controls checks
// this before the call. With 0 the read is still made, with no targets, and nothing is stored.
void read_return_periods(Workspace& ws, Deck& deck, int32_t nfreq) {
  static const Format kH3("(10(4X,I4))");
  int32_t freq[kMaxFreq] = {};
  Targets tg;
  for (int i = 1; i <= nfreq; ++i) tg.i(&freq[i - 1], "FREQ", i);
  const std::string record = "H3 (return periods)";
  // Taken before the read, because the periods may run over several lines and line_number() then
  // no longer points at the first.
  int first_line = deck.line_number() + 1;
  read_checked(deck, kH3, tg, record);
  for (int i = 1; i <= nfreq; ++i) {
    // Ten values stand on a line: value 13 is on the second line as its third field, columns
    // 21-24.
    Where at = int_field(first_line + (i - 1) / 10, (i - 1) % 10 + 1);
    check_range(deck, at, ("FREQ(" + std::to_string(i) + ")").c_str(), record, freq[i - 1], 2, 9999,
                "a return period of 2 years or more");
  }
  // A separate loop, so that one bad period leaves all of FREQ as it was.
  for (int i = 1; i <= nfreq; ++i) ws.FREQ(i) = freq[i - 1];
}

// Gives names such as "D7 (data set 3, sample controls)". It takes the number from ws.DSET, which
// must therefore be set before the data set is read.
std::string set_record(const Workspace& ws, const char* rec, const char* what) {
  return std::string(rec) + " (data set " + std::to_string(ws.DSET) + ", " + what + ")";
}

// The switches are stored as read, with no range check, and echoed at once, so they are in the
// report even when a later record of the data set is rejected.
void read_switches(Workspace& ws, Deck& deck, Report& rep) {
  static const Format kD2("( 9(4X,I4))");
  static const Format kEcho(
      "(10X,'IOPT1 :    (1) =',I4,5X,'(2) =',I4,5X,'(3) =',I4,     5X,'(4) =',I4,5X,'(5) "
      "=',I4,5X,'(6) =',I4,5X,'(7) =',I4,5X,       '(8) =',I4,5X,'(9) =',I4,//)");
  int32_t iopt[kNumDist] = {};
  Targets tg;
  for (int k = 1; k <= kNumDist; ++k) tg.i(&iopt[k - 1], "IOPT1", k);
  read_checked(deck, kD2, tg, set_record(ws, "D2", "distribution switches"));
  for (int k = 1; k <= kNumDist; ++k) ws.quant.IOPT1(k) = iopt[k - 1];
  rep.write(kEcho, Values().ints(iopt, kNumDist));
}

// Both infinities and NaN are rejected; the sign and size of a finite value are not restricted.
void check_finite(const Deck& deck, Where at, const char* field, const std::string& record,
                  float v) {
  if (!std::isfinite(v)) reject(deck, at, field, record, real_text(v), "a finite number");
}

// Reads three records, D3 to D5, and stores nothing until the last has passed, so a bad limit in
// D5 also leaves the degrees of freedom and chi-square limits unchanged.
void read_test_limits(Workspace& ws, Deck& deck) {
  static const Format kD3("( 9(4X,I4))");
  static const Format kD4("(9F8.3)");
  static const Format kD5("(2F8.3)");
  int32_t ndf[2] = {};
  read_checked(deck, kD3, Targets().i(&ndf[0], "NDF", 1).i(&ndf[1], "NDF", 2),
               set_record(ws, "D3", "degrees of freedom"));
  // The record alternates the 95 and 99 limits, first both for index 1, then both for index 2. The
  // targets, kChiNames and the stores below must keep this same order.
  float chi[4] = {};
  const std::string r4 = set_record(ws, "D4", "chi-square limits");
  read_checked(deck, kD4,
               Targets()
                   .r(&chi[0], "CHIT95", 1)
                   .r(&chi[1], "CHIT99", 1)
                   .r(&chi[2], "CHIT95", 2)
                   .r(&chi[3], "CHIT99", 2),
               r4);
  static const char* const kChiNames[4] = {"CHIT95(1)", "CHIT99(1)", "CHIT95(2)", "CHIT99(2)"};
  // The four values share one line in 8-column fields, so k = 2 is reported as columns 17-24.
  for (int k = 0; k < 4; ++k)
    check_finite(deck, {deck.line_number(), 8 * k + 1, 8 * k + 8}, kChiNames[k], r4, chi[k]);
  float dn[2] = {};
  const std::string r5 = set_record(ws, "D5", "Kolmogorov-Smirnov limits");
  read_checked(deck, kD5, Targets().r(&dn[0], "DN05").r(&dn[1], "DN01"), r5);
  check_finite(deck, {deck.line_number(), 1, 8}, "DN05", r5, dn[0]);
  check_finite(deck, {deck.line_number(), 9, 16}, "DN01", r5, dn[1]);
  ws.NDF(1) = ndf[0];
  ws.NDF(2) = ndf[1];
  ws.CHIT95(1) = chi[0];
  ws.CHIT99(1) = chi[1];
  ws.CHIT95(2) = chi[2];
  ws.CHIT99(2) = chi[3];
  ws.ks.DN05 = dn[0];
  ws.ks.DN01 = dn[1];
}

void read_iwai_options(Workspace& ws, Deck& deck) {
  static const Format kD6("( 2(4X,I4))");
  int32_t b1 = 0, b2 = 0;
  read_checked(deck, kD6, Targets().i(&b1, "IWAIB1").i(&b2, "IWAIB2"),
               set_record(ws, "D6", "Iwai options"));
  ws.analy.IWAIB1 = b1;
  ws.analy.IWAIB2 = b2;
}

// Must run before read_sample, which takes the number of values from NDATA and the record layout
// from JOPT1. Only NDATA and NCP are range-checked; the other five are stored as read.
void read_sample_controls(Workspace& ws, Deck& deck) {
  static const Format kD7("(7(4X,I4))");
  int32_t v[7] = {};
  static const char* const kNames[7] = {"NDATA", "NCP", "NCMI", "NCLI", "JOPT1", "IPRN2", "IPRN3"};
  Targets tg;
  for (int k = 0; k < 7; ++k) tg.i(&v[k], kNames[k]);
  const std::string record = set_record(ws, "D7", "sample controls");
  read_checked(deck, kD7, tg, record);
  // All seven fields fit on one line, so the line number after the read is the line of each of
  // them.
  int line = deck.line_number();
  // The upper bound protects the arrays of kMaxData entries that read_sample fills, and the lower
  // one keeps the sample from being empty.
  check_range(deck, int_field(line, 1), "NDATA", record, v[0], 3, kMaxData,
              "a sample size of 3 to 200");
  check_range(deck, int_field(line, 2), "NCP", record, v[1], 0, kMaxBound - 1,
              "0 to 19 chi-square classes");
  ws.NDATA = v[0];
  ws.NCP = v[1];
  ws.NCMI = v[2];
  ws.NCLI = v[3];
  ws.JOPT1 = v[4];
  ws.IPRN2 = v[5];
  ws.IPRN3 = v[6];
}

// Labels and values: five per record in 16-column cells when JOPT1 = 1,
// otherwise ten per record in 8-column cells.
void read_sample(Workspace& ws, Deck& deck) {
  static const Format kD8("(5(8X,A8))");
  static const Format kD9("(5F16.3)");
  static const Format kD8b("(10A8)");
  static const Format kD9b("(10F8.2)");
  // Any JOPT1 other than 1 selects the narrow layout, and no value is rejected. The labels, the
  // values, their implied decimals and the reported columns must all follow this one choice.
  const bool wide = ws.JOPT1 == 1;
  const int n = ws.NDATA;
  Targets names;
  // Labels take any text, so they are read straight into DNAME. They are already in place when the
  // values in the next record are checked.
  for (int i = 1; i <= n; ++i) names.t(ws.DNAME(i).c, 8, "DNAME", i);
  read_checked(deck, wide ? kD8 : kD8b, names, set_record(ws, wide ? "D8" : "D8'", "labels"));

  float x[kMaxData] = {};
  Targets values;
  for (int i = 1; i <= n; ++i) values.r(&x[i - 1], "X", i);
  const std::string record = set_record(ws, wide ? "D9" : "D9'", "sample values");
  const int per = wide ? 5 : 10, cell = wide ? 16 : 8;
  // Kept from before the read, as the values may span many lines and a rejected one must be
  // reported on its own line.
  int first_line = deck.line_number() + 1;
  read_checked(deck, wide ? kD9 : kD9b, values, record);
  // Runs ahead of the range check, so a warning about a comma or missing points is already given
  // when a value is then rejected.
  check_sample_values(deck, values, record, wide ? 3 : 2, ws.DSET);
  for (int i = 1; i <= n; ++i) {
    float v = x[i - 1];
    // Both ends are exclusive: 0 and 1E12 are rejected, as are negative values, infinities and
    // NaN.
    if (std::isfinite(v) && v > 0.0f && v < kMaxSample) continue;
    int k = (i - 1) % per;
    // In the wide layout value 7 has k = 1 and stands on the second line, columns 17-32; in the
    // narrow one value 13 has k = 2 and stands on the second line, columns 17-24.
    Where at{first_line + (i - 1) / per, k * cell + 1, k * cell + cell};
    reject(deck, at, "X(" + std::to_string(i) + ")", record, real_text(v),
           "a sample value greater than 0 and less than 1E12");
  }
  // Stored only after every value has passed. Two copies are kept, and input_of later takes the
  // values from XORIG, not from X.
  for (int i = 1; i <= n; ++i) {
    ws.analy.X(i) = x[i - 1];
    ws.XORIG(i) = x[i - 1];
  }
  // The decimal text of every value, for the outputs beside the report.
  ws.XTEXT.clear();
  const auto& seen = deck.fields();
  // The implied decimals, 3 or 2, must match those of the format used for the read, or the text
  // would disagree with the stored number. XTEXT ends early if fewer fields were seen than values
  // asked for.
  for (int i = 1; i <= n && i <= static_cast<int>(seen.size()); ++i)
    ws.XTEXT.push_back(real_field_decimal(deck.text_of(seen[i - 1]), wide ? 3 : 2));
}

void echo_data_controls(const Workspace& ws, Report& rep) {
  static const Format kIwai("(10X,'IWAIB1 =',I4,10X,'IWAIB2=',I4,//)");
  static const Format kData(
      "(/,10X,'DATA :',I4,10X,'NCP=',I4,10X,'NCMI=',I4,10X, 10X,   'NCLI=',I4,10X,'JOPT1=',I4,"
      "10X,'IPRN2=',I4,10X,'IPRN3=',I4,/)");
  rep.write(kIwai, Values().i(ws.analy.IWAIB1).i(ws.analy.IWAIB2));
  rep.write(kData, Values().i(ws.NDATA).i(ws.NCP).i(ws.NCMI).i(ws.NCLI).i(ws.JOPT1).i(ws.IPRN2).i(
                       ws.IPRN3));
}

}  // namespace

// Has to be the first read of the deck, since the title is its first record. It uses the plain
// read, so a tab in the title draws no warning.
void read_run_title(Workspace& ws, Deck& deck) {
  deck.read(title_format(), title_targets(ws.RTITLE, "RTITLE"), "H1 (run title)");
  // The mark takes three bytes, so it fills the first three columns of the title and pushes the
  // text three columns right. The deck is still accepted.
  if (deck.began_with_bom())
    deck.warn(deck.source() +
              " line 1, columns 1-3 (RTITLE in record H1 (run title)): the deck begins with a "
              "UTF-8 byte-order mark (bytes EF BB BF), which is read as part of the run title "
              "(save the deck without it)");
}

void echo_run_title(const Workspace& ws, Report& rep) {
  static const Format kEcho("(20X,20A4,5(/))");
  echo_title(ws.RTITLE, kEcho, rep);
}

namespace {

// Starts with one empty field, so the result is never empty, and "1,,2" gives three fields with an
// empty one in the middle. Quotes are dropped, not honoured: a separator inside quotes still
// splits.
std::vector<std::string> split_at(const std::string& line, char sep) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == sep)
      out.emplace_back();
    else if (c != ' ' && c != '\r' && c != '"')
      out.back() += c;
  }
  return out;
}

// The whole text must be consumed: "12.5" passes, "12a" and an empty field do not.
bool is_number(const std::string& s) {
  if (s.empty()) return false;
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size();
}

// A header line of names over a line of numbers, both split into the same
// fields by one separator: a CSV file of annual values, not a deck.
bool looks_like_csv(const std::string& first, const std::string& second) {
  for (char sep : {',', ';', '\t'}) {
    const std::vector<std::string> a = split_at(first, sep), b = split_at(second, sep);
    // At least two fields are needed, because a line without the separator comes back as one field
    // and would match almost anything.
    if (a.size() < 2 || a.size() != b.size()) continue;
    // The header must hold at least one field that is not a number: "Year,Flow" over "1990,129.5"
    // matches, two lines of plain numbers do not.
    if (std::all_of(b.begin(), b.end(), is_number) && !std::all_of(a.begin(), a.end(), is_number))
      return true;
  }
  return false;
}

// Serves both as a warning on its own and as the tail of an error message, so it carries no line
// or column.
std::string csv_hint(const Deck& deck) {
  return deck.source() + " looks like a CSV file, not a deck (line 1 names columns, line 2 " +
         "holds numbers): make a deck of it with freqan-deck (freqan-deck " + deck.source() +
         " -o DECK)";
}

// Columns count from 1, and column 0 or one past the end gives false. The loops in
// check_wide_count depend on this to stop at either end of the line.
bool digit_at(const std::string& line, size_t col) {
  return col >= 1 && col <= line.size() && line[col - 1] >= '0' && line[col - 1] <= '9';
}

// A count of more than 9,999 data sets does not fit NPOINT's four columns:
// written wider, its digits spill into the columns beside the field, which
// the reading skips, and it reads as another number (10000 as 1000).
void check_wide_count(const Deck& deck) {
  const std::string& line = deck.current_line();
  // The two loops narrow columns 5-8 to the digits inside them, skipping blanks on either side.
  size_t from = 5, to = 8;
  while (from <= to && !digit_at(line, from)) ++from;
  while (to > from && !digit_at(line, to)) --to;
  // A digit at the edge of the field with another just outside means the number runs on. For 10000
  // in columns 5-9, column 9 holds a digit, and the range below grows to 5-9.
  const bool spills_left = from == 5 && digit_at(line, 4),
             spills_right = to == 8 && digit_at(line, 9);
  if (!spills_left && !spills_right) return;
  while (digit_at(line, from - 1)) --from;
  while (digit_at(line, to + 1)) ++to;
  // A count stands alone between blanks; digits beside a comma or other
  // characters are not one (a CSV line given as a deck).
  auto alone = [&](size_t col) { return col < 1 || col > line.size() || line[col - 1] == ' '; };
  // Fewer than five digits is not a count too large for the field: 120 in columns 7-9 grows to
  // three digits and is left alone here.
  if (to - from + 1 < 5 || !alone(from - 1) || !alone(to + 1)) return;
  throw DeckError(deck.source() + " line " + std::to_string(deck.line_number()) + ", columns " +
                  std::to_string(from) + "-" + std::to_string(to) +
                  " (NPOINT in record H2 (run controls)): found " +
                  line.substr(from - 1, to - from + 1) +
                  ", expected a count in columns 5-8: one run holds at most 9,999 data sets "
                  "(split the deck into runs of 9,999 data sets or fewer)");
}

}  // namespace

// Reads record H2, then the return periods, whose number it supplies. Values are stored only after
// the CSV test, the width test and the NFREQ range have been passed.
void read_run_controls(Workspace& ws, Deck& deck, Report& rep) {
  static const Format kH2("(7(4X,I4))");
  static const Format kEcho("(20X,'NUMBER OF POINT :',I5,///)");
  int32_t v[7] = {};
  static const char* const kNames[7] = {"NPOINT", "NFREQ", "IPLOT", "NOGOF",
                                        "NOCHI",  "NOKS",  "NOSERR"};
  Targets tg;
  for (int k = 0; k < 7; ++k) tg.i(&v[k], kNames[k]);
  const std::string record = "H2 (run controls)";
  try {
    read_checked(deck, kH2, tg, record);
  } catch (const DeckError& e) {
    // The original error goes on unchanged unless the first two lines look like CSV; then its text
    // is kept and the hint added.
    if (!looks_like_csv(deck.first_line(), deck.current_line())) throw;
    throw DeckError(std::string(e.what()) + "; " + csv_hint(deck));
  }
  // A CSV line can also happen to read without an error, so the test is repeated here, this time
  // as a warning only.
  if (looks_like_csv(deck.first_line(), deck.current_line())) deck.warn(csv_hint(deck));
  check_wide_count(deck);
  // A count of zero or less is warned about but not rejected. It is stored, and check_deck_end
  // relies on this warning having been given.
  if (v[0] <= 0)
    deck.warn(deck.source() + " line " + std::to_string(deck.line_number()) +
              ", columns 5-8 (NPOINT in record H2 (run controls)): found " + std::to_string(v[0]) +
              ": the deck holds no data set");
  // This check guards the array of kMaxFreq entries in read_return_periods, so it must stay ahead
  // of that call.
  check_range(deck, int_field(deck.line_number(), 2), "NFREQ", record, v[1], 0, kMaxFreq,
              "0 to 36 return periods");
  ws.NPOINT = v[0];
  ws.NFREQ = v[1];
  ws.IPLOT = v[2];
  ws.NOGOF = v[3];
  ws.NOCHI = v[4];
  ws.NOKS = v[5];
  ws.NOSERR = v[6];
  rep.write(kEcho, Values().i(ws.NPOINT));
  read_return_periods(ws, deck, ws.NFREQ);
}

namespace {

// An empty line counts as blank, as does one holding just tabs or a carriage return from a Windows
// line end.
bool blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// Columns `col` .. `col` + 3 (1-based) of a "(n(4X,I4))" record, or -1.
int32_t int_at(const std::string& line, int col) {
  int32_t v = 0;
  std::string why;
  // read_int_field counts columns from 0, hence col - 1. A failed read becomes -1, which the
  // caller treats as an impossible NDATA or as a JOPT1 other than 1.
  return read_int_field(line, col - 1, 4, v, why) < 0 ? -1 : v;
}

}  // namespace

// Returns true when a line that is not blank remains after the counted data sets. It reads the
// deck to its end, so nothing can be read from it afterwards; call it after the last data set.
bool check_deck_end(const Workspace& ws, Deck& deck) {
  if (deck.interactive()) return false;
  std::string line;
  int first = 0;
  while (deck.read_line(line))
    if (!blank(line)) {
      first = deck.line_number();
      break;
    }
  if (first == 0) return false;
  if (ws.NPOINT <= 0) return true;  // "the deck holds no data set" said it
  // Counted record by record as the data sets are laid out: a title, five
  // records of controls, the sample controls (NDATA, JOPT1), then the labels
  // and the values; what does not fit that layout is counted in lines
  // (blank lines at the end not counted).
  int sets = 0, lines = 1, need = 0, blanks = 0;
  while (deck.read_line(line)) {
    ++lines;
    blanks = blank(line) ? blanks + 1 : 0;
    if (lines == 7 && need == 0) {
      // Columns 5 and 37 are where the first and fifth fields of the sample controls begin.
      const int32_t n = int_at(line, 5), jopt1 = int_at(line, 37);
      const int per = jopt1 == 1 ? 5 : 10;
      // Labels and values each take n / per lines, rounded up. With 23 values at ten per line that
      // is 3 each, so the set has 7 + 6 = 13 lines. An impossible n gives -1, which lines never
      // equals, and the rest is counted as lines.
      need = n >= 3 && n <= kMaxData ? 7 + 2 * ((n + per - 1) / per) : -1;
    }
    if (lines == need) {
      ++sets;
      lines = need = 0;
    }
  }
  // Blank lines may also have closed a complete set, where lines is already back at 0; the maximum
  // keeps the count from going negative.
  lines = std::max(0, lines - blanks);
  std::string left;
  // Gives, for example, "2 more data sets and 3 lines", or "3 more lines" when no complete set was
  // found.
  if (sets > 0) left = std::to_string(sets) + (sets == 1 ? " more data set" : " more data sets");
  if (lines > 0)
    left += (left.empty() ? std::string() : std::string(" and ")) + std::to_string(lines) +
            (sets > 0 ? "" : " more") + (lines == 1 ? " line" : " lines");
  deck.warn(deck.source() + " line " + std::to_string(first) + ": the deck goes on after the " +
            std::to_string(ws.NPOINT) + (ws.NPOINT == 1 ? " data set" : " data sets") +
            " that NPOINT (line 2, columns 5-8) counts: " + left +
            ", not analysed (make NPOINT the number of data sets)");
  return true;
}

// The calls follow the order of the records in the deck and cannot be rearranged. The sample
// controls must precede the sample, and their echo comes last, so a rejected sample leaves no such
// lines in the report.
void read_data_set(Workspace& ws, Deck& deck, Report& rep) {
  static const Format kEcho("(20X,20A4,//)");
  deck.read(title_format(), title_targets(ws.DTITLE, "DTITLE"), set_record(ws, "D1", "title"));
  echo_title(ws.DTITLE, kEcho, rep);
  read_switches(ws, deck, rep);
  read_test_limits(ws, deck);
  read_iwai_options(ws, deck);
  read_sample_controls(ws, deck);
  read_sample(ws, deck);
  echo_data_controls(ws, rep);
}

}  // namespace freqan

namespace freqan {

// Copies the input values of the current data set out of the workspace; store_input puts them
// back. The data set number DSET is not part of the copy.
DataSetInput input_of(const Workspace& ws) {
  DataSetInput in;
  in.DTITLE = ws.DTITLE;
  // The workspace accessors count from 1 and the arrays of DataSetInput from 0, hence k - 1 here
  // and in the loops below.
  for (int k = 1; k <= kNumDist; ++k) in.IOPT1[k - 1] = ws.quant.IOPT1(k);
  for (int g = 1; g <= 2; ++g) {
    in.NDF[g - 1] = ws.NDF(g);
    in.CHIT95[g - 1] = ws.CHIT95(g);
    in.CHIT99[g - 1] = ws.CHIT99(g);
  }
  in.DN05 = ws.ks.DN05;
  in.DN01 = ws.ks.DN01;
  in.IWAIB1 = ws.analy.IWAIB1;
  in.IWAIB2 = ws.analy.IWAIB2;
  in.NDATA = ws.NDATA;
  in.NCP = ws.NCP;
  in.NCMI = ws.NCMI;
  in.NCLI = ws.NCLI;
  in.JOPT1 = ws.JOPT1;
  in.IPRN2 = ws.IPRN2;
  in.IPRN3 = ws.IPRN3;
  for (int i = 1; i <= ws.NDATA; ++i) {
    in.DNAME.push_back(ws.DNAME(i));
    in.X.push_back(ws.XORIG(i));
  }
  in.XTEXT = ws.XTEXT;
  return in;
}

// The values are stored without the checks of the deck reading, so NDATA must be at most kMaxData,
// and DNAME and X must each hold at least NDATA entries.
void store_input(Workspace& ws, const DataSetInput& in) {
  ws.DTITLE = in.DTITLE;
  for (int k = 1; k <= kNumDist; ++k) ws.quant.IOPT1(k) = in.IOPT1[k - 1];
  for (int g = 1; g <= 2; ++g) {
    ws.NDF(g) = in.NDF[g - 1];
    ws.CHIT95(g) = in.CHIT95[g - 1];
    ws.CHIT99(g) = in.CHIT99[g - 1];
  }
  ws.ks.DN05 = in.DN05;
  ws.ks.DN01 = in.DN01;
  ws.analy.IWAIB1 = in.IWAIB1;
  ws.analy.IWAIB2 = in.IWAIB2;
  ws.NDATA = in.NDATA;
  ws.NCP = in.NCP;
  ws.NCMI = in.NCMI;
  ws.NCLI = in.NCLI;
  ws.JOPT1 = in.JOPT1;
  ws.IPRN2 = in.IPRN2;
  ws.IPRN3 = in.IPRN3;
  // X and XORIG both get the sample, as in read_sample. Entries beyond NDATA keep what they held,
  // so later code must go by NDATA.
  for (int i = 1; i <= in.NDATA; ++i) {
    ws.DNAME(i) = in.DNAME[i - 1];
    ws.analy.X(i) = in.X[i - 1];
    ws.XORIG(i) = in.X[i - 1];
  }
  ws.XTEXT = in.XTEXT;
}

}  // namespace freqan
