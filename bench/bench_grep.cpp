// The pattern matcher beside std::regex_search (ECMAScript) on a 10 MB text
// whose only match lies at its very end, so both scan all of it.  The
// ECMAScript patterns are the equivalents with lazy repetitions (TGrep tries
// the shortest extent first); both find the same match, which is checked.
// BM_TGrepCompile compiles a set of patterns of every kind (literals, sets
// with ranges and negation, groups, repetitions, escapes) beside building a
// std::regex of each ECMAScript equivalent.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>

#include "qel/core/Qel_stringl.h"

namespace {

// Words of the letters a..t with numbers now and then; the letters w..z occur
// only in the tail that the patterns look for.
const std::string& Text() {
  static const std::string text = [] {
    std::mt19937 gen(42);
    std::string t;
    t.reserve(10'000'100);
    while (t.size() < 10'000'000) {
      const int len = 2 + static_cast<int>(gen() % 9);
      for (int i = 0; i < len; ++i) t += static_cast<char>('a' + gen() % 20);
      if (gen() % 8 == 0) t += " " + std::to_string(gen() % 100000);
      t += gen() % 12 == 0 ? ". " : " ";
    }
    t += "tail 123x wxyz";
    return t;
  }();
  return text;
}

struct Case {
  const char* Grep;
  const char* Ecma;
};
const Case Cases[] = {
    {"wxyz", "wxyz"},                              // literal
    {"[a-z]+ [0-9]+x", "[a-z]+? [0-9]+?x"},        // sets and repetitions
    {"[a-t]+ [0-9]*x w[x-z]+z$", "[a-t]+? [0-9]*?x w[x-z]+?z$"},  // anchored at the end
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench_grep: %s\n", what);
    std::exit(1);
  }
}

void BM_TGrep(benchmark::State& state) {
  const Case& c = Cases[state.range(0)];
  const std::string& text = Text();
  qel::TGrep grep(nullptr);
  grep.SetRegExp(c.Grep);
  std::smatch m;
  const bool found = std::regex_search(text, m, std::regex(c.Ecma));
  int32_t pos = 0;
  Check(found && grep.MatchString(text, pos) && pos == m.position(0) + 1 &&
            grep.MatchEndPos() == m.position(0) + m.length(0),
        "TGrep and std::regex disagree");
  for (auto _ : state) benchmark::DoNotOptimize(grep.MatchString(text, pos));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.SetLabel(c.Grep);
}

void BM_StdRegex(benchmark::State& state) {
  const Case& c = Cases[state.range(0)];
  const std::string& text = Text();
  const std::regex re(c.Ecma);
  std::smatch m;
  for (auto _ : state) benchmark::DoNotOptimize(std::regex_search(text, m, re));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.SetLabel(c.Ecma);
}

const Case CompileCases[] = {
    {"wxyz", "wxyz"},
    {"[a-z]+ [0-9]+x", "[a-z]+? [0-9]+?x"},
    {"[a-t]+ [0-9]*x w[x-z]+z$", "[a-t]+? [0-9]*?x w[x-z]+?z$"},
    {"^(ab)(cd)*e\\.f?[^0-9A-F]+g", "^ab(?:cd)*?e\\.f??[^0-9A-F]+?g"},
    {"[\\#41-\\#5a_]+@[a-z0-9.-]+\\.(com)", "[A-Z_]+?@[a-z0-9.-]+?\\.com"},
    {"the quick brown fox jumps over the lazy dog", "the quick brown fox jumps over the lazy dog"},
};

void BM_TGrepCompile(benchmark::State& state) {
  qel::TGrep grep(nullptr);
  for (auto _ : state)
    for (const Case& c : CompileCases) benchmark::DoNotOptimize(grep.CompileRegExp(c.Grep));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * std::size(CompileCases));
}

void BM_StdRegexCompile(benchmark::State& state) {
  for (auto _ : state)
    for (const Case& c : CompileCases) benchmark::DoNotOptimize(std::regex(c.Ecma));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * std::size(CompileCases));
}

}  // namespace

BENCHMARK(BM_TGrep)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdRegex)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TGrepCompile);
BENCHMARK(BM_StdRegexCompile);
