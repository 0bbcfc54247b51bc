// The channel worker: performs every admin channel request of the console, one at a time, on a thread of its own.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "common/Bytes.hpp"
#include "console/Mapping.hpp"
#include "console/shell/ChannelAccess.hpp"

namespace kestrin::console {

class WebWorker : public QObject {
  Q_OBJECT
 public:
  WebWorker();

  // The dark red status line of a failed connection, stamped with the current local time.
  static QString connectionFailedLine();
  // The black status line of a successful login.
  static QString connectedLine();

 public slots:
  // Keeps the endpoint and the account's channel key of the password (the password itself is not kept), asks for
  // the device list, then who the service takes this console for (whoami), then the alert thresholds.
  void login(const QString& host, int port, const QString& username, const QString& password);
  // One request on a connection of its own, with the endpoint and key of the last login.
  void sendToServer(const kestrin::console::Mapping& request);

 signals:
  void start(const QString& host, int port, const QString& username, const QString& password);
  void connectionSignal(const QString& line);
  void dataReceived(const kestrin::console::Mapping& response);
  void loginFailedSignal(const QString& title, const QString& message);
  void loggedInSignal();
  // After each login: what the change follower needs to make requests of its own as this console.
  void channelOpened(const kestrin::console::ChannelAccess& access);
  // Emitted when a request of sendToServer has finished, answered or failed (not for the login's own request).
  void requestDone();
  void finished();

 private:
  // One exchange (after deriving the key from `password`, when given), the request carrying this console's
  // `client` id so that the service keeps its answers and messages apart from other consoles'. Its response, or
  // nothing after a failure: `onFailure` says whether it handled the failure; anything it does not handle goes to the failure hook.
  std::optional<Mapping> exchange(const Mapping& request, const std::function<bool(std::exception_ptr)>& onFailure,
                                  const QString* password = nullptr);
  // What a request does when the connection fails while logged in: reports the lost connection (and logs the
  // failures that are not a plain disconnection); true when it handled the failure.
  std::function<bool(std::exception_ptr)> lostConnection();
  // The channel key of the account's password; the password's working copy is wiped at once.
  void deriveKey(const QString& password);
  void reportConnectionFailure(const QString& title, const QString& message);

  QString host_;
  int port_ = 0;
  QString username_;
  Bytes key_;
  std::string clientId_;
};

}  // namespace kestrin::console
