#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/Devices.h"
#include "console/Key.h"

namespace veskamorlin::fuzz {

// The bytes as a C string literal, so that blanks and control codes show.
inline std::string shown(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 32 || u > 126) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A failed check: says what and on which input, then aborts so that libFuzzer keeps the
// input as a crash artifact.
[[noreturn]] inline void fail(const std::string& what, std::string_view input) {
  std::fprintf(stderr, "\nCHECK FAILED: %s\n  input (%zu bytes): %s\n", what.c_str(), input.size(),
               shown(input).c_str());
  std::abort();
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Time moves only when a wait lets it.
class FakeClock final : public Clock {
 public:
  Nanoseconds now() override { return now_; }
  void sleepUntil(Nanoseconds when) override {
    if (when > now_) now_ = when;
  }

 private:
  Nanoseconds now_{0};
};

// Keys pressed at given times, the way a terminal's queue fills: a key is waiting once
// its time has come; waiting for one lets the clock run up to it. After the last key the
// input has ended. A run that keeps asking for keys after the end without taking the
// end for an answer would never stop; that is reported through `stuck`.
class TimedKeys final : public KeySource {
 public:
  TimedKeys(FakeClock& clock, std::string_view input) : clock_(clock), input_(input) {}

  void press(Key key, Nanoseconds at) { events_.push_back({at, key}); }
  bool ended() const { return events_.empty(); }

  bool keyWaiting() override {
    noteIdle();
    return !events_.empty() && events_.front().at <= clock_.now();
  }

  std::optional<Key> takeKey() override {
    idleCalls_ = 0;
    if (events_.empty()) return std::nullopt;
    clock_.sleepUntil(events_.front().at);
    const Key key = events_.front().key;
    events_.pop_front();
    return key;
  }

  bool waitForNewPress(std::optional<Nanoseconds> deadline) override {
    noteIdle();
    for (const Event& e : events_) {
      if (e.at <= clock_.now()) continue;  // typed ahead: not a new press
      if (deadline && e.at > *deadline) break;
      clock_.sleepUntil(e.at);
      return true;
    }
    if (deadline) clock_.sleepUntil(*deadline);
    return false;
  }

  void waitForKey() override {
    noteIdle();
    if (!events_.empty()) clock_.sleepUntil(events_.front().at);
  }

  void discardTypedAhead() override {
    while (!events_.empty() && events_.front().at <= clock_.now()) events_.pop_front();
  }

 private:
  struct Event {
    Nanoseconds at;
    Key key;
  };

  void noteIdle() {
    if (!events_.empty()) return;
    // Far more waits than any screen makes between two keys.
    constexpr int kStuckAfter = 100000;
    if (++idleCalls_ > kStuckAfter) {
      fail("the run keeps waiting for keys after the input has ended and never stops", input_);
    }
  }

  FakeClock& clock_;
  std::string_view input_;
  std::deque<Event> events_;
  int idleCalls_ = 0;
};

}  // namespace veskamorlin::fuzz
