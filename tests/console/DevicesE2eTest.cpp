// End to end with the real service: the devices view adds, renames and deletes devices and shows devices that
// report on the device link; the settings window, opened from the menu, stores a new port in the service.
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

#include "WidgetWatch.hpp"
#include "console/devices/DevicesWindow.hpp"
#include "console/settings/SettingWindow.hpp"
#include "console/views/MyProxyModel.hpp"
#include "support/E2eService.hpp"

namespace kestrin::console {
namespace {

using testing::buttonWithText;
using testing::WidgetWatch;

// Plays the main window's part: every request of the view goes to the service, the device list of each
// response goes back to the view, and a `config` response opens a settings window.
class ServiceRelay {
 public:
  // The connections keep a pointer to this relay, so it has to stay where it was built and must
  // not be copied.
  ServiceRelay(e2e::E2eService& service, DevicesWindow& view) : service_(service), view_(view) {
    QObject::connect(&view, &DevicesWindow::sendDataSignal, [this](const Mapping& request) { perform(request); });
    QObject::connect(view.settingsAction, &QAction::triggered, [this] { perform({{"path", "config"}}); });
  }

  // The call returns only when the service has answered and the view is updated, so a test can
  // check the table right after triggering an action. The response is stored first, which lets a
  // test read a message the view does not show.
  void perform(const Mapping& request) {
    const Mapping response = service_.request(request);
    responses.push_back(response);
    if (response.contains("deviceList")) view_.updateModel(response["deviceList"]);
    if (response.contains("config")) openSettings(response["config"]);
  }

  std::vector<Mapping> responses;
  // Becomes null by itself when the window is deleted; the settings test uses this to see that
  // saving closed it.
  QPointer<SettingWindow> settings;

 private:
  void openSettings(const Mapping& config) {
    settings = new SettingWindow(config["host"], config["port"], config["gui_port"], true, nullptr);
    // A save request from the settings window takes the same way to the service as the requests of
    // the view.
    QObject::connect(settings, &SettingWindow::sendDataSignal, [this](const Mapping& request) { perform(request); });
    settings->show();
  }

  // Both are references, so the service and the view have to outlive the relay. The fixture
  // ensures this by declaring the relay last.
  e2e::E2eService& service_;
  DevicesWindow& view_;
};

class DevicesE2eTest : public ::testing::Test {
 protected:
  // The first request fills the table before a test starts, as nothing is sent to the view
  // unasked.
  DevicesE2eTest() {
    view.resize(700, 450);
    view.show();
    relay.perform({{"path", "devices"}});
  }

  // Reads the model the table shows, so the values are in the order the operator sees.
  QStringList column(int column) const {
    QStringList values;
    const QAbstractItemModel* model = view.table()->model();
    for (int row = 0; row < model->rowCount(); ++row) values << model->index(row, column).data().toString();
    return values;
  }

  // The watch has to exist before the action is triggered, because the modal dialog holds the call
  // until it is closed. The IMEI is typed key by key, so the field's own input rules apply; the
  // name is simply set.
  void addDevice(const QString& imei, const QString& name) {
    WidgetWatch watch(WidgetWatch::modal(), [&](QWidget* dialog) {
      QTest::keyClicks(dialog->findChildren<QLineEdit*>().at(0), imei);
      dialog->findChildren<QLineEdit*>().at(1)->setText(name);
      buttonWithText(dialog, "Додати")->click();
    });
    view.addDeviceAction->trigger();
    // In a helper a failed ASSERT ends only the helper; the calling test goes on and reports its
    // own failures.
    ASSERT_EQ(watch.hits(), 1);
  }

  // The order matters: members are built from top to bottom and destroyed in reverse, so the relay
  // goes before the view and the service it refers to.
  e2e::E2eService service;
  DevicesWindow view;
  ServiceRelay relay{service, view};
};

TEST_F(DevicesE2eTest, AddRenameAndDeleteFromTheViewAndTheListFollows) {
  EXPECT_EQ(view.table()->model()->rowCount(), 0);
  addDevice("355000000000001", "Брама");
  addDevice("355000000000002", "");
  EXPECT_EQ(column(1), QStringList({"355000000000001", "355000000000002"}));
  EXPECT_EQ(column(2), QStringList({"Брама", ""}));
  EXPECT_EQ(column(3), QStringList({"Оффлайн", "Оффлайн"}));
  EXPECT_TRUE(view.table()->isColumnHidden(0));
  EXPECT_TRUE(view.table()->isColumnHidden(6));

  // A second device with a known IMEI is refused with a message, and the name "Брама" stays as it
  // was.
  addDevice("355000000000001", "Двійник");
  EXPECT_EQ(relay.responses.back().value("info_msg", ""), "Вказаний IMEI вже існує");
  EXPECT_EQ(column(2), QStringList({"Брама", ""}));

  view.table()->selectRow(0);
  WidgetWatch rename(WidgetWatch::modal(), [](QWidget* dialog) {
    dialog->findChild<QLineEdit*>()->setText("Головна брама");
    testing::standardButton(dialog, QDialogButtonBox::Ok)->click();
  });
  view.remaneDeviceAction->trigger();
  EXPECT_EQ(column(2), QStringList({"Головна брама", ""}));
  // The response to the rename has refilled the table by now, so this also shows that the
  // selection survives a refill.
  ASSERT_TRUE(view.selectedDevice());
  EXPECT_EQ(view.selectedDevice()->imei, "355000000000001") << "the renamed row stays selected";

  // The second device has no name, so the question must give its IMEI instead.
  view.table()->selectRow(1);
  QString question;
  WidgetWatch confirm(WidgetWatch::modal(), [&question](QWidget* box) {
    question = qobject_cast<QMessageBox*>(box)->text();
    buttonWithText(box, "Так")->click();
  });
  view.deleteDeviceAction->trigger();
  EXPECT_EQ(question, "Ви впевнені що бажаєте видалити \nпристрій '355000000000002'?");
  EXPECT_EQ(column(1), QStringList({"355000000000001"}));

  // Asks the service directly, past the relay and the view, to show that the changes were stored
  // and not just displayed.
  const Mapping stored = service.request({{"path", "devices"}})["deviceList"];
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0][1], "355000000000001");
  EXPECT_EQ(stored[0][2], "Головна брама");
}

TEST_F(DevicesE2eTest, DevicesReportingOnTheDeviceLinkShowOnlineWithTheirVoltage) {
  addDevice("356000000000001", "Схід");
  addDevice("356000000000002", "Захід");
  // The simulator reports for the first IMEI only. The second device never connects and has to
  // stay offline, which shows that reports are matched to their device.
  e2e::E2eProcess devsim(e2e::bin_dir() / "kestrin-devsim",
                         {"--port", std::to_string(service.device_port()), "--imei", "356000000000001",
                          "--interval", "0.2", "--voltage", "12.3"},
                         service.admin_env(), service.folder() / "devsim.out");
  const bool online = QTest::qWaitFor(
      [this] {
        // Each check asks for the list again, since the view learns of a report only through a new
        // response. The wait allows a minute for the simulator to start and connect.
        relay.perform({{"path", "devices"}});
        return column(3) == QStringList({"Онлайн", "Оффлайн"});
      },
      60000);
  ASSERT_TRUE(online) << devsim.output();
  // Without thresholds the voltage would have no colour, so they are fetched from the service
  // before the check.
  view.setThresholds(service.request({{"path", "alerts/settings"}})["alert_settings"]);
  const QModelIndex voltage = view.table()->model()->index(0, 5);
  EXPECT_EQ(voltage.data().toString().toDouble(), 12.3);
  EXPECT_EQ(voltage.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkGreen)) << "above the service's minimum";
  EXPECT_EQ(view.table()->model()->index(0, 3).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkGreen));
  EXPECT_EQ(view.table()->model()->index(1, 3).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
}

TEST_F(DevicesE2eTest, SettingsOpenedFromTheMenuStoreANewPortInTheService) {
  const Mapping before = service.request({{"path", "config"}})["config"];
  // Clicks the entry where it is drawn in the open menu instead of triggering the action, so the
  // way through the menu is tested too.
  WidgetWatch menu(WidgetWatch::popup(), [this](QWidget* popup) {
    auto* entries = qobject_cast<QMenu*>(popup);
    QTest::mouseClick(entries, Qt::LeftButton, {}, entries->actionGeometry(view.settingsAction).center());
  });
  QTest::mouseClick(view.menuButton(), Qt::LeftButton);
  ASSERT_EQ(menu.hits(), 1);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !relay.settings.isNull(); }));
  SettingWindow* settings = relay.settings;
  EXPECT_EQ(settings->portEdit()->text(), QString::fromStdString(before["port"].get<std::string>()));
  EXPECT_TRUE(settings->saveButton()->isEnabled());

  // Selecting the old port first makes the typed digits replace it instead of being added to it.
  settings->portEdit()->selectAll();
  QTest::keyClicks(settings->portEdit(), "04321");
  QTest::mouseClick(settings->saveButton(), Qt::LeftButton);

  const Mapping after = service.request({{"path", "config"}})["config"];
  // Typed as "04321", the port is stored without the leading zero; host and GUI port must come
  // back unchanged.
  EXPECT_EQ(after["port"], "4321");
  EXPECT_EQ(after["host"], before["host"]);
  EXPECT_EQ(after["gui_port"], before["gui_port"]);
  // The window goes away while events are processed, so the test waits for the pointer to become
  // null.
  EXPECT_TRUE(QTest::qWaitFor([this] { return relay.settings.isNull(); })) << "saving closes the window";
}

}  // namespace
}  // namespace kestrin::console
