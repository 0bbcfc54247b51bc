// The people window against the real service: a phone found on two devices, the search by a number's beginning,
// removal from a selected device, the number replaced everywhere, and the person added to a device chosen in the
// picker with the user editor's fields.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "UsersTestHelpers.hpp"
#include "common/Common.hpp"
#include "common/User.hpp"
#include "console/people/DevicePickerDlg.hpp"
#include "console/people/PeopleTableModel.hpp"
#include "console/people/PeopleWindow.hpp"
#include "console/users/UserDlg.hpp"
#include "console/views/ViewTable.hpp"
#include "support/E2eService.hpp"
#include "support/FakeDevice.hpp"

namespace kestrin::console {
namespace {

// The modal window as the device picker, which "Додати на пристрої" opens first; any other window fails the test
// and is closed.
DevicePickerDlg* pickerOrClose(QWidget* widget) {
  // qobject_cast gives null for a widget of another class, which sends the code on to the failure
  // branch.
  auto* picker = qobject_cast<DevicePickerDlg*>(widget);
  if (picker != nullptr) return picker;
  // ADD_FAILURE records the failure without leaving the function, so the close below still runs.
  // Closing matters because an open modal window would keep the test waiting inside the action
  // that opened it.
  ADD_FAILURE() << "the device picker did not open first";
  widget->close();
  return nullptr;
}

// Joins the window to the service without a network client of its own: every request the window
// signals is recorded in sent, passed to the service and answered at once. GoogleTest builds a new
// fixture for each test, so the window and the recorded lists start empty, while the service and
// the test counter are static and carry over.
class PeopleWindowTest : public ::testing::Test {
 protected:
  // One service runs for the whole suite, so devices and people left by earlier tests are still
  // registered in it. Tests must therefore use their own IMEIs and phones, not expect an empty
  // service.
  static void SetUpTestSuite() { service_ = std::make_unique<e2e::E2eService>(); }
  static void TearDownTestSuite() { service_.reset(); }

  // Three devices of the test's own, each connected once to have its (empty) list read: the test's first phone on
  // the first two, its second on the third.
  void SetUp() override {
    // Raised before any IMEI or phone is built, since both derive from it. In the first test to
    // run the devices are 353000000000010 to 353000000000012 and phone(1) is 0800010001.
    ++test_;
    for (int i = 0; i < 3; ++i) {
      devices.push_back(std::to_string(353000000000000 + test_ * 10 + i));
      service_->request({{"path", "devices/" + devices.back() + "/create"}, {"name", "Ворота " + std::to_string(i)}});
      // The fake device lives for one pass of the loop only, so it is gone before any person is
      // added below. The added users then stay waiting to be sent, a state the first test checks.
      kestrin::testing::FakeDevice device(service_->device_port(), devices.back());
      ASSERT_TRUE(device.answer_list_read());
    }
    addUser(devices[0], 3, phone(1));
    addUser(devices[1], 1, phone(1));
    addUser(devices[2], 1, phone(2));
    QObject::connect(&window, &PeopleWindow::sendDataSignal, [this](const Mapping& request) {
      // The request is recorded before the answer is handed over, because the window may signal
      // its next request from inside responseReceived. This keeps sent in the order of sending,
      // and a whole chain of requests is over when the triggering call returns.
      sent.push_back(request);
      window.responseReceived(service_->request(request));
    });
    QObject::connect(&window, &PeopleWindow::statusMessage, [this](const QString& line) { messages << line; });
  }
  // GoogleTest calls this even when an ASSERT has ended the test early, at which point a prepared
  // answer may not have met its dialog.
  void TearDown() override { users_test::forgetPendingAnswers(); }

  // The test's phones share their first six characters, which no other test's phones have.
  static QString phone(int n) {
    // Both numbers are padded to four digits, which gives ten characters: in test 3, phone(2) is
    // 08, 0003 and 0002, so 0800030002. The shared beginning is unique only while the counter fits
    // in four digits.
    return QStringLiteral("08%1%2").arg(test_, 4, 10, QLatin1Char('0')).arg(n, 4, 10, QLatin1Char('0'));
  }
  static void addUser(const std::string& imei, int slot, const QString& number) {
    UserRecord user;
    user.user_id = slot;
    user.phone = utf8(number);
    user.daily_attempts = 30;
    user.left_attempts = 30;
    user.whitelist = 1;
    user.action = static_cast<int>(Actions::ADD);
    user.status = static_cast<int>(Status::NEW);
    // The user's fields and the path travel in one flat request, so the path is added to the
    // record's own JSON.
    Mapping request = user.to_json();
    request["path"] = "devices/" + imei + "/add_user";
    service_->request(request);
  }

  // The field is cleared first because typed keys are added to the text already there. Real key
  // presses are used since setText would bypass the limits on what can be typed; Return then
  // starts the search.
  void searchFor(const QString& text) {
    window.searchField()->clear();
    QTest::keyClicks(window.searchField(), text);
    QTest::keyClick(window.searchField(), Qt::Key_Return);
  }
  QString shown(int row, int column) const { return window.model()->index(row, column).data().toString(); }
  // The devices shown, in IMEI order.
  QStringList shownImeis() const {
    // Sorting frees the tests from the order of the model's rows. The IMEIs are equally long, so
    // text order is also number order, and expected lists can be written as imei(0), imei(1),
    // imei(2).
    QStringList imeis = window.model()->imeis();
    imeis.sort();
    return imeis;
  }
  QString imei(int i) const { return QString::fromStdString(devices[static_cast<std::size_t>(i)]); }
  // An item view takes clicks on its viewport, at viewport coordinates. The row is scrolled into
  // view first, otherwise the centre of its cell could lie outside the visible area and the click
  // would miss.
  static void clickRow(ViewTable* table, int row) {
    const QModelIndex index = table->model()->index(row, 1);
    table->scrollTo(index);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
  }
  static Mapping list(const QStringList& imeis) {
    Mapping array = Mapping::array();
    for (const QString& imei : imeis) array.push_back(utf8(imei));
    return array;
  }

  static inline std::unique_ptr<e2e::E2eService> service_;
  static inline int test_ = 0;
  // Declaration order counts here: the tester is built from window.model(), so window has to come
  // before it, and it is destroyed before the window.
  std::vector<std::string> devices;
  PeopleWindow window;
  QAbstractItemModelTester tester{window.model(), QAbstractItemModelTester::FailureReportingMode::Fatal};
  std::vector<Mapping> sent;
  QStringList messages;
};

TEST_F(PeopleWindowTest, AWholeNumberIsFoundOnEachDeviceThatHoldsIt) {
  searchFor(phone(1));
  EXPECT_EQ(sent.back(), Mapping({{"path", "people/" + utf8(phone(1))}}));
  ASSERT_EQ(window.model()->rowCount(), 2);
  EXPECT_EQ(shownImeis(), QStringList({imei(0), imei(1)}));
  // The row order of the two devices is not fixed, so the row of device 0 is looked up before its
  // cells are compared. Its person was put in slot 3 by SetUp.
  const int first = shown(0, PeopleTableModel::Imei) == imei(0) ? 0 : 1;
  EXPECT_EQ(shown(first, PeopleTableModel::DeviceName), QStringLiteral("Ворота 0"));
  EXPECT_EQ(shown(first, PeopleTableModel::UserId), QStringLiteral("3"));
  EXPECT_EQ(shown(first, PeopleTableModel::UserType), QStringLiteral("Постійний"));
  EXPECT_EQ(shown(first, PeopleTableModel::Whitelist), QStringLiteral("Дозволено"));
  EXPECT_EQ(shown(first, PeopleTableModel::State), QStringLiteral("Очікує надсилання"));
  EXPECT_TRUE(window.addToDevicesAction->isEnabled());
  EXPECT_TRUE(window.replaceAction->isEnabled());
  EXPECT_TRUE(window.removeEverywhereAction->isEnabled());
  EXPECT_FALSE(window.removeSelectedAction->isEnabled()) << "no device is selected";
  clickRow(window.table(), 0);
  EXPECT_TRUE(window.removeSelectedAction->isEnabled());

  // SetUp uses only phones 1 and 2, so number 7 is complete but unknown.
  searchFor(phone(7));
  EXPECT_EQ(window.model()->rowCount(), 0) << "a number no device holds";
  EXPECT_TRUE(window.addToDevicesAction->isEnabled()) << "the person can still be added";
  EXPECT_FALSE(window.replaceAction->isEnabled());
  EXPECT_FALSE(window.removeEverywhereAction->isEnabled());
}

TEST_F(PeopleWindowTest, ABeginningOfFourOrMoreCharactersFindsEveryNumberThatStartsSo) {
  // Six of the ten characters, such as 080001 in test 1, cover phone(1) on two devices and
  // phone(2) on the third, hence three rows.
  const QString beginning = phone(1).left(6);
  searchFor(beginning);
  EXPECT_EQ(sent.back(), Mapping({{"path", "people/" + utf8(beginning)}, {"prefix", true}}));
  EXPECT_EQ(window.model()->rowCount(), 3);
  EXPECT_EQ(shownImeis().size(), 3);
  QStringList phones;
  for (int row = 0; row < 3; ++row) phones << shown(row, PeopleTableModel::Phone);
  EXPECT_EQ(phones, QStringList({phone(1), phone(1), phone(2)})) << "each row says which number it holds";
  for (QAction* action : {window.addToDevicesAction, window.replaceAction, window.removeEverywhereAction}) {
    EXPECT_FALSE(action->isEnabled()) << action->text().toStdString() << ": a beginning is not one person";
  }

  searchFor(QStringLiteral("080"));
  EXPECT_EQ(sent.back(), Mapping({{"path", "people/080"}})) << "three characters are a whole number";
  // Only a number's characters can be typed, so the text always stays one piece of the request's path.
  window.searchField()->clear();
  // Of the eight keys typed, the slashes, dots and x are dropped, and 0, 8 and 1 remain.
  QTest::keyClicks(window.searchField(), QStringLiteral("08/../x1"));
  EXPECT_EQ(window.searchField()->text(), QStringLiteral("081"));
}

TEST_F(PeopleWindowTest, RemovingFromTheSelectedDeviceLeavesTheOthers) {
  searchFor(phone(1));
  const int row = shown(0, PeopleTableModel::Imei) == imei(0) ? 0 : 1;
  clickRow(window.table(), row);
  // The answer is prepared before the action is triggered, because trigger returns only after the
  // modal question has been closed.
  const auto box = users_test::answerMessageBox(QStringLiteral("Так"));
  window.removeSelectedAction->trigger();
  ASSERT_TRUE(box->shown);
  EXPECT_TRUE(box->text.contains(imei(0)));
  EXPECT_FALSE(box->text.contains(imei(1)));
  const Mapping expected{{"path", "people/" + utf8(phone(1)) + "/delete"}, {"devices", list({imei(0)})}};
  // The last request is the repeated search, so the removal is the one before it. The size check
  // keeps the index from wrapping below zero.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2], expected);
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_TRUE(messages.back().contains(imei(0)));
  EXPECT_FALSE(messages.back().contains(imei(1)));
  EXPECT_EQ(shownImeis(), QStringList({imei(1)})) << "the search runs again after the answer";
}

TEST_F(PeopleWindowTest, RemovingEverywhereAsksAndCanBeDeclined) {
  searchFor(phone(1));
  const auto declined = users_test::answerMessageBox(QStringLiteral("Скасувати"));
  // Counts the requests sent so far, so it is also the index of the next one: unchanged after the
  // refusal, then pointing at the removal once the question is agreed to.
  const std::size_t before = sent.size();
  window.removeEverywhereAction->trigger();
  ASSERT_TRUE(declined->shown);
  EXPECT_TRUE(declined->text.contains(QStringLiteral("з усіх пристроїв (2)")));
  EXPECT_EQ(sent.size(), before);

  const auto agreed = users_test::answerMessageBox(QStringLiteral("Так"));
  window.removeEverywhereAction->trigger();
  ASSERT_TRUE(agreed->shown);
  // With no devices key the removal covers each device that holds the number, unlike removal from
  // a selection, which lists them.
  EXPECT_EQ(sent[before], Mapping({{"path", "people/" + utf8(phone(1)) + "/delete"}}));
  EXPECT_EQ(window.model()->rowCount(), 0);
}

TEST_F(PeopleWindowTest, ReplacingTheNumberMovesThePersonToTheNewOne) {
  searchFor(phone(1));
  // Two dialogs follow each other here, the input and then the warning about its five characters,
  // so both answers are prepared before the trigger.
  const auto refused = users_test::answerInput(QStringLiteral("12345"));
  const auto warning = users_test::answerMessageBox(QStringLiteral("Ok"));
  const std::size_t before = sent.size();
  window.replaceAction->trigger();
  ASSERT_TRUE(warning->shown);
  EXPECT_EQ(sent.size(), before) << "a number that is not 10 hexadecimal characters is not sent";

  const auto input = users_test::answerInput(phone(9));
  const auto question = users_test::answerMessageBox(QStringLiteral("Так"));
  window.replaceAction->trigger();
  ASSERT_TRUE(input->shown);
  // The value recorded is what the field offered when it opened, the old number, not the phone(9)
  // given as the answer.
  EXPECT_EQ(input->value, phone(1));
  ASSERT_TRUE(question->shown);
  EXPECT_TRUE(question->text.contains(phone(9)));
  // The old number goes in the path and the new one in the body. The window then puts the new
  // number in the search field and searches for it, which makes that search the last request.
  EXPECT_EQ(sent[before], Mapping({{"path", "people/" + utf8(phone(1)) + "/replace"}, {"phone", utf8(phone(9))}}));
  EXPECT_EQ(window.searchField()->text(), phone(9));
  EXPECT_EQ(sent.back(), Mapping({{"path", "people/" + utf8(phone(9))}}));
  EXPECT_EQ(shownImeis(), QStringList({imei(0), imei(1)}));
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_TRUE(messages.back().contains(imei(0)) && messages.back().contains(imei(1)));

  searchFor(phone(1));
  EXPECT_EQ(window.model()->rowCount(), 0);
}

// The picker lists the registered devices with a search; the editor shows the person's number and no ID, and each
// device gives the person its lowest free slot.
TEST_F(PeopleWindowTest, APersonIsAddedToADevicePickedInThePicker) {
  searchFor(phone(1));
  std::shared_ptr<users_test::Seen> editorSeen;
  // Both flags start at the opposite of what is expected, so they fail the checks if the editor's
  // handler never sets them.
  bool idShown = true;
  bool phoneEditable = true;
  QString editorPhone;
  // The handlers capture local variables by reference. This holds because trigger does not return
  // until the dialogs are closed, while those variables still exist.
  const auto pickerSeen = users_test::onActiveModal([&](QWidget* widget) {
    DevicePickerDlg* picker = pickerOrClose(widget);
    if (picker == nullptr) return;
    QAbstractItemModelTester pickerTester(picker->table()->model(),
                                          QAbstractItemModelTester::FailureReportingMode::Fatal);
    // At least three, not exactly three, because the shared service also lists devices registered
    // by earlier tests.
    EXPECT_GE(picker->table()->model()->rowCount(), 3);
    EXPECT_FALSE(picker->nextButton()->isEnabled());
    QTest::keyClicks(picker->searchField(), imei(2));
    EXPECT_EQ(picker->table()->model()->rowCount(), 1);
    clickRow(picker->table(), 0);
    EXPECT_EQ(picker->chosenImeis(), QStringList({imei(2)}));
    // The editor's handler is set up inside the picker's, before Next is clicked, so that it is
    // waiting when the editor opens.
    editorSeen = users_test::onActiveModal([&](QWidget* shown) {
      auto* editor = qobject_cast<UserDlg*>(shown);
      if (editor == nullptr) {
        ADD_FAILURE() << "the user editor did not follow the picker";
        shown->close();
        return;
      }
      // The fields are read while the editor is open; the click on its accept button below ends
      // the dialog.
      idShown = editor->findChild<QLineEdit*>(QStringLiteral("idEdit"))->isVisible();
      auto* phoneField = editor->findChild<QLineEdit*>(QStringLiteral("phoneEdit"));
      editorPhone = phoneField->text();
      phoneEditable = phoneField->isEnabled();
      QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("acceptButton")), Qt::LeftButton);
    });
    QTest::mouseClick(picker->nextButton(), Qt::LeftButton);
  });
  window.addToDevicesAction->trigger();
  ASSERT_TRUE(pickerSeen->shown);
  ASSERT_TRUE(editorSeen && editorSeen->shown);
  EXPECT_FALSE(idShown);
  EXPECT_FALSE(phoneEditable);
  EXPECT_EQ(editorPhone, phone(1));

  // The add request is searched for by path because the repeated search comes after it in sent.
  const auto added = std::find_if(sent.begin(), sent.end(), [](const Mapping& r) { return r["path"] == "people/add"; });
  ASSERT_NE(added, sent.end());
  EXPECT_EQ((*added)["devices"], list({imei(2)}));
  EXPECT_EQ((*added)["phone"], utf8(phone(1)));
  EXPECT_FALSE(added->contains("user_id")) << "each device chooses the slot";
  ASSERT_FALSE(messages.isEmpty());
  // SetUp put phone(2) in slot 1 of this device, so the lowest free slot is 2.
  EXPECT_TRUE(messages.back().contains(imei(2) + QStringLiteral(" — ID 2"))) << messages.back().toStdString();
  EXPECT_EQ(shownImeis(), QStringList({imei(0), imei(1), imei(2)}));
}

// A device registered since its gate last connected has not had its users read: the person is not added to it, and
// the status line says why, beside the device that took the person.
TEST_F(PeopleWindowTest, ADeviceWhoseUsersAreNotReadYetRefusesThePersonAndSaysWhy) {
  // SetUp uses the last digits 0 to 2, so 3 is free within this test's ten IMEIs. No fake device
  // connects for it, so its user list stays unread.
  const std::string unread = std::to_string(353000000000000 + test_ * 10 + 3);
  service_->request({{"path", "devices/" + unread + "/create"}, {"name", "Нові ворота"}});
  searchFor(phone(1));
  std::shared_ptr<users_test::Seen> editorSeen;
  const auto pickerSeen = users_test::onActiveModal([&](QWidget* widget) {
    DevicePickerDlg* picker = pickerOrClose(widget);
    if (picker == nullptr) return;
    // The search text is replaced for the second device, which hides the first. The first must
    // stay chosen all the same, as the status line is later expected to name both.
    for (const QString& chosen : {imei(2), QString::fromStdString(unread)}) {
      picker->searchField()->clear();
      QTest::keyClicks(picker->searchField(), chosen);
      ASSERT_EQ(picker->table()->model()->rowCount(), 1);
      clickRow(picker->table(), 0);
    }
    editorSeen = users_test::onActiveModal([&](QWidget* shown) {
      QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("acceptButton")), Qt::LeftButton);
    });
    QTest::mouseClick(picker->nextButton(), Qt::LeftButton);
  });
  window.addToDevicesAction->trigger();
  ASSERT_TRUE(pickerSeen->shown);
  ASSERT_TRUE(editorSeen && editorSeen->shown);
  ASSERT_FALSE(messages.isEmpty());
  // One status line carries both outcomes, so a refusal by one device does not stop the person
  // being added to the other.
  EXPECT_TRUE(messages.back().contains(imei(2) + QStringLiteral(" — ID 2"))) << messages.back().toStdString();
  EXPECT_TRUE(messages.back().contains(QString::fromStdString(unread) +
                                       QStringLiteral(" — Список користувачів пристрою ще не зчитано: синхронізуйте його")))
      << messages.back().toStdString();
  EXPECT_EQ(shownImeis(), QStringList({imei(0), imei(1), imei(2)})) << "the person is on no unread device";
}

}  // namespace
}  // namespace kestrin::console
