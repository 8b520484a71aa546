// Any byte sequence from a terminal through the KeyDecoder, with pauses between bytes:
// only keys of the PC's set come out, a few per byte at most, a short pause changes
// nothing, once the Esc timeout has passed nothing is left pending, and a terminal's
// answer that comes between keys changes none of them.
//
// Input: byte 0 is how often a pause falls between bytes (every n-th byte, none for 0);
// byte 1 varies the pauses' lengths and picks the answer; the rest is what the terminal
// sends.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "console/Key.h"
#include "protocol/KeyDecoder.h"

namespace veskamorlin::fuzz {
namespace {

using std::chrono::milliseconds;

// Characters 1 to 255, extended codes of the PC set, the unknown key, Ctrl+Break (kitty's
// Ctrl+Pause); never a line feed of redirected input.
bool isKnownKey(const Key& key) {
  switch (key.kind) {
    case Key::Kind::Character:
      return key.code != 0;
    case Key::Kind::Extended:
      return isPcExtendedCode(key.code);
    case Key::Kind::Unknown:
    case Key::Kind::Break:
      return key.code == 0;
    case Key::Kind::StreamLineFeed:
      return false;
  }
  return false;
}

// Answers as terminals send them, whole: 7-bit, 8-bit, 8-bit in UTF-8.
constexpr std::string_view kAnswers[] = {
    "\x1bP1$r2 q\x1b\\",             // the cursor style, ended by ST
    "\x1b[?62;22c",                  // device attributes
    "\x1b[?1u",                      // the keyboard protocol's flags
    "\x1b[>4;2m",                    // xterm's key modifiers
    "\x1b]11;rgb:0000/0000/0000\a",  // a colour, ended by BEL
    "\x1b_Gi=1;OK\x1b\\",            // kitty's graphics answer
    "\x90"
    "1$r2 q"
    "\x9c",        // the cursor style, 8-bit
    "\x9b?64;1c",  // device attributes, 8-bit
    "\xc2\x90"
    "0$r"
    "\xc2\x9c",  // an unknown request, 8-bit in UTF-8
    "\xc2\x9d"
    "l\xc3\x9c"
    "\x07",  // a title, 8-bit in UTF-8, with a letter in it
};

class Checked {
 public:
  explicit Checked(std::string_view input) : input_(input) {}

  void take(const std::vector<Key>& keys, std::size_t most, const char* step) {
    if (keys.size() > most) {
      fail(std::string(step) + " gave " + std::to_string(keys.size()) + " keys", input_);
    }
    for (const Key& key : keys) {
      if (!isKnownKey(key)) fail(std::string(step) + " gave the key " + describe(key), input_);
      keys_.push_back(key);
    }
  }

  const std::vector<Key>& keys() const { return keys_; }

 private:
  std::string_view input_;
  std::vector<Key> keys_;
};

void run(std::string_view input) {
  if (input.size() < 2) return;
  const unsigned every = static_cast<unsigned char>(input[0]) % 17;
  const unsigned lengths = static_cast<unsigned char>(input[1]);
  const std::string_view bytes = input.substr(2);
  const std::size_t mostPerStep = 3;

  const std::string_view answer = kAnswers[lengths % std::size(kAnswers)];

  // `paused` sees every pause; `plain` only those that reach the timeout; `answered`
  // those too, and the answer before every byte that comes between keys.
  KeyDecoder paused;
  KeyDecoder plain;
  KeyDecoder answered;
  Checked pausedKeys(input);
  Checked plainKeys(input);
  Checked answeredKeys(input);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    const bool wasPending = paused.pending();
    const std::size_t before = pausedKeys.keys().size();
    if (!answered.pending()) {
      for (const char answerByte : answer) {
        answeredKeys.take(answered.feed(static_cast<std::uint8_t>(answerByte)), 0, "an answer");
      }
      if (answered.pending()) fail("an answer between keys was left under way", input);
    }
    // ESC ESC then a byte that ends the sequence under way: two Esc keys and the byte's.
    pausedKeys.take(paused.feed(byte), mostPerStep, "one byte");
    plainKeys.take(plain.feed(byte), mostPerStep, "one byte");
    answeredKeys.take(answered.feed(byte), mostPerStep, "one byte");
    if (!wasPending && byte >= 0x20 && byte < 0x7f) {
      // Between keys a printable ASCII byte is its own character, at once.
      const std::vector<Key>& keys = pausedKeys.keys();
      if (keys.size() != before + 1 || keys.back() != Key::character(byte)) {
        fail("a printable byte between keys did not give its character at once", input);
      }
    }
    if (every == 0 || i % every != every - 1) continue;
    const milliseconds pause((lengths * (i + 1)) % 100);
    const bool wasPendingBeforePause = paused.pending();
    const std::vector<Key> keys = paused.elapsed(pause);
    pausedKeys.take(keys, mostPerStep, "a pause");
    if (pause >= KeyDecoder::kEscapeTimeout) {
      plainKeys.take(plain.elapsed(pause), mostPerStep, "a pause");
      answeredKeys.take(answered.elapsed(pause), mostPerStep, "a pause");
      if (paused.pending()) fail("something is still pending after the Esc timeout", input);
    } else if (!keys.empty() || paused.pending() != wasPendingBeforePause) {
      fail("a pause shorter than the Esc timeout changed something", input);
    }
  }
  pausedKeys.take(paused.elapsed(KeyDecoder::kEscapeTimeout), mostPerStep, "the Esc timeout");
  plainKeys.take(plain.elapsed(KeyDecoder::kEscapeTimeout), mostPerStep, "the Esc timeout");
  answeredKeys.take(answered.elapsed(KeyDecoder::kEscapeTimeout), mostPerStep, "the Esc timeout");
  if (paused.pending() || plain.pending() || answered.pending()) {
    fail("something is still pending after the Esc timeout", input);
  }
  if (pausedKeys.keys() != plainKeys.keys()) {
    fail("pauses shorter than the Esc timeout changed the keys", input);
  }
  if (answeredKeys.keys() != plainKeys.keys()) {
    fail("answers between keys changed the keys", input);
  }
}

}  // namespace
}  // namespace veskamorlin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veskamorlin::fuzz::run(veskamorlin::fuzz::asText(data, size));
  return 0;
}
