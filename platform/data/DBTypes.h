// The enumerations and flag sets the data-access framework's datasets, fields and
// definitions share: dataset states, data events, field kinds, BLOB stream modes,
// field attributes, index options and provider flags.
#pragma once

#include <cstdint>

namespace data {

// The state of a dataset; fields read and write the record buffer that belongs to
// the state (the active record, the old record, the key buffer ...).
enum TDataSetState : std::uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

// Events a dataset passes to its data links and fields; Info is a TField* for the
// field events, else an event-specific number.
enum TDataEvent : std::uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
  deParentScroll,
  deConnectChange,
  deReconcileError,
  deDisabledStateChange,
};

// Where a field's value comes from: the record (data), the dataset's OnCalcFields
// handler (calculated), a look-up in another dataset (lookup), or a calculated
// value the dataset keeps with the record (internal calculation).
enum TFieldKind : std::uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum TBlobStreamMode : std::uint8_t { bmRead, bmWrite, bmReadWrite };

// Field definition attributes (flags).
enum TFieldAttribute : std::uint8_t {
  faHiddenCol = 0x01,
  faReadonly = 0x02,
  faRequired = 0x04,
  faLink = 0x08,
  faUnNamed = 0x10,
  faFixed = 0x20,
};
using TFieldAttributes = std::uint8_t;

// Index options (flags).
enum TIndexOption : std::uint8_t {
  ixPrimary = 0x01,
  ixUnique = 0x02,
  ixDescending = 0x04,
  ixCaseInsensitive = 0x08,
  ixExpression = 0x10,
  ixNonMaintained = 0x20,
};
using TIndexOptions = std::uint8_t;

// How a provider uses a field in the statements it generates (flags).
enum TProviderFlag : std::uint8_t { pfInUpdate = 0x01, pfInWhere = 0x02, pfInKey = 0x04, pfHidden = 0x08 };
using TProviderFlags = std::uint8_t;

enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };

}  // namespace data
