#include "console/LineEditor.h"

#include <algorithm>
#include <array>
#include <utility>

namespace veskamorlin {
namespace {

namespace xc = extended_code;

bool isWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Where the word before `from` begins: back over what is no word, then over the word.
std::size_t wordStartBefore(const Text& text, std::size_t from) {
  std::size_t to = from;
  while (to > 0 && !isWordCharacter(text[to - 1])) --to;
  while (to > 0 && isWordCharacter(text[to - 1])) --to;
  return to;
}

// Where the next word after `from` begins: on over the rest of this word, then over what
// is no word.
std::size_t wordStartAfter(const Text& text, std::size_t from) {
  std::size_t to = from;
  while (to < text.size() && isWordCharacter(text[to])) ++to;
  while (to < text.size() && !isWordCharacter(text[to])) ++to;
  return to;
}

}  // namespace

LineEditor::LineEditor(Printer& out, Keyboard& keys, std::function<void(CursorShape)> beforeWait)
    : out_(out), keys_(keys), beforeWait_(std::move(beforeWait)) {}

// What each control code does in an answer; codes 32 to 255 are typed, but 253.
// The initializers stand in the class's scope: Action needs no qualification there.
const std::array<LineEditor::Action, 32> LineEditor::kControlCodes = {
    Action::Ignore,         // 0
    Action::Type,           // 1
    Action::WordLeft,       // 2  Ctrl+B
    Action::Break,          // 3  Ctrl+C
    Action::Type,           // 4
    Action::DeleteToEnd,    // 5  Ctrl+E
    Action::WordRight,      // 6  Ctrl+F
    Action::Bell,           // 7  Ctrl+G
    Action::Backspace,      // 8  Backspace, Ctrl+H
    Action::Tab,            // 9  Tab, Ctrl+I
    Action::EndInsertOnly,  // 10 Ctrl+Enter, Ctrl+J
    Action::Home,           // 11 Ctrl+K
    Action::Bell,           // 12 Ctrl+L
    Action::Enter,          // 13 Enter
    Action::End,            // 14 Ctrl+N
    Action::Type,           // 15
    Action::Type,           // 16
    Action::Type,           // 17
    Action::ToggleInsert,   // 18 Ctrl+R
    Action::Type,           // 19
    Action::ToggleLabels,   // 20 Ctrl+T
    Action::Erase,          // 21 Ctrl+U
    Action::Type,           // 22
    Action::Type,           // 23
    Action::Type,           // 24
    Action::Type,           // 25
    Action::Type,           // 26
    Action::Erase,          // 27 Esc
    Action::Right,          // 28 Ctrl+Backslash
    Action::Left,           // 29 Ctrl+]
    Action::Bell,           // 30 Ctrl+6
    Action::Bell,           // 31 Ctrl+-
};
// The keys without a character, as ranges of their extended codes; the first row that
// holds a code gives its action, and a code in none is ignored.
const LineEditor::ExtendedRange LineEditor::kExtendedCodes[] = {
    {xc::kDel, xc::kDel, Action::Delete},
    {xc::kIns, xc::kIns, Action::ToggleInsert},
    {xc::kLeft, xc::kLeft, Action::Left},
    {xc::kRight, xc::kRight, Action::Right},
    {xc::kHome, xc::kHome, Action::Home},
    {xc::kEnd, xc::kEnd, Action::End},
    {xc::kCtrlLeft, xc::kCtrlLeft, Action::WordLeft},
    {xc::kCtrlRight, xc::kCtrlRight, Action::WordRight},
    {xc::kCtrlEnd, xc::kCtrlEnd, Action::DeleteToEnd},
    {xc::kF1, xc::kF10, Action::Ignore},
    {xc::kF11, xc::kF12, Action::Ignore},
    {xc::kUp, xc::kUp, Action::Bell},
    {xc::kDown, xc::kDown, Action::Bell},
    {xc::kPgUp, xc::kPgUp, Action::Bell},
    {xc::kPgDn, xc::kPgDn, Action::Bell},
    {xc::kCtrlHome, xc::kCtrlHome, Action::Bell},
    {xc::kCtrlPgDn, xc::kCtrlPgDn, Action::Bell},
    {xc::kCtrlPgUp, xc::kCtrlPgUp, Action::Bell},
    {xc::kShiftTab, xc::kShiftTab, Action::Bell},
    {xc::kCtrl2, xc::kCtrl2, Action::Bell},
    {xc::kCtrlPrtSc, xc::kCtrlPrtSc, Action::Bell},
    {xc::kAltMinus, xc::kAltEquals, Action::Bell},
    {xc::kAltQ, xc::kAltP, Action::Bell},
    {xc::kAltA, xc::kAltL, Action::Bell},
    {xc::kAltZ, xc::kAltM, Action::Bell},
    {xc::kAlt1, xc::kAlt0, Action::Bell},
    {xc::kShiftF1, xc::kAltF10, Action::Bell},
    {xc::kShiftF11, xc::kAltF12, Action::Bell},
};

LineEditor::Action LineEditor::actionFor(const Key& key) {
  switch (key.kind) {
    case Key::Kind::Break:
      return Action::Break;
    case Key::Kind::Unknown:
    case Key::Kind::StreamLineFeed:
      return Action::Ignore;
    case Key::Kind::Character:
      if (key.code < kControlCodes.size()) return kControlCodes[key.code];
      return key.code == kIgnoredCharacter ? Action::Ignore : Action::Type;
    case Key::Kind::Extended:
      break;
  }
  for (const ExtendedRange& range : kExtendedCodes) {
    if (key.code >= range.first && key.code <= range.last) return range.action;
  }
  return Action::Ignore;
}

bool LineEditor::endsInsert(Action action) {
  switch (action) {
    case Action::Enter:
    case Action::Left:
    case Action::Right:
    case Action::Home:
    case Action::End:
    case Action::WordLeft:
    case Action::WordRight:
    case Action::DeleteToEnd:
    case Action::Erase:
    case Action::EndInsertOnly:
      return true;
    default:
      return false;
  }
}

Entry LineEditor::readEntry() {
  text_.clear();
  cursor_ = 0;
  insertMode_ = false;
  pending_.clear();
  leaveRowEnd();
  for (;;) {
    if (!keys_.keyWaiting()) putPending();
    beforeWait_(insertMode_ ? CursorShape::HalfBlock : CursorShape::Underline);
    const std::optional<Key> key = keys_.takeKey();
    if (!key) {
      putPending();
      // What was typed before the input ended shows before the report, as on a screen.
      out_.showEntry(text_);
      return {Entry::Outcome::EndOfInput, text_};
    }
    // A stream's lines end with byte 13 only; its line feeds are no key at all, not
    // even the Ctrl+J that ends insert mode.
    if (key->kind == Key::Kind::StreamLineFeed) continue;
    const Action action = actionFor(*key);
    if (action != Action::Type) putPending();
    if (endsInsert(action)) insertMode_ = false;
    if (action == Action::Enter || action == Action::Break) {
      const std::size_t enteredAt = cursor_;
      moveToEnd();
      out_.showEntry(text_);
      if (action == Action::Break) return {Entry::Outcome::Break, text_};
      // Back by steps, not to the remembered row: reaching the end may have scrolled
      // the window, and the line end must start from the cell the cursor stood on.
      stepBack(text_.size() - enteredAt);
      return {Entry::Outcome::Entered, text_};
    }
    act(action, *key);
  }
}

void LineEditor::act(Action action, const Key& key) {
  const std::size_t length = text_.size();
  switch (action) {
    case Action::Type:
      pending_.push_back(static_cast<char>(key.code));
      if (pending_.size() == kGroupSize) putPending();
      return;
    case Action::Backspace:
      backspace();
      return;
    case Action::Delete:
      if (cursor_ < length) replaceText(cursor_, text_.substr(cursor_ + 1), cursor_);
      return;
    case Action::Tab:
      putGroup(Text(8 - cursor_ % 8, ' '));
      return;
    case Action::ToggleInsert:
      insertMode_ = !insertMode_;
      return;
    case Action::ToggleLabels:
      out_.toggleKeyLabels();
      return;
    case Action::Left:
      if (cursor_ > 0) moveCursor(cursor_ - 1);
      return;
    case Action::Right:
      if (cursor_ < length) {
        moveCursor(cursor_ + 1);
      } else {
        putGroup(" ");
      }
      return;
    case Action::Home:
      moveCursor(0);
      return;
    case Action::End:
      moveCursor(length);
      return;
    case Action::WordLeft:
      moveCursor(wordStartBefore(text_, cursor_));
      return;
    case Action::WordRight:
      moveCursor(wordStartAfter(text_, cursor_));
      return;
    case Action::DeleteToEnd:
      replaceText(cursor_, {}, cursor_);
      return;
    case Action::Erase:
      replaceText(0, {}, 0);
      return;
    case Action::Bell:
      bell();
      return;
    case Action::EndInsertOnly:
    case Action::Ignore:
    case Action::Enter:
    case Action::Break:
      return;
  }
}

// At the start of the line it takes the character under the cursor.
void LineEditor::backspace() {
  if (text_.empty()) return;
  if (cursor_ == 0) {
    replaceText(0, text_.substr(1), 0);
  } else {
    replaceText(cursor_ - 1, text_.substr(cursor_), cursor_ - 1);
  }
}

void LineEditor::putPending() {
  if (pending_.empty()) return;
  putGroup(std::exchange(pending_, {}));
}

void LineEditor::putGroup(const Text& group) {
  Text tail;
  if (insertMode_) {
    tail = group + text_.substr(cursor_);
  } else {
    tail = group +
           (cursor_ + group.size() < text_.size() ? text_.substr(cursor_ + group.size()) : Text{});
  }
  if (cursor_ + tail.size() > kMaxLength) {
    bell();
    return;
  }
  replaceText(cursor_, tail, cursor_ + group.size());
}

// Replaces everything from first on and brings the screen in line: back to the first
// changed position, the new characters, blanks over what the text no longer covers,
// then back to the cursor.
void LineEditor::replaceText(std::size_t first, const Text& newTail, std::size_t newCursor) {
  const std::size_t oldLength = text_.size();
  text_.replace(first, Text::npos, newTail);
  stepBack(cursor_ - first);
  show(first, text_.size());
  const std::size_t blanks = oldLength > text_.size() ? oldLength - text_.size() : 0;
  showBlanks(blanks);
  stepBack(text_.size() + blanks - newCursor);
  cursor_ = newCursor;
  leaveRowEnd();
}

void LineEditor::moveCursor(std::size_t to) {
  if (to < cursor_) {
    stepBack(cursor_ - to);
  } else {
    show(cursor_, to);
  }
  cursor_ = to;
  leaveRowEnd();
}

void LineEditor::moveToEnd() {
  moveCursor(text_.size());
}

void LineEditor::show(std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) out_.echo(static_cast<std::uint8_t>(text_[i]));
}

void LineEditor::showBlanks(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out_.echo(' ');
}

void LineEditor::stepBack(std::size_t cells) {
  for (std::size_t i = 0; i < cells; ++i) out_.stepBack();
}

// A cursor past column 80 shows at column 1 of the next row: print what stands there
// and step back onto it. (A stream's column runs on past 80, and there the echo and the
// step do nothing.)
void LineEditor::leaveRowEnd() {
  if (out_.column() <= Printer::kColumns) return;
  out_.echo(cursor_ < text_.size() ? static_cast<std::uint8_t>(text_[cursor_]) : ' ');
  out_.stepBack();
}

void LineEditor::bell() {
  out_.writeCharacter(control_code::kBell);
}

}  // namespace veskamorlin
