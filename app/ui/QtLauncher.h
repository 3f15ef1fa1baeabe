// Starts what the program opens outside itself: documents and web addresses
// through the desktop (QDesktopServices), programs and browsers as detached
// processes with an argument list, never through a shell.
#pragma once

#include "app/core/Launcher.h"

class TQtLauncher final : public ILauncher {
 public:
  // False for a path that names nothing: the desktop would report it later, or not.
  bool OpenDocument(const std::string& Path) override;
  bool StartProgram(const std::string& Program, const std::vector<std::string>& Arguments) override;
  bool StartBrowser(const std::string& Executable, const std::string& Address) override;
  // Only http and https addresses are opened ("www.x.de" is taken as http): a
  // bookmark's address must not open a local file or run a handler of another
  // scheme by way of the desktop.
  bool OpenWebAddress(const std::string& Address) override;
};
