// A prompter that answers from a script. The test says which boxes it expects,
// in order, and how each is answered; every box shown is recorded with its kind
// and text. A box the script did not expect (none left, or of another kind, or
// whose text lacks the expected part) fails the test and is answered "no": the
// cancelling answer, so the code under test goes the careful way. A script not
// used up fails the test when the prompter goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Prompter.h"

namespace apptest {

enum class TBox { Information, Warning, Confirmation, Error, MyDLG, SaveFile, OpenFile, Folder, Colour };

inline const char* BoxName(TBox Box) {
  static const char* const Names[] = {"Information", "Warning", "Confirmation", "Error", "MyDLG",
                                      "SaveFile",    "OpenFile", "Folder",      "Colour"};
  return Names[static_cast<int>(Box)];
}

struct TShownBox {
  TBox Box = TBox::Information;
  TPromptButtons Buttons = TPromptButtons::Ok;  // message boxes only
  std::string Text;     // message text, MyDLG's text, a chooser's caption
  std::string Caption;  // MyDLG's caption
  std::vector<std::string> Captions;  // MyDLG's buttons
  std::string Folder;   // a chooser's initial folder (or root)
  std::string FileName; // a file chooser's preset name
};

class TFakePrompter final : public IPrompter {
 public:
  ~TFakePrompter() override {
    for (const TScripted& left : script_)
      ADD_FAILURE() << "expected box not shown: " << BoxName(left.Box) << " \"" << left.TextPart
                    << "\"";
  }

  // Expects a message box of Box whose text contains TextPart; Yes answers "OK"
  // or "Ja".
  TFakePrompter& Expect(TBox Box, bool Yes = true, std::string TextPart = {}) {
    TScripted s = Scripted(Box, std::move(TextPart));
    s.Yes = Yes;
    script_.push_back(std::move(s));
    return *this;
  }
  TFakePrompter& ExpectMyDLG(int Button, std::string TextPart = {}) {
    TScripted s = Scripted(TBox::MyDLG, std::move(TextPart));
    s.Button = Button;
    script_.push_back(std::move(s));
    return *this;
  }
  // A file or folder chooser (SaveFile, OpenFile, Folder); nothing = cancelled.
  TFakePrompter& ExpectPath(TBox Box, std::optional<std::string> Path) {
    TScripted s = Scripted(Box, {});
    s.Path = std::move(Path);
    script_.push_back(std::move(s));
    return *this;
  }
  TFakePrompter& ExpectColour(std::optional<std::uint32_t> Colour) {
    TScripted s = Scripted(TBox::Colour, {});
    s.Colour = Colour;
    script_.push_back(std::move(s));
    return *this;
  }

  bool Message(TPromptKind Kind, const std::string& Text, TPromptButtons Buttons) override {
    TShownBox shown;
    shown.Box = static_cast<TBox>(Kind);
    shown.Buttons = Buttons;
    shown.Text = Text;
    const TScripted* s = Take(shown);
    return s != nullptr ? (Buttons == TPromptButtons::Ok || s->Yes) : Buttons == TPromptButtons::Ok;
  }
  int MyDLG(const TMyDLGRequest& Request) override {
    TShownBox shown;
    shown.Box = TBox::MyDLG;
    shown.Text = Request.Text;
    shown.Caption = Request.Caption;
    shown.Captions = Request.Buttons;
    const TScripted* s = Take(shown);
    return s != nullptr ? s->Button : 0;
  }
  std::optional<std::string> SaveFile(const TFileDialogRequest& Request) override {
    return Chooser(TBox::SaveFile, Request);
  }
  std::optional<std::string> OpenFile(const TFileDialogRequest& Request) override {
    return Chooser(TBox::OpenFile, Request);
  }
  std::optional<std::string> ChooseFolder(const std::string& Caption,
                                          const std::string& Root) override {
    TFileDialogRequest request;
    request.Caption = Caption;
    request.InitialFolder = Root;
    return Chooser(TBox::Folder, request);
  }
  std::optional<std::uint32_t> ChooseColour(std::uint32_t Initial) override {
    TShownBox shown;
    shown.Box = TBox::Colour;
    shown.Text = std::to_string(Initial);
    const TScripted* s = Take(shown);
    return s != nullptr ? s->Colour : std::nullopt;
  }

  // Every box shown, in order.
  std::vector<TShownBox> Shown;
  // Whether every scripted box was shown.
  bool Done() const { return script_.empty(); }

 private:
  struct TScripted {
    TBox Box = TBox::Information;
    std::string TextPart;
    bool Yes = true;
    int Button = 0;
    std::optional<std::string> Path;
    std::optional<std::uint32_t> Colour;
  };

  static TScripted Scripted(TBox Box, std::string TextPart) {
    TScripted s;
    s.Box = Box;
    s.TextPart = std::move(TextPart);
    return s;
  }

  std::optional<std::string> Chooser(TBox Box, const TFileDialogRequest& Request) {
    TShownBox shown;
    shown.Box = Box;
    shown.Text = Request.Caption;
    shown.Folder = Request.InitialFolder;
    shown.FileName = Request.FileName;
    const TScripted* s = Take(shown);
    return s != nullptr ? s->Path : std::nullopt;
  }

  // Records Shown and takes the next scripted answer when it fits; nullptr
  // (after failing the test) when it does not.
  const TScripted* Take(TShownBox Box) {
    Shown.push_back(Box);
    if (script_.empty()) {
      ADD_FAILURE() << "unexpected " << BoxName(Box.Box) << " box: \"" << Box.Text << "\"";
      return nullptr;
    }
    taken_ = script_.front();
    script_.pop_front();
    if (taken_.Box != Box.Box || Box.Text.find(taken_.TextPart) == std::string::npos) {
      ADD_FAILURE() << "expected " << BoxName(taken_.Box) << " box with \"" << taken_.TextPart
                    << "\", shown " << BoxName(Box.Box) << " box: \"" << Box.Text << "\"";
      return nullptr;
    }
    return &taken_;
  }

  std::deque<TScripted> script_;
  TScripted taken_;
};

}  // namespace apptest
