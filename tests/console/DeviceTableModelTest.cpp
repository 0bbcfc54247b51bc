// The devices table model: shown texts, colours by the alert thresholds and alignment of each column, and updates
// and changes applied row by row.
#include <QAbstractItemModelTester>
#include <QColor>
#include <QIcon>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "console/devices/DeviceTableModel.hpp"

namespace kestrin::console {
namespace {

// The tester is declared after the model, so it is destroyed first, and it watches every change a
// test makes. Any broken model signal or index ends the run at once, even where the test itself
// checks only texts and colours.
class DeviceTableModelTest : public ::testing::Test {
 protected:
  DeviceTableModel model;
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};

  QVariant at(int row, int column, int role = Qt::DisplayRole) const {
    return model.data(model.index(row, column), role);
  }
};

// Builds a row in the model's column order: row id, IMEI, name, connection, balance, voltage,
// update time. A one-digit row id completes a 15-digit IMEI, so device 4 is "350000000000004", the
// text the tests compare with.
Mapping device(int rowId, Mapping connection, Mapping balance, Mapping voltage) {
  return Mapping::array({rowId, "35000000000000" + std::to_string(rowId), "Gate", connection, balance, voltage,
                         "2026-12-16 10:00:00"});
}

// The connection and the zero readings could also come from a device that did report. Only the
// update time, null or empty text, marks this row as never reported.
Mapping neverReported(int rowId, Mapping updateTime) {
  Mapping row = device(rowId, 0, 0.0, 0.0);
  row[DeviceTableModel::UpdateTime] = std::move(updateTime);
  return row;
}

// An invalid QVariant: the model has no answer for the role, so the view uses its own default.
const QVariant kDefault;
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kRed(0xff, 0x00, 0x00);
// The service's default minimum balance, and a minimum voltage.
const DeviceTableModel::Thresholds kThresholds{20.0, 11.5};

struct ColourCase {
  Mapping connection, balance, voltage;
  QString shownState;
  QVariant stateColour, balanceColour, voltageColour;
};

// Below the minimum red, at or above it green; a value that is not a decimal number is not coloured.
TEST_F(DeviceTableModelTest, ConnectionBalanceAndVoltageAreColouredByTheAlertThresholds) {
  // Case by case: a balance of 19.99 is under 20.0 and red, 20.00 is on the limit and green. Only
  // connection 1 reads as online; 0, 2 and null are offline. Numbers are accepted as well as
  // texts, and spaces around " 26.5 " do not matter, but "5,50", "1e3", "n/a", empty text and null
  // get no colour.
  const std::vector<ColourCase> cases = {
      {1, "19.99", "11.49", "Онлайн", kGreen, kRed, kRed},
      {0, "20.00", "11.5", "Оффлайн", kRed, kGreen, kGreen},
      {2, "20.01", "11.51", "Оффлайн", kRed, kGreen, kGreen},
      {1, "-12.50", "0", "Онлайн", kGreen, kRed, kRed},
      {1, 27.5, 12, "Онлайн", kGreen, kGreen, kGreen},
      {nullptr, "n/a", "", "Оффлайн", kRed, kDefault, kDefault},
      {1, "5,50", "1e3", "Онлайн", kGreen, kDefault, kDefault},
      {1, " 26.5 ", nullptr, "Онлайн", kGreen, kGreen, kDefault},
  };
  Mapping rows = Mapping::array();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The case number doubles as the row id and the row position, so the trace below names the
    // failing row.
    rows.push_back(device(static_cast<int>(i), cases[i].connection, cases[i].balance, cases[i].voltage));
  }
  model.setThresholds(kThresholds);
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
    // The shown text and the edit value must agree, so that nothing is reformatted for display
    // only.
    EXPECT_EQ(at(row, 4).toString(), at(row, 4, Qt::EditRole).toString());
  }
  EXPECT_EQ(at(1, 4).toString(), "20.00") << "a balance is shown as received";
  EXPECT_EQ(at(5, 4).toString(), "n/a");
  // Compared as a number, because this balance was sent as 27.5 and not as text.
  EXPECT_EQ(at(4, 4).toDouble(), 27.5);
}

// Thresholds arrive after the rows: the two columns are announced and coloured; without thresholds (a service that
// did not say them) they show no colour.
TEST_F(DeviceTableModelTest, ThresholdsColourTheRowsWhenTheyArriveAndTheirAbsenceColoursNothing) {
  model.setRows(Mapping::array({device(1, 1, "19.00", "12.0")}));
  EXPECT_EQ(at(0, 4, Qt::ForegroundRole), kDefault);
  EXPECT_EQ(at(0, 5, Qt::ForegroundRole), kDefault);
  // The spy starts after the rows are set, so it counts only what the thresholds cause.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // The two minimums are picked out by key; the other alert settings in the same object are
  // ignored.
  model.setThresholds(DeviceTableModel::thresholdsOf(
      {{"offline_minutes", 30}, {"min_balance", 20.0}, {"min_voltage", 11.5}, {"voltage_pulses", 3}}));
  ASSERT_EQ(changed.count(), 1);
  // Balance and voltage are neighbouring columns, 4 and 5, so one signal whose range runs from the
  // first to the second covers both.
  EXPECT_EQ(changed.at(0).at(0).toModelIndex().column(), DeviceTableModel::Balance);
  EXPECT_EQ(changed.at(0).at(1).toModelIndex().column(), DeviceTableModel::Voltage);
  // 19.00 is under the minimum of 20.0, while 12.0 reaches 11.5.
  EXPECT_EQ(at(0, 4, Qt::ForegroundRole), kRed);
  EXPECT_EQ(at(0, 5, Qt::ForegroundRole), kGreen);
  model.setThresholds(kThresholds);
  EXPECT_EQ(changed.count(), 1) << "the same thresholds again change nothing";
  // Null, an empty object, one missing minimum, and a minimum sent as text each give no thresholds
  // at all. A half-filled pair is never returned for these.
  for (const Mapping& settings : {Mapping(), Mapping::object(), Mapping{{"min_balance", 20.0}},
                                  Mapping{{"min_balance", "20"}, {"min_voltage", 11.5}}}) {
    SCOPED_TRACE(settings.dump());
    EXPECT_FALSE(DeviceTableModel::thresholdsOf(settings).has_value());
  }
  // Taking the thresholds away removes the colour from a row that already had one.
  model.setThresholds(std::nullopt);
  EXPECT_EQ(at(0, 4, Qt::ForegroundRole), kDefault);
}

// A device that never reported has no balance and no voltage to show, whatever the columns hold.
TEST_F(DeviceTableModelTest, ADeviceThatNeverReportedShowsNoBalanceAndNoVoltage) {
  model.setThresholds(kThresholds);
  // The third row holds the same zeros but has an update time, so it separates "reported zero"
  // from "never reported".
  model.setRows(Mapping::array({neverReported(1, nullptr), neverReported(2, ""), device(3, 1, "0.0", "0.0")}));
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    for (int column : {DeviceTableModel::Balance, DeviceTableModel::Voltage}) {
      EXPECT_EQ(at(row, column), kDefault);
      EXPECT_EQ(at(row, column, Qt::ForegroundRole), kDefault);
    }
    EXPECT_EQ(at(row, DeviceTableModel::Connection).toString(), QStringLiteral("Оффлайн"));
  }
  EXPECT_EQ(at(2, DeviceTableModel::Balance).toString(), "0.0") << "a device that reported zero shows it";
  EXPECT_EQ(at(2, DeviceTableModel::Balance, Qt::ForegroundRole), kRed);
}

// The changes a live console receives, applied as row changes: no reset, no layout change; persistent indexes
// follow their rows.
TEST_F(DeviceTableModelTest, ChangesApplyAsRowChanges) {
  // One counter serves both signals, and it is connected before the first fill, so filling the
  // empty model must not reset it either.
  int resets = 0;
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
  QObject::connect(&model, &QAbstractItemModel::layoutChanged, [&resets] { ++resets; });
  model.setRows(Mapping::array({device(1, 1, "30.00", "12.0"), device(2, 0, "1.00", "8.0"), device(3, 1, "6", "11")}));
  // Points at device 3 in row 2, below the row that is removed later, to show that the index moves
  // with its device.
  const QPersistentModelIndex third(model.index(2, DeviceTableModel::Imei));
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

  // Device 2 is known and is replaced in place at row 1. Device 4 is not, so it is added after the
  // last row, at row 3.
  model.applyChanges({{"cursor", "7"},
                      {"devices", Mapping::array({device(2, 1, "25.00", "12.5"), device(4, 1, "40.00", "13.0")})}});
  EXPECT_EQ(changed.count(), 1) << "only the changed row";
  EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
  EXPECT_EQ(at(1, DeviceTableModel::Connection).toString(), QStringLiteral("Онлайн"));
  ASSERT_EQ(inserted.count(), 1);
  // The arguments of rowsInserted are the parent, the first row and the last row; this reads the
  // first.
  EXPECT_EQ(inserted.at(0).at(1).toInt(), 3) << "a new device is appended";
  EXPECT_EQ(at(3, DeviceTableModel::Imei).toString(), "350000000000004");

  changed.clear();
  // Each entry is a time followed by the row ids seen at that time, so devices 1 and 4 share the
  // first time and device 3 gets the second. Id 99 belongs to no row: three ids match, which makes
  // three change signals.
  model.applyChanges({{"seen", Mapping::array({Mapping::array({"2026-12-17 09:00:00", 1, 4}),
                                               Mapping::array({"2026-12-17 09:00:05", 3, 99})})}});
  EXPECT_EQ(changed.count(), 3) << "each seen device; an unknown row id changes nothing";
  EXPECT_EQ(at(0, DeviceTableModel::UpdateTime).toString(), "2026-12-17 09:00:00");
  EXPECT_EQ(at(3, DeviceTableModel::UpdateTime).toString(), "2026-12-17 09:00:00");
  EXPECT_EQ(at(2, DeviceTableModel::UpdateTime).toString(), "2026-12-17 09:00:05");
  EXPECT_EQ(at(2, DeviceTableModel::Balance).toString(), "6") << "the rest of a seen row stays";

  // Removed devices are named by IMEI, unlike the seen ones, which are named by row id. The second
  // IMEI is in no row and is passed over, so one removal is signalled.
  model.applyChanges({{"removed", Mapping::array({"350000000000001", "359999999999999"})}});
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(third.row(), 1) << "the rows below the removed one move up";
  EXPECT_EQ(third.data().toString(), "350000000000003");
  EXPECT_EQ(resets, 0);

  changed.clear();
  // Row 1 is device 3 by now, with its new seen time. Sending back exactly what the model holds
  // must cause no repaint.
  model.applyChanges({{"devices", Mapping::array({model.rows()[1]})}});
  EXPECT_EQ(changed.count(), 0) << "a row sent as it is shown changes nothing";
}

// A lost connection greys the rows; the next changes show them in their own colours again.
TEST_F(DeviceTableModelTest, ChangesAfterALostConnectionShowTheRowsFreshAgain) {
  model.setThresholds(kThresholds);
  model.setRows(Mapping::array({device(1, 1, "30.00", "12.0")}));
  model.setStale();
  EXPECT_EQ(at(0, DeviceTableModel::Balance, Qt::ForegroundRole), QColor(Qt::gray));
  // The message carries a cursor and no devices, yet it is enough to end the grey state: hearing
  // from the service counts, not the content. The balance of 30.00 is then green again under the
  // kept thresholds.
  model.applyChanges({{"cursor", "8"}});
  EXPECT_FALSE(model.isStale());
  EXPECT_EQ(at(0, DeviceTableModel::Balance, Qt::ForegroundRole), kGreen);
}

TEST_F(DeviceTableModelTest, CellsShowTheReceivedValuesAlignedByColumn) {
  // The null update time also makes this a device that never reported, so the alignment below is
  // checked on balance and voltage cells that have nothing to show.
  model.setRows(Mapping::array({Mapping::array({7, "350000000000007", "Брама", 1, "25.00", "12.3", nullptr})}));
  ASSERT_EQ(model.columnCount(), 7);
  EXPECT_EQ(at(0, 0), QVariant::fromValue<qint64>(7));
  EXPECT_EQ(at(0, 1).toString(), "350000000000007");
  EXPECT_EQ(at(0, 2).toString(), "Брама");
  // A null value becomes an invalid QVariant, not the text "null" or an empty text.
  EXPECT_FALSE(at(0, 6).isValid());
  const int right = Qt::AlignRight | Qt::AlignVCenter;
  for (int column = 0; column < 7; ++column) {
    SCOPED_TRACE(column);
    // Columns 4, 5 and 6 are right-aligned; columns 0 to 3 leave the alignment to the view.
    EXPECT_EQ(at(0, column, Qt::TextAlignmentRole), column >= 4 ? QVariant(right) : QVariant());
    EXPECT_FALSE(at(0, column, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(at(0, column, Qt::BackgroundRole).isValid());
  }
  // Connection, balance and voltage are left out, as they are the columns that can carry a colour
  // of their own.
  for (int column : {0, 1, 2, 6}) EXPECT_FALSE(at(0, column, Qt::ForegroundRole).isValid());
}

TEST_F(DeviceTableModelTest, HeadersNameTheShownColumnsAndRowsHaveNoTitle) {
  model.setRows(Mapping::array({device(1, 1, "9.00", "12.0")}));
  // The row id and update time columns have no title of their own and show Qt's default, the
  // column number counted from one: "1" for column 0 and "7" for column 6.
  const QStringList titles = {"1", "IMEI", "Ім'я пристрою", "Стан", "Баланс, грн", "Напруга, В", "7"};
  for (int column = 0; column < titles.size(); ++column) {
    EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), titles[column]);
  }
  // An empty title is asked for explicitly, because Qt's default would number the rows.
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
  // Null is taken as an empty list and must not fail.
  model.setRows(nullptr);
  EXPECT_EQ(model.rowCount(), 0);
  model.setRows(full);
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.columnCount(), 7);
  // The table is flat: a cell has no child rows or columns, as Qt requires of a table model.
  EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
  EXPECT_EQ(model.columnCount(model.index(0, 0)), 0);
}

TEST_F(DeviceTableModelTest, AnUpdateKeepsIndexesByPositionWithoutAResetOrALayoutChange) {
  // Resets and layout changes are counted apart, so a failure tells which of the two happened.
  int resets = 0;
  int layouts = 0;
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
  QObject::connect(&model, &QAbstractItemModel::layoutChanged, [&layouts] { ++layouts; });
  model.setRows(Mapping::array({device(1, 1, "9.00", "12.0"), device(2, 0, "1.00", "8.0"), device(3, 1, "6", "11")}));
  const QPersistentModelIndex second(model.index(1, 2));
  const QPersistentModelIndex third(model.index(2, 1));

  // The new list is one row shorter and has device 5 where device 2 was. A full list is applied by
  // position: row 1 is overwritten and row 2 is removed.
  model.setRows(Mapping::array({device(1, 0, "8.00", "12.0"), device(5, 1, "1.00", "8.0")}));

  EXPECT_EQ(resets, 0);
  EXPECT_EQ(layouts, 0);
  EXPECT_EQ(second.row(), 1);
  EXPECT_EQ(second.column(), 2);
  // Every test device is named "Gate", so this shows only that the index still reads a name; the
  // IMEI check after it shows that the row now holds device 5.
  EXPECT_EQ(second.data().toString(), "Gate");
  EXPECT_EQ(model.index(1, 1).data().toString(), "350000000000005");
  EXPECT_FALSE(third.isValid()) << "an index past the new last row is dropped";
}

// A device with open alerts shows the warning mark on its name with the alerts' texts as the tip; the others,
// and every other column, show none; a device whose alerts went away loses its mark.
TEST_F(DeviceTableModelTest, DevicesWithOpenAlertsShowTheMarkAndTheTexts) {
  model.setRows(Mapping::array({device(1, 1, "50.00", "12.0"), device(2, 1, "50.00", "12.0")}));
  // Alerts are keyed by IMEI, and the texts of one device are joined by line breaks in the order
  // given.
  model.setAlerts({{QStringLiteral("350000000000001"),
                    {QStringLiteral("Напруга низька"), QStringLiteral("Баланс низький")}}});
  EXPECT_FALSE(at(0, DeviceTableModel::Name, Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_EQ(at(0, DeviceTableModel::Name, Qt::ToolTipRole).toString(),
            QStringLiteral("Напруга низька\nБаланс низький"));
  EXPECT_EQ(at(0, DeviceTableModel::Imei, Qt::DecorationRole), kDefault);
  EXPECT_EQ(at(1, DeviceTableModel::Name, Qt::DecorationRole), kDefault);
  EXPECT_EQ(at(1, DeviceTableModel::Name, Qt::ToolTipRole), kDefault);

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // An empty set of alerts clears the mark of device 1. Device 2 had none, so a single change is
  // signalled.
  model.setAlerts({});
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(at(0, DeviceTableModel::Name, Qt::DecorationRole), kDefault);
  model.setAlerts({});
  EXPECT_EQ(changed.count(), 1) << "the same alerts again change nothing";
}

}  // namespace
}  // namespace kestrin::console
