// Where the program keeps its files: the program folder holds "Einstellungen.ini",
// "DB.txt" and the folder "Datenbank"; the home folder is where a chooser starts
// that the Windows program rooted at a drive. An interface, so tests point the
// program at a temporary folder.
//
// Thread safety: the answers never change during a run; any thread may ask.
#pragma once

#include <string>

class IAppPaths {
 public:
  virtual ~IAppPaths() = default;

  // Absolute folder of the settings file, the catalogue list and "Datenbank".
  virtual std::string ProgramFolder() const = 0;
  // The user's home folder.
  virtual std::string HomeFolder() const = 0;

  std::string SettingsFile() const;    // "Einstellungen.ini" in the program folder
  std::string CatalogueListFile() const;  // "DB.txt" in the program folder
  std::string CatalogueFolder() const;    // the folder "Datenbank" in the program folder
};

// The program folder by the rule: the executable's folder when the user may
// write there (a program unpacked into the home folder), else
// $XDG_DATA_HOME/Papyrant, or ~/.local/share/Papyrant without that variable.
// Pure, so the choice is tested without depending on file permissions.
std::string ChooseProgramFolder(const std::string& ExecutableFolder, bool ExecutableFolderWritable,
                                const std::string& XdgDataHome, const std::string& Home);

// The operating system's answers: the folder of /proc/self/exe, access(W_OK),
// $XDG_DATA_HOME and $HOME (the password database when HOME is unset). The
// program folder is created when it is missing.
class TPosixAppPaths final : public IAppPaths {
 public:
  TPosixAppPaths();
  std::string ProgramFolder() const override { return program_; }
  std::string HomeFolder() const override { return home_; }

 private:
  std::string program_;
  std::string home_;
};
