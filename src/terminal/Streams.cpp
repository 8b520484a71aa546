#include "terminal/Streams.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace veskamorlin {

StandardStreams StandardStreams::find() {
  return {::isatty(kInput) == 1, ::isatty(kOutput) == 1};
}

int StandardStreams::outputColumns() {
  winsize size{};
  if (::isatty(kOutput) != 1 || ::ioctl(kOutput, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool StandardStreams::keepOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, as those below it are open by now.
    const int opened = ::open("/dev/null", fd == kInput ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      return false;
    }
  }
  return true;
}

void FdByteSink::write(std::string_view bytes) {
  while (!lost_ && !bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      lost_ = true;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool FdByteSink::readerGone() {
  // The write end of a pipe whose reader has closed it polls as an error; a file never.
  pollfd watched{fd_, 0, 0};
  if (!lost_ && ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLERR | POLLHUP))) {
    lost_ = true;
  }
  return lost_;
}

}  // namespace veskamorlin
