#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace veskamorlin {

// The fatal errors that stop the program; the code selects the report's text.
enum class ErrorCode : std::uint16_t {
  IllegalFunctionCall = 5,
  Overflow = 6,
  InputPastEndOfFile = 62,
};

std::string_view errorText(ErrorCode code);

// Where in the program an error arose, shown in the report as two four-digit
// hexadecimal groups.
struct ErrorSite {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// A fatal stop on its way to the final step. Thrown by console operations and by
// toSingle, caught once at the top of the program.
class RunError : public std::runtime_error {
 public:
  explicit RunError(ErrorCode code, ErrorSite site = {});

  ErrorCode code() const { return code_; }
  ErrorSite site() const { return site_; }

 private:
  ErrorCode code_;
  ErrorSite site_;
};

}  // namespace veskamorlin
