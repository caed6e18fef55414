// A small workspace for the statistics, fitting and report tests: a sample,
// a list of return periods and the chain the run driver calls per data set.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "dist/dist.h"
#include "format/format.h"
#include "run/workspace.h"
#include "stats/stats.h"
#include "summary/summary.h"

namespace freqan::fixture {

using FreqTable = Table<float, kMaxFreq>;

// The first 20 annual flows of the Nile at Aswan, 1871-1890 (10^8 m^3; R
// datasets::Nile).
inline const std::vector<float> kNile20 = {1120, 1160, 963,  1210, 1160, 1160, 813,
                                           1230, 1370, 1140, 995,  935,  1110, 994,
                                           1020, 960,  1180, 799,  958,  1140};

// A strongly right-skewed sample whose spread is of the size of its mean, so
// the single-precision moment sums keep most of their digits.
inline const std::vector<float> kSkewed = {3.8f,  1.5f, 12.4f, 2.2f, 6.3f, 2.9f,
                                           18.9f, 3.1f, 4.4f,  9.6f, 5.0f, 7.7f};

// Ten return periods: two blocks, the second with one period.
inline const std::vector<int> kPeriods = {2, 5, 10, 20, 25, 50, 100, 200, 500, 1000};

class Fixture {
 public:
  Fixture() : ws_(std::make_unique<Workspace>()) {
    std::memset(ws_->DTITLE.c, ' ', kTitleLen);
    std::memcpy(ws_->DTITLE.c, "FIXTURE", 7);
    ws_->DSET = 1;
    ws_->WARN = nullptr;
    set_periods(kPeriods);
  }

  Workspace& ws() { return *ws_; }

  // The sample in input order, labelled "OBS    i"; each field's text is the
  // float's exact value, as a deck that wrote it would give it.
  void load(const std::vector<float>& xs) {
    ws_->NDATA = static_cast<int>(xs.size());
    ws_->XTEXT.clear();
    for (int i = 1; i <= ws_->NDATA; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "%.17g", static_cast<double>(xs[i - 1]));
      ws_->XTEXT.push_back(text);
      ws_->analy.X(i) = xs[i - 1];
      ws_->XORIG(i) = xs[i - 1];
      char label[16];
      std::snprintf(label, sizeof label, "OBS%5d", i);
      ws_->DNAME(i).set(label);
    }
  }

  // Return periods with the number of blocks the driver would compute.
  void set_periods(const std::vector<int>& periods) {
    ws_->NFREQ = static_cast<int>(periods.size());
    for (int i = 1; i <= ws_->NFREQ; ++i) ws_->FREQ(i) = periods[i - 1];
    ws_->NBLK = (ws_->NFREQ + 8) / 9;
  }

  // Statistics, normal factors and the nine fits, in the driver's order.
  void analyse() {
    compute_statistics(*ws_, ws_->NDATA);
    normal_factors(*ws_);
    fit_distributions(*ws_, ws_->NDATA);
  }

  void switches(std::initializer_list<int> iopt) {
    int k = 1;
    for (int v : iopt) ws_->quant.IOPT1(k++) = v;
  }

 private:
  std::unique_ptr<Workspace> ws_;
};

// The what() text of the DataError `f` throws, or "" when it throws none.
inline std::string data_error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const DataError& e) {
    return e.what();
  }
  return "";
}

// The lines of a report collected by a MemorySink (CR LF line ends removed).
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

}  // namespace freqan::fixture
