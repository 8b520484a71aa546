// Any series of calls with any arguments on the cell screen and on the plain stream:
// nothing but "Illegal function call" is ever raised, a call that raises it changes
// nothing, and the screen's cursor and text window always stay on the screen.
//
// Input: a series of calls, each one byte choosing the call followed by its arguments
// (bytes read as small signed numbers, so that 0, negatives and values past the edges
// all come up) or, for the texts, a length byte and the text's bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "FuzzSupport.h"
#include "console/Printer.h"
#include "console/Screen.h"
#include "console/StreamPrinter.h"
#include "numbers/RunError.h"

namespace veskamorlin::fuzz {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view input) : input_(input) {}
  bool done() const { return input_.done(); }
  std::uint8_t byte() { return input_.byte(); }
  // -64 to 191: around the screen's ranges, with room on both sides.
  int argument() { return static_cast<int>(byte()) - 64; }
  std::string_view text() { return input_.text(100); }

 private:
  InputReader input_;
};

// One call and its arguments, read once and made on the screen and on the stream.
struct Call {
  std::uint8_t which = 0;
  int a = 0;
  int b = 0;
  int c = 0;
  std::string_view text;

  static Call read(Reader& in) {
    Call call;
    call.which = in.byte() % 12;
    switch (call.which) {
      case 2:
      case 10:
        call.text = in.text();
        break;
      default:
        call.a = in.argument();
        call.b = in.argument();
        call.c = in.argument();
        break;
    }
    return call;
  }

  void makeOn(Printer& out) const {
    switch (which) {
      case 0:
        out.writeCharacter(static_cast<std::uint8_t>(a + 64));
        break;
      case 1:
        out.putGlyph(static_cast<std::uint8_t>(a + 64));
        break;
      case 2:
        out.printText(text);
        break;
      case 3:
        out.newLine();
        break;
      case 4:
        out.tabTo(a);
        break;
      case 5:
        out.setColor(a, b, c);
        break;
      case 6:
        out.setTextWindow(a, b);
        break;
      case 7:
        out.resetTextWindow();
        break;
      case 8:
        out.locate(a, b);
        break;
      case 9:
        out.toggleKeyLabels();
        break;
      case 10:
        out.printSystemText(text);
        break;
      default:
        if (a & 1) {
          out.clearScreen();
        } else {
          out.clearTextWindow();
        }
        break;
    }
  }
};

bool sameScreen(const Screen& a, const Screen& b) {
  return a.row() == b.row() && a.column() == b.column() && a.textWindow() == b.textWindow() &&
         a.attribute() == b.attribute() && a.keyLabelsShown() == b.keyLabelsShown() &&
         a.cells() == b.cells();
}

void checkScreen(const Screen& screen, std::string_view input) {
  if (screen.row() < 1 || screen.row() > Printer::kRows || screen.column() < 1 ||
      screen.column() > Printer::kColumns + 1) {
    fail("the cursor left the screen", input);
  }
  const TextWindow window = screen.textWindow();
  if (window.top < 1 || window.top > window.bottom || window.bottom > Printer::kRows) {
    fail("the text window left the screen", input);
  }
}

// Raises only Illegal function call, and then changes nothing. True when it raised.
template <typename P>
bool checkedCall(P& out, const Call& call, std::string_view input) {
  const P before = out;
  try {
    call.makeOn(out);
  } catch (const RunError& error) {
    if (error.code() != ErrorCode::IllegalFunctionCall) {
      fail("a call raised " + std::string(error.what()), input);
    }
    if constexpr (std::is_same_v<P, Screen>) {
      if (!sameScreen(before, out)) fail("a refused call changed the screen", input);
    } else {
      if (out.column() != before.column() || out.hasOutput() != before.hasOutput() ||
          out.textWindow() != before.textWindow() || out.attribute() != before.attribute()) {
        fail("a refused call changed the stream", input);
      }
    }
    return true;
  }
  return false;
}

void run(std::string_view input) {
  Screen screen;
  StreamPrinter stream;
  Reader in(input);
  while (!in.done()) {
    const Call call = Call::read(in);
    const bool screenRefused = checkedCall(screen, call, input);
    const bool streamRefused = checkedCall(stream, call, input);
    // The argument checks are shared; only the cell screen's own steps differ.
    if (screenRefused != streamRefused) {
      fail("the screen and the stream disagree on a call's arguments", input);
    }
    checkScreen(screen, input);
    screen.takeBells();
    if (stream.takeOutput().size() > 100'000) fail("the stream wrote far too much", input);
  }
}

}  // namespace
}  // namespace veskamorlin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veskamorlin::fuzz::run(veskamorlin::fuzz::asText(data, size));
  return 0;
}
