// Random bytes from the kernel (getrandom) for everything that protects
// something or must not collide: GUIDs, crypto control blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtl {

// Fills `count` bytes; throws rtl::Exception when the kernel cannot deliver.
void RandomBytes(void* buffer, std::size_t count);

// A uniformly distributed number in [0, range); range must be positive. Drawn from
// kernel bytes taken ahead per thread, never shared with a forked child.
std::uint32_t RandomBelow(std::uint32_t range);

}  // namespace rtl
