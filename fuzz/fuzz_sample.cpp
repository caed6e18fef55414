// The sample readers on any bytes: a ReadError or a sample that keeps its
// promises, never a crash.
//
// Input: byte 0 picks the reader (CSV, RDB, WATSTORE cards, thresholds); the
// rest is the file.  Checked for every sample read: each observation has a
// finite value or a bound, its bounds in order and around its value; each excluded one a reason;
// no more observations than lines; a historical period in order.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "sample/sample.h"

namespace {

using namespace freqan::sample;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_sample(const Sample& s, size_t lines) {
  check(s.observations.size() + s.excluded.size() <= lines);
  for (const Observation& o : s.observations) {
    check(o.value.has_value() || o.is_interval());
    if (o.value) check(std::isfinite(*o.value));
    if (o.lower && o.upper) check(*o.lower <= *o.upper);
    if (o.value && o.lower) check(*o.lower <= *o.value);
    if (o.value && o.upper) check(*o.value <= *o.upper);
    check(std::isfinite(o.time));
  }
  for (const Exclusion& e : s.excluded) check(!e.reason.empty());
  if (s.historical_period) check(s.historical_period->start <= s.historical_period->end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t lines = 1;
  for (char c : text) lines += c == '\n' || c == '\r';
  std::istringstream in(text);
  try {
    switch (data[0] % 4) {
      case 0:
        for (const Sample& s : read_csv(in, "f.csv")) check_sample(s, lines);
        break;
      case 1:
        for (const Sample& s : read_rdb(in, "f.rdb")) check_sample(s, lines);
        break;
      case 2:
        for (const Sample& s : read_watstore(in, "f.pkf")) check_sample(s, lines);
        break;
      default:
        for (const SiteThreshold& t : read_thresholds(in, "t.csv"))
          check(t.threshold.start <= t.threshold.end);
    }
  } catch (const ReadError&) {
  }
  return 0;
}
