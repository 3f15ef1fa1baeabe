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


// --- dataset core

// What a dataset's GetRecord reads: the record at the cursor, or the one after or
// before it (moving the cursor there).
enum TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
// Outcome of GetRecord: a record was read, the cursor ran past the first or the
// last record, or the record could not be read.
enum TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };
// Where a record buffer stands: on a record, at the crack before the first or
// after the last record, or on a record being inserted.
enum TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

// Resync modes (flags): the active record must still exist (rmExact) and is
// placed in the middle of the buffered records (rmCenter).
enum TResyncModeFlag : std::uint8_t { rmExact = 0x01, rmCenter = 0x02 };
using TResyncMode = std::uint8_t;

// The answer of an On...Error handler: raise the error, abort silently, or try the
// operation again.
enum TDataAction : std::uint8_t { daFail, daAbort, daRetry };

// Locate options (flags).
enum TLocateOption : std::uint8_t { loCaseInsensitive = 0x01, loPartialKey = 0x02 };
using TLocateOptions = std::uint8_t;

// Filter options (flags).
enum TFilterOption : std::uint8_t { foCaseInsensitive = 0x01, foNoPartialCompare = 0x02 };
using TFilterOptions = std::uint8_t;

// Provider support: the kind of change a provider applies, and what an update
// handler did with it.
enum TUpdateKind : std::uint8_t { ukModify, ukInsert, ukDelete };
enum TUpdateAction : std::uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

}  // namespace data
