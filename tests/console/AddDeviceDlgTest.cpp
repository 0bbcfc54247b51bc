// The add-device dialog: the IMEI field's validator, colours and the enabling of "Додати", and what it returns.
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "WidgetWatch.hpp"
#include "console/devices/AddDeviceDlg.hpp"

namespace kestrin::console {
namespace {

using testing::buttonWithText;

// Drives the dialog as a user would, with typed keys and button clicks, and reads the outcome from
// the field's style sheet, the state of the add button and getData. The IMEI field decides
// everything: with fewer than 15 digits it is yellow and adding is disabled, with exactly 15 it is
// green and adding is enabled. The fixture builds a new dialog for each test and finds its fields
// and buttons from outside. The two colour strings must match the dialog's style sheets character
// for character.
const QString kYellow = "QLineEdit { background-color: #fff79a }";
const QString kGreen = "QLineEdit { background-color: #c4df9b }";

class AddDeviceDlgTest : public ::testing::Test {
 protected:
  AddDeviceDlgTest() {
    // The fields are told apart only by their order among the dialog's children, so the IMEI field
    // has to stay ahead of the name field.
    const auto fields = dialog.findChildren<QLineEdit*>();
    imei = fields.at(0);
    name = fields.at(1);
    add = buttonWithText(&dialog, "Додати");
    cancel = buttonWithText(&dialog, "Скасувати");
  }

  AddDeviceDlg dialog;
  QLineEdit* imei;
  QLineEdit* name;
  QAbstractButton* add;
  QAbstractButton* cancel;
};

TEST_F(AddDeviceDlgTest, ShowsItsFormWithAddDisabledAndTheEmptyFieldYellow) {
  EXPECT_EQ(dialog.windowTitle(), "Додати новий пристрій");
  // Equal minimum and maximum sizes mean that the window cannot be resized.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_GE(dialog.width(), 300);
  EXPECT_GE(dialog.height(), 120);
  EXPECT_EQ(imei->placeholderText(), "15-digit code");
  EXPECT_EQ(name->maxLength(), 100);
  EXPECT_EQ(imei->styleSheet(), kYellow);
  // Stops the test here if the button was not found, before the pointer is used below.
  ASSERT_NE(add, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(add->isEnabled());
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(AddDeviceDlgTest, FifteenDigitsTurnTheFieldGreenAndEnableAddLettersAndASixteenthDigitAreRefused) {
  // 14 digits, one short of the length that enables adding.
  QTest::keyClicks(imei, "35000000000001");
  EXPECT_EQ(imei->styleSheet(), kYellow);
  EXPECT_FALSE(add->isEnabled());

  // The letter is dropped while typing, so the field still holds 14 digits and not a wrong 15th
  // character.
  QTest::keyClicks(imei, "a");
  EXPECT_EQ(imei->text(), "35000000000001");

  QTest::keyClicks(imei, "5");
  EXPECT_EQ(imei->styleSheet(), kGreen);
  EXPECT_TRUE(add->isEnabled());

  // The field is full, so the extra digit changes nothing and the valid code stays.
  QTest::keyClicks(imei, "7");
  EXPECT_EQ(imei->text(), "350000000000015");

  // Going back to 14 digits must undo both the colour and the enabling; the state follows the text
  // in both directions.
  QTest::keyClick(imei, Qt::Key_Backspace);
  EXPECT_EQ(imei->styleSheet(), kYellow);
  EXPECT_FALSE(add->isEnabled());
}

TEST_F(AddDeviceDlgTest, AddReturnsTheTypedImeiAndNameAndCancelRejects) {
  // getData can be called before anything is typed and gives both keys with empty texts.
  EXPECT_EQ(dialog.getData(), Mapping({{"IMEI", ""}, {"name", ""}}));
  QTest::keyClicks(imei, "350000000000015");
  name->setText("Ворота 2");
  // A click on a disabled button does nothing in Qt, so the full code has to be typed first.
  add->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.getData(), Mapping({{"IMEI", "350000000000015"}, {"name", "Ворота 2"}}));

  AddDeviceDlg other;
  buttonWithText(&other, "Скасувати")->click();
  EXPECT_EQ(other.result(), QDialog::Rejected);
}

TEST_F(AddDeviceDlgTest, EscapeEndsTheDialogRejected) {
  // exec blocks until the dialog closes, so the watch must exist beforehand to press Escape from
  // inside it.
  testing::WidgetWatch watch(testing::WidgetWatch::modal(),
                             [](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  // Exactly one modal window was met, so no further question appeared on closing.
  EXPECT_EQ(watch.hits(), 1);
}

}  // namespace
}  // namespace kestrin::console
