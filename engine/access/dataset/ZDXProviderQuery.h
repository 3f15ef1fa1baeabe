// The query a dataset's provider support runs statements in. The engine's start
// registers the query component's factory (ZDXEngineStart.cpp); a dataset then runs a
// provider's statement in a new query of the factory with the dataset's database,
// and hands that query (one owning pointer to the dataset), open on the rows of a
// query, to a caller who asks for the result set.
//
// Without a registered factory a dataset has no SQL to run statements with and
// refuses them as the data-access framework does ("SQL not supported").
//
// Thread safety: register once at start-up; the factory is called on the thread
// that uses the dataset.
#pragma once

#include <memory>
#include <string>

namespace data {
class TDataSet;
class TParams;
}  // namespace data

// What the provider needs of a query beyond its being a dataset: the dataset a
// factory makes implements it.
class IZDXProviderQuery {
 public:
  virtual ~IZDXProviderQuery() = default;
  // SQL := SQL, Params := Params (copied), then the statement runs once and the
  // answer is RowsAffected. With ShowResult a query is opened, so that the caller
  // who takes this dataset as the result set finds its rows in it; any other
  // statement, and every statement without ShowResult, runs as ExecSQL runs it.
  virtual int ExecuteStatement(const std::string& SQL, data::TParams* Params,
                               bool ShowResult) = 0;
};

struct TZDXProviderQueryDatabase {
  std::string DatabaseName;
  std::string SessionName;
  bool InMemory = false;
};

// A new query without owner on Database, nothing run yet: a dataset that
// implements IZDXProviderQuery.
using TZDXProviderQueryFactory =
    std::unique_ptr<data::TDataSet> (*)(const TZDXProviderQueryDatabase& Database);

// Registers the factory (nullptr: none); answers the one registered before.
TZDXProviderQueryFactory ZDXSetProviderQueryFactory(TZDXProviderQueryFactory Factory);
TZDXProviderQueryFactory ZDXProviderQueryFactory();
