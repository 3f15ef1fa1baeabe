/*
 * Binds SQL text and its named, typed parameters to a query the caller owns, then opens the query
 * for a result or executes it as a change. The shared Prepare step closes the query first, so an
 * earlier result or statement does not carry over into the new one.
 */
#include "app/core/Statement.h"

#include <cmath>

#include "engine/access/components/ZDXQuery.h"
#include "platform/data/Params.h"

namespace {

template <typename List>
void Prepare(TZDXQuery& Query, const std::string& Sql, const List& Params) {
  Query.Close();
  Query.SQL().SetText(Sql);
  for (const TStatementParam& p : Params) {
    // Each parameter is looked up by its ":name" only after the new text is set, because the names
    // are taken from that text.
    data::TParam& param = Query.ParamByName(p.Name());
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>) {
            param.SetAsString(v);
          } else if constexpr (std::is_same_v<T, std::int32_t>) {
            param.SetAsInteger(v);
          } else if constexpr (std::is_same_v<T, bool>) {
            param.SetAsBoolean(v);
          } else {
            // std::trunc keeps only the whole-day part of the date value, so the time of day never
            // reaches the parameter.
            param.SetAsDate(std::trunc(v.Date));
          }
        },
        p.Value());
  }
}

}  // namespace

void OpenStatement(TZDXQuery& Query, const std::string& Sql,
                   std::initializer_list<TStatementParam> Params) {
  Prepare(Query, Sql, Params);
  Query.Open();
}

void ExecStatement(TZDXQuery& Query, const std::string& Sql,
                   std::initializer_list<TStatementParam> Params) {
  Prepare(Query, Sql, Params);
  Query.ExecSQL();
}

void ExecStatement(TZDXQuery& Query, const std::string& Sql, const std::vector<TStatementParam>& Params) {
  Prepare(Query, Sql, Params);
  Query.ExecSQL();
}
