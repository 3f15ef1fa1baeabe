// Kinds of inter-process table lock a disk-engine cursor can ask for: intent
// shared, shared, shared with intent to read-write, exclusive with intent to
// read-write, read-write, update, exclusive.
#pragma once

#include <cstdint>

enum TZDXLockType : std::uint8_t { ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU, ltX };
