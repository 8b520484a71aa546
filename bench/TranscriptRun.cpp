// The scripted run at the speed of its output: the built program reading a generated
// answer file (the title's key, the name "A", then REFUSALS answers "x" to the class
// question, each refused and asked again) and writing its transcript, beside the
// yardstick transcript_anchor, which writes the same transcript for this one shape of
// input as a plain block-at-a-time program. Checks first that the two transcripts are
// the same bytes; then runs them in turn, ROUNDS times each, the transcript to
// /dev/null, and prints the medians of CPU, write calls and peak memory, and the wall
// time with the transcript to a file, as a Markdown table (see bench/README.md).
//
//   transcript_run PROGRAM ANCHOR [REFUSALS] [ROUNDS]
//
// Pin it to one core from outside (taskset -c N transcript_run ...): the runs inherit it.
// The write calls are the kernel's count for the process (/proc/PID/io, syscw), read
// while the finished process is still unreaped.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string temporaryFile(const std::string& contents) {
  char path[] = "/tmp/veskamorlin-transcript-bench-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) std::exit(1);
  ::close(fd);
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

// Whether two files hold the same bytes, read a piece at a time: the runs are forked
// from this process, and a child's peak memory counts what its parent held at the fork.
bool sameBytes(const std::string& one, const std::string& other) {
  std::ifstream a(one, std::ios::binary);
  std::ifstream b(other, std::ios::binary);
  std::vector<char> x(4096), y(4096);
  for (;;) {
    a.read(x.data(), static_cast<std::streamsize>(x.size()));
    b.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (a.gcount() != b.gcount() || !std::equal(x.begin(), x.begin() + a.gcount(), y.begin())) {
      return false;
    }
    if (a.gcount() == 0) return true;
  }
}

long fileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return static_cast<long>(in.tellg());
}

struct Measured {
  double seconds = 0;
  double cpuSeconds = 0;
  double peakMegabytes = 0;
  long writes = -1;  // -1: the kernel did not say
  int status = -1;
};

// The process's write calls, from its /proc entry; -1 where it cannot be read.
long writeCalls(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  long value = 0;
  while (io >> name >> value) {
    if (name == "syscw:") return value;
  }
  return -1;
}

Measured run(const std::vector<std::string>& command, const std::string& input,
             const std::string& output) {
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(input.c_str(), O_RDONLY);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Measured m;
  // Finished but not yet reaped: its counters are still there to read.
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  const auto ended = std::chrono::steady_clock::now();
  m.writes = writeCalls(pid);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  m.seconds = std::chrono::duration<double>(ended - started).count();
  m.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  m.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Rounds {
  std::vector<double> cpu, peak, writes, fileWall;
  void add(const Measured& toNull, const Measured& toFile) {
    cpu.push_back(toNull.cpuSeconds);
    peak.push_back(toNull.peakMegabytes);
    writes.push_back(static_cast<double>(toNull.writes));
    fileWall.push_back(toFile.seconds);
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: transcript_run PROGRAM ANCHOR [REFUSALS] [ROUNDS]\n");
    return 2;
  }
  const std::string program = argv[1];
  const std::string anchor = argv[2];
  const long refusals = argc > 3 ? std::atol(argv[3]) : 1'000'000;
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

  const std::string input = temporaryFile("");
  {
    std::ofstream answers(input, std::ios::binary);
    answers << " A\r";
    for (long i = 0; i < refusals; ++i) answers << "x\r";
  }
  const std::string nameOnly = temporaryFile(" A\r");
  const std::string frame = temporaryFile("");
  const std::string transcript = temporaryFile("");
  const std::string anchorTranscript = temporaryFile("");

  // The name alone gives the yardstick the screens around the refusals.
  run({program}, nameOnly, frame);
  const std::vector<std::string> programRun = {program};
  const std::vector<std::string> anchorRun = {anchor, frame};
  const Measured checked = run(programRun, input, transcript);
  run(anchorRun, input, anchorTranscript);
  const bool same = sameBytes(transcript, anchorTranscript);
  const long transcriptBytes = fileSize(transcript);
  int failed = 0;
  if (!same) {
    std::fprintf(stderr, "transcript_run: the yardstick's transcript differs from the program's\n");
    failed = 1;
  }

  Rounds ours, yardstick;
  for (int round = 0; round < rounds && same; ++round) {
    const Measured a = run(programRun, input, "/dev/null");
    const Measured aFile = run(programRun, input, transcript);
    const Measured b = run(anchorRun, input, "/dev/null");
    const Measured bFile = run(anchorRun, input, anchorTranscript);
    ours.add(a, aFile);
    yardstick.add(b, bFile);
  }

  std::printf(
      "#### The scripted run's transcript, %ld refused answers (%.1f MB in, %.1f MB out)\n\n",
      refusals, static_cast<double>(fileSize(input)) / 1e6,
      static_cast<double>(transcriptBytes) / 1e6);
  if (same) {
    std::printf("| | CPU (ms) | write calls | peak memory (MB) | wall to a file (ms) |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    const auto row = [](const char* name, const Rounds& r) {
      std::printf("| %s | %.1f | %.0f | %.1f | %.1f |\n", name, 1e3 * median(r.cpu),
                  median(r.writes), median(r.peak), 1e3 * median(r.fileWall));
    };
    row("veskamorlin", ours);
    row("block-at-a-time yardstick", yardstick);
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    std::printf(
        "\nCPU: %.1f x the yardstick's. Medians of %d rounds, the two in turn; exit status %d. "
        "No peak reads below this tool's own, %.1f MB, which a forked run starts from.\n",
        median(ours.cpu) / median(yardstick.cpu), rounds, checked.status,
        static_cast<double>(self.ru_maxrss) / 1024.0);
  }
  for (const std::string& path : {input, nameOnly, frame, transcript, anchorTranscript}) {
    ::unlink(path.c_str());
  }
  return failed;
}
