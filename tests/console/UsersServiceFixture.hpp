// A users view wired to the real service the way the main window wires it: every request of the view goes over
// the admin channel, and the users_{IMEI} list of each answer comes back to the view.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "UsersTestHelpers.hpp"
#include "console/users/UsersWindow.hpp"
#include "support/E2eService.hpp"
#include "support/FakeDevice.hpp"

namespace kestrin::console::users_test {

class UsersServiceFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = std::make_unique<e2e::E2eService>(); }
  static void TearDownTestSuite() { service_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    imei = registerDevice();
    QObject::connect(&window, &UsersWindow::sendDataSignal, [this](const Mapping& request) {
      requests.push_back(request);
      answer(request);
    });
    window.setup(1, QString::fromStdString(imei), QStringLiteral("Склад"));
    refresh();
  }
  void TearDown() override { forgetPendingAnswers(); }

  static e2e::E2eService& service() { return *service_; }

  // A newly registered device of its own for each test, connected once to have its (empty) list read.
  static std::string registerDevice() {
    static int next = 0;
    const std::string number = std::to_string(10000 + ++next);
    const std::string imei = "35100000000" + number.substr(number.size() - 4);
    service().request({{"path", "devices/" + imei + "/create"}});
    kestrin::testing::FakeDevice device(service().device_port(), imei);
    EXPECT_TRUE(device.answer_list_read());
    return imei;
  }

  // Sends one request and hands the device's list in the answer to the view, as the main window does.
  void answer(const Mapping& request) {
    const Mapping response = service().request(request);
    const std::string key = "users_" + imei;
    if (response.contains(key)) window.updateModel(response[key]);
  }
  void refresh() { answer({{"path", "devices/" + imei}}); }
  // The stored list in full: the device list answered first makes the service's last answer differ from it.
  Mapping storedUsers(const std::string& device) {
    service().request({{"path", "devices"}});
    return service().request({{"path", "devices/" + device}}).value("users_" + device, Mapping::array());
  }
  void addUser(const Mapping& user) {
    Mapping request = user;
    request["path"] = "devices/" + imei + "/add_user";
    answer(request);
  }

  QString path(const char* name) const { return folder.filePath(QString::fromUtf8(name)); }

  std::string imei;
  QTemporaryDir folder;
  UsersWindow window;
  std::vector<Mapping> requests;

 private:
  static inline std::unique_ptr<e2e::E2eService> service_;
};

}  // namespace kestrin::console::users_test
