// Taking back a failed statement's rows (ZDXSQLStatementUndo.h).
#include "engine/sql/statements/ZDXSQLStatementUndo.h"

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/statements/ZDXSQLDataChanges.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/table/ZDXBaseSession.h"
#include "platform/data/Field.h"

TZDXStatementUndo::TZDXStatementUndo(TZDXTable& Table) : FTable(Table) {
  TZDXCursor* cursor = Table.Handle();
  FSession = cursor != nullptr ? cursor->Session() : nullptr;
  if (FSession == nullptr) return;
  if (FSession->InTransaction()) {
    FMode = TMode::Noted;
  } else if (!BatchCancelReverts(*cursor)) {
    FSession->StartTransaction();
    FMode = TMode::OwnTransaction;
  }
}

TZDXStatementUndo::~TZDXStatementUndo() {
  if (!FDone) Fail();
}

void TZDXStatementUndo::Reserve() {
  if (FMode == TMode::Noted) FChanges.reserve(FChanges.size() + 1);
}

void TZDXStatementUndo::Inserted() {
  if (FMode != TMode::Noted) return;
  try {
    const data::TBookmark bookmark = FTable.GetBookmark();
    FChanges.push_back({ReadPageItemID(bookmark.data()), {}, true});
  } catch (...) {
    // The row is stored but cannot be taken back.
    MarkBroken();
    throw;
  }
}

void TZDXStatementUndo::Deleted() noexcept {
  if (FMode == TMode::Noted) FIrreversible = true;
}

void TZDXStatementUndo::MarkBroken() noexcept {
  if (FSession != nullptr && FSession->InTransaction()) FSession->MarkTransactionBroken(FTable.TableName());
}

void TZDXStatementUndo::Updating(const std::vector<data::TField*>& Fields) {
  if (FMode != TMode::Noted) return;
  const data::TBookmark bookmark = FTable.GetBookmark();
  TChange change{ReadPageItemID(bookmark.data()), {}, false};
  change.Values.reserve(Fields.size());
  for (data::TField* field : Fields) {
    TSavedValue saved{field, field->IsNull(), {}};
    if (!saved.Null && field->IsBlob()) {
      saved.Bytes = field->AsBytes();
    } else if (!saved.Null) {
      // The value as stored, byte for byte: no conversion can change it on its way
      // back.
      saved.Bytes.resize(static_cast<std::size_t>(field->DataSize()));
      field->GetData(saved.Bytes.data());
    }
    change.Values.push_back(std::move(saved));
  }
  FChanges.push_back(std::move(change));
}

void TZDXStatementUndo::Succeed() {
  FDone = true;
  FChanges.clear();
  if (FMode != TMode::OwnTransaction) return;
  try {
    FSession->Commit(false);
  } catch (...) {
    // A transaction whose commit failed is still open: it goes with its rows.
    try {
      if (FSession->InTransaction()) FSession->Rollback();
    } catch (...) {
    }
    throw;
  }
}

void TZDXStatementUndo::Fail() noexcept {
  FDone = true;
  if (FMode == TMode::Noted) {
    UndoNoted();
    if (FIrreversible) MarkBroken();
  } else if (FMode == TMode::OwnTransaction) {
    try {
      if (FSession->InTransaction()) FSession->Rollback();
    } catch (...) {
    }
  }
  FChanges.clear();
}

void TZDXStatementUndo::UndoNoted() noexcept {
  // Last change first: each step goes back to a state the statement left behind.
  for (auto change = FChanges.rbegin(); change != FChanges.rend(); ++change) {
    try {
      // A table that deletes no record (temporary) takes back its last append,
      // which the statement's last insert still is.
      if (change->Insert && FTable.Handle() != nullptr &&
          FTable.Handle()->TakeBackAppend(change->RecordID))
        continue;
      GotoRecordID(FTable, change->RecordID);
      if (change->Insert) {
        FTable.Delete();
        continue;
      }
      FTable.Edit();
      try {
        for (const TSavedValue& saved : change->Values) {
          if (saved.Null)
            saved.Field->Clear();
          else if (saved.Field->IsBlob())
            saved.Field->SetAsBytes(saved.Bytes);
          else
            saved.Field->SetData(saved.Bytes.data());
        }
        FTable.Post();
      } catch (...) {
        try {
          FTable.Cancel();
        } catch (...) {
        }
        throw;
      }
    } catch (...) {
      // A row that cannot be put back (its storage failed, another process's
      // record lock refused it) stays as the statement left it; the others are
      // still put back, and only a rollback ends the transaction.
      MarkBroken();
    }
  }
}
