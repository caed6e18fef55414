// The run driver: the fixed chain of sections for every data set and the
// closing banner.  Errors propagate to the program (run/program.cpp), which
// turns them into messages and exit statuses.
#include <cctype>
#include <string>
#include <vector>

#include "dist/dist.h"
#include "gof/gof.h"
#include "run/chain.h"
#include "run/run.h"
#include "stats/stats.h"
#include "summary/summary.h"

namespace freqan {
namespace {

void write_separator(Report& rep) {
  static const Format kSep("(/,14X,152('#'),///)");
  rep.write(kSep);
}

// The notice that ends the section of a data set that cannot be analysed:
// the cause in upper case, like the other notices of the report, folded at
// blanks so that no line is wider than the report's widest.
void write_skip_notice(Report& rep, const std::string& cause) {
  constexpr size_t kWidth = 166;
  const std::string lead = "          ***     DATA SET NOT ANALYSED: ";
  const std::string tail = "     ***";
  std::string text = cause;
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::vector<std::string> lines{lead};
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(pos, end - pos);
    std::string& line = lines.back();
    const bool at_start = line.size() == lead.size();
    if (!at_start && line.size() + 1 + word.size() > kWidth - tail.size())
      lines.push_back(std::string(lead.size(), ' '));
    if (lines.back().size() > lead.size()) lines.back() += ' ';
    lines.back() += word;
    pos = end + 1;
  }
  lines.back() += tail;
  for (const std::string& line : lines) {
    const Format f("(A" + std::to_string(line.size()) + ")");
    rep.write(f, Values().t(line.data(), static_cast<int>(line.size())));
  }
}

void analyse_data_set(Workspace& ws, Deck& deck, Report& rep, RunObserver* observer) {
  ws.NOTICES.clear();
  read_data_set(ws, deck, rep);
  analyse_read_data_set(ws, rep, observer);
}

}  // namespace

void write_closing_banner(Report& rep) {
  static const Format kEnd("(27('   END'),///)");
  rep.write(kEnd);
}

void end_skipped_data_set(Report& rep, const std::string& cause) {
  write_skip_notice(rep, cause);
  write_separator(rep);
}

void analyse_read_data_set(Workspace& ws, Report& rep, RunObserver* observer) {
  const int n = ws.NDATA;
  compute_statistics(ws, n);
  normal_factors(ws);
  fit_distributions(ws, n);
  ws.NBLK = block_count(ws.NFREQ);
  if (ws.IPRN2 == 1) {
    print_data_listings(ws, rep);
    print_distribution_report(ws, rep);
  }
  quantile_summary(ws, rep);
  if (observer != nullptr) observer->fitted(ws);
  if (ws.NOGOF != 1) {
    goodness_of_fit(ws, rep);
    gof_summary(ws, rep);
  }
  write_separator(rep);
  if (observer != nullptr) observer->finished(ws);
}

int32_t block_count(int32_t nfreq) {
  // (NFREQ / 9.0 + 1) - 0.00009, rounded to single precision, then truncated.
  float nb = st(ext(st(ext(nfreq) / ext(9.0f))) + ext(1.0f) - ext(0.00009f));
  return static_cast<int32_t>(nb);
}

int run_deck(Workspace& ws, Deck& deck, Report& rep, RunObserver* observer, bool keep_going) {
  ws.FILL.set("  ******");
  read_run_title(ws, deck);
  echo_run_title(ws, rep);
  read_run_controls(ws, deck, rep);
  if (observer != nullptr) observer->header(ws);
  int skipped = 0;
  for (int d = 1; d <= ws.NPOINT; ++d) {
    ws.DSET = d;
    try {
      analyse_data_set(ws, deck, rep, observer);
    } catch (const DataError& e) {
      // The data set's records have all been read: the deck stays in step.
      if (observer != nullptr) observer->skipped(ws, e);
      if (!keep_going) throw;
      end_skipped_data_set(rep, e.cause);
      ++skipped;
    }
  }
  write_closing_banner(rep);
  return skipped;
}

}  // namespace freqan
