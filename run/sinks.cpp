// The program's outputs beside the report.
#include "run/sinks.h"

#include <filesystem>
#include <vector>

#include "companion/companion.h"
#include "format/format.h"

namespace freqan {
namespace {

class WarningSink : public results::Sink {
 public:
  explicit WarningSink(std::FILE* err) : err_(err) {}
  void begin(const results::Run&) override {}
  void data_set(const results::Run&, const results::DataSet& ds) override {
    for (const std::string& w : ds.warnings) std::fprintf(err_, "freqan: %s\n", w.c_str());
  }
  void end(const results::Run&, bool) override {}

 private:
  std::FILE* err_;
};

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

class PlotsSink : public results::Sink {
 public:
  PlotsSink(std::string dir, plots::Options options, const std::string& json,
            const std::string& csv)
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

}  // namespace

std::unique_ptr<results::Sink> warning_sink(std::FILE* err) {
  return std::make_unique<WarningSink>(err);
}

std::unique_ptr<results::Sink> companion_table_sink(std::FILE* f) {
  return std::make_unique<CompanionTableSink>(f);
}

std::unique_ptr<results::Sink> plots_sink(std::string dir, plots::Options options,
                                          const std::string& json, const std::string& csv) {
  return std::make_unique<PlotsSink>(std::move(dir), std::move(options), json, csv);
}

}  // namespace freqan
