// Test fixtures of the goodness-of-fit section: a zero-filled workspace with
// the run controls of one data set, optionally taken through the sample
// statistics and the fitting step, a report in memory and a captured warning
// stream.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dist/dist.h"
#include "format/format.h"
#include "run/workspace.h"
#include "stats/stats.h"

namespace freqan::testing {

// Warnings written through data_warning(), collected in memory.
class WarningCapture {
 public:
  WarningCapture() { f_ = open_memstream(&buf_, &size_); }
  ~WarningCapture() {
    std::fclose(f_);
    std::free(buf_);
  }
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;
  std::FILE* stream() { return f_; }
  std::string text() {
    std::fflush(f_);
    return std::string(buf_, size_);
  }

 private:
  char* buf_ = nullptr;
  size_t size_ = 0;
  std::FILE* f_;
};

// A workspace with the controls of one data set titled "TEST": every
// distribution on, all tests on, tables printed, Weibull plotting positions.
inline std::unique_ptr<Workspace> make_workspace(const std::vector<float>& sample) {
  auto ws = std::make_unique<Workspace>();  // value-initialised: zero-filled
  std::memset(ws->DTITLE.c, ' ', kTitleLen);
  std::memcpy(ws->DTITLE.c, "TEST", 4);
  ws->DSET = 1;
  ws->WARN = nullptr;
  ws->FILL.set("  ******");
  ws->IPLOT = 2;
  ws->IPRN3 = 1;
  ws->NDATA = static_cast<int>(sample.size());
  for (int i = 1; i <= ws->NDATA; ++i) ws->analy.X(i) = sample[i - 1];
  ws->NDF(1) = 7;
  ws->NDF(2) = 6;
  ws->CHIT95(1) = 14.067f;
  ws->CHIT99(1) = 18.475f;
  ws->CHIT95(2) = 12.592f;
  ws->CHIT99(2) = 16.812f;
  ws->ks.DN05 = 0.294f;
  ws->ks.DN01 = 0.352f;
  return ws;
}

// The workspace as the run leaves it before the goodness-of-fit section:
// sample statistics and the nine fits (no return periods).
inline void fit(Workspace& ws) {
  compute_statistics(ws, ws.NDATA);
  normal_factors(ws);
  fit_distributions(ws, ws.NDATA);
}

// A positively skewed sample of 20 (an exponential sample shifted to start
// near 100) whose class bounds 110, 130, ... 250 lie inside the support of
// every distribution.
inline std::vector<float> skewed_sample() {
  return {101.3f, 103.9f, 106.7f, 109.6f, 112.8f, 116.2f, 119.9f, 123.9f, 128.3f, 133.2f,
          138.6f, 144.7f, 151.7f, 159.8f, 169.4f, 181.1f, 196.2f, 217.4f, 253.5f, 310.8f};
}

inline void set_classes(Workspace& ws, int ncp, int ncmi, int ncli) {
  ws.NCP = ncp;
  ws.NCMI = ncmi;
  ws.NCLI = ncli;
}

// Number of occurrences of `what` in `text`.
inline int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The record lines of a report in memory (CR LF removed).
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

// `s` right-justified in w columns: a field of the expected report lines.
inline std::string field(const std::string& s, int w) {
  return std::string(w > static_cast<int>(s.size()) ? w - s.size() : 0, ' ') + s;
}
inline std::string blanks(int n) { return std::string(n, ' '); }

}  // namespace freqan::testing
