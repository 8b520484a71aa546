#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/TerminalDescription.h"

namespace veskamorlin {

// The entry of the terminal named, from the system's terminfo database through its
// terminfo library, with the keys of the names given; none where there is no entry (or
// the program was built without the library).
std::optional<TerminalDescription> readTerminalDescription(
    const char* term, const std::vector<std::string>& keyNames);

}  // namespace veskamorlin
