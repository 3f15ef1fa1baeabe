// Document rows whose change named in FailOn throws, as an engine error would;
// OnFail runs just before, so a test can look at the program at that moment.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "app/core/DocumentRows.h"

namespace apptest {

class TFailingRows final : public TDocumentRows {
 public:
  using TDocumentRows::TDocumentRows;
  std::string FailOn;
  std::function<void()> OnFail;

  int Insert(const TDocumentRow& Row) override {
    Fail("Insert");
    return TDocumentRows::Insert(Row);
  }
  void UpdateImported(const TDocumentRow& Row) override {
    Fail("UpdateImported");
    TDocumentRows::UpdateImported(Row);
  }
  void SetCategory(int ID, int Kat_tab_ID) override {
    Fail("SetCategory");
    TDocumentRows::SetCategory(ID, Kat_tab_ID);
  }
  void SetName(int ID, const std::string& Name) override {
    Fail("SetName");
    TDocumentRows::SetName(ID, Name);
  }

 private:
  void Fail(const char* Call) {
    if (FailOn != Call) return;
    if (OnFail) OnFail();
    throw std::runtime_error("engine error");
  }
};

}  // namespace apptest
