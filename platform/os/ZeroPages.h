// TZeroPages: a block of memory whose pages read as zero and are only given physical
// memory once touched, returned to the system as a whole when the object goes. A large
// working area of which a run may use only a small part (the model memory of a
// compressor given a short buffer) then costs what the run touches, not its full size,
// and nothing of it is held once the run ends. Pages are the system's small pages whatever
// its transparent huge page setting, so a touch never makes more than one page resident.
//
// Thread safety: none of its own; the block belongs to its owner.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

class TZeroPages {
 public:
  // Reserves Size bytes (at least 1). Raises std::bad_alloc when the address space or
  // the system's commit limit cannot give them.
  explicit TZeroPages(std::size_t Size);
  ~TZeroPages();
  TZeroPages(const TZeroPages&) = delete;
  TZeroPages& operator=(const TZeroPages&) = delete;

  std::uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }

  // Makes Length bytes from Offset read as zero again, giving the whole pages among
  // them back to the system (they cost nothing until touched again) and clearing the
  // bytes of the pages at the range's ends that it shares with its neighbours.
  void Clear(std::size_t Offset, std::size_t Length);

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace os
