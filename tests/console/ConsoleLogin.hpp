// Pointing the console at a test's own service and logging the main window in through its dialog, as a person does.
#pragma once
#include <cstdlib>
#include <string>

#include <QString>
#include <QTest>
#include <QTimer>

#include "ModalDriver.hpp"
#include "console/shell/MainWindow.hpp"
#include "support/E2eService.hpp"

namespace kestrin::console::testing {

inline void useAdminPort(unsigned short port) { setenv("KESTRIN_ADMIN_PORT", std::to_string(port).c_str(), 1); }
inline void useAdminPort(const e2e::E2eService& service) {
  setenv("KESTRIN_ADMIN_PORT", service.admin_env().at("KESTRIN_ADMIN_PORT").c_str(), 1);
}
inline QString passwordOf(const e2e::E2eService& service) {
  return QString::fromStdString(service.admin_env().at("KESTRIN_PASSWORD"));
}

// Logs in through the dialog, as the operator does (as "admin" unless an operator is named); true once polling runs.
inline bool logIn(MainWindow& window, const QString& password, int timeoutMs = 60000,
                  const QString& operatorName = {}) {
  ModalDriver driver;
  driver.then(ModalDriver::isLoginDialog(), ModalDriver::logInAs(operatorName, password));
  window.login();
  return QTest::qWaitFor([&window] { return window.updateTimer()->isActive(); }, timeoutMs) &&
         driver.unexpected().isEmpty();
}

// Logs in as the named operator and waits until the service has said who the console is logged in as.
inline bool logInAs(MainWindow& window, const QString& operatorName, const QString& password) {
  return logIn(window, password, 60000, operatorName) &&
         QTest::qWaitFor([&window] { return window.operatorRole().has_value(); }, 60000);
}

}  // namespace kestrin::console::testing
