#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/TestKit.h"
#include "protocol/KeyDecoder.h"
#include "protocol/TerminalCapabilities.h"

namespace veskamorlin {
namespace {

using namespace std::literals;
using std::chrono::milliseconds;
namespace xc = extended_code;

// The code is a code page 437 value, not Unicode: e acute is ch(130), although its code point is
// 233.
Key ch(std::uint8_t code) {
  return Key::character(code);
}
// The function keys run in tens: F1 to F10 are 59 to 68, with Shift 84 to 93, with Ctrl 94 to 103,
// with Alt 104 to 113. So Ctrl+F3 is 94 + 2 = 96. F11 and F12 lie outside these runs, with Shift
// at 135 and 136, Ctrl at 137 and 138, Alt at 139 and 140.
Key ext(std::uint8_t code) {
  return Key::extended(code);
}
// Esc is an ordinary character key, equal to ch(27), so a list may hold it beside other
// characters.
const Key kEsc = Key::character(27);
// An unknown key is still one key delivered to the caller. That differs from an empty list, which
// means that the bytes were consumed and nothing was typed.
const Key kUnknown = Key::unknown();
// The longest pause in whole milliseconds that must not yet settle what is pending.
constexpr milliseconds kJustUnderTimeout = KeyDecoder::kEscapeTimeout - milliseconds{1};

std::string hexBytes(std::string_view bytes) {
  return test::shownBytes(bytes);
}

// Both sides of a comparison pass through here, so keys count as equal when their descriptions are
// equal. An empty list is described too, which lets describe({}) stand for "no key".
std::string describe(const std::vector<Key>& keys) {
  return test::describeKeys(keys);
}

// Adds at the end, so keys stay in the order they came out. The two arguments must be different
// vectors: inserting a vector's own range into itself is undefined.
void append(std::vector<Key>& keys, const std::vector<Key>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
}

// One byte can bring no key, one key or several. ESC brings none, while the letter after ESC ESC
// brings both the Esc key and the Alt key.
std::vector<Key> feedAll(KeyDecoder& decoder, std::string_view bytes) {
  std::vector<Key> keys;
  // char may be signed, so a byte such as \xc3 can be held as -61; the cast makes it 195 again.
  for (const char c : bytes) append(keys, decoder.feed(static_cast<std::uint8_t>(c)));
  return keys;
}

// The bytes arrive one read at a time with pauses under the timeout between them, as a
// sequence split across reads does.
std::vector<Key> feedWithPauses(KeyDecoder& decoder, std::string_view bytes) {
  std::vector<Key> keys;
  // The pause follows the last byte too. A decoder that gave up on a half-read sequence too early
  // would show up here as an extra Esc or as stray characters, though it passes when the bytes
  // come in one go.
  for (const char c : bytes) {
    append(keys, decoder.feed(static_cast<std::uint8_t>(c)));
    append(keys, decoder.elapsed(kJustUnderTimeout));
  }
  return keys;
}

// One row of a table. An empty expected list says that the bytes must vanish without a key. The
// name serves only to identify the row in a failure.
struct Case {
  std::string name;
  // A std::string carries its length, so it can hold a zero byte. A row with one needs the s
  // suffix on its literal, since a plain "\0" would convert to an empty string.
  std::string bytes;
  std::vector<Key> expected;
};

// Every case must be complete: its keys come out without waiting for the timeout, at once
// or split by pauses, and nothing stays pending. The whole table fed as one stream gives
// all the keys in order, so no case leaves state behind for the next.
void expectDecodes(const std::vector<Case>& cases) {
  // The stream collects the bytes of the rows in table order, and allExpected their keys. A row
  // that ends in a bare ESC therefore does not belong in these tables: it would stay pending, and
  // in the stream it would join the next row's first byte.
  std::string stream;
  std::vector<Key> allExpected;
  for (const Case& c : cases) {
    // The trace lasts until the end of this pass of the loop, so a failure inside names its row.
    // The EXPECT macros do not stop the test, and the later rows and the joined stream still run.
    SCOPED_TRACE(c.name + " (bytes " + hexBytes(c.bytes) + ")");
    KeyDecoder decoder;
    EXPECT_EQ(describe(feedAll(decoder, c.bytes)), describe(c.expected));
    EXPECT_FALSE(decoder.pending());
    // A second decoder, so that the run with pauses starts from the same fresh state as the run
    // without.
    KeyDecoder paused;
    EXPECT_EQ(describe(feedWithPauses(paused, c.bytes)), describe(c.expected))
        << "with pauses between the bytes";
    EXPECT_FALSE(paused.pending());
    stream += c.bytes;
    append(allExpected, c.expected);
  }
  KeyDecoder decoder;
  EXPECT_EQ(describe(feedAll(decoder, stream)), describe(allExpected)) << "the table as one stream";
}

// The view's full length is copied, so a zero byte in rest survives if the caller passes "\0"s.
// Where rest itself starts with ESC, the result is the doubled ESC that some terminals send for
// Alt.
std::string esc(std::string_view rest) {
  return "\x1b"s + std::string(rest);
}  // ESC then rest
// This is the two-byte form, ESC and then [. The single byte 0x9b is not accepted in its place, as
// the code page test checks.
std::string csi(std::string_view rest) {
  return "\x1b["s + std::string(rest);
}  // CSI then rest
// ESC O is also what Alt+Shift+O sends, so with nothing after it only the timeout can tell the two
// apart.
std::string ss3(std::string_view rest) {
  return "\x1bO"s + std::string(rest);
}  // SS3 then rest

TEST(KeyDecoderTest, CharactersAndControlBytes) {
  std::vector<Case> cases;
  // Stops at 126, because 127 is no printable character but Backspace, which has its own row
  // below.
  for (int byte = 32; byte < 127; ++byte) {
    cases.push_back({"printable " + std::to_string(byte),
                     std::string(1, static_cast<char>(byte)),
                     {ch(static_cast<std::uint8_t>(byte))}});
  }
  // Starts at 1, because byte 0 does not map to itself: it comes out as the extended key Ctrl+2.
  for (int byte = 1; byte < 32; ++byte) {
    if (byte == 27) continue;  // Esc waits for the timeout
    cases.push_back({"control byte " + std::to_string(byte),
                     std::string(1, static_cast<char>(byte)),
                     {ch(static_cast<std::uint8_t>(byte))}});
  }
  // The s suffix keeps the zero byte; without it the row would feed nothing and expect a key.
  cases.push_back({"Ctrl+Space (byte 0) is Ctrl+2", "\0"s, {ext(xc::kCtrl2)}});
  // Terminals send 127 for Backspace and 8 for Ctrl+Backspace: both are the PC's Backspace.
  cases.push_back({"Backspace (127)", "\x7f", {ch(8)}});
  cases.push_back({"Ctrl+Backspace, Ctrl+H (8)", "\x08", {ch(8)}});
  expectDecodes(cases);
}

TEST(KeyDecoderTest, Utf8CharactersBecomeCodePage437) {
  expectDecodes({
      {"e acute", "\xc3\xa9", {ch(130)}},
      {"C cedilla", "\xc3\x87", {ch(128)}},
      {"double top-left corner", "\xe2\x95\x94", {ch(201)}},
      {"full block", "\xe2\x96\x88", {ch(219)}},
      {"sharp s", "\xc3\x9f", {ch(225)}},
      {"beta types as sharp s", "\xce\xb2", {ch(225)}},
      {"no-break space", "\xc2\xa0", {ch(255)}},
      {"house glyph", "\xe2\x8c\x82", {ch(127)}},
      {"a word", "d\xc3\xa9j\xc3\xa0", {ch('d'), ch(130), ch('j'), ch(133)}},
      // Not in code page 437.
      {"euro sign", "\xe2\x82\xac", {}},
      {"four-byte emoji", "\xf0\x9f\x98\x80", {}},
      // The glyphs of control codes would act as Ctrl keys (Enter, Esc): not typed.
      {"smiley glyph of code 1", "\xe2\x98\xba", {}},
      {"left arrow glyph of code 27", "\xe2\x86\x90", {}},
      {"eighth note glyph of code 13", "\xe2\x99\xaa", {}},
      // Invalid UTF-8.
      {"stray continuation byte", "\xa9", {}},
      {"overlong slash", "\xc0\xaf", {}},
      {"overlong three-byte", "\xe0\x80\xaf", {}},
      {"surrogate", "\xed\xa0\x80", {}},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", {}},
      {"byte FF", "\xff", {}},
      {"cut short by an ASCII letter",
       "\xc3"
       "a",
       {ch('a')}},
      {"cut short by a new character", "\xe2\x95\xc3\xa9", {ch(130)}},
      {"cut short by a sequence", "\xe2\x95\x1b[A", {ext(xc::kUp)}},
  });
}

// The second parameter is 1 plus a sum of modifier bits: Shift 1, Alt 2, Ctrl 4, Meta 8. In 1;6P
// the 6 means Ctrl and Shift, Ctrl goes before Shift, and the key is Ctrl+F1, 94. In 1;7Q the 7
// means Ctrl and Alt, Alt goes first, and F2 gives 104 + 1 = 105. Before a letter the leading 1
// only fills the place; before ~ the first number names the key.
TEST(KeyDecoderTest, XtermNormalCursorMode) {
  // The numbers before ~ have gaps: F5 is 15 but F6 is 17, and F10 is 21 but F11 is 23, so a code
  // cannot be had by one subtraction. In the modifyOtherKeys form 27 is a fixed marker, then come
  // the modifier and the character: 27;3;120 is Alt with x, which gives 45.
  expectDecodes({
      {"Up", csi("A"), {ext(xc::kUp)}},
      {"Down", csi("B"), {ext(xc::kDown)}},
      {"Right", csi("C"), {ext(xc::kRight)}},
      {"Left", csi("D"), {ext(xc::kLeft)}},
      {"Home", csi("H"), {ext(xc::kHome)}},
      {"End", csi("F"), {ext(xc::kEnd)}},
      {"Ins", csi("2~"), {ext(xc::kIns)}},
      {"Del", csi("3~"), {ext(xc::kDel)}},
      {"PgUp", csi("5~"), {ext(xc::kPgUp)}},
      {"PgDn", csi("6~"), {ext(xc::kPgDn)}},
      {"F1", ss3("P"), {ext(59)}},
      {"F2", ss3("Q"), {ext(60)}},
      {"F3", ss3("R"), {ext(61)}},
      {"F4", ss3("S"), {ext(62)}},
      {"F5", csi("15~"), {ext(63)}},
      {"F6", csi("17~"), {ext(64)}},
      {"F7", csi("18~"), {ext(65)}},
      {"F8", csi("19~"), {ext(66)}},
      {"F9", csi("20~"), {ext(67)}},
      {"F10", csi("21~"), {ext(68)}},
      {"F11", csi("23~"), {ext(xc::kF11)}},
      {"F12", csi("24~"), {ext(xc::kF12)}},
      {"Ctrl+Left", csi("1;5D"), {ext(xc::kCtrlLeft)}},
      {"Ctrl+Right", csi("1;5C"), {ext(xc::kCtrlRight)}},
      {"Ctrl+Home", csi("1;5H"), {ext(xc::kCtrlHome)}},
      {"Ctrl+End", csi("1;5F"), {ext(xc::kCtrlEnd)}},
      {"Ctrl+PgUp", csi("5;5~"), {ext(xc::kCtrlPgUp)}},
      {"Ctrl+PgDn", csi("6;5~"), {ext(xc::kCtrlPgDn)}},
      {"Shift+Tab", csi("Z"), {ext(xc::kShiftTab)}},
      {"Shift+F1", csi("1;2P"), {ext(84)}},
      {"Shift+F2", csi("1;2Q"), {ext(85)}},
      {"Shift+F4", csi("1;2S"), {ext(87)}},
      {"Shift+F5", csi("15;2~"), {ext(88)}},
      {"Shift+F10", csi("21;2~"), {ext(93)}},
      {"Shift+F11", csi("23;2~"), {ext(135)}},
      {"Shift+F12", csi("24;2~"), {ext(136)}},
      {"Ctrl+F1", csi("1;5P"), {ext(94)}},
      {"Ctrl+F3", csi("1;5R"), {ext(96)}},
      {"Ctrl+F6", csi("17;5~"), {ext(99)}},
      {"Ctrl+F10", csi("21;5~"), {ext(103)}},
      {"Ctrl+F11", csi("23;5~"), {ext(137)}},
      {"Ctrl+F12", csi("24;5~"), {ext(138)}},
      {"Alt+F1", csi("1;3P"), {ext(104)}},
      {"Alt+F4", csi("1;3S"), {ext(107)}},
      {"Alt+F9", csi("20;3~"), {ext(112)}},
      {"Alt+F10", csi("21;3~"), {ext(113)}},
      {"Alt+F11", csi("23;3~"), {ext(139)}},
      {"Alt+F12", csi("24;3~"), {ext(140)}},
      // The PC reports the first of Alt, Ctrl and Shift that is held.
      {"Ctrl+Shift+F1", csi("1;6P"), {ext(94)}},
      {"Ctrl+Alt+F2", csi("1;7Q"), {ext(105)}},
      {"Ctrl+Shift+Left", csi("1;6D"), {ext(xc::kCtrlLeft)}},
      // Shift alone gives a cursor key's own code.
      {"Shift+Up", csi("1;2A"), {ext(xc::kUp)}},
      {"Shift+Left", csi("1;2D"), {ext(xc::kLeft)}},
      {"Shift+Home", csi("1;2H"), {ext(xc::kHome)}},
      {"Shift+Del", csi("3;2~"), {ext(xc::kDel)}},
      {"Shift+PgDn", csi("6;2~"), {ext(xc::kPgDn)}},
      // Combinations the console does not know.
      {"Ctrl+Up", csi("1;5A"), {kUnknown}},
      {"Ctrl+Down", csi("1;5B"), {kUnknown}},
      {"Ctrl+Ins", csi("2;5~"), {kUnknown}},
      {"Ctrl+Del", csi("3;5~"), {kUnknown}},
      {"Alt+Left", csi("1;3D"), {kUnknown}},
      {"Alt+Home", csi("1;3H"), {kUnknown}},
      {"Ctrl+Alt+Left", csi("1;7D"), {kUnknown}},
      {"Meta+Left", csi("1;9D"), {kUnknown}},
      {"Ctrl+Shift+Tab", csi("1;6Z"), {kUnknown}},
      {"keypad 5 without Num Lock", csi("E"), {kUnknown}},
      // modifyOtherKeys.
      {"Ctrl+Enter (modifyOtherKeys)", csi("27;5;13~"), {ch(10)}},
      {"Ctrl+Tab (modifyOtherKeys)", csi("27;5;9~"), {kUnknown}},
      {"Alt+x (modifyOtherKeys)", csi("27;3;120~"), {ext(45)}},
  });
}

// With a single number in the SS3 form, that number is the modifier and not a key: 5D is
// Ctrl+Left. With two, the modifier is the second, as in CSI.
TEST(KeyDecoderTest, XtermApplicationCursorAndKeypadMode) {
  // The keypad's characters lie 64 below their final bytes: p is 112 and gives 48, the digit 0; M
  // is 77 and gives 13, Enter. Keypad 5 without a digit is a real key with no code, hence unknown,
  // while a final byte that belongs to no key gives nothing.
  expectDecodes({
      {"Up", ss3("A"), {ext(xc::kUp)}},
      {"Down", ss3("B"), {ext(xc::kDown)}},
      {"Right", ss3("C"), {ext(xc::kRight)}},
      {"Left", ss3("D"), {ext(xc::kLeft)}},
      {"Home", ss3("H"), {ext(xc::kHome)}},
      {"End", ss3("F"), {ext(xc::kEnd)}},
      {"Ctrl+Left stays CSI", csi("1;5D"), {ext(xc::kCtrlLeft)}},
      // Older xterms put the modifier into the SS3 form.
      {"Ctrl+Left as SS3", ss3("5D"), {ext(xc::kCtrlLeft)}},
      {"Ctrl+Right as SS3", ss3("5C"), {ext(xc::kCtrlRight)}},
      {"Shift+Up as SS3", ss3("2A"), {ext(xc::kUp)}},
      {"Shift+F1 as SS3", ss3("2P"), {ext(84)}},
      {"Ctrl+F4 as SS3", ss3("5S"), {ext(97)}},
      {"Alt+F2 as SS3", ss3("3Q"), {ext(105)}},
      {"Ctrl+Home as SS3 with both parameters", ss3("1;5H"), {ext(xc::kCtrlHome)}},
      // Application keypad mode.
      {"keypad Enter", ss3("M"), {ch(13)}},
      {"keypad 0", ss3("p"), {ch('0')}},
      {"keypad 9", ss3("y"), {ch('9')}},
      {"keypad *", ss3("j"), {ch('*')}},
      {"keypad +", ss3("k"), {ch('+')}},
      {"keypad -", ss3("m"), {ch('-')}},
      {"keypad .", ss3("n"), {ch('.')}},
      {"keypad /", ss3("o"), {ch('/')}},
      {"keypad 5", ss3("E"), {kUnknown}},
      {"unknown SS3 final", ss3("z"), {}},
  });
}

// Mostly xterm's forms again, kept as a table of its own so that a change made for one terminal
// shows which others it affects. Alt comes as ESC before the key's byte: Alt+5 is 120 + 4 = 124.
TEST(KeyDecoderTest, VteGnomeTerminal) {
  expectDecodes({
      {"Home", csi("H"), {ext(xc::kHome)}},
      {"End", csi("F"), {ext(xc::kEnd)}},
      {"Home in application mode", ss3("H"), {ext(xc::kHome)}},
      {"End in application mode", ss3("F"), {ext(xc::kEnd)}},
      {"Up in application mode", ss3("A"), {ext(xc::kUp)}},
      {"F1", ss3("P"), {ext(59)}},
      {"F12", csi("24~"), {ext(xc::kF12)}},
      {"Ctrl+Left", csi("1;5D"), {ext(xc::kCtrlLeft)}},
      {"Ctrl+End", csi("1;5F"), {ext(xc::kCtrlEnd)}},
      {"Ctrl+PgDn", csi("6;5~"), {ext(xc::kCtrlPgDn)}},
      {"Shift+F3", csi("1;2R"), {ext(86)}},
      {"Alt+F4", csi("1;3S"), {ext(107)}},
      {"Ctrl+F12", csi("24;5~"), {ext(138)}},
      {"Shift+Tab", csi("Z"), {ext(xc::kShiftTab)}},
      {"Backspace", "\x7f", {ch(8)}},
      {"Ctrl+Backspace", "\x08", {ch(8)}},
      {"Alt+a", esc("a"), {ext(30)}},
      {"Alt+5", esc("5"), {ext(124)}},
      // Alt with a key the PC gives no Alt code: one key, ignored by the entry.
      {"Alt+Backspace", esc("\x7f"), {kUnknown}},
      {"Alt+Enter", esc("\r"), {kUnknown}},
  });
}

// F1 to F5 have a second [ after the first, and a letter from A to E. The second [ must not end
// the sequence, or F1 would leave a typed A behind. With a letter past E the whole sequence is
// still consumed, but no key comes out.
TEST(KeyDecoderTest, LinuxConsole) {
  // Shifted function keys have numbers with gaps at 27 and 30: 26 is Shift+F4 and 28 is Shift+F5,
  // 29 is Shift+F6 and 31 is Shift+F7.
  expectDecodes({
      {"Home", csi("1~"), {ext(xc::kHome)}},
      {"Ins", csi("2~"), {ext(xc::kIns)}},
      {"Del", csi("3~"), {ext(xc::kDel)}},
      {"End", csi("4~"), {ext(xc::kEnd)}},
      {"PgUp", csi("5~"), {ext(xc::kPgUp)}},
      {"PgDn", csi("6~"), {ext(xc::kPgDn)}},
      {"Up", csi("A"), {ext(xc::kUp)}},
      {"Left in application mode", ss3("D"), {ext(xc::kLeft)}},
      {"F1", csi("[A"), {ext(59)}},
      {"F2", csi("[B"), {ext(60)}},
      {"F3", csi("[C"), {ext(61)}},
      {"F4", csi("[D"), {ext(62)}},
      {"F5", csi("[E"), {ext(63)}},
      {"F6", csi("17~"), {ext(64)}},
      {"F10", csi("21~"), {ext(68)}},
      {"F11", csi("23~"), {ext(xc::kF11)}},
      {"F12", csi("24~"), {ext(xc::kF12)}},
      // Shift+F1 and Shift+F2 arrive as F11 and F12; the others as F13 to F20.
      {"Shift+F3", csi("25~"), {ext(86)}},
      {"Shift+F4", csi("26~"), {ext(87)}},
      {"Shift+F5", csi("28~"), {ext(88)}},
      {"Shift+F6", csi("29~"), {ext(89)}},
      {"Shift+F7", csi("31~"), {ext(90)}},
      {"Shift+F8", csi("32~"), {ext(91)}},
      {"Shift+F9", csi("33~"), {ext(92)}},
      {"Shift+F10", csi("34~"), {ext(93)}},
      {"keypad 5", csi("G"), {kUnknown}},
      {"unknown Linux function key", csi("[F"), {}},
      {"Alt+x", esc("x"), {ext(45)}},
  });
}

// Here the last byte carries the modifier: ~ for none, ^ for Ctrl, $ for Shift, @ for both. The $
// therefore ends 7$ at once, although in a mode report such as ?1;2$y it stands in the middle and
// the y ends it. For the arrows a small letter means Shift after ESC [ and Ctrl after ESC O.
TEST(KeyDecoderTest, RxvtAndUrxvt) {
  // 25^ combines two rules: 25 is Shift+F3 and ^ adds Ctrl, and since Ctrl goes before Shift the
  // key is Ctrl+F3, 96. In the rows with a doubled ESC, the first ESC has to be held back until
  // the bytes after the second show whether a sequence follows; otherwise Alt+F1 would come out as
  // Esc and then F1.
  expectDecodes({
      {"Home", csi("7~"), {ext(xc::kHome)}},
      {"End", csi("8~"), {ext(xc::kEnd)}},
      {"Ins", csi("2~"), {ext(xc::kIns)}},
      {"Del", csi("3~"), {ext(xc::kDel)}},
      {"PgUp", csi("5~"), {ext(xc::kPgUp)}},
      {"PgDn", csi("6~"), {ext(xc::kPgDn)}},
      {"Up", csi("A"), {ext(xc::kUp)}},
      {"Down in application mode", ss3("B"), {ext(xc::kDown)}},
      {"F1", csi("11~"), {ext(59)}},
      {"F2", csi("12~"), {ext(60)}},
      {"F3", csi("13~"), {ext(61)}},
      {"F4", csi("14~"), {ext(62)}},
      {"F5", csi("15~"), {ext(63)}},
      {"F8", csi("19~"), {ext(66)}},
      {"F11", csi("23~"), {ext(xc::kF11)}},
      {"F12", csi("24~"), {ext(xc::kF12)}},
      {"Shift+Up", csi("a"), {ext(xc::kUp)}},
      {"Shift+Down", csi("b"), {ext(xc::kDown)}},
      {"Shift+Right", csi("c"), {ext(xc::kRight)}},
      {"Shift+Left", csi("d"), {ext(xc::kLeft)}},
      {"Ctrl+Up", ss3("a"), {kUnknown}},
      {"Ctrl+Down", ss3("b"), {kUnknown}},
      {"Ctrl+Right", ss3("c"), {ext(xc::kCtrlRight)}},
      {"Ctrl+Left", ss3("d"), {ext(xc::kCtrlLeft)}},
      {"Ctrl+Home", csi("7^"), {ext(xc::kCtrlHome)}},
      {"Ctrl+End", csi("8^"), {ext(xc::kCtrlEnd)}},
      {"Ctrl+PgUp", csi("5^"), {ext(xc::kCtrlPgUp)}},
      {"Ctrl+PgDn", csi("6^"), {ext(xc::kCtrlPgDn)}},
      {"Ctrl+Del", csi("3^"), {kUnknown}},
      {"Shift+Home", csi("7$"), {ext(xc::kHome)}},
      {"Shift+Del", csi("3$"), {ext(xc::kDel)}},
      {"Ctrl+Shift+Home", csi("7@"), {ext(xc::kCtrlHome)}},
      {"Ctrl+F1", csi("11^"), {ext(94)}},
      {"Ctrl+F5", csi("15^"), {ext(98)}},
      {"Ctrl+F10", csi("21^"), {ext(103)}},
      {"Ctrl+F11", csi("23^"), {ext(137)}},
      {"Ctrl+F12", csi("24^"), {ext(138)}},
      {"Shift+F3", csi("25~"), {ext(86)}},
      {"Shift+F10", csi("34~"), {ext(93)}},
      {"Shift+F11", csi("23$"), {ext(135)}},
      {"Shift+F12", csi("24$"), {ext(136)}},
      {"Ctrl+Shift+F3", csi("25^"), {ext(96)}},
      {"Shift+Tab", csi("Z"), {ext(xc::kShiftTab)}},
      // Alt puts ESC before the key's own sequence.
      {"Alt+F1", esc("\x1b[11~"), {ext(104)}},
      {"Alt+F10", esc("\x1b[21~"), {ext(113)}},
      {"Alt+F12", esc("\x1b[24~"), {ext(140)}},
      {"Alt+F1 in the SS3 form", esc("\x1bOP"), {ext(104)}},
      {"Alt+Left", esc("\x1b[D"), {kUnknown}},
      {"Alt+Home", esc("\x1b[7~"), {kUnknown}},
      {"Alt+Ctrl+Left", esc("\x1bOd"), {kUnknown}},
      {"Alt+q", esc("q"), {ext(16)}},
  });
}

// st outside its keypad transmit mode, which the program leaves off (it would make the
// keypad's arrows digits): its editing keys as st sends them there decode as the same keys
// in xterm's forms do, with st's own entry read or none installed; its keypad's keys
// without Num Lock are the grey keys' sequences.
TEST(KeyDecoderTest, St) {
  struct StCase {
    const char* name;
    std::string st;
    std::string xterm;
  };
  const StCase cases[] = {
      {"Ins", csi("4h"), csi("2~")},         {"Shift+Ins", csi("4l"), csi("2;2~")},
      {"Ctrl+Ins", csi("L"), csi("2;5~")},   {"Del", csi("P"), csi("3~")},
      {"Shift+Del", csi("2K"), csi("3;2~")}, {"Ctrl+Del", csi("M"), csi("3;5~")},
      {"Home", csi("H"), csi("H")},          {"End", csi("4~"), csi("F")},
      {"keypad Left", csi("D"), csi("D")},   {"keypad Up", csi("A"), csi("A")},
      {"keypad Enter", "\r", "\r"},
  };
  for (const bool entry : {false, true}) {
    // st's entry as installed: its keys as keypad transmit mode sends them.
    const auto description =
        entry ? std::optional(TerminalDescription{
                    256,
                    "\x1b[?1h\x1b=",
                    "\x1b[?1l\x1b>",  // keypad transmit on, off
                    {{"kich1", csi("2~")}, {"kdch1", csi("3~")}, {"khome", csi("1~")}}})
              : std::nullopt;
    const auto caps = TerminalCapabilities::fromEnvironment({.term = "st-256color"}, description);
    EXPECT_FALSE(caps.keypadTransmit);
    for (const StCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (entry ? ", st's entry read" : ", no entry"));
      KeyDecoder st;
      st.describeKeys(caps.describedKeys);
      KeyDecoder xterm;
      const std::vector<Key> got = feedAll(st, c.st);
      EXPECT_EQ(describe(got), describe(feedAll(xterm, c.xterm)));
      EXPECT_EQ(got.size(), 1U);
      EXPECT_FALSE(st.pending());
    }
  }
}

// Home and End have numbers of their own here, so in 1;5~ the 1 means Home, whereas in 1;5H the H
// does. The marks around a paste are dropped and the text between them is typed like other input.
// The O of the focus report follows [, so it ends that sequence and starts no SS3.
TEST(KeyDecoderTest, TmuxAndScreen) {
  expectDecodes({
      {"Home", csi("1~"), {ext(xc::kHome)}},
      {"End", csi("4~"), {ext(xc::kEnd)}},
      {"Up in application mode", ss3("A"), {ext(xc::kUp)}},
      {"Right", csi("C"), {ext(xc::kRight)}},
      {"F1", ss3("P"), {ext(59)}},
      {"F4", ss3("S"), {ext(62)}},
      {"F5", csi("15~"), {ext(63)}},
      {"F12", csi("24~"), {ext(xc::kF12)}},
      {"Ctrl+Left", csi("1;5D"), {ext(xc::kCtrlLeft)}},
      {"Ctrl+Right", csi("1;5C"), {ext(xc::kCtrlRight)}},
      {"Ctrl+Home", csi("1;5H"), {ext(xc::kCtrlHome)}},
      {"Ctrl+End", csi("1;5F"), {ext(xc::kCtrlEnd)}},
      {"Ctrl+Home as 1~", csi("1;5~"), {ext(xc::kCtrlHome)}},
      {"Ctrl+End as 4~", csi("4;5~"), {ext(xc::kCtrlEnd)}},
      {"Ctrl+PgUp", csi("5;5~"), {ext(xc::kCtrlPgUp)}},
      {"Shift+F1", csi("1;2P"), {ext(84)}},
      {"Alt+F12", csi("24;3~"), {ext(140)}},
      {"Alt+Left", csi("1;3D"), {kUnknown}},
      {"Alt+m", esc("m"), {ext(50)}},
      {"Shift+Tab", csi("Z"), {ext(xc::kShiftTab)}},
      {"focus in", csi("I"), {}},
      {"focus out", csi("O"), {}},
      {"bracketed paste", csi("200~") + "ab" + csi("201~"), {ch('a'), ch('b')}},
  });
}

// Caps Lock adds 64 to the modifier sum and must not change the key: 69 is 1 + 4 + 64, still Ctrl.
// In the forms ending in u the first number is the character's code point, and a number after a
// colon tells the event: 2 is a repeat, which types again, and 3 is a release, which must give
// nothing or each press would count twice.
TEST(KeyDecoderTest, Kitty) {
  // Ctrl with a character keeps the low five bits: 97 and 65 both give 1, and 93 gives 29. Digits
  // and signs count as the sign of their classic combination first: 6 stands for ^, 94, which
  // gives 30. The result 0 is no character but Ctrl+2. Ctrl+Alt with a letter is unknown, unlike
  // Ctrl+Alt with a function key, which gives the Alt code.
  expectDecodes({
      {"Up", csi("A"), {ext(xc::kUp)}},
      {"Up in application mode", ss3("A"), {ext(xc::kUp)}},
      {"Home", csi("H"), {ext(xc::kHome)}},
      {"End in application mode", ss3("F"), {ext(xc::kEnd)}},
      {"Ins", csi("2~"), {ext(xc::kIns)}},
      {"F1", ss3("P"), {ext(59)}},
      {"F3", ss3("R"), {ext(61)}},
      {"F3 as 13~", csi("13~"), {ext(61)}},
      {"Shift+F3", csi("1;2R"), {ext(86)}},
      {"Ctrl+F1", csi("1;5P"), {ext(94)}},
      {"F12", csi("24~"), {ext(xc::kF12)}},
      {"Ctrl+Left", csi("1;5D"), {ext(xc::kCtrlLeft)}},
      {"Ctrl+Left with Caps Lock on", csi("1;69D"), {ext(xc::kCtrlLeft)}},
      {"Super+Left", csi("1;9D"), {kUnknown}},
      {"Shift+Tab", csi("Z"), {ext(xc::kShiftTab)}},
      {"Backspace", "\x7f", {ch(8)}},
      {"Ctrl+Backspace", "\x08", {ch(8)}},
      {"Alt+z", esc("z"), {ext(44)}},
      {"Alt+=", esc("="), {ext(xc::kAltEquals)}},
      // Keys reported by their character, with modifiers (kitty's keyboard protocol, libvterm).
      {"Esc", csi("27u"), {kEsc}},
      {"Enter", csi("13u"), {ch(13)}},
      {"Backspace", csi("127u"), {ch(8)}},
      {"Ctrl+Backspace told apart", csi("127;5u"), {ch(127)}},
      {"Ctrl+Enter", csi("13;5u"), {ch(10)}},
      {"Shift+Tab", csi("9;2u"), {ext(xc::kShiftTab)}},
      {"Ctrl+Tab", csi("9;5u"), {kUnknown}},
      {"Ctrl+a", csi("97;5u"), {ch(1)}},
      {"Ctrl+Shift+A", csi("65;5u"), {ch(1)}},
      {"Ctrl+c", csi("99;5u"), {ch(3)}},
      {"Ctrl+Space", csi("32;5u"), {ext(xc::kCtrl2)}},
      {"Ctrl+]", csi("93;5u"), {ch(29)}},
      {"Ctrl+\\", csi("92;5u"), {ch(28)}},
      {"Ctrl+6, as Ctrl+^", csi("54;5u"), {ch(30)}},
      {"Ctrl+-, as Ctrl+_", csi("45;5u"), {ch(31)}},
      {"Ctrl+2, as Ctrl+@", csi("50;5u"), {ext(xc::kCtrl2)}},
      {"Ctrl+1: no PC key", csi("49;5u"), {kUnknown}},
      {"Alt+a", csi("97;3u"), {ext(30)}},
      {"Alt+0", csi("48;3u"), {ext(xc::kAlt0)}},
      {"Alt+Space", csi("32;3u"), {kUnknown}},
      {"Ctrl+Alt+a", csi("97;7u"), {kUnknown}},
      {"Shift+a", csi("97;2u"), {ch('A')}},
      {"e acute", csi("233u"), {ch(130)}},
      {"euro sign", csi("8364u"), {}},
      {"a key released", csi("97;5:3u"), {}},
      {"Left released", csi("1;5:3D"), {}},
      {"a key repeated", csi("97;5:2u"), {ch(1)}},
      {"Shift alone", csi("57441;2u"), {}},
  });
}

// kitty's own numbers for the keys with no character, which it sends once the program asks
// for escape codes told apart: the keypad, whatever Num Lock's state bit (modifier 129)
// says, the editing and function keys in their usual forms, Ctrl+Pause; and keys the PC
// has no key for, which make none.
TEST(KeyDecoderTest, KittysFunctionalKeys) {
  struct Keypad {
    std::string_view name;
    int number;
    Key key;
  };
  const Keypad keypad[] = {
      {"KP_0", 57399, ch('0')},
      {"KP_1", 57400, ch('1')},
      {"KP_2", 57401, ch('2')},
      {"KP_3", 57402, ch('3')},
      {"KP_4", 57403, ch('4')},
      {"KP_5", 57404, ch('5')},
      {"KP_6", 57405, ch('6')},
      {"KP_7", 57406, ch('7')},
      {"KP_8", 57407, ch('8')},
      {"KP_9", 57408, ch('9')},
      {"KP_DECIMAL", 57409, ch('.')},
      {"KP_DIVIDE", 57410, ch('/')},
      {"KP_MULTIPLY", 57411, ch('*')},
      {"KP_SUBTRACT", 57412, ch('-')},
      {"KP_ADD", 57413, ch('+')},
      {"KP_ENTER", 57414, ch(13)},
      {"KP_EQUAL", 57415, ch('=')},
      {"KP_SEPARATOR", 57416, ch(',')},
      {"KP_LEFT", 57417, ext(xc::kLeft)},
      {"KP_RIGHT", 57418, ext(xc::kRight)},
      {"KP_UP", 57419, ext(xc::kUp)},
      {"KP_DOWN", 57420, ext(xc::kDown)},
      {"KP_PAGE_UP", 57421, ext(xc::kPgUp)},
      {"KP_PAGE_DOWN", 57422, ext(xc::kPgDn)},
      {"KP_HOME", 57423, ext(xc::kHome)},
      {"KP_END", 57424, ext(xc::kEnd)},
      {"KP_INSERT", 57425, ext(xc::kIns)},
      {"KP_DELETE", 57426, ext(xc::kDel)},
      {"KP_BEGIN, the PC's keypad 5 without Num Lock", 57427, kUnknown},
  };
  std::vector<Case> cases;
  for (const Keypad& k : keypad) {
    const std::string number = std::to_string(k.number);
    cases.push_back({std::string(k.name), csi(number + "u"), {k.key}});
    cases.push_back({std::string(k.name) + " with Num Lock on", csi(number + ";129u"), {k.key}});
    cases.push_back({std::string(k.name) + " repeated", csi(number + ";1:2u"), {k.key}});
    cases.push_back({std::string(k.name) + " released", csi(number + ";1:3u"), {}});
  }
  const std::vector<Case> others = {
      // The keypad with modifiers, as the same keys elsewhere.
      {"Shift+KP_LEFT with Num Lock on", csi("57417;130u"), {ext(xc::kLeft)}},
      {"Ctrl+KP_LEFT", csi("57417;5u"), {ext(xc::kCtrlLeft)}},
      {"Ctrl+KP_HOME with Num Lock on", csi("57423;133u"), {ext(xc::kCtrlHome)}},
      {"Ctrl+KP_PAGE_UP", csi("57421;5u"), {ext(xc::kCtrlPgUp)}},
      {"Ctrl+KP_END", csi("57424;5u"), {ext(xc::kCtrlEnd)}},
      {"Ctrl+KP_ENTER", csi("57414;5u"), {ch(10)}},
      {"Alt+KP_4", csi("57403;131u"), {ext(123)}},
      {"Ctrl+KP_1", csi("57400;133u"), {kUnknown}},
      {"Super+KP_ENTER", csi("57414;9u"), {kUnknown}},
      {"KP_ENTER after Esc Esc, as Alt", esc(csi("57414u")), {kUnknown}},
      // The editing keys and F1 to F12 as kitty sends them.
      {"Insert", csi("2~"), {ext(xc::kIns)}},
      {"Delete", csi("3~"), {ext(xc::kDel)}},
      {"Ctrl+Delete", csi("3;5~"), {kUnknown}},
      {"Page Up", csi("5~"), {ext(xc::kPgUp)}},
      {"Ctrl+Page Down", csi("6;5~"), {ext(xc::kCtrlPgDn)}},
      {"Home", csi("H"), {ext(xc::kHome)}},
      {"Ctrl+End", csi("1;5F"), {ext(xc::kCtrlEnd)}},
      {"F1", csi("P"), {ext(59)}},
      {"Shift+F1", csi("1;2P"), {ext(84)}},
      {"F2", csi("Q"), {ext(60)}},
      {"Alt+F2", csi("1;3Q"), {ext(105)}},
      {"F3", csi("13~"), {ext(61)}},
      {"Ctrl+F3", csi("13;5~"), {ext(96)}},
      {"F4", csi("S"), {ext(62)}},
      {"Ctrl+F4 with Num Lock on", csi("1;133S"), {ext(97)}},
      {"F5", csi("15~"), {ext(63)}},
      {"Shift+F6", csi("17;2~"), {ext(89)}},
      {"Ctrl+F7", csi("18;5~"), {ext(100)}},
      {"Alt+F8", csi("19;3~"), {ext(111)}},
      {"F9", csi("20~"), {ext(67)}},
      {"F10", csi("21~"), {ext(68)}},
      {"Shift+F11", csi("23;2~"), {ext(xc::kShiftF11)}},
      {"Ctrl+F12", csi("24;5~"), {ext(xc::kCtrlF12)}},
      // Ctrl+Pause is Ctrl+Break, with any other modifier held and Num Lock on; Ctrl with
      // Scroll Lock is the break as well.
      {"Ctrl+Pause", csi("57362;5u"), {Key::ctrlBreak()}},
      {"Ctrl+Pause with Num Lock and Caps Lock on", csi("57362;197u"), {Key::ctrlBreak()}},
      {"Ctrl+Shift+Pause", csi("57362;6u"), {Key::ctrlBreak()}},
      {"Ctrl+Alt+Pause", csi("57362;7u"), {Key::ctrlBreak()}},
      {"Ctrl+Scroll Lock", csi("57359;5u"), {Key::ctrlBreak()}},
      {"Ctrl+Pause released", csi("57362;5:3u"), {}},
      {"Pause", csi("57362u"), {}},
      {"Shift+Pause", csi("57362;2u"), {}},
      {"Ctrl+Print Screen", csi("57361;5u"), {ext(xc::kCtrlPrtSc)}},
      {"Print Screen", csi("57361u"), {}},
      // No PC key.
      {"Caps Lock", csi("57358u"), {}},
      {"Scroll Lock", csi("57359u"), {}},
      {"Num Lock", csi("57360u"), {}},
      {"Ctrl+Num Lock", csi("57360;5u"), {}},
      {"Menu", csi("57363u"), {}},
      {"F13", csi("57376u"), {}},
      {"Ctrl+F24", csi("57387;5u"), {}},
      {"F35", csi("57398u"), {}},
      {"Play", csi("57428u"), {}},
      {"Mute", csi("57440u"), {}},
      {"Left Control", csi("57442;5u"), {}},
      {"Right Alt", csi("57449;3u"), {}},
      {"ISO Level 5 Shift", csi("57454u"), {}},
      {"the last private use number", csi("63743u"), {}},
  };
  cases.insert(cases.end(), others.begin(), others.end());
  expectDecodes(cases);
}

TEST(KeyDecoderTest, AltWithLettersDigitsAndSigns) {
  std::vector<Case> cases;
  // The PC numbers Alt with a letter by the letter's place on the keyboard's rows.
  const std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  const std::uint8_t firsts[] = {16, 30, 44};
  for (int row = 0; row < 3; ++row) {
    for (std::size_t i = 0; i < rows[row].size(); ++i) {
      const char letter = rows[row][i];
      const auto code = static_cast<std::uint8_t>(firsts[row] + i);
      cases.push_back({std::string("Alt+") + letter, esc(std::string(1, letter)), {ext(code)}});
      const char upper = static_cast<char>(letter - 'a' + 'A');
      // ESC O also starts SS3, ESC P a string: Alt+Shift+O and Alt+Shift+P wait for the
      // timeout (tested there).
      if (upper == 'O' || upper == 'P') continue;
      cases.push_back(
          {std::string("Alt+Shift+") + letter, esc(std::string(1, upper)), {ext(code)}});
    }
  }
  for (char digit = '1'; digit <= '9'; ++digit) {
    cases.push_back({std::string("Alt+") + digit,
                     esc(std::string(1, digit)),
                     {ext(static_cast<std::uint8_t>(120 + (digit - '1')))}});
  }
  cases.push_back({"Alt+0", esc("0"), {ext(129)}});
  cases.push_back({"Alt+-", esc("-"), {ext(130)}});
  cases.push_back({"Alt+=", esc("="), {ext(131)}});
  expectDecodes(cases);
}

// ESC before a byte that starts no sequence and is no Alt key of the PC: Alt with that
// key, one key the entry ignores, never the Esc key (which would erase the answer) and
// then the key.
TEST(KeyDecoderTest, EscBeforeAByteThatStartsNoSequence) {
  expectDecodes({
      {"a sign", esc("."), {kUnknown}},
      {"a comma", esc(","), {kUnknown}},
      {"a slash", esc("/"), {kUnknown}},
      {"a space", esc(" "), {kUnknown}},
      {"Enter", esc("\r"), {kUnknown}},
      {"Tab", esc("\t"), {kUnknown}},
      {"Ctrl+A", esc("\x01"), {kUnknown}},
      {"Ctrl+Space", esc("\0"s), {kUnknown}},
      {"a character beyond ASCII, consumed whole", esc("\xc3\xa9"), {kUnknown}},
      {"then a character", esc("\xc3\xa9") + "\xc3\xa9", {kUnknown, ch(130)}},
      {"a byte UTF-8 never starts with", esc("\xff"), {kUnknown}},
      {"a C1 control that introduces nothing", esc("\x85"), {kUnknown}},
      // The break is never swallowed into a combination.
      {"Ctrl+C", esc("\x03"), {kEsc, ch(3)}},
      // ESC ESC then no sequence: the first is the Esc key, the second starts over.
      {"ESC ESC letter",
       esc("\x1b"
           "a"),
       {kEsc, ext(30)}},
      {"ESC ESC sign", esc("\x1b."), {kEsc, kUnknown}},
      {"three ESCs then a sequence", esc("\x1b\x1b[A"), {kEsc, kUnknown}},
  });
}

// The x after a sequence shows exactly where it ended: if too little were consumed, extra
// characters would come before the x, and if too much, the x would be missing.
TEST(KeyDecoderTest, DroppedSequences) {
  // A mouse report that is ESC [ M without parameters is followed by exactly three raw bytes,
  // which are skipped whatever they are, even ESC or \xff. With parameters, as in 32;10;5M, the M
  // is an ordinary final byte and nothing after it is skipped.
  expectDecodes({
      {"bracketed paste start", csi("200~"), {}},
      {"bracketed paste end", csi("201~"), {}},
      {"focus in then a letter", csi("I") + "x", {ch('x')}},
      {"focus out then a letter", csi("O") + "x", {ch('x')}},
      {"X10 mouse report", csi("M") + " !!" + "x", {ch('x')}},
      {"X10 mouse report with high bytes", csi("M") + "\x7f\xe0\xff" + "x", {ch('x')}},
      {"X10 mouse report holding ESC", csi("M") + "\x1b\x1b\x1b" + "x", {ch('x')}},
      {"SGR mouse press", csi("<0;10;5M") + "x", {ch('x')}},
      {"SGR mouse release", csi("<0;10;5m") + "x", {ch('x')}},
      {"urxvt mouse report", csi("32;10;5M") + "x", {ch('x')}},
      {"colour sequence", csi("38;5;1m") + "x", {ch('x')}},
      {"device attributes reply", csi("?1;2c") + "x", {ch('x')}},
      {"mode report with $ inside", csi("?1;2$y") + "x", {ch('x')}},
      {"number of no key", csi("99~") + "x", {ch('x')}},
      {"modified number of no key", csi("99;5~") + "x", {ch('x')}},
      {"intermediate byte", csi("1 q") + "x", {ch('x')}},
      // A byte that cannot continue a sequence ends it (dropped) and is read afresh.
      {"broken by Enter", csi("1;") + "\r", {ch(13)}},
      {"broken by a new sequence", csi("1;") + csi("A"), {ext(xc::kUp)}},
      {"SS3 broken by a new sequence", ss3("5") + csi("B"), {ext(xc::kDown)}},
      {"broken by a character beyond ASCII", csi("1;") + "\xc3\xa9", {ch(130)}},
  });
}

TEST(KeyDecoderTest, LoneEscBecomesTheEscKeyAtTheTimeout) {
  KeyDecoder decoder;
  // Nothing comes out yet, since the ESC could still start a sequence or mean Alt. Meanwhile
  // pending() is true, which tells a caller that the passing of time can still matter.
  EXPECT_TRUE(decoder.feed(0x1b).empty());
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(describe(decoder.elapsed(milliseconds{49})), describe({}));
  EXPECT_TRUE(decoder.pending());
  // The limit itself counts as elapsed: 49 ms changes nothing, 50 ms gives the key.
  EXPECT_EQ(describe(decoder.elapsed(milliseconds{50})), describe({kEsc}));
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(describe(decoder.elapsed(milliseconds{500})), describe({})) << "only once";
  // The ESC has been used up, so the letter is plain and not Alt+a.
  EXPECT_EQ(describe(feedAll(decoder, "a")), describe({ch('a')}));
}

TEST(KeyDecoderTest, EscThenALetterWithinTheTimeoutIsAlt) {
  KeyDecoder decoder;
  decoder.feed(0x1b);
  EXPECT_EQ(describe(decoder.elapsed(milliseconds{49})), describe({}));
  EXPECT_EQ(describe(decoder.feed('a')), describe({ext(30)}));
  EXPECT_FALSE(decoder.pending());

  // The same two bytes with one millisecond more between them: the Esc key is already out when the
  // letter arrives, and it cannot be taken back.
  KeyDecoder late;
  late.feed(0x1b);
  EXPECT_EQ(describe(late.elapsed(milliseconds{50})), describe({kEsc}));
  EXPECT_EQ(describe(late.feed('a')), describe({ch('a')})) << "after the timeout";
}

// Once the terminal has said that it sends Alt with a key as a sequence of its own, an
// ESC before a letter or a sign is the Esc key, then that key; sequences stay as they are.
TEST(KeyDecoderTest, WhereEscIsAKeyOfItsOwnEscThenALetterIsBoth) {
  struct DistinctCase {
    std::string bytes;
    std::vector<Key> expected;
  };
  // ESC [ still starts a sequence in this mode, so the arrow decodes as usual. Alt+a is still
  // found when it comes as 97;3u, where 3 is 1 plus Alt's 2.
  const DistinctCase cases[] = {
      {esc("a"), {kEsc, ch('a')}}, {esc(","), {kEsc, ch(',')}}, {esc("\x7f"), {kEsc, ch(8)}},
      {csi("A"), {ext(xc::kUp)}},  {csi("97;3u"), {ext(30)}},  // Alt+a from the keyboard protocol
      {csi("27u"), {kEsc}},
  };
  for (const DistinctCase& c : cases) {
    KeyDecoder decoder;
    // Set before the first byte. A decoder without this call reads the same ESC and letter as Alt,
    // as the tests above expect.
    decoder.setEscapeDistinct();
    EXPECT_EQ(describe(feedAll(decoder, c.bytes)), describe(c.expected))
        << test::shownBytes(c.bytes);
  }
}

// A terminal's own description of its keys comes before the built-in forms: st's Del
// and Ins outside keypad transmit mode (ESC [ P, which is F1 elsewhere, and ESC [ 4 h),
// a function key in a form of its own, modified keys by their shifted and extended names,
// each with Alt where ESC comes first. The keypad's keys in application mode stay the
// keypad's whatever the entry calls them; names of no key taken (kf13 on, kb2) and bytes
// that are no ESC [ or ESC O sequence change nothing; what the description leaves out
// decodes as before.
TEST(KeyDecoderTest, TheTerminalsDescribedKeysComeFirst) {
  // The names are terminfo's. Some entries are there to be refused: kcub1 has a form that is
  // neither ESC [ nor ESC O, kend is empty, and kF5 and knosuch name no key the decoder takes. The
  // table below checks that Left, End and Ctrl+F4 still decode by the built-in forms.
  const std::vector<DescribedKey> described = {
      {"kdch1", csi("P")}, {"kich1", csi("4h")},   {"kf5", csi("16~")}, {"kf6", ss3("t")},
      {"kb2", ss3("u")},   {"kf17", csi("25~")},   {"kF5", ss3("5S")},  {"kHOM5", csi("1;5H")},
      {"kRIT", csi("c")},  {"kPRV", csi("5;2~")},  {"kcuu1", ss3("A")}, {"kbs", "\x7f"},
      {"kcub1", esc("D")}, {"knosuch", csi("4l")}, {"kend", ""},
  };
  struct DescribedCase {
    std::string bytes;
    std::vector<Key> expected;
  };
  // A doubled ESC before a described sequence means Alt even though ESC is a key of its own here:
  // ESC ESC [ P is one unknown key, Alt+Del, and not Esc and then Del. ESC before a plain D does
  // give two keys.
  const DescribedCase cases[] = {
      {csi("P"), {ext(xc::kDel)}},
      {esc(csi("P")), {kUnknown}},  // Alt+Del: no code the console uses
      {csi("4h"), {ext(xc::kIns)}},
      {csi("16~"), {ext(xc::kF1 + 4)}},
      {csi("1;5H"), {ext(xc::kCtrlHome)}},
      {csi("c"), {ext(xc::kRight)}},
      {esc(ss3("A")), {kUnknown}},  // Alt+Up
      {ss3("A"), {ext(xc::kUp)}},
      // Left out, or not taken: as built in.
      {csi("4l"), {}},
      {csi("Q"), {ext(xc::kF1 + 1)}},
      {esc("D"), {kEsc, ch('D')}},
      {csi("D"), {ext(xc::kLeft)}},
      {csi("F"), {ext(xc::kEnd)}},
      // The keypad's keys stay the keypad's; kf13 and beyond are the built-in forms'.
      {ss3("t"), {ch('4')}},
      {ss3("u"), {ch('5')}},
      {csi("25~"), {ext(xc::kShiftF1 + 2)}},
      {ss3("5S"), {ext(xc::kCtrlF1 + 3)}},
  };
  for (const DescribedCase& c : cases) {
    KeyDecoder decoder;
    // Each row gets a new decoder with the whole description, so a refused entry would show if it
    // disturbed one of the others.
    decoder.describeKeys(described);
    decoder.setEscapeDistinct();  // ESC before a letter: Esc, then the letter
    EXPECT_EQ(describe(feedAll(decoder, c.bytes)), describe(c.expected))
        << test::shownBytes(c.bytes);
    EXPECT_FALSE(decoder.pending()) << test::shownBytes(c.bytes);
  }
  const std::vector<std::string> names = KeyDecoder::describedKeyNames();
  // The comparison is by text, since each std::string in the list is compared with the C string.
  // Shifted names and names with a modifier number must be listed beside the plain ones.
  for (const char* name : {"kich1", "kdch1", "khome", "kend", "kpp", "knp", "kcuu1", "kf1", "kf12",
                           "kDC5", "kLFT3", "kNXT"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  // These also start with k but must be absent. Sequences that terminfo files under kf13 and above
  // are left to the built-in forms, which read 25~ as Shift+F3.
  for (const char* name : {"kf13", "kf63", "kb2", "kri", "kind"}) {
    EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

TEST(KeyDecoderTest, WhatIsPendingAtTheTimeout) {
  struct TimeoutCase {
    std::string name;
    std::string bytes;
    std::vector<Key> expected;
  };
  const std::vector<TimeoutCase> cases = {
      {"ESC", esc(""), {kEsc}},
      {"ESC ESC", esc("\x1b"), {kEsc, kEsc}},
      {"ESC [ alone is Alt+[", csi(""), {kUnknown}},
      {"ESC O alone is Alt+O", ss3(""), {ext(24)}},
      {"ESC ESC [", esc("\x1b["), {kEsc, kUnknown}},
      {"ESC P alone is Alt+P", esc("P"), {ext(25)}},
      {"ESC ] alone is Alt+]", esc("]"), {kUnknown}},
      {"ESC _ alone is Alt+_", esc("_"), {kUnknown}},
      {"8-bit CSI alone", "\x9b", {}},
      {"a status string cut short", esc("P1$r2"), {}},
      {"a status string cut short at its ESC", esc("P1$r2 q\x1b"), {}},
      {"an 8-bit status string cut short",
       "\x90"
       "1$",
       {}},
      {"an OSC string cut short inside a character", esc("]2;\xc3"), {}},
      {"broken CSI", csi("1;"), {}},
      {"broken SS3", ss3("5"), {}},
      {"broken Linux function key", csi("["), {}},
      {"broken Alt with a sequence", esc("\x1b[1;"), {}},
      {"mouse report cut short", csi("M") + " ", {}},
      {"UTF-8 cut short", "\xe2\x95", {}},
      {"sequence beyond the cap", csi(std::string(1000, '1')), {}},
  };
  for (const TimeoutCase& c : cases) {
    SCOPED_TRACE(c.name + " (bytes " + hexBytes(c.bytes) + ")");
    KeyDecoder decoder;
    EXPECT_EQ(describe(feedAll(decoder, c.bytes)), describe({}));
    EXPECT_TRUE(decoder.pending());
    EXPECT_EQ(describe(decoder.elapsed(kJustUnderTimeout)), describe({}));
    EXPECT_TRUE(decoder.pending());
    EXPECT_EQ(describe(decoder.elapsed(KeyDecoder::kEscapeTimeout)), describe(c.expected));
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(describe(feedAll(decoder, "x")), describe({ch('x')})) << "starts afresh";
  }
}

TEST(KeyDecoderTest, OverlongSequencesAreDroppedWhole) {
  // There is no expected list, because each of these rows must give no key at all.
  struct LongCase {
    std::string name;
    std::string bytes;
  };
  // Past the limit the decoder has to go on consuming up to the final byte. If it stopped at the
  // limit, the remaining digits would be typed, and if it used what it had kept, a wrong key could
  // come out. The last row has two parameter bytes too many: the limit in digits, then ; and 5.
  const std::vector<LongCase> cases = {
      {"CSI digits then a cursor final", csi(std::string(1000, '1')) + "A"},
      {"CSI digits then ~", csi(std::string(1000, '2')) + "~"},
      {"CSI of separators", csi(std::string(1000, ';')) + "D"},
      {"SS3 digits", ss3(std::string(1000, '5')) + "D"},
      {"just past the cap", csi(std::string(KeyDecoder::kMaxParameterBytes, '1') + ";5D")},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    EXPECT_EQ(describe(feedAll(decoder, c.bytes)), describe({})) << "no key, no digit typed";
    // The final byte ends the dropped sequence, so no timeout is needed before the next key.
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(describe(feedAll(decoder, "x" + csi("A"))), describe({ch('x'), ext(xc::kUp)}));
  }
  // At the cap itself the sequence is still whole.
  KeyDecoder decoder;
  // The zeros and 1;5 together make exactly kMaxParameterBytes, and the final D is not counted.
  // Leading zeros do not change the value, so the first number is still 1 and the key is
  // Ctrl+Left. The subtraction needs a limit of at least 3.
  const std::string atCap = csi(std::string(KeyDecoder::kMaxParameterBytes - 3, '0') + "1;5D");
  EXPECT_EQ(describe(feedAll(decoder, atCap)), describe({ext(xc::kCtrlLeft)}));
}
// ---------------------------------------------------------------------------------------
// The terminal's answers to the program's questions

std::string st() {
  return esc("\\");
}  // ST, 7-bit
std::string doubled(const std::string& bytes) {
  return bytes + bytes;
}

// Answers as terminals send them, however late: 7-bit, 8-bit, and 8-bit in UTF-8, each
// also twice in one read; none is a key, and keys around them keep their order.
TEST(KeyDecoderTest, TheTerminalsAnswersAreNoKeys) {
  const std::string status = esc("P1$r2 q") + st();
  const std::string attributes = csi("?62;22c");
  const std::string answers = status + csi("?1u") + csi(">4;2m") + attributes;
  expectDecodes({
      {"device attributes", attributes, {}},
      {"libvterm's device attributes", csi("?1;2c"), {}},
      {"device attributes, 8-bit", "\x9b?62;22c", {}},
      {"device attributes, 8-bit in UTF-8", "\xc2\x9b?62;22c", {}},
      {"the cursor style", status, {}},
      {"the cursor style ended by BEL", esc("P1$r2 q\a"), {}},
      {"a request the terminal does not know", esc("P0$r") + st(), {}},
      {"the cursor style, 8-bit",
       "\x90"
       "1$r2 q"
       "\x9c",
       {}},
      {"the cursor style, 8-bit DCS and 7-bit ST", "\x90" + std::string("1$r2 q") + st(), {}},
      {"the cursor style, 8-bit in UTF-8",
       "\xc2\x90"
       "1$r2 q"
       "\xc2\x9c",
       {}},
      {"the keyboard protocol's flags", csi("?1u"), {}},
      {"the keyboard protocol's flags, 8-bit", "\x9b?31u", {}},
      {"xterm's key modifiers", csi(">4;2m"), {}},
      {"xterm's key modifiers, 8-bit in UTF-8", "\xc2\x9b>4;0m", {}},
      {"a mode report", csi("?2026;2$y"), {}},
      {"xterm's version", esc("P>|XTerm(390)") + st(), {}},
      {"a capability", esc("P1+r636f6c6f7273=323536") + st(), {}},
      {"a colour ended by BEL", esc("]11;rgb:0000/0000/0000\a"), {}},
      {"a colour ended by ST", esc("]10;rgb:ffff/ffff/ffff") + st(), {}},
      {"a colour, 8-bit",
       "\x9d"
       "4;1;rgb:cdcd/0000/0000"
       "\x9c",
       {}},
      // C3 9C is a letter: only ST itself ends the string.
      {"a title whose letter holds the byte of ST",
       esc("]l\xc3\x9c"
           "ber") +
           st(),
       {}},
      {"kitty's graphics answer", esc("_Gi=31;OK") + st(), {}},
      {"all the answers to the first screen", answers, {}},
      {"all of them twice in one read", doubled(answers), {}},
      {"the cursor style twice, 8-bit",
       doubled("\x90"
               "1$r2 q"
               "\x9c"),
       {}},
      {"colours twice", doubled(esc("]11;rgb:0000/0000/0000\a")), {}},
      {"keys before, between and after",
       "a" + status + "b" + attributes + "c" + esc("]11;rgb:0/0/0\a") + "d",
       {ch('a'), ch('b'), ch('c'), ch('d')}},
      {"an Esc pressed just before an answer", esc("") + status, {kEsc}},
      {"an Esc pressed just before an 8-bit answer", esc("") + "\x9b?62;22c", {kEsc}},
      {"an Esc pressed just before an answer in UTF-8", esc("") + "\xc2\x9b?1u", {kEsc}},
  });
}

// Where no answer begins, the keys are as they were: Alt+P, Alt+] and Alt+_ with what
// follows them, the 8-bit CSI before a key's final, and every key whose form is close to
// an answer's (kitty's CSI ... u, the modified cursor keys). A string broken by a key
// ends there, and the key is read.
TEST(KeyDecoderTest, WhereNoAnswerBeginsTheKeysStay) {
  expectDecodes({
      {"Alt+P and a letter", esc("Px"), {ext(25), ch('x')}},
      {"Alt+P and Enter", esc("P\r"), {ext(25), ch(13)}},
      {"Alt+P and an arrow", esc("P") + csi("A"), {ext(25), ext(xc::kUp)}},
      {"Alt+P and Alt+x", esc("P") + esc("x"), {ext(25), ext(45)}},
      {"Alt+] and a letter", esc("]a"), {kUnknown, ch('a')}},
      {"Esc, then Alt+P and a letter", esc("\x1bPx"), {kEsc, ext(25), ch('x')}},
      {"Alt+_ and Backspace", esc("_\x7f"), {kUnknown, ch(8)}},
      {"an 8-bit CSI key",
       "\x9b"
       "A",
       {ext(xc::kUp)}},
      {"an 8-bit CSI key in UTF-8",
       "\xc2\x9b"
       "1;5D",
       {ext(xc::kCtrlLeft)}},
      {"the 8-bit CSI before [ is no Linux function key",
       "\x9b"
       "[A",
       {ch('A')}},
      {"a lone 8-bit ST",
       "\x9c"
       "x",
       {ch('x')}},
      {"a lone ST in UTF-8",
       "\xc2\x9c"
       "x",
       {ch('x')}},
      {"kitty's Ctrl+a", csi("97;5u"), {ch(1)}},
      {"kitty's Esc", csi("27u"), {kEsc}},
      {"Ctrl+Left", csi("1;5D"), {ext(xc::kCtrlLeft)}},
      {"a string broken by an arrow", esc("P1$r") + csi("A"), {ext(xc::kUp)}},
      {"a string broken by Enter", esc("P1$r") + "\r", {ch(13)}},
      {"a string broken by Ctrl+C", esc("]11;") + "\x03", {ch(3)}},
      {"a string broken by Backspace",
       "\x90"
       "1$"
       "\x7f",
       {ch(8)}},
      {"a string's ESC before a letter: Alt with it", esc("P1$r") + esc("b"), {ext(48)}},
  });
}

// The bytes with the time between them: a gap as long as the Esc timeout ends what is
// pending, so keys typed slowly are the keys typed, whatever they spell.
TEST(KeyDecoderTest, GapsBetweenBytesDecideWhatTheyAre) {
  struct Step {
    milliseconds gap;  // since the byte before
    std::string bytes;
  };
  struct TimedCase {
    std::string name;
    std::vector<Step> steps;
    std::vector<Key> expected;
  };
  const milliseconds timeout = KeyDecoder::kEscapeTimeout;
  const std::vector<TimedCase> cases = {
      {"Esc, then B 150 ms later", {{0ms, esc("")}, {150ms, "B"}}, {kEsc, ch('B')}},
      {"Esc, then B within the timeout: Alt+B",
       {{0ms, esc("")}, {kJustUnderTimeout, "B"}},
       {ext(48)}},
      {"junk, Esc, then Bolt 150 ms later",
       {{0ms, "junk" + esc("")}, {150ms, "Bolt"}},
       {ch('j'), ch('u'), ch('n'), ch('k'), kEsc, ch('B'), ch('o'), ch('l'), ch('t')}},
      {"ESC [ ? 1 u typed by hand",
       {{0ms, esc("")}, {200ms, "["}, {200ms, "?"}, {200ms, "1"}, {200ms, "u"}},
       {kEsc, ch('['), ch('?'), ch('1'), ch('u')}},
      {"an answer split across reads",
       {{0ms, esc("P1$")}, {10ms, "r2 q"}, {kJustUnderTimeout, st()}},
       {}},
      {"an answer whose bytes stop for the timeout: the rest is typing",
       {{0ms, esc("P1$r")}, {timeout, "2 q" + st()}},
       {ch('2'), ch(' '), ch('q'), kUnknown}},
      {"Alt+P, then a digit after the timeout",
       {{0ms, esc("P")}, {timeout, "1"}},
       {ext(25), ch('1')}},
  };
  for (const TimedCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (const Step& step : c.steps) {
      append(keys, decoder.elapsed(step.gap));
      append(keys, feedAll(decoder, step.bytes));
    }
    append(keys, decoder.elapsed(timeout));
    EXPECT_EQ(describe(keys), describe(c.expected));
    EXPECT_FALSE(decoder.pending());
  }
}

}  // namespace
}  // namespace veskamorlin
