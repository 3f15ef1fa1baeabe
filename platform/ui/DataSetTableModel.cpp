/*
 * Shows a dataset as a flat Qt table: visible fields become columns and records become rows. Cells
 * are read in blocks of BlockSize rows by moving the dataset, and up to MaxBlocks blocks are kept
 * in order of last use. TLink feeds dataset events in: activation rebuilds the layout with a model
 * reset, data changes either reset or drop the cache, and scrolls or record edits update the
 * current row. The current row is kept in step both ways: UpdateCurrentRow moves a view given to
 * FollowView, and that view's current-row changes move the dataset through SetCurrentRow.
 */
#include "platform/ui/DataSetTableModel.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <algorithm>
#include <cmath>

#include "platform/data/DataLink.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/rtl/DateTime.h"

// The model's follower of the dataset. Its window is one record: the model reads
// its own rows.
class TDataSetTableModel::TLink final : public data::TDataLink {
 public:
  explicit TLink(TDataSetTableModel& Model) : FModel(Model) { SetVisualControl(true); }

 protected:
  void ActiveChanged() override { FModel.LinkActiveChanged(); }
  void DataSetChanged() override { FModel.LinkDataSetChanged(); }
  void DataSetScrolled(int /*Distance*/) override { FModel.LinkScrolled(); }
  void RecordChanged(data::TField* /*Field*/) override { FModel.LinkRecordChanged(); }

 private:
  TDataSetTableModel& FModel;
};

namespace {

// Splits the value into date and clock parts with rtl::DecodeDateTime and builds a QDateTime from
// them in Qt's default time spec.
QDateTime ToQDateTime(rtl::TDateTime Value) {
  std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  rtl::DecodeDateTime(Value, year, month, day, hour, minute, second, msec);
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec));
}

// Gives the EditRole value. A null field gives an invalid QVariant; boolean, integer,
// large-integer, numeric and date-time types give their typed value; every other type gives its
// string.
QVariant TypedValue(const data::TField& Field) {
  if (Field.IsNull()) return {};
  switch (Field.DataType()) {
    case ftBoolean:
      return Field.AsBoolean();
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
      return Field.AsInteger();
    case ftLargeint:
      return static_cast<qlonglong>(Field.AsLargeInt());
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      return Field.AsFloat();
    case ftDate:
    case ftTime:
    case ftDateTime:
      return ToQDateTime(Field.AsDateTime());
    default:
      return QString::fromStdString(Field.AsString());
  }
}

// Puts the dataset on Row (0-based): by its record number where it keeps them,
// else by walking from its first record.
void MoveToRow(data::TDataSet& DataSet, int Row) {
  // RecNo is 1-based, so row 4 asks for record 5. When the dataset does not land there, the walk
  // from First moves Row records forward.
  DataSet.SetRecNo(Row + 1);
  if (DataSet.RecNo() == Row + 1) return;
  DataSet.First();
  DataSet.MoveBy(Row);
}

// Ends a block read and puts the dataset back on its record, also when a read
// failed half-way.
class TBlockReadScope {
 public:
  // The bookmark is taken before block reading starts, so the destructor can return to the record
  // the model counts as current.
  TBlockReadScope(data::TDataSet& DataSet, int Size)
      : FDataSet(DataSet), FMark(DataSet.GetBookmark()) {
    FDataSet.SetBlockReadSize(Size);
  }
  ~TBlockReadScope() {
    // A destructor must not throw, so a failed return to the mark is swallowed. Block reading is
    // switched off in either case.
    try {
      FDataSet.GotoBookmark(FMark);
    } catch (...) {
      // The record is gone; the dataset stays where the read left it.
    }
    FDataSet.SetBlockReadSize(0);
  }
  TBlockReadScope(const TBlockReadScope&) = delete;
  TBlockReadScope& operator=(const TBlockReadScope&) = delete;

 private:
  data::TDataSet& FDataSet;
  data::TBookmark FMark;
};

}  // namespace

TDataSetTableModel::TDataSetTableModel(QObject* Parent)
    : QAbstractTableModel(Parent), FLink(std::make_unique<TLink>(*this)) {}

TDataSetTableModel::~TDataSetTableModel() {
  // Leaving the source tells the link nothing more of this model.
  FLink.reset();
}

void TDataSetTableModel::SetDataSource(data::TDataSource* Source) {
  FLink->SetDataSource(Source);
  LinkActiveChanged();
}

data::TDataSource* TDataSetTableModel::DataSource() const {
  return FLink->DataSource();
}

data::TDataSet* TDataSetTableModel::DataSet() const {
  data::TDataSet* dataset = FLink->DataSet();
  // An inactive link counts as no dataset, so every reader here sees nothing until activation.
  return dataset != nullptr && FLink->Active() ? dataset : nullptr;
}

int TDataSetTableModel::ReadCurrentRow() const {
  data::TDataSet* dataset = DataSet();
  if (dataset == nullptr || dataset->IsEmpty()) return -1;
  const int recNo = dataset->RecNo();
  // A RecNo of 0 or less, a position the dataset does not number, gives -1 just as no row does.
  return recNo > 0 ? recNo - 1 : -1;
}

void TDataSetTableModel::ReadLayout() {
  FFieldNames.clear();
  FFieldIndexes.clear();
  FRowCount = 0;
  FBlocks.clear();
  data::TDataSet* dataset = DataSet();
  if (dataset == nullptr) return;
  for (int i = 0; i < dataset->FieldCount(); ++i) {
    const data::TField& field = dataset->Fields()[i];
    if (!field.Visible()) continue;
    FFieldNames << QString::fromStdString(field.FieldName());
    FFieldIndexes.push_back(i);
  }
  // A negative RecordCount is clamped to 0, and an empty dataset has no rows whatever count it
  // reports.
  FRowCount = dataset->IsEmpty() ? 0 : std::max(dataset->RecordCount(), 0);
}

void TDataSetTableModel::LinkActiveChanged() {
  beginResetModel();
  ReadLayout();
  endResetModel();
  // A reset took the view's current index away, whether the row moved or not.
  FCurrentRow = -1;
  // With FCurrentRow at -1, any real row counts as moved, so the view gets its current index back
  // and CurrentRowChanged fires. An empty dataset emits only DataChange.
  UpdateCurrentRow(true);
}

void TDataSetTableModel::LinkDataSetChanged() {
  data::TDataSet* dataset = DataSet();
  const int rows =
      dataset == nullptr || dataset->IsEmpty() ? 0 : std::max(dataset->RecordCount(), 0);
  int columns = 0;
  if (dataset != nullptr) {
    for (int i = 0; i < dataset->FieldCount(); ++i)
      columns += dataset->Fields()[i].Visible() ? 1 : 0;
  }
  // Shapes are compared by counts only. Any change in the number of rows or of visible columns
  // takes the full reset path.
  if (rows != FRowCount || columns != static_cast<int>(FFieldIndexes.size())) {
    LinkActiveChanged();
    return;
  }
  // The same shape: the rows are read again, and a view keeps its place.
  FBlocks.clear();
  if (FRowCount > 0) emit dataChanged(index(0, 0), index(FRowCount - 1, columnCount() - 1));
  UpdateCurrentRow(true);
}

void TDataSetTableModel::LinkScrolled() {
  UpdateCurrentRow(false);
}

void TDataSetTableModel::LinkRecordChanged() {
  const int row = ReadCurrentRow();
  if (row >= 0) {
    // Only the cached block holding the current record is dropped, and the next paint reads it
    // again. For example, row 130 with a BlockSize of 50 drops block 2.
    const int number = row / BlockSize;
    FBlocks.remove_if([number](const TBlock& block) { return block.Number == number; });
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  }
  UpdateCurrentRow(true);
}

void TDataSetTableModel::UpdateCurrentRow(bool DataChanged) {
  const int row = ReadCurrentRow();
  const bool moved = row != FCurrentRow;
  // FCurrentRow is stored before the view is moved. The view's currentRowChanged then reaches
  // SetCurrentRow with Row == FCurrentRow, so the dataset is not moved again.
  FCurrentRow = row;
  if (moved) {
    if (FView && FView->model() != nullptr) {
      QAbstractItemModel* shown = FView->model();
      const int column = std::max(FView->currentIndex().column(), 0);
      FView->setCurrentIndex(row >= 0 ? shown->index(row, column) : QModelIndex());
    }
    emit CurrentRowChanged(row);
  }
  if (moved || DataChanged) emit DataChange();
}

void TDataSetTableModel::SetCurrentRow(int Row) {
  data::TDataSet* dataset = DataSet();
  if (dataset == nullptr || Row < 0 || Row >= FRowCount || Row == FCurrentRow) return;
  const int distance = Row - FCurrentRow;
  // Nearby targets are reached by a relative MoveBy from the current record, so row 10 to row 12
  // is MoveBy(2). Far targets, or an unknown current row, go through MoveToRow.
  if (FCurrentRow >= 0 && std::abs(distance) <= BlockSize) {
    dataset->MoveBy(distance);
  } else {
    MoveToRow(*dataset, Row);
  }
}

void TDataSetTableModel::FollowView(QAbstractItemView* View) {
  FView = View;
  if (View == nullptr || View->selectionModel() == nullptr) return;
  connect(View->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this, View](const QModelIndex& Current) {
            // The connection outlives a switch to another view; the FView check makes an older
            // view's signals do nothing.
            if (FView == View && Current.isValid()) SetCurrentRow(Current.row());
          });
  // The new view starts on the dataset's current row, in column 0.
  if (FCurrentRow >= 0) View->setCurrentIndex(View->model()->index(FCurrentRow, 0));
}

int TDataSetTableModel::CachedRows() const {
  int rows = 0;
  for (const TBlock& block : FBlocks) rows += static_cast<int>(block.Rows.size());
  return rows;
}

bool TDataSetTableModel::ReadBlock(int Number, TBlock& Into) const {
  data::TDataSet* dataset = DataSet();
  // Nothing is read while the dataset's owner works with its controls disabled
  // or edits a record: the model must not move it then.
  if (dataset == nullptr || dataset->ControlsDisabled() || dataset->State() != data::dsBrowse ||
      dataset->IsEmpty()) {
    return false;
  }
  Into.Number = Number;
  Into.Rows.clear();
  // With a BlockSize of 50, block 3 covers rows 150..199; the last block holds only the rows left
  // before FRowCount.
  const int first = Number * BlockSize;
  const int count = std::min(BlockSize, FRowCount - first);
  try {
    TBlockReadScope scope(*dataset, BlockSize);
    // The move starts from FCurrentRow, which is sound because each read's scope puts the dataset
    // back on that record.
    if (FCurrentRow >= 0 && std::abs(first - FCurrentRow) <= BlockSize) {
      dataset->MoveBy(first - FCurrentRow);
    } else {
      MoveToRow(*dataset, first);
    }
    // Eof can end the loop early, so a block may hold fewer rows than count; data() shows the
    // missing rows as empty.
    for (int i = 0; i < count && !dataset->Eof(); ++i) {
      std::vector<TCell> row;
      row.reserve(FFieldIndexes.size());
      for (const int field : FFieldIndexes) {
        const data::TField& f = dataset->Fields()[field];
        row.push_back({QString::fromStdString(f.DisplayText()), TypedValue(f)});
      }
      Into.Rows.push_back(std::move(row));
      dataset->Next();
    }
  } catch (...) {
    // Called from a view's painting, where nothing may be thrown: a row that
    // cannot be read shows empty; the dataset's owner learns of the
    // fault from its own next call.
    return !Into.Rows.empty();
  }
  return true;
}

const TDataSetTableModel::TBlock* TDataSetTableModel::Block(int Number) const {
  for (auto it = FBlocks.begin(); it != FBlocks.end(); ++it) {
    if (it->Number != Number) continue;
    // A found block moves to the front, so the list stays in order of last use and pop_back always
    // drops the oldest block.
    FBlocks.splice(FBlocks.begin(), FBlocks, it);
    return &FBlocks.front();
  }
  TBlock block;
  // A failed read caches nothing, so a later paint tries the block again.
  if (!ReadBlock(Number, block)) return nullptr;
  FBlocks.push_front(std::move(block));
  while (static_cast<int>(FBlocks.size()) > MaxBlocks) FBlocks.pop_back();
  return &FBlocks.front();
}

int TDataSetTableModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : FRowCount;
}

int TDataSetTableModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FFieldIndexes.size());
}

QVariant TDataSetTableModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || (Role != Qt::DisplayRole && Role != Qt::EditRole)) return {};
  if (Index.row() >= FRowCount || Index.column() >= columnCount()) return {};
  // Row 130 with a BlockSize of 50 is row 30 of block 2.
  const TBlock* block = Block(Index.row() / BlockSize);
  const std::size_t row = static_cast<std::size_t>(Index.row() % BlockSize);
  if (block == nullptr || row >= block->Rows.size()) return {};
  const TCell& cell = block->Rows[row][static_cast<std::size_t>(Index.column())];
  // DisplayRole shows the field's display text, and EditRole gives the typed value.
  return Role == Qt::DisplayRole ? QVariant(cell.Text) : cell.Value;
}

QVariant TDataSetTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 &&
      Section < FFieldNames.size()) {
    return FFieldNames[Section];
  }
  return QAbstractTableModel::headerData(Section, Orientation, Role);
}

Qt::ItemFlags TDataSetTableModel::flags(const QModelIndex& Index) const {
  // Cells can be selected but not edited.
  return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
