// A read-only table model over the dataset of a data source: one column per
// visible field (the horizontal header names the field), the display text as
// Qt::DisplayRole and the typed value (bool, integer, double, QDateTime, text)
// as Qt::EditRole; null is an invalid QVariant in the edit role.
//
// Rows are read on demand, a block of BlockSize rows at a time, into a cache of
// at most MaxBlocks blocks: a list of 100,000 rows holds only the rows a view
// asked for lately. A block is read in the dataset's block-read state and the
// dataset is put back on its record, so neither its data sources nor its links
// see the model read.
//
// The current row follows the dataset both ways: a move of the dataset moves
// CurrentRow (CurrentRowChanged), SetCurrentRow moves the dataset, and FollowView
// keeps a view's current index in step. DataChange is emitted once for each
// change of the current record or of the rows, as a data source's OnDataChange.
// While the dataset's controls are disabled the model reads nothing and shows
// what it had; enabling them refreshes it.
//
// Ownership: the model neither owns the data source nor the dataset; it leaves
// the data source when destroyed. GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <list>
#include <memory>
#include <vector>

class QAbstractItemView;

namespace data {
class TDataSet;
class TDataSource;
}  // namespace data

class TDataSetTableModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int BlockSize = 64;
  static constexpr int MaxBlocks = 16;

  explicit TDataSetTableModel(QObject* Parent = nullptr);
  ~TDataSetTableModel() override;

  // The rows of Source's dataset from now on (nullptr: none).
  void SetDataSource(data::TDataSource* Source);
  data::TDataSource* DataSource() const;

  // The dataset's record as a row (0-based); -1 without one.
  int CurrentRow() const { return FCurrentRow; }
  // Moves the dataset to Row (ignored outside the rows).
  void SetCurrentRow(int Row);
  // Keeps View's current row and the dataset's record in step; View shows this
  // model or a model with the same rows in the same order.
  void FollowView(QAbstractItemView* View);

  // The field names of the columns.
  QStringList FieldNames() const { return FFieldNames; }
  // Rows held in the cache now.
  int CachedRows() const;

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation,
                      int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;

 signals:
  void CurrentRowChanged(int Row);
  void DataChange();

 private:
  class TLink;
  friend class TLink;

  struct TCell {
    QString Text;
    QVariant Value;
  };
  struct TBlock {
    int Number = 0;
    std::vector<std::vector<TCell>> Rows;
  };

  data::TDataSet* DataSet() const;
  // The dataset's current row, or -1.
  int ReadCurrentRow() const;
  // The cached block Number, read when missing; nullptr when it cannot be read.
  const TBlock* Block(int Number) const;
  bool ReadBlock(int Number, TBlock& Into) const;
  void ReadLayout();

  // From the link.
  void LinkActiveChanged();
  void LinkDataSetChanged();
  void LinkScrolled();
  void LinkRecordChanged();
  void UpdateCurrentRow(bool DataChanged);

  std::unique_ptr<TLink> FLink;
  QStringList FFieldNames;
  std::vector<int> FFieldIndexes;  // per column, the field's place in the dataset
  int FRowCount = 0;
  int FCurrentRow = -1;
  mutable std::list<TBlock> FBlocks;  // most recently used first
  QPointer<QAbstractItemView> FView;
};
