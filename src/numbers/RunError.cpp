/*
 * Maps each error code to its report text, which the exception also carries as its what() message.
 */
#include "numbers/RunError.h"

#include <string>

namespace veskamorlin {

std::string_view errorText(ErrorCode code) {
  switch (code) {
    case ErrorCode::IllegalFunctionCall:
      return "Illegal function call";
    case ErrorCode::Overflow:
      return "Overflow";
    case ErrorCode::InputPastEndOfFile:
      return "Input past end of file";
  }
  // Reached only by a value cast from outside the enumerators.
  return "Unknown error";
}

RunError::RunError(ErrorCode code, ErrorSite site)
    : std::runtime_error(std::string(errorText(code))), code_(code), site_(site) {}

}  // namespace veskamorlin
