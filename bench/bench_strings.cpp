// Number formatting, number scanning and tokenizing beside their C library
// yardsticks: strff against snprintf with the same width and decimals,
// ScanFPNum against strtod, and on fixed-point texts against std::from_chars.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_stringl.h"

namespace {

// Times number formatting, number scanning and splitting, with paired routines run on the same
// inputs. Generators with fixed seeds build 4096 values or texts before the timed loop, so both
// sides of a pair see identical data and its generation is not measured. The loops walk through
// them with an index masked by 4095, which wraps correctly only because 4096 is a power of two; a
// new count needs new masks.
std::vector<double> Values(double lo, double hi) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> uni(lo, hi);
  std::vector<double> v(4096);
  for (double& x : v) x = uni(gen);
  return v;
}

// Magnitudes spread over 1e-12 .. 1e12 with random signs.
std::vector<double> SpreadValues() {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> expo(-12, 12), mant(1, 10);
  std::vector<double> v(4096);
  // Rounding the exponent down gives a whole power of ten from -12 to 11: a draw of -3.2 with
  // mantissa 2.5 becomes 2.5e-4.
  for (double& x : v) x = (gen() & 1 ? -1 : 1) * mant(gen) * std::pow(10.0, std::floor(expo(gen)));
  return v;
}

std::vector<std::string> NumberTexts() {
  std::vector<std::string> t;
  char buf[64];
  for (double x : SpreadValues()) {
    // %g switches to exponent form below 1e-4 and from 1e10 up, so the texts mix plain and
    // exponent notation.
    std::snprintf(buf, sizeof buf, "%.10g", x);
    t.emplace_back(buf);
  }
  return t;
}

// Formats the values in turn; the yardsticks write into a stack buffer.
template <typename Format>
void RunFormat(benchmark::State& state, const std::vector<double>& v, Format format) {
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(format(v[i++ & 4095]));
}

// Width and Decimals fill the two asterisks of Pattern, in that order, ahead of the value. With 12
// and 4, -1234.5 is written as two blanks and -1234.5000.
struct Printf {
  const char* Pattern;
  int Width, Decimals;
  char Buf[64];
  int operator()(double x) { return std::snprintf(Buf, sizeof Buf, Pattern, Width, Decimals, x); }
};

void BM_strff_fixed(benchmark::State& state) {
  RunFormat(state, Values(-1e5, 1e5), [](double x) { return qel::strff(x, 12, 4); });
}
void BM_snprintf_fixed(benchmark::State& state) { RunFormat(state, Values(-1e5, 1e5), Printf{"%*.*f", 12, 4, {}}); }
// 8 digits after the point, two exponent digits
void BM_strff_scientific(benchmark::State& state) {
  RunFormat(state, SpreadValues(), [](double x) { return qel::strff(x, 15, -2); });
}
void BM_snprintf_scientific(benchmark::State& state) { RunFormat(state, SpreadValues(), Printf{"%*.*E", 15, 8, {}}); }
// 17 significant digits
void BM_strff_scientific17(benchmark::State& state) {
  RunFormat(state, SpreadValues(), [](double x) { return qel::strff(x, 25, -1); });
}
void BM_snprintf_scientific17(benchmark::State& state) {
  // One digit before the point and 16 after it make the 17; a negative number takes 23 characters,
  // so two blanks pad it to 25.
  RunFormat(state, SpreadValues(), Printf{"%*.*E", 25, 16, {}});
}
BENCHMARK(BM_strff_fixed);
BENCHMARK(BM_snprintf_fixed);
BENCHMARK(BM_strff_scientific);
BENCHMARK(BM_snprintf_scientific);
BENCHMARK(BM_strff_scientific17);
BENCHMARK(BM_snprintf_scientific17);

void BM_ScanFPNum(benchmark::State& state) {
  const auto t = NumberTexts();
  size_t i = 0;
  for (auto _ : state) {
    // Set afresh for each text, so a scan never starts where the previous one ended.
    int32_t pos = 1;
    double x = qel::ScanFPNum(t[i++ & 4095], true, 1, pos);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_ScanFPNum);

void BM_strtod(benchmark::State& state) {
  const auto t = NumberTexts();
  size_t i = 0;
  for (auto _ : state) {
    double x = std::strtod(t[i++ & 4095].c_str(), nullptr);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_strtod);

// Random fixed-point texts: a sign now and then, 1 to 7 integer digits, 0 to
// 9 decimals.
std::vector<std::string> FixedPointTexts() {
  std::mt19937_64 gen(23);
  std::vector<std::string> t;
  for (int k = 0; k < 4096; ++k) {
    std::string s = gen() % 4 == 0 ? "-" : "";
    const int intDigits = 1 + static_cast<int>(gen() % 7), decimals = static_cast<int>(gen() % 10);
    // A leading zero is allowed only when it is the sole integer digit: 0.52 can occur, 052
    // cannot.
    s += static_cast<char>('0' + (intDigits == 1 ? gen() % 10 : 1 + gen() % 9));
    for (int i = 1; i < intDigits; ++i) s += static_cast<char>('0' + gen() % 10);
    // Without decimals the point is left out too, so no text ends in a bare point.
    if (decimals > 0) s += '.';
    for (int i = 0; i < decimals; ++i) s += static_cast<char>('0' + gen() % 10);
    t.push_back(s);
  }
  return t;
}

// ScanFPNum with exponent and decimal point beside std::from_chars on the same texts.
void BM_ScanFPNum_fixed(benchmark::State& state) {
  const auto t = FixedPointTexts();
  size_t i = 0;
  for (auto _ : state) {
    int32_t pos = 1;
    double x = qel::ScanFPNum(t[i++ & 4095], true, 1, pos);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_ScanFPNum_fixed);

void BM_from_chars_fixed(benchmark::State& state) {
  const auto t = FixedPointTexts();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& s = t[i++ & 4095];
    // from_chars leaves its target untouched when it fails, so x needs a value of its own.
    double x = 0;
    std::from_chars(s.data(), s.data() + s.size(), x);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_from_chars_fixed);

void BM_Tokenize(benchmark::State& state) {
  std::string line;
  for (int k = 0; k < 50; ++k) line += "field" + std::to_string(k * 37) + ";";
  qel::TOpenStringArray parts;
  for (auto _ : state) {
    int32_t n = qel::Tokenize(line, ";", parts);
    benchmark::DoNotOptimize(n);
  }
  // The 50 fields each end in a semicolon, so the empty piece after the last one makes 51.
  state.SetItemsProcessed(state.iterations() * 51);
}
BENCHMARK(BM_Tokenize);

}  // namespace
