/*
 * Derives every file location from the program folder that the IAppPaths implementation reports.
 * TPosixAppPaths picks that folder when it is constructed: it asks the system for the executable's
 * folder, whether that folder may be written, XDG_DATA_HOME and the home folder. It passes these
 * to the pure ChooseProgramFolder and then creates the folder it chose.
 */
#include "app/core/AppPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string IAppPaths::SettingsFile() const {
  return (fs::path(ProgramFolder()) / "Einstellungen.ini").string();
}

std::string IAppPaths::CatalogueListFile() const {
  return (fs::path(ProgramFolder()) / "DB.txt").string();
}

std::string IAppPaths::CatalogueFolder() const {
  return (fs::path(ProgramFolder()) / "Datenbank").string();
}

std::string ChooseProgramFolder(const std::string& ExecutableFolder, bool ExecutableFolderWritable,
                                const std::string& XdgDataHome, const std::string& Home) {
  // An empty executable folder counts as unusable even when the writable flag is set.
  if (!ExecutableFolder.empty() && ExecutableFolderWritable) return ExecutableFolder;
  // The XDG rules ignore a relative XDG_DATA_HOME.
  const fs::path data = !XdgDataHome.empty() && XdgDataHome.front() == '/'
                            ? fs::path(XdgDataHome)
                            : fs::path(Home) / ".local" / "share";
  // The joined path is normalised, e.g. an XDG_DATA_HOME of "/data/./x" gives "/data/x/Papyrant".
  return (data / "Papyrant").lexically_normal().string();
}

namespace {

std::string EnvironmentValue(const char* Name) {
  const char* value = std::getenv(Name);
  return value == nullptr ? std::string() : std::string(value);
}

// The answer is HOME when it is set and not empty, else the password database entry of the current
// user, else "/".
std::string UserHome() {
  std::string home = EnvironmentValue("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
    return entry->pw_dir;
  return "/";
}

}  // namespace

TPosixAppPaths::TPosixAppPaths() : home_(UserHome()) {
  std::error_code error;
  // When /proc/self/exe cannot be read, the folder stays empty and counts as not writable, so the
  // XDG or home location is chosen.
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  const std::string folder = error ? std::string() : executable.parent_path().string();
  const bool writable = !folder.empty() && ::access(folder.c_str(), W_OK) == 0;
  program_ = ChooseProgramFolder(folder, writable, EnvironmentValue("XDG_DATA_HOME"), home_);
  // The error_code overload reports a failure in error instead of throwing, and the constructor
  // does not look at it.
  fs::create_directories(program_, error);
}
