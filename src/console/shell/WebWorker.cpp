// The channel worker.
#include "console/shell/WebWorker.hpp"

#include <string>

#include <QDateTime>
#include <openssl/crypto.h>

#include "common/Logging.hpp"
#include "common/ipc/Client.hpp"
#include "common/ipc/ClientId.hpp"
#include "common/ipc/Errors.hpp"
#include "common/utils/passwd.hpp"
#include "console/Requests.hpp"
#include "console/shell/FailureHook.hpp"

namespace kestrin::console {

namespace {

// Performs the console's admin channel requests and turns their outcomes into signals. Both login
// and sendToServer go through exchange, which returns the response, or nothing once the caller's
// handler or the failure hook has dealt with the failure. The endpoint, key and client id are
// shared by all requests, so login has to run before sendToServer.
QString now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// Logs an expected channel failure at ERROR with its trace.
void logFailure(std::exception_ptr failure) {
  const auto log = logging::get("KestrinGUI");
  SPDLOG_LOGGER_ERROR(log, "Admin channel request failed\n{}", logging::trace(failure));
}

// An exception_ptr shows its type only when rethrown, so the catch clause does the test; classes
// derived from Error match too. The pointer must not be null.
template <typename Error>
bool is(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

WebWorker::WebWorker() : clientId_(ipc::new_client_id()) {}

QString WebWorker::connectionFailedLine() {
  return QStringLiteral("<font color=#A80905>%1 Не вдалось підключитися до сервера</font>").arg(now());
}

QString WebWorker::connectedLine() {
  return QStringLiteral("<font color=#000000>%1 З'єднання з сервером встановлено</font>").arg(now());
}

void WebWorker::login(const QString& host, int port, const QString& username, const QString& password) {
  host_ = host;
  port_ = port;
  username_ = username;
  const auto response = exchange(requests::devices(), [this](std::exception_ptr failure) {
    if (is<ipc::AuthenticationFailed>(failure)) {
      reportConnectionFailure(QStringLiteral("Помилка входу"), QStringLiteral("Не вірний пароль"));
      return true;
    }
    if (is<ipc::ConnectionRefused>(failure)) {
      reportConnectionFailure(QStringLiteral("Помилка з'єднання"), QStringLiteral("Не вдалось підключитися до сервера"));
      logFailure(failure);
      return true;
    }
    return false;
  }, &password);
  // exchange has already reported the failure, so returning here only holds back the signals of a
  // successful login.
  if (!response) return;
  emit connectionSignal(connectedLine());
  emit loggedInSignal();
  // key_ was derived inside the exchange above, and the answer to that request shows that the
  // service accepted it.
  emit channelOpened({static_cast<unsigned short>(port_), key_, clientId_});
  emit dataReceived(*response);
  // The two follow-up requests are independent: when whoami fails, its failure is reported and the
  // thresholds are still requested.
  if (const auto account = exchange(requests::whoami(), lostConnection())) emit dataReceived(*account);
  if (const auto thresholds = exchange(requests::alertSettings(), lostConnection())) emit dataReceived(*thresholds);
}

void WebWorker::sendToServer(const Mapping& request) {
  const auto response = exchange(request, lostConnection());
  if (response) emit dataReceived(*response);
  // Emitted after a failure as well, and after dataReceived on success, so a receiver sees the
  // answer before the end of the request.
  emit requestDone();
}

std::function<bool(std::exception_ptr)> WebWorker::lostConnection() {
  return [this](std::exception_ptr failure) {
    const bool logged = is<ipc::AuthenticationFailed>(failure) || is<ipc::ConnectionRefused>(failure);
    if (!logged && !is<ipc::ConnectionLost>(failure)) return false;
    reportConnectionFailure(QStringLiteral("Помилка з'єднання"), QStringLiteral("З'єднання з сервером розірвано"));
    if (logged) logFailure(failure);
    return true;
  };
}

std::optional<Mapping> WebWorker::exchange(const Mapping& request,
                                           const std::function<bool(std::exception_ptr)>& onFailure,
                                           const QString* password) {
  try {
    // Deriving the key inside the try sends its exceptions through the same handling as those of
    // the request.
    if (password) deriveKey(*password);
    Mapping identified = request;
    identified["client"] = clientId_;
    return ipc::request(static_cast<unsigned short>(port_), key_, identified);
  } catch (...) {
    if (!onFailure(std::current_exception())) reportFailure(std::current_exception());
    return std::nullopt;
  }
}

void WebWorker::deriveKey(const QString& password) {
  std::string secret = password.toStdString();
  key_ = account_channel_key(utf8(username_), secret);
  OPENSSL_cleanse(secret.data(), secret.size());  // a wipe the compiler may not drop as a dead store
}

void WebWorker::reportConnectionFailure(const QString& title, const QString& message) {
  emit connectionSignal(connectionFailedLine());
  emit loginFailedSignal(title, message);
}

}  // namespace kestrin::console
