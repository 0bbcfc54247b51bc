// The tables and the account dialog of the administrator's settings pages: the operators and the record of actions
// as the service sends them, and what the account dialog accepts.
#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "console/commands/CommandNames.hpp"
#include "console/settings/AuditTableModel.hpp"
#include "console/settings/AuditWords.hpp"
#include "console/settings/OperatorDialog.hpp"
#include "console/settings/OperatorTableModel.hpp"
#include "console/shell/OperatorRights.hpp"

namespace kestrin::console {
namespace {

// Reads the display text of each column in model order. A column hidden from the view is still
// part of the model, so it appears here too: a row of the audit model starts with its row number.
QStringList shownRow(const QAbstractItemModel& model, int row) {
  QStringList cells;
  for (int column = 0; column < model.columnCount(); ++column) cells << model.index(row, column).data().toString();
  return cells;
}

TEST(OperatorTableModelTest, ShowsRolesByTitleAndTheState) {
  OperatorTableModel model;
  // Attached while the model is still empty, so that the tester also watches the signals and
  // indexes of both setRows calls below; in Fatal mode an inconsistency aborts the run.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(model.columnCount(), 3);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Оператор"));
  // Each row is name, role name and a disabled flag: 0 is shown as "Увімкнено" and 1 as
  // "Вимкнено".
  model.setRows(Mapping::array({{"admin", "administrator", 0}, {"olena", "dispatcher", 1}, {"taras", "viewer", 0},
                                {"new", "auditor", 0}}));
  ASSERT_EQ(model.rowCount(), 4);
  EXPECT_EQ(shownRow(model, 0), QStringList({"admin", "Адміністратор", "Увімкнено"}));
  EXPECT_EQ(shownRow(model, 1), QStringList({"olena", "Диспетчер", "Вимкнено"}));
  EXPECT_EQ(shownRow(model, 2), QStringList({"taras", "Спостерігач", "Увімкнено"}));
  // A role the console does not know is shown by its name.
  EXPECT_EQ(shownRow(model, 3), QStringList({"new", "auditor", "Увімкнено"}));
  EXPECT_TRUE(model.isDisabled(1));
  EXPECT_FALSE(model.isDisabled(0));
  // roleName() gives the service's name of the role, while the cell shows its title.
  EXPECT_EQ(model.roleName(1), QStringLiteral("dispatcher"));
  // The disabled account has a text colour of its own; for an enabled one the model returns an
  // invalid variant, which leaves the colour to the view.
  EXPECT_TRUE(model.index(1, 0).data(Qt::ForegroundRole).isValid());
  EXPECT_FALSE(model.index(0, 0).data(Qt::ForegroundRole).isValid());
  // A second setRows replaces the rows instead of adding to them: four rows become one.
  model.setRows(Mapping::array({{"admin", "administrator", 0}}));
  EXPECT_EQ(model.rowCount(), 1);
}

TEST(AuditTableModelTest, ShowsTheRecordUnderItsHeadersWithTheRowNumberHidden) {
  AuditTableModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(model.columnCount(), 6);
  // The row number keeps its place as column 0 and is marked hidden, so the visible headers start
  // at column 1.
  EXPECT_TRUE(model.columns()[AuditTableModel::RowId].hidden);
  const QStringList headers{"Час", "Оператор", "Дія", "IMEI", "Результат"};
  for (int column = 1; column < 6; ++column) {
    // The list leaves out the hidden column, hence the shift by one: column 1 is compared with
    // headers[0], "Час".
    EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), headers[column - 1]);
  }
  // Seven values arrive for six columns: the last one, empty in both rows, has no column of its
  // own. The second row also has an empty operator and IMEI, as a failed login may have neither.
  model.setRows(Mapping::array(
      {{12, "2026-12-17 10:00:01", "marta", "devices/356000000000022/delete", "356000000000022", "refused", ""},
       {11, "2026-12-17 10:00:00", "", "login", "", "login failed from 127.0.0.1, 3 times", ""}}));
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(shownRow(model, 0), QStringList({"12", "2026-12-17 10:00:01", "marta", "Видалення пристрою → 356000000000022",
                                             "356000000000022", "refused"}));
  // The cell words the action, so the path as the service recorded it stays readable in the tool
  // tip.
  EXPECT_EQ(model.index(0, AuditTableModel::Path).data(Qt::ToolTipRole).toString(),
            QStringLiteral("devices/356000000000022/delete"));
  // The outcome is repeated in full in its tool tip, which helps when a long text does not fit the
  // column.
  EXPECT_EQ(model.index(1, AuditTableModel::Outcome).data(Qt::ToolTipRole).toString(),
            QStringLiteral("login failed from 127.0.0.1, 3 times"));
  // An empty array is a valid answer and clears the table.
  model.setRows(Mapping::array());
  EXPECT_EQ(model.rowCount(), 0);
}

// Each kind of change in words with its object, the value the record kept quoted; an unknown path as it is.
TEST(AuditWordsTest, EachActionIsWordedWithItsObject) {
  // The details are JSON text as the record keeps it, or empty when the change carried no values.
  struct Case {
    const char* path;
    const char* details;
    const char* words;
  };
  // Besides the plain kinds, the rows cover the edges: a path in capitals is worded like one in
  // small letters, a rename without details shows "?" in place of the name, and a cancelled
  // command is named by its number with the device as the object.
  const Case cases[] = {
      {"devices/350000000000000/send_command", R"({"command":"09"})", "Команда «%1» → 350000000000000"},
      {"devices/350000000000000/rename", R"({"new_name":"Ворота 2"})", "Нова назва «Ворота 2» → 350000000000000"},
      {"DEVICES/350000000000000/DELETE", "", "Видалення пристрою → 350000000000000"},
      {"devices/350000000000000/add_user", R"({"user_id":7,"phone":"0501234567"})",
       "Новий користувач 7 → 350000000000000"},
      {"devices/350000000000000/commands/12/cancel", "", "Скасування команди 12 → 350000000000000"},
      {"operators/olena/role", R"({"role":"viewer"})", "Роль «viewer» → olena"},
      {"people/0501234567/replace", R"({"phone":"0507654321"})", "Новий номер 0507654321 → 0501234567"},
      {"devices/350000000000000/rename", "", "Нова назва «?» → 350000000000000"},
      {"login", "", "Вхід"},
      {"reports/daily", "", "reports/daily"},
  };
  for (const Case& c : cases) {
    // The first case holds %1, filled with the console's own name for command 09, so that the
    // table does not repeat that name. The other texts have no marker and come through arg()
    // unchanged.
    const QString expected = QString::fromUtf8(c.words).arg(commandNameOfCode(QStringLiteral("09")));
    EXPECT_EQ(actionInWords(QString::fromUtf8(c.path), QString::fromUtf8(c.details)), expected) << c.path;
  }
}

// The save button needs a valid name and two equal passwords of at least 8 characters, where they are asked.
TEST(OperatorDialogTest, SaveNeedsAValidNameAndMatchingLongPasswords) {
  struct Case {
    OperatorDialog::Purpose purpose;
    QString name;
    QString password;
    QString confirm;
    bool accepted;
  };
  using Purpose = OperatorDialog::Purpose;
  // The rows sit at the edges of the rules: 8 password characters pass and 7 do not, a name of 33
  // letters is refused, and so is one with a space, while Cyrillic letters, digits, a hyphen, an
  // underscore and a dot are accepted. Each refused row breaks one rule, so a failure points to
  // that rule.
  const Case cases[] = {
      {Purpose::NewAccount, "olena", "12345678", "12345678", true},
      {Purpose::NewAccount, "Олена-2_k.", "пароль123", "пароль123", true},
      {Purpose::NewAccount, "", "12345678", "12345678", false},
      {Purpose::NewAccount, "olena k", "12345678", "12345678", false},
      {Purpose::NewAccount, QString(33, 'a'), "12345678", "12345678", false},
      {Purpose::NewAccount, "olena", "1234567", "1234567", false},
      {Purpose::NewAccount, "olena", "12345678", "12345679", false},
      {Purpose::Password, "olena", "12345678", "12345678", true},
      {Purpose::Password, "olena", "12345678", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString() + " / " + c.password.toStdString() + " / " + c.confirm.toStdString());
    // A new account starts without a name, which is entered below; for a password change the
    // account is already known and its name is passed in.
    OperatorDialog dialog(c.purpose, c.purpose == Purpose::NewAccount ? QString() : c.name, {});
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("nameEdit"));
    // As pasted: the validator would stop a typed key the name may not hold, and QTest types no Cyrillic.
    if (c.purpose == Purpose::NewAccount) name->setText(c.name);
    dialog.findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(c.password);
    dialog.findChild<QLineEdit*>(QStringLiteral("confirmEdit"))->setText(c.confirm);
    QPushButton* save = nullptr;
    for (auto* button : dialog.findChildren<QPushButton*>()) {
      if (button->text() == QStringLiteral("Зберегти")) save = button;
    }
    // Stops the test if no button has this text, before the pointer is used.
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->isEnabled(), c.accepted);
    // The note and the button must agree: it holds a text exactly when saving is not possible.
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("operatorNote"))->text().isEmpty(), c.accepted);
    if (c.accepted) {
      // The request carries UTF-8, so the text of the field is converted before the comparison;
      // "пароль123" would show a wrong encoding.
      EXPECT_EQ(dialog.getData().value("password", ""), utf8(c.password));
      // A role belongs to the request that creates an account and must be absent from a password
      // change.
      EXPECT_EQ(dialog.getData().contains("role"), c.purpose == Purpose::NewAccount);
    }
  }
}

TEST(OperatorDialogTest, RoleChangeAsksOnlyTheRoleStartingFromTheCurrentOne) {
  OperatorDialog dialog(OperatorDialog::Purpose::Role, QStringLiteral("taras"), QStringLiteral("viewer"));
  // The field does not exist at all for this purpose, so findChild returns null.
  EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("passwordEdit")), nullptr);
  EXPECT_TRUE(dialog.findChild<QLineEdit*>(QStringLiteral("nameEdit"))->isReadOnly());
  auto* roles = dialog.findChild<QComboBox*>(QStringLiteral("roleBox"));
  ASSERT_NE(roles, nullptr);
  EXPECT_EQ(roles->currentText(), QStringLiteral("Спостерігач"));
  // Chosen by the role name kept as the item's data, so neither the order nor the titles of the
  // items matter.
  roles->setCurrentIndex(roles->findData(QStringLiteral("administrator")));
  // Compared as a whole, so an extra key such as a name or password would fail the test. The
  // account's name is read through name() instead.
  EXPECT_EQ(dialog.getData(), Mapping({{"role", "administrator"}}));
  EXPECT_EQ(dialog.name(), QStringLiteral("taras"));
}

TEST(OperatorRightsTest, TheRefusalNamesTheRole) {
  // The tip is the same sentence for both roles, with the role's title, not its service name, in
  // the quotes.
  EXPECT_EQ(OperatorRights::refusalTip(Role::dispatcher), QStringLiteral("Недоступно для ролі «Диспетчер»"));
  EXPECT_EQ(OperatorRights::refusalTip(Role::viewer), QStringLiteral("Недоступно для ролі «Спостерігач»"));
}

}  // namespace
}  // namespace kestrin::console
