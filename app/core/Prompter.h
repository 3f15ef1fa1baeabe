// The program's questions to the user: message boxes, the question with
// caller-captioned buttons (MyDLG) and the file, folder and colour choosers.
// Core code asks through this interface only, so a test answers from a script and
// sees every box the code would have shown. The program's implementation shows Qt
// dialogs with German buttons ("OK", "Abbrechen", "Ja", "Nein").
//
// Every call is modal and comes from the GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class TPromptKind : std::uint8_t { Information, Warning, Confirmation, Error };
enum class TPromptButtons : std::uint8_t { Ok, OkCancel, YesNo };

// A question with up to nine buttons captioned by the caller. DefBtn and EscBtn
// count buttons from 1 (EscBtn 0: Escape presses none); with Signal the dialog
// beeps.
struct TMyDLGRequest {
  std::string Caption;
  std::string Text;
  std::vector<std::string> Buttons;
  int DefBtn = 1;
  int EscBtn = 0;
  bool Signal = false;
};

// The request as the dialog shows it: captions beyond the ninth dropped, one
// "&OK" button when there is none, DefBtn 0 or beyond the last button taken as 1.
TMyDLGRequest NormaliseMyDLG(TMyDLGRequest Request);

struct TFileDialogRequest {
  std::string Caption;
  std::string InitialFolder;
  std::string FileName;  // preset file name, may be empty
  std::string Filter;    // e.g. "Datenbank (*.zdx)"; empty shows every file
};

class IPrompter {
 public:
  virtual ~IPrompter() = default;

  // A message box of Kind with Buttons; answers true for "OK" or "Ja" (a box with
  // the single button "OK" always answers true).
  virtual bool Message(TPromptKind Kind, const std::string& Text, TPromptButtons Buttons) = 0;
  // The MyDLG question: the 1-based number of the pressed button, 0 when the
  // dialog was closed without one (its close box).
  virtual int MyDLG(const TMyDLGRequest& Request) = 0;
  // The chosen path, or nothing when cancelled. The save dialog asks nothing
  // about an existing file: the caller decides.
  virtual std::optional<std::string> SaveFile(const TFileDialogRequest& Request) = 0;
  virtual std::optional<std::string> OpenFile(const TFileDialogRequest& Request) = 0;
  // A folder chooser with a button for new folders, starting in Root.
  virtual std::optional<std::string> ChooseFolder(const std::string& Caption,
                                                  const std::string& Root) = 0;
  // A colour chooser starting at Initial; colours are stored as 0x00BBGGRR.
  virtual std::optional<std::uint32_t> ChooseColour(std::uint32_t Initial) = 0;

  void Information(const std::string& Text) {
    Message(TPromptKind::Information, Text, TPromptButtons::Ok);
  }
  void Warning(const std::string& Text) { Message(TPromptKind::Warning, Text, TPromptButtons::Ok); }
  // True for "OK", false for "Abbrechen".
  bool WarningOkCancel(const std::string& Text) {
    return Message(TPromptKind::Warning, Text, TPromptButtons::OkCancel);
  }
  // True for "Ja", false for "Nein".
  bool Confirmation(const std::string& Text) {
    return Message(TPromptKind::Confirmation, Text, TPromptButtons::YesNo);
  }
  // True for "OK", false for "Abbrechen".
  bool ConfirmationOkCancel(const std::string& Text) {
    return Message(TPromptKind::Confirmation, Text, TPromptButtons::OkCancel);
  }
  void Error(const std::string& Text) { Message(TPromptKind::Error, Text, TPromptButtons::Ok); }
};
