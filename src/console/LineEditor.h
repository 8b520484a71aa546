#pragma once

#include <array>
#include <cstddef>
#include <functional>

#include "console/Devices.h"
#include "console/Key.h"
#include "console/Keyboard.h"
#include "console/Printer.h"
#include "cp437/Text.h"

namespace veskamorlin {

// How an entry ended.
struct Entry {
  enum class Outcome { Entered, Break, EndOfInput };
  Outcome outcome = Outcome::Entered;
  Text text;
};

// One answer entry: the typed line with its editing keys, drawn on the screen with
// single-cell steps from where the print position stands. On a plain output stream
// nothing can be redrawn, so the line shows once, as entered.
class LineEditor {
 public:
  static constexpr std::size_t kMaxLength = 255;
  static constexpr std::size_t kGroupSize = 16;

  // beforeWait runs each time the entry is about to wait for a key, with the cursor
  // shape to show meanwhile.
  LineEditor(Printer& out, Keyboard& keys, std::function<void(CursorShape)> beforeWait);

  Entry readEntry();

  const Text& text() const { return text_; }
  std::size_t cursor() const { return cursor_; }
  bool insertMode() const { return insertMode_; }

 private:
  enum class Action {
    Type,
    Enter,
    Backspace,
    Delete,
    Tab,
    ToggleInsert,
    ToggleLabels,
    Left,
    Right,
    Home,
    End,
    WordLeft,
    WordRight,
    DeleteToEnd,
    Erase,
    EndInsertOnly,
    Break,
    Bell,
    Ignore,  // a key that does nothing in an answer
  };

  // What each control code does in an answer, and the keys without a character as
  // ranges of their extended codes.
  struct ExtendedRange {
    std::uint8_t first;
    std::uint8_t last;
    Action action;
  };
  static const std::array<Action, 32> kControlCodes;
  // Sized by its initializer in LineEditor.cpp.
  static const ExtendedRange kExtendedCodes[];

  static Action actionFor(const Key& key);
  static bool endsInsert(Action action);

  void act(Action action, const Key& key);
  void backspace();
  void putPending();
  void putGroup(const Text& group);
  void replaceText(std::size_t first, const Text& newTail, std::size_t newCursor);
  void moveCursor(std::size_t to);
  void moveToEnd();

  // The echo's steps; on a stream they do nothing.
  void show(std::size_t from, std::size_t to);
  void showBlanks(std::size_t count);
  void stepBack(std::size_t cells);
  void leaveRowEnd();
  void bell();

  Printer& out_;
  Keyboard& keys_;
  std::function<void(CursorShape)> beforeWait_;

  Text text_;
  std::size_t cursor_ = 0;
  bool insertMode_ = false;
  Text pending_;
};

}  // namespace veskamorlin
