// The events view as the operator meets it: labels, sorting across refreshes, clearing the log, Escape, and the
// whole road against the real service with a device producing events.
#include <algorithm>
#include <functional>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "console/events/EventLogWindow.hpp"
#include "support/E2eService.hpp"
#include "support/FakeDevice.hpp"

namespace kestrin::console {
namespace {

// The same digits are written out in the request path expected by the clear-log test, so the two
// have to be changed together.
const QString imei = QStringLiteral("350000000000011");

// Builds one row in the order of the table's columns: number, time, phone, description. The
// defaults let a test spell out just the number and time that decide the sorting.
Mapping event(int number, const char* when, const char* phone = "0671234567",
              const char* description = "Доступ дозволено") {
  return Mapping::array({number, when, phone, description});
}

class EventLogWindowTest : public ::testing::Test {
 protected:
  // The window is shown and exposed first because the tests measure column widths and click at
  // computed positions, which need a finished layout. The members below are already initialised
  // when this body runs, so the model tester is watching from the first setup() on.
  EventLogWindowTest() {
    window.resize(900, 400);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.setup(imei, QStringLiteral("Шлагбаум 1"), QStringLiteral("/data/Log/%1.log").arg(imei));
  }

  // Looks a widget up by object name and type. A missing one is reported by name and returned as
  // null; ASSERT is not possible here because it needs a function returning void.
  template <typename Widget>
  Widget* child(const char* name) const {
    auto* found = window.findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // One column of the table, top to bottom, as the operator sees it.
  QStringList shown(int column = 0) const {
    QStringList cells;
    // The rows come from the model the view itself displays, so the current sort order is part of
    // the result.
    for (int row = 0; row < table->model()->rowCount(); ++row)
      cells << table->model()->index(row, column).data().toString();
    return cells;
  }

  // A column's designed width, widened to fit its title and sort mark.
  int designedWidth(int column, int width) const {
    // The size hint depends on font and style, so the expected width cannot be a fixed number. If
    // the hint were 34, a designed 20 would become 34, while a designed 150 would stay 150.
    return std::max(width, table->horizontalHeader()->sectionSizeHint(column));
  }
  int numberWidth() const { return designedWidth(0, 20); }

  // Section positions are relative to the header's viewport, so the click is sent there and not to
  // the header widget. A section starting at 34 and 150 wide is clicked at x = 109; the middle
  // keeps clear of the edges, where a press would start a resize.
  void clickHeader(int section) {
    QHeaderView* header = table->horizontalHeader();
    const QPoint middle(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
  }

  // Takes the row as displayed, after sorting. visualRect() gives viewport coordinates, so the
  // viewport is what receives the click.
  void clickCell(int row, int column) {
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(row, column)).center());
  }

  // The order of these members matters: the table is looked up inside the window, and the tester
  // is attached to the table's model. In the reverse order of destruction the tester goes first
  // and the window, which owns the table, last.
  EventLogWindow window;
  QTableView* table = child<QTableView>("eventsTable");
  QAbstractItemModelTester tester{table->model(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(EventLogWindowTest, AnEmptyLogShowsNoRowsUnderItsHeaders) {
  window.updateModel(Mapping::array());
  EXPECT_EQ(table->model()->rowCount(), 0);
  EXPECT_EQ(table->model()->columnCount(), 4);
  EXPECT_EQ(table->horizontalHeader()->count(), 4);
  EXPECT_TRUE(table->horizontalHeader()->isVisible());
}

TEST_F(EventLogWindowTest, FirstRowsAreSortedByNumberWithTheInitialWidths) {
  // The rows arrive in descending order, so the ascending result must come from the view's own
  // sort. Comparing the numbers as text would give 1, 10, 2, 9.
  window.updateModel(Mapping::array({event(10, "2026-01-01 00:00:10"), event(9, "2026-01-01 00:00:09"),
                                     event(2, "2026-01-01 00:00:02"), event(1, "2026-01-01 00:00:01")}));
  EXPECT_EQ(shown(), (QStringList{"1", "2", "9", "10"}));
  EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), 0);
  EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(table->columnWidth(0), numberWidth());
  EXPECT_EQ(table->columnWidth(1), designedWidth(1, 150));
  EXPECT_EQ(table->columnWidth(2), designedWidth(2, 100));
  // The description takes the rest of the view's width.
  EXPECT_EQ(table->horizontalHeader()->sectionViewportPosition(3) + table->columnWidth(3),
            table->horizontalHeader()->viewport()->width());
}

TEST_F(EventLogWindowTest, TheOperatorsSortSurvivesARefreshThatAddsRowsAndTheWidthsAreReset) {
  window.updateModel(Mapping::array({event(1, "2026-03-01 10:00:00"), event(2, "2025-12-31 23:59:59"),
                                     event(3, "2026-01-15 08:00:00")}));
  // The first click sorts the time column ascending, the second turns it to descending: March,
  // January, December, hence 1, 3, 2.
  clickHeader(1);
  clickHeader(1);
  ASSERT_EQ(table->horizontalHeader()->sortIndicatorSection(), 1);
  ASSERT_EQ(table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
  ASSERT_EQ(shown(), (QStringList{"1", "3", "2"}));
  // Moves two columns away from their designed widths, so that the checks at the end can see the
  // refresh put them back.
  table->setColumnWidth(0, 80);
  table->setColumnWidth(2, 40);

  window.updateModel(Mapping::array({event(1, "2026-03-01 10:00:00"), event(2, "2025-12-31 23:59:59"),
                                     event(3, "2026-01-15 08:00:00"), event(4, "2026-02-10 12:00:00"),
                                     event(5, "2024-06-30 18:30:00")}));
  EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), 1);
  EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
  // Event 4 of February falls between 1 and 3, and event 5 of 2024 goes last. Rows merely added at
  // the end would read 1, 3, 2, 4, 5.
  EXPECT_EQ(shown(), (QStringList{"1", "4", "3", "2", "5"}));
  EXPECT_EQ(table->columnWidth(0), numberWidth());
  EXPECT_EQ(table->columnWidth(2), designedWidth(2, 100));
}

TEST_F(EventLogWindowTest, RowsAfterAnEmptiedLogStartAgainByNumber) {
  window.updateModel(Mapping::array({event(1, "2026-03-01 10:00:00"), event(2, "2025-12-31 23:59:59")}));
  // Moves the sort to the time column, so that there is something for the emptied log to undo.
  clickHeader(1);
  window.updateModel(Mapping::array());
  // Event 2 is an hour earlier than event 1, so a sort still kept on time would show 2, 1. The
  // expected 1, 2 proves the return to the number column, in contrast to a refresh that never
  // passes through an empty log.
  window.updateModel(Mapping::array({event(2, "2026-03-02 10:00:00"), event(1, "2026-03-02 11:00:00")}));
  EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), 0);
  EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(shown(), (QStringList{"1", "2"}));
}

TEST_F(EventLogWindowTest, EscapeClearsTheSelectionAndTakesTheFocusFromTheTable) {
  window.updateModel(Mapping::array({event(1, "2026-03-01 10:00:00"), event(2, "2026-03-01 10:00:01")}));
  // A widget has keyboard focus only while its window is active; without this step the focus check
  // after the click could not hold.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  clickCell(1, 3);
  // selectedRows() counts rows selected across all columns, so a click on a single cell has to
  // select its whole row.
  ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
  ASSERT_TRUE(table->hasFocus());

  QTest::keyClick(table, Qt::Key_Escape);
  EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
  EXPECT_FALSE(table->hasFocus());
  // Escape touches the selection and the focus, not the data.
  EXPECT_EQ(table->model()->rowCount(), 2);
}

TEST_F(EventLogWindowTest, SetupAndResetSetTheLabels) {
  struct LabelCase {
    QString imei, name, title;
  };
  // The first name contains markup that has to appear literally in the title. The second is empty,
  // and the IMEI takes its place there.
  const LabelCase cases[] = {
      {imei, "Шлагбаум <b>1</b>", "Журнал подій пристрою Шлагбаум <b>1</b>"},
      {imei, "", "Журнал подій пристрою " + imei},
  };
  auto* nameLabel = child<QLabel>("nameLabel");
  auto* imeiLabel = child<QLabel>("imeiLabel");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    window.setup(c.imei, c.name, "/data/Log/" + c.imei + ".log");
    EXPECT_EQ(window.IMEI(), c.imei);
    EXPECT_EQ(nameLabel->text(), c.title);
    EXPECT_EQ(nameLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(imeiLabel->text(), "IMEI: " + c.imei);
  }

  window.updateModel(Mapping::array({event(1, "2026-03-01 10:00:00")}));
  // With both name and IMEI gone there is nothing to fall back on, so the title ends after its
  // fixed part, trailing space included, and the rows go as well.
  window.reset();
  EXPECT_EQ(window.IMEI(), "");
  EXPECT_EQ(nameLabel->text(), "Журнал подій пристрою ");
  EXPECT_EQ(imeiLabel->text(), "IMEI: ");
  EXPECT_EQ(table->model()->rowCount(), 0);
}

TEST_F(EventLogWindowTest, TheIconButtonsAreNamedByTheirToolTipsAndTriggerTheirActions) {
  struct ButtonCase {
    const char* objectName;
    QString tip;
    QAction* action;
  };
  const ButtonCase cases[] = {{"backButton", "Назад", window.beckButtonClickAction},
                              {"clearButton", "Очистити журнал подій", window.clearLogAction}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.objectName);
    auto* button = child<QToolButton>(c.objectName);
    EXPECT_EQ(button->toolTip(), c.tip);
    // The buttons show icons, so the accessible name has to carry the wording; it equals the tool
    // tip, which for the clear button is longer than the action's text checked below.
    EXPECT_EQ(button->accessibleName(), c.tip);
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_EQ(button->size(), QSize(50, 50));
    EXPECT_EQ(button->defaultAction(), c.action);
  }
  EXPECT_EQ(window.beckButtonClickAction->text(), "Назад");
  EXPECT_EQ(window.clearLogAction->text(), "Очистити журнал");

  // The spy sits on the action while the click goes to the button, which proves that the two are
  // connected. The clear button is left out here because its click opens a modal question, handled
  // in the next test.
  QSignalSpy back(window.beckButtonClickAction, &QAction::triggered);
  QTest::mouseClick(child<QToolButton>("backButton"), Qt::LeftButton);
  EXPECT_EQ(back.size(), 1);
}

// What the operator does with the clear-log question once it is shown.
struct ClearCase {
  const char* name;
  // Runs while the question is open and has to close it, otherwise the click that opened it would
  // not return.
  std::function<void(QMessageBox*)> answer;
  // True when exactly one request is expected, false when none may be sent.
  bool sends;
};

// Reports a missing caption as a failure and returns null, since a function with a return value
// cannot use ASSERT.
QAbstractButton* button(QMessageBox* box, const QString& text) {
  for (QAbstractButton* candidate : box->buttons())
    if (candidate->text() == text) return candidate;
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

TEST_F(EventLogWindowTest, ClearingTheLogAsksFirstAndSendsOneRequestOnlyWhenConfirmed) {
  const ClearCase cases[] = {
      {"confirmed", [](QMessageBox* box) { QTest::mouseClick(button(box, "Так"), Qt::LeftButton); }, true},
      {"cancelled", [](QMessageBox* box) { QTest::mouseClick(button(box, "Скасувати"), Qt::LeftButton); }, false},
      {"closed", [](QMessageBox* box) { box->close(); }, false},
      {"escaped", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
  };
  window.updateModel(Mapping::array({event(1, "2026-03-01 10:00:00"), event(2, "2026-03-01 10:00:01")}));
  // All four answers are tried on the same window. The confirmed one can come first because
  // nothing answers its request here, so the two rows remain for the others. The spy is new in
  // each pass and its count starts at zero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QSignalSpy requests(&window, &EventLogWindow::sendDataSignal);
    QString title, text;
    Qt::WindowModality modality = Qt::NonModal;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Queued before the click, because the click does not return until the question is closed; the
    // timer fires inside the question's own event loop. The locals captured by reference are still
    // in scope then, as the test is waiting in the click.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      // The properties are copied out before the box is answered and checked only after the click
      // has returned, when the box may no longer exist.
      title = box->windowTitle();
      text = box->text();
      modality = box->windowModality();
      icon = box->icon();
      c.answer(box);
    });
    QTest::mouseClick(child<QToolButton>("clearButton"), Qt::LeftButton);

    EXPECT_EQ(title, "Очистити журнал подій");
    // The question names the device by its IMEI, although setup() was given a name too.
    EXPECT_EQ(text, "Ви впевнені що бажаєте очистити журнал подій \nпристрою '" + imei + "'?");
    EXPECT_EQ(modality, Qt::ApplicationModal);
    EXPECT_EQ(icon, QMessageBox::Warning);
    // Fatal, because the next step reads the first recorded request.
    ASSERT_EQ(requests.size(), c.sends ? 1 : 0);
    if (c.sends) {
      EXPECT_EQ(requests[0][0].value<Mapping>(), (Mapping{{"path", "devices/350000000000011/delete_events"}}));
    }
    // The rows go only when the service's answer comes back.
    EXPECT_EQ(table->model()->rowCount(), 2);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

// The view between the real service and a device that reports events; requests go to the service one at a time
// and the events list of each response reaches the view, as the main window hands it on.
class EventLogWindowWithServiceTest : public ::testing::Test {
 protected:
  EventLogWindowWithServiceTest() {
    // Stands in for the main window: whatever the view asks for goes straight to send(), on the
    // same call stack as the signal.
    QObject::connect(&window, &EventLogWindow::sendDataSignal, [this](const Mapping& request) { send(request); });
  }

  // Works synchronously: the response is already in the view when send() returns, so tests can
  // check the table on the next line. The list is looked up under a key made from the IMEI,
  // "events_350000000000011" here; a response without that key leaves the view as it was.
  void send(const Mapping& request) {
    const Mapping response = service.request(request);
    const std::string key = "events_" + device_imei;
    if (response.contains(key)) window.updateModel(response[key]);
  }

  QStringList shown(int column) const {
    const QAbstractItemModel* model = table->model();
    QStringList cells;
    for (int row = 0; row < model->rowCount(); ++row) cells << model->index(row, column).data().toString();
    return cells;
  }

  // The service is declared before the window and is therefore destroyed after it, so it exists
  // for as long as the window can send requests.
  const std::string device_imei = imei.toStdString();
  e2e::E2eService service;
  EventLogWindow window;
  QTableView* table = window.findChild<QTableView*>(QStringLiteral("eventsTable"));
};

TEST_F(EventLogWindowWithServiceTest, ShowsTheDevicesEventsAndEmptiesTheTableWhenTheClearedLogComesBack) {
  const Mapping created = service.request({{"path", "devices/" + device_imei + "/create"}, {"name", "Ворота"}});
  ASSERT_TRUE(created.contains("deviceList")) << created.dump();
  testing::FakeDevice device(service.device_port(), device_imei);
  // Access granted, access refused, an unknown code; each event: code, phone, YYMMDDhhmmss.
  device.send_hex(0x01, "01" "0671234567" "260315083000"
                        "02" "0509876543" "260315090500"
                        "1f" "0000000000" "260315091000");
  // Waiting for the service's answer puts the events request below after the device's message has
  // been dealt with.
  ASSERT_EQ(device.receive(), Bytes{0x00});

  // The IMEI set here goes into the path of the later clear request, so setup() has to come before
  // the clear action.
  window.setup(imei, QStringLiteral("Ворота"), QString::fromStdString(
      (service.folder() / "data" / "Kestrin" / "Log" / (device_imei + ".log")).string()));
  send({{"path", "devices/" + device_imei + "/events"}});
  ASSERT_EQ(table->model()->columnCount(), 4);
  EXPECT_EQ(shown(0), (QStringList{"1", "2", "3"}));
  // The twelve digits are split into pairs: 260315083000 becomes 2026-03-15 08:30:00.
  EXPECT_EQ(shown(1), (QStringList{"2026-03-15 08:30:00", "2026-03-15 09:05:00", "2026-03-15 09:10:00"}));
  EXPECT_EQ(shown(2), (QStringList{"0671234567", "0509876543", "0000000000"}));
  // An unknown code does not drop the event: the row stays and its description quotes the code in
  // hexadecimal.
  EXPECT_EQ(shown(3), (QStringList{"Доступ дозволено", "Відмовлено у доступі", "Невідомий код події: 1f"}));

  // Queued before trigger(), which blocks in the question until this click confirms it.
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(button(box, "Так"), Qt::LeftButton);
  });
  // The whole round trip happens inside this call: question, confirmation, request, the service's
  // answer and the update of the table. That is why the rows can be checked right after it.
  window.clearLogAction->trigger();
  EXPECT_EQ(table->model()->rowCount(), 0);
  EXPECT_EQ(table->model()->columnCount(), 4);

  // The log stays empty at the service: the next poll brings no rows back.
  send({{"path", "devices/" + device_imei + "/events"}});
  EXPECT_EQ(table->model()->rowCount(), 0);
}

}  // namespace
}  // namespace kestrin::console
