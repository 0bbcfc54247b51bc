// The real KestrinServer-console in a temporary folder of its own, and admin-channel requests to it.
#pragma once
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "E2eProcess.hpp"

namespace kestrin::e2e {

// Folder of the project's executables (KestrinServer-console, kestrin-devsim, kestrinctl).
std::filesystem::path bin_dir();

class E2eService {
 public:
  // Copies the executable into a fresh folder with a Service.conf naming free ports, and starts it.
  E2eService();
  ~E2eService();  // stops the service and removes the folder
  E2eService(const E2eService&) = delete;
  E2eService& operator=(const E2eService&) = delete;

  void start();  // waits until the admin channel answers
  int stop();    // SIGTERM; the exit status
  std::string log() const;

  unsigned short device_port() const { return device_port_; }
  const std::filesystem::path& folder() const { return folder_; }
  // Environment for programs that use the admin channel (port and password).
  std::map<std::string, std::string> admin_env() const;

  // One admin request; a piggy-backed status_msg or info_msg is remembered.
  nlohmann::json request(const nlohmann::json& mapping);
  // Polls the device list until an operator message with exactly this text has come.
  bool wait_for_message(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(90));
  const std::vector<std::string>& messages() const { return messages_; }

  void register_device(const std::string& imei);
  // The device's users rows (an unchanged list is answered empty by the service: the last one is kept).
  nlohmann::json users(const std::string& imei);
  // The device's row of the device list; null when it is not listed.
  nlohmann::json device_row(const std::string& imei);

 private:
  std::filesystem::path folder_;
  std::string password_ = "e2e-admin-password";
  unsigned short device_port_;
  unsigned short admin_port_;
  std::unique_ptr<E2eProcess> process_;
  std::vector<std::string> messages_;
  std::map<std::string, nlohmann::json> users_;
};

}  // namespace kestrin::e2e
