#include "terminal/Streams.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "terminal/PollTimeout.h"

namespace veskamorlin {

StandardStreams StandardStreams::find() {
  return {::isatty(kInput) == 1, ::isatty(kOutput) == 1};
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

void FdKeySource::fill(KeyQueue& queue, std::optional<Nanoseconds> deadline) {
  if (queue.inputEnded()) return;
  const int timeoutMs = pollTimeout(deadline, clock_.now());
  pollfd watched{fd_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&watched, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return;
  unsigned char buffer[4096];
  ssize_t got;
  do {
    got = ::read(fd_, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    // The end of the file, or a device that went away: no more keys either way.
    queue.endInput();
    return;
  }
  const Nanoseconds now = clock_.now();
  for (ssize_t i = 0; i < got; ++i) queue.push(Key::fromStreamByte(buffer[i]), now);
}

Nanoseconds SteadyClock::now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return Nanoseconds(static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec);
}

void SteadyClock::sleepUntil(Nanoseconds when) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(when.count() / 1'000'000'000LL);
  ts.tv_nsec = static_cast<long>(when.count() % 1'000'000'000LL);
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace veskamorlin
