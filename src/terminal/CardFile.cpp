#include "terminal/CardFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace veskamorlin {
namespace {

[[noreturn]] void failed(const char* what, int error) {
  throw card::CardReadError(std::string(what) + std::strerror(error));
}

// A file for the copy that is gone from the file system from the start: it holds
// standard input's card while it is rated, and nothing of it stays behind.
int unnamedFile() {
  const char* directory = std::getenv("TMPDIR");
  if (directory == nullptr || *directory == '\0') directory = "/tmp";
#ifdef O_TMPFILE
  const int fd = ::open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = std::string(directory) + "/veskamorlin-card-XXXXXX";
  const int named = ::mkstemp(name.data());
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

}  // namespace

CardFile::Opened CardFile::open(const std::string& path) {
  const bool standardInput = path == "-";
  const int fd = standardInput ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {nullptr, std::strerror(errno)};
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    if (!standardInput) ::close(fd);
    return {nullptr, std::strerror(EISDIR)};
  }
  const bool regular =
      ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::lseek(fd, 0, SEEK_CUR) == 0;
  std::optional<std::uint64_t> size;
  int copyFd = -1;
  if (regular) {
    size = static_cast<std::uint64_t>(status.st_size);
  } else {
    copyFd = unnamedFile();
    if (copyFd < 0) {
      const int error = errno;
      if (!standardInput) ::close(fd);
      return {nullptr, std::string("a file to hold it: ") + std::strerror(error)};
    }
  }
  return {std::unique_ptr<CardFile>(new CardFile(fd, !standardInput, copyFd, size)), {}};
}

CardFile::CardFile(int fd, bool owned, int copyFd, std::optional<std::uint64_t> size)
    : fd_(fd), owned_(owned), copyFd_(copyFd), size_(size) {}

CardFile::~CardFile() {
  if (owned_) ::close(fd_);
  if (copyFd_ >= 0) ::close(copyFd_);
}

bool CardFile::copyOn(std::uint64_t offset) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::vector<char>& piece = piece_;
  piece.resize(kPiece);
  while (!inputEnded_ && copied_ <= offset) {
    const ssize_t got = ::read(fd_, piece.data(), piece.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      failed("", errno);
    }
    if (got == 0) {
      inputEnded_ = true;
      break;
    }
    for (ssize_t written = 0; written < got;) {
      const ssize_t put =
          ::pwrite(copyFd_, piece.data() + written, static_cast<std::size_t>(got - written),
                   static_cast<off_t>(copied_ + static_cast<std::uint64_t>(written)));
      if (put < 0) {
        if (errno == EINTR) continue;
        failed("the copy of the card: ", errno);
      }
      written += put;
    }
    copied_ += static_cast<std::uint64_t>(got);
  }
  return copied_ > offset;
}

std::size_t CardFile::readAt(std::uint64_t offset, char* into, std::size_t size) {
  const int fd = copyFd_ >= 0 ? copyFd_ : fd_;
  if (copyFd_ >= 0 && !copyOn(offset)) return 0;
  for (;;) {
    const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) failed("", errno);
  }
}

}  // namespace veskamorlin
