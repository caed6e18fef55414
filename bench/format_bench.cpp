// Throughput of real and integer output, of field reading and of whole
// records.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/format.h"

namespace {

using freqan::Format;
using freqan::MemorySink;
using freqan::Report;
using freqan::Values;

// Values like those of the report: moderate magnitudes with six or seven
// significant digits, both signs.
std::vector<float> report_like_values(int n) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> mant(1.0f, 10.0f);
  std::uniform_int_distribution<int> expo(-3, 4);
  std::vector<float> v(n);
  for (float& x : v) {
    x = mant(gen);
    for (int e = expo(gen); e > 0; --e) x *= 10.0f;
    for (int e = expo(gen); e < 0; ++e) x /= 10.0f;
    if (gen() & 1) x = -x;
  }
  return v;
}

std::vector<float> random_bit_values(int n) {
  std::mt19937 gen(11);
  std::vector<float> v(n);
  for (float& x : v) {
    uint32_t b = static_cast<uint32_t>(gen());
    std::memcpy(&x, &b, sizeof x);
  }
  return v;
}

void run_format_real(benchmark::State& state, const std::vector<float>& values, int w, int d) {
  std::string out;
  out.reserve(64);
  size_t k = 0;
  for (auto _ : state) {
    out.clear();
    freqan::format_real(out, values[k], w, d);
    benchmark::DoNotOptimize(out.data());
    if (++k == values.size()) k = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FormatReal_F12_3(benchmark::State& state) {
  static const std::vector<float> v = report_like_values(4096);
  run_format_real(state, v, 12, 3);
}
BENCHMARK(BM_FormatReal_F12_3);

void BM_FormatReal_F12_6(benchmark::State& state) {
  static const std::vector<float> v = report_like_values(4096);
  run_format_real(state, v, 12, 6);
}
BENCHMARK(BM_FormatReal_F12_6);

void BM_FormatReal_RandomBits_F15_3(benchmark::State& state) {
  static const std::vector<float> v = random_bit_values(4096);
  run_format_real(state, v, 15, 3);
}
BENCHMARK(BM_FormatReal_RandomBits_F15_3);

void BM_ExactDigits8(benchmark::State& state) {
  static const std::vector<float> v = report_like_values(4096);
  size_t k = 0;
  for (auto _ : state) {
    freqan::Digits g = freqan::exact_digits(v[k], 8);
    benchmark::DoNotOptimize(g);
    if (++k == v.size()) k = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExactDigits8);

void BM_FormatInt_I10(benchmark::State& state) {
  std::mt19937 gen(5);
  std::vector<int32_t> v(4096);
  for (int32_t& x : v) x = static_cast<int32_t>(gen() % 2000001) - 1000000;
  std::string out;
  out.reserve(64);
  size_t k = 0;
  for (auto _ : state) {
    out.clear();
    freqan::format_int(out, v[k], 10);
    benchmark::DoNotOptimize(out.data());
    if (++k == v.size()) k = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatInt_I10);

// Field reading: the F8.2 sample values and I4 controls of a deck.
void BM_ReadRealField_F8_2(benchmark::State& state) {
  const std::string line = "  123.45 9876.5    4.00  1.2E3   77.77     .25 1000.00 2345.67";
  size_t col = 0;
  for (auto _ : state) {
    float x;
    std::string why;
    benchmark::DoNotOptimize(freqan::read_real_field(line, static_cast<int>(col), 8, 2, x, why));
    benchmark::DoNotOptimize(x);
    col = col == 56 ? 0 : col + 8;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadRealField_F8_2);

void BM_ReadIntField_I4(benchmark::State& state) {
  const std::string line = "     200      10      50      30       0       1       1";
  size_t col = 4;
  for (auto _ : state) {
    int32_t x;
    std::string why;
    benchmark::DoNotOptimize(freqan::read_int_field(line, static_cast<int>(col), 4, x, why));
    benchmark::DoNotOptimize(x);
    col = col == 52 ? 4 : col + 8;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadIntField_I4);

// A quantile line of the distribution report: label and nine F12.3 fields.
void BM_WriteRecord_9F12_3(benchmark::State& state) {
  static const Format f("(11X,'XP1 :',9F12.3,1(/))");
  static const std::vector<float> v = report_like_values(4096);
  MemorySink sink;
  Report rep(sink);
  size_t k = 0;
  for (auto _ : state) {
    rep.write(f, Values().reals(v.data() + k, 9));
    k = (k + 9) % (v.size() - 9);
    if (sink.text.size() > (1 << 20)) sink.text.clear();
  }
  state.SetItemsProcessed(state.iterations() * 9);
}
BENCHMARK(BM_WriteRecord_9F12_3);

// A mixed line of the goodness-of-fit summary.
void BM_WriteRecord_Mixed(benchmark::State& state) {
  static const Format f(
      "(19X,'NORMAL *',6X,'0.950 :',F11.3,F13.3,5X,A8,' *',8X,     '0.050 :',F11.3,F13.3,5X,A8,"
      "' *',2X,F15.3,10X,'*'/,               25X,' *',6X,'0.990 :',F11.3,F13.3,5X,A8,' *',8X,    "
      "              '0.010 :',F11.3,F13.3,5X,A8,' *',27X,'*')");
  MemorySink sink;
  Report rep(sink);
  for (auto _ : state) {
    rep.write(f, Values()
                     .r(9.488f)
                     .r(3.2561f)
                     .t("O.K.    ", 8)
                     .r(0.2423f)
                     .r(0.1234f)
                     .t("NOT O.K.", 8)
                     .r(123.456f)
                     .r(13.277f)
                     .r(3.2561f)
                     .t("O.K.    ", 8)
                     .r(0.2899f)
                     .r(0.1234f)
                     .t("O.K.    ", 8));
    if (sink.text.size() > (1 << 20)) sink.text.clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteRecord_Mixed);

}  // namespace
