#include "app/core/BookmarkQuery.h"

#include "engine/access/ZDXQuery.h"
#include "platform/data/Field.h"

namespace bookmarks {
namespace {

void Prepare(TZDXQuery& Q, const std::string& Sql, std::initializer_list<TParamValue> Params) {
  Q.Close();
  Q.SQL().SetText(Sql);
  for (const TParamValue& p : Params) {
    data::TParam& param = Q.ParamByName(p.Name);
    if (const int* i = std::get_if<int>(&p.Value)) {
      param.SetAsInteger(*i);
    } else if (const bool* b = std::get_if<bool>(&p.Value)) {
      param.SetAsBoolean(*b);
    } else {
      param.SetAsString(std::get<std::string>(p.Value));
    }
  }
}

}  // namespace

void OpenQuery(TZDXQuery& Q, const std::string& Sql, std::initializer_list<TParamValue> Params) {
  Prepare(Q, Sql, Params);
  Q.Open();
}

void ExecQuery(TZDXQuery& Q, const std::string& Sql, std::initializer_list<TParamValue> Params) {
  Prepare(Q, Sql, Params);
  Q.ExecSQL();
}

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
