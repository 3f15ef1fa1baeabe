// Whether AddressSanitizer instruments this build: it reserves terabytes of address
// space up front, so a test that limits a process's address space cannot run under
// it. (How many rounds a test runs under the sanitizers is TestScale.h's matter.)
#pragma once

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif
