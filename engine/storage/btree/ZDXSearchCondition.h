// The comparison a key search, a B-tree search or an index scan condition asks
// for: equal to the key, or on one side of it (inclusive or not).
#pragma once

#include <cstdint>

enum TZDXSearchCondition : std::uint8_t {
  scNone = 0,
  scEqual = 1,
  scLower = 2,
  scGreater = 3,
  scLowerEqual = 4,
  scGreaterEqual = 5
};
