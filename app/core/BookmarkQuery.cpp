#include "app/core/BookmarkQuery.h"

#include "engine/access/components/ZDXQuery.h"
#include "platform/data/Field.h"

namespace bookmarks {

int IntField(const TZDXQuery& Q, const char* Name) {
  const data::TField& f = Q.FieldByName(Name);
  return f.IsNull() ? 0 : f.AsInteger();
}

bool BoolField(const TZDXQuery& Q, const char* Name) {
  const data::TField& f = Q.FieldByName(Name);
  return !f.IsNull() && f.AsBoolean();
}

std::string TextField(const TZDXQuery& Q, const char* Name) {
  const data::TField& f = Q.FieldByName(Name);
  return f.IsNull() ? std::string() : f.AsString();
}

}  // namespace bookmarks
