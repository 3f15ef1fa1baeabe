// Whether the address sanitizer checks the code being compiled. Allocators that keep
// or carve blocks themselves hand every block to the C heap in such a build instead:
// only there does the sanitizer see a block overrun or used after it was freed.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ZDXAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool ZDXAddressSanitized = true;
#else
inline constexpr bool ZDXAddressSanitized = false;
#endif
#else
inline constexpr bool ZDXAddressSanitized = false;
#endif
