#include "console/LineEditor.h"

#include <algorithm>
#include <utility>

#include "console/Screen.h"

namespace veskamorlin {
namespace {

namespace xc = extended_code;

bool isWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

LineEditor::LineEditor(Printer& out, Screen* screen, KeySource& keys,
                       std::function<void(CursorShape)> beforeWait, KeyOrigin origin)
    : out_(out),
      screen_(screen),
      keys_(keys),
      beforeWait_(std::move(beforeWait)),
      origin_(origin) {}

LineEditor::Action LineEditor::actionFor(const Key& key) {
  switch (key.kind) {
    case Key::Kind::Break:
      return Action::Break;
    case Key::Kind::Unknown:
      return Action::Ignore;
    case Key::Kind::Character:
      switch (key.code) {
        case 2:
          return Action::WordLeft;  // Ctrl+B
        case 3:
          return Action::Break;  // Ctrl+C
        case 5:
          return Action::DeleteToEnd;  // Ctrl+E
        case 6:
          return Action::WordRight;  // Ctrl+F
        case 7:
          return Action::Bell;  // Ctrl+G
        case 8:
          return Action::Backspace;  // Backspace, Ctrl+H
        case 9:
          return Action::Tab;  // Tab, Ctrl+I
        case 10:
          return Action::EndInsertOnly;  // Ctrl+Enter, Ctrl+J
        case 11:
          return Action::Home;  // Ctrl+K
        case 12:
          return Action::Bell;  // Ctrl+L
        case 13:
          return Action::Enter;
        case 14:
          return Action::End;  // Ctrl+N
        case 18:
          return Action::ToggleInsert;  // Ctrl+R
        case 20:
          return Action::ToggleLabels;  // Ctrl+T
        case 21:
          return Action::Erase;  // Ctrl+U
        case 27:
          return Action::Erase;  // Esc
        case 28:
          return Action::Right;  // Ctrl+Backslash
        case 29:
          return Action::Left;  // Ctrl+]
        case 30:
          return Action::Bell;  // Ctrl+6
        case 31:
          return Action::Bell;  // Ctrl+-
        case 0:
        case 253:
          return Action::Ignore;
        default:
          return Action::Type;  // 1, 4, 15-17, 19, 22-26, 32-255 but 253
      }
    case Key::Kind::Extended:
      break;
  }
  const std::uint8_t code = key.code;
  switch (code) {
    case xc::kDel:
      return Action::Delete;
    case xc::kIns:
      return Action::ToggleInsert;
    case xc::kLeft:
      return Action::Left;
    case xc::kRight:
      return Action::Right;
    case xc::kHome:
      return Action::Home;
    case xc::kEnd:
      return Action::End;
    case xc::kCtrlLeft:
      return Action::WordLeft;
    case xc::kCtrlRight:
      return Action::WordRight;
    case xc::kCtrlEnd:
      return Action::DeleteToEnd;
    case xc::kF11:
    case xc::kF12:
      return Action::Nothing;
    case xc::kUp:
    case xc::kDown:
    case xc::kCtrlHome:
    case xc::kCtrlPgDn:
    case xc::kPgUp:
    case xc::kPgDn:
    case xc::kShiftTab:
    case xc::kCtrl2:
    case xc::kCtrlPrtSc:
    case xc::kCtrlPgUp:
    case xc::kAltMinus:
    case xc::kAltEquals:
      return Action::Bell;
    default:
      break;
  }
  if (code >= xc::kF1 && code <= xc::kF10) return Action::Nothing;
  const bool altLetter = (code >= xc::kAltQ && code <= xc::kAltP) ||
                         (code >= xc::kAltA && code <= xc::kAltL) ||
                         (code >= xc::kAltZ && code <= xc::kAltM);
  const bool altDigit = code >= xc::kAlt1 && code <= xc::kAlt0;
  const bool modifiedFunctionKey = (code >= xc::kShiftF1 && code <= xc::kAltF10) ||
                                   (code >= xc::kShiftF11 && code <= xc::kAltF12);
  if (altLetter || altDigit || modifiedFunctionKey) return Action::Bell;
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
      if (!screen_) echoLine();
      return {Entry::Outcome::EndOfInput, text_};
    }
    // A stream's lines end with byte 13 only; its line feeds are no key at all, not
    // even the Ctrl+J that ends insert mode.
    if (origin_ == KeyOrigin::Stream && *key == Key::character(10)) continue;
    const Action action = actionFor(*key);
    if (action != Action::Type) putPending();
    if (endsInsert(action)) insertMode_ = false;
    if (action == Action::Enter || action == Action::Break) {
      const std::size_t enteredAt = cursor_;
      moveToEnd();
      if (!screen_) echoLine();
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
      if (length == 0) return;
      if (cursor_ == 0) {
        replaceText(0, text_.substr(1), 0);
      } else {
        replaceText(cursor_ - 1, text_.substr(cursor_), cursor_ - 1);
      }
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
    case Action::WordLeft: {
      std::size_t to = cursor_;
      while (to > 0 && !isWordCharacter(text_[to - 1])) --to;
      while (to > 0 && isWordCharacter(text_[to - 1])) --to;
      moveCursor(to);
      return;
    }
    case Action::WordRight: {
      std::size_t to = cursor_;
      while (to < length && isWordCharacter(text_[to])) ++to;
      while (to < length && !isWordCharacter(text_[to])) ++to;
      moveCursor(to);
      return;
    }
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
    case Action::Nothing:
    case Action::Ignore:
    case Action::Enter:
    case Action::Break:
      return;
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
  replaceText(cursor_, std::move(tail), cursor_ + group.size());
}

// Replaces everything from first on and brings the screen in line: back to the first
// changed position, the new characters, blanks over what the text no longer covers,
// then back to the cursor.
void LineEditor::replaceText(std::size_t first, Text newTail, std::size_t newCursor) {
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

void LineEditor::echoLine() {
  // A stream cannot be redrawn: the line shows once, as it stands now.
  for (char c : text_) out_.putGlyph(static_cast<std::uint8_t>(c));
}

void LineEditor::show(std::size_t from, std::size_t to) {
  if (!screen_) return;
  for (std::size_t i = from; i < to; ++i) screen_->putGlyph(static_cast<std::uint8_t>(text_[i]));
}

void LineEditor::showBlanks(std::size_t count) {
  if (!screen_) return;
  for (std::size_t i = 0; i < count; ++i) screen_->putGlyph(' ');
}

void LineEditor::stepBack(std::size_t cells) {
  if (!screen_) return;
  for (std::size_t i = 0; i < cells; ++i) screen_->stepBack();
}

// A cursor past column 80 shows at column 1 of the next row: print what stands there
// and step back onto it.
void LineEditor::leaveRowEnd() {
  if (!screen_ || screen_->column() <= Screen::kColumns) return;
  screen_->putGlyph(cursor_ < text_.size() ? static_cast<std::uint8_t>(text_[cursor_]) : ' ');
  screen_->stepBack();
}

void LineEditor::bell() {
  out_.writeCharacter(7);
}

}  // namespace veskamorlin
