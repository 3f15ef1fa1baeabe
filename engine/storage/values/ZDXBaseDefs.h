// Metadata definitions of a table: its fields, its indexes (with their columns)
// and its constraints, the lists that hold them in order, the record buffer
// layout that follows from the field list, and the table metadata stream in which
// the lists are stored.
//
// Every definition has a name (at most 255 bytes, compared without regard to case)
// and an object id handed out by its database (-1 while none). Field number n is
// the n-th field definition; every search takes the first match in list order. A
// list owns its definitions.
//
// Reading a stream checks every count, size, type and name before it is used: a
// damaged or truncated stream gives an engine error, and the list keeps the
// definitions read before it.
//
// Not thread-safe: the lists are used under their database's lock or by the one
// thread that owns them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/ZDXCompression.h"
#include "engine/storage/values/ZDXExpressionServices.h"
#include "engine/storage/values/ZDXTypes.h"
#include "engine/storage/values/ZDXVariant.h"
#include "platform/rtl/Stream.h"

enum TZDXIndexType : std::uint8_t { itBTree = 0, itAnotherOne = 1 };
enum TZDXConstraintType : std::uint8_t {
  ctPK = 0,
  ctFK = 1,
  ctUnique = 2,
  ctNotNull = 3,
  ctCheck = 4
};

// The longest name a definition holds, in bytes.
constexpr std::size_t ZDXMaxNameLength = 255;
// Value cut to ZDXMaxNameLength bytes, never inside a character.
std::string CutName(const std::string& Value);

class TZDXMetaObjectDef {
 public:
  TZDXMetaObjectDef() = default;
  virtual ~TZDXMetaObjectDef() = default;
  TZDXMetaObjectDef(const TZDXMetaObjectDef&) = delete;
  TZDXMetaObjectDef& operator=(const TZDXMetaObjectDef&) = delete;

  // Copies name, object id, schema name and schema id.
  virtual void Assign(const TZDXMetaObjectDef& Source);
  // The common part of every definition: name length byte, name, object id.
  virtual void LoadFromStream(rtl::TStream& Stream);
  virtual void SaveToStream(rtl::TStream& Stream) const;

  const std::string& Name() const { return FName; }
  // A longer name is cut to 255 bytes, never inside a character.
  void SetName(const std::string& Value);
  std::int32_t ObjectID() const { return FObjectID; }
  void SetObjectID(std::int32_t Value) { FObjectID = Value; }
  // Kept in memory only.
  const std::string& SchemaName() const { return FSchemaName; }
  void SetSchemaName(const std::string& Value) { FSchemaName = Value; }
  std::int32_t SchemaID() const { return FSchemaID; }
  void SetSchemaID(std::int32_t Value) { FSchemaID = Value; }

 protected:
  std::string FName;
  std::int32_t FObjectID = -1;
  std::string FSchemaName;
  std::int32_t FSchemaID = -1;
};

// A column of a table.
class TZDXFieldDef : public TZDXMetaObjectDef {
 public:
  TZDXFieldDef();
  ~TZDXFieldDef() override;

  // Source must be a field definition. The default value's bytes are copied and
  // the default expression rebuilt; FieldNoReference is not copied.
  void Assign(const TZDXMetaObjectDef& Source) override;
  void LoadFromStream(rtl::TStream& Stream) override;
  void SaveToStream(rtl::TStream& Stream) const override;

  // Sets the declared type, its storage type and the size, then the data sizes;
  // 30007 for a declared type without storage type.
  void SetFieldDefDataType(TZDXAdvancedFieldType AdvancedFieldType, std::int32_t FieldSize);
  // Sets the storage type, the first declared type of it and the size, then the
  // data sizes; 30008 for a storage type without declared type.
  void SetFieldDefDataType(TZDXBaseFieldType BaseFieldType, std::int32_t FieldSize);
  // Memory size from the type and size; on disk a BLOB reference keeps 6 bytes.
  void RecalcDataSizes();
  // Parses the default value again when the registered expression services call it
  // an expression; otherwise the default is a constant and there is no expression.
  void RebuildDefaultValueExpr();

  TZDXBaseFieldType BaseFieldType() const { return FBaseFieldType; }
  void SetBaseFieldType(TZDXBaseFieldType Value) { FBaseFieldType = Value; }
  TZDXAdvancedFieldType AdvancedFieldType() const { return FAdvancedFieldType; }
  void SetAdvancedFieldType(TZDXAdvancedFieldType Value) { FAdvancedFieldType = Value; }
  std::int32_t FieldSize() const { return FFieldSize; }
  void SetFieldSize(std::int32_t Value) { FFieldSize = Value; }
  std::int32_t DiskDataSize() const { return FDiskDataSize; }
  void SetDiskDataSize(std::int32_t Value) { FDiskDataSize = Value; }
  std::int32_t MemoryDataSize() const { return FMemoryDataSize; }
  void SetMemoryDataSize(std::int32_t Value) { FMemoryDataSize = Value; }
  std::int32_t DiskOffset() const { return FDiskOffset; }
  void SetDiskOffset(std::int32_t Value) { FDiskOffset = Value; }
  std::int32_t MemoryOffset() const { return FMemoryOffset; }
  void SetMemoryOffset(std::int32_t Value) { FMemoryOffset = Value; }
  // In a cursor's visible fields: the number of the table field this entry shows
  // (a table's field manager numbers its own list so, each field itself).
  std::int32_t FieldNoReference() const { return FFieldNoReference; }
  void SetFieldNoReference(std::int32_t Value) { FFieldNoReference = Value; }
  TZDXVariant& DefaultValue() { return FDefaultValue; }
  const TZDXVariant& DefaultValue() const { return FDefaultValue; }
  TZDXExpression* DefaultValueExpr() const { return FDefaultValueExpr.get(); }
  TZDXCompressionAlgorithm BLOBCompressionAlgorithm() const { return FBLOBCompressionAlgorithm; }
  void SetBLOBCompressionAlgorithm(TZDXCompressionAlgorithm Value) {
    FBLOBCompressionAlgorithm = Value;
  }
  std::uint8_t BLOBCompressionMode() const { return FBLOBCompressionMode; }
  void SetBLOBCompressionMode(std::uint8_t Value) { FBLOBCompressionMode = Value; }
  std::int32_t BLOBBlockSize() const { return FBLOBBlockSize; }
  void SetBLOBBlockSize(std::int32_t Value) { FBLOBBlockSize = Value; }
  std::int64_t AutoincIncrement() const { return FAutoincIncrement; }
  void SetAutoincIncrement(std::int64_t Value) { FAutoincIncrement = Value; }
  std::int64_t AutoincInitialValue() const { return FAutoincInitialValue; }
  void SetAutoincInitialValue(std::int64_t Value) { FAutoincInitialValue = Value; }
  std::int64_t AutoincMinValue() const { return FAutoincMinValue; }
  void SetAutoincMinValue(std::int64_t Value) { FAutoincMinValue = Value; }
  std::int64_t AutoincMaxValue() const { return FAutoincMaxValue; }
  void SetAutoincMaxValue(std::int64_t Value) { FAutoincMaxValue = Value; }
  bool AutoincCycled() const { return FAutoincCycled; }
  void SetAutoincCycled(bool Value) { FAutoincCycled = Value; }

 private:
  TZDXBaseFieldType FBaseFieldType = bftUnknown;
  TZDXAdvancedFieldType FAdvancedFieldType = aftUnknown;
  std::int32_t FFieldSize = 0;
  std::int32_t FDiskDataSize = 0;
  std::int32_t FMemoryDataSize = 0;
  std::int32_t FDiskOffset = 0;
  std::int32_t FMemoryOffset = 0;
  std::int32_t FFieldNoReference = 0;
  TZDXVariant FDefaultValue{bftUnknown};
  std::unique_ptr<TZDXExpression> FDefaultValueExpr;
  TZDXCompressionAlgorithm FBLOBCompressionAlgorithm = acaNone;
  std::uint8_t FBLOBCompressionMode = 0;
  std::int32_t FBLOBBlockSize = 102400;
  std::int64_t FAutoincIncrement = 1;
  std::int64_t FAutoincInitialValue = 0;
  std::int64_t FAutoincMinValue = 0;
  std::int64_t FAutoincMaxValue = 9223372036854775807LL;
  bool FAutoincCycled = false;
};

// One key column of an index.
class TZDXIndexColumn {
 public:
  std::string FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
  // The most characters of a text value that the key holds.
  std::int32_t MaxIndexedSize = 0;
};

class TZDXIndexDef : public TZDXMetaObjectDef {
 public:
  TZDXIndexDef() = default;

  void Assign(const TZDXMetaObjectDef& Source) override;
  // A read index is never temporary.
  void LoadFromStream(rtl::TStream& Stream) override;
  void SaveToStream(rtl::TStream& Stream) const override;

  std::int32_t ColumnCount() const { return static_cast<std::int32_t>(FIndexColumns.size()); }
  // Appends new columns or frees the surplus ones from the end.
  void SetColumnCount(std::int32_t Value);
  TZDXIndexColumn* GetIndexColumn(std::int32_t Index) const;
  // Columns of a new index from three parallel lists: the field names, "DESC" for
  // a descending column, "NO_CASE" for a case-insensitive one; MaxIndexedSize 20.
  // 10278 / 10279 for lists of other lengths, before anything changes.
  void AssignByNames(const std::vector<std::string>& FieldNames,
                     const std::vector<std::string>& AscDescList,
                     const std::vector<std::string>& CaseSensitivityList);

  TZDXIndexType IndexType() const { return FIndexType; }
  void SetIndexType(TZDXIndexType Value) { FIndexType = Value; }
  bool Unique() const { return FUnique; }
  void SetUnique(bool Value) { FUnique = Value; }
  bool Primary() const { return FPrimary; }
  void SetPrimary(bool Value) { FPrimary = Value; }
  std::int32_t RootPageNo() const { return FRootPageNo; }
  void SetRootPageNo(std::int32_t Value) { FRootPageNo = Value; }
  // A temporary index belongs to one session and is never stored.
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  std::int32_t SessionID() const { return FSessionID; }
  void SetSessionID(std::int32_t Value) { FSessionID = Value; }
  std::int32_t TableState() const { return FTableState; }
  void SetTableState(std::int32_t Value) { FTableState = Value; }
  bool NeedRebuild() const { return FNeedRebuild; }
  void SetNeedRebuild(bool Value) { FNeedRebuild = Value; }

 private:
  TZDXIndexType FIndexType = itBTree;
  std::vector<std::unique_ptr<TZDXIndexColumn>> FIndexColumns;
  bool FUnique = false;
  bool FPrimary = false;
  std::int32_t FRootPageNo = -1;
  bool FTemporary = false;
  std::int32_t FSessionID = -1;
  std::int32_t FTableState = 0;
  bool FNeedRebuild = false;
};

class TZDXConstraintDef : public TZDXMetaObjectDef {
 public:
  // Copies the common part and the constraint type.
  void Assign(const TZDXMetaObjectDef& Source) override;
  TZDXConstraintType ConstraintType() const { return FConstraintType; }

 protected:
  explicit TZDXConstraintDef(TZDXConstraintType Type) : FConstraintType(Type) {}
  TZDXConstraintType FConstraintType;
};

// Fields of the constraints on one column (not null and check). Names stored here
// take at most 254 bytes: the stream counts a name's length byte with it.
class TZDXColumnConstraintDef : public TZDXConstraintDef {
 public:
  void Assign(const TZDXMetaObjectDef& Source) override;
  void LoadFromStream(rtl::TStream& Stream) override;
  void SaveToStream(rtl::TStream& Stream) const override;
  // ColumnName and TableName, and the definition's own SchemaName (TableSchemaName
  // stays), each cut to 255 bytes.
  void SetNames(const std::string& ColumnName, const std::string& TableName,
                const std::string& SchemaName);

  std::string TableSchemaName;
  std::int32_t TableSchemaObjectID = 0;
  std::string TableName;
  std::int32_t TableObjectID = 0;
  std::string ColumnName;
  std::int32_t ColumnObjectID = 0;

 protected:
  using TZDXConstraintDef::TZDXConstraintDef;
};

class TZDXConstraintDefNotNull : public TZDXColumnConstraintDef {
 public:
  TZDXConstraintDefNotNull() : TZDXColumnConstraintDef(ctNotNull) {}
};

// Inclusive bounds of a column's value; a NULL bound is no bound.
class TZDXConstraintDefCheck : public TZDXColumnConstraintDef {
 public:
  TZDXConstraintDefCheck() : TZDXColumnConstraintDef(ctCheck) {}
  void Assign(const TZDXMetaObjectDef& Source) override;
  void LoadFromStream(rtl::TStream& Stream) override;
  void SaveToStream(rtl::TStream& Stream) const override;
  TZDXVariant& MinValue() { return FMinValue; }
  const TZDXVariant& MinValue() const { return FMinValue; }
  TZDXVariant& MaxValue() { return FMaxValue; }
  const TZDXVariant& MaxValue() const { return FMaxValue; }

 private:
  TZDXVariant FMinValue{bftUnknown};
  TZDXVariant FMaxValue{bftUnknown};
};

struct TZDXConstraintColumn {
  std::string ColumnName;
  std::int32_t ColumnObjectID = 0;
};

// A unique key, enforced by the unique index IndexName.
class TZDXConstraintDefUnique : public TZDXConstraintDef {
 public:
  TZDXConstraintDefUnique() : TZDXConstraintDef(ctUnique) {}
  void Assign(const TZDXMetaObjectDef& Source) override;
  void LoadFromStream(rtl::TStream& Stream) override;
  void SaveToStream(rtl::TStream& Stream) const override;

  std::string TableSchemaName;
  std::int32_t TableSchemaObjectID = 0;
  std::string TableName;
  std::int32_t TableObjectID = 0;
  std::string IndexName;
  std::int32_t IndexObjectID = 0;
  // The constrained columns in key order.
  std::vector<TZDXConstraintColumn> Columns;

 protected:
  explicit TZDXConstraintDefUnique(TZDXConstraintType Type) : TZDXConstraintDef(Type) {}
};

class TZDXConstraintDefPrimary : public TZDXConstraintDefUnique {
 public:
  TZDXConstraintDefPrimary() : TZDXConstraintDefUnique(ctPK) {}
};

// An ordered list that owns its definitions.
class TZDXMetaObjectDefs {
 public:
  TZDXMetaObjectDefs() = default;
  virtual ~TZDXMetaObjectDefs() = default;
  TZDXMetaObjectDefs(const TZDXMetaObjectDefs&) = delete;
  TZDXMetaObjectDefs& operator=(const TZDXMetaObjectDefs&) = delete;

  virtual std::int32_t GetCount() const { return static_cast<std::int32_t>(FDefsList.size()); }
  std::int32_t Count() const { return GetCount(); }
  // Appends Def, taking ownership; answers its position.
  virtual std::int32_t InternalAdd(std::unique_ptr<TZDXMetaObjectDef> Def);
  // Appends a new definition of the list's own kind; 30339 for a list without one.
  virtual TZDXMetaObjectDef* InternalAddCreated();
  // Clears the list and reads the count (FLoadedItemCount); each kind then reads
  // its definitions.
  virtual void LoadFromStream(rtl::TStream& Stream);
  // Writes the count; each kind then writes its definitions.
  virtual void SaveToStream(rtl::TStream& Stream) const;
  // Copies every definition of Source into a new one; 10424 when Source holds two
  // of the same name.
  virtual void Assign(const TZDXMetaObjectDefs& Source);
  virtual void Delete(std::int32_t Index);
  virtual void Insert(std::int32_t Index, std::unique_ptr<TZDXMetaObjectDef> Def);
  virtual void Move(std::int32_t CurIndex, std::int32_t NewIndex);
  virtual void Clear();

  // Inline: record paths ask for definitions many times per record.
  // A list read through a const reference may be shared by several readers:
  // its definitions are handed out read-only.
  const TZDXMetaObjectDef* GetDef(std::int32_t Index) const {
    if (Index < 0 || Index >= Count()) [[unlikely]]
      RaiseIndexError(Index);
    return FDefsList[static_cast<std::size_t>(Index)].get();
  }
  TZDXMetaObjectDef* GetDef(std::int32_t Index) {
    return const_cast<TZDXMetaObjectDef*>(std::as_const(*this).GetDef(Index));
  }
  // Frees the definition at Index and puts Value in its place.
  void SetDef(std::int32_t Index, std::unique_ptr<TZDXMetaObjectDef> Value);
  // The first definition whose name equals Name without regard to case; -1 / nullptr.
  std::int32_t GetDefNumberByName(const std::string& Name) const;
  const TZDXMetaObjectDef* GetDefByName(const std::string& Name) const;
  TZDXMetaObjectDef* GetDefByName(const std::string& Name);
  // The first definition with that object id; -1 / nullptr.
  std::int32_t GetDefNumberByObjectId(std::int32_t Id) const;
  const TZDXMetaObjectDef* GetDefByObjectId(std::int32_t Id) const;
  TZDXMetaObjectDef* GetDefByObjectId(std::int32_t Id);

  std::int32_t LoadedItemCount() const { return FLoadedItemCount; }

 protected:
  virtual const char* ClassName() const { return "TZDXMetaObjectDefs"; }
  // "List index out of bounds".
  [[noreturn]] static void RaiseIndexError(std::int64_t Index);
  // Writes Count as a 32-bit integer with the given error code.
  void WriteCount(rtl::TStream& Stream, std::int32_t Count, std::int32_t ErrorCode) const;

  std::vector<std::unique_ptr<TZDXMetaObjectDef>> FDefsList;
  std::int32_t FLoadedItemCount = 0;
};

class TZDXFieldDefs : public TZDXMetaObjectDefs {
 public:
  TZDXMetaObjectDef* InternalAddCreated() override;
  // Reads the field definitions, then works out data sizes and offsets again.
  void LoadFromStream(rtl::TStream& Stream) override;
  void SaveToStream(rtl::TStream& Stream) const override;
  // Offsets after a null bitmap of ceil(n / 8) bytes, fields packed in list order.
  virtual void RecalcFieldOffsets();
  // Source's definitions in place of this list's, as Assign would copy them (10424
  // when two names are equal, each as a copy), without copying: Source is left
  // empty. Nothing changes when it raises.
  void Take(TZDXFieldDefs& Source);

  const TZDXFieldDef* GetDef(std::int32_t Index) const {
    return static_cast<const TZDXFieldDef*>(TZDXMetaObjectDefs::GetDef(Index));
  }
  TZDXFieldDef* GetDef(std::int32_t Index) {
    return static_cast<TZDXFieldDef*>(TZDXMetaObjectDefs::GetDef(Index));
  }
  // GetDef without the range check, for loops over 0 .. Count - 1 that run per record.
  const TZDXFieldDef& FieldAt(std::int32_t Index) const {
    return static_cast<const TZDXFieldDef&>(*FDefsList[static_cast<std::size_t>(Index)]);
  }
  void SetDef(std::int32_t Index, std::unique_ptr<TZDXFieldDef> Value);
  TZDXFieldDef* AddCreated();
  const TZDXFieldDef* GetFieldDefByName(const std::string& Name) const;
  TZDXFieldDef* GetFieldDefByName(const std::string& Name);
  // Null bitmap plus the memory / disk data sizes of every field.
  std::int32_t GetMemoryRecordBufferSize() const;
  std::int32_t GetDiskRecordBufferSize() const;

 protected:
  const char* ClassName() const override { return "TZDXFieldDefs"; }
};

class TZDXIndexDefs : public TZDXMetaObjectDefs {
 public:
  TZDXMetaObjectDef* InternalAddCreated() override;
  void LoadFromStream(rtl::TStream& Stream) override;
  // Writes the indexes that are not temporary.
  void SaveToStream(rtl::TStream& Stream) const override;

  virtual TZDXIndexDef* GetIndexDef(std::int32_t Index) const;
  virtual void SetIndexDef(std::int32_t Index, std::unique_ptr<TZDXIndexDef> Value);
  TZDXIndexDef* AddCreated();
  TZDXIndexDef* GetIndexDefByName(const std::string& Name) const;
  // The object id of the first index whose leading columns serve the asked fields,
  // directions ("ASC", "DESC") and case rules ("CASE", "NO_CASE"); -1 when none.
  // A temporary index counts only for its own session. Lists of other lengths
  // raise 10276 / 10277; missing lists 10389, 10390, 10391.
  std::int32_t FindIndex(const std::vector<std::string>* FieldNames,
                         const std::vector<std::string>* AscDescList,
                         const std::vector<std::string>* CaseSensitivityList,
                         std::int32_t SessionID, const TZDXFieldDefs& FieldDefs) const;
  bool IsIndexExists(const std::vector<std::string>* FieldNames,
                     const std::vector<std::string>* AscDescList,
                     const std::vector<std::string>* CaseSensitivityList, std::int32_t SessionID,
                     const TZDXFieldDefs& FieldDefs) const;

 protected:
  const char* ClassName() const override { return "TZDXIndexDefs"; }
};

class TZDXConstraintDefs : public TZDXMetaObjectDefs {
 public:
  // Each constraint is its type byte and its definition; 30316 for an unknown type.
  void LoadFromStream(rtl::TStream& Stream) override;
  void SaveToStream(rtl::TStream& Stream) const override;
  // Copies each constraint into a new one of its kind; 30035 for a foreign key.
  void Assign(const TZDXMetaObjectDefs& Source) override;

  const TZDXConstraintDef* GetDef(std::int32_t Index) const;
  TZDXConstraintDef* GetDef(std::int32_t Index);
  void SetDef(std::int32_t Index, std::unique_ptr<TZDXConstraintDef> Value);
  TZDXConstraintDefNotNull* AddNotNull();
  TZDXConstraintDefCheck* AddCheck();
  TZDXConstraintDefPrimary* AddPK();
  TZDXConstraintDefUnique* AddUnique();

 protected:
  const char* ClassName() const override { return "TZDXConstraintDefs"; }
};
