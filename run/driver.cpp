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
  if (observer != nullptr) observer->fitted(ws);
  if (ws.NOGOF != 1) {
    goodness_of_fit(ws, rep);
    gof_summary(ws, rep);
  }
  write_separator(rep);
  if (observer != nullptr) observer->finished(ws);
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

// Which file or stream every channel uses, so that no output overwrites the
// deck and no two outputs share a file.
class Claims {
 public:
  enum class Stream { None, Out, Err };

  void deck(const std::string& name, const FileId& id) {
    deck_name_ = name;
    deck_ = id;
  }
  // `stream` is the standard stream the output is written to, if any.
  void output(const std::string& what, const std::string& name, const FileId& id, Stream stream) {
    if (stream == Stream::None && deck_.regular && id.same_file(deck_))
      throw UsageError(what + " " + name + " is the deck " + deck_name_ +
                       " itself; refusing to overwrite the input (name another file)");
    for (const Claim& c : claims_) {
      const bool same = stream != Stream::None ? stream == c.stream
                                               : c.stream == Stream::None && id.same_file(c.id);
      if (same)
        throw UsageError(what + " " + name + " and " + c.what + " " + c.name +
                         " are one file; name different files");
    }
    claims_.push_back({what, name, id, stream});
  }
  bool uses_stdout() const {
    for (const Claim& c : claims_)
      if (c.stream == Stream::Out) return true;
    return false;
  }

 private:
  struct Claim {
    std::string what, name;
    FileId id;
    Stream stream;
  };
  std::string deck_name_;
  FileId deck_;
  std::vector<Claim> claims_;
};

Claims::Stream report_stream(const std::string& name) {
  if (name == "-") return Claims::Stream::Out;
  switch (device_of(name)) {
    case DeviceKind::Console:
      return Claims::Stream::Out;
    case DeviceKind::Error:
      return Claims::Stream::Err;
    default:
      return Claims::Stream::None;
  }
}

// A JSON or CSV output: its file and the sink that writes into it.
struct MachineOutput {
  std::unique_ptr<OutputFile> file;
  std::unique_ptr<results::Sink> sink;
};

MachineOutput open_machine_output(Claims& claims, const std::string& name, const char* what,
                                  std::FILE* out) {
  claims.output(what, name, name == "-" ? stream_id(out) : file_id(name),
                name == "-" ? Claims::Stream::Out : Claims::Stream::None);
  MachineOutput m;
  m.file = std::make_unique<OutputFile>(name, what, out);
  return m;
}

// Prints the message of every skipped data set as it happens (when the run
// goes on past it), then lets the collector record it.
class SkipReporter : public RunObserver {
 public:
  SkipReporter(RunObserver& next, std::FILE* err, bool quiet)
      : next_(next), err_(quiet ? nullptr : err) {}
  void header(const Workspace& ws) override { next_.header(ws); }
  void fitted(const Workspace& ws) override { next_.fitted(ws); }
  void finished(const Workspace& ws) override { next_.finished(ws); }
  void skipped(const Workspace& ws, const DataError& e) override {
    if (err_ != nullptr) std::fprintf(err_, "freqan: cannot analyse %s\n", e.what());
    next_.skipped(ws, e);
  }

 private:
  RunObserver& next_;
  std::FILE* err_;
};

std::unique_ptr<Deck> open_deck_named(const std::string& name, std::FILE* in) {
  if (name == "-") return std::make_unique<Deck>(in, false, "standard input");
  return open_deck(name, in);
}

FileId deck_id(const std::string& name, std::FILE* in) {
  if (name == "-" || device_of(name) == DeviceKind::Console) return stream_id(in);
  return file_id(name);
}

}  // namespace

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
      write_skip_notice(rep, e.cause);
      write_separator(rep);
      ++skipped;
    }
  }
  write_closing_banner(rep);
  return skipped;
}

int run_program(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  Options opt;
  if (int rc = parse_command_line(argc, argv, opt, out, err); rc >= 0) return rc;

  auto ws = std::make_unique<Workspace>();  // zero-filled
  ws->WARN = err;
  bool on_console = false;
  int status = kExitOk;
  Claims claims;
  MachineOutput json, csv;
  try {
    NameSource source(opt.names, in, out);
    const std::string deck_name = source.next(5);
    std::unique_ptr<Deck> deck = open_deck_named(deck_name, in);
    deck->set_warnings(err, opt.strict);
    claims.deck(deck_name, deck_id(deck_name, in));
    if (!opt.json.empty()) json = open_machine_output(claims, opt.json, "the JSON output", out);
    if (!opt.csv.empty()) csv = open_machine_output(claims, opt.csv, "the CSV output", out);
    std::vector<results::Sink*> sinks;
    if (json.file) {
      json.sink = results::json_sink(json.file->stream());
      sinks.push_back(json.sink.get());
    }
    if (csv.file) {
      csv.sink = results::csv_sink(csv.file->stream(), false);
      sinks.push_back(csv.sink.get());
    }
    ResultsCollector collector(deck_name, sinks);
    collector.run().json_name = opt.json;
    collector.run().csv_name = opt.csv;
    collector.attach(*ws);
    SkipReporter observer(collector, err, opt.stop_on_error);

    DeferredSink sink([&]() -> std::unique_ptr<RecordSink> {
      const std::string name = source.next(6);
      const Claims::Stream stream = report_stream(name);
      claims.output("the report", name,
                    stream == Claims::Stream::Out   ? stream_id(out)
                    : stream == Claims::Stream::Err ? stream_id(stderr)
                                                    : file_id(name),
                    stream);
      if (name == "-") return std::make_unique<FileSink>(out, false, "on standard output");
      return open_report(name, out, on_console);
    });
    Report rep(sink);
    // Everything printed so far is kept when the run stops at an error, in
    // the report and in the machine-readable outputs.
    auto keep_what_was_written = [&](bool complete) {
      sink.finish();
      collector.end(complete);
      if (json.file) json.file->commit();
      if (csv.file) csv.file->commit();
    };
    int skipped = 0;
    try {
      skipped = run_deck(*ws, *deck, rep, &observer, !opt.stop_on_error);
    } catch (const UsageError&) {
      throw;  // a refused or unwritable output: nothing is committed
    } catch (...) {
      deck->close_warnings();
      try {
        keep_what_was_written(false);
      } catch (...) {
      }
      throw;
    }
    keep_what_was_written(true);
    deck->close_warnings();
    if (skipped > 0) status = kExitData;
    // The stop line goes to the console, unless standard output carries a
    // result that it would spoil.
    std::FILE* stop = claims.uses_stdout() && !on_console ? err : out;
    std::fputs("Stop - Program terminated.\n", stop);
    std::fflush(stop);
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
