// The devices view: hidden columns, search, selection across polls, menus, keys and the add, rename, delete,
// help, about and exit flows, driven through the widgets.
#include <QAbstractItemModelTester>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "WidgetWatch.hpp"
#include "console/devices/AboutDlg.hpp"
#include "console/devices/DevicesWindow.hpp"
#include "console/dialogs/MsgBoxBase.hpp"
#include "console/help/HelpWindow.hpp"
#include "console/views/MyProxyModel.hpp"

namespace kestrin::console {
namespace {

using testing::buttonWithText;
using testing::WidgetWatch;

// The rows are picked for the search and question cases: "12" occurs in two IMEIs, device 4 has no
// name, and "0.0" is both a part of device 5's name and device 4's voltage. Row ids run one ahead
// of row positions.
Mapping fleet() {
  return Mapping::array({
      Mapping::array({1, "350000000000012", "Gate A.1", 1, "25.00", "12.3", "2026-12-16 10:00:00"}),
      Mapping::array({2, "351234000000000", "Шлагбаум", 0, "5.00", "10.0", nullptr}),
      Mapping::array({3, "352000000000000", "Київ Північ", 1, "7.10", "11.9", "2026-12-16 10:00:05"}),
      Mapping::array({4, "353000000000004", "", 0, "0.00", "0.0", nullptr}),
      Mapping::array({5, "354000000000005", "Склад 0.0", 1, "40.00", "12.0", nullptr}),
  });
}

// No service answers here: requests end in the spy, so the table changes only when a test calls
// updateModel. The window is not shown at first; tests that need positions, focus or menus show it
// themselves.
class DevicesWindowTest : public ::testing::Test {
 protected:
  DevicesWindowTest() {
    view.resize(700, 450);
    view.updateModel(fleet());
  }

  QTableView* table() const { return view.table(); }

  QStringList shownImeis() const {
    QStringList imeis;
    const QAbstractItemModel* model = table()->model();
    for (int row = 0; row < model->rowCount(); ++row) imeis << model->index(row, 1).data().toString();
    return imeis;
  }

  void selectRow(int row) { table()->selectRow(row); }

  // Takes a row as shown, after the search filter, and gives a point in the viewport's
  // coordinates, which is where the mouse events are sent.
  QPoint rowCentre(int row) const { return table()->visualRect(table()->model()->index(row, 1)).center(); }

  void sendContextMenu(const QPoint& position) {
    QWidget* viewport = table()->viewport();
    // The event carries both the viewport position, which finds the row, and the screen position,
    // where a menu can be placed.
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, viewport->mapToGlobal(position));
    QApplication::sendEvent(viewport, &event);
  }

  DevicesWindow view;
  // The filter model and the device model below it are watched separately, so a fault in the
  // filter is not mistaken for one in the device rows. Both testers are declared after the view
  // and are destroyed before it.
  QAbstractItemModelTester proxyTester{view.proxyModel(), QAbstractItemModelTester::FailureReportingMode::Fatal};
  QAbstractItemModelTester sourceTester{view.proxyModel()->sourceModel(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal};
  QSignalSpy sent{&view, &DevicesWindow::sendDataSignal};
};

// The texts of a menu's entries, "-" for a separator; the menu is closed.
QStringList entriesAndClose(QWidget* popup) {
  QStringList entries;
  // The texts are copied before the menu closes, so the caller needs no open menu to compare them.
  for (QAction* action : popup->actions()) entries << (action->isSeparator() ? QString("-") : action->text());
  popup->close();
  return entries;
}

TEST_F(DevicesWindowTest, RowIdAndUpdateTimeAreHiddenAfterEveryUpdateEvenAfterAnEmptyList) {
  // Asks the table for the columns not hidden, so the same check can run after each update.
  const auto visibleColumns = [this] {
    QList<int> columns;
    for (int column = 0; column < table()->model()->columnCount(); ++column) {
      if (!table()->isColumnHidden(column)) columns << column;
    }
    return columns;
  };
  EXPECT_EQ(visibleColumns(), QList<int>({1, 2, 3, 4, 5}));
  // The empty list is the risky step: if the columns went away with the rows, their hidden state
  // would be lost and columns 0 and 6 would show again on the next fill.
  view.updateModel(Mapping::array());
  EXPECT_EQ(table()->model()->rowCount(), 0);
  EXPECT_EQ(visibleColumns(), QList<int>({1, 2, 3, 4, 5}));
  view.updateModel(fleet());
  EXPECT_EQ(table()->model()->rowCount(), 5);
  EXPECT_EQ(visibleColumns(), QList<int>({1, 2, 3, 4, 5}));
}

TEST_F(DevicesWindowTest, TableIsSetUpForWholeRowReadOnlySingleSelection) {
  EXPECT_TRUE(table()->alternatingRowColors());
  // With sorting off the rows stay in the order of the list, which the tests that select by row
  // number depend on.
  EXPECT_FALSE(table()->isSortingEnabled());
  EXPECT_EQ(table()->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(table()->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(table()->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(table()->hasAutoScroll());
  EXPECT_EQ(table()->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
  EXPECT_EQ(table()->horizontalScrollMode(), QAbstractItemView::ScrollPerPixel);
  EXPECT_EQ(table()->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
  EXPECT_EQ(view.searchField()->placeholderText(), "Пошук");
  EXPECT_EQ(view.menuButton()->toolTip(), "Меню");
  EXPECT_EQ(view.menuButton()->size(), QSize(50, 50));
}

TEST_F(DevicesWindowTest, SearchIsLiteralCaseInsensitiveAndCoversImeiAndName) {
  struct SearchCase {
    QString text;
    QStringList imeis;
  };
  // "12" matches the end of one IMEI and the "1234" inside another. "0.0" finds only the name
  // "Склад 0.0": read as a pattern it would also match "000" in the IMEIs, and device 4's voltage
  // "0.0" shows that this column is not searched. "[0-9]" finds nothing, as no IMEI or name
  // contains those characters. The empty text comes last and brings all rows back.
  const std::vector<SearchCase> cases = {
      {"12", {"350000000000012", "351234000000000"}},
      {"0.0", {"354000000000005"}},
      {".", {"350000000000012", "354000000000005"}},
      {"gATE a", {"350000000000012"}},
      {"кИЇВ", {"352000000000000"}},
      {"04", {"353000000000004"}},
      {"[0-9]", {}},
      {"", {"350000000000012", "351234000000000", "352000000000000", "353000000000004", "354000000000005"}},
  };
  for (const SearchCase& search : cases) {
    SCOPED_TRACE(search.text.toStdString());
    view.searchField()->setText(search.text);
    EXPECT_EQ(shownImeis(), search.imeis);
  }
}

TEST_F(DevicesWindowTest, SelectionStaysOnItsRowAcrossAnUnchangedAndAChangedPoll) {
  view.show();
  selectRow(2);
  ASSERT_TRUE(view.selectedDevice());
  EXPECT_EQ(view.selectedDevice()->imei, "352000000000000");

  // An identical list must leave the selection alone, as polls often bring nothing new.
  view.updateModel(fleet());
  ASSERT_TRUE(view.selectedDevice());
  EXPECT_EQ(view.selectedDevice()->rowId, 3);

  // Changes the state and the balance of the selected device but not its place, so the selection
  // must stay and the table must show the new state.
  Mapping changed = fleet();
  changed[2][3] = 0;
  changed[2][4] = "6.90";
  view.updateModel(changed);
  ASSERT_TRUE(view.selectedDevice());
  EXPECT_EQ(view.selectedDevice()->imei, "352000000000000");
  EXPECT_EQ(view.selectedDevice()->name, "Київ Північ");
  EXPECT_EQ(table()->model()->index(2, 3).data().toString(), "Оффлайн");

  // Only row 0 is left. The selected row 2 is removed, and the selection must end instead of
  // moving to another device.
  view.updateModel(Mapping::array({fleet()[0]}));
  EXPECT_FALSE(view.selectedDevice()) << "the selected row no longer exists";
}

TEST_F(DevicesWindowTest, SelectedDeviceIsReadThroughTheSearchFilter) {
  EXPECT_FALSE(view.selectedDevice());
  view.searchField()->setText("склад");
  // Row 0 of the filtered table is row 4 of the full list. Reading the device without mapping the
  // row would give device 1 instead of device 5.
  selectRow(0);
  ASSERT_TRUE(view.selectedDevice());
  EXPECT_EQ(view.selectedDevice()->rowId, 5);
  EXPECT_EQ(view.selectedDevice()->imei, "354000000000005");
  EXPECT_EQ(view.selectedDevice()->name, "Склад 0.0");
}

TEST_F(DevicesWindowTest, ContextMenuOnARowOffersOpenRenameDelete) {
  view.show();
  selectRow(1);
  QStringList entries;
  // The watch must be set up before the event is sent, and it closes the menu it finds, since the
  // check of the hits follows directly.
  WidgetWatch watch(WidgetWatch::popup(), [&entries](QWidget* popup) { entries = entriesAndClose(popup); });
  sendContextMenu(rowCentre(1));
  EXPECT_EQ(watch.hits(), 1);
  EXPECT_EQ(entries, QStringList({"Відкрити", "Перейменувати", "Видалити"}));
  EXPECT_TRUE(view.selectedDevice());
}

TEST_F(DevicesWindowTest, ContextMenuOnEmptySpaceClearsTheSelectionAndShowsNoMenu) {
  view.show();
  selectRow(1);
  // No menu is expected; if one opens all the same, it is closed, so the test fails on the count
  // and does not hang.
  WidgetWatch watch(WidgetWatch::popup(), [](QWidget* popup) { popup->close(); });
  // Five pixels above the lower edge of the viewport; the assertion after it confirms that the
  // five rows do not reach that far.
  const QPoint below(10, table()->viewport()->height() - 5);
  ASSERT_FALSE(table()->indexAt(below).isValid());
  sendContextMenu(below);
  // Runs the pending events once, so a menu opened with a delay would still be counted.
  QTest::qWait(0);
  EXPECT_FALSE(view.selectedDevice());
  EXPECT_EQ(watch.hits(), 0);
}

TEST_F(DevicesWindowTest, MainMenuOpensUnderTheMenuButton) {
  view.show();
  QStringList entries;
  QPoint topLeft;
  WidgetWatch watch(WidgetWatch::popup(), [&](QWidget* popup) {
    // The position is read while the menu is open, before the helper closes it.
    topLeft = popup->pos();
    entries = entriesAndClose(popup);
  });
  QTest::mouseClick(view.menuButton(), Qt::LeftButton);
  ASSERT_EQ(watch.hits(), 1);
  EXPECT_EQ(entries, QStringList({"Додати пристрій", "Імпорт пристроїв", "Пошук абонента", "-", "Налаштування", "Змінити пароль",
                                  "&Довідка", "&Про Kestrin", "&Вийти"}));
  // The button is 50 pixels high, so the point (0, 50) is its lower left corner, where the menu
  // has to begin.
  EXPECT_EQ(topLeft, view.menuButton()->mapToGlobal(QPoint(0, 50)));
}

TEST_F(DevicesWindowTest, ActionsCarryTheirTextsTipsAndNoShortcut) {
  const std::vector<std::pair<QAction*, QString>> tips = {
      {view.openUsersWindowAction, "Відкрити вікно пристрою"}, {view.remaneDeviceAction, "Перейменувати пристрій"},
      {view.deleteDeviceAction, "Видалити пристрій"},         {view.addDeviceAction, "Додати пристрій"},
      {view.importDevicesAction, "Додати пристрої з файлу CSV (IMEI,назва)"},
      {view.helpAction, "Довідка Kestrin"},                    {view.aboutAction, "Про Kestrin"},
      {view.exitAction, "Закрити програму Kestrin"},
  };
  for (const auto& [action, tip] : tips) {
    SCOPED_TRACE(action->text().toStdString());
    EXPECT_EQ(action->statusTip(), tip);
    EXPECT_EQ(action->toolTip(), tip);
    EXPECT_FALSE(action->icon().isNull());
    EXPECT_TRUE(action->shortcut().isEmpty());
  }
  // The settings action has no status tip, which is why it is not in the list above.
  EXPECT_TRUE(view.settingsAction->statusTip().isEmpty());
}

TEST_F(DevicesWindowTest, DoubleClickOnARowOpensTheDevice) {
  view.show();
  QSignalSpy opened(view.openUsersWindowAction, &QAction::triggered);
  // The plain click comes first and is already being counted. One trigger in total means that a
  // single click only selects and the double click opens once.
  QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rowCentre(3));
  QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, rowCentre(3));
  EXPECT_EQ(opened.count(), 1);
  EXPECT_EQ(view.selectedDevice()->imei, "353000000000004");
}

TEST_F(DevicesWindowTest, EscapeClearsTheSelectionAndTakesTheFocusFromTheTable) {
  view.show();
  view.activateWindow();
  // A widget has the keyboard focus only in the active window, so without this wait the focus
  // checks could fail by chance.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  table()->setFocus();
  selectRow(0);
  // Confirms the starting state; otherwise the check after Escape would also pass for a table that
  // never had the focus.
  ASSERT_TRUE(table()->hasFocus());
  QTest::keyClick(table(), Qt::Key_Escape);
  EXPECT_FALSE(view.selectedDevice());
  EXPECT_FALSE(table()->hasFocus());
}

TEST_F(DevicesWindowTest, AddDeviceSendsTheTypedImeiAndNameOrNothingWhenCancelled) {
  WidgetWatch cancel(WidgetWatch::modal(), [](QWidget* dialog) { buttonWithText(dialog, "Скасувати")->click(); });
  view.addDeviceAction->trigger();
  EXPECT_EQ(cancel.hits(), 1);
  EXPECT_EQ(sent.count(), 0);

  WidgetWatch add(WidgetWatch::modal(), [](QWidget* dialog) {
    QLineEdit* imei = dialog->findChildren<QLineEdit*>().at(0);
    // Typed key by key so that the field can refuse characters: the "x" is dropped, and
    // "35500000000000x9" becomes the 15-digit "355000000000009".
    QTest::keyClicks(imei, "35500000000000x9");
    dialog->findChildren<QLineEdit*>().at(1)->setText("Нова брама");
    buttonWithText(dialog, "Додати")->click();
  });
  view.addDeviceAction->trigger();
  ASSERT_EQ(sent.count(), 1);
  // The IMEI is sent twice, in the path and as a field, and both have to be the cleaned text.
  EXPECT_EQ(sent.at(0).at(0).value<Mapping>(),
            Mapping({{"path", "devices/355000000000009/create"}, {"IMEI", "355000000000009"}, {"name", "Нова брама"}}));
}

TEST_F(DevicesWindowTest, RenameSendsTheFirstHundredCharactersOrNothingWhenCancelled) {
  view.show();
  // No watch is set up for this call, so it also relies on no dialog opening: a modal one would
  // wait here for an answer.
  view.remaneDeviceAction->trigger();
  EXPECT_EQ(sent.count(), 0) << "no row selected";

  selectRow(1);
  WidgetWatch cancel(WidgetWatch::modal(), [](QWidget* dialog) {
    // The text is changed before cancelling, to show that a typed name is dropped and not sent.
    qobject_cast<QInputDialog*>(dialog)->findChild<QLineEdit*>()->setText("Інша назва");
    testing::standardButton(dialog, QDialogButtonBox::Cancel)->click();
  });
  view.remaneDeviceAction->trigger();
  EXPECT_EQ(cancel.hits(), 1);
  EXPECT_EQ(sent.count(), 0);

  // The phrase has 17 characters with its last space, so nine of them make 153, well past the
  // limit of 100.
  const QString longName = QString("Дуже довга назва ").repeated(9);
  ASSERT_EQ(longName.size(), 153);
  QString title, label, initial;
  WidgetWatch rename(WidgetWatch::modal(), [&](QWidget* dialog) {
    auto* input = qobject_cast<QInputDialog*>(dialog);
    title = input->windowTitle();
    label = input->labelText();
    initial = input->textValue();
    input->findChild<QLineEdit*>()->setText(longName);
    testing::standardButton(dialog, QDialogButtonBox::Ok)->click();
  });
  view.remaneDeviceAction->trigger();
  EXPECT_EQ(title, "Змінити");
  EXPECT_EQ(label, "Введіть нову назву пристрою:");
  // The dialog starts with the present name, so the operator edits it and need not type it anew.
  EXPECT_EQ(initial, "Шлагбаум");
  ASSERT_EQ(sent.count(), 1);
  // The cut is counted in characters and made before the conversion to UTF-8, where a Cyrillic
  // letter takes two bytes. The first 100 characters are five whole phrases, 85 characters, and
  // then "Дуже довга назв".
  EXPECT_EQ(sent.at(0).at(0).value<Mapping>(),
            Mapping({{"path", "devices/351234000000000/rename"}, {"new_name", utf8(longName.left(100))}}));
}

TEST_F(DevicesWindowTest, DeleteAsksAboutTheNameOrTheImeiAndSendsOnlyOnYes) {
  struct DeleteCase {
    int row;
    std::function<void(QWidget*)> answer;
    QString question;
    bool sends;
  };
  const auto click = [](const QString& text) {
    // The text is captured by copy, because the answer runs long after the argument passed to
    // click is gone.
    return [text](QWidget* box) { buttonWithText(box, text)->click(); };
  };
  // Row 3 has no name, so its question shows the IMEI. Closing the box and pressing Escape must
  // count as a refusal, just like the cancel button.
  const std::vector<DeleteCase> cases = {
      {0, click("Так"), "Ви впевнені що бажаєте видалити \nпристрій 'Gate A.1'?", true},
      {3, click("Так"), "Ви впевнені що бажаєте видалити \nпристрій '353000000000004'?", true},
      {0, click("Скасувати"), "Ви впевнені що бажаєте видалити \nпристрій 'Gate A.1'?", false},
      {0, [](QWidget* box) { box->close(); }, "Ви впевнені що бажаєте видалити \nпристрій 'Gate A.1'?", false},
      {0, [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); },
       "Ви впевнені що бажаєте видалити \nпристрій 'Gate A.1'?", false},
  };
  view.show();
  for (const DeleteCase& deletion : cases) {
    SCOPED_TRACE(deletion.question.toStdString());
    // All cases share one spy, so the requests of the case before have to be cleared.
    sent.clear();
    selectRow(deletion.row);
    QString title, question;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WidgetWatch watch(WidgetWatch::modal(), [&](QWidget* widget) {
      auto* box = qobject_cast<MsgBoxBase*>(widget);
      // Everything is read from the box before the answer is given, because the answer closes it.
      title = box->windowTitle();
      question = box->text();
      icon = box->icon();
      deletion.answer(box);
    });
    view.deleteDeviceAction->trigger();
    ASSERT_EQ(watch.hits(), 1);
    EXPECT_EQ(title, "Видалити пристрій");
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(question, deletion.question);
    if (deletion.sends) {
      ASSERT_EQ(sent.count(), 1);
      // The row is still there after a confirmed deletion, as the view waits for a new list before
      // it drops a device. This is also why later cases can use row 0 again. The path carries the
      // IMEI even when the question showed the name.
      const QString imei = view.proxyModel()->index(deletion.row, 1).data().toString();
      EXPECT_EQ(sent.at(0).at(0).value<Mapping>(), Mapping({{"path", utf8("devices/" + imei + "/delete")}}));
    } else {
      EXPECT_EQ(sent.count(), 0);
    }
  }
}

TEST_F(DevicesWindowTest, DeleteWithoutASelectedRowAsksNothing) {
  // Stands ready only to close an unexpected question, which would otherwise block the test.
  WidgetWatch watch(WidgetWatch::modal(), [](QWidget* box) { box->close(); });
  view.deleteDeviceAction->trigger();
  QTest::qWait(0);
  EXPECT_EQ(watch.hits(), 0);
  EXPECT_EQ(sent.count(), 0);
}

TEST_F(DevicesWindowTest, OpeningHelpTwiceLeavesOneHelpWindow) {
  // Counts the visible help windows among all top-level widgets, so a window the view has lost
  // track of would be found too.
  const auto openHelpWindows = [] {
    int open = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<HelpWindow*>(widget) && widget->isVisible()) ++open;
    }
    return open;
  };
  view.helpAction->trigger();
  QPointer<HelpWindow> first = view.helpWindow();
  ASSERT_TRUE(first);
  EXPECT_EQ(openHelpWindows(), 1);
  view.helpAction->trigger();
  // The first window must be gone as soon as the second call returns; there is no wait here,
  // unlike after closing below.
  EXPECT_TRUE(first.isNull());
  EXPECT_NE(view.helpWindow(), nullptr);
  EXPECT_EQ(openHelpWindows(), 1);
  view.helpWindow()->close();
  // Closing takes effect while events are processed, and the view must then give null instead of a
  // pointer to a deleted window.
  EXPECT_TRUE(QTest::qWaitFor([&view = view] { return view.helpWindow() == nullptr; }));
}

TEST_F(DevicesWindowTest, AboutShowsTheVersionAndCloses) {
  QString title, version;
  WidgetWatch watch(WidgetWatch::modal(), [&](QWidget* dialog) {
    title = dialog->windowTitle();
    // Takes the first label found in the dialog, so a label placed before the version text would
    // break this check.
    version = dialog->findChild<QLabel*>()->text();
    buttonWithText(dialog, "Закрити")->click();
  });
  view.aboutAction->trigger();
  ASSERT_EQ(watch.hits(), 1);
  EXPECT_EQ(title, "Про Kestrin");
  EXPECT_EQ(version, "Kestrin v1.00\n\n");
}

// The exit action quits the application's event loop, which is what closes the main window.
TEST_F(DevicesWindowTest, ExitQuitsTheApplication) {
  QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
  // The zero timer fires once the event loop runs. Triggering the action directly would come too
  // early, as quitting has no effect before exec() starts.
  QTimer::singleShot(0, view.exitAction, &QAction::trigger);
  QTimer guard;
  guard.setSingleShot(true);
  // Should the action not quit, the loop ends after 30 seconds with code 1, and the test fails on
  // the exit code instead of hanging.
  QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
  guard.start(30000);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(aboutToQuit.count(), 1);
}

}  // namespace
}  // namespace kestrin::console
