#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/Screen.h"

namespace veskamorlin::test {

// Compares a screen with a fixture in tests/fixtures: 25 lines of characters (UTF-8),
// then 25 lines of attributes (two hex digits a cell). A failure shows both screens
// side by side with the differing rows marked. With VESKAMORLIN_UPDATE_GOLDEN=1 in
// the environment the fixture is written from the screen instead.
::testing::AssertionResult matchesGolden(const ScreenImage& screen, const std::string& fixtureName);

}  // namespace veskamorlin::test
