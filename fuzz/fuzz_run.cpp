// Whole runs over arbitrary decks.
//
// An input is a deck, or (first byte 0x01) the description of one: the bytes
// then choose the controls, the return periods and the sample values (floats
// from 2^-40 to 2^40 over a few binades or many, ties included), and the deck
// is written from them, so that every input reaches the analysis.  The deck
// runs through run_deck as the program runs it (a data set that cannot be
// analysed is skipped) with a fresh zero-filled workspace, an in-memory
// report, and the results record of every data set going through the
// companion check into the JSON and CSV writers.  A bad deck (DeckError) is
// an expected outcome.  Findings (abort): any other exception, a sanitizer
// report, a value that is not finite handed to a write operation, "nan"/"inf"
// in the report, a report line wider than 170 characters, or a JSON document
// that is not valid JSON.
//
// Non-finite values are caught where they enter a write operation: the link
// wraps Report::write (-Wl,--wrap), so every real that any section hands to
// the report passes the checks below first.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "run/run.h"

namespace {

[[noreturn]] void finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_run: %s: %s\n", what, detail.c_str());
  std::abort();
}

void check_finite(float v) {
  if (!std::isfinite(v)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    finding("a value that is not finite is written to the report", buf);
  }
}

// Letters of "nan" and "inf" can come from the deck's own titles and labels,
// which the report echoes.  No numeric field of the deck takes an N, so every
// N of the input is replaced by M: after that, "nan" or "inf" in the report
// can only come from the program.
std::string neutralised(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text) {
    if (c == 'n') c = 'm';
    if (c == 'N') c = 'M';
  }
  return text;
}

// The widest record of the report has 166 characters; the layout promises
// at most 170.
constexpr size_t kMaxLine = 170;

void check_report(const std::string& report) {
  for (size_t start = 0; start < report.size();) {
    size_t end = report.find("\r\n", start);
    if (end == std::string::npos) end = report.size();
    if (end - start > kMaxLine)
      finding("a report line is wider than 170 characters", report.substr(start, end - start));
    start = end + 2;
  }
  static const char* const kBad[] = {"nan", "inf", "NaN", "INF", "NAN", "Inf"};
  for (const char* bad : kBad) {
    size_t at = report.find(bad);
    if (at == std::string::npos) continue;
    size_t start = report.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    finding("the report holds a value that is not a number",
            report.substr(start, report.find('\n', at) - start));
  }
}

int wrapped_calls = 0;

}  // namespace

// The wrapped write operation: every real of every value list that reaches
// the report is checked before the real write runs.

extern "C" {
void __real__ZN6freqan6Report5writeERKNS_6FormatERKNS_6ValuesE(freqan::Report* self,
                                                               const freqan::Format& f,
                                                               const freqan::Values& v);

void __wrap__ZN6freqan6Report5writeERKNS_6FormatERKNS_6ValuesE(freqan::Report* self,
                                                               const freqan::Format& f,
                                                               const freqan::Values& v) {
  for (int k = 0; k < v.size(); ++k) {
    if (v[k].type != freqan::Value::Type::Real) continue;
    ++wrapped_calls;
    check_finite(v[k].r);
  }
  __real__ZN6freqan6Report5writeERKNS_6FormatERKNS_6ValuesE(self, f, v);
}
}

namespace {

// Runs one deck; a DeckError is an expected outcome.
std::string run(std::string text) {
  auto ws = std::make_unique<freqan::Workspace>();  // zero-filled
  ws->WARN = nullptr;
  freqan::Deck deck(std::move(text), "fuzz.deck");
  freqan::MemorySink sink;
  freqan::Report rep(sink);
  freqan::StringSink json, csv;
  auto json_sink = freqan::results::json_sink(json, {"companion"}, {});
  auto csv_sink = freqan::results::csv_sink(csv);
  freqan::analysis::Settings fit;
  fit.fits = true;
  freqan::analysis::Pool pool(1);
  std::vector<std::unique_ptr<freqan::analysis::DataSetAnalysis>> analyses;
  analyses.push_back(freqan::companion::make_analysis(fit));
  freqan::analysis::Pipeline pipeline(std::move(analyses), {}, {json_sink.get(), csv_sink.get()},
                                      pool);
  freqan::ResultsCollector collector("fuzz.deck", pipeline);
  bool complete = false;
  try {
    freqan::run_deck(*ws, deck, rep, &collector, true);
    complete = true;
  } catch (const freqan::DeckError&) {
  } catch (const std::exception& e) {
    finding("unexpected exception", e.what());
  }
  collector.end(*ws, complete);
  const std::string& doc = json.text;
  if (!doc.empty() && !nlohmann::json::accept(doc)) finding("the JSON is not valid", doc);
  return sink.text;
}

// A run that prints reals: if none of them passed the wrappers, the link did
// not wrap the library's calls and the finiteness check would be blind.
const char kProbe[] =
    "PROBE\n       1       2\n       2     100\nSET\n\n       2       1\n"
    "   5.991   9.210   3.841   6.635\n   0.500   0.600\n\n"
    "       4       3       5       5       0       1       1\n\n"
    "   10.00   12.50   30.00   17.25\n";

// Deck text from the bytes after the first: every field fits its columns.
class DeckWriter {
 public:
  DeckWriter(const uint8_t* data, size_t size) : in_(data, size) {}

  std::string deck() {
    const int npoint = in_.ConsumeIntegralInRange(1, 3);
    const int nfreq = in_.ConsumeIntegralInRange(0, 36);
    const uint8_t gof = in_.ConsumeIntegral<uint8_t>();
    add("FUZZ RUN");
    ints({npoint, nfreq, in_.ConsumeIntegralInRange(-3, 6), gof & 1 ? 1 : 0, gof & 2 ? 1 : 0,
          gof & 4 ? 1 : 0, gof & 8 ? 1 : 0});
    std::vector<int> freq;
    for (int i = 0; i < nfreq; ++i) freq.push_back(in_.ConsumeIntegralInRange(2, 9999));
    ints(freq, 10);
    for (int d = 0; d < npoint; ++d) data_set();
    return text_;
  }

 private:
  void add(const std::string& line) { text_ += line + "\n"; }

  void ints(const std::vector<int>& v, size_t per = 9) {
    std::string line;
    char b[16];
    for (size_t k = 0; k < v.size(); ++k) {
      std::snprintf(b, sizeof b, "    %4d", v[k]);
      line += b;
      if ((k + 1) % per == 0 && k + 1 < v.size()) add(line), line.clear();
    }
    add(line);
  }

  // A real of an F8.3 field, three decimals, from -999.999 to 9999.999.
  std::string limit() {
    char b[16];
    std::snprintf(b, sizeof b, "%8.3f", in_.ConsumeIntegralInRange(-999999, 9999999) / 1000.0);
    return b;
  }

  float sample_value() {
    if (have_last_ && in_.ConsumeIntegralInRange(0, 3) == 0) return last_;  // a tie
    const uint32_t m = in_.ConsumeIntegral<uint32_t>() & 0x7fffff;
    const int e = std::min(base_ + in_.ConsumeIntegralInRange(0, spread_), 39);
    last_ = std::ldexp(1.0f + static_cast<float>(m) / 8388608.0f, e);
    have_last_ = true;
    return last_;
  }

  void data_set() {
    add("FUZZ SET");
    const int iopt = in_.ConsumeIntegralInRange(0, 511);
    std::vector<int> sw;
    for (int k = 0; k < 9; ++k) sw.push_back(iopt >> k & 1);
    ints(sw);
    ints({in_.ConsumeIntegralInRange(-2, 20), in_.ConsumeIntegralInRange(-2, 20)});
    add(limit() + limit() + limit() + limit());
    add(limit() + limit());
    ints({in_.ConsumeIntegralInRange(0, 2), in_.ConsumeIntegralInRange(0, 3)});
    const int n = in_.ConsumeIntegralInRange(3, 200);
    // Binades of the sample: mostly a few, sometimes up to forty.
    base_ = in_.ConsumeIntegralInRange(-40, 39);
    spread_ = in_.ConsumeIntegralInRange(0, 3) == 0 ? in_.ConsumeIntegralInRange(0, 40)
                                                    : in_.ConsumeIntegralInRange(0, 4);
    ints({n, in_.ConsumeIntegralInRange(0, 19), in_.ConsumeIntegralInRange(-999, 9999),
          in_.ConsumeIntegralInRange(-999, 9999), 1, in_.ConsumeIntegralInRange(0, 2),
          in_.ConsumeIntegralInRange(0, 1)});
    for (int k = 0; k < (n + 4) / 5; ++k) add("");
    std::string line;
    char b[32];
    for (int i = 1; i <= n; ++i) {
      // Nine significant digits: the text reads back as the same float.
      std::snprintf(b, sizeof b, "%16.8E", static_cast<double>(sample_value()));
      line += b;
      if (i % 5 == 0 || i == n) add(line), line.clear();
    }
  }

  FuzzedDataProvider in_;
  std::string text_;
  int base_ = 0, spread_ = 0;
  float last_ = 1.0f;
  bool have_last_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  run(kProbe);
  if (wrapped_calls == 0) finding("the write operation's entries are not wrapped", "link options");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == 0x01) {
    std::string text = DeckWriter(data + 1, size - 1).deck();
    // FUZZ_RUN_DECK=1 shows the deck an input stands for (to turn a finding into a test).
    if (std::getenv("FUZZ_RUN_DECK") != nullptr) std::fputs(text.c_str(), stderr);
    check_report(run(std::move(text)));
  } else {
    check_report(run(neutralised(data, size)));
  }
  return 0;
}
