// The run driver: the fixed chain of sections for every data set, the
// closing banner and the stop line, and the one place where errors become
// messages and exit statuses.
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dist/dist.h"
#include "gof/gof.h"
#include "run/run.h"
#include "stats/stats.h"
#include "summary/summary.h"

namespace freqan {
namespace {

void write_separator(Report& rep) {
  static const Format kSep("(/,14X,152('#'),///)");
  rep.write(kSep);
}

void write_closing_banner(Report& rep) {
  static const Format kEnd("(27('   END'),///)");
  rep.write(kEnd);
}

void analyse_data_set(Workspace& ws, Deck& deck, Report& rep) {
  read_data_set(ws, deck, rep);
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
  if (ws.NOGOF != 1) {
    goodness_of_fit(ws, rep);
    gof_summary(ws, rep);
  }
  write_separator(rep);
}

// A sink that connects the report channel when the first record is written,
// so that the deck's channel is connected (and its first record read) first.
class DeferredSink : public RecordSink {
 public:
  explicit DeferredSink(std::function<std::unique_ptr<RecordSink>()> open)
      : open_(std::move(open)) {}
  void record(std::string_view chars) override {
    if (!sink_) sink_ = open_();
    sink_->record(chars);
  }
  void finish() override {
    if (sink_) sink_->finish();
  }
  bool connected() const { return sink_ != nullptr; }

 private:
  std::function<std::unique_ptr<RecordSink>()> open_;
  std::unique_ptr<RecordSink> sink_;
};

void print_usage(std::FILE* out) {
  std::fputs(
      "usage: freqan DECK REPORT\n"
      "\n"
      "Frequency analysis of extreme-value samples: reads the input deck DECK and\n"
      "writes the report to REPORT (CR LF line ends).  The two names may also be\n"
      "given as one argument separated by a comma; a missing name is asked for on\n"
      "the console.  USER or CON names the console (standard input for the deck,\n"
      "standard output for the report); ERR names standard error.\n"
      "\n"
      "Exit status: 0 complete run, 2 bad command line or a file that cannot be\n"
      "opened or created, 3 bad deck, 4 a data set that cannot be analysed,\n"
      "1 an internal fault.\n"
      "\n"
      "  --help     show this text\n"
      "  --version  show the version\n",
      out);
}

}  // namespace

int32_t block_count(int32_t nfreq) {
  // (NFREQ / 9.0 + 1) - 0.00009, rounded to single precision, then truncated.
  float nb = st(ext(st(ext(nfreq) / ext(9.0f))) + ext(1.0f) - ext(0.00009f));
  return static_cast<int32_t>(nb);
}

void run_deck(Workspace& ws, Deck& deck, Report& rep) {
  ws.FILL.set("  ******");
  read_run_title(ws, deck);
  echo_run_title(ws, rep);
  read_run_controls(ws, deck, rep);
  for (int d = 1; d <= ws.NPOINT; ++d) {
    ws.DSET = d;
    analyse_data_set(ws, deck, rep);
  }
  write_closing_banner(rep);
}

int run_program(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  std::vector<std::string> names;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--help") == 0) {
      print_usage(out);
      return kExitOk;
    }
    if (std::strcmp(argv[k], "--version") == 0) {
      std::fprintf(out, "freqan %s\n", FREQAN_VERSION);
      return kExitOk;
    }
    for (auto& s : split_names(argv[k])) names.push_back(s);
  }
  if (names.size() > 2) {
    std::fprintf(err, "freqan: too many names on the command line (%zu); expected DECK REPORT\n",
                 names.size());
    return kExitUsage;
  }

  auto ws = std::make_unique<Workspace>();  // zero-filled
  ws->WARN = err;
  bool on_console = false;
  int status = kExitOk;
  try {
    NameSource source(names, in, out);
    std::unique_ptr<Deck> deck = open_deck(source.next(5), in);
    DeferredSink sink([&] { return open_report(source.next(6), out, on_console); });
    Report rep(sink);
    try {
      run_deck(*ws, *deck, rep);
    } catch (...) {
      // Keep everything printed so far.
      try {
        sink.finish();
      } catch (...) {
      }
      throw;
    }
    sink.finish();
    std::fputs("Stop - Program terminated.\n", out);
    std::fflush(out);
  } catch (const UsageError& e) {
    std::fprintf(err, "freqan: %s\n", e.what());
    status = kExitUsage;
  } catch (const DeckError& e) {
    std::fprintf(err, "freqan: bad deck: %s\n", e.what());
    status = kExitDeck;
  } catch (const DataError& e) {
    std::fprintf(err, "freqan: cannot analyse %s\n", e.what());
    status = kExitData;
  } catch (const std::bad_alloc&) {
    std::fprintf(err, "freqan: out of memory\n");
    status = kExitInternal;
  } catch (const std::exception& e) {
    std::fprintf(err, "freqan: internal fault: %s\n", e.what());
    status = kExitInternal;
  }
  std::fflush(err);
  return status;
}

}  // namespace freqan
