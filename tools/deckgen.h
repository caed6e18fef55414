// freqan-deck: from CSV files of annual maxima to a deck that freqan reads.
//
// The steps, each usable alone: read a CSV into a table of text fields; pick
// a series (labels and exact decimal values) from it; choose the scale, the
// chi-square classes and the value layout; compute the test limits; write the
// deck text; and the program that ties them to a command line.
#pragma once

#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace freqan::deckgen {

// Exit statuses of freqan-deck.
enum ExitStatus : int {
  kExitOk = 0,        // deck written
  kExitInternal = 1,  // a fault of the program itself
  kExitUsage = 2,     // bad command line, a file that cannot be read or written
  kExitCsv = 3,       // bad CSV or peak-file content
};

// A file that cannot be read or written, or an output that is an input.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A bad command line: its message ends with a pointer to --help.
struct CommandLineError : UsageError {
  using UsageError::UsageError;
};
// Bad CSV content: the message names the file, the line and the column.
struct CsvError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Bad content of a USGS peak file (same exit status).
struct PeakFileError : CsvError {
  using CsvError::CsvError;
};

// Warnings go to one place, one line each (without the program-name prefix).
using Warnings = std::vector<std::string>;

// Text from a file or the command line as messages show it: control bytes
// and the backslash escaped (\0, \t, \r, \n, \\, else \xNN), so that a NUL
// cannot cut a message short nor a carriage return overwrite it.
std::string shown(std::string_view text);

// ---------------------------------------------------------------------------
// CSV.

struct CsvRow {
  int line;                         // line of the file where the row starts
  std::vector<std::string> fields;  // unquoted
};

struct CsvTable {
  std::string source;               // the file name, for messages
  char separator = ',';             // as given or detected
  bool has_header = true;           // false: the columns go by their numbers
  std::vector<std::string> header;  // column names, trimmed (empty without a header)
  std::vector<CsvRow> rows;         // data rows; empty lines are left out
};

// Whether the first row names the columns.
enum class HeaderRow {
  Detect,   // a header unless it looks like data (looks_like_data)
  Present,  // --header
  Absent,   // --no-header
};

// The name of standard input in messages.
inline constexpr const char* kStdinName = "standard input";

// Reads CSV text: a header row (see HeaderRow), fields separated by
// `separator` (0: detected from the first line as the most frequent of tab,
// semicolon and comma, in that order of preference on a tie; a comma when
// none occurs), quoted fields with "" for a quote, a UTF-8 byte order mark,
// CR LF, LF or CR line ends.  Lines with nothing in any field are ignored.
// Throws CsvError.
CsvTable parse_csv(std::string_view text, const std::string& source, char separator = 0,
                   HeaderRow header = HeaderRow::Present);

// A first row that reads as data: every field a number (with a decimal
// point or comma), a date or a missing value, and one of them a number.
bool looks_like_data(const CsvRow& row);

// ---------------------------------------------------------------------------
// Exact decimal values.

// digits * 10^exponent, digits without leading or trailing zeros ("0" for 0).
struct Decimal {
  std::string digits = "0";
  int exponent = 0;
  bool negative = false;

  bool is_zero() const { return digits == "0"; }
  int decimals() const { return exponent < 0 ? -exponent : 0; }
  int integer_digits() const;  // digits before the point (0 for 0.xx)
  double value() const;
  Decimal scaled(int power_of_ten) const;
  // Fixed notation with `decimals` places; the value must have no more.
  std::string fixed(int decimals) const;
  // The single-precision value the deck reader makes of it (nearest float).
  float single() const;
};

// Parses a number: optional sign, digits with a decimal point (or a decimal
// comma when `decimal_comma`), an optional exponent.  Surrounding blanks are
// allowed.  Returns nothing for anything else (inf and nan included).
std::optional<Decimal> parse_decimal(std::string_view text, bool decimal_comma);

// Missing-value markers: an empty field, NA, N/A, NaN, NULL, "-" (any case).
bool is_missing(std::string_view field);

// 1998-05, 1998-05-17, 17.05.1998, 5/17/1998 and the like (not 126.583).
bool is_date_text(std::string_view s);

// ---------------------------------------------------------------------------
// Series: the labels and values of one data set.

struct SeriesOptions {
  std::string value;  // column name or number (1-based); empty: detected.  A
                      // comma-separated list in wide mode.
  std::string label;  // column name or number; empty: the year or date column
  bool wide = false;  // one series per value column
  bool drop_missing = false;
  bool decimal_comma = false;
};

struct Series {
  std::string source;               // file name
  std::string column;               // name of the value column (empty: none)
  std::string title;                // default data-set title (a peak file's site); empty: the
                                    // file and the column
  std::string unit;                 // the unit the source names (peak files: ft3/s); empty: none
  std::string site;                 // a peak file's site number; empty: a CSV column
  std::vector<std::string> labels;  // at most 8 bytes each
  std::vector<Decimal> values;
  std::vector<std::string> texts;  // every value as written
  std::vector<int> lines;          // the CSV line of every value
  int column_number = 0;           // 1-based, for messages
};

// Picks the series of a table.  Throws CsvError for bad content and
// UsageError for a column that the options name but the header lacks, or a
// choice the options must make.
std::vector<Series> extract_series(const CsvTable& table, const SeriesOptions& options,
                                   Warnings& warnings);

// ---------------------------------------------------------------------------
// USGS peak files.

// Whether a file is a USGS peak file: WATSTORE cards, or RDB (its first line
// that is not a '#' comment names site_no, peak_dt and peak_va).
bool is_peak_file(std::string_view text);

// The systematic record of every site of a peak file: one series each,
// labelled by water year.  Peaks the sample reader leaves out (regulation,
// dam failure), historic peaks and less-than or greater-than peaks, which a
// deck cannot hold, are named in `warnings`.  Throws PeakFileError for bad
// content (the message names the file, line and columns).
std::vector<Series> peak_series(const std::string& text, const std::string& source,
                                bool keep_regulated, Warnings& warnings);

// ---------------------------------------------------------------------------
// Chi-square classes.

// NCP classes between NCMI + (k-1) NCLI, k = 1 .. NCP + 1; class k holds the
// values in (bound k-1, bound k].
struct ClassLayout {
  int ncp = 0, ncmi = 0, ncli = 1;
  double min_expected = 0.0;  // smallest expected count under the normal fit
  double coverage = 0.0;      // normal probability between the outer bounds
};

// Bounds allowed by the support of a fitted distribution (inclusive integer
// limits), named for messages.
struct Support {
  std::string distribution;
  double lowest = -std::numeric_limits<double>::infinity();
  double highest = std::numeric_limits<double>::infinity();
};

struct ClassRequest {
  std::optional<int> ncp, ncmi, ncli;  // fixed by options
  double min_expected = 5.0;
};

// Classes that keep the three-parameter distributions a degree of freedom
// (classes - 4), and the fewest that keep one for the two-parameter ones.
inline constexpr int kHonestClasses = 5;
inline constexpr int kFewestTestable = 4;
// How far the expected counts may fall below --min-expected to reach
// kHonestClasses (or at least kFewestTestable) classes in a small sample:
// three fifths (3 of 5).
inline constexpr double kRelaxedShare = 0.6;

// Mean and standard deviation (n - 1) of a sample.
struct NormalFit {
  double mean = 0.0, sd = 0.0;
};
NormalFit fit_normal(const std::vector<double>& x);

// The most classes (at most 19) that each expect at least `min_expected`
// values under a normal fit of N values, then the largest normal probability
// between the outer bounds; every bound inside [lowest, highest].  When that
// gives fewer than kHonestClasses classes, the most classes up to
// kHonestClasses, and at least kFewestTestable, whose smallest expected count
// still reaches kRelaxedShare of the rule (the layout with the largest
// smallest count).  With NCP fixed
// and no layout that meets the rule, the one with the largest smallest
// expected count (its min_expected then shows the shortfall).
ClassLayout choose_classes(NormalFit fit, int n, const ClassRequest& request,
                           double lowest = -std::numeric_limits<double>::infinity(),
                           double highest = std::numeric_limits<double>::infinity());

// ---------------------------------------------------------------------------
// Test limits.

// Upper 0.95 and 0.99 quantiles of chi-square with `df` degrees of freedom
// (0, 0 for df < 1).
std::array<double, 2> chi_square_limits(int df);
// Exact Kolmogorov-Smirnov critical values Dn(0.05) and Dn(0.01).
std::array<double, 2> ks_limits(int n);

// ---------------------------------------------------------------------------
// The deck.

inline constexpr int kNumDist = 9;

struct DataSetDeck {
  std::string title;
  std::array<int, kNumDist> skip{};  // IOPT1
  std::array<int, 2> ndf{};
  std::array<double, 4> chi{};  // CHIT95(1) CHIT99(1) CHIT95(2) CHIT99(2)
  std::array<double, 2> dn{};   // DN05 DN01
  std::array<int, 2> iwai{};    // IWAIB1 IWAIB2
  ClassLayout classes;
  int jopt1 = 0;  // 1: five values per record, F16.3
  int iprn2 = 0, iprn3 = 0;
  std::vector<std::string> labels;
  std::vector<Decimal> values;  // scaled, fit the layout's field
};

struct RunDeck {
  std::string title;
  int iplot = 2, nogof = 0, nochi = 0, noks = 0, noserr = 0;
  std::vector<int> return_periods;
  std::vector<DataSetDeck> sets;
};

// The deck text, CR LF line ends.
std::string write_deck(const RunDeck& deck);

// Text for a fixed field of the deck: control bytes as blanks (a Ctrl-Z
// would end the deck), cut to `width` columns at a UTF-8 character boundary.
struct FieldText {
  std::string text;
  size_t length = 0;  // columns before the cut
  bool cut() const { return text.size() < length; }
};
FieldText field_text(std::string_view s, size_t width);

// ---------------------------------------------------------------------------
// The program.

// freqan-deck with its command line; returns the exit status.  `in` serves
// an input named "-".
int run_program(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace freqan::deckgen
