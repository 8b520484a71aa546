#pragma once

#include <string_view>

#include "cp437/Text.h"

namespace veskamorlin {

// How an answer line fared when one item was taken from it. Overflow and TypeMismatch
// are refusals that come with a message before "Redo from start".
enum class ScanStatus { Accepted, Refused, Overflow, TypeMismatch };

// The status's name, for messages: "Accepted", "Refused", "Overflow", "TypeMismatch".
const char* scanStatusName(ScanStatus status);

struct TextScan {
  ScanStatus status = ScanStatus::Refused;
  Text value;  // meaningful only when accepted
};

struct NumberScan {
  ScanStatus status = ScanStatus::Refused;
  float value = 0.0f;  // meaningful only when accepted
};

// Take exactly one item from an answer line; anything but blanks after it refuses the
// line. Neither throws.
TextScan scanText(std::string_view line);
NumberScan scanNumber(std::string_view line);

}  // namespace veskamorlin
