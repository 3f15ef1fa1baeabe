// IZDXDatabaseDataSet: what the session and database components need of a
// dataset component (TZDXDataSet implements it).
//
// A dataset registers with the database component it uses while it holds it, and
// the component's Close disconnects every registered dataset, queries first. A
// session that names itself after its owner (AutoSessionName) hands its name to
// the datasets that share the owner.
//
// Not thread-safe: used under the session lock by the thread that uses the
// components.
#pragma once

#include <string>

class IZDXDatabaseDataSet {
 public:
  virtual ~IZDXDatabaseDataSet() = default;

  // Closes the dataset (a query also unprepares), which unregisters it from its
  // database component.
  virtual void Disconnect() = 0;
  // A query component: disconnected before the other datasets.
  virtual bool IsQuery() const = 0;
  virtual const std::string& SessionName() const = 0;
  // Through the dataset's own setter (its checks and events).
  virtual void SetSessionName(const std::string& Value) = 0;
  // Stores the name without the setter's checks or events (the dataset is being
  // inserted into its owner).
  virtual void StoreSessionName(const std::string& Value) = 0;
};
