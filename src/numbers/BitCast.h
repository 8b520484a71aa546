#pragma once

namespace veskamorlin {

// std::bit_cast, which the C++ library of the WebAssembly build (emscripten's libc++)
// does not have yet; the compilers' builtin is what it is made of everywhere.
template <class To, class From>
constexpr To bitCast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From), "a bit cast keeps the size");
  return __builtin_bit_cast(To, from);
}

}  // namespace veskamorlin
