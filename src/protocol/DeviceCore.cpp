#include "protocol/DeviceCore.h"

#include <chrono>
#include <utility>

namespace veskamorlin {

DeviceCore::DeviceCore(TerminalCapabilities capabilities, bool keyboardAnswers)
    : renderer_(std::move(capabilities)), keyboardAnswers_(keyboardAnswers) {
  decoder_.describeKeys(renderer_.capabilities().describedKeys);
}

void DeviceCore::setSize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  if (fits()) renderer_.setTerminalSize(rows_, columns_);
}

bool DeviceCore::fits() const {
  return rows_ >= AnsiRenderer::kFewestRows && columns_ >= AnsiRenderer::kFewestColumns;
}

bool DeviceCore::keep(const ScreenImage& image, CursorShape cursor) {
  // A frame as the last one draws nothing: no render at all.
  bool changed = true;
  if (!frame_) {
    frame_ = Frame(image, cursor);
  } else {
    changed = frame_->update(image, cursor) || !bells_.empty();
  }
  softBlink_ = !renderer_.capabilities().blinks && image.blinks();
  return changed;
}

std::string DeviceCore::draw(Nanoseconds now) {
  if (!frame_) return {};
  std::string bytes = std::exchange(bells_, {});
  if (!fits()) {
    if (!noticeShown_) {
      // A notice that fits the small window instead of a garbled screen; the full screen
      // comes back, repainted, once the window is large enough.
      bytes += AnsiWriter::sizeNotice(rows_, columns_);
      noticeShown_ = true;
      renderer_.invalidate();
    }
    return bytes;
  }
  noticeShown_ = false;
  bytes += renderer_.render(*frame_, frame_->cursor, blinkVisible_);
  if (!questionsAsked_ && keyboardAnswers_) {
    // Asked with the first screen, so it costs the start no wait; the answer is taken
    // whenever it comes.
    questionsAsked_ = true;
    const std::string question = renderer_.writer().cursorStyleQuery();
    if (!question.empty()) {
      bytes += question;
      probe_.asked(now);
    }
  }
  return bytes;
}

void DeviceCore::invalidate() {
  renderer_.invalidate();
  noticeShown_ = false;
}

std::string DeviceCore::finish() {
  if (!frame_) return {};
  return std::exchange(bells_, {}) + renderer_.finish(*frame_);
}

std::optional<Nanoseconds> DeviceCore::nextBlink(Nanoseconds now) {
  if (!softBlink_) {
    nextBlink_.reset();
  } else if (!nextBlink_) {
    nextBlink_ = now + kBlinkHalfPeriod;
  }
  return nextBlink_;
}

void DeviceCore::blink(Nanoseconds now) {
  blinkVisible_ = !blinkVisible_;
  nextBlink_ = now + kBlinkHalfPeriod;
}

void DeviceCore::feed(const unsigned char* bytes, std::size_t count, Nanoseconds at) {
  probed_.clear();
  for (std::size_t i = 0; i < count; ++i) probe_.feed(bytes[i], at, probed_);
  decode(probed_);
  afterDecoding();
}

void DeviceCore::feedStream(const unsigned char* bytes, std::size_t count, Nanoseconds at) {
  // Redirected input has no sequences: each byte is the key it stands for.
  for (std::size_t i = 0; i < count; ++i) decoded_.emplace_back(Key::fromStreamByte(bytes[i]), at);
}

void DeviceCore::decode(const ArrivedBytes& bytes) {
  for (const ArrivedByte& arrived : bytes) {
    fedKeys_.clear();
    if (decoder_.pending()) {
      const auto gap =
          std::chrono::duration_cast<std::chrono::milliseconds>(arrived.at - decodedAt_);
      for (const Key& key : decoder_.elapsed(gap)) keepKey(key, decodedAt_);
    }
    decoder_.feed(arrived.byte, fedKeys_);
    decodedAt_ = arrived.at;
    for (const Key& key : fedKeys_) keepKey(key, arrived.at);
  }
}

void DeviceCore::settle(Nanoseconds now) {
  if (probe_.nextWake() && now >= *probe_.nextWake()) {
    // Bytes held as a possible answer that turned out to be keys.
    probed_.clear();
    probe_.elapsed(now, probed_);
    decode(probed_);
    afterDecoding();
  }
  finishEscape(now);
}

std::optional<Nanoseconds> DeviceCore::escapeSettles() const {
  if (!decoder_.pending()) return std::nullopt;
  const Nanoseconds at = decodedAt_ + KeyDecoder::kEscapeTimeout;
  const std::optional<Nanoseconds> held = probe_.heldSince();
  if (held && *held < at) return std::nullopt;
  return at;
}

std::optional<Nanoseconds> DeviceCore::replyDue() const {
  return probe_.holding() ? probe_.nextWake() : std::nullopt;
}

void DeviceCore::finishEscape(Nanoseconds now) {
  const std::optional<Nanoseconds> due = escapeSettles();
  if (!due || now < *due) return;
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - decodedAt_);
  // Stamped with when its bytes came, not with the moment it settles.
  for (const Key& key : decoder_.elapsed(since)) keepKey(key, decodedAt_);
  afterDecoding();
}

void DeviceCore::keepKey(const Key& key, Nanoseconds at) {
  const bool breakKey = key.kind == Key::Kind::Break || key.isCharacter(kCtrlC);
  if (!fits() && breakKey) leaveAsked_ = true;
  if (!fits() && !breakKey) {
    keysHeldBack_ = true;
    return;
  }
  decoded_.emplace_back(key, at);
}

void DeviceCore::afterDecoding() {
  // One bell for what came in one go, not one for every key of a paste.
  if (keysHeldBack_) output_ += '\x07';
  keysHeldBack_ = false;
  if (probe_.escapeDistinct()) decoder_.setEscapeDistinct();
  if (styleTaken_ || !probe_.cursorStyle()) return;
  styleTaken_ = true;
  renderer_.writer().setOriginalCursorStyle(*probe_.cursorStyle());
  restoreChanged_ = true;
}

void DeviceCore::takeKeys(KeyQueue& queue) {
  for (const auto& [key, at] : decoded_) queue.push(key, at);
  decoded_.clear();
}

}  // namespace veskamorlin
