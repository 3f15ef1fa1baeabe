// A clipboard in memory that remembers whether its text was marked secret.
#pragma once

#include <string>

#include "app/core/Clipboard.h"

namespace apptest {

class TFakeClipboard final : public IClipboard {
 public:
  void SetText(const std::string& Text, bool Secret) override {
    text_ = Text;
    secret_ = Secret;
    ++sets_;
  }
  std::string Text() const override { return text_; }
  void Clear() override {
    text_.clear();
    secret_ = false;
  }
  bool Secret() const { return secret_; }
  int Sets() const { return sets_; }

 private:
  std::string text_;
  bool secret_ = false;
  int sets_ = 0;
};

}  // namespace apptest
