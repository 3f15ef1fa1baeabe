// Calls of operator new so far in this test program (HeapCount.cpp replaces it).
#pragma once

#include <cstdint>

std::int64_t HeapAllocations();
