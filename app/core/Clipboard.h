// The system clipboard for text. A secret (a password) is marked so that
// clipboard managers that honour the mark keep no history of it.
// Calls come from the GUI thread.
#pragma once

#include <string>

class IClipboard {
 public:
  virtual ~IClipboard() = default;

  virtual void SetText(const std::string& Text, bool Secret) = 0;
  // The clipboard's text, empty when it holds none.
  virtual std::string Text() const = 0;
  virtual void Clear() = 0;
};
