// A definition list shared by a table and the cursors that read it.
//
// Readers get the list read-only and may hold it as long as they need it: a
// table restructured, reloaded, emptied or dropped meanwhile leaves them the list
// they took, as a copy taken then would. A writer edits a copy of its own when
// anyone else holds the list (copy on write), so no holder ever sees the list
// change under it. A reference Edit gives is for one change: taken, then the list
// shared, then changed, the change would reach the other holders.
//
// Thread safety: sharing and editing a table's list happen under the lock of
// the table's database object; a holder lets go of its list without it.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "engine/storage/values/ZDXBaseDefs.h"

template <class TDefs>
class TZDXSharedDefs {
 public:
  TZDXSharedDefs() : FDefs(Empty()) {}

  const TDefs& operator*() const { return *FDefs; }
  const TDefs* operator->() const { return FDefs.get(); }

  // The list to change, copied first when another holder shares it.
  TDefs& Edit() {
    if (FDefs.use_count() > 1) {
      auto copy = std::make_shared<TDefs>();
      CopyDefs(*copy, *FDefs);
      FDefs = std::move(copy);
    }
    return *FDefs;
  }
  // A new empty list of this holder's own, to be filled.
  TDefs& Renew() {
    FDefs = std::make_shared<TDefs>();
    return *FDefs;
  }
  // Holds Other's list.
  void Share(const TZDXSharedDefs& Other) { FDefs = Other.FDefs; }
  // Holds the shared empty list.
  void Clear() { FDefs = Empty(); }
  bool SameListAs(const TZDXSharedDefs& Other) const { return FDefs == Other.FDefs; }

 private:
  static const std::shared_ptr<TDefs>& Empty() {
    static const std::shared_ptr<TDefs> empty = std::make_shared<TDefs>();
    return empty;
  }
  static void CopyDefs(TDefs& To, const TDefs& From) {
    To.Assign(From);
    // A cursor's visible fields point at the table's fields: the copy keeps that.
    if constexpr (std::is_same_v<TDefs, TZDXFieldDefs>) {
      for (std::int32_t i = 0; i < From.Count(); ++i)
        To.GetDef(i)->SetFieldNoReference(From.GetDef(i)->FieldNoReference());
    }
  }

  std::shared_ptr<TDefs> FDefs;
};
