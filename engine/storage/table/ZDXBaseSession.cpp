/*
 * Keeps a session's named objects in one owning list, where a new object displaces the one that
 * already matches it, and finds objects by case-insensitive name or by id by scanning from the
 * front.
 */
#include "engine/storage/table/ZDXBaseSession.h"

#include <algorithm>

#include "engine/storage/values/ZDXBaseDefs.h"
#include "platform/text/CaseMap.h"

TZDXSessionNamedObject::TZDXSessionNamedObject(const std::string& Name)
    : FObjectID(-1), FName(CutName(Name)) {}

TZDXSessionNamedObject::TZDXSessionNamedObject(std::int32_t ObjectID) : FObjectID(ObjectID) {}

TZDXBaseSession::~TZDXBaseSession() = default;

void TZDXBaseSession::SetObject(std::unique_ptr<TZDXSessionNamedObject> Value) {
  if (!Value) return;
  // An object made from a name carries id -1, so it is matched by name, and any other is matched
  // by id; for example, a new sequence value for object 7 replaces the one kept for 7.
  TZDXSessionNamedObject* old =
      Value->ObjectID() == -1 ? GetObjectByName(Value->Name()) : GetObjectByID(Value->ObjectID());
  if (old != nullptr) {
    auto it = std::find_if(FSessionNamedObjectList.begin(), FSessionNamedObjectList.end(),
                           [old](const auto& o) { return o.get() == old; });
    // The object found came from this list, so the iterator is never end, and erasing the owning
    // pointer frees the old object before the new one is appended.
    FSessionNamedObjectList.erase(it);
  }
  FSessionNamedObjectList.push_back(std::move(Value));
}

TZDXSessionNamedObject* TZDXBaseSession::GetObjectByName(const std::string& ObjectName) {
  for (const auto& o : FSessionNamedObjectList)
    if (text::SameUpperCase(o->Name(), ObjectName)) return o.get();
  return nullptr;
}

TZDXSessionNamedObject* TZDXBaseSession::GetObjectByID(std::int32_t id) {
  for (const auto& o : FSessionNamedObjectList)
    if (o->ObjectID() == id) return o.get();
  return nullptr;
}

// Only the first object with the id goes, even if a later one has the same id.
void TZDXBaseSession::DeleteObject(std::int32_t id) {
  auto it = std::find_if(FSessionNamedObjectList.begin(), FSessionNamedObjectList.end(),
                         [id](const auto& o) { return o->ObjectID() == id; });
  if (it != FSessionNamedObjectList.end()) FSessionNamedObjectList.erase(it);
}
