// The saved card's file: what an addition sees, and that it is whole or not there, also
// where the file may not grow and where several processes add to it at once.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/Files.h"

namespace veskamorlin {
namespace {

class AppendedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/veskamorlin-appended-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/card.csv";
  }
  void TearDown() override {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  void put(const std::string& text) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
  }
  std::string held() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  AppendedFile opened() const {
    AppendedFile::Opened opening = AppendedFile::open(path_);
    if (!opening.file) {
      ADD_FAILURE() << opening.error;
      std::abort();
    }
    return std::move(*opening.file);
  }

  std::string dir_;
  std::string path_;
};

AppendedFile::BytesFor always(std::string bytes) {
  return [bytes](const AppendedFile::Contents&) { return bytes; };
}

TEST_F(AppendedFileTest, TheOpeningLooksAtWhatTheFileHolds) {
  const std::size_t big = AppendedFile::kStartBytes + 10;
  struct Case {
    const char* what;
    std::optional<std::string> text;  // none: no file yet
    std::size_t startBytes;
    bool startIsWhole;
    bool endsOpen;
  };
  const Case cases[] = {
      {"no file yet", std::nullopt, 0, true, false},
      {"an empty file", "", 0, true, false},
      {"a last line without its end", "abc", 3, true, true},
      {"a last line with its end", "abc\r\n", 5, true, false},
      {"longer than the start, ending in a line end", std::string(big - 1, 'x') + "\n",
       AppendedFile::kStartBytes, false, false},
      {"longer than the start, ending open", std::string(big, 'x'), AppendedFile::kStartBytes,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path_.c_str());
    if (c.text) put(*c.text);
    const AppendedFile file = opened();
    const AppendedFile::Contents& opening = file.opening();
    EXPECT_EQ(opening.start, c.text.value_or("").substr(0, c.startBytes));
    EXPECT_EQ(opening.startIsWhole, c.startIsWhole);
    EXPECT_EQ(opening.endsOpen, c.endsOpen);
    EXPECT_EQ(held(), c.text.value_or(""));  // the opening changes nothing
  }

  const AppendedFile::Opened directory = AppendedFile::open(dir_);
  EXPECT_FALSE(directory.file);
  EXPECT_EQ(directory.error, "Is a directory");
}

// Two files open on one card: each addition is made from the card as the other left it,
// never from what it held at the opening.
TEST_F(AppendedFileTest, EachAdditionSeesTheFileAsItStands) {
  AppendedFile first = opened();
  AppendedFile second = opened();
  std::vector<AppendedFile::Contents> seen;
  const auto seeing = [&seen](std::string bytes) {
    return [&seen, bytes](const AppendedFile::Contents& contents) {
      seen.push_back(contents);
      return bytes;
    };
  };
  EXPECT_FALSE(first.append(seeing("one")));
  EXPECT_FALSE(second.append(seeing("\n")));
  EXPECT_FALSE(second.append(seeing("")));     // nothing to add
  ASSERT_EQ(::truncate(path_.c_str(), 0), 0);  // emptied from outside
  EXPECT_FALSE(first.append(seeing("two\n")));
  ASSERT_EQ(seen.size(), 4U);
  const std::string starts[] = {"", "one", "one\n", ""};
  const bool open[] = {false, true, false, false};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].start, starts[i]);
    EXPECT_TRUE(seen[i].startIsWhole);
    EXPECT_EQ(seen[i].endsOpen, open[i]);
  }
  EXPECT_EQ(held(), "two\n");
  EXPECT_EQ(first.opening().start, "");  // as it was when it was opened
}

// The soft file size limit lowered for the scope, as `ulimit -f` does for a shell.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit lowered = previous_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &previous_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
};

// A write that the file size limit cuts short leaves no part of the addition; one that
// starts at the limit does not end the process (SIGXFSZ); the signals held during the
// write are let go after it.
TEST_F(AppendedFileTest, AnAdditionBeyondTheFileSizeLimitLeavesTheFileAsItWas) {
  constexpr rlim_t kLimit = 1024;
  struct Case {
    const char* what;
    std::size_t before;
    std::size_t added;
    bool fits;
  };
  const Case cases[] = {
      {"within the limit", 900, 100, true},      {"up to the limit exactly", 924, 100, true},
      {"across the limit", 1000, 100, false},    {"from the limit on", 1024, 100, false},
      {"far across the limit", 10, 5000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = std::string(c.before - 1, 'a') + "\n";
    put(before);
    AppendedFile file = opened();
    const std::string addition = std::string(c.added - 2, 'b') + "\r\n";
    std::optional<std::string> failure;
    {
      const FileSizeLimit limit(kLimit);
      failure = file.append(always(addition));
    }
    if (c.fits) {
      EXPECT_FALSE(failure) << *failure;
      EXPECT_EQ(held(), before + addition);
    } else {
      EXPECT_EQ(failure, "File too large");
      EXPECT_EQ(held(), before);
    }
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGXFSZ));
    sigset_t blocked;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    EXPECT_FALSE(sigismember(&blocked, SIGTERM));
    EXPECT_FALSE(sigismember(&blocked, SIGXFSZ));
    // Without the limit the same file takes the addition.
    EXPECT_FALSE(file.append(always(addition)));
    EXPECT_EQ(held(), c.fits ? before + addition + addition : before + addition);
  }
}

// Processes that opened the file while it was still empty add to it at once: one of
// them finds it empty and adds the header, and every line comes whole, however long.
TEST_F(AppendedFileTest, ProcessesAddingAtOnceSeeEachOthersAdditions) {
  constexpr int kProcesses = 6;
  constexpr int kLinesEach = 20;
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      AppendedFile::Opened opening = AppendedFile::open(path_);
      if (!opening.file) ::_exit(2);
      [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
      char byte;
      if (::read(go[0], &byte, 1) != 0) ::_exit(3);  // the parent closes it: go
      for (int i = 0; i < kLinesEach; ++i) {
        const std::string line = std::to_string(p) + ":" + std::to_string(i) + ":" +
                                 std::string(3000 + p * 700, static_cast<char>('a' + p)) + "\n";
        const std::optional<std::string> failure =
            opening.file->append([&line](const AppendedFile::Contents& contents) {
              return (contents.start.empty() ? std::string("header\n") : std::string()) + line;
            });
        if (failure) ::_exit(4);
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  ::close(ready[1]);
  ::close(go[0]);
  for (int p = 0; p < kProcesses; ++p) {
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  }
  EXPECT_EQ(held(), "");  // every process opened the file empty
  ::close(go[1]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ::close(ready[0]);

  std::istringstream lines(held());
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "header");
  std::vector<int> next(kProcesses, 0);
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    const int p = line[0] - '0';
    ASSERT_TRUE(p >= 0 && p < kProcesses) << line.substr(0, 20);
    const std::string expected = std::to_string(p) + ":" + std::to_string(next[p]++) + ":" +
                                 std::string(3000 + p * 700, static_cast<char>('a' + p));
    ASSERT_EQ(line, expected) << "line " << count;
  }
  EXPECT_EQ(count, kProcesses * kLinesEach);
}

}  // namespace
}  // namespace veskamorlin
