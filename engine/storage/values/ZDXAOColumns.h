// TZDXAOColumns: what an expression needs of the query operator whose row it reads
// (an outer query's row, for a correlated condition): finding an output column by
// name, its declared type, size and precision, and its value in the operator's
// current row. The SQL engine's operator base class implements it; expressions and
// the cursors that pass one on to a filter know operators only through it, so the
// storage engine and the expression nodes build and are tested without operators.
//
// Thread safety: as the operator, used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/values/ZDXTypes.h"

class TZDXVariant;

class TZDXAOColumns {
 public:
  virtual ~TZDXAOColumns() = default;

  // The number of output columns named FieldName (qualified by TableName when it is
  // not empty), their numbers appended to FieldNumbers when given; names compare
  // upper-cased. Unhide makes matched columns visible unless UnhideChildrenOnly.
  virtual std::int32_t FieldExists(const std::string& FieldName, const std::string& TableName,
                                   bool Unhide, std::vector<std::int32_t>* FieldNumbers,
                                   bool UnhideChildrenOnly, bool ScanOnlyVisibleFields) = 0;
  // The operator's name of column FieldNo.
  virtual std::string FieldLinkName(std::int32_t FieldNo) const = 0;
  virtual TZDXAdvancedFieldType FieldLinkType(std::int32_t FieldNo) const = 0;
  virtual std::int32_t FieldLinkSize(std::int32_t FieldNo) const = 0;
  virtual std::int32_t FieldLinkPrecision(std::int32_t FieldNo) const = 0;
  // Column FieldNo of the current row into Value (copied with bCopy, else Value may
  // refer to the operator's bytes until its next move).
  virtual void GetFieldValue(TZDXVariant& Value, std::int32_t FieldNo, bool bCopy,
                             bool AccessToHidden) = 0;
  // True for the GROUP BY operator, the only place aggregates are computed.
  virtual bool IsGroupBy() const = 0;
};
