// The results record of each data set, filled from the workspace: the sample
// and controls, the statistics and fits as the report prints them (taken
// before the goodness-of-fit section can change a parameter), then the tests
// and verdicts of the fit-summary table.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "run/run.h"

namespace freqan {
namespace {

using results::Named;

std::string trimmed(const char* c, int len) {
  int end = len;
  while (end > 0 && c[end - 1] == ' ') --end;
  int start = 0;
  while (start < end && c[start] == ' ') ++start;
  return std::string(c + start, end - start);
}

bool is_year(const std::string& label) {
  if (label.empty() || label.size() > 4) return false;
  for (char c : label)
    if (c < '0' || c > '9') return false;
  return std::atoi(label.c_str()) > 0;
}

// The deck's sample as the user has it: each value's decimal text with the
// point moved back by the scale the title records (so that no binary value
// is divided), and years as times when every label is one.
sample::Sample deck_sample(const Workspace& ws, const results::Run& run,
                           const results::DataSet& ds) {
  sample::Sample s;
  // The name without the note of the units.
  const bool noted = ds.units.scale != 1 || !results::units_of_title(ds.title).unit.empty();
  s.name = noted ? ds.title.substr(0, ds.title.rfind('(')) : ds.title;
  while (!s.name.empty() && s.name.back() == ' ') s.name.pop_back();
  s.unit = ds.units.unit;
  s.scale = ds.units.scale;
  s.source = {run.deck, sample::Format::Deck};
  const bool years = std::all_of(ds.labels.begin(), ds.labels.end(), is_year);
  s.time_unit = years ? sample::TimeUnit::Year : sample::TimeUnit::Steps;
  const int places = -static_cast<int>(std::lround(std::log10(ds.units.scale)));
  for (size_t i = 0; i < ds.labels.size(); ++i) {
    sample::Observation o;
    o.label = ds.labels[i];
    o.time = years ? std::atoi(o.label.c_str()) : static_cast<double>(i + 1);
    const std::string written = i < ws.XTEXT.size() ? ws.XTEXT[i] : std::string();
    o.text = sample::shift_decimal(written, places).value_or(std::string());
    o.value = sample::parse_number(o.text);
    s.observations.push_back(std::move(o));
  }
  return s;
}

void fill_sample(const Workspace& ws, const results::Run& run, results::DataSet& ds) {
  ds.index = ws.DSET;
  ds.title = trimmed(ws.DTITLE.c, kTitleLen);
  ds.units = results::units_of_title(ds.title);
  if (ds.units.unit.empty()) ds.units.unit = run.unit;
  ds.n = ws.NDATA;
  results::Controls& c = ds.controls;
  for (int k = 1; k <= kNumDist; ++k) c.iopt1[k - 1] = ws.quant.IOPT1(k);
  for (int g = 1; g <= 2; ++g) {
    c.ndf[g - 1] = ws.NDF(g);
    c.chit95[g - 1] = ws.CHIT95(g);
    c.chit99[g - 1] = ws.CHIT99(g);
  }
  c.dn05 = ws.ks.DN05;
  c.dn01 = ws.ks.DN01;
  c.iwaib1 = ws.analy.IWAIB1;
  c.iwaib2 = ws.analy.IWAIB2;
  c.ncp = ws.NCP;
  c.ncmi = ws.NCMI;
  c.ncli = ws.NCLI;
  c.jopt1 = ws.JOPT1;
  c.iprn2 = ws.IPRN2;
  c.iprn3 = ws.IPRN3;
  ds.labels.clear();
  ds.values.clear();
  for (int i = 1; i <= ws.NDATA; ++i) {
    ds.labels.push_back(trimmed(ws.DNAME(i).c, 8));
    ds.values.push_back(ws.XORIG(i));
  }
  ds.sample = deck_sample(ws, run, ds);
}

void fill_statistics(const Workspace& ws, results::DataSet& ds) {
  const Param& p = ws.param;
  const Analy& a = ws.analy;
  ds.statistics = {{"SM1", p.SM1},   {"SD1", p.SD1},   {"SD2", p.SD2}, {"CSX", p.CSX},
                   {"SM4", p.SM4},   {"SLD2", p.SLD2}, {"CSL", p.CSL}, {"TX", a.TX},
                   {"TX2", a.TX2},   {"TX3", a.TX3},   {"TLX", a.TLX}, {"TLX2", a.TLX2},
                   {"TLX3", a.TLX3}, {"XM2", a.XM2},   {"XM3", a.XM3}, {"LXM2", a.LXM2},
                   {"LXM3", a.LXM3}};
}

std::vector<Named> parameters(const Workspace& ws, int k) {
  const Param& p = ws.param;
  const Quant& q = ws.quant;
  const Analy& a = ws.analy;
  switch (k) {
    case 1:
    case 6:
      return {{"SM1", p.SM1}, {"SD2", p.SD2}};
    case 2:
      return {{"SM4", p.SM4}, {"SLD2", p.SLD2}};
    case 3:
      return {{"DLAM1", p.DLAM1}, {"SDA2", p.SDA2}, {"A", p.A}, {"AOR", a.AOR}};
    case 4:
      return {{"LOG(XO+B)", p.LOGXOB}, {"RAIW", p.RAIW}, {"B", p.B}, {"BOR", a.BOR}};
    case 5:
      return {{"XO", q.XO}, {"RAGU", q.RAGU}, {"YM", q.YM}, {"SY", q.SY}};
    case 7:
      return {{"SM1", p.SM1}, {"SD2", p.SD2}, {"CSX", p.CSX}};
    case 8:
      return {{"SM4", p.SM4}, {"SLD2", p.SLD2}, {"CSL", p.CSL}};
    default:
      return {{"SM1", p.SM1},     {"SD2", p.SD2},   {"CSX", p.CSX},
              {"ALPHA", q.ALPHA}, {"BALP", q.BALP}, {"AALP", q.AALP}};
  }
}

// Frequency factors, quantiles and (for the logarithmic methods) the
// logarithm tables of distribution k.
struct Tables {
  const Table<float, kMaxFreq>* factor;
  const Table<float, kMaxFreq>* value;
  const Table<float, kMaxFreq>* log;
};

Tables tables(const Workspace& ws, int k) {
  const Quant& q = ws.quant;
  switch (k) {
    case 1:
      return {&ws.KZ1, &q.XP1, nullptr};
    case 2:
      return {&ws.KZ1, &q.XP2, &q.XL2};
    case 3:
      return {&ws.KZ1, &q.XP3, &q.XL3};
    case 4:
      return {&q.KZ4, &q.XP4, &q.XL4};
    case 5:
      return {&q.KZ5, &q.XP5, nullptr};
    case 6:
      return {&q.KZ6, &q.XP6, nullptr};
    case 7:
      return {&q.KZ7, &q.XP7, nullptr};
    case 8:
      return {&q.KZ8, &q.XP8, &q.XL8};
    default:
      return {&q.KZ9, &q.XP9, nullptr};
  }
}

bool et3_out_of_range(const Workspace& ws, int k) { return k == 9 && ws.param.CSXOUT == 1.0f; }

void fill_fit(const Workspace& ws, int k, results::Distribution& d) {
  d = results::Distribution{};
  d.k = k;
  d.name = laws::method_law(k).name;
  d.analysed = ws.quant.IOPT1(k) != 1;
  if (!d.analysed) return;
  d.parameters = parameters(ws, k);
  if (et3_out_of_range(ws, k)) {
    d.parameters.resize(3);  // the moments; ET3's own parameters were not computed
    d.notices.push_back("not fitted: the skewness CSX = " + number_text(ws.param.CSX) +
                        " lies outside the range -1.02 to 4.179415 of the method");
    return;
  }
  d.fitted = true;
  const Tables t = tables(ws, k);
  for (int i = 1; i <= ws.NFREQ; ++i) {
    results::Quantile q;
    q.return_period = ws.FREQ(i);
    q.factor = (*t.factor)(i);
    q.value = (*t.value)(i);
    if (t.log != nullptr) q.log = (*t.log)(i);
    d.quantiles.push_back(q);
  }
}

const char* const kTestNames[] = {"chi-square test", "Kolmogorov-Smirnov test", "standard error"};

bool pearson_failed(const Workspace& ws, int k) {
  if (k == 7) return ws.F7CHI == 1.0f || ws.F7KS == 1.0f;
  if (k == 8) return ws.F8CHI == 1.0f || ws.F8KS == 1.0f;
  return false;
}

bool verdict_given(const Text8& t) { return t == kOk || t == kNotOk; }

// Why a test of a fitted, analysed distribution has no result.
std::string missing_reason(const Workspace& ws, const std::vector<TestNotice>& notices, int k,
                           int test) {
  for (const TestNotice& n : notices)
    if (n.dist == k && n.test == test)
      return std::string(kTestNames[test]) + " not available: " + n.cause;
  if (pearson_failed(ws, k))
    return std::string(kTestNames[test]) +
           " not available: the Pearson type 3 variate solver did not converge";
  return std::string(kTestNames[test]) + " not available";
}

void fill_tests(const Workspace& ws, const std::vector<TestNotice>& notices, int k,
                results::Distribution& d) {
  if (!d.analysed || !d.fitted) return;
  if (ws.NOGOF == 1) return;  // said once for the data set
  const GofSummary& gs = ws.gs;
  d.pearson_solver_failed = pearson_failed(ws, k);
  if (ws.NOCHI == 1) {
    d.notices.push_back("chi-square test not run (NOCHI = 1)");
  } else if (verdict_given(gs.GCHR95(k))) {
    d.chi_square = results::ChiSquare{gs.GCHSQ(k),         ws.NDF(laws::chi_square_group(k)),
                                      gs.GCHL95(k),        gs.GCHL99(k),
                                      gs.GCHR95(k) == kOk, gs.GCHR99(k) == kOk};
  } else {
    d.notices.push_back(missing_reason(ws, notices, k, TestNotice::ChiSquare));
  }
  if (ws.NOKS == 1) {
    d.notices.push_back("Kolmogorov-Smirnov test not run (NOKS = 1)");
  } else if (verdict_given(gs.GKSR05(k))) {
    d.kolmogorov_smirnov = results::KolmogorovSmirnov{gs.GDNMAX(k), gs.GKSL05(k), gs.GKSL01(k),
                                                      gs.GKSR05(k) == kOk, gs.GKSR01(k) == kOk};
  } else {
    d.notices.push_back(missing_reason(ws, notices, k, TestNotice::KolmogorovSmirnov));
  }
  bool se_missing = d.pearson_solver_failed;
  for (const TestNotice& n : notices)
    if (n.dist == k && n.test == TestNotice::StandardError) se_missing = true;
  if (ws.NOSERR == 1) {
    d.notices.push_back("standard error not run (NOSERR = 1)");
  } else if (se_missing) {
    d.notices.push_back(missing_reason(ws, notices, k, TestNotice::StandardError));
  } else {
    d.standard_error = gs.GSE(k);
  }
}

// The causes the goodness-of-fit section gives when the fitted law's support
// leaves out a class or an observation (a class bound or a value below the
// lower bound, a logarithm of a value at or below the law's lower end, a
// class of expected count zero): the test cannot exist, which is a fact to
// record, not a fault of the data.
bool excluded_by_support(const std::string& cause) {
  for (const char* s :
       {"lies below the fitted lower bound", "is not positive", "has the expected count zero"})
    if (cause.find(s) != std::string::npos) return true;
  return false;
}

// A line the legacy analysis or the deck wrote.  The goodness-of-fit
// section's "DATA SET: DIST: TEST not available: CAUSE" is condensed under
// the distribution's name, and is a notice where the law's support rules
// the test out.
results::Message captured_message(std::string line, const std::vector<TestNotice>& notices) {
  using Level = results::Message::Level;
  for (const TestNotice& n : notices) {
    const std::string name(laws::method_law(n.dist).name);
    const std::string what = std::string(kTestNames[n.test]) + " not available";
    if (!line.ends_with("): " + name + ": " + what + ": " + n.cause)) continue;
    if (!excluded_by_support(n.cause)) return {Level::Warning, std::move(line), name, what};
    static const std::string kWarning = "warning: ";
    if (line.starts_with(kWarning)) line.replace(0, kWarning.size(), "notice: ");
    return {Level::Notice, std::move(line), name, what};
  }
  return {Level::Warning, std::move(line), "", ""};
}

}  // namespace

void RecordBuilder::fitted(const Workspace& ws) {
  ds_ = results::DataSet{};
  fill_sample(ws, run_, ds_);
  fill_statistics(ws, ds_);
  for (int k = 1; k <= kNumDist; ++k) fill_fit(ws, k, ds_.distributions[k - 1]);
}

void RecordBuilder::finished(const Workspace& ws) {
  if (ws.NOGOF == 1) ds_.notices.push_back("goodness-of-fit section not run (NOGOF = 1)");
  for (int k = 1; k <= kNumDist; ++k) fill_tests(ws, ws.NOTICES, k, ds_.distributions[k - 1]);
}

void RecordBuilder::skipped(const Workspace& ws, const DataError& e) {
  ds_ = results::DataSet{};
  fill_sample(ws, run_, ds_);
  // Which distributions the data set asks for, for the sound analysis that
  // does not stop where single precision does.
  for (int k = 1; k <= kNumDist; ++k) {
    results::Distribution& d = ds_.distributions[k - 1];
    d.k = k;
    d.name = laws::method_law(k).name;
    d.analysed = ws.quant.IOPT1(k) != 1;
  }
  ds_.status = results::Status::Skipped;
  ds_.reason = e.cause;
}

results::DataSet RecordBuilder::take() {
  results::DataSet ds = std::move(ds_);
  ds_ = results::DataSet{};
  return ds;
}

ResultsCollector::ResultsCollector(std::string deck_name, analysis::Pipeline& pipeline,
                                   WarningCapture* warnings)
    : builder_(run_), pipeline_(pipeline), warnings_(warnings) {
  run_.version = FREQAN_VERSION;
  run_.deck = std::move(deck_name);
}

void ResultsCollector::header(const Workspace& ws) {
  run_.title = trimmed(ws.RTITLE.c, kTitleLen);
  run_.return_periods.clear();
  for (int i = 1; i <= ws.NFREQ; ++i) run_.return_periods.push_back(ws.FREQ(i));
  run_.npoint = ws.NPOINT;
  run_.iplot = ws.IPLOT;
  run_.nogof = ws.NOGOF;
  run_.nochi = ws.NOCHI;
  run_.noks = ws.NOKS;
  run_.noserr = ws.NOSERR;
  run_.header_read = true;
  pipeline_.begin(run_);
}

void ResultsCollector::fitted(const Workspace& ws) { builder_.fitted(ws); }

void ResultsCollector::finished(const Workspace& ws) {
  builder_.finished(ws);
  deliver(ws.NOTICES);
}

void ResultsCollector::skipped(const Workspace& ws, const DataError& e) {
  builder_.skipped(ws, e);
  deliver({}, skip_announcement(e));
}

std::string ResultsCollector::skip_announcement(const DataError& e) const {
  return announce_skips_ ? std::string("cannot analyse ") + e.what() : std::string();
}

void ResultsCollector::end(const Workspace& ws, bool complete, bool analyse_run) {
  if (!pipeline_.started()) {
    if (ws.RTITLE.c[0] != '\0') run_.title = trimmed(ws.RTITLE.c, kTitleLen);
    pipeline_.begin(run_);
  }
  pipeline_.end(complete, analyse_run);
}

void ResultsCollector::add_warnings(results::DataSet& ds, std::vector<std::string> lines,
                                    const std::vector<TestNotice>& notices,
                                    const std::string& error) {
  for (std::string& line : lines) ds.warnings.push_back(captured_message(std::move(line), notices));
  if (!error.empty()) ds.warnings.push_back({results::Message::Level::Error, error, "", ""});
}

void ResultsCollector::deliver(const std::vector<TestNotice>& notices, const std::string& error) {
  results::DataSet ds = builder_.take();
  add_warnings(ds, warnings_ != nullptr ? warnings_->take() : std::vector<std::string>(), notices,
               error);
  pipeline_.add(std::move(ds));
}

void ResultsCollector::add(results::DataSet ds) { pipeline_.add_prepared(std::move(ds)); }

WarningCapture::WarningCapture() : f_(open_memstream(&buf_, &len_)) {
  if (f_ == nullptr) throw std::bad_alloc();
}

WarningCapture::~WarningCapture() {
  std::fclose(f_);
  std::free(buf_);
}

std::vector<std::string> WarningCapture::take() {
  std::fflush(f_);
  std::vector<std::string> lines = std::move(held_);
  held_.clear();
  static const std::string kPrefix = "freqan: ";
  while (taken_ < len_) {
    size_t end = std::string_view(buf_ + taken_, len_ - taken_).find('\n');
    end = end == std::string_view::npos ? len_ : taken_ + end;
    std::string line(buf_ + taken_, end - taken_);
    if (line.rfind(kPrefix, 0) == 0) line.erase(0, kPrefix.size());
    lines.push_back(std::move(line));
    taken_ = end + 1;
  }
  return lines;
}

void WarningCapture::hold(std::vector<std::string> lines) {
  held_.insert(held_.end(), std::make_move_iterator(lines.begin()),
               std::make_move_iterator(lines.end()));
}

void WarningCapture::flush_to(std::FILE* err) {
  for (const std::string& l : take())
    if (err != nullptr) std::fprintf(err, "freqan: %s\n", l.c_str());
}

}  // namespace freqan
