// The devices table model: shown texts, colours and alignment of each column, and updates as layout changes.
#include <QAbstractItemModelTester>
#include <QColor>
#include <QIcon>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "console/devices/DeviceTableModel.hpp"

namespace kestrin::console {
namespace {

class DeviceTableModelTest : public ::testing::Test {
 protected:
  DeviceTableModel model;
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};

  QVariant at(int row, int column, int role = Qt::DisplayRole) const {
    return model.data(model.index(row, column), role);
  }
};

Mapping device(int rowId, Mapping connection, Mapping balance, Mapping voltage) {
  return Mapping::array({rowId, "35000000000000" + std::to_string(rowId), "Gate", connection, balance, voltage,
                         "2026-12-16 10:00:00"});
}

const QVariant kDefault;
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kRed(0xff, 0x00, 0x00);

struct ColourCase {
  Mapping connection, balance, voltage;
  QString shownState;
  QVariant stateColour, balanceColour, voltageColour;
};

TEST_F(DeviceTableModelTest, ConnectionBalanceAndVoltageAreColouredByTheirThresholds) {
  const std::vector<ColourCase> cases = {
      {1, "5.00", "12.3", "Онлайн", kGreen, kRed, kGreen},
      {0, "5.01", "10.0", "Оффлайн", kRed, kGreen, kRed},
      {2, "0.00", "10.01", "Оффлайн", kRed, kRed, kGreen},
      {1, "-12.50", "9.99", "Онлайн", kGreen, kRed, kRed},
      {1, 7.5, 11, "Онлайн", kGreen, kGreen, kGreen},
      {nullptr, "n/a", "", "Оффлайн", kRed, kDefault, kDefault},
      {1, "5,50", "1e3", "Онлайн", kGreen, kDefault, kDefault},
      {1, " 6.5 ", nullptr, "Онлайн", kGreen, kGreen, kDefault},
  };
  Mapping rows = Mapping::array();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    rows.push_back(device(static_cast<int>(i), cases[i].connection, cases[i].balance, cases[i].voltage));
  }
  model.setRows(rows);
  ASSERT_EQ(model.rowCount(), static_cast<int>(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const int row = static_cast<int>(i);
    const ColourCase& expected = cases[i];
    EXPECT_EQ(at(row, 3).toString(), expected.shownState);
    EXPECT_EQ(at(row, 3, Qt::ForegroundRole), expected.stateColour);
    EXPECT_EQ(at(row, 4, Qt::ForegroundRole), expected.balanceColour);
    EXPECT_EQ(at(row, 5, Qt::ForegroundRole), expected.voltageColour);
    EXPECT_EQ(at(row, 4).toString(), at(row, 4, Qt::EditRole).toString());
  }
  EXPECT_EQ(at(0, 4).toString(), "5.00") << "a balance is shown as received";
  EXPECT_EQ(at(5, 4).toString(), "n/a");
  EXPECT_EQ(at(4, 4).toDouble(), 7.5);
}

TEST_F(DeviceTableModelTest, CellsShowTheReceivedValuesAlignedByColumn) {
  model.setRows(Mapping::array({Mapping::array({7, "350000000000007", "Брама", 1, "25.00", "12.3", nullptr})}));
  ASSERT_EQ(model.columnCount(), 7);
  EXPECT_EQ(at(0, 0), QVariant::fromValue<qint64>(7));
  EXPECT_EQ(at(0, 1).toString(), "350000000000007");
  EXPECT_EQ(at(0, 2).toString(), "Брама");
  EXPECT_FALSE(at(0, 6).isValid());
  const int right = Qt::AlignRight | Qt::AlignVCenter;
  for (int column = 0; column < 7; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(at(0, column, Qt::TextAlignmentRole), column >= 4 ? QVariant(right) : QVariant());
    EXPECT_FALSE(at(0, column, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(at(0, column, Qt::BackgroundRole).isValid());
  }
  for (int column : {0, 1, 2, 6}) EXPECT_FALSE(at(0, column, Qt::ForegroundRole).isValid());
}

TEST_F(DeviceTableModelTest, HeadersNameTheShownColumnsAndRowsHaveNoTitle) {
  model.setRows(Mapping::array({device(1, 1, "9.00", "12.0")}));
  const QStringList titles = {"1", "IMEI", "Ім'я пристрою", "Стан", "Баланс, грн", "Напруга, В", "7"};
  for (int column = 0; column < titles.size(); ++column) {
    EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), titles[column]);
  }
  EXPECT_EQ(model.headerData(0, Qt::Vertical).toString(), QString());
}

TEST_F(DeviceTableModelTest, AnEmptyListLeavesNoRowsUnderTheHeadersAndTheNextListBringsThemBack) {
  const Mapping full = Mapping::array({device(1, 1, "9.00", "12.0"), device(2, 0, "1.00", "8.0")});
  model.setRows(full);
  EXPECT_EQ(model.rowCount(), 2);
  model.setRows(Mapping::array());
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 7);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "IMEI");
  model.setRows(nullptr);
  EXPECT_EQ(model.rowCount(), 0);
  model.setRows(full);
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.columnCount(), 7);
  EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
  EXPECT_EQ(model.columnCount(model.index(0, 0)), 0);
}

TEST_F(DeviceTableModelTest, AnUpdateKeepsIndexesByPositionWithoutAResetOrALayoutChange) {
  int resets = 0;
  int layouts = 0;
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
  QObject::connect(&model, &QAbstractItemModel::layoutChanged, [&layouts] { ++layouts; });
  model.setRows(Mapping::array({device(1, 1, "9.00", "12.0"), device(2, 0, "1.00", "8.0"), device(3, 1, "6", "11")}));
  const QPersistentModelIndex second(model.index(1, 2));
  const QPersistentModelIndex third(model.index(2, 1));

  model.setRows(Mapping::array({device(1, 0, "8.00", "12.0"), device(5, 1, "1.00", "8.0")}));

  EXPECT_EQ(resets, 0);
  EXPECT_EQ(layouts, 0);
  EXPECT_EQ(second.row(), 1);
  EXPECT_EQ(second.column(), 2);
  EXPECT_EQ(second.data().toString(), "Gate");
  EXPECT_EQ(model.index(1, 1).data().toString(), "350000000000005");
  EXPECT_FALSE(third.isValid()) << "an index past the new last row is dropped";
}

// A device with open alerts shows the warning mark on its name with the alerts' texts as the tip; the others,
// and every other column, show none; a device whose alerts went away loses its mark.
TEST_F(DeviceTableModelTest, DevicesWithOpenAlertsShowTheMarkAndTheTexts) {
  model.setRows(Mapping::array({device(1, 1, "50.00", "12.0"), device(2, 1, "50.00", "12.0")}));
  model.setAlerts({{QStringLiteral("350000000000001"),
                    {QStringLiteral("Напруга низька"), QStringLiteral("Баланс низький")}}});
  EXPECT_FALSE(at(0, DeviceTableModel::Name, Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_EQ(at(0, DeviceTableModel::Name, Qt::ToolTipRole).toString(),
            QStringLiteral("Напруга низька\nБаланс низький"));
  EXPECT_EQ(at(0, DeviceTableModel::Imei, Qt::DecorationRole), kDefault);
  EXPECT_EQ(at(1, DeviceTableModel::Name, Qt::DecorationRole), kDefault);
  EXPECT_EQ(at(1, DeviceTableModel::Name, Qt::ToolTipRole), kDefault);

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.setAlerts({});
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(at(0, DeviceTableModel::Name, Qt::DecorationRole), kDefault);
  model.setAlerts({});
  EXPECT_EQ(changed.count(), 1) << "the same alerts again change nothing";
}

}  // namespace
}  // namespace kestrin::console
