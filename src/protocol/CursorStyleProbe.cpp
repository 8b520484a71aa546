#include "protocol/CursorStyleProbe.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "cp437/Cp437.h"

namespace veskamorlin {
namespace {

constexpr std::uint8_t kEscByte = 0x1b;
constexpr std::uint8_t kBelByte = 0x07;
constexpr std::uint8_t kDcsByte = 0x90;
constexpr std::uint8_t kCsiByte = 0x9b;
constexpr std::uint8_t kStByte = 0x9c;
constexpr std::uint8_t kOscByte = 0x9d;
constexpr std::uint8_t kDelByte = 0x7f;

// A parameter or an intermediate byte.
bool beginsString(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x3f;
}

std::uint8_t continuationBytesAfter(std::uint8_t byte) {
  const std::optional<Utf8Lead> lead = utf8Lead(byte);
  return lead ? lead->continuationBytes : 0;
}

// A status string's answer to a DECRQSS, valid or not: "1$r" and the setting, or "0$r"
// (the terminal does not know it). xterms before 1996 said "0$r" with the setting as well.
bool answersRequest(std::string_view body) {
  return body.size() >= 3 && (body[0] == '0' || body[0] == '1') && body.substr(1, 2) == "$r";
}

// The cursor style in the setting as it would be sent, "2 q"; no number is the default, 0.
std::optional<int> cursorStyleIn(std::string_view body) {
  if (!answersRequest(body) || body.size() < 5 || body.substr(body.size() - 2) != " q") {
    return std::nullopt;
  }
  // Beyond 6 it stays 7: no style, and no overflow however many digits come.
  int style = 0;
  for (const char digit : body.substr(3, body.size() - 5)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    style = std::min(style * 10 + (digit - '0'), 7);
  }
  if (style > 6) return std::nullopt;
  return style;
}

}  // namespace

void CursorStyleProbe::asked(Nanoseconds now) {
  phase_ = Phase::Awaiting;
  askedAt_ = now;
  statusAnswered_ = false;
  deviceAttributesAnswered_ = false;
  lastAnswerAt_.reset();
}

void CursorStyleProbe::feed(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys) {
  // A byte after a long pause comes after whatever the pause settled.
  elapsed(now, keys);
  step(byte, now, keys);
}

void CursorStyleProbe::elapsed(Nanoseconds now, ArrivedBytes& keys) {
  if (phase_ != Phase::Awaiting) return;
  if (holding() && now - lastByteAt_ >= kReplyWindow) release(keys);
  endIfDue(now);
}

std::optional<Nanoseconds> CursorStyleProbe::nextWake() const {
  if (phase_ != Phase::Awaiting) return std::nullopt;
  if (holding()) return lastByteAt_ + kReplyWindow;
  return deadline();
}

Nanoseconds CursorStyleProbe::deadline() const {
  // The terminal answers in order and each answer follows the one before closely, however
  // late the first began. The device attributes come last; after them only a status string
  // that is a little late can still come.
  Nanoseconds end = deviceAttributesAnswered_ ? Nanoseconds::min() : askedAt_ + kReplyLimit;
  if (lastAnswerAt_) end = std::max(end, *lastAnswerAt_ + kReplyWindow);
  return end;
}

void CursorStyleProbe::endIfDue(Nanoseconds now) {
  if (phase_ != Phase::Awaiting || holding()) return;
  if ((statusAnswered_ && deviceAttributesAnswered_) || now >= deadline()) phase_ = Phase::Over;
}

void CursorStyleProbe::step(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys) {
  if (phase_ != Phase::Awaiting) {
    keys.push_back({byte, now});
    return;
  }
  if (holding() && held_.size() == kMaxReplyBytes) {
    interrupt(byte, now, keys);
    return;
  }
  switch (state_) {
    case State::Ground:
      ground(byte, now, keys);
      return;
    case State::Escape:
      escape(byte, now, keys);
      return;
    case State::StatusString:
    case State::StatusStringEscape:
      statusString(byte, now, keys);
      return;
    case State::ControlSequence:
      controlSequence(byte, now, keys);
      return;
    case State::DeviceAttributes:
      deviceAttributes(byte, now, keys);
      return;
    case State::KeyModifiers:
      keyModifiers(byte, now, keys);
      return;
    case State::OperatingSystem:
    case State::OperatingSystemEscape:
      operatingSystem(byte, now, keys);
      return;
  }
}

void CursorStyleProbe::hold(State state, std::uint8_t byte, Nanoseconds now) {
  state_ = state;
  held_.push_back({byte, now});
  lastByteAt_ = now;
}

void CursorStyleProbe::ground(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys) {
  if (continuationBytesLeft_ > 0 && (byte & 0xc0) == 0x80) {
    --continuationBytesLeft_;
    keys.push_back({byte, now});
    return;
  }
  continuationBytesLeft_ = 0;
  switch (byte) {
    case kEscByte:
      hold(State::Escape, byte, now);
      return;
    case kDcsByte:
      hold(State::StatusString, byte, now);
      return;
    case kCsiByte:
      hold(State::ControlSequence, byte, now);
      return;
    case kOscByte:
      hold(State::OperatingSystem, byte, now);
      return;
    default:
      keys.push_back({byte, now});
      continuationBytesLeft_ = continuationBytesAfter(byte);
      return;
  }
}

void CursorStyleProbe::escape(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys) {
  switch (byte) {
    case 'P':
      hold(State::StatusString, byte, now);
      return;
    case '[':
      hold(State::ControlSequence, byte, now);
      return;
    case ']':
      hold(State::OperatingSystem, byte, now);
      return;
    default:
      interrupt(byte, now, keys);
      return;
  }
}

void CursorStyleProbe::statusString(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys) {
  if (state_ == State::StatusStringEscape) {
    if (byte == '\\') {
      finishStatusString(now);
    } else {
      interrupt(byte, now, keys);
    }
    return;
  }
  if (body_.empty()) {
    // A parameter or an intermediate, as every answer begins ("1$r", ">|"): Alt+P and a
    // letter, Esc or Ctrl+G show themselves at once.
    if (!beginsString(byte)) {
      interrupt(byte, now, keys);
      return;
    }
  } else if (byte == kEscByte) {
    hold(State::StatusStringEscape, byte, now);
    return;
  } else if (byte == kBelByte || byte == kStByte) {
    finishStatusString(now);
    return;
  } else if (byte < 0x20 || byte >= kDelByte) {
    interrupt(byte, now, keys);
    return;
  }
  hold(state_, byte, now);
  body_.push_back(static_cast<char>(byte));
}

void CursorStyleProbe::finishStatusString(Nanoseconds now) {
  if (answersRequest(body_)) {
    statusAnswered_ = true;
    if (const std::optional<int> style = cursorStyleIn(body_)) cursorStyle_ = style;
  }
  swallow(now);
}

void CursorStyleProbe::controlSequence(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys) {
  if (byte == '?') {
    hold(State::DeviceAttributes, byte, now);
  } else if (byte == '>') {
    hold(State::KeyModifiers, byte, now);
  } else {
    // ESC [ A and every other key sequence: let go as soon as it shows.
    interrupt(byte, now, keys);
  }
}

void CursorStyleProbe::keyModifiers(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys) {
  if ((byte >= '0' && byte <= '9') || byte == ';') {
    hold(state_, byte, now);
    body_.push_back(static_cast<char>(byte));
    return;
  }
  // xterm's answer to the question of its key modifiers: CSI > 4 ; level m.
  if (byte != 'm' || !body_.starts_with("4;")) {
    interrupt(byte, now, keys);
    return;
  }
  // Level 2 reports Alt with a key as a sequence of its own: an ESC before a letter is
  // then the Esc key.
  if (body_ == "4;2") escapeDistinct_ = true;
  swallow(now);
}

void CursorStyleProbe::deviceAttributes(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys) {
  if ((byte >= '0' && byte <= '9') || byte == ';') {
    hold(state_, byte, now);
    body_.push_back(static_cast<char>(byte));
    return;
  }
  if (byte == 'u' && !body_.empty() && body_.find(';') == std::string::npos) {
    // The keyboard protocol's flags (CSI ? flags u): with "disambiguate" (1) on, the Esc
    // key comes as a sequence of its own.
    int flags = 0;
    for (const char digit : body_) flags = std::min(flags * 10 + (digit - '0'), 1 << 16);
    if (flags & 1) escapeDistinct_ = true;
    swallow(now);
    return;
  }
  if (byte != 'c') {
    interrupt(byte, now, keys);
    return;
  }
  deviceAttributesAnswered_ = true;
  swallow(now);
}

void CursorStyleProbe::operatingSystem(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys) {
  if (state_ == State::OperatingSystemEscape) {
    if (byte == '\\') {
      swallow(now);
    } else {
      interrupt(byte, now, keys);
    }
    return;
  }
  if (!body_.empty()) {
    if (byte == kEscByte) {
      hold(State::OperatingSystemEscape, byte, now);
      return;
    }
    if (byte == kBelByte || byte == kStByte) {
      swallow(now);
      return;
    }
  }
  // Colour reports and titles may hold UTF-8: bytes beyond ASCII are text here.
  if (byte < 0x20 || byte == kDelByte || byte == kStByte) {
    interrupt(byte, now, keys);
    return;
  }
  hold(state_, byte, now);
  body_.push_back(static_cast<char>(byte));
}

void CursorStyleProbe::interrupt(std::uint8_t byte, Nanoseconds now, ArrivedBytes& keys) {
  // An ESC where a terminator might have begun may just as well begin the next answer.
  std::optional<ArrivedByte> escapeLast;
  if (state_ == State::StatusStringEscape || state_ == State::OperatingSystemEscape) {
    escapeLast = held_.back();
    held_.pop_back();
  }
  release(keys);
  endIfDue(now);
  if (escapeLast) step(escapeLast->byte, escapeLast->at, keys);
  step(byte, now, keys);
}

void CursorStyleProbe::swallow(Nanoseconds now) {
  lastAnswerAt_ = now;
  held_.clear();
  body_.clear();
  state_ = State::Ground;
  endIfDue(now);
}

void CursorStyleProbe::release(ArrivedBytes& keys) {
  keys.insert(keys.end(), held_.begin(), held_.end());
  held_.clear();
  body_.clear();
  state_ = State::Ground;
  continuationBytesLeft_ = 0;
}

}  // namespace veskamorlin
