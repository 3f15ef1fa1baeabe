/*
 * Converts column and index definitions between three forms: the framework's TFieldDefs and
 * TIndexDefs, the access layer's TZDXAdvFieldDefs and TZDXAdvIndexDefs, and the engine's
 * TZDXFieldDefs, TZDXIndexDefs and TZDXConstraintDefs. In the engine form, Required flags and
 * minimum and maximum values live as NOT NULL and CHECK constraints, which the conversions create
 * from the columns or fold back into them. Index column settings travel as ';'-separated name
 * lists, which FieldListToStrings splits and AppendName builds. The list converters clear their
 * target first, except that ZDXFieldDefsToFieldDefs keeps framework definitions that already
 * match.
 */
#include "engine/access/base/ZDXDefConversions.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "engine/access/base/ZDXDataSetErrors.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/ConvertError.h"
#include "platform/rtl/NumberText.h"
#include "platform/text/CaseMap.h"

namespace {

// Whitespace here is space, tab, CR and LF. An empty or all-whitespace value gives an empty view,
// and " A;b " gives "A;b".
std::string_view TrimmedView(std::string_view Value) {
  const auto first = Value.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = Value.find_last_not_of(" \t\r\n");
  return Value.substr(first, last - first + 1);
}

std::string Trim(const std::string& Value) { return std::string(TrimmedView(Value)); }

bool ContainsName(const std::vector<std::string>& List, const std::string& Name) {
  // Case is ignored through text::SameUpperCase, so "name" is found in a list holding "NAME".
  return std::any_of(List.begin(), List.end(),
                     [&](const std::string& n) { return text::SameUpperCase(n, Name); });
}

// Appends Name to a ';'-separated list that holds Count names so far.
void AppendName(std::string& List, std::int32_t& Count, std::string_view Name) {
  // The count, not the text, decides the separator: an empty first name still counts, so a later
  // name then gets a leading ';'.
  if (Count++ > 0) List += ';';
  List += Name;
}

// The position among the visible columns of the one that shows table field
// FieldNo, -1 when none does.
std::int32_t VisibleFieldShowing(const TZDXFieldDefs& VisibleFieldDefs, std::int32_t FieldNo) {
  for (std::int32_t i = 0; i < VisibleFieldDefs.Count(); ++i)
    if (VisibleFieldDefs.GetDef(i)->FieldNoReference() == FieldNo) return i;
  return -1;
}

}  // namespace

// Sets the size of every ftGuid definition to 38 and leaves the others as they are.
void SetGuidSizes(data::TFieldDefs& FieldDefs) {
  for (int i = 0; i < FieldDefs.Count(); ++i)
    if (FieldDefs[i].DataType() == ftGuid) FieldDefs[i].SetSize(38);
}

// Carries only name, type, size and Required. Every other engine property gets the TZDXAdvFieldDef
// default, such as ObjectID -1 and BLOB block size 102400.
void FieldDefsToAdvFieldDefs(const data::TFieldDefs& FieldDefs, TZDXAdvFieldDefs& AdvFieldDefs) {
  AdvFieldDefs.Clear();
  for (int i = 0; i < FieldDefs.Count(); ++i) {
    const data::TFieldDef& f = FieldDefs[i];
    TZDXAdvFieldDef* a = AdvFieldDefs.AddFieldDef();
    a->Name = f.Name();
    a->DataType = FieldTypeToAdvancedFieldType(f.DataType());
    a->Size = f.Size();
    a->Required = f.Required();
  }
}

// Keeps name, mapped type, size and Required. Default and limit values, autoincrement and BLOB
// settings do not reach the framework list.
void AdvFieldDefsToFieldDefs(const TZDXAdvFieldDefs& AdvFieldDefs, data::TFieldDefs& FieldDefs) {
  FieldDefs.Clear();
  for (std::int32_t i = 0; i < AdvFieldDefs.Count(); ++i) {
    const TZDXAdvFieldDef& a = *AdvFieldDefs.Defs(i);
    FieldDefs.Add(a.Name, AdvancedFieldTypeToFieldType(a.DataType), a.Size, a.Required);
  }
}

// No NOT NULL constraint is made here, so Required from FieldDefs does not reach the engine
// definitions.
void FieldDefsToZDXFieldDefs(const data::TFieldDefs& FieldDefs, TZDXFieldDefs& ZDXFieldDefs) {
  ZDXFieldDefs.Clear();
  for (int i = 0; i < FieldDefs.Count(); ++i) {
    const data::TFieldDef& f = FieldDefs[i];
    TZDXFieldDef* z = ZDXFieldDefs.AddCreated();
    z->SetName(f.Name());
    z->SetFieldDefDataType(FieldTypeToAdvancedFieldType(f.DataType()), f.Size());
  }
}

void AdvFieldDefsToZDXFieldDefs(const TZDXAdvFieldDefs& AdvFieldDefs, TZDXFieldDefs& ZDXFieldDefs,
                                const TZDXIndexDefs& ZDXIndexDefs, TZDXConstraintDefs& ConstraintDefs,
                                bool Temporary) {
  // Both targets are cleared. The constraints then come from the columns' Required and value
  // limits, and after that from the indexes.
  ZDXFieldDefs.Clear();
  ConstraintDefs.Clear();
  for (std::int32_t i = 0; i < AdvFieldDefs.Count(); ++i) {
    const TZDXAdvFieldDef& a = *AdvFieldDefs.Defs(i);
    TZDXFieldDef* z = ZDXFieldDefs.AddCreated();
    z->SetName(a.Name);
    z->SetFieldDefDataType(a.DataType, a.Size);
    // A plain cast, unlike ZDXToCompressionAlgorithm in the other direction: the ordinal is kept
    // as it is.
    z->SetBLOBCompressionAlgorithm(static_cast<TZDXCompressionAlgorithm>(a.BLOBCompressionAlgorithm));
    z->SetBLOBCompressionMode(a.BLOBCompressionMode);
    // A block size of 0 or below becomes 102400, the default of a new definition.
    z->SetBLOBBlockSize(a.BLOBBlockSize > 0 ? a.BLOBBlockSize : 102400);
    z->SetAutoincIncrement(a.AutoincIncrement);
    z->SetAutoincInitialValue(a.AutoincInitialValue);
    z->SetAutoincMinValue(a.AutoincMinValue);
    z->SetAutoincMaxValue(a.AutoincMaxValue);
    z->SetAutoincCycled(a.AutoincCycled);
    z->DefaultValue().Assign(a.DefaultValue(), true);
    // A temporary table gets no NOT NULL or CHECK constraint from its columns, but the loop below
    // still adds the index constraints.
    if (Temporary) continue;
    if (a.Required) ConstraintDefs.AddNotNull()->SetNames(z->Name(), std::string(), std::string());
    // One CHECK per column holds both limits, so with only a maximum given the minimum is copied
    // as NULL.
    if (!a.MinValue().IsNull() || !a.MaxValue().IsNull()) {
      TZDXConstraintDefCheck* c = ConstraintDefs.AddCheck();
      c->SetNames(z->Name(), std::string(), std::string());
      c->MinValue().Assign(a.MinValue(), true);
      c->MaxValue().Assign(a.MaxValue(), true);
    }
  }
  // Index constraints follow all column constraints, in index order.
  for (std::int32_t i = 0; i < ZDXIndexDefs.Count(); ++i)
    AddConstraintForIndexDef(*ZDXIndexDefs.GetIndexDef(i), ConstraintDefs);
}

std::int32_t AdvFieldSizeOf(const TZDXFieldDef& Def) {
  // A GUID column reports size 0 to the access layer; every other type keeps its FieldSize.
  return Def.AdvancedFieldType() == aftGuid ? 0 : Def.FieldSize();
}

void CheckConstraintsForAdvFieldDefs(const TZDXFieldDefs& FieldDefs,
                                     const TZDXConstraintDefs& ConstraintDefs) {
  // Primary key and unique constraints pass unchecked. The column of a NOT NULL or CHECK must be
  // found by object ID in the table's FieldDefs, else 30032 or 30031 is raised with that ID. Any
  // other kind raises 30039.
  for (std::int32_t i = 0; i < ConstraintDefs.Count(); ++i) {
    const TZDXConstraintDef& c = *ConstraintDefs.GetDef(i);
    switch (c.ConstraintType()) {
      case ctPK:
      case ctUnique:
        break;
      case ctNotNull:
      case ctCheck: {
        const auto& column = static_cast<const TZDXColumnConstraintDef&>(c);
        if (FieldDefs.GetDefNumberByObjectId(column.ColumnObjectID) < 0)
          throw EZDXException(c.ConstraintType() == ctNotNull ? ZDXErrNotNullColumnNotFound
                                                              : ZDXErrCheckColumnNotFound,
                              {column.ColumnObjectID});
        break;
      }
      default:
        throw EZDXException(ZDXErrAdvConstraintNotImplemented);
    }
  }
}

void ZDXFieldDefsToAdvFieldDefs(const TZDXFieldDefs& VisibleFieldDefs, const TZDXFieldDefs& FieldDefs,
                                const TZDXConstraintDefs& ConstraintDefs, TZDXAdvFieldDefs& AdvFieldDefs) {
  // The check runs before AdvFieldDefs is cleared, so a refused constraint leaves the target as it
  // was.
  CheckConstraintsForAdvFieldDefs(FieldDefs, ConstraintDefs);
  AdvFieldDefs.Clear();
  // One definition per visible column, in the same order, so position v in AdvFieldDefs is visible
  // column v. Required and the limits stay unset until the constraint pass.
  for (std::int32_t i = 0; i < VisibleFieldDefs.Count(); ++i) {
    const TZDXFieldDef& z = *VisibleFieldDefs.GetDef(i);
    TZDXAdvFieldDef* a = AdvFieldDefs.AddFieldDef();
    a->Name = z.Name();
    a->ObjectID = z.ObjectID();
    a->DataType = z.AdvancedFieldType();
    a->Size = AdvFieldSizeOf(z);
    a->AutoincIncrement = z.AutoincIncrement();
    a->AutoincInitialValue = z.AutoincInitialValue();
    a->AutoincMinValue = z.AutoincMinValue();
    a->AutoincMaxValue = z.AutoincMaxValue();
    a->AutoincCycled = z.AutoincCycled();
    a->BLOBCompressionAlgorithm = ZDXToCompressionAlgorithm(z.BLOBCompressionAlgorithm());
    a->BLOBCompressionMode = z.BLOBCompressionMode();
    a->BLOBBlockSize = z.BLOBBlockSize();
    a->DefaultValue().Assign(z.DefaultValue(), true);
  }
  for (std::int32_t i = 0; i < ConstraintDefs.Count(); ++i) {
    const TZDXConstraintDef& c = *ConstraintDefs.GetDef(i);
    switch (c.ConstraintType()) {
      case ctNotNull:
      case ctCheck: {
        const auto& column = static_cast<const TZDXColumnConstraintDef&>(c);
        // A constraint is traced from its column object ID to the table position p, then to the
        // visible column that shows p. A constraint on a column that is not shown is dropped, and
        // with two CHECKs on one column the later one's limits win.
        const std::int32_t p = FieldDefs.GetDefNumberByObjectId(column.ColumnObjectID);
        const std::int32_t v = VisibleFieldShowing(VisibleFieldDefs, p);
        if (v < 0) break;
        TZDXAdvFieldDef& a = *AdvFieldDefs.Defs(v);
        if (c.ConstraintType() == ctNotNull) {
          a.Required = true;
        } else {
          const auto& check = static_cast<const TZDXConstraintDefCheck&>(c);
          a.MinValue().Assign(check.MinValue(), true);
          a.MaxValue().Assign(check.MaxValue(), true);
        }
        break;
      }
      default:
        // Keys; any other kind was refused before.
        break;
    }
  }
}

namespace {

TFieldType FrameworkTypeOf(const TZDXFieldDef& Def) { return AdvancedFieldTypeToFieldType(Def.AdvancedFieldType()); }

int FrameworkSizeOf(const TZDXFieldDef& Def, TFieldType Type) {
  // A size is reported only for string or bytes types other than ftGuid, so an integer column gets
  // 0 whatever its FieldSize.
  return Type != ftGuid && IsStringOrBytesAdvancedFieldType(Def.AdvancedFieldType()) ? Def.FieldSize() : 0;
}

// The visible column a NOT NULL constraint makes required, -1 for none.
std::int32_t RequiredColumn(const TZDXFieldDefs& VisibleFieldDefs, const TZDXConstraintDef& Constraint) {
  if (Constraint.ConstraintType() != ctNotNull) return -1;
  // Found among the visible columns by object ID, so v is both a position in VisibleFieldDefs and
  // the same position in a FieldDefs built from it.
  const std::int32_t v = VisibleFieldDefs.GetDefNumberByObjectId(
      static_cast<const TZDXColumnConstraintDef&>(Constraint).ColumnObjectID);
  // The engine numbers an autoincrement column of any width: the dataset must
  // not ask the caller for its value.
  if (v < 0 || IsAutoincAdvancedFieldType(VisibleFieldDefs.GetDef(v)->AdvancedFieldType())) return -1;
  return v;
}

// Whether FieldDefs hold just what the conversion would make (a query opened again
// on the same statement): then they stay as they are. Only while the list reports
// no change: otherwise its dataset would miss the report of the conversion.
bool AlreadyConverted(const TZDXFieldDefs& VisibleFieldDefs, const TZDXConstraintDefs& ConstraintDefs,
                      const data::TFieldDefs& FieldDefs) {
  // An empty visible list never counts as converted, so FieldDefs is always cleared for it.
  // Neither does a list whose changes were already reported.
  const std::int32_t n = VisibleFieldDefs.Count();
  if (n == 0 || FieldDefs.Count() != n || !FieldDefs.ChangesUnreported()) return false;
  // The positions that NOT NULL makes required come first, so each framework definition can be
  // compared with the exact attribute expected, faRequired or none.
  std::vector<bool> required(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < ConstraintDefs.Count(); ++i) {
    const std::int32_t v = RequiredColumn(VisibleFieldDefs, *ConstraintDefs.GetDef(i));
    if (v >= 0) required[static_cast<std::size_t>(v)] = true;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    const TZDXFieldDef& z = *VisibleFieldDefs.GetDef(i);
    const data::TFieldDef& f = FieldDefs[i];
    const TFieldType type = FrameworkTypeOf(z);
    const data::TFieldAttributes attributes = required[static_cast<std::size_t>(i)] ? data::faRequired : 0;
    // Any difference means rebuilding, including a name in another case, a precision other than 0
    // or an internal calculated field.
    if (f.Name() != z.Name() || f.DataType() != type || f.Size() != FrameworkSizeOf(z, type) ||
        f.Attributes() != attributes || f.Precision() != 0 || f.InternalCalcField())
      return false;
  }
  return true;
}

}  // namespace

void ZDXFieldDefsToFieldDefs(const TZDXFieldDefs& VisibleFieldDefs, const TZDXConstraintDefs& ConstraintDefs,
                             data::TFieldDefs& FieldDefs) {
  // Nothing changes when the framework list already matches; otherwise it is rebuilt from scratch.
  if (AlreadyConverted(VisibleFieldDefs, ConstraintDefs, FieldDefs)) return;
  FieldDefs.Clear();
  for (std::int32_t i = 0; i < VisibleFieldDefs.Count(); ++i) {
    const TZDXFieldDef& z = *VisibleFieldDefs.GetDef(i);
    const TFieldType type = FrameworkTypeOf(z);
    // Added as not required first. Required is set in a second pass from the NOT NULL constraints,
    // which skips autoincrement columns.
    FieldDefs.Add(z.Name(), type, FrameworkSizeOf(z, type), false);
  }
  for (std::int32_t i = 0; i < ConstraintDefs.Count(); ++i) {
    const std::int32_t v = RequiredColumn(VisibleFieldDefs, *ConstraintDefs.GetDef(i));
    if (v < 0) continue;
    // The framework definition is found by name, and a name that IndexOf does not find is skipped.
    const int n = FieldDefs.IndexOf(VisibleFieldDefs.GetDef(v)->Name());
    if (n < 0) continue;
    FieldDefs[n].SetRequired(true);
  }
}

std::vector<std::string> FieldListToStrings(const std::string& Text) {
  std::vector<std::string> items;
  // An empty text gives no items, while a text of only spaces gives one empty item.
  if (Text.empty()) return items;
  std::string t = Text;
  // Commas and semicolons both separate, so "A, B;C" gives A, B and C.
  std::replace(t.begin(), t.end(), ',', ';');
  std::size_t start = 0;
  while (true) {
    const std::size_t end = t.find(';', start);
    if (end == std::string::npos) {
      std::string last = Trim(t.substr(start));
      // A separator at the very end closes the list.
      if (!(last.empty() && start > 0 && start == t.size())) items.push_back(std::move(last));
      break;
    }
    // Middle items are kept even when empty: "A;;B" gives A, an empty item and B.
    items.push_back(Trim(t.substr(start, end - start)));
    start = end + 1;
  }
  return items;
}

std::vector<std::string> UpperCaseFieldList(const std::string& Text) {
  std::vector<std::string> names = FieldListToStrings(Text);
  // Upper-cased with text::UpperCase, so InUpperCaseFieldList can match its upper-cased argument
  // by plain equality.
  for (std::string& n : names) n = text::UpperCase(n);
  return names;
}

bool InUpperCaseFieldList(const std::vector<std::string>& UpperNames, const std::string& Name) {
  return std::find(UpperNames.begin(), UpperNames.end(), text::UpperCase(Name)) != UpperNames.end();
}

void FillZDXIndexDef(TZDXIndexDef& IndexDef, const std::string& Name, const std::string& Fields,
                     data::TIndexOptions Options, bool Temporary, const std::string& DescFields,
                     const std::string& CaseInsFields, const std::string& MaxIndexedSizes,
                     const TZDXFieldDefs& FieldDefs) {
  // Both checks run before IndexDef is touched. A later failure on a column leaves the name, type
  // and flags already set.
  if (Name.empty()) throw EZDXException(ZDXErrInvalidIndexName, {std::string()});
  if (Fields.empty()) throw EZDXException(ZDXErrIndexFieldListEmpty, {std::string()});
  IndexDef.SetName(Name);
  IndexDef.SetIndexType(itBTree);
  IndexDef.SetUnique((Options & data::ixUnique) != 0);
  IndexDef.SetPrimary((Options & data::ixPrimary) != 0);
  IndexDef.SetTemporary(Temporary);
  const std::vector<std::string> fields = FieldListToStrings(Fields);
  const std::vector<std::string> desc = FieldListToStrings(DescFields);
  const std::vector<std::string> caseIns = FieldListToStrings(CaseInsFields);
  const std::vector<std::string> sizes = FieldListToStrings(MaxIndexedSizes);
  IndexDef.SetColumnCount(static_cast<std::int32_t>(fields.size()));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& name = fields[i];
    if (FieldDefs.GetDefNumberByName(name) < 0) throw EZDXException(ZDXErrIndexFieldUnknown, {name});
    TZDXIndexColumn& column = *IndexDef.GetIndexColumn(static_cast<std::int32_t>(i));
    column.FieldName = CutName(name);
    // A column is descending when DescFields names it, or when DescFields is empty and
    // ixDescending is set. Fields "A;B" with ixDescending and DescFields "" makes both columns
    // descending; with DescFields "B" only B is.
    column.Descending = ContainsName(desc, name) || ((Options & data::ixDescending) != 0 && desc.empty());
    // The same rule applies to case-insensitive columns, with CaseInsFields and ixCaseInsensitive.
    column.CaseInsensitive =
        ContainsName(caseIns, name) || ((Options & data::ixCaseInsensitive) != 0 && caseIns.empty());
    // Sizes go by position, not by name: with Fields "A;B" and MaxIndexedSizes ";40", A keeps 20
    // and B gets 40.
    column.MaxIndexedSize = 20;
    if (i < sizes.size() && !sizes[i].empty()) {
      std::int64_t v = 0;
      // A text that TryStrToInt64 refuses, or that lies outside the 32-bit range, raises
      // EConvertError with the text quoted.
      if (!rtl::TryStrToInt64(sizes[i], v) || v < INT32_MIN || v > INT32_MAX)
        throw rtl::EConvertError("'" + sizes[i] + "' is not a valid integer value");
      column.MaxIndexedSize = static_cast<std::int32_t>(v);
    }
  }
}

void AdvIndexDefToZDXIndexDef(const TZDXAdvIndexDef& AdvIndexDef, TZDXIndexDef& IndexDef,
                              const TZDXFieldDefs& FieldDefs) {
  FillZDXIndexDef(IndexDef, AdvIndexDef.Name, AdvIndexDef.Fields, AdvIndexDef.Options, AdvIndexDef.Temporary,
                  AdvIndexDef.DescFields, AdvIndexDef.CaseInsFields, AdvIndexDef.MaxIndexedSizes, FieldDefs);
}

void AdvIndexDefsToZDXIndexDefs(const TZDXAdvIndexDefs& AdvIndexDefs, TZDXIndexDefs& ZDXIndexDefs,
                                const TZDXFieldDefs& FieldDefs) {
  // Every index is checked against FieldDefs. The first bad one raises and leaves the earlier
  // ones, plus itself partly filled, in ZDXIndexDefs.
  ZDXIndexDefs.Clear();
  for (std::int32_t i = 0; i < AdvIndexDefs.Count(); ++i)
    AdvIndexDefToZDXIndexDef(*AdvIndexDefs.Defs(i), *ZDXIndexDefs.AddCreated(), FieldDefs);
}

void AdvIndexDefsToIndexDefs(const TZDXAdvIndexDefs& AdvIndexDefs, data::TIndexDefs& IndexDefs) {
  // MaxIndexedSizes and Temporary do not reach the framework list.
  IndexDefs.Clear();
  for (std::int32_t i = 0; i < AdvIndexDefs.Count(); ++i) {
    const TZDXAdvIndexDef& a = *AdvIndexDefs.Defs(i);
    data::TIndexDef& d = IndexDefs.AddIndexDef();
    d.SetName(a.Name);
    d.SetFields(a.Fields);
    d.SetDescFields(a.DescFields);
    d.SetCaseInsFields(a.CaseInsFields);
    // The whole lists are compared, order included: Fields "A;B" with DescFields "b;a" adds no
    // ixDescending.
    data::TIndexOptions options = a.Options;
    // The lists compare trimmed, with ASCII letters in either case.
    const std::string_view fields = TrimmedView(a.Fields);
    if (rtl::SameText(fields, TrimmedView(a.DescFields))) options |= data::ixDescending;
    if (rtl::SameText(fields, TrimmedView(a.CaseInsFields))) options |= data::ixCaseInsensitive;
    d.SetOptions(options);
  }
}

void IndexDefsToAdvIndexDefs(const data::TIndexDefs& IndexDefs, TZDXAdvIndexDefs& AdvIndexDefs) {
  AdvIndexDefs.Clear();
  for (int i = 0; i < IndexDefs.Count(); ++i) {
    const data::TIndexDef& d = IndexDefs[i];
    // Each definition comes back not temporary and without sizes, so FillZDXIndexDef later gives
    // each of its columns size 20.
    AdvIndexDefs.Add(d.Name(), d.Fields(), d.Options(), false, d.DescFields(), d.CaseInsFields());
  }
}

void ZDXIndexDefToAdvIndexDef(const TZDXIndexDef& IndexDef, TZDXAdvIndexDef& AdvIndexDef) {
  AdvIndexDef.Name = IndexDef.Name();
  AdvIndexDef.Fields.clear();
  AdvIndexDef.DescFields.clear();
  AdvIndexDef.CaseInsFields.clear();
  AdvIndexDef.MaxIndexedSizes.clear();
  // One counter per list, because a column is always in Fields but only sometimes in DescFields or
  // CaseInsFields.
  std::int32_t fields = 0, desc = 0, caseIns = 0, sizes = 0;
  for (std::int32_t i = 0; i < IndexDef.ColumnCount(); ++i) {
    const TZDXIndexColumn& c = *IndexDef.GetIndexColumn(i);
    AppendName(AdvIndexDef.Fields, fields, c.FieldName);
    if (c.Descending) AppendName(AdvIndexDef.DescFields, desc, c.FieldName);
    if (c.CaseInsensitive) AppendName(AdvIndexDef.CaseInsFields, caseIns, c.FieldName);
    char size[16];
    // 16 chars hold any int32 in decimal, which takes at most 11.
    const auto [end, ec] = std::to_chars(size, size + sizeof size, c.MaxIndexedSize);
    // Every column adds a size. Columns A (descending, 20) and B (case-insensitive, 40) give
    // Fields "A;B", DescFields "A", CaseInsFields "B" and MaxIndexedSizes "20;40".
    AppendName(AdvIndexDef.MaxIndexedSizes, sizes, std::string_view(size, static_cast<std::size_t>(end - size)));
  }
  // Only unique and primary become options; descending and case-insensitive travel in the name
  // lists instead.
  AdvIndexDef.Options = static_cast<data::TIndexOptions>((IndexDef.Unique() ? data::ixUnique : 0) |
                                                         (IndexDef.Primary() ? data::ixPrimary : 0));
  AdvIndexDef.Temporary = IndexDef.Temporary();
}

void ZDXIndexDefsToAdvIndexDefs(const TZDXIndexDefs& ZDXIndexDefs, TZDXAdvIndexDefs& AdvIndexDefs) {
  AdvIndexDefs.Clear();
  for (std::int32_t i = 0; i < ZDXIndexDefs.Count(); ++i)
    ZDXIndexDefToAdvIndexDef(*ZDXIndexDefs.GetIndexDef(i), *AdvIndexDefs.AddIndexDef());
}

bool FieldDefExists(const data::TFieldDefs& FieldDefs, const std::string& Name) {
  // Case is ignored through text::SameUpperCase.
  for (int i = 0; i < FieldDefs.Count(); ++i)
    if (text::SameUpperCase(FieldDefs[i].Name(), Name)) return true;
  return false;
}

TCompressionAlgorithm ZDXToCompressionAlgorithm(TZDXCompressionAlgorithm Value) {
  switch (Value) {
    case acaZLIB:
      return caZLIB;
    case acaBZIP:
      return caBZIP;
    case acaPPM:
      return caPPM;
    // Any other value becomes caNone.
    default:
      return caNone;
  }
}
