// The device picker of "Додати на пристрої": the devices the operator chose stay chosen while the search hides or
// shows them, and through a fresh device list.
#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "console/people/DevicePickerDlg.hpp"
#include "console/views/ViewTable.hpp"

namespace kestrin::console {
namespace {

// One digit after fourteen fixed ones, so imei(3) is the 15-digit "356000000000013" and no test
// IMEI is part of another.
QString imei(int n) { return QStringLiteral("35600000000001%1").arg(n); }

Mapping deviceList(std::initializer_list<int> devices) {
  Mapping rows = Mapping::array();
  for (int n : devices) {
    rows.push_back({n, utf8(imei(n)), "Ворота " + std::to_string(n), 1, "30.00", "12.0", "2026-12-17 10:00:00"});
  }
  return {{"deviceList", rows}};
}

class DevicePickerDlgTest : public ::testing::Test {
 protected:
  // The rows are in place and the window is exposed before a test starts, because the clicks aim
  // at row positions the table has laid out.
  void SetUp() override {
    picker.responseReceived(deviceList({1, 2, 3}));
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
  }
  // Clicks the row that shows the device, as the operator does (a click in the multiple selection toggles it).
  void click(int n) {
    QAbstractItemModel* shown = picker.table()->model();
    // Looks the row up by IMEI in the shown model each time, since the search moves rows: device 3
    // is row 2 unfiltered and row 0 when it is the only match.
    for (int row = 0; row < shown->rowCount(); ++row) {
      const QModelIndex index = shown->index(row, 1);
      if (index.data().toString() != imei(n)) continue;
      // A row scrolled out of view has its rectangle outside the viewport, and the click would
      // miss it.
      picker.table()->scrollTo(index);
      QTest::mouseClick(picker.table()->viewport(), Qt::LeftButton, {}, picker.table()->visualRect(index).center());
      return;
    }
    ADD_FAILURE() << "device " << n << " is not shown";
  }
  void search(const QString& text) {
    picker.searchField()->clear();
    QTest::keyClicks(picker.searchField(), text);
  }

  DevicePickerDlg picker;
  QAbstractItemModelTester tester{picker.table()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(DevicePickerDlgTest, TheChoiceOutlivesTheSearch) {
  EXPECT_FALSE(picker.nextButton()->isEnabled());
  search(imei(1));
  click(1);
  search(imei(3));
  ASSERT_EQ(picker.table()->model()->rowCount(), 1);
  EXPECT_EQ(picker.chosenImeis(), QStringList({imei(1)})) << "a device the search hides stays chosen";
  EXPECT_TRUE(picker.nextButton()->isEnabled());
  click(3);
  search({});
  EXPECT_EQ(picker.chosenImeis(), QStringList({imei(1), imei(3)}));
  EXPECT_EQ(picker.table()->selectionModel()->selectedRows().size(), 2) << "both show as selected again";
  click(1);
  EXPECT_EQ(picker.chosenImeis(), QStringList({imei(3)})) << "a second click takes a device out";
}

TEST_F(DevicePickerDlgTest, AFreshDeviceListKeepsTheChoiceOfTheDevicesStillListed) {
  click(2);
  click(3);
  // Device 3 moves from row 2 to row 1 and device 4 takes row 2. A choice kept by row position
  // would now hold 3 and 4, while one kept by device holds only 3.
  picker.responseReceived(deviceList({1, 3, 4}));
  EXPECT_EQ(picker.chosenImeis(), QStringList({imei(3)}));
  EXPECT_EQ(picker.table()->selectionModel()->selectedRows().size(), 1);
  EXPECT_TRUE(picker.nextButton()->isEnabled());
}

}  // namespace
}  // namespace kestrin::console
