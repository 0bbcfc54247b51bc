// Alerts.conf is looked at (one stat) every time the command is wanted and read again only when it changed.
#include "server/alerts/AlertCommand.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/Locations.hpp"
#include "common/Logging.hpp"

namespace kestrin::alerts {

// Supplies the path of the command that alerts are handed to, as the JSON file names it, and keeps
// it between changes of that file. current() compares the file's stamp with the last one seen and
// calls read() only when they differ; stamp and command change together under the mutex. read()
// takes no lock itself and relies on current() holding it.
AlertCommand::AlertCommand(std::filesystem::path path) : path_(std::move(path)), log_(logging::get("Alerts")) {}

std::string AlertCommand::current() {
  const std::lock_guard lock(mutex_);
  // Taken before the read, so a write that lands after it shows as a new stamp at the next call.
  const auto stamp = stamp_of(path_);
  if (!read_once_ || !same(stamp, seen_)) {
    read_once_ = true;
    seen_ = stamp;
    command_ = stamp ? read() : std::string();
  }
  return command_;
}

std::optional<AlertCommand::Stamp> AlertCommand::stamp_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return Stamp{status.st_ino, status.st_size, status.st_mtim};
}

bool AlertCommand::same(const std::optional<Stamp>& a, const std::optional<Stamp>& b) {
  if (!a || !b) return !a && !b;
  // The inode tells apart a file replaced by another of the same size and time.
  return a->inode == b->inode && a->size == b->size && a->modified.tv_sec == b->modified.tv_sec &&
         a->modified.tv_nsec == b->modified.tv_nsec;
}

std::string AlertCommand::read() const {
  std::ifstream file(path_);
  std::stringstream text;
  text << file.rdbuf();
  if (text.str().find_first_not_of(" \t\r\n") == std::string::npos) return {};
  // With false, bad JSON gives a discarded value instead of an exception; that is no object, so it
  // ends in the warning below.
  const auto config = nlohmann::json::parse(text.str(), nullptr, false);
  const auto command = config.is_object() ? config.find("command") : config.end();
  if (command != config.end() && command->is_string() && std::filesystem::path(command->get<std::string>()).is_absolute()) {
    SPDLOG_LOGGER_INFO(log_, "Alerts are handed to {}", command->get<std::string>());
    return command->get<std::string>();
  }
  SPDLOG_LOGGER_WARN(log_, "{} is not one JSON object {{\"command\": \"/absolute/path\"}}: no command is run", path_.string());
  return {};
}

std::filesystem::path alerts_conf_path() { return locations().SERVICE_CONF_PATH.parent_path() / "Alerts.conf"; }

}  // namespace kestrin::alerts
