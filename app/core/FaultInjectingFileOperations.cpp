#include "app/core/FaultInjectingFileOperations.h"

TFaultInjectingFileOperations::TFaultInjectingFileOperations()
    : TFaultInjectingFileOperations(std::make_unique<os::TFaultInjectingFileSystem>()) {}

// The base keeps a reference to the seam this object owns: the seam is made
// before the base and lives as long as this object.
TFaultInjectingFileOperations::TFaultInjectingFileOperations(
    std::unique_ptr<os::TFaultInjectingFileSystem> FileSystem)
    : TFileOperations(*FileSystem), file_system_(std::move(FileSystem)) {}

void TFaultInjectingFileOperations::FailWrite(std::uint64_t K, os::TFault Fault, bool Persistent) {
  file_system_->Plan().Arm(os::TFileOperation::Write, K, Fault, Persistent);
}

std::uint64_t TFaultInjectingFileOperations::Writes() const {
  return file_system_->Plan().Count(os::TFileOperation::Write);
}
