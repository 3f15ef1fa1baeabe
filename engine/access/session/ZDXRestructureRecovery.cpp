#include "engine/access/session/ZDXRestructureRecovery.h"

#include <cctype>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "engine/access/session/ZDXDatabase.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/storage/local/ZDXLocalCursor.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "engine/storage/values/ZDXTypes.h"
#include "platform/rtl/Format.h"

namespace {

constexpr char kAsidePrefix[] = "OLD_";
// "_{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": the separator and a GUID text.
constexpr std::size_t kGuidLength = 38;

bool IsGuidText(const std::string& Text, std::size_t From) {
  if (Text.size() - From != kGuidLength || Text[From] != '{' || Text.back() != '}') return false;
  for (std::size_t i = 1; i + 1 < kGuidLength; ++i) {
    const char c = Text[From + i];
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? c != '-' : std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// A cursor on the table Name that works alone on it: the settling steps run on
// the engine session itself, so no dataset or database reference is taken while
// the database component is still connecting.
std::unique_ptr<TZDXLocalCursor> CursorOn(TZDXBaseSession& Session, const std::string& Name) {
  auto cursor = std::make_unique<TZDXLocalCursor>();
  cursor->SetSession(&Session);
  cursor->SetTableName(Name);
  cursor->SetReadOnly(false);
  cursor->SetExclusive(true);
  return cursor;
}

std::int64_t RecordsOf(TZDXBaseSession& Session, const std::string& Name) {
  std::unique_ptr<TZDXLocalCursor> cursor = CursorOn(Session, Name);
  TZDXFieldDefs fields;
  TZDXIndexDefs indexes;
  TZDXConstraintDefs constraints;
  cursor->OpenTableByFieldDefs(fields, indexes, constraints);
  TZDXReleaseSteps steps;
  std::int64_t count = 0;
  steps.Run([&] { count = cursor->GetRecordCount(); });
  steps.Run([&] { cursor->CloseTable(); });
  steps.Finish();
  return count;
}

// Settles one aside copy; answers its log line.
std::string Settle(TZDXBaseSession& Session, const std::string& Aside,
                   const std::string& Original) {
  bool restore = !Session.TableExists(Original);
  if (!restore) restore = RecordsOf(Session, Original) < RecordsOf(Session, Aside);
  if (!restore) {
    CursorOn(Session, Aside)->DeleteTable();
    return rtl::Format(
        "Copy '%s' of table '%s' left by an interrupted restructure was deleted.\r\n",
        {Aside, Original});
  }
  // The table of the name is the unfinished one: the aside copy holds every record.
  if (Session.TableExists(Original)) CursorOn(Session, Original)->DeleteTable();
  CursorOn(Session, Aside)->RenameTable(Original);
  return rtl::Format("Table '%s' was restored from '%s' after an interrupted restructure.\r\n",
                     {Original, Aside});
}

}  // namespace

std::string RestructureAsideName(const std::string& TableName) {
  return MakeUniqueName(kAsidePrefix + TableName + "_");
}

bool IsRestructureAsideName(const std::string& Name, std::string& OriginalName) {
  const std::size_t prefix = sizeof(kAsidePrefix) - 1;
  // The prefix, at least one character of name, "_" and the GUID.
  if (Name.size() < prefix + 2 + kGuidLength) return false;
  for (std::size_t i = 0; i < prefix; ++i)
    if (std::toupper(static_cast<unsigned char>(Name[i])) != kAsidePrefix[i]) return false;
  const std::size_t guid = Name.size() - kGuidLength;
  if (Name[guid - 1] != '_' || !IsGuidText(Name, guid)) return false;
  OriginalName = Name.substr(prefix, guid - 1 - prefix);
  return true;
}

std::string RecoverInterruptedRestructures(TZDXDatabase& Database) {
  TZDXBaseSession* session = Database.Handle();
  if (session == nullptr) return {};
  std::vector<std::string> tables;
  session->GetTablesList(tables);
  std::vector<std::pair<std::string, std::string>> leftovers;  // aside copy, table
  for (const std::string& aside : tables) {
    std::string original;
    if (IsRestructureAsideName(aside, original)) leftovers.emplace_back(aside, original);
  }
  if (leftovers.empty()) return {};
  // An aside copy is only known to be abandoned when no other process is
  // connected: another one may be running that very restructure, between its
  // steps. The list is taken first, so a process that connects after the count
  // has its own copies outside it.
  if (Database.MultiUser() && Database.GetDBFileConnectionsCount() > 1) return {};
  std::string log;
  for (const auto& [aside, original] : leftovers) {
    try {
      log += Settle(*session, aside, original);
    } catch (const std::exception& e) {
      log +=
          rtl::Format("Cannot finish the interrupted restructure of table '%s' (copy '%s'): %s\r\n",
                      {original, aside, std::string(e.what())});
    }
  }
  return log;
}
