// Some fields of a record, as runs of bytes to bring from the disk record buffer
// into the memory record buffer: what a scan converts of each record before it
// tests it, so that a record the test turns away costs the bytes the test reads
// and not the whole record. The field manager plans the runs and converts them.
//
// The first run is the null bitmap. A field's run copies its disk part and zeroes
// the rest of its memory, so that each field it covers holds exactly the bytes a
// whole conversion gives it; the other fields of the memory buffer are left as
// they were.
//
// A plain value of fixed size: planning and converting allocate nothing.
#pragma once

#include <array>
#include <cstdint>

struct TZDXRecordFieldRuns {
  struct TRun {
    std::int32_t Memory = 0;  // offset in the memory record buffer
    std::int32_t Disk = 0;    // offset in the disk record buffer
    std::int32_t Size = 0;    // bytes copied
    std::int32_t Tail = 0;    // bytes zeroed behind them in memory
  };
  static constexpr std::int32_t Capacity = 17;
  std::array<TRun, Capacity> Runs{};
  std::int32_t Count = 0;
  // The bytes of the disk record buffer the runs read lie within [DiskBegin, DiskEnd).
  std::int32_t DiskBegin = 0;
  std::int32_t DiskEnd = 0;
};
