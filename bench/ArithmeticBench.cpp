// The CPU time of the number rules on whichever type carries Extended: built twice, as
// arithmetic_bench on the program's own type (the x87's long double on x86-64) and as
// arithmetic_bench_soft on SoftExtended, so that the two tables compare the same calls.
// The results print as a Markdown table (see bench/README.md).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "MarkdownBench.h"
#include "numbers/Arithmetic.h"
#include "numbers/NumberScan.h"
#include "rules/HorseRecords.h"
#include "rules/Rules.h"

namespace veskamorlin::bench {
namespace {

// Horses as the dialogue fills them in: the worked examples' kinds of values, a class with a
// fraction, a rating on a tie at 64 bits, and values near the top of the single range.
std::vector<std::pair<HorseAnswers, FactorPoints>> horses() {
  struct Row {
    float keyRaceClass, speedRating;
    FactorPoints points;
  };
  const Row rows[] = {
      {25, 88, {3, 3, 0, -2, 5, 0, -1, 0}},       {12.5f, 80, {0, 0, 0, -6, 5, 0, -1, 0}},
      {30, 102, {3, -3, 2, -9, 0, 4, -3, 0}},     {8388607.5f, 0x1p-45f, {0, 3, 0, 0, 0, 0, 0, 0}},
      {18, 95.5f, {-2, 0, 2, -1, -5, 4, -10, 0}}, {3e38f, 1e31f, {0, 0, 0, 0, 0, 0, 0, 0}},
      {40, 77, {3, 3, 2, -4, 5, 4, -2, 0}},       {0.1f, 0.2f, {0, 0, 0, -1, 0, 0, -1, 0}},
  };
  std::vector<std::pair<HorseAnswers, FactorPoints>> out;
  for (const Row& row : rows) {
    HorseAnswers answers;
    answers.keyRaceClass = row.keyRaceClass;
    answers.speedRating = row.speedRating;
    out.emplace_back(answers, row.points);
  }
  return out;
}

void BM_RateHorse(benchmark::State& state) {
  const auto table = horses();
  std::size_t next = 0;
  for (auto _ : state) {
    const auto& [answers, points] = table[next++ % table.size()];
    benchmark::DoNotOptimize(rateHorse(answers, points));
  }
}
BENCHMARK(BM_RateHorse);

void BM_ScoreFinish(benchmark::State& state) {
  // Both branches: within the first half of the field, and beyond it.
  constexpr std::array<std::pair<float, float>, 8> kFinishes = {
      {{2, 8}, {7, 10}, {5, 9}, {1, 12}, {12, 12}, {2.5f, 10}, {4.5f, 9}, {6, 8}}};
  std::size_t next = 0;
  for (auto _ : state) {
    const auto [position, field] = kFinishes[next++ % kFinishes.size()];
    benchmark::DoNotOptimize(scoreFinish(position, field));
  }
}
BENCHMARK(BM_ScoreFinish);

void BM_ScanNumber(benchmark::State& state) {
  // Typed answers, short whole numbers most, then decimals that need the exact conversion.
  constexpr std::array<std::string_view, 8> kAnswers = {
      "114", "8.5", "-3", "25", "1.0000000596046448", "3.4E38", "0.1", "7E-46"};
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(scanNumber(kAnswers[next++ % kAnswers.size()]));
  }
}
BENCHMARK(BM_ScanNumber);

// The median of the repetitions of every case as one row of a Markdown table.
class MarkdownReporter final : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override {
    std::printf("#### Number rules CPU (Google Benchmark), Extended carried by %s\n\n",
                kSoftwareExtended ? "SoftExtended (software)" : "long double (x87 hardware)");
    std::printf("| case | what is timed | CPU time per call |\n");
    std::printf("|---|---|---:|\n");
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    static const std::map<std::string, std::string> kWhat = {
        {"BM_RateHorse", "rateHorse: nine terms summed, rounded to single (8 horses in turn)"},
        {"BM_ScoreFinish", "scoreFinish: halves, sums, floor (8 finishes in turn)"},
        {"BM_ScanNumber", "scanNumber of a typed answer (8 answers in turn)"},
    };
    for (const Run& run : runs) {
      if (!shownInTable(run)) continue;
      const std::string& name = run.run_name.function_name;
      std::printf("| %s | %s | %.1f ns |\n", name.c_str(), describeCase(kWhat, name).c_str(),
                  run.GetAdjustedCPUTime() * secondsPer(run.time_unit) * 1e9);
    }
  }
};

}  // namespace
}  // namespace veskamorlin::bench

int main(int argc, char* argv[]) {
  veskamorlin::bench::MarkdownReporter reporter;
  return veskamorlin::bench::runBenchmarks(argc, argv, 5, reporter);
}
