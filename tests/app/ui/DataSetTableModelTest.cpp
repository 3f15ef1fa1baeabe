// The grid model over a real query of a database file: rows read on demand
// (100,000 rows, a bounded cache, the query neither moved nor its sources told),
// the current row in step both ways with the query and a view, the data change
// once per row change, disabled controls, a reopened query, and the colour
// cells' delegate.
#include "platform/ui/DataSetTableModel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QStandardItemModel>
#include <QTableView>
#include <memory>
#include <string>

#include "QtTestSupport.h"
#include "access/DatabaseTestSupport.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/base/ZDXAdvFieldDefs.h"
#include "engine/access/base/ZDXAdvIndexDefs.h"
#include "engine/access/components/ZDXQuery.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/access/components/ZDXTable.h"
#include "platform/data/DBTypes.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/ui/ColourCellDelegate.h"
#include "tests/platform/VectorDataSet.h"

namespace {

constexpr int kRows = 100000;

// One database file with the table ITEMS (ID 1..kRows, NAME "Name <ID>", EVEN),
// made once for the suite.
class DataSetTableModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Folder = new Folder_;
    Folder->SetUp();
    Folder->CreateFile("grid.zdx");
    Db = Folder->MakeDatabase("GridDb", Folder->Path("grid.zdx")).release();
    Db->Open();
    TZDXTable t;
    t.SetDatabaseName("GridDb");
    t.SetTableName("ITEMS");
    t.AdvFieldDefs().Add("ID", aftInteger, 0, true);
    t.AdvFieldDefs().Add("NAME", aftString, 20, false);
    t.AdvFieldDefs().Add("EVEN", aftBoolean, 0, false);
    t.AdvIndexDefs().Add("PK", "ID", data::ixPrimary | data::ixUnique);
    t.CreateTable();
    t.Open();
    Db->StartTransaction();
    for (int i = 1; i <= kRows; ++i) {
      t.Append();
      t.FieldByName("ID").SetAsInteger(i);
      t.FieldByName("NAME").SetAsString("Name " + std::to_string(i));
      t.FieldByName("EVEN").SetAsBoolean(i % 2 == 0);
      t.Post();
    }
    Db->Commit(true);
  }
  static void TearDownTestSuite() {
    delete Db;
    Db = nullptr;
    ZDXDefaultSession()->DropConnections();
    Folder->TearDown();
    delete Folder;
    Folder = nullptr;
  }

  void SetUp() override {
    query_.SetDatabaseName("GridDb");
    Open("select ID, NAME, EVEN from ITEMS order by ID");
    source_.SetDataSet(&query_);
    other_.SetDataSet(&query_);
    other_.OnDataChange = [this](data::TDataSource&, data::TField*) { ++otherChanges_; };
    model_.SetDataSource(&source_);
    QObject::connect(&model_, &TDataSetTableModel::DataChange, [this] { ++dataChanges_; });
    otherChanges_ = 0;
    dataChanges_ = 0;
  }

  void Open(const std::string& Sql) {
    query_.Close();
    query_.SQL().SetText(Sql);
    query_.Open();
  }

  QString Text(int Row, int Column) { return model_.index(Row, Column).data().toString(); }

  struct Folder_ : accesstest::DatabaseFolderTest {
    void SetUp() override { DatabaseFolderTest::SetUp(); }
    void TearDown() override { DatabaseFolderTest::TearDown(); }
    void TestBody() override {}
    using DatabaseFolderTest::CreateFile;
    using DatabaseFolderTest::MakeDatabase;
    using DatabaseFolderTest::Path;
  };
  static inline Folder_* Folder = nullptr;
  static inline TZDXDatabase* Db = nullptr;

  TZDXQuery query_;
  data::TDataSource source_;
  data::TDataSource other_;  // another follower of the query, as a form's handler
  TDataSetTableModel model_;
  int otherChanges_ = 0;
  int dataChanges_ = 0;
};

TEST_F(DataSetTableModelTest, RowsAreReadOnDemand) {
  EXPECT_EQ(model_.rowCount(), kRows);
  EXPECT_EQ(model_.columnCount(), 3);
  EXPECT_EQ(model_.FieldNames(), (QStringList{"ID", "NAME", "EVEN"}));
  EXPECT_EQ(model_.headerData(1, Qt::Horizontal).toString(), "NAME");
  EXPECT_EQ(model_.CachedRows(), 0);

  struct Case {
    int Row;
    const char* Name;
  };
  for (const Case c : {Case{99999, "Name 100000"}, Case{0, "Name 1"}, Case{50000, "Name 50001"},
                       Case{63, "Name 64"}, Case{64, "Name 65"}, Case{99936, "Name 99937"}}) {
    SCOPED_TRACE(c.Row);
    EXPECT_EQ(Text(c.Row, 1), c.Name);
    EXPECT_EQ(model_.index(c.Row, 0).data(Qt::EditRole), QVariant(c.Row + 1));
    EXPECT_EQ(model_.index(c.Row, 2).data(Qt::EditRole), QVariant((c.Row + 1) % 2 == 0));
  }
  EXPECT_LE(model_.CachedRows(), 6 * TDataSetTableModel::BlockSize);

  // Reading every row keeps no more than the cache's bound.
  for (int row = 0; row < kRows; row += 97)
    ASSERT_EQ(model_.index(row, 0).data(Qt::EditRole).toInt(), row + 1);
  EXPECT_LE(model_.CachedRows(), TDataSetTableModel::MaxBlocks * TDataSetTableModel::BlockSize);

  // The query stayed on its record and nobody was told of the reads.
  EXPECT_EQ(query_.RecNo(), 1);
  EXPECT_EQ(query_.State(), data::dsBrowse);
  EXPECT_EQ(otherChanges_, 0);
  EXPECT_EQ(dataChanges_, 0);
  EXPECT_EQ(model_.CurrentRow(), 0);
}

// A view scrolled to the end reads the rows it shows, not the list.
TEST_F(DataSetTableModelTest, ViewReadsOnlyWhatItShows) {
  QTableView view;
  view.setModel(&model_);
  model_.FollowView(&view);
  view.resize(400, 300);
  view.show();
  view.scrollToBottom();
  QTest::qWait(20);
  view.grab();  // paints the rows in view
  EXPECT_GT(model_.CachedRows(), 0);
  EXPECT_LE(model_.CachedRows(), 3 * TDataSetTableModel::BlockSize);
  EXPECT_EQ(query_.RecNo(), 1);
  EXPECT_EQ(otherChanges_, 0);
}

TEST_F(DataSetTableModelTest, CurrentRowFollowsBothWays) {
  QTableView view;
  view.setModel(&model_);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  model_.FollowView(&view);
  view.resize(400, 300);
  view.show();
  int rowSignals = 0;
  QObject::connect(&model_, &TDataSetTableModel::CurrentRowChanged, [&](int) { ++rowSignals; });

  // The query moves: the model and the view follow, one data change per move.
  query_.MoveBy(5);
  EXPECT_EQ(model_.CurrentRow(), 5);
  EXPECT_EQ(view.currentIndex().row(), 5);
  query_.Next();
  query_.Next();
  EXPECT_EQ(model_.CurrentRow(), 7);
  EXPECT_EQ(rowSignals, 3);
  EXPECT_EQ(dataChanges_, 3);

  // A click on a row moves the query there.
  const QRect second = view.visualRect(model_.index(2, 1));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(query_.RecNo(), 3);
  EXPECT_EQ(query_.FieldByName("NAME").AsString(), "Name 3");
  EXPECT_EQ(model_.CurrentRow(), 2);
  // Keys in the view, and a jump far down the list.
  QTest::keyClick(view.viewport(), Qt::Key_Down);
  EXPECT_EQ(query_.RecNo(), 4);
  view.setCurrentIndex(model_.index(77777, 0));
  EXPECT_EQ(query_.RecNo(), 77778);
  EXPECT_EQ(query_.FieldByName("NAME").AsString(), "Name 77778");
  QTest::keyClick(view.viewport(), Qt::Key_Up);
  EXPECT_EQ(query_.RecNo(), 77777);
  EXPECT_EQ(Text(77776, 1), "Name 77777");
  EXPECT_EQ(query_.RecNo(), 77777);
  // Last and First.
  query_.Last();
  EXPECT_EQ(view.currentIndex().row(), kRows - 1);
  query_.First();
  EXPECT_EQ(view.currentIndex().row(), 0);
}

// With controls disabled the model neither follows nor reads; enabling them
// brings it up to date with one data change.
TEST_F(DataSetTableModelTest, DisabledControls) {
  EXPECT_EQ(Text(0, 1), "Name 1");
  query_.DisableControls();
  query_.MoveBy(3);
  EXPECT_EQ(model_.CurrentRow(), 0);
  EXPECT_EQ(Text(0, 1), "Name 1");  // cached
  EXPECT_EQ(Text(5000, 1), "");     // not read while disabled
  EXPECT_EQ(query_.RecNo(), 4);
  EXPECT_EQ(dataChanges_, 0);
  query_.EnableControls();
  EXPECT_EQ(model_.CurrentRow(), 3);
  EXPECT_EQ(dataChanges_, 1);
  EXPECT_EQ(Text(5000, 1), "Name 5001");
  EXPECT_EQ(query_.RecNo(), 4);
}

// A query opened again with another text gives the model its rows and columns.
TEST_F(DataSetTableModelTest, ReopenedQuery) {
  int resets = 0;
  QObject::connect(&model_, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QTableView view;
  view.setModel(&model_);
  model_.FollowView(&view);
  EXPECT_EQ(view.currentIndex().row(), 0);
  EXPECT_EQ(Text(10, 1), "Name 11");
  Open("select NAME from ITEMS where ID > 99990 order by ID desc");
  EXPECT_GE(resets, 1);
  EXPECT_EQ(view.currentIndex().row(), 0);
  EXPECT_EQ(model_.rowCount(), 10);
  EXPECT_EQ(model_.FieldNames(), QStringList{"NAME"});
  EXPECT_EQ(Text(0, 0), "Name 100000");
  EXPECT_EQ(Text(9, 0), "Name 99991");
  EXPECT_EQ(Text(10, 0), "");
  EXPECT_EQ(model_.CurrentRow(), 0);
  Open("select NAME from ITEMS where ID < 0");
  EXPECT_EQ(model_.rowCount(), 0);
  EXPECT_EQ(model_.CurrentRow(), -1);
  EXPECT_FALSE(view.currentIndex().isValid());
  query_.Close();
  EXPECT_EQ(model_.rowCount(), 0);
  EXPECT_EQ(model_.columnCount(), 0);
}

// A read that fails (a damaged page, say) shows empty cells; the dataset is
// back on its record and browsing, and the next read works.
TEST(DataSetTableModel, FailedReadLeavesTheDataSetAsItWas) {
  datatest::TVectorDataSet ds;
  ds.FieldDefs().Add("ID", ftInteger);
  ds.FieldDefs().Add("Name", ftString, 20);
  ds.Open();
  for (int i = 1; i <= 200; ++i) ds.AppendRecord({datatest::I(i), datatest::S("Zeile")});
  ds.First();
  ds.MoveBy(2);
  data::TDataSource source;
  source.SetDataSet(&ds);
  TDataSetTableModel model;
  model.SetDataSource(&source);
  ASSERT_EQ(model.rowCount(), 200);
  ASSERT_EQ(model.CurrentRow(), 2);
  ds.FailReads = 1;
  EXPECT_FALSE(model.index(150, 0).data(Qt::EditRole).isValid());
  EXPECT_EQ(ds.State(), data::dsBrowse);
  EXPECT_EQ(ds.BlockReadSize(), 0);
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 3);
  EXPECT_EQ(model.index(150, 0).data(Qt::EditRole), QVariant(151));
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 3);
  EXPECT_EQ(model.CurrentRow(), 2);
}

// A colour cell is filled with its colour edge to edge, also in a selected row,
// and shows no text; a plain cell is drawn as usual.
TEST(ColourCellDelegate, FillsTheCellInASelectedRow) {
  QStandardItemModel model(2, 2);
  for (int row = 0; row < 2; ++row) {
    model.setData(model.index(row, 0), QColor(255, 154, 53), Qt::BackgroundRole);
    model.setData(model.index(row, 1), "Text");
  }
  QTableView view;
  view.setModel(&model);
  view.setItemDelegate(new TColourCellDelegate(&view));
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.resize(300, 200);
  view.show();
  view.selectRow(1);
  const QImage image = view.viewport()->grab().toImage();
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    const QRect cell = view.visualRect(model.index(row, 0));
    for (const QPoint p :
         {cell.center(), cell.topLeft() + QPoint(1, 1), cell.bottomRight() - QPoint(1, 1)}) {
      EXPECT_EQ(image.pixelColor(p), QColor(255, 154, 53));
    }
    const QRect plain = view.visualRect(model.index(row, 1));
    EXPECT_NE(image.pixelColor(plain.center() + QPoint(plain.width() / 3, 0)),
              QColor(255, 154, 53));
  }
}

}  // namespace
