// Alerts in the console against the real service, raised by a device on a real socket: the bell's count and the
// device's mark, the alerts window with its acknowledgement and history, and the thresholds page.
#include <memory>
#include <string>

#include <QIcon>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <gtest/gtest.h>

#include "ConsoleLogin.hpp"
#include "console/alerts/AlertTableModel.hpp"
#include "console/alerts/AlertsWindow.hpp"
#include "console/devices/DevicesWindow.hpp"
#include "console/settings/AlertSettingsPage.hpp"
#include "console/settings/SettingWindow.hpp"
#include "console/shell/MainWindow.hpp"
#include "console/views/MyProxyModel.hpp"
#include "console/views/ViewTable.hpp"
#include "support/E2eService.hpp"
#include "support/FakeDevice.hpp"

namespace kestrin::console {
namespace {

using testing::logInAs;
using testing::passwordOf;
using testing::useAdminPort;

constexpr int kGuardMs = 60000;

class AlertsConsoleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = std::make_unique<e2e::E2eService>(); }
  static void TearDownTestSuite() { service_.reset(); }
  void SetUp() override { useAdminPort(*service_); }

  static e2e::E2eService& service() { return *service_; }
  static bool logInAsAdmin(MainWindow& window) { return logInAs(window, {}, passwordOf(service())); }

  // One request on a client id of its own, so that the service answers in full even when the answer is the same as
  // the last one.
  static Mapping ask(Mapping request) {
    static int asked = 0;
    request["client"] = "alerts-console-test-" + std::to_string(++asked);
    return service().request(request);
  }
  static Mapping openAlerts() { return ask({{"path", "alerts"}}).value("alerts", Mapping::array()); }
  static Mapping alertSettings() { return ask({{"path", "alerts/settings"}}).value("alert_settings", Mapping()); }

  // Registers the device and connects it; its supply then reports `pulses` LifePulses at 10.0 V, under the default
  // threshold of 11.0 V for 3 pulses in a row.
  static std::unique_ptr<kestrin::testing::FakeDevice> lowVoltageDevice(const std::string& imei,
                                                                        const std::string& name) {
    ask({{"path", "devices/" + imei + "/create"}, {"name", name}});
    auto device = std::make_unique<kestrin::testing::FakeDevice>(service().device_port(), imei);
    for (int pulse = 0; pulse < 3; ++pulse) device->life_pulse(10, 0);
    return device;
  }

 private:
  static inline std::unique_ptr<e2e::E2eService> service_;
};

// The row of the devices table (in the view's order) showing the IMEI; -1 when none does.
int deviceRow(const DevicesWindow& devices, const QString& imei) {
  const QAbstractItemModel& shown = *devices.proxyModel();
  for (int row = 0; row < shown.rowCount(); ++row) {
    if (shown.index(row, 1).data().toString() == imei) return row;
  }
  return -1;
}

QModelIndex deviceName(const DevicesWindow& devices, const QString& imei) {
  return devices.proxyModel()->index(deviceRow(devices, imei), 2);
}

// The row of the alerts window showing the device's alert of that kind; -1 when none does.
int alertRow(const AlertsWindow& window, const QString& imei, const QString& kind) {
  const AlertTableModel& model = *window.model();
  for (int row = 0; row < model.rowCount(); ++row) {
    if (text(model.cell(row, AlertTableModel::Imei)) == imei && text(model.cell(row, AlertTableModel::Kind)) == kind) {
      return row;
    }
  }
  return -1;
}

QString alertCell(const AlertsWindow& window, int row, int column) {
  return window.model()->index(row, column).data().toString();
}

TEST_F(AlertsConsoleTest, RaisedAlertShowsOnTheBellTheRowAndTheWindowThenIsAcknowledgedAndCleared) {
  const QString imei = QStringLiteral("356000000000101");
  MainWindow window(false);
  ASSERT_TRUE(logInAsAdmin(window));
  DevicesWindow& devices = *window.devicesWindow();
  EXPECT_EQ(devices.alertsButton()->accessibleName(), QStringLiteral("Сповіщення"));
  auto device = lowVoltageDevice(imei.toStdString(), "Ворота бузкові");

  // The poll brings the device and its alert: the bell counts the open alerts, the row has the mark and the text.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !deviceName(devices, imei).data(Qt::DecorationRole).value<QIcon>().isNull(); }, kGuardMs));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return devices.alertsButton()->text() == QString::number(openAlerts().size()); }, kGuardMs));
  EXPECT_NE(devices.alertsButton()->text(), QStringLiteral("0"));
  const QString tip = deviceName(devices, imei).data(Qt::ToolTipRole).toString();
  EXPECT_TRUE(tip.contains(QStringLiteral("10.0"))) << tip.toStdString();
  EXPECT_TRUE(window.statusLine()->toPlainText().contains(tip)) << "the service's line of the raised alert";

  // The bell opens the window with the open alert; the administrator acknowledges it.
  QTest::mouseClick(devices.alertsButton(), Qt::LeftButton);
  AlertsWindow& alerts = *window.alertsWindow();
  ASSERT_TRUE(alerts.isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return alertRow(alerts, imei, QStringLiteral("low_voltage")) >= 0; }, kGuardMs));
  int row = alertRow(alerts, imei, QStringLiteral("low_voltage"));
  EXPECT_EQ(alertCell(alerts, row, AlertTableModel::Kind), QStringLiteral("Низька напруга"));
  EXPECT_EQ(alertCell(alerts, row, AlertTableModel::Name), QStringLiteral("Ворота бузкові"));
  EXPECT_TRUE(alertCell(alerts, row, AlertTableModel::AcknowledgedBy).isEmpty());
  ASSERT_TRUE(alerts.acknowledgeAction->isEnabled());
  alerts.table()->selectRow(row);
  alerts.acknowledgeAction->trigger();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const int shown = alertRow(alerts, imei, QStringLiteral("low_voltage"));
        return shown >= 0 && alertCell(alerts, shown, AlertTableModel::AcknowledgedBy) == QStringLiteral("admin");
      },
      kGuardMs));
  row = alertRow(alerts, imei, QStringLiteral("low_voltage"));
  EXPECT_FALSE(alertCell(alerts, row, AlertTableModel::AcknowledgedAt).isEmpty());

  // The supply recovers: the alert is cleared, leaves the open list and the row's mark goes.
  for (int pulse = 0; pulse < 3; ++pulse) device->life_pulse(12, 5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return alertRow(alerts, imei, QStringLiteral("low_voltage")) < 0; }, kGuardMs));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return deviceName(devices, imei).data(Qt::DecorationRole).value<QIcon>().isNull(); }, kGuardMs));

  // "Показати всі" brings the history back, the cleared alert with who acknowledged it.
  alerts.showAllBox()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return alertRow(alerts, imei, QStringLiteral("low_voltage")) >= 0; }, kGuardMs));
  row = alertRow(alerts, imei, QStringLiteral("low_voltage"));
  EXPECT_FALSE(alertCell(alerts, row, AlertTableModel::ClearedAt).isEmpty());
  EXPECT_EQ(alertCell(alerts, row, AlertTableModel::AcknowledgedBy), QStringLiteral("admin"));
  EXPECT_FALSE(alerts.selectedOpenAlert().has_value()) << "a cleared alert is not acknowledged";
}

// The thresholds page shows the service's values and the command with where it is set, and saves a change.
TEST_F(AlertsConsoleTest, SettingsPageSavesAThreshold) {
  MainWindow window(false);
  ASSERT_TRUE(logInAsAdmin(window));
  window.devicesWindow()->settingsAction->trigger();
  SettingWindow* settings = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (settings = window.findChild<SettingWindow*>()) != nullptr; }, kGuardMs));
  AlertSettingsPage* page = settings->alertSettingsPage();
  ASSERT_NE(page, nullptr);
  settings->tabs()->setCurrentWidget(page);
  const Mapping before = alertSettings();
  ASSERT_TRUE(before.is_object());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return page->minVoltage()->value() == before["min_voltage"].get<double>(); }, kGuardMs));
  EXPECT_EQ(page->offlineMinutes()->value(), before["offline_minutes"].get<int>());
  EXPECT_TRUE(page->command()->isReadOnly());
  const auto* note = page->findChild<QLabel*>(QStringLiteral("alertCommandNote"));
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->text().contains(QStringLiteral("/etc/kestrin/Alerts.conf")));

  const int minutes = before["offline_minutes"].get<int>() + 7;
  page->offlineMinutes()->setValue(minutes);
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return alertSettings().value("offline_minutes", 0) == minutes; }, kGuardMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return page->saveNote()->text() == QStringLiteral("Збережено"); }, kGuardMs));
  const Mapping after = alertSettings();
  EXPECT_EQ(after["min_voltage"], before["min_voltage"]) << "the other thresholds are saved as shown";
  EXPECT_EQ(after["voltage_pulses"], before["voltage_pulses"]);
  settings->close();
}

}  // namespace
}  // namespace kestrin::console
