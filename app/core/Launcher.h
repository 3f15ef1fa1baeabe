// Everything the program starts outside itself: a document with the program the
// desktop associates with it, a program, a browser with one address, a web
// address in the default browser. Programs get an argument list and are never
// run through a shell, so no file name or address is ever read as a command.
//
// Each call answers whether the start succeeded (what the started program does
// later is not known). Calls come from the GUI thread.
#pragma once

#include <string>
#include <vector>

class ILauncher {
 public:
  virtual ~ILauncher() = default;

  // Opens a file or a folder with the desktop's associated program.
  virtual bool OpenDocument(const std::string& Path) = 0;
  // Starts Program (a path, or a name looked up on PATH) with Arguments.
  virtual bool StartProgram(const std::string& Program, const std::vector<std::string>& Arguments) = 0;
  // Starts the browser Executable with Address as its one argument.
  virtual bool StartBrowser(const std::string& Executable, const std::string& Address) = 0;
  // Opens Address in the desktop's default browser.
  virtual bool OpenWebAddress(const std::string& Address) = 0;
};
