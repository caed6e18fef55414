// USGS WATSTORE peak cards: one card per line, the record type in column 1,
// the station in columns 2-16.  Type 3 holds one annual peak: the date in
// columns 17-24 (YYYYMMDD, 00 or blanks where unknown), the discharge right-justified
// in 25-31, one qualification code per column in 32-43, the gage height in
// 44-51, its codes from 52, the year of the last higher peak in 60-63.
#include <algorithm>

#include "sample/lines.h"
#include "sample/sample.h"

namespace freqan::sample {
namespace {

using detail::at_columns;
using detail::fail;
using detail::trim;

// Columns first..last (1-based) of a card, blank past its end.
std::string card_field(const std::string& card, size_t first, size_t last) {
  if (card.size() < first) return std::string();
  return card.substr(first - 1, last - first + 1);
}

std::string codes_of(const std::string& field) {
  std::string codes;
  for (char c : field)
    if (c != ' ') codes += c;
  return codes;
}

class CardReader {
 public:
  CardReader(std::istream& in, const std::string& file, const ReadOptions& options)
      : lines_(in, file), file_(file), options_(options) {
    sample_.source = {file, Format::Watstore};
    sample_.time_unit = TimeUnit::WaterYear;
    sample_.unit = "ft3/s";
    sample_.columns = {"gage_ht", "gage_ht_cd", "year_last_pk"};
  }

  Sample read() {
    std::string card;
    while (lines_.next(card)) {
      if (trim(card).empty()) continue;
      check_station(card);
      switch (card[0]) {
        case 'Z':
        case 'H':
        case 'Y':
          break;
        case 'N':
          sample_.name = trim(card_field(card, 17, card.size()));
          break;
        case '3':
          peak(card);
          break;
        default:
          fail(at_columns(file_, lines_.number(), 1, 1, "record type"), card.substr(0, 1),
               "a WATSTORE peak card: Z, H, N, Y or 3");
      }
    }
    if (sample_.site.empty())
      throw ReadError(file_ + ": found no card, expected WATSTORE peak cards");
    apply_peak_codes(sample_, options_.keep_regulated);
    return std::move(sample_);
  }

 private:
  void check_station(const std::string& card) {
    const std::string station = trim(card_field(card, 2, 16));
    if (station.empty() || !std::all_of(station.begin(), station.end(), ::isdigit))
      fail(at_columns(file_, lines_.number(), 2, 16, "station number"), card_field(card, 2, 16),
           "a station number of digits");
    if (sample_.site.empty()) {
      sample_.site = station;
      station_line_ = lines_.number();
    } else if (station != sample_.site) {
      fail(at_columns(file_, lines_.number(), 2, 16, "station number"), station,
           "station " + sample_.site + " as on line " + std::to_string(station_line_) +
               " (one file holds the cards of one station)");
    }
  }

  void peak(const std::string& card) {
    const int line = lines_.number();
    Observation o;
    o.line = line;
    const std::string date_text = card_field(card, 17, 24);
    const std::optional<Date> date = detail::parse_date(date_text, true);
    if (!date)
      fail(at_columns(file_, line, 17, 24, "peak date"), date_text,
           "a date YYYYMMDD (00 or blanks for an unknown month or day)");
    o.date = date;
    o.time = date->water_year();
    o.label = date->text();
    o.text = trim(card_field(card, 25, 31));
    o.codes = codes_of(card_field(card, 32, 43));
    const std::string height = trim(card_field(card, 44, 51));
    const std::string year_last = trim(card_field(card, 60, 63));
    o.fields = {height, trim(card_field(card, 52, 59)), year_last};
    if (!height.empty() && !parse_number(height))
      fail(at_columns(file_, line, 44, 51, "gage height"), height, "a number or blanks");
    if (!year_last.empty() && !detail::parse_year(year_last))
      fail(at_columns(file_, line, 60, 63, "year of the last higher peak"), year_last,
           "a year or blanks");
    if (o.text.empty()) {
      sample_.excluded.push_back({std::move(o), "no discharge given"});
      return;
    }
    o.value = parse_number(o.text);
    if (!o.value || *o.value < 0)
      fail(at_columns(file_, line, 25, 31, "peak discharge"), o.text,
           "a discharge: a number of 0 or more");
    sample_.observations.push_back(std::move(o));
  }

  detail::Lines lines_;
  const std::string& file_;
  const ReadOptions& options_;
  Sample sample_;
  int station_line_ = 0;
};

}  // namespace

std::vector<Sample> read_watstore(std::istream& in, const std::string& file,
                                  const ReadOptions& options) {
  std::vector<Sample> samples;
  samples.push_back(CardReader(in, file, options).read());
  return samples;
}

}  // namespace freqan::sample
