// The events table behind its sort proxy: columns, headers, numeric and time-order sorting, and row replacement.
#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>
#include <gtest/gtest.h>

#include "console/events/EventsTableModel.hpp"

namespace kestrin::console {
namespace {

// One row as the model receives it, with the values in column order; most tests care only about
// the number and the time.
Mapping event(int number, const char* when, const char* phone = "0671234567",
              const char* description = "Доступ дозволено") {
  return Mapping::array({number, when, phone, description});
}

class EventsTableModelTest : public ::testing::Test {
 protected:
  // The proxy compares the values the model gives for SortRole; without this line it would compare
  // the display data instead.
  EventsTableModelTest() { proxy.setSourceModel(&model); proxy.setSortRole(EventsTableModel::SortRole); }

  // Column 0 of the proxy, top to bottom, as the table shows it.
  QStringList numbers() const {
    QStringList shown;
    for (int row = 0; row < proxy.rowCount(); ++row) shown << proxy.index(row, 0).data().toString();
    return shown;
  }

  // The testers are declared last, so they are destroyed before the models they watch. With fatal
  // reporting, a broken model rule ends the run at the change that caused it instead of leaving a
  // log line.
  EventsTableModel model;
  QSortFilterProxyModel proxy;
  QAbstractItemModelTester modelTester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
  QAbstractItemModelTester proxyTester{&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(EventsTableModelTest, AnEmptyLogHasNoRowsButKeepsItsColumns) {
  // Starts from one row, so that the first replacement by an empty value has something to remove.
  model.setRows(Mapping::array({event(1, "2026-03-01 10:00:00")}));
  // An empty array, an empty object and a default-constructed value all have to count as a log
  // without rows.
  for (const Mapping& empty : {Mapping::array(), Mapping::object(), Mapping()}) {
    SCOPED_TRACE(empty.dump());
    model.setRows(empty);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(proxy.rowCount(), 0);
    EXPECT_EQ(proxy.columnCount(), 4);
    EXPECT_EQ(proxy.headerData(3, Qt::Horizontal).toString(), "Подія");
  }
}

TEST_F(EventsTableModelTest, ShowsEachFieldUnderItsHeaderWithItsAlignmentAndNoEditing) {
  model.setRows(Mapping::array({event(7, "2026-03-01 10:00:00", "1234567890", "Користувача видалено")}));
  ASSERT_EQ(model.columnCount(), 4);
  const QStringList headers{"№", "Дата", "Телефон/RFID", "Подія"};
  const QStringList cells{"7", "2026-03-01 10:00:00", "1234567890", "Користувача видалено"};
  // The numbers are aligned right and the two middle columns centred. The invalid last entry means
  // that the model gives no alignment for the description and leaves it to the view.
  const QList<QVariant> alignments{int(Qt::AlignRight | Qt::AlignVCenter), int(Qt::AlignCenter),
                                   int(Qt::AlignCenter), QVariant()};
  for (int column = 0; column < 4; ++column) {
    SCOPED_TRACE(column);
    const QModelIndex cell = model.index(0, column);
    EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), headers[column]);
    EXPECT_EQ(cell.data().toString(), cells[column]);
    EXPECT_EQ(cell.data(Qt::TextAlignmentRole), alignments[column]);
    EXPECT_FALSE(model.flags(cell) & Qt::ItemIsEditable);
  }
}

TEST_F(EventsTableModelTest, AValueBeyondTheFourthIsNotShownAndAShortRowHasEmptyCells) {
  // The column count stays at four whatever the length of the rows: the first row here has five
  // values, the second two.
  model.setRows(Mapping::array({Mapping::array({1, "2026-03-01 10:00:00", "0671234567", "Зміна дати", "extra"}),
                                Mapping::array({2, "2026-03-01 10:00:01"})}));
  ASSERT_EQ(model.columnCount(), 4);
  EXPECT_FALSE(model.index(0, 4).isValid());
  EXPECT_EQ(model.index(0, 3).data().toString(), "Зміна дати");
  // The cell exists but its data is an invalid QVariant, not an empty string, so a missing value
  // can be told from a blank one.
  EXPECT_FALSE(model.index(1, 2).data().isValid());
  EXPECT_FALSE(model.index(1, 3).data().isValid());
}

struct SortCase {
  const char* name;
  int column;
  Qt::SortOrder order;
  QStringList expected;  // column 0 top to bottom
};

TEST_F(EventsTableModelTest, SortsNumbersNumericallyAndDateTimesInTimeOrder) {
  // Number order and time order differ here, and a text sort of the numbers would put 10 before 2.
  model.setRows(Mapping::array({event(10, "2026-01-15 08:00:00"), event(2, "2026-03-01 09:59:59"),
                                event(1, "2025-12-31 23:59:59"), event(3, "2026-03-01 10:00:00")}));
  // By time the order is 1 (December), 10 (January), 2 and 3 (March), where the last two lie one
  // second apart.
  const SortCase cases[] = {
      {"numbers ascending", 0, Qt::AscendingOrder, {"1", "2", "3", "10"}},
      {"numbers descending", 0, Qt::DescendingOrder, {"10", "3", "2", "1"}},
      {"date-times ascending", 1, Qt::AscendingOrder, {"1", "10", "2", "3"}},
      {"date-times descending", 1, Qt::DescendingOrder, {"3", "2", "10", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same proxy is sorted again in every pass, so each case starts from the order the
    // previous one left.
    proxy.sort(c.column, c.order);
    EXPECT_EQ(numbers(), c.expected);
  }
}

TEST_F(EventsTableModelTest, NewRowsTakeTheirPlacesInTheProxysSort) {
  model.setRows(Mapping::array({event(1, "2026-03-01 10:00:00"), event(2, "2025-12-31 23:59:59")}));
  // Sorted before the new rows arrive and not again afterwards, so the proxy has to place them
  // itself. Event 4 of 2027 goes to the top and event 3 of February between 1 and 2.
  proxy.sort(1, Qt::DescendingOrder);
  model.setRows(Mapping::array({event(1, "2026-03-01 10:00:00"), event(2, "2025-12-31 23:59:59"),
                                event(3, "2026-02-10 12:00:00"), event(4, "2027-01-01 00:00:00")}));
  EXPECT_EQ(proxy.sortColumn(), 1);
  EXPECT_EQ(proxy.sortOrder(), Qt::DescendingOrder);
  EXPECT_EQ(numbers(), (QStringList{"4", "1", "3", "2"}));
}

TEST_F(EventsTableModelTest, ReplacingTheRowsLeavesNoIndexPointingIntoThem) {
  model.setRows(Mapping::array({event(1, "2026-03-01 10:00:00"), event(2, "2026-03-01 10:00:01"),
                                event(3, "2026-03-01 10:00:02")}));
  // Persistent indexes are used because the model keeps them up to date, while a plain QModelIndex
  // would go stale unnoticed. Both point to the third row, which the one-row replacement no longer
  // has, so they must turn invalid in the model and in the proxy alike.
  const QPersistentModelIndex kept(model.index(2, 3));
  const QPersistentModelIndex keptInProxy(proxy.index(2, 3));
  model.setRows(Mapping::array({event(1, "2026-03-01 10:00:00")}));
  EXPECT_FALSE(kept.isValid());
  EXPECT_FALSE(keptInProxy.isValid());
}

}  // namespace
}  // namespace kestrin::console
