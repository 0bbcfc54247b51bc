// The users table model: cells derived from the stored rows, rows replaced in place, records read back.
#include <QAbstractItemModelTester>
#include <QBrush>
#include <QColor>
#include <QPersistentModelIndex>
#include <gtest/gtest.h>

#include "UsersTestHelpers.hpp"
#include "console/users/UserTableModel.hpp"

namespace kestrin::console {
namespace {

using users_test::userRow;
using users_test::UserRowSpec;

// Feeds hand-made user rows to the table model and checks what its cells, headers and records give
// back. The shared helpers build the rows, setRows() puts them into the fixture's model, and the
// tests read them through index() and data(), headerData(), getUserRecord() or rows(). A model
// tester attached to the same model watches the signals of every update. Colours are compared as
// text: this helper turns a brush into "#rrggbb" and a role without a value into "none".
QString colourOf(const QVariant& brush) {
  return brush.isValid() ? brush.value<QBrush>().color().name() : QStringLiteral("none");
}

class UserTableModelTest : public ::testing::Test {
 protected:
  UserTableModel model;
  // Declared after the model, so it is built once the model exists and destroyed before it. In
  // Fatal mode an inconsistent signal or index aborts the run, so the setRows() calls in the tests
  // also exercise the model's row insertions and removals.
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// The colours are written as colourOf() returns them, so "none" demands that the model give no
// brush for that role, not a default one.
struct CellCase {
  const char* what;
  UserRowSpec row;
  int column;
  QVariant text;
  QString background;
  QString foreground;
};

// Odd values fall back instead of failing: types 5 and -1 share the unidentified text and
// background, and whitelist 2 reads as refused, like 0. For the ID, status 1 or 2 gives #ffb09a,
// as does action 4 with status 0, while action 0 or 1 with status 0 leaves the cell uncoloured.
TEST_F(UserTableModelTest, CellsShowTextsAndColoursDerivedFromTheStoredValues) {
  const CellCase cases[] = {
      {"normal type", {.user_type = 0}, 3, QStringLiteral("Постійний"), "#f2f3f4", "none"},
      {"temporary type", {.user_type = 1}, 3, QStringLiteral("Тимчасовий"), "#808080", "none"},
      {"commercial type", {.user_type = 2}, 3, QStringLiteral("Комерційний"), "#c0c0c0", "none"},
      {"unknown type 5", {.user_type = 5}, 3, QStringLiteral("Неідентифікований"), "#f6989d", "none"},
      {"unknown type -1", {.user_type = -1}, 3, QStringLiteral("Неідентифікований"), "#f6989d", "none"},
      {"allowed", {.whitelist = 1}, 6, QStringLiteral("Дозволено"), "none", "#008000"},
      {"refused", {.whitelist = 0}, 6, QStringLiteral("Заборонено"), "none", "#ff0000"},
      {"whitelist 2", {.whitelist = 2}, 6, QStringLiteral("Заборонено"), "none", "#ff0000"},
      {"ID of a NEW row", {.user_id = 7, .action = 1, .status = 1}, 1, 7LL, "#ffb09a", "none"},
      {"ID of a SENT row", {.user_id = 7, .action = 2, .status = 2}, 1, 7LL, "#ffb09a", "none"},
      {"ID of a waiting temporary user", {.user_id = 7, .action = 4, .status = 0}, 1, 7LL, "#ffb09a", "none"},
      {"ID of a confirmed row", {.user_id = 7, .action = 0, .status = 0}, 1, 7LL, "none", "none"},
      {"ID of a confirmed added row", {.user_id = 7, .action = 1, .status = 0}, 1, 7LL, "none", "none"},
      {"phone as stored", {.phone = "00000000Ab"}, 2, QStringLiteral("00000000Ab"), "none", "none"},
      {"daily attempts", {.daily_attempts = 12}, 4, 12LL, "none", "none"},
      {"left attempts", {.left_attempts = 3}, 5, 3LL, "none", "none"},
      {"note 1 as stored", {.note_1 = "Квартира 5, \"зелена\""}, 7, QStringLiteral("Квартира 5, \"зелена\""), "none",
       "none"},
      {"note 2 as stored", {.note_2 = "гараж"}, 8, QStringLiteral("гараж"), "none", "none"},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The model is reused, so from the second case on this replaces one stored row by another, and
    // a value kept from the case before would show up as a failure.
    model.setRows(Mapping::array({userRow(c.row)}));
    const QModelIndex cell = model.index(0, c.column);
    EXPECT_EQ(cell.data(Qt::DisplayRole), c.text);
    EXPECT_EQ(colourOf(cell.data(Qt::BackgroundRole)), c.background);
    EXPECT_EQ(colourOf(cell.data(Qt::ForegroundRole)), c.foreground);
  }
}

struct UnpushableCase {
  const char* what;
  UserRowSpec row;
  QString tip;  // empty: a user the service can push
};

// The error colour outranks the waiting colour: the short phone row has action 1 and status 1,
// which would otherwise give #ffb09a, yet its ID must be #f6989d.
TEST_F(UserTableModelTest, AStoredUserTheServiceCannotPushHasARedIdThatSaysWhy) {
  const QString prefix = QStringLiteral("Користувача не можна надіслати на пристрій: ");
  const UnpushableCase cases[] = {
      {"short phone", {.phone = "05011", .action = 1, .status = 1},
       prefix + QStringLiteral("телефон «05011» — не 10 шістнадцяткових символів")},
      {"type 5", {.user_type = 5}, prefix + QStringLiteral("тип користувача 5 — не 0, 1 чи 2")},
      {"daily count 1000", {.daily_attempts = 1000}, prefix + QStringLiteral("денна кількість 1000 — не від 0 до 999")},
      {"a pushable user waiting", {.action = 1, .status = 1}, QString()},
  };
  for (const UnpushableCase& c : cases) {
    SCOPED_TRACE(c.what);
    model.setRows(Mapping::array({userRow(c.row)}));
    const QModelIndex id = model.index(0, UserTableModel::UserId);
    // An invalid variant also converts to an empty string, so a pushable user passes with either
    // no tooltip or an empty one.
    EXPECT_EQ(id.data(Qt::ToolTipRole).toString(), c.tip);
    EXPECT_EQ(colourOf(id.data(Qt::BackgroundRole)), c.tip.isEmpty() ? "#ffb09a" : "#f6989d");
    // The reason belongs to the ID cell, even in the case where the phone is the value at fault.
    EXPECT_FALSE(model.index(0, UserTableModel::Phone).data(Qt::ToolTipRole).isValid());
  }
}

// Compared as text, "10" would come before "9"; a LongLong in the display role keeps numeric
// order.
TEST_F(UserTableModelTest, TheIdIsAnIntegerSoThatItSortsNumerically) {
  model.setRows(Mapping::array({userRow({.user_id = 10})}));
  const QVariant id = model.index(0, UserTableModel::UserId).data();
  EXPECT_EQ(id.userType(), QMetaType::LongLong);
  EXPECT_EQ(id.toLongLong(), 10);
}

TEST_F(UserTableModelTest, HeadersAndAlignmentFollowTheColumnTable) {
  model.setRows(Mapping::array({userRow({})}));
  // The line breaks, and the space before one of them, are part of the header texts and must match
  // exactly.
  const std::pair<int, const char*> headers[] = {{1, "ID"},
                                                 {2, "Телефон/RFID"},
                                                 {3, "Тип \nкористувача"},
                                                 {4, "Дення кількість\nактивувань"},
                                                 {5, "Залишилось\nактивувань"},
                                                 {6, "Дозвіл"},
                                                 {7, "Нотатка 1"},
                                                 {8, "Нотатка 2"}};
  for (const auto& [column, header] : headers) {
    EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), QString::fromUtf8(header)) << column;
  }
  const std::pair<int, int> alignments[] = {
      {1, Qt::AlignRight | Qt::AlignVCenter}, {2, Qt::AlignRight | Qt::AlignVCenter}, {3, Qt::AlignCenter},
      {4, Qt::AlignCenter}, {5, Qt::AlignCenter}, {6, Qt::AlignCenter}, {7, Qt::AlignLeft}, {8, Qt::AlignLeft}};
  for (const auto& [column, alignment] : alignments) {
    EXPECT_EQ(model.index(0, column).data(Qt::TextAlignmentRole).toInt(), alignment) << column;
  }
  // Together the two loops cover the 15 columns: 0 and 9 to 14 are hidden, 1 to 8 are shown.
  for (int column : {0, 9, 10, 11, 12, 13, 14}) EXPECT_TRUE(model.columns()[column].hidden) << column;
  for (int column = 1; column <= 8; ++column) EXPECT_FALSE(model.columns()[column].hidden) << column;
}

// Columns and headers are checked before the first setRows(), then the column count again after a
// filled list is emptied, so neither may depend on there being a row.
TEST_F(UserTableModelTest, AnEmptyListHasNoRowsButKeepsTheColumnsAndTheirHeaders) {
  EXPECT_EQ(model.columnCount(), 15);
  EXPECT_EQ(model.headerData(UserTableModel::Phone, Qt::Horizontal).toString(), "Телефон/RFID");
  model.setRows(Mapping::array({userRow({})}));
  model.setRows(Mapping::array());
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 15);
}

// A persistent index shows how the update is done: a model reset would invalidate it, while
// changing cells in place and adding or removing rows at the end keeps it at row 2.
TEST_F(UserTableModelTest, AnUpdateKeepsRowPositionsWhileTheListGrowsAndShrinks) {
  model.setRows(users_test::rowsWithIds({1, 2, 3, 4}));
  const QPersistentModelIndex third(model.index(2, UserTableModel::Phone));

  Mapping changed = users_test::rowsWithIds({1, 2, 3, 4, 5, 6});
  // The column enum is also the position of the value inside a stored row, so a test can change
  // one field directly.
  changed[2][UserTableModel::Status] = 1;
  model.setRows(changed);
  EXPECT_EQ(model.rowCount(), 6);
  EXPECT_EQ(third.row(), 2);
  EXPECT_EQ(model.index(2, UserTableModel::UserId).data(Qt::BackgroundRole).value<QBrush>().color().name(),
            "#ffb09a");

  // Six rows become three. Row 2 held ID 3 and now holds ID 9, so the index stays where it was and
  // shows the new user's phone: it follows the position, not the user.
  model.setRows(users_test::rowsWithIds({1, 2, 9}));
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(third.row(), 2);
  EXPECT_EQ(third.data().toString(), "0500000009");

  // With one row left, row 2 itself is removed, and that must invalidate the index.
  model.setRows(users_test::rowsWithIds({1}));
  EXPECT_FALSE(third.isValid());
}

TEST_F(UserTableModelTest, RecordsAreReadBackByPositionAndTheListIsKeptAsReceived) {
  const Mapping rows = Mapping::array(
      {userRow({.row_id = 4, .user_id = 12, .phone = "ABCDEF0123", .user_type = 2, .daily_attempts = 5,
                .left_attempts = 4, .whitelist = 0, .note_1 = "a", .note_2 = "b", .working_days = "1;2",
                .working_hours = "09:00;18:00", .action = 2, .status = 1}),
       userRow({.row_id = 5, .user_id = 3})});
  model.setRows(rows);
  const auto record = model.getUserRecord(0);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->row_id, 4);
  EXPECT_EQ(record->user_id, 12);
  EXPECT_EQ(record->phone, "ABCDEF0123");
  EXPECT_EQ(record->user_type, 2);
  EXPECT_EQ(record->daily_attempts, 5);
  EXPECT_EQ(record->left_attempts, 4);
  EXPECT_EQ(record->whitelist, 0);
  EXPECT_EQ(record->note_1, "a");
  EXPECT_EQ(record->note_2, "b");
  EXPECT_EQ(record->working_days, "1;2");
  EXPECT_EQ(record->working_hours, "09:00;18:00");
  EXPECT_EQ(record->action, 2);
  EXPECT_EQ(record->status, 1);
  // Two rows are stored, so 2 is the first position past the end; it and -1 give an empty optional
  // instead of a record.
  EXPECT_FALSE(model.getUserRecord(2));
  EXPECT_FALSE(model.getUserRecord(-1));
  // The list must come back equal to the one passed in, with no value normalised or reordered on
  // the way.
  EXPECT_EQ(model.rows(), rows);
}

// After emptying, rows() has to equal an empty array, so no user of the earlier list can be read
// from it.
TEST_F(UserTableModelTest, AnEmptyListForgetsEveryRow) {
  model.setRows(users_test::rowsWithIds({1, 2}));
  model.setRows(Mapping::array());
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.rows(), Mapping::array());
}

}  // namespace
}  // namespace kestrin::console
