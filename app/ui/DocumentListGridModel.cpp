/*
 * Shows a source table model as a grid with fixed columns for categories or documents. Each
 * column's field name is matched, ignoring case, to a source header, and the result is cached in
 * FSourceColumns. The cache is rebuilt inside a reset whenever the source changes shape. Colour
 * and flag cells show no text, only a background colour. Dates are shown in the program's date
 * text. Column titles can be replaced one at a time and later reset to the captions.
 */
#include "app/ui/DocumentListGridModel.h"

#include <QColor>
#include <QDateTime>

#include "app/core/DateTexts.h"
#include "app/ui/QtDate.h"

namespace {

// A date shows as every date of the program does; other values as the source
// shows them.
QVariant ShownValue(const QAbstractItemModel& Source, const QModelIndex& At) {
  // The edit role exposes the typed value. A QDateTime is shown by its date part only.
  const QVariant typed = Source.data(At, Qt::EditRole);
  if (typed.typeId() == QMetaType::QDateTime || typed.typeId() == QMetaType::QDate)
    return QString::fromStdString(ShownDate(DateOfQDate(typed.toDate())));
  return Source.data(At, Qt::DisplayRole);
}

// A document or category colour cell shows only its colour.
bool IsColourCell(TDocumentListGridModel::TGrid Grid, int Column) {
  // Column 0 is "Farbe" in both grids. Document columns 2 and 3, "Favorit" and "hataltenpfad", are
  // flags shown in the favourite colour.
  return Column == 0 || (Grid == TDocumentListGridModel::TGrid::Documents && (Column == 2 || Column == 3));
}

}  // namespace

// The value is read as 0x00BBGGRR, so 0x00112233 gives red 0x33, green 0x22 and blue 0x11; the top
// byte is ignored.
QColor ColourOfTColor(int Colour) {
  const auto value = static_cast<unsigned>(Colour);
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

// Texts such as "yes", "-1" or an empty string count as false.
bool StoredBoolean(const QVariant& Value) {
  if (Value.typeId() == QMetaType::Bool) return Value.toBool();
  const QString text = Value.toString();
  return text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || text == QStringLiteral("1");
}

TDocumentListGridModel::TDocumentListGridModel(TGrid Grid, QObject* Parent) : QAbstractTableModel(Parent), FGrid(Grid) {
  if (Grid == TGrid::Categories) {
    FFields = {QStringLiteral("Farbe"), QStringLiteral("Kategorie")};
    FCaptions = {QStringLiteral(" "), QStringLiteral("Dokumenten - Kategorie")};
    FHints = {QString(), QString()};
  } else {
    FFields = {QStringLiteral("Farbe"), QStringLiteral("Datum"), QStringLiteral("Favorit"),
               QStringLiteral("hataltenpfad"), QStringLiteral("Dokumentname")};
    FCaptions = {QStringLiteral("C"), QStringLiteral("Datum"), QStringLiteral("F"), QStringLiteral("X"),
                 QStringLiteral("Dokumenten-Name")};
    FHints = {QStringLiteral("Color"), QStringLiteral("Datum der Erstellung oder des Importes des Dokument´s"),
              QStringLiteral("Favorit"), QStringLiteral("Das Dokument ist im Ursprungsl-Pfad verblieben"),
              QStringLiteral("Name des Dokuments")};
  }
  FTitles = FCaptions;
  // -1 marks a field with no source column, and its cells stay empty until MapColumns finds one.
  FSourceColumns.assign(static_cast<std::size_t>(FFields.size()), -1);
}

void TDocumentListGridModel::SetSourceModel(QAbstractItemModel* Source) {
  beginResetModel();
  // Dropping the old connections stops a previous source from still resetting this model.
  for (const auto& c : FConnections) disconnect(c);
  FConnections.clear();
  FSource = Source;
  if (Source != nullptr) {
    // Any change of the source's shape is taken as a new listing.
    const auto reset = [this] {
      beginResetModel();
      MapColumns();
      endResetModel();
    };
    FConnections.push_back(connect(Source, &QAbstractItemModel::modelReset, this, reset));
    FConnections.push_back(connect(Source, &QAbstractItemModel::rowsInserted, this, reset));
    FConnections.push_back(connect(Source, &QAbstractItemModel::rowsRemoved, this, reset));
    FConnections.push_back(connect(Source, &QAbstractItemModel::columnsInserted, this, reset));
    FConnections.push_back(connect(Source, &QAbstractItemModel::columnsRemoved, this, reset));
    FConnections.push_back(connect(Source, &QAbstractItemModel::layoutChanged, this, reset));
    FConnections.push_back(connect(Source, &QAbstractItemModel::headerDataChanged, this, reset));
    // Changed source indexes are not translated to grid indexes. The whole grid is reported as
    // changed, and nothing is reported when it has no rows.
    FConnections.push_back(connect(Source, &QAbstractItemModel::dataChanged, this,
                                   [this](const QModelIndex&, const QModelIndex&) {
                                     if (rowCount() > 0)
                                       emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
                                   }));
  }
  // With no source, every field maps to -1.
  MapColumns();
  endResetModel();
}

void TDocumentListGridModel::MapColumns() {
  for (int c = 0; c < FFields.size(); ++c) FSourceColumns[static_cast<std::size_t>(c)] = SourceColumn(FFields[c]);
}

// Returns the first source column whose horizontal header equals Field, or -1 when there is no
// source or no match. Each call scans every header.
int TDocumentListGridModel::SourceColumn(const QString& Field) const {
  if (FSource == nullptr) return -1;
  for (int c = 0; c < FSource->columnCount(); ++c)
    if (FSource->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().compare(Field, Qt::CaseInsensitive) == 0)
      return c;
  return -1;
}

void TDocumentListGridModel::SetTitle(int Column, const QString& Title) {
  // A column out of range is ignored.
  if (Column < 0 || Column >= FTitles.size()) return;
  FTitles[Column] = Title;
  emit headerDataChanged(Qt::Horizontal, Column, Column);
}

void TDocumentListGridModel::ResetTitles() {
  FTitles = FCaptions;
  emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(FTitles.size()) - 1);
}

void TDocumentListGridModel::SetFavouriteColour(int Colour) {
  FFavouriteColour = Colour;
  // The favourite colour shows in every flag cell, so the whole grid is repainted.
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// Looks up the column by name on each call rather than through the cache, so any source field can
// be read, shown in the grid or not. It falls back to the display value when the typed one is
// invalid.
QVariant TDocumentListGridModel::FieldValue(int Row, const QString& Field) const {
  const int column = SourceColumn(Field);
  if (FSource == nullptr || column < 0 || Row < 0 || Row >= FSource->rowCount()) return {};
  const QModelIndex at = FSource->index(Row, column);
  const QVariant typed = FSource->data(at, Qt::EditRole);
  return typed.isValid() ? typed : FSource->data(at, Qt::DisplayRole);
}

int TDocumentListGridModel::rowCount(const QModelIndex& Parent) const {
  // A flat table: a valid parent has no children.
  return Parent.isValid() || FSource == nullptr ? 0 : FSource->rowCount();
}

int TDocumentListGridModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FFields.size());
}

QVariant TDocumentListGridModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || FSource == nullptr) return {};
  const int column = FSourceColumns[static_cast<std::size_t>(Index.column())];
  if (column < 0) return {};
  const QModelIndex at = FSource->index(Index.row(), column);
  const bool colourCell = IsColourCell(FGrid, Index.column());
  switch (Role) {
    case Qt::DisplayRole:
      // Colour cells get empty text so that only their background shows.
      return colourCell ? QVariant(QString()) : ShownValue(*FSource, at);
    case Qt::BackgroundRole: {
      if (!colourCell) return {};
      QVariant value = FSource->data(at, Qt::EditRole);
      if (!value.isValid()) value = FSource->data(at, Qt::DisplayRole);
      // Column 0 holds a colour number, and a null value gives no background. The other colour
      // cells are flags.
      if (Index.column() == 0) return value.isNull() ? QVariant() : QVariant(ColourOfTColor(value.toInt()));
      return StoredBoolean(value) ? QVariant(ColourOfTColor(FFavouriteColour)) : QVariant();
    }
    case Qt::ToolTipRole:
      return FSource->data(at, Qt::ToolTipRole);
    default:
      return {};
  }
}

QVariant TDocumentListGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Section < 0 || Section >= FTitles.size())
    return QAbstractTableModel::headerData(Section, Orientation, Role);
  if (Role == Qt::DisplayRole) return FTitles[Section];
  // An empty hint, as every category column has, gives no tooltip.
  if (Role == Qt::ToolTipRole && !FHints[Section].isEmpty()) return FHints[Section];
  return {};
}
