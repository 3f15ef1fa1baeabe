// The system clipboard for text. A secret carries the mime type
// "x-kde-passwordManagerHint" with the value "secret", which clipboard managers
// honour by keeping no history of it.
#pragma once

#include "app/core/Clipboard.h"

class TQtClipboard final : public IClipboard {
 public:
  void SetText(const std::string& Text, bool Secret) override;
  std::string Text() const override;
  void Clear() override;
};
