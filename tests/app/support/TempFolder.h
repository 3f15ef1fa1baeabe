// A fresh folder under $TMPDIR (default /tmp) for one test, removed with
// everything in it when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "support/TempPattern.h"

namespace apptest {

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = testsupport::TempPattern("papyrant-app-");
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    path_ = pattern;
  }
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::string& Path() const { return path_; }
  // Path of Name inside the folder.
  std::string operator/(const std::string& Name) const { return path_ + "/" + Name; }
  // Writes Bytes to the file Name inside the folder (its folders are made) and
  // answers its path.
  std::string Write(const std::string& Name, const std::string& Bytes) const {
    const std::string path = *this / Name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << Bytes;
    return path;
  }
  // Sets the last-write time of the file at Path to a moment of local time.
  static void SetLastWrite(const std::string& Path, int Year, int Month, int Day, int Hour,
                           int Minute, int Second) {
    std::tm local{};
    local.tm_year = Year - 1900;
    local.tm_mon = Month - 1;
    local.tm_mday = Day;
    local.tm_hour = Hour;
    local.tm_min = Minute;
    local.tm_sec = Second;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), times, 0), 0) << Path;
  }
  // The bytes of the file Name inside the folder (or of an absolute path).
  std::string Read(const std::string& Name) const {
    std::ifstream in(Name.front() == '/' ? Name : *this / Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

}  // namespace apptest
