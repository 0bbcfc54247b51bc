// The hand-over command of alerts, set only on the gateway machine: Alerts.conf beside Service.conf, one JSON
// object {"command": "/absolute/path"}, read again whenever the file changes.
#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <spdlog/spdlog.h>

namespace kestrin::alerts {

class AlertCommand {
 public:
  explicit AlertCommand(std::filesystem::path path);

  // The command's absolute path; empty when the file is missing or empty, or (with one WARNING per content) bad.
  // Thread-safe.
  std::string current();

 private:
  // What tells one content of the file from another without reading it; nullopt: no file.
  struct Stamp {
    ino_t inode;
    off_t size;
    timespec modified;
  };
  static std::optional<Stamp> stamp_of(const std::filesystem::path& path);
  static bool same(const std::optional<Stamp>& a, const std::optional<Stamp>& b);
  std::string read() const;

  std::filesystem::path path_;
  std::shared_ptr<spdlog::logger> log_;
  std::mutex mutex_;
  bool read_once_ = false;
  std::optional<Stamp> seen_;
  std::string command_;
};

// The service's Alerts.conf, beside Service.conf.
std::filesystem::path alerts_conf_path();

}  // namespace kestrin::alerts
