// Calls of operator new so far in this test program (HeapCount.cpp replaces it).
#pragma once

#include <cstdint>

std::int64_t HeapAllocations();

// While a THeapHold lives, operator delete keeps the blocks it is given (the last hold
// to end frees them), so no new object can take the address of one freed meanwhile: a
// test that compares an object's address with one it saw earlier then compares
// identities, whatever the allocator would have reused.
class THeapHold {
 public:
  THeapHold();
  ~THeapHold();
  THeapHold(const THeapHold&) = delete;
  THeapHold& operator=(const THeapHold&) = delete;
};
