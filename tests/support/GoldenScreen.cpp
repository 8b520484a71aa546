/*
 * Renders a screen as text, then either stores that text as the fixture or compares it with the
 * stored one. The two texts are split into lines only after they differ as a whole, so a match
 * costs no report.
 */
#include "support/GoldenScreen.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "kit/TestKit.h"
#include "support/ScreenDump.h"

#ifndef VESKAMORLIN_FIXTURE_DIR
#error "VESKAMORLIN_FIXTURE_DIR must name tests/fixtures"
#endif

namespace veskamorlin::test {

::testing::AssertionResult matchesGolden(const ScreenImage& screen,
                                         const std::string& fixtureName) {
  const std::string path = std::string(VESKAMORLIN_FIXTURE_DIR) + "/" + fixtureName;
  const std::string actual = dumpCharacters(screen) + dumpAttributes(screen);
  const char* update = std::getenv("VESKAMORLIN_UPDATE_GOLDEN");
  // Any value other than exactly "1" still compares.
  if (update && std::string(update) == "1") {
    std::ofstream(path) << actual;
    return ::testing::AssertionSuccess() << "written " << path;
  }
  const std::optional<std::string> expected = readFile(path);
  if (!expected) return ::testing::AssertionFailure() << "no fixture " << path;
  if (*expected == actual) return ::testing::AssertionSuccess();

  const auto want = splitLines(*expected);
  const auto got = splitLines(actual);
  std::ostringstream report;
  report << "screen differs from " << fixtureName << " (expected | actual, * marks a row)\n";
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    // A row that one side lacks reads as empty; the const reference keeps the temporary string
    // alive for this pass.
    const std::string& w = i < want.size() ? want[i] : std::string();
    const std::string& g = i < got.size() ? got[i] : std::string();
    // Index 24 is the last character row and 25 the first attribute row.
    report << (w == g ? "  " : "* ") << (i < 25 ? "chr " : "att ") << w << " | " << g << "\n";
  }
  return ::testing::AssertionFailure() << report.str();
}

}  // namespace veskamorlin::test
