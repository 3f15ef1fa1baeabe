/*
 * Turns launcher requests into desktop calls: files and web addresses go to QDesktopServices, and
 * programs go to QProcess::startDetached with the arguments passed as a list.
 */
#include "app/ui/QtLauncher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "app/ui/QtText.h"

bool TQtLauncher::OpenDocument(const std::string& Path) {
  std::error_code error;
  // The error_code overload keeps exists from throwing; a path that can't be checked counts as
  // missing.
  if (Path.empty() || !std::filesystem::exists(std::filesystem::path(Path), error)) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(Path)));
}

bool TQtLauncher::StartProgram(const std::string& Program,
                               const std::vector<std::string>& Arguments) {
  if (Program.empty()) return false;
  QStringList arguments;
  for (const std::string& argument : Arguments) arguments << Q(argument);
  return QProcess::startDetached(Q(Program), arguments);
}

bool TQtLauncher::StartBrowser(const std::string& Executable, const std::string& Address) {
  return StartProgram(Executable, {Address});
}

bool TQtLauncher::OpenWebAddress(const std::string& Address) {
  QUrl url(Q(Address).trimmed(), QUrl::StrictMode);
  if (url.scheme().isEmpty()) url = QUrl("http://" + Q(Address).trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https"))
    return false;
  return QDesktopServices::openUrl(url);
}
