#include "terminal/Files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace veskamorlin {
namespace {

std::string reason(int error) {
  return std::strerror(error);
}

// The whole file under a lock of one kind (F_RDLCK to look, F_WRLCK to add), let go at
// the end of the scope. Where the file system keeps no locks the file is used without:
// one run alone still saves as ever.
class FileLock {
 public:
  FileLock(int fd, short kind) : fd_(fd) {
    struct flock lock {};
    lock.l_type = kind;
    lock.l_whence = SEEK_SET;
    int result;
    do {
      result = ::fcntl(fd_, F_SETLKW, &lock);
    } while (result < 0 && errno == EINTR);
    if (result == 0) {
      held_ = true;
    } else if (errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) {
      error_ = errno;
    }
  }
  ~FileLock() {
    if (!held_) return;
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd_, F_SETLK, &lock);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  int error() const { return error_; }

 private:
  int fd_;
  bool held_ = false;
  int error_ = 0;
};

// Every signal that can be held waits while a row is written and, where it falls short,
// taken back: a signal that ends the run would otherwise leave part of the row behind.
// A write past the file size limit (ulimit -f) fails with EFBIG and raises SIGXFSZ too,
// whose default ends the run with a core: ignored until the signals are let go, it is
// dropped, and the failure is reported as any other.
class SignalsHeld {
 public:
  SignalsHeld() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &fileSizeAction_);
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsHeld() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    ::sigaction(SIGXFSZ, &fileSizeAction_, nullptr);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_{};
  struct sigaction fileSizeAction_ {};
};

// The file as it stands, with its length; false with errno set where it cannot be read.
bool look(int fd, off_t& size, AppendedFile::Contents& contents) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  size = status.st_size;
  contents.start.resize(AppendedFile::kStartBytes);
  std::size_t have = 0;
  while (have < contents.start.size()) {
    const ssize_t got = ::pread(fd, contents.start.data() + have, contents.start.size() - have,
                                static_cast<off_t>(have));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    have += static_cast<std::size_t>(got);
  }
  contents.start.resize(have);
  contents.startIsWhole = static_cast<off_t>(have) >= size;
  char last = '\n';
  if (contents.startIsWhole) {
    if (have > 0) last = contents.start.back();
  } else {
    ssize_t got;
    do {
      got = ::pread(fd, &last, 1, size - 1);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return false;
    if (got == 0) last = '\n';  // cut shorter meanwhile by a run that takes no lock
  }
  contents.endsOpen = last != '\n';
  return true;
}

// Writes all the bytes; 0, or the errno of the write that failed.
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A regular file takes no bytes only where there is no room for them.
    if (written == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int syncToDisk(int fd) {
  int result;
  do {
    result = ::fsync(fd);
  } while (result < 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

}  // namespace

AppendedFile::Opened AppendedFile::open(const std::string& path) {
  Opened opened;
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    opened.error = reason(errno);
    return opened;
  }
  struct stat status {};
  const bool known = ::fstat(fd, &status) == 0;
  if (!known || !S_ISREG(status.st_mode)) {
    opened.error = known && S_ISDIR(status.st_mode) ? reason(EISDIR) : "not a regular file";
    ::close(fd);
    return opened;
  }
  Contents contents;
  int failure = 0;
  {
    // Not while another run is halfway through its addition.
    const FileLock lock(fd, F_RDLCK);
    off_t size = 0;
    failure = lock.error();
    if (failure == 0 && !look(fd, size, contents)) failure = errno;
  }
  if (failure != 0) {
    opened.error = reason(failure);
    ::close(fd);
    return opened;
  }
  opened.file.emplace(AppendedFile(fd, std::move(contents)));
  return opened;
}

AppendedFile::AppendedFile(AppendedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), opening_(std::move(other.opening_)) {}

AppendedFile::~AppendedFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> AppendedFile::append(const BytesFor& bytesFor) {
  // Every run adding to the file waits here: what is owed (a header, a line end) is
  // judged from the file as the last addition left it.
  const FileLock lock(fd_, F_WRLCK);
  if (lock.error() != 0) return reason(lock.error());
  off_t size = 0;
  Contents contents;
  if (!look(fd_, size, contents)) return reason(errno);
  const std::string bytes = bytesFor(contents);
  if (bytes.empty()) return std::nullopt;

  const SignalsHeld held;
  int failure = writeAll(fd_, bytes);
  if (failure == 0) failure = syncToDisk(fd_);
  if (failure == 0) return std::nullopt;
  // Whatever cut the write short, the file holds no part of the addition.
  int undone;
  do {
    undone = ::ftruncate(fd_, size);
  } while (undone < 0 && errno == EINTR);
  std::string why = reason(failure);
  if (undone < 0) {
    why += " (and the part written could not be taken back: " + reason(errno) + ")";
  } else {
    syncToDisk(fd_);
  }
  return why;
}

}  // namespace veskamorlin
