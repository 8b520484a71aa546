#include "terminal/Streams.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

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

bool FdKeySource::fill(int timeoutMs) {
  if (ended_) return false;
  pollfd watched{fd_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&watched, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  unsigned char buffer[4096];
  ssize_t got;
  do {
    got = ::read(fd_, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    // The end of the file, or a device that went away: no more keys either way.
    ended_ = true;
    return false;
  }
  queue_.insert(queue_.end(), buffer, buffer + got);
  return true;
}

bool FdKeySource::keyWaiting() {
  if (queue_.empty()) fill(0);
  return !queue_.empty();
}

std::optional<Key> FdKeySource::takeKey() {
  while (queue_.empty()) {
    if (ended_) return std::nullopt;
    fill(-1);
  }
  const unsigned char byte = queue_.front();
  queue_.pop_front();
  return byte == 0 ? Key::unknown() : Key::character(byte);
}

bool FdKeySource::waitForNewPress(std::optional<Nanoseconds> deadline) {
  // Bytes that are there already are typed ahead; a stream brings no new presses.
  if (deadline) SteadyClock().sleepUntil(*deadline);
  return false;
}

void FdKeySource::waitForKey() {
  while (queue_.empty() && !ended_) fill(-1);
}

void FdKeySource::discardTypedAhead() {
  queue_.clear();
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
