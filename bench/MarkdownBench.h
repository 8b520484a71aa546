#pragma once

// What the Google Benchmark programs share: one Markdown row per case, from the median
// of its repetitions, and a main that runs them with that reporter.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace veskamorlin::bench {

// The run a row shows: the median of repeated runs, or the one run there is.
inline bool shownInTable(const benchmark::BenchmarkReporter::Run& run) {
  using Run = benchmark::BenchmarkReporter::Run;
  return run.repetitions <= 1 ||
         (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median");
}

inline double secondsPer(benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond:
      return 1e-9;
    case benchmark::kMicrosecond:
      return 1e-6;
    case benchmark::kMillisecond:
      return 1e-3;
    case benchmark::kSecond:
      return 1.0;
  }
  return 1e-9;
}

// What a case times, by its name; empty for a name not in the list.
inline std::string describeCase(const std::map<std::string, std::string>& what,
                                const std::string& name) {
  const auto found = what.find(name);
  return found == what.end() ? std::string() : found->second;
}

// Runs the benchmarks through the reporter, `repetitions` times each and their median
// shown, unless the command line says otherwise.
inline int runBenchmarks(int argc, char* argv[], int repetitions,
                         benchmark::BenchmarkReporter& reporter) {
  std::vector<char*> arguments(argv, argv + argc);
  std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  if (argc == 1) {
    arguments.push_back(repeat.data());
    arguments.push_back(aggregates.data());
  }
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace veskamorlin::bench
