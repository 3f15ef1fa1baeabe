// The launcher starts programs with an argument list and no shell, and hands
// documents and web addresses to the desktop (caught here by URL handlers of the
// test, so nothing opens); the clipboard marks a secret for clipboard managers.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>
#include <QUrl>
#include <filesystem>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "app/support/TempFolder.h"
#include "app/ui/QtClipboard.h"
#include "app/ui/QtLauncher.h"
#include "app/ui/ProgramServices.h"

namespace {

using apptest::WaitUntil;

// Takes the desktop's place for the schemes the launcher may hand it.
class TUrlCatcher : public QObject {
  Q_OBJECT

 public:
  TUrlCatcher() {
    for (const char* scheme : {"file", "http", "https", "ftp", "mailto"}) {
      QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
  }
  ~TUrlCatcher() override {
    for (const char* scheme : {"file", "http", "https", "ftp", "mailto"})
      QDesktopServices::unsetUrlHandler(scheme);
  }
  std::vector<std::string> Opened;

 public slots:
  void Open(const QUrl& Url) { Opened.push_back(Url.toString().toStdString()); }
};

// A file name full of shell syntax reaches the program as one argument: "cp"
// makes exactly that file and nothing else runs.
TEST(QtLauncher, ProgramsGetTheirArgumentsWithoutAShell) {
  apptest::TTempFolder folder;
  const std::string source = folder.Write("quelle.txt", "Inhalt");
  // Through a shell the name would make "injected-..." files in the working folder.
  const std::string odd =
      "ziel; touch injected-ui58 $(touch injected2-ui58) `touch injected3-ui58`";
  const std::filesystem::path here = std::filesystem::current_path();
  TQtLauncher launcher;
  ASSERT_TRUE(launcher.StartProgram("cp", {source, folder / odd}));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder / odd); }));
  QTest::qWait(50);
  for (const char* made : {"injected-ui58", "injected2-ui58", "injected3-ui58"}) {
    EXPECT_FALSE(std::filesystem::exists(here / made)) << made;
  }
  // A browser gets the address as its one argument.
  const std::string address = "https://example.org/?a=1&b=$(id)";
  ASSERT_TRUE(launcher.StartBrowser("touch", folder / address.substr(8, 11)));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder / "example.org"); }));

  EXPECT_FALSE(launcher.StartProgram(folder / "fehlt", {}));
  EXPECT_FALSE(launcher.StartProgram("", {}));
  EXPECT_FALSE(launcher.StartBrowser(folder / "fehlt.exe", address));
}

TEST(QtLauncher, DocumentsAndAddressesGoToTheDesktop) {
  apptest::TTempFolder folder;
  const std::string document = folder.Write("Rechnung 3.pdf", "%PDF");
  TUrlCatcher desktop;
  TQtLauncher launcher;
  struct Case {
    std::string Given;
    bool Document;
    const char* Opened;  // nullptr: refused, nothing reaches the desktop
  };
  const std::string documentUrl =
      QUrl::fromLocalFile(QString::fromStdString(document)).toString().toStdString();
  const Case cases[] = {
      {document, true, documentUrl.c_str()},
      {folder / "fehlt.pdf", true, nullptr},
      {"", true, nullptr},
      {"https://example.org/a?b=c", false, "https://example.org/a?b=c"},
      {"www.example.org", false, "http://www.example.org"},
      {"file:///etc/passwd", false, nullptr},
      {"ftp://example.org/x", false, nullptr},
      {"mailto:a@example.org", false, nullptr},
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Given);
    desktop.Opened.clear();
    const bool started =
        c.Document ? launcher.OpenDocument(c.Given) : launcher.OpenWebAddress(c.Given);
    EXPECT_EQ(started, c.Opened != nullptr);
    EXPECT_EQ(desktop.Opened, c.Opened != nullptr ? std::vector<std::string>{c.Opened}
                                                  : std::vector<std::string>{});
  }
}

TEST(QtClipboard, SecretsAreMarked) {
  TQtClipboard clipboard;
  for (const bool secret : {true, false}) {
    SCOPED_TRACE(secret);
    clipboard.SetText("Geheimnis äöü", secret);
    EXPECT_EQ(clipboard.Text(), "Geheimnis äöü");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->hasFormat("x-kde-passwordManagerHint"), secret);
    if (secret) {
      EXPECT_EQ(data->data("x-kde-passwordManagerHint"), QByteArray("secret"));
    }
  }
  clipboard.Clear();
  EXPECT_EQ(clipboard.Text(), "");
}

// The program's services are the real ones, the same objects on every call.
TEST(ProgramServices, HandOutTheQtSeams) {
  TProgramServices program;
  const TAppServices a = program.Services();
  const TAppServices b = program.Services();
  EXPECT_NE(dynamic_cast<TQtPrompter*>(&a.Prompter), nullptr);
  EXPECT_NE(dynamic_cast<TQtLauncher*>(&a.Launcher), nullptr);
  EXPECT_NE(dynamic_cast<TQtClipboard*>(&a.Clipboard), nullptr);
  EXPECT_EQ(&a.Prompter, &b.Prompter);
  EXPECT_EQ(&a.Files, &b.Files);
  EXPECT_FALSE(a.Paths.ProgramFolder().empty());
}

}  // namespace

#include "QtLauncherAndClipboardTest.moc"
