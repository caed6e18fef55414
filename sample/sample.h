// The sample as the user has it: observations with their times, their values
// as written, their kinds, bounds and codes, and the site they belong to.
//
// Plain data, filled by the readers of this folder (CSV, USGS RDB peak files,
// USGS WATSTORE peak cards) and by the deck path.  Values are in the units of
// the source, read from their decimal text to the nearest double; nothing a
// reader was given is dropped without a reason (Sample::excluded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace freqan::sample {

// How the times of a sample count.
enum class TimeUnit : uint8_t {
  Steps,      // no time given: the times are the positions 1, 2, ...
  WaterYear,  // October to September, named by the year in which it ends
  Year,       // calendar year
  Date,       // a day: the time is the decimal year (Date::decimal_year)
};
// "water year", "year", "date"; "" for Steps.
std::string_view time_unit_name(TimeUnit unit);

// A date as written; a month or day of 0 is not known (1927-03-00, 1927-00-00).
struct Date {
  int year = 0;
  int month = 0;  // 1..12, 0: unknown
  int day = 0;    // 1..31, 0: unknown

  // The year and the fraction of it elapsed at the start of the day; an
  // unknown day counts as the middle of its month, an unknown month as the
  // middle of the year.
  double decimal_year() const;
  // The water year: a peak from October on belongs to the next year's; with
  // the month unknown, the year written.
  int water_year() const;
  // YYYY-MM-DD with 00 for what is not known.
  std::string text() const;
  bool operator==(const Date&) const = default;
};

// Whether the observation belongs to the gauged record or was learnt from
// other sources (historical floods, palaeofloods).
enum class Kind : uint8_t { Systematic, Historical };
std::string_view kind_name(Kind kind);  // "systematic", "historical"

struct Observation {
  double time = 0;           // in the sample's TimeUnit
  std::optional<Date> date;  // the date as written, partial dates kept
  // The value as written: read to the nearest double, and its text.  Empty
  // for an interval known only by its bounds.
  std::optional<double> value;
  std::string text;
  Kind kind = Kind::Systematic;
  // An observation with a bound is an interval (censored): the true value
  // lies in [lower, upper], an empty bound being open.  A less-than peak
  // (code 4) has its value as upper bound, a greater-than peak (code 8) as
  // lower bound.
  std::optional<double> lower, upper;
  std::string codes;                // USGS peak qualification codes as given, one character each
  std::string label;                // the time as written ("1947", "1950-11-03"), or the deck label
  int line = 0;                     // line of the source where the observation stands (0: none)
  std::vector<std::string> fields;  // Sample::columns, as written ("" where not given)

  bool is_interval() const { return lower.has_value() || upper.has_value(); }
  bool operator==(const Observation&) const = default;
};

// An observation kept out of the analysed sample, and why.
struct Exclusion {
  Observation observation;
  std::string reason;
  bool operator==(const Exclusion&) const = default;
};

enum class Format : uint8_t { Deck, Csv, Rdb, Watstore };
std::string_view format_name(Format format);  // "deck", "csv", "rdb", "watstore"

struct Source {
  std::string file;  // as given
  Format format = Format::Csv;
  bool operator==(const Source&) const = default;
};

// Inclusive years, in the sample's time unit.
struct Period {
  int start = 0, end = 0;
  bool operator==(const Period&) const = default;
};

// Over the years start..end a flood would have been recorded had it lain in
// [lower, upper]; an empty upper bound is open (infinity).
struct Threshold {
  int start = 0, end = 0;
  double lower = 0;
  std::optional<double> upper;
  bool operator==(const Threshold&) const = default;
};

struct Sample {
  std::string site;  // identifier (station number); empty: not given
  std::string name;  // the site's name; empty: not given
  std::string unit;  // "ft3/s"; empty: not given
  // The power of ten a deck builder multiplied the values by to write the
  // deck (1: none).  The values here are always in the source units.
  double scale = 1;
  Source source;
  TimeUnit time_unit = TimeUnit::Steps;
  std::vector<Observation> observations;  // the analysed sample, in the order given
  std::vector<Exclusion> excluded;        // in the order given
  std::optional<Period> historical_period;
  std::vector<Threshold> thresholds;
  // Names of the other columns of the source, kept with every observation
  // (Observation::fields): covariates, gauge heights, times of day ...
  std::vector<std::string> columns;
  std::vector<std::string> notices;  // what a reader decided that the user should know

  // The columns whose every given entry is a number (covariates), in order;
  // not the USGS code columns (names ending in _cd) nor year_last_pk.
  std::vector<std::string> covariates() const;
  // The entries of a covariate, one per observation (empty where not
  // given); nothing when `name` is not a covariate.
  std::optional<std::vector<std::optional<double>>> covariate(std::string_view name) const;
  bool operator==(const Sample&) const = default;
};

// ---------------------------------------------------------------------------
// USGS peak qualification codes.

// The meaning of a code ("discharge is an historic peak"); "not a USGS peak
// code" for any other character.
std::string_view code_meaning(char code);
// Codes that take a peak out of the systematic record by default: 3 (dam
// failure), 5 and 6 (regulation or diversion), C (urbanisation, mining,
// channelisation ...).
bool is_regulation_code(char code);

// ---------------------------------------------------------------------------
// Readers.  Each reads its stream line by line (never the whole file) and
// stops with a ReadError at the first thing it cannot take.

// Limits of every reader: a line of at most kMaxLineBytes bytes, at most
// kMaxRows data rows per file.
inline constexpr size_t kMaxLineBytes = 1 << 20;
inline constexpr size_t kMaxRows = 10'000'000;

// Bad content: the message names the file, the line, the column(s), the
// value found and what was expected.
struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ReadOptions {
  std::string value_column;     // CSV: the value column's name; empty: found by name
  std::string unit;             // the unit of a source that names none (CSV)
  bool keep_regulated = false;  // codes 3, 5, 6, C stay in the systematic record
};

// The format of a file from its first line: RDB when it starts with '#' or
// "agency_cd", WATSTORE when it is a card (Z, H, N, Y or 3, then a station
// number), CSV otherwise.
Format detect_format(std::string_view first_line);

// CSV with a header.  The time column is `water_year` (or `water year`,
// `wy`), `year` or `date` (ISO 8601, YYYY-MM-DD, YYYY-MM, 00 for an unknown
// month or day), the first found in that order (a date column beside a year
// column is kept as the observations' dates); without one, the times are
// steps.  The value column is the option's, else the first of `value`,
// `peak`, `peak_va`, `flow`, `discharge`, `q`, `maximum`, `max`.  Optional:
// `site` (or `site_no`, `station`: one sample per site, in order of first
// appearance), `name`, `lower`, `upper`, `kind` (`systematic`,
// `historical`), `code` (or `codes`, `peak_cd`: USGS codes, applied as in
// peak files).  Separators: comma, or semicolon or tab when the header has
// them and no comma.  An empty or NA value without a bound is a missing
// year: listed in `excluded`, never a zero.  Every other column is kept.
std::vector<Sample> read_csv(std::istream& in, const std::string& file,
                             const ReadOptions& options = {});

// A USGS RDB peak file (tab-separated; '#' comments, the column names, the
// width row, the rows).  Water years from peak_dt, partial dates kept; codes
// of peak_cd applied; several sites make several samples.  The site names
// come from the comment block "Sites in this file include:".
std::vector<Sample> read_rdb(std::istream& in, const std::string& file,
                             const ReadOptions& options = {});

// USGS WATSTORE peak cards of one station (Z, H, N, Y header cards, type-3
// peak cards); a card of another station is an error.  Gives the sample the
// RDB file of the same site gives, with the columns gage_ht, gage_ht_cd and
// year_last_pk.
std::vector<Sample> read_watstore(std::istream& in, const std::string& file,
                                  const ReadOptions& options = {});

// Any of the three, by detect_format.  Throws ReadError, or
// std::runtime_error for a file that cannot be opened.
std::vector<Sample> read_file(const std::string& path, const ReadOptions& options = {});

// ---------------------------------------------------------------------------
// Perception thresholds.

// A threshold of a site, with the line that gave it.
struct SiteThreshold {
  std::string site;  // empty: every site
  Threshold threshold;
  int line = 0;
};

// CSV with the header site,start,end,lower,upper (whole years; lower a
// number, empty for 0; upper empty or NA for an open bound).  A start after
// its end, or an upper bound below the lower, is an error.
std::vector<SiteThreshold> read_thresholds(std::istream& in, const std::string& file);

// Gives each sample its thresholds (in the order of the file) and, where they
// reach back before the first systematic observation, a historical period
// from the earliest start to the year before it.  A site that no sample has is
// an error naming the line.
void apply_thresholds(std::vector<Sample>& samples, const std::vector<SiteThreshold>& thresholds,
                      const std::string& file);

// ---------------------------------------------------------------------------
// Shared by the readers and the deck path.

// The number a text writes: optional sign, digits with an optional decimal
// point, an optional exponent, read to the nearest double.  Nothing for
// anything else (inf, nan, hexadecimal, blanks inside).
std::optional<double> parse_number(std::string_view text);

// The decimal text `text` (parse_number's form) times 10^places, exactly, in
// plain notation where that is short ("57935e-2", 0 -> "579.35"; "1.5", 2 ->
// "150"), else as d.ddde±x.  Nothing when `text` is not a number.
std::optional<std::string> shift_decimal(std::string_view text, int places);

// Applies the USGS codes of an observation (7: historical; 4: less than; 8:
// greater than, for a value without bounds of its own) and moves the ones with a regulation code
// out of the systematic record unless `keep_regulated`; then sets the historical period from the
// historic peaks and the column year_last_pk.
void apply_peak_codes(Sample& sample, bool keep_regulated);

}  // namespace freqan::sample
