// A file system that forwards to the real one but reports a free space of the
// test's choosing on every drive.
#pragma once

#include <cstdint>
#include <string>

#include "support/ForwardingFileSystem.h"

namespace accesstest {

class TSmallDiskFileSystem final : public testsupport::TForwardingFileSystem {
 public:
  std::int64_t Free = 0;

  std::int64_t FreeDiskSpace(const std::string&) override { return Free; }
};

}  // namespace accesstest
