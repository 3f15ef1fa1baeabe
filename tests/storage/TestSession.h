// The session of a storage test that works in one: the storage layers take the
// calling session's id on every call.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kSession = 0;
