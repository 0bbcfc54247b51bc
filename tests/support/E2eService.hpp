// The real KestrinServer-console in a temporary folder of its own, with kestrinctl and admin requests to it.
#pragma once
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Bytes.hpp"
#include "support/E2eProcess.hpp"
#include "support/FreshDatabase.hpp"

namespace kestrin::e2e {

// Folder of the project's executables (KestrinServer-console, kestrin-devsim, kestrinctl).
std::filesystem::path bin_dir();

class E2eService {
 public:
  // Copies the executable into a fresh folder with a Service.conf naming free ports, and starts it: on the SQLite
  // file of its data folder, or under the PostgreSQL engine on a fresh database of the cluster (KESTRIN_DATABASE).
  E2eService();
  // The same on a PostgreSQL database the caller keeps (a libpq connection string; empty: as above), as the gateway
  // named `gateway` (empty: the service's own choice): services on one database are gateways of one fleet.
  E2eService(std::string database, std::string gateway);
  ~E2eService();  // stops the service and removes the folder
  E2eService(const E2eService&) = delete;
  E2eService& operator=(const E2eService&) = delete;

  void start();  // waits until the admin channel answers
  int stop();    // SIGTERM; the exit status
  int kill();    // SIGKILL, as a crash; the exit status
  std::string log() const;
  pid_t pid() const { return process_->pid(); }  // the running service's process id

  unsigned short device_port() const { return device_port_; }
  const std::filesystem::path& folder() const { return folder_; }
  // The SQLite file the service keeps (when the tests run on SQLite).
  std::filesystem::path database() const { return folder_ / "data" / "Kestrin" / "Kestrin.sqlite"; }
  // What opens the service's database beside it, on the engine the tests run on: that file, or its PostgreSQL one.
  DatabaseSetting database_setting() const;
  // Environment for programs that use the admin channel (port and password).
  std::map<std::string, std::string> admin_env() const;

  // kestrinctl run to its end against this service (admin port and password set, `extra_env` on top).
  Finished kestrinctl(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra_env = {});

  // One admin request and its response.
  nlohmann::json request(const nlohmann::json& mapping);

 private:
  std::optional<testing::FreshDatabase> pg_database_;
  std::filesystem::path folder_;
  std::string password_ = "e2e-admin-password";
  Bytes key_;  // the channel key of password_, derived once (the derivation is slow on purpose)
  unsigned short device_port_;
  unsigned short admin_port_;
  std::string database_;  // KESTRIN_DATABASE, when set
  std::string gateway_;   // KESTRIN_GATEWAY, when set
  std::unique_ptr<E2eProcess> process_;
};

}  // namespace kestrin::e2e
