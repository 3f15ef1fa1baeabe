// The program's questions as Qt windows: German message boxes, the question with
// caller-captioned buttons, and the file, folder and colour choosers. Each window
// is modal over the active window. The choosers are Qt's own (not the desktop's),
// so they look alike on every desktop and carry German button texts.
#pragma once

#include "app/core/Prompter.h"

class TQtPrompter final : public IPrompter {
 public:
  bool Message(TPromptKind Kind, const std::string& Text, TPromptButtons Buttons) override;
  int MyDLG(const TMyDLGRequest& Request) override;
  std::optional<std::string> SaveFile(const TFileDialogRequest& Request) override;
  std::optional<std::string> OpenFile(const TFileDialogRequest& Request) override;
  std::optional<std::string> ChooseFolder(const std::string& Caption,
                                          const std::string& Root) override;
  std::optional<std::uint32_t> ChooseColour(std::uint32_t Initial) override;
};
