// The program's outputs beside the report.
#include "run/sinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "companion/companion.h"
#include "format/format.h"

namespace freqan {
namespace {

void print(std::FILE* err, const std::string& line) {
  std::fprintf(err, "freqan: %s\n", line.c_str());
}

// The briefs of a data set's findings, one per brief with the subjects it
// concerns ("CSL, LPT3 lost digits (report)"), in the order they arose.
std::string condensed(const std::vector<const results::Message*>& findings) {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const results::Message* m : findings) {
    auto g = std::find_if(groups.begin(), groups.end(),
                          [m](const auto& x) { return x.first == m->brief; });
    if (g == groups.end()) g = groups.insert(groups.end(), {m->brief, {}});
    if (!m->subject.empty() &&
        std::find(g->second.begin(), g->second.end(), m->subject) == g->second.end())
      g->second.push_back(m->subject);
  }
  // The data set's own findings first, then those of a statistic or a law.
  std::stable_partition(groups.begin(), groups.end(),
                        [](const auto& g) { return g.second.empty(); });
  std::string s;
  for (const auto& [brief, subjects] : groups) {
    if (!s.empty()) s += "; ";
    for (size_t i = 0; i < subjects.size(); ++i)
      s += subjects[i] + (i + 1 < subjects.size() ? ", " : " ");
    s += brief;
  }
  return s;
}

std::string counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Writes the heading once from begin() and then one table per data set, passing each piece
// straight to the byte sink, which the caller must keep alive.
class CompanionTableSink : public results::Sink {
 public:
  explicit CompanionTableSink(ByteSink& out) : out_(out) {}
  void begin(const results::Run& run) override { put(companion::table_heading(run)); }
  void data_set(const results::Run& run, const results::DataSet& ds) override {
    put(companion::table(run, ds));
  }
  void end(const results::Run&, bool) override {}

 private:
  void put(const std::string& s) { out_.write(s); }
  ByteSink& out_;
};

}  // namespace

void WarningSink::data_set(const results::Run&, const results::DataSet& ds) {
  using Level = results::Message::Level;
  ++data_sets_;
  std::vector<const results::Message*> findings;
  bool warned = false;
  // Every line in its order; the condensed line of the findings last.
  for (const results::Message& m : ds.warnings) {
    if (m.level == Level::Error) {
      ++errors_;
      print(err_, m.line);
      continue;
    }
    const bool notice = m.level == Level::Notice;
    (notice ? notices_ : warnings_) += 1;
    warned = warned || !notice;
    if (verbosity_ == Verbosity::Verbose)
      print(err_, m.line);
    else if (verbosity_ == Verbosity::Condensed && !notice) {
      if (m.brief.empty())
        print(err_, m.line);
      else
        findings.push_back(&m);
    }
  }
  with_warnings_ += warned;
  if (!findings.empty())
    print(err_,
          "warning: " + results::data_set_name(ds.index, ds.title) + ": " + condensed(findings));
}

void WarningSink::close() {
  if (verbosity_ != Verbosity::Condensed || warnings_ + notices_ == 0) return;
  std::string s = counted(data_sets_, "data set", "data sets") + ": ";
  if (errors_ > 0) s += std::to_string(errors_) + " not analysed, ";
  s += with_warnings_ == 0 ? std::string("none with warnings")
                           : std::to_string(with_warnings_) + " with warnings (" +
                                 counted(warnings_, "line", "lines") + ")";
  if (notices_ > 0) s += ", " + counted(notices_, "notice", "notices");
  print(err_, s + "; --verbose prints each in full, and the JSON keeps every detail");
}

// A file without a name on the plots folder's file system (or, where that
// cannot be, in the system's temporary folder): the kernel removes it when
// the run ends, however it ends.
class SectionFile {
 public:
  explicit SectionFile(const std::string& folder) {
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      std::FILE* f = std::tmpfile();
      if (f == nullptr)
        throw UsageError("cannot create the plots page's sections beside " + folder + ": " +
                         error_text(errno));
      fd_ = ::dup(::fileno(f));
      std::fclose(f);
      if (fd_ < 0)
        throw UsageError("cannot create the plots page's sections: " + error_text(errno));
    }
  }
  ~SectionFile() { ::close(fd_); }
  SectionFile(const SectionFile&) = delete;
  SectionFile& operator=(const SectionFile&) = delete;
  void append(std::string_view s) {
    while (!s.empty()) {
      const ssize_t n = ::write(fd_, s.data(), s.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw UsageError("cannot write the plots page's sections: " + error_text(errno));
      s.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Every section, in the order appended.
  void copy_to(const std::function<void(std::string_view)>& put) {
    char buf[1 << 16];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw UsageError("cannot read the plots page's sections: " + error_text(errno));
      if (n == 0) return;
      put(std::string_view(buf, static_cast<size_t>(n)));
      at += n;
    }
  }

 private:
  int fd_ = -1;
};

std::unique_ptr<results::Sink> companion_table_sink(ByteSink& out) {
  return std::make_unique<CompanionTableSink>(out);
}

PlotsSink::PlotsSink(std::string dir, plots::Options options, const std::string& json,
                     const std::string& csv, Claims& claims)
    : dir_(std::move(dir)), options_(std::move(options)), claims_(claims) {
  json_ = link_to(json);
  csv_ = link_to(csv);
  claims_.output("the plots page", dir_ + "/index.html");
  // Refused before anything is written: a plots folder whose name is taken.
  struct stat s {};
  if (::stat(final_target(dir_).c_str(), &s) == 0 && !S_ISDIR(s.st_mode))
    throw UsageError("cannot create the plots folder " + dir_ + ": " + error_text(ENOTDIR));
}

PlotsSink::~PlotsSink() = default;

void PlotsSink::begin(const results::Run& run) {
  // Three pictures per data set and the families' own, the ratio diagram,
  // two per region (a region with pictures has sites, and a data set is a
  // site of one region at most) and the page.
  size_t per_data_set = 5;
  for (const family::Descriptor* f : options_.families) per_data_set += f->max_pictures();
  folder_ = std::make_unique<TempFolder>(
      dir_, "the plots folder", per_data_set * static_cast<size_t>(std::max(run.npoint, 0)) + 2);
  sections_ = std::make_unique<SectionFile>(folder_->path());
}

// Every data set has its pictures, skipped ones too: they show the sound fits.
PlotsSink::Rendered PlotsSink::render(const results::Run& run, const results::DataSet& ds) const {
  Rendered r;
  r.plot = plots::svg(run, ds, options_);
  r.panel = plots::panel_svg(run, ds, options_);
  r.series = plots::series_svg(run, ds, options_);
  plots::Pictures pictures{plots::picture(plots::svg_file_name(ds.index), r.plot),
                           plots::picture(plots::panel_file_name(ds.index), r.panel),
                           plots::picture(plots::series_file_name(ds.index), r.series),
                           {}};
  for (const results::Section& s : ds.sections) {
    std::vector<family::FigureLink>& links = pictures.sections.emplace_back();
    if (s.owner == nullptr) continue;
    for (family::Figure& f : s.owner->pictures(run, ds, s)) {
      const plots::Picture p = plots::picture(f.file, f.svg);
      links.push_back({p.file, p.width, p.height});
      r.figures.push_back(std::move(f));
    }
  }
  r.entry = plots::entry(run, ds, options_, pictures);
  return r;
}

void PlotsSink::prepare(const results::Run& run, const results::DataSet& ds) {
  ahead_.put(ds.index, render(run, ds));
}

void PlotsSink::data_set(const results::Run& run, const results::DataSet& ds) {
  std::optional<Rendered> r = ahead_.take(ds.index);
  if (!r) r = render(run, ds);
  plots::Picture p;
  write(p, plots::svg_file_name(ds.index), r->plot);
  write(p, plots::panel_file_name(ds.index), r->panel);
  write(p, plots::series_file_name(ds.index), r->series);
  for (const family::Figure& f : r->figures) write(p, f.file, f.svg);
  sections_->append(r->entry.html);
  r->entry.html = std::string();
  entries_.push_back(std::move(r->entry));
}

void PlotsSink::end(const results::Run& run, bool) {
  if (!folder_) begin(run);
  plots::RunPictures pictures;
  std::vector<plots::RatioPoint> points;
  for (const plots::Entry& e : entries_)
    if (e.ratios) points.push_back(*e.ratios);
  if (!points.empty())
    write(pictures.ratios, plots::ratios_file_name(),
          plots::ratio_svg(points, "L-moment ratio diagram of the data sets"));
  for (const plots::RegionFigures& f : plots::region_figures(run)) {
    plots::RegionPictures& r = pictures.regions.emplace_back();
    if (f.ratios.file.empty()) continue;
    write(r.ratios, f.ratios.file, f.ratios.svg);
    write(r.growth, f.growth.file, f.growth.svg);
  }
  // The page without the sections, which then go in where they belong:
  // after every other part of <main>.
  const std::string page = plots::index_html(run, entries_, json_, csv_, pictures);
  const size_t at = page.rfind("</main>\n");
  if (at == std::string::npos) throw std::logic_error("the plots page has no <main>");
  folder_->add_streamed("index.html", [&](const std::function<void(std::string_view)>& put) {
    put(std::string_view(page).substr(0, at));
    sections_->copy_to(put);
    put(std::string_view(page).substr(at));
  });
}

void PlotsSink::write(plots::Picture& p, const std::string& file, const std::string& svg) {
  claims_.output("the plot file", dir_ + "/" + file);
  folder_->add(file, svg);
  p = plots::picture(file, svg);
}

void PlotsSink::add_to(Commit& c) {
  if (folder_) folder_->add_to(c, "index.html");
}

// The name of another output as the page links it: relative to the folder.
std::string PlotsSink::link_to(const std::string& name) const {
  // Standard output has no file to link to, so it gives an empty link just as an unwritten output
  // does.
  if (name.empty() || name == "-") return "";
  std::error_code ec;
  // For example, "out/run.json" seen from the folder "out/plots" becomes "../run.json".
  const std::filesystem::path rel = std::filesystem::relative(
      std::filesystem::absolute(name, ec), std::filesystem::absolute(dir_, ec), ec);
  return ec ? std::filesystem::absolute(name, ec).string() : rel.string();
}

}  // namespace freqan
