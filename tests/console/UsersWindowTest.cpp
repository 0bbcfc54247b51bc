// The users view: top bar, table settings, search, the user flows, menus, device commands and the help window.
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "UsersTestHelpers.hpp"
#include "console/help/HelpWindow.hpp"
#include "console/users/UserDlg.hpp"
#include "console/users/UsersWindow.hpp"

namespace kestrin::console {
namespace {

using users_test::rowsWithIds;
using users_test::userRow;

constexpr const char* kImei = "350000000000021";

// Runs the view without a service: each request it emits lands in `sent`, and the tests play the
// answering side themselves by calling updateModel() or addUserDlg(). Dialog answers are armed
// before the action that opens the dialog, because that action returns only after the dialog has
// closed.
class UsersWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Connected before setup() so that a request sent by setup() itself would be recorded too.
    QObject::connect(&window, &UsersWindow::sendDataSignal,
                     [this](const Mapping& request) { sent.push_back(request); });
    window.resize(1100, 500);
    window.show();
    window.setup(3, kImei, QStringLiteral("Шлагбаум"));
  }
  void TearDown() override { users_test::forgetPendingAnswers(); }

  template <typename T>
  T* child(const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QTableView* table() { return child<QTableView>("usersTable"); }
  QLineEdit* search() { return child<QLineEdit>("searchEdit"); }

  // The IDs of the shown rows, top to bottom.
  QList<qint64> shownIds() {
    // Reads the model the table displays, so the result reflects the view's sorting and filtering
    // and not the order in which the rows were passed in.
    QList<qint64> ids;
    for (int row = 0; row < table()->model()->rowCount(); ++row)
      ids << table()->model()->index(row, 1).data().toLongLong();
    return ids;
  }
  QPoint rowCentre(int row) {
    const QModelIndex index = table()->model()->index(row, 2);
    // visualRect() is relative to the viewport, so a row scrolled out of sight would give a point
    // that no click can reach. Row 149 of the scrolling test depends on this.
    table()->scrollTo(index);
    return table()->visualRect(index).center();
  }
  void clickRow(int row, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(table()->viewport(), button, {}, rowCentre(row));
  }
  std::optional<qint64> selectedId() {
    // Asks for column 1 of the selected rows, the user ID. The table allows a single selected row,
    // so the first entry is the whole selection.
    const QModelIndexList rows = table()->selectionModel()->selectedRows(1);
    if (rows.isEmpty()) return std::nullopt;
    return rows.first().data().toLongLong();
  }
  // The editor the flow opened, answered by `act`.
  static std::shared_ptr<users_test::Seen> inEditor(std::function<void(UserDlg*)> act) {
    return users_test::onActiveModal([act](QWidget* widget) {
      auto* editor = qobject_cast<UserDlg*>(widget);
      // A wrong dialog is closed as well as reported; left open, it would keep the test inside its
      // modal loop.
      if (editor == nullptr) {
        ADD_FAILURE() << "the active dialog is not the user editor";
        widget->close();
        return;
      }
      act(editor);
    });
  }
  static QLineEdit* line(UserDlg* editor, const char* name) {
    return editor->findChild<QLineEdit*>(QString::fromLatin1(name));
  }
  // Presses the real button instead of calling accept(), so whatever the editor does on saving
  // takes part in the test, such as its question before overwriting an ID.
  static void save(UserDlg* editor) {
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("acceptButton")), Qt::LeftButton);
  }

  UsersWindow window;
  std::vector<Mapping> sent;
};

TEST_F(UsersWindowTest, SetupShowsTheNameAndImeiAndAnEmptyNameShowsTheImei) {
  EXPECT_EQ(child<QLabel>("nameLabel")->text(), "Шлагбаум");
  EXPECT_EQ(child<QLabel>("imeiLabel")->text(), "IMEI: 350000000000021");
  EXPECT_EQ(window.imei(), kImei);
  EXPECT_EQ(window.name(), "Шлагбаум");
  EXPECT_EQ(window.deviceRowId(), 3);
  // A second setup() replaces the row id, IMEI and name together; with no name to show, the label
  // falls back to the IMEI.
  window.setup(4, QStringLiteral("350000000000022"), QString());
  EXPECT_EQ(child<QLabel>("nameLabel")->text(), "350000000000022");
  EXPECT_TRUE(sent.empty());
}

TEST_F(UsersWindowTest, AnUpdateHidesColumnsSetsWidthsAndSortsByIdNumerically) {
  // Sorted as text these IDs would come out as 1, 10, 100, 2, 21, so the expected order holds only
  // for a numeric comparison.
  window.updateModel(rowsWithIds({10, 2, 100, 1, 21}));
  EXPECT_EQ(shownIds(), (QList<qint64>{1, 2, 10, 21, 100}));
  // The hidden columns are the row id, the temporary access limits, the working days and hours,
  // the action and the status.
  for (int column : {0, 9, 10, 11, 12, 13, 14}) EXPECT_TRUE(table()->isColumnHidden(column)) << column;
  for (int column = 1; column <= 8; ++column) EXPECT_FALSE(table()->isColumnHidden(column)) << column;
  const std::pair<int, int> widths[] = {{1, 20}, {2, 90}, {3, 100}, {4, 100}, {5, 135}, {6, 120}, {7, 120}};
  // A width too narrow for its title grows to fit it.
  QHeaderView* header = table()->horizontalHeader();
  // The size hint depends on the font and style in use, so the expected width is computed: the
  // designed width or the title's need, whichever is larger.
  for (const auto& [column, width] : widths)
    EXPECT_EQ(table()->columnWidth(column), std::max(width, header->sectionSizeHint(column))) << column;
  // Makes sure at least one column really exercises the growth; otherwise the loop above could
  // pass with every column at its designed width.
  EXPECT_GT(table()->columnWidth(4), 100) << "the daily count's title is wider than its designed width";
  EXPECT_TRUE(table()->horizontalHeader()->stretchLastSection());
  EXPECT_FALSE(table()->verticalHeader()->isVisible());

  // An empty list must not cost the table its columns: the header keeps all 15, and the hidden
  // ones are still hidden when rows arrive again.
  window.updateModel(Mapping::array());
  EXPECT_EQ(table()->horizontalHeader()->count(), 15);
  window.updateModel(rowsWithIds({7, 3}));
  EXPECT_EQ(shownIds(), (QList<qint64>{3, 7}));
  for (int column : {0, 9, 14}) EXPECT_TRUE(table()->isColumnHidden(column)) << column;
}

TEST_F(UsersWindowTest, AResponseThatIsNotAListChangesNothing) {
  window.updateModel(rowsWithIds({1, 2}));
  // Null, an object and a plain string stand for answers without a list. Each must leave the two
  // rows in place, not empty the table.
  for (const Mapping& notAList : {Mapping(), Mapping::object(), Mapping("users")}) window.updateModel(notAList);
  EXPECT_EQ(shownIds(), (QList<qint64>{1, 2}));
}

TEST_F(UsersWindowTest, TheTableSelectsOneWholeRowAndDoesNotEditOrSortByHeader) {
  EXPECT_TRUE(table()->alternatingRowColors());
  EXPECT_FALSE(table()->wordWrap());
  EXPECT_EQ(table()->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(table()->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(table()->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(table()->hasAutoScroll());
  EXPECT_EQ(table()->horizontalScrollMode(), QAbstractItemView::ScrollPerPixel);
  window.updateModel(rowsWithIds({2, 1}));
  // The rows arrive as 2, 1 and are shown as 1, 2. Two clicks on the ID header would change a
  // sortable table's order at some point, and the order must be the same at the end.
  QTest::mouseClick(table()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(table()->horizontalHeader()->sectionViewportPosition(1) + 5, 5));
  QTest::mouseClick(table()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(table()->horizontalHeader()->sectionViewportPosition(1) + 5, 5));
  EXPECT_EQ(shownIds(), (QList<qint64>{1, 2}));
}

TEST_F(UsersWindowTest, TheSearchTextIsFoundLiterallyInIdPhoneAndNotesWithoutRegardToCase) {
  Mapping rows = Mapping::array();
  const auto add = [&rows](users_test::UserRowSpec spec) {
    // Row ids follow the position, so user 35, added tenth, gets row id 10. That also puts a "1"
    // into a column the search must ignore.
    spec.row_id = static_cast<std::int64_t>(rows.size()) + 1;
    rows.push_back(userRow(spec));
  };
  // This phone has no "1" in it, so a search for "1" can match only through an ID or a note.
  add({.user_id = 1, .phone = "0500000000"});
  add({.user_id = 10, .phone = "0500000000"});
  add({.user_id = 21, .phone = "0500000000"});
  add({.user_id = 100, .phone = "0500000000"});
  add({.user_id = 2, .phone = "0500000000", .note_1 = "кв 1"});
  // The only phone with letters: both "ab" and "AB" have to find it, which covers the phone column
  // and the letter case together.
  add({.user_id = 3, .phone = "00000000AB"});
  add({.user_id = 4, .phone = "0500000000", .note_2 = "+380"});
  // Paired with "axb" in the next row: read as a pattern, "a.b" would match both, read literally
  // it matches just this one.
  add({.user_id = 5, .phone = "0500000000", .note_1 = "a.b"});
  add({.user_id = 6, .phone = "0500000000", .note_2 = "axb"});
  // Holds a "1" in the type, both attempt counts and the permission, but none in the ID, phone or
  // notes, so searching for "1" must not find it.
  add({.user_id = 35, .phone = "0500000000", .user_type = 1, .daily_attempts = 1, .left_attempts = 1,
       .whitelist = 1});
  window.updateModel(rows);

  QTest::mouseClick(child<QToolButton>("searchButton"), Qt::LeftButton);
  EXPECT_TRUE(search()->isVisible());
  EXPECT_FALSE(child<QLabel>("nameLabel")->isVisible());
  EXPECT_FALSE(child<QToolButton>("searchButton")->isVisible());
  EXPECT_EQ(search()->placeholderText(), "Пошук");
  EXPECT_EQ(search()->height(), 30);

  // "1" finds the IDs 1, 10, 21 and 100, and user 2 through the note "кв 1". The last case, an
  // empty text, brings back all ten rows.
  const std::pair<const char*, QList<qint64>> cases[] = {
      {"1", {1, 2, 10, 21, 100}}, {"ab", {3}}, {"AB", {3}}, {"+", {4}},  {".", {5}},
      {"a.b", {5}},               {"X", {6}},  {"", {1, 2, 3, 4, 5, 6, 10, 21, 35, 100}}};
  for (const auto& [text, ids] : cases) {
    SCOPED_TRACE(text);
    // keyClicks() adds to what the field holds, so it has to be emptied between the cases.
    search()->clear();
    QTest::keyClicks(search(), QString::fromLatin1(text));
    EXPECT_EQ(shownIds(), ids);
  }
}

TEST_F(UsersWindowTest, TheSearchFieldClosesOnLosingFocusOnlyWhenEmpty) {
  QTest::mouseClick(child<QToolButton>("searchButton"), Qt::LeftButton);
  QTest::keyClicks(search(), QStringLiteral("12"));
  // The event is sent to the field directly, so the outcome does not depend on whether the test
  // window really has the keyboard focus.
  QFocusEvent focusOut(QEvent::FocusOut);
  QApplication::sendEvent(search(), &focusOut);
  EXPECT_TRUE(search()->isVisible());

  // The same event now meets an empty field, and the name and the search button return in its
  // place.
  search()->clear();
  QApplication::sendEvent(search(), &focusOut);
  EXPECT_FALSE(search()->isVisible());
  EXPECT_TRUE(child<QLabel>("nameLabel")->isVisible());
  EXPECT_TRUE(child<QToolButton>("searchButton")->isVisible());
}

TEST_F(UsersWindowTest, ResetWithAnActiveSearchShowsTheNextDeviceUnfiltered) {
  window.updateModel(rowsWithIds({1, 2, 13}));
  table()->selectRow(0);
  QTest::mouseClick(child<QToolButton>("searchButton"), Qt::LeftButton);
  // The filter is left active on purpose: it hides ID 2 and stays in force until reset().
  QTest::keyClicks(search(), QStringLiteral("1"));
  EXPECT_EQ(shownIds(), (QList<qint64>{1, 13}));

  window.reset();
  // -1 is the row id of a view that has no device.
  EXPECT_EQ(window.deviceRowId(), -1);
  EXPECT_EQ(window.imei(), "");
  EXPECT_EQ(window.name(), "");
  EXPECT_EQ(child<QLabel>("nameLabel")->text(), "");
  EXPECT_EQ(child<QLabel>("imeiLabel")->text(), "");
  EXPECT_EQ(table()->model()->rowCount(), 0);
  EXPECT_FALSE(search()->isVisible());
  EXPECT_EQ(search()->text(), "");
  EXPECT_TRUE(child<QLabel>("nameLabel")->isVisible());
  EXPECT_TRUE(child<QToolButton>("searchButton")->isVisible());

  window.setup(5, QStringLiteral("350000000000023"), QStringLiteral("Ворота"));
  // If the old filter "1" had survived, only ID 1 would be shown, since 2 and 4 do not contain it.
  // The selection made for the previous device must be gone as well.
  window.updateModel(rowsWithIds({4, 1, 2}));
  EXPECT_EQ(shownIds(), (QList<qint64>{1, 2, 4}));
  EXPECT_FALSE(selectedId());
}

TEST_F(UsersWindowTest, APollThatChangesARowKeepsTheSelectionAndTheScrollPosition) {
  QList<int> ids;
  for (int id = 1; id <= 200; ++id) ids << id;
  Mapping rows = rowsWithIds(ids);
  // Row 149 holds ID 150. Its status starts at 1 so that the later poll has something to change in
  // the selected row itself.
  rows[149][14] = 1;
  window.updateModel(rows);
  clickRow(149);
  ASSERT_EQ(selectedId(), 150);
  // Moves off the position that scrollTo() picked for the click, so the refresh has to preserve a
  // position of its own and cannot arrive at it by scrolling to the selected row.
  table()->verticalScrollBar()->setValue(table()->verticalScrollBar()->value() - 3);
  // Read back instead of computed, because the scroll bar limits the value to its range.
  const int scrolled = table()->verticalScrollBar()->value();

  // One poll changes the selected row and another one, so neither kind of change may disturb the
  // selection or the scroll position.
  rows[149][14] = 0;
  rows[10][14] = 2;
  window.updateModel(rows);
  EXPECT_EQ(selectedId(), 150);
  EXPECT_EQ(table()->verticalScrollBar()->value(), scrolled);
  // Proves that the new data arrived: with its status back at 0 the row has no background colour
  // of its own. Without this check, a view that ignored the update would pass.
  EXPECT_FALSE(table()->model()->index(149, 1).data(Qt::BackgroundRole).isValid());

  // A longer list is the harder case, since a row is inserted and not just changed. ID 201 sorts
  // to the end, so the rows above keep their places.
  ids << 201;
  window.updateModel(rowsWithIds(ids));
  EXPECT_EQ(selectedId(), 150);
  EXPECT_EQ(table()->verticalScrollBar()->value(), scrolled);
}

// The add button asks the service for the slot; the editor opens with the slot the answer gives (handed on by the
// main window), and the other IDs free in the whole list, filtered or not, stay free for it.
TEST_F(UsersWindowTest, AddingAsksTheServiceForTheSlotAndSendsTheEditorsRecord) {
  Mapping rows = rowsWithIds({1, 2, 4});
  rows[2][13] = 3;  // waiting for its deletion on the device: the ID is still in use
  rows[2][14] = 1;
  window.updateModel(rows);
  QTest::mouseClick(child<QToolButton>("searchButton"), Qt::LeftButton);
  QTest::keyClicks(search(), QStringLiteral("4"));
  // Selects the one row the filter leaves, ID 4, so that the last check of the test can see the
  // selection being cleared.
  table()->selectRow(0);

  QTest::mouseClick(child<QToolButton>("addUserButton"), Qt::LeftButton);
  // Comparing the whole vector also shows that nothing else was sent: the click only asks for the
  // slot.
  ASSERT_EQ(sent, std::vector<Mapping>{Mapping({{"path", "devices/350000000000021/free_slot"}})});
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the editor waits for the service's answer";

  QString proposed;
  // Has to be armed before addUserDlg(), which returns only when the editor is closed.
  const auto editor = inEditor([&proposed](UserDlg* dialog) {
    proposed = line(dialog, "idEdit")->text();
    QTest::keyClicks(line(dialog, "phoneEdit"), QStringLiteral("0501112233"));
    line(dialog, "dailyEdit")->clear();
    QTest::keyClicks(line(dialog, "dailyEdit"), QStringLiteral("5"));
    save(dialog);
  });
  // The test acts as the main window here and hands over the slot. 3 is the gap in 1, 2, 4,
  // although the filter hides 1 and 2.
  window.addUserDlg(3);
  ASSERT_TRUE(editor->shown);
  EXPECT_EQ(proposed, "3");
  ASSERT_EQ(sent.size(), 2u);
  const Mapping& request = sent[1];
  EXPECT_EQ(request["path"], "devices/350000000000021/add_user");
  // The 15 columns of a user row plus the path.
  EXPECT_EQ(request.size(), 16u);
  EXPECT_EQ(request["user_id"], 3);
  EXPECT_EQ(request["phone"], "0501112233");
  EXPECT_EQ(request["daily_attempts"], 5);
  // Only the daily count was typed; the remaining count keeps the editor's initial 30 and does not
  // follow it to 5.
  EXPECT_EQ(request["left_attempts"], 30);
  // A new user has no stored row yet, so the record carries row id 0.
  EXPECT_EQ(request["row_id"], 0);
  EXPECT_FALSE(selectedId());
}

TEST_F(UsersWindowTest, AnEmptyListProposesIdOneAndCancellingSendsNothing) {
  window.updateModel(Mapping::array());
  QString proposed;
  const auto editor = inEditor([&proposed](UserDlg* dialog) {
    proposed = line(dialog, "idEdit")->text();
    dialog->reject();
  });
  // The action only sends the question for the slot. The editor is opened by the next call, which
  // stands for the service's answer.
  window.addNewUserAction->trigger();
  window.addUserDlg(1);
  ASSERT_TRUE(editor->shown);
  EXPECT_EQ(proposed, "1");
  EXPECT_EQ(sent.size(), 1u) << "only the question for the slot";
}

// The service has no slot to propose (its answer is null).
TEST_F(UsersWindowTest, WithEveryIdInUseTheEditorProposesOneAndAsksBeforeOverwriting) {
  QList<int> ids;
  // All IDs from 1 to 999 are in use and arrive in descending order, so there is no gap to
  // propose.
  for (int id = 999; id >= 1; --id) ids << id;
  window.updateModel(rowsWithIds(ids));
  std::shared_ptr<users_test::Seen> question;
  const auto editor = inEditor([&question](UserDlg* dialog) {
    EXPECT_EQ(line(dialog, "idEdit")->text(), "1");
    QTest::keyClicks(line(dialog, "phoneEdit"), QStringLiteral("0501112233"));
    // Armed from inside the editor's callback because the question opens on top of the editor
    // during save(). That box runs an event loop of its own, in which this answer is polled.
    question = users_test::answerMessageBox(QStringLiteral("Так"));
    save(dialog);
  });
  window.addUserDlg(std::nullopt);
  ASSERT_TRUE(editor->shown);
  ASSERT_TRUE(question && question->shown);
  EXPECT_EQ(question->text, "Вказаний ID користувача вже існує! Перезаписати?");
  // The editor was opened directly, without asking for a slot, so the one request is the record
  // that overwrites user 1.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["user_id"], 1);
}

TEST_F(UsersWindowTest, EditingSendsEditUserForDeviceDataUpdateUserForOtherDataAndNothingWithoutAChange) {
  struct Case {
    const char* what;
    users_test::UserRowSpec row;
    std::function<void(UserDlg*)> edit;
    const char* path;  // nullptr: nothing sent
  };
  // The returned function keeps plain pointers to its arguments, so they must outlive the call;
  // string literals do.
  const auto retype = [](const char* field, const char* text) {
    return [=](UserDlg* dialog) {
      line(dialog, field)->clear();
      QTest::keyClicks(line(dialog, field), QString::fromLatin1(text));
      save(dialog);
    };
  };
  // The path depends on which field changed: a note goes to update_user, the daily count and the
  // permission go to edit_user, and saving unchanged data sends nothing. The last case types
  // nothing either, yet it must send edit_user, because saving it changes the stored permission.
  const Case cases[] = {
      {"a note", {.user_id = 5, .phone = "0500000005"}, retype("note1Edit", "gate"),
       "devices/350000000000021/update_user"},
      {"the daily count", {.user_id = 5, .phone = "0500000005"}, retype("dailyEdit", "40"),
       "devices/350000000000021/edit_user"},
      {"the permission",
       {.user_id = 5, .phone = "0500000005"},
       [](UserDlg* dialog) {
         dialog->findChild<QComboBox*>(QStringLiteral("whitelistBox"))->setCurrentIndex(0);
         save(dialog);
       },
       "devices/350000000000021/edit_user"},
      {"nothing", {.user_id = 5, .phone = "0500000005"}, [](UserDlg* dialog) { save(dialog); }, nullptr},
      {"cancelled", {.user_id = 5, .phone = "0500000005"}, retype("note1Edit", "x"), nullptr},
      {"a commercial user whose permission is recomputed",
       {.user_id = 5, .phone = "0500000005", .user_type = 2, .whitelist = 1, .working_hours = "09:00;18:00"},
       [](UserDlg* dialog) { save(dialog); },
       "devices/350000000000021/edit_user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sent.clear();
    // User 1 comes first so that the edited user sits at row 1; an editor that always took the
    // first row would be caught by the ID and phone checks.
    window.updateModel(Mapping::array({userRow({.row_id = 1, .user_id = 1, .phone = "0500000001"}), userRow(c.row)}));
    clickRow(1);
    // The case is recognised by its name, so the two strings must stay equal. Its retype()
    // function is never run; the editor is rejected instead.
    const bool cancel = std::string(c.what) == "cancelled";
    const auto editor = inEditor([&c, cancel](UserDlg* dialog) {
      EXPECT_EQ(dialog->parent(), nullptr);
      if (cancel) {
        dialog->reject();
      } else {
        c.edit(dialog);
      }
    });
    window.editUserAction->trigger();
    ASSERT_TRUE(editor->shown);
    if (c.path == nullptr) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0]["path"], c.path);
      EXPECT_EQ(sent[0]["user_id"], 5);
      EXPECT_EQ(sent[0]["phone"], "0500000005");
      EXPECT_EQ(sent[0].size(), 16u);
    }
    // Unlike adding and deleting, editing keeps the selection, whether something was sent, nothing
    // had changed or the editor was cancelled.
    EXPECT_EQ(selectedId(), 5);
  }
}

TEST_F(UsersWindowTest, ADoubleClickEditsTheRowAndEditingWithoutASelectionDoesNothing) {
  window.updateModel(rowsWithIds({1, 2}));
  const auto unexpected = users_test::onActiveModal([](QWidget* widget) { widget->close(); });
  window.editUserAction->trigger();
  EXPECT_FALSE(unexpected->shown);
  // The unused answer is still polling and accepts any modal widget. Without this call it could
  // close the editor opened below before the intended answer gets to it.
  users_test::forgetPendingAnswers();

  const auto editor = inEditor([](UserDlg* dialog) { dialog->reject(); });
  // A person's double click begins with a single one, which selects the row; mouseDClick() then
  // edits that row.
  QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rowCentre(1));
  QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, rowCentre(1));
  ASSERT_TRUE(editor->shown);
  EXPECT_EQ(editor->title, "Редагувати користувача 0500000002");
}

TEST_F(UsersWindowTest, DeletingAsksWithTheUsersIdAndPhoneAndClearsTheSelection) {
  // The refusal comes first, so that `sent` still holds the single delete request after the loop
  // for the final check.
  for (const char* answer : {"Скасувати", "Так"}) {
    SCOPED_TRACE(answer);
    sent.clear();
    window.updateModel(rowsWithIds({1, 5}));
    clickRow(1);
    const auto box = users_test::answerMessageBox(QString::fromUtf8(answer));
    window.deleteUserAction->trigger();
    ASSERT_TRUE(box->shown);
    EXPECT_EQ(box->title, "Видалити користувача");
    EXPECT_EQ(box->text, "Ви впевнені що бажаєте видалити \nкористувача 5: 0500000005?");
    EXPECT_EQ(box->buttons, QStringList({"Так", "Скасувати"}));
    // The selection goes with either answer, even though a refusal leaves the user in the list.
    EXPECT_FALSE(selectedId());
    if (std::string(answer) == "Так") {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0], (Mapping{{"path", "devices/350000000000021/delete_user"}, {"user_id", 5}}));
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
  // Nothing is selected any more, so the action must not ask. The answer stays unused, and
  // TearDown() discards it.
  const auto unexpected = users_test::answerMessageBox(QStringLiteral("Так"));
  window.deleteUserAction->trigger();
  EXPECT_FALSE(unexpected->shown);
  // Still the request from the confirmed round; the action without a selection has added none.
  EXPECT_TRUE(sent.size() == 1u);
}

TEST_F(UsersWindowTest, RenamingSendsTheNameCutToOneHundredCharactersAndShowsIt) {
  struct Case {
    std::optional<QString> entered;
    QString sentName;
    QString shown;
  };
  // This letter takes two bytes in UTF-8, so the limit is seen to count characters: 150 are
  // entered and 100 sent, which is 200 bytes.
  const QString longName(150, QChar(0x0416));
  // An empty name differs from a cancelled dialog: it is sent as it is and the label then shows
  // the IMEI, while cancelling sends nothing and keeps the old name.
  const Case cases[] = {
      {QStringLiteral("Паркінг, в'їзд"), QStringLiteral("Паркінг, в'їзд"), QStringLiteral("Паркінг, в'їзд")},
      {QString(), QString(), QString::fromLatin1(kImei)},
      {longName, longName.left(100), longName.left(100)},
      {std::nullopt, {}, {}}};
  for (const Case& c : cases) {
    sent.clear();
    // Every round starts from the same name, since a confirmed rename changes the one the view
    // holds and with it the dialog's prefilled text.
    window.setup(3, kImei, QStringLiteral("Шлагбаум"));
    const auto input = users_test::answerInput(c.entered);
    window.remaneDeviceAction->trigger();
    ASSERT_TRUE(input->shown);
    EXPECT_EQ(input->title, "Змінити");
    EXPECT_EQ(input->text, "Введіть нову назву пристрою:");
    EXPECT_EQ(input->value, "Шлагбаум");
    if (!c.entered) {
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(child<QLabel>("nameLabel")->text(), "Шлагбаум");
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Mapping{{"path", "devices/350000000000021/rename"}, {"new_name", utf8(c.sentName)}}));
    EXPECT_EQ(window.name(), c.sentName);
    // No answer has been fed in at this point, so the view shows the new name at once and does not
    // wait for the service.
    EXPECT_EQ(child<QLabel>("nameLabel")->text(), c.shown);
  }
}

TEST_F(UsersWindowTest, TheContextMenuOffersEditAndDeleteOverARowAndNothingOverEmptySpace) {
  window.updateModel(rowsWithIds({1, 2, 3}));
  QWidget* viewport = table()->viewport();
  const QPoint overRow = rowCentre(1);
  // The right click does the selecting; the menu is requested by the separate context menu event
  // below.
  QTest::mouseClick(viewport, Qt::RightButton, {}, overRow);
  EXPECT_EQ(selectedId(), 2);
  const auto menu = users_test::inspectPopupMenu();
  QContextMenuEvent overRowEvent(QContextMenuEvent::Mouse, overRow, viewport->mapToGlobal(overRow));
  QApplication::sendEvent(viewport, &overRowEvent);
  ASSERT_TRUE(menu->shown);
  EXPECT_EQ(menu->buttons, QStringList({"Редагувати", "Видалити"}));

  bool menuOpened = false;
  // inspectPopupMenu() expects a menu and reports a failure if none comes, so the absence is
  // tested with a plain timer. If a menu did open, its event loop would run the timer, which notes
  // the menu and closes it.
  QTimer::singleShot(0, [&menuOpened] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      menuOpened = true;
      popup->close();
    }
  });
  const QPoint belowRows(overRow.x(), viewport->height() - 5);
  // Confirms that the chosen point really lies below the last row, or the rest would test the
  // wrong thing.
  ASSERT_FALSE(table()->indexAt(belowRows).isValid());
  QTest::mouseClick(viewport, Qt::RightButton, {}, belowRows);
  QContextMenuEvent emptyEvent(QContextMenuEvent::Mouse, belowRows, viewport->mapToGlobal(belowRows));
  // Selected again after the click so that the event itself has a selection to clear.
  table()->selectRow(0);
  QApplication::sendEvent(viewport, &emptyEvent);
  // With no menu there was no event loop to run the timer, so it is run here, before its captured
  // flag goes out of scope.
  QCoreApplication::processEvents();
  EXPECT_FALSE(menuOpened);
  EXPECT_FALSE(selectedId());
}

TEST_F(UsersWindowTest, TheMoreMenuListsItsEntriesInOrderBelowTheMoreButton) {
  QToolButton* more = child<QToolButton>("moreButton");
  QRect opened;
  // The geometry is taken while the menu is open, because the helper closes it right after this
  // callback.
  const auto menu = users_test::inspectPopupMenu([&opened](QWidget* popup) { opened = popup->geometry(); });
  QTest::mouseClick(more, Qt::LeftButton);
  ASSERT_TRUE(menu->shown);
  EXPECT_EQ(menu->buttons,
            QStringList({"Перейменувати", "Синхронізувати користувачів", "Синхронізувати час", "Перевірити баланс",
                         "Отримати версію прошивки", "Оновити прошивку до найновішої версії", "Завантажити AMR",
                         "Експортувати користувачів...", "Імпортувати користувачів...", "Видалти всіх користувачів",
                         "Надіслати AT команду...", "Історія команд", "&Довідка"}));
  // At the button's bottom-left corner, moved left only as far as the screen's edge demands.
  const QPoint corner = more->mapToGlobal(QPoint(0, more->height()));
  // QRect::right() is the last column inside the rectangle, hence the + 1. On a screen from 0 to
  // 1919 the limit is 1920, and a menu 300 wide starts at 1620 at the latest.
  const int screenRight = more->screen()->geometry().right() + 1;
  EXPECT_EQ(opened.topLeft(), QPoint(std::min(corner.x(), screenRight - opened.width()), corner.y()));
}

TEST_F(UsersWindowTest, EscapeClearsTheSelectionAndTakesTheFocusOffTheTable) {
  window.updateModel(rowsWithIds({1, 2}));
  // A widget has focus only in the active window. Without this the last check could pass with
  // Escape doing nothing.
  QApplication::setActiveWindow(&window);
  clickRow(0);
  table()->setFocus();
  ASSERT_TRUE(selectedId());
  QTest::keyClick(table(), Qt::Key_Escape);
  EXPECT_FALSE(selectedId());
  EXPECT_FALSE(table()->hasFocus());
}

TEST_F(UsersWindowTest, TheBarButtonsTriggerTheirActions) {
  QSignalSpy back(window.beckButtonClickAction, &QAction::triggered);
  QSignalSpy events(window.openEventsLogWindowAction, &QAction::triggered);
  QTest::mouseClick(child<QToolButton>("backButton"), Qt::LeftButton);
  QTest::mouseClick(child<QToolButton>("eventsButton"), Qt::LeftButton);
  EXPECT_EQ(back.count(), 1);
  EXPECT_EQ(events.count(), 1);
  const std::pair<const char*, const char*> tooltips[] = {{"backButton", "Назад"},
                                                          {"searchButton", "Пошук"},
                                                          {"addUserButton", "додати користувача"},
                                                          {"eventsButton", "Журнал подій"},
                                                          {"moreButton", "Більше"}};
  for (const auto& [name, tooltip] : tooltips) {
    QToolButton* button = child<QToolButton>(name);
    EXPECT_EQ(button->toolTip(), QString::fromUtf8(tooltip)) << name;
    EXPECT_EQ(button->size(), QSize(50, 50)) << name;
  }
  // Both buttons only trigger their actions; what follows is left to whoever is connected to them,
  // and the view sends no request itself.
  EXPECT_TRUE(sent.empty());
}

TEST_F(UsersWindowTest, ActionsCarryTheirTextsAndTipsAndNoShortcut) {
  struct Case {
    QAction* action;
    const char* text;
    const char* tip;
  };
  const Case cases[] = {
      {window.addNewUserAction, "додати користувача", "додати користувача"},
      {window.editUserAction, "Редагувати", "Редагувати користувача"},
      {window.deleteUserAction, "Видалити", "Видалити користувача"},
      {window.remaneDeviceAction, "Перейменувати", "Перейменувати пристрій"},
      {window.syncUsersAction, "Синхронізувати користувачів", "Синхронізувати користувачів"},
      {window.timeSyncAction, "Синхронізувати час", "Синхронізувати час пристрою"},
      {window.balanceAction, "Перевірити баланс", "Перевірити залишок на рахунку"},
      {window.firmwareVersionAction, "Отримати версію прошивки", "Отримами версію прошивки пристрою"},
      {window.firmwareUpdateAction, "Оновити прошивку до найновішої версії",
       "Оновити прошивку пристрою до найновішої версії"},
      {window.downloadARMAction, "Завантажити AMR", "Завантажити AMR"},
      {window.exportUsersAction, "Експортувати користувачів...", "Експортувати користувачів..."},
      {window.importUsersAction, "Імпортувати користувачів...", "Імпортувати користувачів..."},
      {window.deleteAllUsersAction, "Видалти всіх користувачів", "Видалти всіх користувачів"},
      {window.helpAction, "&Довідка", "Довідка Kestrin"},
      {window.openEventsLogWindowAction, "&Журнал пристрою", "Відкрити журнал подій пристрою"},
  };
  // The status tip is compared apart from the text, since several differ: "Видалити" has the tip
  // "Видалити користувача".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.action->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(c.action->statusTip(), QString::fromUtf8(c.tip));
    EXPECT_FALSE(c.action->icon().isNull());
    EXPECT_TRUE(c.action->shortcut().isEmpty());
  }
  // This action's tooltip is worded differently from its status tip, so it needs a check of its
  // own.
  EXPECT_EQ(window.openEventsLogWindowAction->toolTip(), "Журнал подій пристрою");
  EXPECT_EQ(window.sendATCommandAction->text(), "Надіслати AT команду...");
  EXPECT_EQ(window.beckButtonClickAction->text(), "Назад");
}

TEST_F(UsersWindowTest, PredefinedCommandsAskWhereTheyHaveAQuestionAndSendTheirCode) {
  struct Case {
    QAction* action;
    const char* code;
    const char* question;  // nullptr: sent at once
  };
  const Case cases[] = {
      {window.syncUsersAction, "04", "Синхронізувати користувачів пристрою 350000000000021?"},
      {window.timeSyncAction, "06", nullptr},
      {window.balanceAction, "09", nullptr},
      {window.firmwareVersionAction, "05", nullptr},
      {window.firmwareUpdateAction, "08", "Оновити прошивку пристрою 350000000000021?"},
      {window.downloadARMAction, "07", "Завантажити AMR для пристрою 350000000000021?"},
      {window.deleteAllUsersAction, "03",
       "Ви впевнені що бажаєте видалити всіх користувачів пристрою 350000000000021?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Commands without a question go through both rounds too and must be sent each time, whatever
    // answer was prepared.
    for (const char* answer : {"Скасувати", "Так"}) {
      sent.clear();
      const auto box = users_test::answerMessageBox(QString::fromUtf8(answer));
      c.action->trigger();
      // Where no box opened, the prepared answer is still polling. Left alone, the "Скасувати"
      // meant for command 06 could press the button in the box of 08.
      users_test::forgetPendingAnswers();
      if (c.question == nullptr) {
        EXPECT_FALSE(box->shown);
      } else {
        ASSERT_TRUE(box->shown);
        EXPECT_EQ(box->title, "Попередження");
        EXPECT_EQ(box->text, QString::fromUtf8(c.question));
        EXPECT_EQ(box->buttons, QStringList({"Так", "Скасувати"}));
      }
      if (c.question != nullptr && std::string(answer) == "Скасувати") {
        EXPECT_TRUE(sent.empty());
        continue;
      }
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0], (Mapping{{"path", "devices/350000000000021/send_command"}, {"command", c.code}}));
    }
  }
}

TEST_F(UsersWindowTest, ACommandToAnOfflineDeviceSaysItWaitsForTheDevice) {
  struct Case {
    const char* name;
    // No value means that it is not known whether the device is online. It must be treated like
    // online: no message.
    std::optional<bool> online;
    QStringList lines;
  };
  const Case cases[] = {
      {"offline", false, {"Пристрій 350000000000021 оффлайн: команда чекатиме, доки пристрій підключиться"}},
      {"online", true, {}},
      {"not in the last list", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    QSignalSpy status(&window, &UsersWindow::statusMessage);
    window.setDeviceOnline(c.online);
    // Called directly and not through an action, so no dialog is involved.
    window.sendCommand(Commands::balance);
    // The command goes out in all three cases; being offline only adds the message and does not
    // hold the request back.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["command"], commands::code(Commands::balance));
    QStringList lines;
    for (const QList<QVariant>& signal : status) lines << signal.at(0).toString();
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(UsersWindowTest, TheModemCommandSendsTheTextWithCarriageReturnLineFeedAndNul) {
  struct Case {
    std::optional<QString> entered;
    std::string payload;
  };
  // The length is given because a string built from a bare literal would end at the first NUL.
  // "AT+CIPSTATUS" has 12 characters, and the three bytes added make 15; the USSD command has 17
  // and makes 20.
  const Case cases[] = {{QStringLiteral("AT+CIPSTATUS"), std::string("AT+CIPSTATUS\r\n\0", 15)},
                        {QString(), std::string("\r\n\0", 3)},
                        {QStringLiteral("AT+CUSD=1,\"*111#\""), std::string("AT+CUSD=1,\"*111#\"\r\n\0", 20)},
                        {std::nullopt, {}}};
  for (const Case& c : cases) {
    sent.clear();
    const auto input = users_test::answerInput(c.entered);
    window.sendATCommandAction->trigger();
    ASSERT_TRUE(input->shown);
    EXPECT_EQ(input->title, "Kestrin");
    EXPECT_EQ(input->text, "Введіть AT команду:");
    EXPECT_EQ(input->value, "AT+CIPSTATUS");
    // Cancelling sends nothing, whereas confirming an empty text still sends the three closing
    // bytes.
    if (!c.entered) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["command"], "0a");
    EXPECT_EQ(sent[0]["path"], "devices/350000000000021/send_command");
    EXPECT_EQ(sent[0]["payload"].get<std::string>(), c.payload);
    // Repeats the comparison after writing the request out as text and parsing it again: the NUL
    // at the end must survive the trip as an escape and not cut the payload short.
    EXPECT_EQ(Mapping::parse(sent[0].dump())["payload"].get<std::string>(), c.payload);
  }
}

TEST_F(UsersWindowTest, HelpOpensAFreeStandingHelpWindow) {
  window.helpAction->trigger();
  // The help window has no parent, so a search among the view's children would miss it; it has to
  // be looked up among the application's top-level widgets.
  const auto windows = QApplication::topLevelWidgets();
  const auto help = std::find_if(windows.begin(), windows.end(), [](QWidget* widget) {
    // Visibility is part of the match, so a help window that exists but was never shown does not
    // count.
    return qobject_cast<HelpWindow*>(widget) != nullptr && widget->isVisible();
  });
  ASSERT_NE(help, windows.end());
  EXPECT_EQ((*help)->parentWidget(), nullptr);
}

}  // namespace
}  // namespace kestrin::console
