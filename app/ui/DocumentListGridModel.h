// The columns of the main window's two list grids over a model of the query's
// rows: the category grid (`XDBGrid1`: Farbe, Kategorie) and the document grid
// (`XDBGrid2`: Farbe, Datum, Favorit, hataltenpfad, Dokumentname), with their
// titles, hints and colour cells.
//
// The source model has one column per query field, its horizontal header naming
// the field; this model picks the grid's fields by those names, so the query may
// add or reorder fields. The colour column is filled with the row's `Farbe`; in
// the document grid the favourite and linked columns are filled with the colour of
// "Meine Favoriten" when their value is true; those columns show no text, only
// colour. A date shows as "dd.mm.yyyy", as every date of the program; the rows
// keep the query's order, so a list ordered by date stays in date order. The
// source model must outlive this one.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>
#include <vector>

class TDocumentListGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum class TGrid { Categories, Documents };

  explicit TDocumentListGridModel(TGrid Grid, QObject* Parent = nullptr);

  // The rows of Source from now on (nullptr: none).
  void SetSourceModel(QAbstractItemModel* Source);
  QAbstractItemModel* SourceModel() const { return FSource; }

  // The field name of each column, in the grid's order.
  const QStringList& FieldNames() const { return FFields; }
  // The title of Column (the Part's caption plus any sort mark).
  void SetTitle(int Column, const QString& Title);
  // Every title back to its caption without a sort mark.
  void ResetTitles();
  QString Caption(int Column) const { return FCaptions.value(Column); }
  // The colour of "Meine Favoriten" (a TColor value) for the mark columns.
  void SetFavouriteColour(int Colour);
  int FavouriteColour() const { return FFavouriteColour; }

  // The value of Field in Row as the source holds it (typed where the source
  // gives the edit role a typed value).
  QVariant FieldValue(int Row, const QString& Field) const;

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

 private:
  void MapColumns();
  int SourceColumn(const QString& Field) const;

  TGrid FGrid;
  QStringList FFields;
  QStringList FCaptions;
  QStringList FTitles;
  QStringList FHints;
  std::vector<int> FSourceColumns;  // per grid column; -1 when the source lacks the field
  QPointer<QAbstractItemModel> FSource;
  std::vector<QMetaObject::Connection> FConnections;
  int FFavouriteColour = 3513087;
};

// A TColor value (0x00BBGGRR) as a Qt colour.
QColor ColourOfTColor(int Colour);
// A stored Boolean as the source model gives it: a bool, a number or a text
// ("True", "true", "1").
bool StoredBoolean(const QVariant& Value);
