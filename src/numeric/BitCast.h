#pragma once
// The bits of one trivially copyable value as another type of the same size. std::bit_cast
// where the library has it; older libraries (such as the WebAssembly toolchain's libc++ 13)
// lack it, and the compiler builtin that it is made of stands in. Both are constexpr.

#include <type_traits>
#if __has_include(<version>)
#include <version>
#endif
#ifdef __cpp_lib_bit_cast
#include <bit>
#endif

namespace whorls {

template <typename To, typename From>
requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
         std::is_trivially_copyable_v<From>) constexpr To bitCast(const From& from) noexcept {
#ifdef __cpp_lib_bit_cast
  return std::bit_cast<To>(from);
#else
  return __builtin_bit_cast(To, from);
#endif
}

}  // namespace whorls
