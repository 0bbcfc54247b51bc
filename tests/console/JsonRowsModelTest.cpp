// The shared base of the table models: how a new list of rows is announced to the views, and the column table.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "console/events/EventsTableModel.hpp"

namespace kestrin::console {
namespace {

// Rows of the events table whose description is the given text, numbered from 1.
Mapping rowsOf(const QStringList& descriptions) {
  Mapping rows = Mapping::array();
  for (int i = 0; i < descriptions.size(); ++i) {
    // The number follows the position and the middle fields are fixed, so two lists differ in a
    // common row only where their descriptions differ. For example, "a" and "x" in first place
    // give rows that both start with 1.
    rows.push_back(Mapping::array({i + 1, "2026-03-01 10:00:00", "0671234567", utf8(descriptions[i])}));
  }
  return rows;
}

// What the model announced, as "removed 2-3", "inserted 4-4", "changed 0-1" in order of emission.
class Announcements {
 public:
  // The lambdas keep `this` and are connected without a context object, so the model must announce
  // nothing once this recorder is gone. In the test the recorder is declared after the model and
  // is therefore destroyed before it.
  explicit Announcements(QAbstractItemModel& model) {
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [this](const QModelIndex&, int first, int last) { add("removed", first, last); });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [this](const QModelIndex&, int first, int last) { add("inserted", first, last); });
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [this, &model](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                       EXPECT_EQ(topLeft.column(), 0);
                       EXPECT_EQ(bottomRight.column(), model.columnCount() - 1) << "a whole row is announced";
                       add("changed", topLeft.row(), bottomRight.row());
                     });
    // No case expects these two: they are recorded so that a model which refreshes everything at
    // once fails the comparison.
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this] { seen << "layout"; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { seen << "reset"; });
  }
  QStringList seen;

 private:
  void add(const char* what, int first, int last) {
    seen << QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(first).arg(last);
  }
};

// `after` is a Mapping and not a list of texts, so that a case can also hand the model something
// that is no list.
struct UpdateCase {
  const char* name;
  QStringList before;
  Mapping after;
  QStringList announced;
};

TEST(JsonRowsModelTest, ANewListIsAnnouncedAsRemovedOrInsertedRowsThenTheChangedRows) {
  const QStringList abcd{"a", "b", "c", "d"};
  // Rows are compared by position. From a, b, c, d to a, x, c the surplus row 3 goes first, then
  // row 1 differs: "removed 3-3", "changed 1-1". Neighbouring changed rows share one announcement,
  // so x, b, y, z gives 0-0 and 2-3.
  const UpdateCase cases[] = {
      {"the same rows", abcd, rowsOf(abcd), {}},
      {"rows appended", {"a", "b"}, rowsOf(abcd), {"inserted 2-3"}},
      {"rows removed from the end", abcd, rowsOf({"a", "b"}), {"removed 2-3"}},
      {"two runs of changed rows", abcd, rowsOf({"x", "b", "y", "z"}), {"changed 0-0", "changed 2-3"}},
      {"shorter and changed", abcd, rowsOf({"a", "x", "c"}), {"removed 3-3", "changed 1-1"}},
      {"longer and changed", {"a", "b"}, rowsOf({"x", "b", "c"}), {"inserted 2-2", "changed 0-0"}},
      {"from no rows", {}, rowsOf({"a"}), {"inserted 0-0"}},
      {"to no rows", abcd, Mapping::array(), {"removed 0-3"}},
      {"anything but a list gives no rows", abcd, Mapping::object(), {"removed 0-3"}},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    EventsTableModel model;
    // Attached before the first rows are set, so Qt's own consistency checks cover both calls of
    // setRows and stop the program on a breach.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows(rowsOf(c.before));
    // Created after the first list is in place, so that only the step from `before` to `after` is
    // recorded.
    Announcements announcements(model);
    model.setRows(c.after);
    EXPECT_EQ(announcements.seen, c.announced);
    EXPECT_EQ(model.rows(), c.after.is_array() ? c.after : Mapping::array());
  }
}

TEST(JsonRowsModelTest, AKeptRowHoldsItsOldValuesUntilItsChangeIsAnnounced) {
  EventsTableModel model;
  model.setRows(rowsOf({"a", "b"}));
  QStringList seenAtInsertion;
  // The values are read inside the signal, as a view would read them. At that moment the new row
  // "c" is present while row 0 still shows "a"; "x" may appear only with its own dataChanged.
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] {
    for (int row = 0; row < model.rowCount(); ++row) seenAtInsertion << model.index(row, 3).data().toString();
  });
  model.setRows(rowsOf({"x", "b", "c"}));
  EXPECT_EQ(seenAtInsertion, (QStringList{"a", "b", "c"}));
  EXPECT_EQ(model.index(0, 3).data().toString(), "x");
}

TEST(JsonRowsModelTest, TheColumnTableGivesTheCountTitlesAndAlignmentWithoutRows) {
  EventsTableModel model;
  // An assertion, because the loop below uses the column number as an index into columns().
  ASSERT_EQ(model.columnCount(), static_cast<int>(model.columns().size()));
  for (int column = 0; column < model.columnCount(); ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), model.columns()[column].header);
  }
  // The table has columns 0 to 3. Section 4 falls through to Qt's default header, which counts
  // from one and so gives 5.
  EXPECT_EQ(model.headerData(4, Qt::Horizontal).toString(), "5") << "past the table: Qt's section number";
  model.setRows(rowsOf({"a"}));
  EXPECT_EQ(model.rowCount(model.index(0, 0)), 0) << "a cell has no children";
  EXPECT_EQ(model.columnCount(model.index(0, 0)), 0);
}

}  // namespace
}  // namespace kestrin::console
