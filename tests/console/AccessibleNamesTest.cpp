// Icon-only buttons are announced by their tooltip; buttons with text, or with a name of their own, keep theirs.
#include <QAccessible>
#include <QIcon>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "console/dialogs/LogInDialog.hpp"
#include "console/dialogs/MsgBoxBase.hpp"
#include "console/shell/AccessibleNames.hpp"

namespace kestrin::console {
namespace {

// Looks at widgets the way a screen reader does, through the name that Qt's accessibility
// interface reports. That name is compared with the accessibleName property, which tells a name
// set on the widget from one Qt takes from the button's text. AccessibleNames::install has to run
// before the widgets are used, so the fixture calls it once for the suite. The last test walks the
// accessible tree of the whole application and looks for the names a dialog and a message box must
// show.
QString announced(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name); }

class AccessibleNamesTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, not before each one.
  static void SetUpTestSuite() { AccessibleNames::install(); }
};

TEST_F(AccessibleNamesTest, IconOnlyButtonIsNamedByItsTooltip) {
  QToolButton button;
  button.setIcon(QIcon(QStringLiteral(":/img/svg/justify.svg")));
  button.setToolTip(QStringLiteral("Меню"));
  button.show();
  EXPECT_EQ(button.accessibleName(), QStringLiteral("Меню"));
  EXPECT_EQ(announced(&button), QStringLiteral("Меню"));
}

TEST_F(AccessibleNamesTest, TooltipSetAfterShowingNamesTheButtonToo) {
  QToolButton button;
  button.setIcon(QIcon(QStringLiteral(":/img/svg/search.svg")));
  button.show();
  // With neither text nor tooltip there is nothing to name the button by yet.
  EXPECT_TRUE(button.accessibleName().isEmpty());
  // The button is already visible and is not shown again, so the change of tooltip alone must lead
  // to the new name.
  button.setToolTip(QStringLiteral("Пошук"));
  EXPECT_EQ(announced(&button), QStringLiteral("Пошук"));
}

TEST_F(AccessibleNamesTest, TextAndOwnNamesAreKept) {
  QPushButton labelled(QStringLiteral("Зберегти"));
  labelled.setToolTip(QStringLiteral("Зберегти налаштування"));
  labelled.show();
  // The property must stay empty: Qt then reports the button's own text, "Зберегти", and not the
  // longer tooltip.
  EXPECT_TRUE(labelled.accessibleName().isEmpty());
  EXPECT_EQ(announced(&labelled), QStringLiteral("Зберегти"));

  QToolButton named;
  // The name is set before the tooltip and before showing, so both later steps have a chance to
  // overwrite it and must not.
  named.setAccessibleName(QStringLiteral("Назад до пристроїв"));
  named.setToolTip(QStringLiteral("Назад"));
  named.show();
  EXPECT_EQ(announced(&named), QStringLiteral("Назад до пристроїв"));
}

// Every name under an accessible interface, depth first.
void collectNames(QAccessibleInterface* node, QStringList& names) {
  // Adds the parent before its children and also keeps empty names, so the list has one entry for
  // each node visited.
  names << node->text(QAccessible::Name);
  for (int i = 0; i < node->childCount(); ++i) collectNames(node->child(i), names);
}

QStringList namesUnderApplication() {
  QStringList names;
  // The application's accessible object has the top-level windows as its children, so the search
  // needs no pointer to the dialog.
  collectNames(QAccessible::queryAccessibleInterface(qApp), names);
  return names;
}

TEST_F(AccessibleNamesTest, DialogsAndBoxesExposeTitlesTextsAndControls) {
  LogInDialog dialog;
  // show returns at once, while exec would wait for the user and never reach the checks.
  dialog.show();
  const QStringList dialogNames = namesUnderApplication();
  for (const char* name : {"Авторизація", "Авторизуватись", "Скасувати", "Оператор:", "Введіть пароль:"}) {
    EXPECT_TRUE(dialogNames.contains(QString::fromUtf8(name))) << name;
  }
  MsgBoxBase box(QMessageBox::Warning, QStringLiteral(":/img/barrier_gate256.ico"), QStringLiteral("Помилка входу"),
                 QStringLiteral("Не вірний пароль"), QStringLiteral("OK"));
  // The log-in dialog is still open, so its names are in this list too; the names looked for below
  // are ones the dialog's own list does not ask for.
  box.show();
  const QStringList boxNames = namesUnderApplication();
  for (const char* name : {"Помилка входу", "Не вірний пароль", "OK"}) {
    EXPECT_TRUE(boxNames.contains(QString::fromUtf8(name))) << name;
  }
}

}  // namespace
}  // namespace kestrin::console
