// Calls of operator new so far in this test program (HeapCount.cpp replaces it).
#pragma once

#include <cstdint>
#include <string_view>

std::int64_t HeapAllocations();

// While a THeapHold lives, operator delete keeps the blocks it is given (the last hold
// to end frees them), so no new object can take the address of one freed meanwhile: a
// test that compares an object's address with one it saw earlier then compares
// identities, whatever the allocator would have reused.
class THeapHold {
 public:
  THeapHold();
  ~THeapHold();
  // Whether a block freed while holds live still holds Text: a secret that was
  // freed without being wiped first.
  static bool FreedBlocksHold(std::string_view Text);
  THeapHold(const THeapHold&) = delete;
  THeapHold& operator=(const THeapHold&) = delete;
};
