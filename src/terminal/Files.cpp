/*
 * Reads a whole file or standard input into memory, and opens regular files for appending through
 * an object that owns the descriptor. Failures come back as message text in the result, mostly the
 * system's own. Opening for append also takes the file's first bytes and whether it ends in a line
 * feed, before anything is written.
 */
#include "terminal/Files.h"

#include <fcntl.h>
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

// Reads to the end; false with errno set where a read fails.
bool readAll(int fd, std::string& text) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
}

}  // namespace

FileRead readWholeFile(const std::string& path) {
  FileRead result;
  const bool standardInput = path == "-";
  const int fd = standardInput ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = reason(errno);
    return result;
  }
  struct stat status {};
  // A directory opens read-only without error, so it is caught here. The size only reserves
  // memory: a failed fstat or a file that grows meanwhile still reads to its end.
  if (::fstat(fd, &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      result.error = reason(EISDIR);
    } else if (S_ISREG(status.st_mode) && status.st_size > 0) {
      result.text.reserve(static_cast<std::size_t>(status.st_size));
    }
  }
  // The message is made before close, which may change errno.
  if (!result.error && !readAll(fd, result.text)) result.error = reason(errno);
  if (!standardInput) ::close(fd);
  return result;
}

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
  // pread may return less, as for a file shorter than kStartBytes; the resize below drops the
  // unused zeros.
  std::string start(kStartBytes, '\0');
  ssize_t got;
  do {
    got = ::pread(fd, start.data(), start.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    opened.error = reason(errno);
    ::close(fd);
    return opened;
  }
  start.resize(static_cast<std::size_t>(got));
  // An empty file, or one whose last byte can't be read, counts as ended. With 5 bytes, offset 4
  // is read.
  char last = '\n';
  if (status.st_size > 0 && ::pread(fd, &last, 1, status.st_size - 1) != 1) last = '\n';
  // The temporary gives up its descriptor when moved from, so its destructor closes nothing.
  opened.file.emplace(AppendedFile(fd, std::move(start), last == '\n'));
  return opened;
}

AppendedFile::AppendedFile(AppendedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      start_(std::move(other.start_)),
      endedWithLineEnd_(other.endedWithLineEnd_) {}

AppendedFile::~AppendedFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> AppendedFile::append(std::string_view bytes) {
  // One write: with O_APPEND it lands at the end whole, and a short write of a regular
  // file means the disk is full.
  ssize_t written;
  do {
    written = ::write(fd_, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return reason(errno);
  if (static_cast<std::size_t>(written) != bytes.size()) return reason(ENOSPC);
  // Success is reported only once fsync has succeeded; after an error, some or all of the bytes
  // may already be in the file.
  if (::fsync(fd_) != 0) return reason(errno);
  return std::nullopt;
}

}  // namespace veskamorlin
