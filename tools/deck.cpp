// The deck text: fixed columns, integers right-justified, CR LF line ends.
#include <cstdio>
#include <string>

#include "tools/deckgen.h"

namespace freqan::deckgen {

namespace {

// Records of n(4X,I4) fields, `per` to a record; one (empty) record for none.
void int_records(std::vector<std::string>& lines, const std::vector<int>& v, size_t per) {
  for (size_t k = 0; k == 0 || k < v.size(); k += per) {
    std::string line;
    for (size_t j = k; j < v.size() && j < k + per; ++j) {
      char cell[16];
      std::snprintf(cell, sizeof cell, "    %4d", v[j]);
      line += cell;
    }
    lines.push_back(line);
  }
}

std::string real_fields(std::initializer_list<double> v) {
  std::string line;
  for (double x : v) {
    char cell[32];
    std::snprintf(cell, sizeof cell, "%8.3f", x);
    line += cell;
  }
  return line;
}

std::string right(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Labels and values, all labels first: five per record in 16 columns (label
// in the second half of its cell) or ten per record in 8 columns.
void sample_records(std::vector<std::string>& lines, const DataSetDeck& s) {
  const bool wide = s.jopt1 == 1;
  const size_t per = wide ? 5 : 10, n = s.values.size();
  for (size_t k = 0; k < n; k += per) {
    std::string line;
    for (size_t j = k; j < n && j < k + per; ++j)
      line += (wide ? std::string(8, ' ') : std::string()) + right(s.labels[j], 8);
    lines.push_back(line);
  }
  for (size_t k = 0; k < n; k += per) {
    std::string line;
    for (size_t j = k; j < n && j < k + per; ++j)
      line += right(s.values[j].fixed(wide ? 3 : 2), wide ? 16 : 8);
    lines.push_back(line);
  }
}

void data_set_records(std::vector<std::string>& lines, const DataSetDeck& s) {
  lines.push_back(s.title);
  int_records(lines, std::vector<int>(s.skip.begin(), s.skip.end()), 9);
  int_records(lines, {s.ndf[0], s.ndf[1]}, 9);
  lines.push_back(real_fields({s.chi[0], s.chi[1], s.chi[2], s.chi[3]}));
  lines.push_back(real_fields({s.dn[0], s.dn[1]}));
  int_records(lines, {s.iwai[0], s.iwai[1]}, 2);
  int_records(lines,
              {static_cast<int>(s.values.size()), s.classes.ncp, s.classes.ncmi, s.classes.ncli,
               s.jopt1, s.iprn2, s.iprn3},
              7);
  sample_records(lines, s);
}

}  // namespace

FieldText field_text(std::string_view s, size_t width) {
  FieldText r{std::string(s), s.size()};
  for (char& c : r.text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  if (r.text.size() > width) {
    size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(r.text[cut]) & 0xC0) == 0x80) --cut;
    r.text.resize(cut);
  }
  return r;
}

std::string write_deck(const RunDeck& d) {
  std::vector<std::string> lines;
  lines.push_back(d.title);
  int_records(lines,
              {static_cast<int>(d.sets.size()), static_cast<int>(d.return_periods.size()), d.iplot,
               d.nogof, d.nochi, d.noks, d.noserr},
              7);
  int_records(lines, d.return_periods, 10);
  for (const auto& s : d.sets) data_set_records(lines, s);
  std::string text;
  for (std::string& l : lines) {
    // Trailing blanks are absent columns to the reader, which it takes as blanks.
    while (!l.empty() && l.back() == ' ') l.pop_back();
    text += l + "\r\n";
  }
  return text;
}

}  // namespace freqan::deckgen
