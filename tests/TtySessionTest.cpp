// What the signal handlers are handed: the restore whole or not at all, the carried rows
// cut to the last whole rows that fit.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "terminal/TtySession.h"

namespace veskamorlin {
namespace {

TEST(TtySession, CarriedRowsBeyondTheStorageKeepTheLastWholeRows) {
  struct Case {
    std::string_view rows;
    std::size_t capacity;
    std::string_view kept;
  };
  const Case cases[] = {
      {"aa\r\nbb\r\ncc\r\n", 12, "aa\r\nbb\r\ncc\r\n"},  // all fit
      {"aa\r\nbb\r\ncc\r\n", 8, "bb\r\ncc\r\n"},         // cut exactly at a row
      {"aa\r\nbb\r\ncc\r\n", 7, "cc\r\n"},               // never half a row
      {"aa\r\nbb\r\ncc\r\n", 3, ""},                     // not even the last row
      {"aa\r\nbbb", 3, "bbb"},                           // the cursor's row, unended
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.capacity << " of " << c.rows.size());
    EXPECT_EQ(TtySession::lastRowsWithin(c.rows, c.capacity), c.kept);
  }
}

TEST(TtySession, RestoreBytesBeyondTheStorageAreAFaultNotACutRestore) {
  TtySession session(-1, -1);
  EXPECT_NO_THROW(session.setRestoreBytes(std::string(200, 'x')));
  EXPECT_THROW(session.setRestoreBytes(std::string(4096, 'x')), std::length_error);
}

}  // namespace
}  // namespace veskamorlin
