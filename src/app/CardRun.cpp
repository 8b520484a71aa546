/*
 * Rates a race card and folds how it ended into a CardRun, so that exhausted memory and a failed
 * read reach the caller as fields, not as exceptions. While the card is read, problems pass
 * through a buffer to one writer; the ranking goes to the other only once that buffer is flushed.
 * The overload for text wraps it in a source and joins the same path, and the page's variant calls
 * that overload with writers that gather into strings.
 */
#include "app/CardRun.h"

#include <cstdio>
#include <new>
#include <optional>
#include <utility>

#include "console/Stops.h"
#include "cp437/ShownText.h"

namespace veskamorlin {

std::string shownFileName(std::string_view path) {
  if (path == "-") return "(standard input)";
  return shownText(path);
}

namespace {

// The problems' lines, handed on in pieces: a line at a time would be a write for each,
// and all of them at once the whole of a card's messages in memory.
class Messages {
 public:
  Messages(std::string name, const card::FieldWriter& write)
      : name_(std::move(name)), write_(write) {
    // The buffer is flushed after the line that crosses kPiece, so it holds at most 65,535 bytes
    // before a line is added. The spare 256 bytes let such a line, if not too long, fit without
    // growing the text.
    text_.reserve(kPiece + 256);
  }
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;
  void add(const card::Problem& problem) {
    if (!problem.warning) ++count_;
    text_ += name_;
    if (problem.line != 0) (text_ += ':') += std::to_string(problem.line);
    text_ += problem.warning ? ": warning: " : ": ";
    (text_ += problem.message) += '\n';
    if (text_.size() >= kPiece) flush();
  }
  void flush() {
    if (!text_.empty()) write_(text_);
    text_.clear();
  }
  // The problems told, warnings aside.
  std::size_t count() const { return count_; }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 16;
  std::string name_;
  // Held by reference, so the writer has to outlive this object.
  const card::FieldWriter& write_;
  std::string text_;
  std::size_t count_ = 0;
};

}  // namespace

std::string outOfMemoryText(std::size_t rows) {
  return "out of memory after " + std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

CardRun rateCard(std::string_view fileName, card::CardSource& card, const CardLook& look,
                 const card::FieldWriter& output, const card::FieldWriter& messages) {
  CardRun run;
  // Declared outside the try so that the flush after the handlers can still reach it. It stays
  // empty if memory runs out while it is being built.
  std::optional<Messages> problems;
  try {
    problems.emplace(shownFileName(fileName), messages);
    card::Field field = card::rateField(
        card, [&problems](const card::Problem& problem) { problems->add(problem); },
        look.delimiter);
    // Taken before anything is written, so a failure in the writing below still reports the rows.
    // If rateField itself throws, the count stays 0.
    run.rows = field.rowsSeen;
    run.outOfMemory = field.outOfMemory;
    problems->flush();
    if (!field.outOfMemory && !field.ranked.empty()) {
      card::writeField(field, look.format, output, look.tableWidth);
    }
  } catch (const std::bad_alloc&) {
    run.outOfMemory = true;  // the field is gone by now
  } catch (const card::CardReadError& error) {
    run.readError = error.what();
  }
  // The problems found before memory ran out still go out, where they can.
  try {
    // Does nothing after a normal run, whose buffer is already empty. It matters after an
    // exception, which skipped the flush above.
    if (problems) problems->flush();
  } catch (const std::bad_alloc&) {
    run.outOfMemory = true;
  }
  // A read error outranks the rest: with three problems told and then a failed read, the status is
  // kExitUsage and not 1.
  run.exitStatus = run.readError                                             ? kExitUsage
                   : run.outOfMemory || (problems && problems->count() != 0) ? 1
                                                                             : 0;
  return run;
}

CardRun rateCard(std::string_view fileName, std::string_view text, const CardLook& look,
                 const card::FieldWriter& output, const card::FieldWriter& messages) {
  card::TextSource source(text);
  return rateCard(fileName, source, look, output, messages);
}

std::optional<std::string> pageCardRefusal(double bytes) {
  // The limit itself is still rated: 16,000,000 bytes pass, while 20,500,000 are refused as "20.5
  // MB, more than the 16 MB".
  if (bytes <= static_cast<double>(kLargestPageCard)) return std::nullopt;
  char size[32];
  std::snprintf(size, sizeof size, "%.1f MB", bytes / 1e6);
  return std::string("the card: ") + size + ", more than the " +
         std::to_string(kLargestPageCard / 1'000'000) +
         " MB this page rates (veskamorlin --card rates it on a terminal)";
}

std::string rateCardText(std::string_view text) {
  constexpr std::string_view kName = "the card";
  if (const std::optional<std::string> refusal =
          pageCardRefusal(static_cast<double>(text.size()))) {
    return *refusal + "\n";
  }
  // The texts grow here, so their writers take the failure of memory as the end.
  std::string table;
  std::string problems;
  bool full = false;
  const auto gather = [&full](std::string& into) {
    return [&full, &into](std::string_view piece) {
      try {
        into += piece;
        return true;
      } catch (const std::bad_alloc&) {
        full = true;
        return false;
      }
    };
  };
  const CardRun run = rateCard(kName, text, {}, gather(table), gather(problems));
  // The writers catch their own bad_alloc, so run.outOfMemory can be false although a text is cut
  // short; `full` covers that case.
  if (!run.outOfMemory && !full) {
    try {
      table += problems;
      return table;
    } catch (const std::bad_alloc&) {
    }
  }
  // Swapping with an empty string gives the memory back, which clear() need not do, and leaves
  // room to build the short message.
  std::string().swap(table);
  std::string().swap(problems);
  return std::string(kName) + ": " + outOfMemoryText(run.rows) + "\n";
}

}  // namespace veskamorlin
