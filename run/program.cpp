// The program: the command line, the channels and every output file, the
// one place where errors become "freqan: ..." lines and exit statuses.
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "plots/plots.h"
#include "run/run.h"

namespace freqan {
namespace {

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

// An output file and the sink that writes into it.
struct Output {
  std::unique_ptr<OutputFile> file;
  std::unique_ptr<results::Sink> sink;
};

Output open_output(Claims& claims, const std::string& name, const char* what, std::FILE* out) {
  claims.output(what, name, name == "-" ? stream_id(out) : file_id(name),
                name == "-" ? Claims::Stream::Out : Claims::Stream::None);
  Output m;
  m.file = std::make_unique<OutputFile>(name, what, out);
  return m;
}

// The plain-text table of legacy against companion values.
class CompanionTableSink : public results::Sink {
 public:
  explicit CompanionTableSink(std::FILE* f) : f_(f) {}
  void begin(const results::Run& run) override { put(companion::table_heading(run)); }
  void data_set(const results::Run& run, const results::DataSet& ds) override {
    put(companion::table(run, ds));
  }
  void end(const results::Run&, bool) override {}

 private:
  void put(const std::string& s) { std::fwrite(s.data(), 1, s.size(), f_); }
  std::FILE* f_;
};

// The plots: one SVG per analysed data set, written as soon as the data set
// is done, and the page at the end.  Each file replaces its name only when
// it is complete.
class PlotsSink : public results::Sink {
 public:
  PlotsSink(std::string dir, plots::Options options, std::string json, std::string csv)
      : dir_(std::move(dir)), options_(std::move(options)) {
    json_ = link_to(json);
    csv_ = link_to(csv);
  }
  void begin(const results::Run&) override {}
  void data_set(const results::Run& run, const results::DataSet& ds) override {
    std::string file;
    if (ds.status == results::Status::Ok) {
      file = plots::svg_file_name(ds.index);
      write(file, plots::svg(run, ds, options_));
    }
    entries_.push_back(plots::entry(run, ds, file));
  }
  void end(const results::Run& run, bool) override {
    write("index.html", plots::index_html(run, entries_, json_, csv_), true);
  }

 private:
  // The name of another output as the page links it: relative to the folder.
  std::string link_to(const std::string& name) const {
    if (name.empty() || name == "-") return "";
    std::error_code ec;
    const std::filesystem::path rel = std::filesystem::relative(
        std::filesystem::absolute(name, ec), std::filesystem::absolute(dir_, ec), ec);
    return ec ? std::filesystem::absolute(name, ec).string() : rel.string();
  }
  // The plots are cheap to make again: no sync per file (a thousand syncs
  // would double the run), only the page is synced.
  void write(const std::string& file, const std::string& text, bool durable = false) {
    OutputFile f(dir_ + "/" + file, "the plot file", nullptr);
    std::fwrite(text.data(), 1, text.size(), f.stream());
    f.commit(durable);
  }
  std::string dir_;
  plots::Options options_;
  std::string json_, csv_;
  std::vector<plots::Entry> entries_;
};

void make_plots_folder(const std::string& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return;
  if (!std::filesystem::create_directory(dir, ec))
    throw UsageError("cannot create the plots folder " + dir + ": " +
                     (ec ? ec.message() : std::string("it exists and is not a folder")));
}

plots::Options plot_options(const Options& opt) {
  plots::Options p;
  p.paper = *plots::paper_by_name(opt.paper);
  p.scale = opt.scale == "log"      ? plots::Scale::Log
            : opt.scale == "linear" ? plots::Scale::Linear
                                    : plots::Scale::Auto;
  p.plotting_position = *plots::plotting_position_by_name(opt.plotting_position);
  if (!opt.band.empty()) p.band = results::kDistNames[*plots::distribution_by_name(opt.band) - 1];
  return p;
}

companion::Options companion_options(const Options& opt) {
  companion::Options c;
  // The fits are asked for by every output that shows them.
  c.fit = !opt.json.empty() || !opt.companion_table.empty() || opt.confidence.has_value();
  c.confidence = opt.confidence;
  c.replicates = opt.replicates;
  if (opt.seed) c.seed = *opt.seed;
  return c;
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

// The companion for every data set, and a warning for every legacy value it
// does not confirm.
ResultsCollector::Enrich companion_step(const companion::Options& c, std::FILE* err) {
  return [c, err](const results::Run& run, results::DataSet& ds) {
    companion::run(run, ds, c);
    for (const results::Disagreement& d : ds.disagreements)
      std::fprintf(err,
                   "freqan: warning: data set %d (\"%s\"): %s = %s differs from its sound value "
                   "%s by more than its tolerance %s: the report's single-precision arithmetic "
                   "lost digits here\n",
                   ds.index, ds.title.c_str(), d.quantity.c_str(), number(d.legacy).c_str(),
                   number(d.companion).c_str(), number(d.tolerance).c_str());
  };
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

int run_program(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  Options opt;
  if (int rc = parse_command_line(argc, argv, opt, out, err); rc >= 0) return rc;

  auto ws = std::make_unique<Workspace>();  // zero-filled
  ws->WARN = err;
  bool on_console = false;
  int status = kExitOk;
  Claims claims;
  Output json, csv, table;
  std::unique_ptr<results::Sink> plots;
  try {
    NameSource source(opt.names, in, out);
    const std::string deck_name = source.next(5);
    std::unique_ptr<Deck> deck = open_deck_named(deck_name, in);
    deck->set_warnings(err, opt.strict);
    claims.deck(deck_name, deck_id(deck_name, in));
    std::vector<results::Sink*> sinks;
    if (!opt.json.empty()) {
      json = open_output(claims, opt.json, "the JSON output", out);
      json.sink = results::json_sink(json.file->stream());
      sinks.push_back(json.sink.get());
    }
    if (!opt.csv.empty()) {
      csv = open_output(claims, opt.csv, "the CSV output", out);
      csv.sink = results::csv_sink(csv.file->stream(), opt.confidence.has_value());
      sinks.push_back(csv.sink.get());
    }
    if (!opt.companion_table.empty()) {
      table = open_output(claims, opt.companion_table, "the companion table", out);
      table.sink = std::make_unique<CompanionTableSink>(table.file->stream());
      sinks.push_back(table.sink.get());
    }
    if (!opt.plots_dir.empty()) {
      const std::string page = opt.plots_dir + "/index.html";
      claims.output("the plots page", page, file_id(page), Claims::Stream::None);
      make_plots_folder(opt.plots_dir);
      plots = std::make_unique<PlotsSink>(opt.plots_dir, plot_options(opt), opt.json, opt.csv);
      sinks.push_back(plots.get());
    }
    ResultsCollector collector(deck_name, sinks, companion_step(companion_options(opt), err));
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
    // the report and in the other outputs.
    auto keep_what_was_written = [&](bool complete) {
      sink.finish();
      collector.end(complete);
      for (Output* o : {&json, &csv, &table})
        if (o->file) o->file->commit();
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
