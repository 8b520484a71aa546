// The built program rating generated race cards beside the hand-written yardstick
// (card_anchor): the time, the CPU and the peak memory of each, for each output format,
// the program's table checked byte for byte against the yardstick's first. The cards are
// drawn from a fixed sequence, so every run rates the same horses. The two are run in
// turn, ROUNDS times each, and the medians shown; pin it to one core (taskset) for
// figures that compare. Prints a Markdown table (see bench/README.md).
//
//   card_run PROGRAM ANCHOR [ROWS...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Draw {
  std::uint32_t state = 2463534242u;
  std::uint32_t below(std::uint32_t n) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state % n;
  }
};

// A card as a handicapper writes one: whole numbers mostly, some classes in decimals,
// about half the horses back from a layoff.
std::string writeCard(long rows) {
  char path[] = "/tmp/veskamorlin-card-bench-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) std::exit(1);
  ::close(fd);
  std::ofstream out(path, std::ios::binary);
  out << "name,class,speed,jockey,todays_weight,key_race_weight,bullet,finish,field,distance,"
         "surface_changed,layoff_days\r\n";
  const char* const jockeys[] = {"20", "15", "10", "0"};
  const char* const kinds[] = {"sprint-sprint", "route-route", "sprint-route", "route-sprint"};
  Draw d;
  for (long i = 0; i < rows; ++i) {
    out << "Horse " << i << ',' << 5 + d.below(60);
    if (d.below(4) == 0) out << '.' << d.below(10);
    out << ',' << 60 + d.below(50) << ',' << jockeys[d.below(4)] << ',' << 108 + d.below(18) << ','
        << 108 + d.below(18) << ',' << (d.below(2) ? 'y' : 'n') << ',' << 1 + d.below(12) << ','
        << 5 + d.below(10) << ',' << kinds[d.below(4)] << ',' << (d.below(2) ? 'y' : 'n') << ',';
    if (d.below(2)) out << 31 + d.below(370);
    out << "\r\n";
  }
  return path;
}

struct Measured {
  double seconds;
  double cpuSeconds;
  double peakMegabytes;
  int status;
};

// One run, its output to `output` (the null device unless given). The yardstick takes
// the card alone: it has one format.
Measured runCard(const char* program, const std::string& card, const char* format,
                 const char* output = "/dev/null") {
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    if (format == nullptr) {
      ::execl(program, program, card.c_str(), static_cast<char*>(nullptr));
    } else {
      ::execl(program, program, "--card", card.c_str(), "--format", format,
              static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const auto ended = std::chrono::steady_clock::now();
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {std::chrono::duration<double>(ended - started).count(),
          seconds(usage.ru_utime) + seconds(usage.ru_stime),
          static_cast<double>(usage.ru_maxrss) / 1024.0,
          WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool sameFiles(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary);
  std::ifstream y(b, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(x), {}) ==
         std::string(std::istreambuf_iterator<char>(y), {});
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: card_run PROGRAM ANCHOR [ROWS...]\n");
    return 2;
  }
  constexpr int kRounds = 3;
  std::vector<long> sizes;
  for (int i = 3; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {100'000, 1'000'000};
  int failed = 0;
  std::printf(
      "| rows | card (MB) | format | time (s) | CPU (s) | peak memory (MiB) | "
      "yardstick CPU (s) | its peak (MiB) | CPU ratio |\n");
  std::printf("|---:|---:|---|---:|---:|---:|---:|---:|---:|\n");
  for (const long rows : sizes) {
    const std::string card = writeCard(rows);
    std::ifstream in(card, std::ios::binary | std::ios::ate);
    const double megabytes = static_cast<double>(in.tellg()) / 1e6;
    const std::string ours = card + ".ours";
    const std::string theirs = card + ".anchor";
    runCard(argv[1], card, "table", ours.c_str());
    runCard(argv[2], card, nullptr, theirs.c_str());
    if (!sameFiles(ours, theirs)) {
      std::fprintf(stderr, "card_run: the tables of %ld rows differ\n", rows);
      failed = 1;
    }
    ::unlink(ours.c_str());
    ::unlink(theirs.c_str());
    for (const char* format : {"table", "csv", "json"}) {
      std::vector<double> time, cpu, peak, anchorCpu, anchorPeak;
      for (int round = 0; round < kRounds; ++round) {
        const Measured m = runCard(argv[1], card, format);
        const Measured a = runCard(argv[2], card, nullptr);
        if (m.status != 0 || a.status != 0) failed = 1;
        time.push_back(m.seconds);
        cpu.push_back(m.cpuSeconds);
        peak.push_back(m.peakMegabytes);
        anchorCpu.push_back(a.cpuSeconds);
        anchorPeak.push_back(a.peakMegabytes);
      }
      std::printf("| %ld | %.1f | %s | %.2f | %.2f | %.0f | %.2f | %.0f | %.2f |\n", rows,
                  megabytes, format, median(time), median(cpu), median(peak), median(anchorCpu),
                  median(anchorPeak), median(cpu) / median(anchorCpu));
    }
    ::unlink(card.c_str());
  }
  return failed;
}
