// The shared dialogs: the login dialog's enabling and data, the change-password colours, the message box buttons.
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "ModalDriver.hpp"
#include "console/dialogs/ChangePasswordDialog.hpp"
#include "console/dialogs/LogInDialog.hpp"
#include "console/dialogs/MsgBoxBase.hpp"

namespace kestrin::console {
namespace {

using testing::ModalDriver;

// The caption must match exactly and the first match wins. A renamed button gives null rather than
// some other button, so callers assert on the result before using it.
QPushButton* buttonNamed(QWidget* dialog, const QString& text) {
  for (auto* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

TEST(LogInDialogTest, LoginButtonFollowsThePasswordField) {
  LogInDialog dialog;
  QPushButton* login = buttonNamed(&dialog, QStringLiteral("Авторизуватись"));
  auto* field = dialog.passwordEdit();
  ASSERT_NE(login, nullptr);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Авторизація"));
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field->placeholderText(), QStringLiteral("Password"));
  EXPECT_FALSE(login->isEnabled());
  // One typed character is enough to enable the button, and taking it back disables it again. The
  // state therefore follows the text now in the field, not the mere fact that something was once
  // typed.
  QTest::keyClick(field, Qt::Key_X);
  EXPECT_TRUE(login->isEnabled());
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_FALSE(login->isEnabled());
  EXPECT_FALSE(dialog.windowIcon().isNull());
}

TEST(LogInDialogTest, AcceptedDialogGivesAdminAndThePasswordAsTyped) {
  // exec() blocks until the dialog closes, so the answer has to be handed to the driver before the
  // call.
  ModalDriver driver;
  driver.then(ModalDriver::isLoginDialog(), ModalDriver::typePasswordAndLogIn(QStringLiteral(" pa ss ")));
  auto* dialog = new LogInDialog;
  // Both keys are present before the dialog is accepted, but with empty values; the "admin"
  // default appears only after acceptance.
  EXPECT_EQ(dialog->getData(), Mapping({{"username", ""}, {"password", ""}}));
  ASSERT_EQ(dialog->exec(), QDialog::Accepted);
  // The leading, inner and trailing spaces of the password all survive, unlike those around the
  // operator name, which are trimmed.
  EXPECT_EQ(dialog->getData(), Mapping({{"username", "admin"}, {"password", " pa ss "}}));
}

// The operator name is passed as typed (trimmed), "admin" when left empty, and offered again by the next dialog.
TEST(LogInDialogTest, OperatorNameIsPassedAndOfferedAgain) {
  struct Case {
    QString typed;
    std::string username;
    // Empty when nothing was typed: "admin" is then sent as the username but shown to the next
    // dialog's user only as a placeholder, never as text.
    QString offeredNext;
  };
  // The order matters, because the name carries over from one dialog to the next. The second case
  // opens with "olena.k" already in the field and must still give "maria_2", and the third must
  // replace "maria_2" by nothing.
  const Case cases[] = {
      {QStringLiteral("olena.k"), "olena.k", QStringLiteral("olena.k")},
      {QStringLiteral("  maria_2 "), "maria_2", QStringLiteral("maria_2")},
      {QString(), "admin", QString()},
  };
  for (const Case& c : cases) {
    ModalDriver driver;
    driver.then(ModalDriver::isLoginDialog(), ModalDriver::logInAs(c.typed, QStringLiteral("secret-pass")));
    auto* dialog = new LogInDialog;
    ASSERT_EQ(dialog->exec(), QDialog::Accepted);
    EXPECT_EQ(dialog->getData(), Mapping({{"username", c.username}, {"password", "secret-pass"}}));
    // This dialog is never executed: the remembered name has to be in the field as soon as the
    // dialog is constructed.
    LogInDialog next;
    EXPECT_EQ(next.operatorEdit()->text(), c.offeredNext) << c.username;
    EXPECT_EQ(next.operatorEdit()->placeholderText(), QStringLiteral("admin"));
  }
}

// A cancelled login keeps the name used last.
TEST(LogInDialogTest, CancelKeepsTheNameUsedLast) {
  {
    // The block ends this driver before the next one is created, so the two scripts do not
    // overlap.
    ModalDriver driver;
    driver.then(ModalDriver::isLoginDialog(), ModalDriver::logInAs(QStringLiteral("petro"), QStringLiteral("x")));
    ASSERT_EQ((new LogInDialog)->exec(), QDialog::Accepted);
  }
  {
    ModalDriver driver;
    driver.then(ModalDriver::isLoginDialog(), [](QWidget* w) {
      // The name field is edited before the cancel button is pressed. A dialog that remembered the
      // name on every edit, rather than on acceptance, would fail the check for "petro" below.
      QTest::keyClicks(static_cast<LogInDialog*>(w)->operatorEdit(), QStringLiteral("-ivan"));
      ModalDriver::clickButton(QStringLiteral("Скасувати"))(w);
    });
    ASSERT_EQ((new LogInDialog)->exec(), QDialog::Rejected);
  }
  EXPECT_EQ(LogInDialog().operatorEdit()->text(), QStringLiteral("petro"));
  ModalDriver driver;
  driver.then(ModalDriver::isLoginDialog(), ModalDriver::typePasswordAndLogIn(QStringLiteral("x")));
  ASSERT_EQ((new LogInDialog)->exec(), QDialog::Accepted);
}

TEST(LogInDialogTest, CancelAndEscapeReject) {
  // Two ways of giving up with one result: the first pass presses the cancel button, the second
  // sends Escape to the dialog itself.
  for (const bool escape : {false, true}) {
    ModalDriver driver;
    driver.then(ModalDriver::isLoginDialog(), [escape](QWidget* w) {
      if (escape) QTest::keyClick(w, Qt::Key_Escape);
      else ModalDriver::clickButton(QStringLiteral("Скасувати"))(w);
    });
    auto* dialog = new LogInDialog;
    EXPECT_EQ(dialog->exec(), QDialog::Rejected) << "escape " << escape;
  }
}

class ChangePasswordDialogTest : public ::testing::Test {
 protected:
  // The three fields are told apart only by their order among the dialog's children: current, new,
  // confirmation. The size check guards the indexing, but fields created in another order would be
  // swapped here without a failure. A fatal failure in SetUp keeps the test body from running, so
  // the tests can use the pointers unchecked.
  void SetUp() override {
    const auto fields = dialog.findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 3);
    current = fields[0];
    fresh = fields[1];
    confirm = fields[2];
    ok = buttonNamed(&dialog, QStringLiteral("Змінити пароль"));
    ASSERT_NE(ok, nullptr);
  }
  // Gives the complete style sheet, e.g. style("white") is "QLineEdit { background-color: white
  // }". The tests compare whole strings, so a change of spacing in the dialog's style counts as a
  // difference.
  static QString style(const char* colour) {
    return QStringLiteral("QLineEdit { background-color: %1 }").arg(QLatin1String(colour));
  }

  // The pointers below refer to children of this dialog, which owns them; they are filled in by
  // SetUp and must not be deleted.
  ChangePasswordDialog dialog;
  QLineEdit* current = nullptr;
  QLineEdit* fresh = nullptr;
  QLineEdit* confirm = nullptr;
  QPushButton* ok = nullptr;
};

TEST_F(ChangePasswordDialogTest, ConfirmationColoursBothNewFieldsAndEnablesOk) {
  for (QLineEdit* field : {current, fresh, confirm}) EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(ok->isEnabled());
  QTest::keyClicks(fresh, QStringLiteral("secret12"));
  // "secr" is only the beginning of "secret12", so the two fields differ and both stay white: a
  // partial match earns no colour.
  QTest::keyClicks(confirm, QStringLiteral("secr"));
  EXPECT_EQ(fresh->styleSheet(), style("white"));
  EXPECT_EQ(confirm->styleSheet(), style("white"));
  EXPECT_FALSE(ok->isEnabled());
  // Completes the confirmation to "secret12". Both new fields change colour together, while the
  // button still waits for the current password, whose own field is never coloured.
  QTest::keyClicks(confirm, QStringLiteral("et12"));
  EXPECT_EQ(fresh->styleSheet(), style("#c4df9b"));
  EXPECT_EQ(confirm->styleSheet(), style("#c4df9b"));
  EXPECT_FALSE(ok->isEnabled()) << "the current password is still empty";
  EXPECT_TRUE(current->styleSheet().isEmpty());
  QTest::keyClicks(current, QStringLiteral("old"));
  EXPECT_TRUE(ok->isEnabled());
  // clear() changes the text from code, which emits textChanged but not textEdited; a dialog
  // listening only to the latter would keep the old colour and an enabled button.
  confirm->clear();
  EXPECT_EQ(fresh->styleSheet(), style("white"));
  EXPECT_EQ(confirm->styleSheet(), style("white"));
  EXPECT_FALSE(ok->isEnabled());
}

TEST_F(ChangePasswordDialogTest, AcceptedDialogGivesCurrentAndNewPassword) {
  QTest::keyClicks(current, QStringLiteral("old pw"));
  QTest::keyClicks(fresh, QStringLiteral("new pw 12"));
  QTest::keyClicks(confirm, QStringLiteral("new pw 12"));
  // Filled fields are not enough: getData() gives empty values until the dialog has been accepted.
  EXPECT_EQ(dialog.getData(), Mapping({{"password", ""}, {"new_password", ""}}));
  // The dialog is not run with exec() here, so the spy on accepted() shows that the click closed
  // it with acceptance, and did so once.
  QSignalSpy accepted(&dialog, &QDialog::accepted);
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_EQ(dialog.getData(), Mapping({{"password", "old pw"}, {"new_password", "new pw 12"}}));
}

TEST(MsgBoxBaseTest, ButtonsFollowTheTextsGiven) {
  auto* single = new MsgBoxBase(QMessageBox::Information, QStringLiteral(":/img/favicon.ico"), QStringLiteral("T"),
                                QStringLiteral("<b>m</b>"), QStringLiteral("OK"));
  EXPECT_EQ(single->buttons().size(), 1);
  // Plain text format means the tags in "<b>m</b>" are shown literally instead of making the
  // message bold.
  EXPECT_EQ(single->textFormat(), Qt::PlainText);
  EXPECT_FALSE(single->windowIcon().isNull());
  // These boxes are never executed, so the test deletes them itself; the executed ones in the next
  // test dispose of themselves.
  delete single;
  auto* pair = new MsgBoxBase(QMessageBox::Warning, QStringLiteral(":/img/barrier_gate256.ico"), {}, {},
                              QStringLiteral("Так"), QStringLiteral("Скасувати"));
  // Fatal on a wrong count, because the next lines index the list. The first text given takes the
  // accept role, the second the reject role.
  ASSERT_EQ(pair->buttons().size(), 2);
  EXPECT_EQ(pair->buttonRole(pair->buttons()[0]), QMessageBox::AcceptRole);
  EXPECT_EQ(pair->buttonRole(pair->buttons()[1]), QMessageBox::RejectRole);
  delete pair;
}

// The answer of a box closed by its window button, by Escape, or by one of its buttons.
TEST(MsgBoxBaseTest, ClosingAQuestionCountsAsItsRejectButton) {
  const std::vector<std::pair<ModalDriver::Act, QMessageBox::ButtonRole>> cases{
      {[](QWidget* w) { w->close(); }, QMessageBox::RejectRole},
      {[](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, QMessageBox::RejectRole},
      {ModalDriver::clickButton(QStringLiteral("Скасувати")), QMessageBox::RejectRole},
      {ModalDriver::clickButton(QStringLiteral("Так")), QMessageBox::AcceptRole},
  };
  for (const auto& [act, role] : cases) {
    ModalDriver driver;
    driver.then(ModalDriver::isBox(), act);
    // QPointer turns null when the box is destroyed. That lets the test tell a box that is still
    // alive after exec() from one that has since been deleted, where a raw pointer would dangle.
    QPointer<MsgBoxBase> box = new MsgBoxBase(QMessageBox::Warning, QStringLiteral(":/img/barrier_gate256.ico"),
                                              QStringLiteral("Видалити"), QStringLiteral("?"), QStringLiteral("Так"),
                                              QStringLiteral("Скасувати"));
    box->exec();
    ASSERT_FALSE(box.isNull()) << "the box is disposed of only back in the event loop";
    // The role is read after exec() has returned, which is why the box may not be deleted any
    // earlier.
    EXPECT_EQ(box->clickedRole(), role);
    EXPECT_EQ(box->accepted(), role == QMessageBox::AcceptRole);
    // qWaitFor runs the event loop, where the deletion takes place, and returns as soon as the
    // pointer is null; the ten seconds are only an upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&box] { return box.isNull(); }, 10000)) << "the box disposes of itself";
  }
}

}  // namespace
}  // namespace kestrin::console
