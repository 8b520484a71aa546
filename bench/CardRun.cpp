// The built program rating a generated race card of a million horses: the time, the CPU
// it takes, the rows it rates a second and its peak memory, for each output format. The
// card is drawn from a fixed sequence, so every run rates the same horses.
// Prints a Markdown table (see bench/README.md).
//
//   card_run PROGRAM [ROWS]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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

Measured runCard(const char* program, const std::string& card, const char* format) {
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execl(program, program, "--card", card.c_str(), "--format", format,
            static_cast<char*>(nullptr));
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

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: card_run PROGRAM [ROWS]\n");
    return 2;
  }
  const long rows = argc > 2 ? std::atol(argv[2]) : 1'000'000;
  const std::string card = writeCard(rows);
  std::ifstream in(card, std::ios::binary | std::ios::ate);
  const double megabytes = static_cast<double>(in.tellg()) / (1024.0 * 1024.0);
  std::printf("#### The race card (`--card`), %ld rows (%.1f MB)\n\n", rows, megabytes);
  std::printf("| format | time (s) | CPU (s) | rows a second | peak memory (MB) |\n");
  std::printf("|---|---:|---:|---:|---:|\n");
  int failed = 0;
  for (const char* format : {"table", "csv", "json"}) {
    runCard(argv[1], card, format);  // the card into the page cache
    const Measured m = runCard(argv[1], card, format);
    if (m.status != 0) failed = 1;
    std::printf("| %s | %.2f | %.2f | %.0f | %.0f |\n", format, m.seconds, m.cpuSeconds,
                static_cast<double>(rows) / m.seconds, m.peakMegabytes);
  }
  ::unlink(card.c_str());
  return failed;
}
