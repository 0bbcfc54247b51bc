// Data locations of the program: found from the executable and ALLUSERSPROFILE, data folders created on start.
#include "common/Locations.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace kestrin {

namespace fs = std::filesystem;

namespace {

// Empty until init_locations() stores a value; locations() tests for that, so a call made too
// early throws std::logic_error.
std::optional<Locations> process_locations;

// Linux keeps /proc/self/exe as a link to the running binary, so the result does not depend on the
// working directory.
fs::path executable_folder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

fs::path data_root() {
  const char* value = std::getenv("ALLUSERSPROFILE");
  if (value == nullptr || *value == '\0') throw std::runtime_error("ALLUSERSPROFILE is not set");
  // A relative value is resolved against the current directory here, so a later change of
  // directory does not move the data folders.
  return fs::absolute(value);
}

// Creates one folder inside an existing parent; an existing folder is left as it is.
void make_folder(const fs::path& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return;
  // create_directory makes one level only, and the parent is tested first, so a missing root is
  // reported and not created.
  if (!fs::is_directory(folder.parent_path(), error) || !fs::create_directory(folder, error) || error)
    throw std::runtime_error("Cannot create the data folder " + folder.string() + " under ALLUSERSPROFILE");
}

}  // namespace

Locations compute_locations() {
  Locations l;
  l.ROOT_DIR = executable_folder();
  l.PROGRAM_DATA_ROOT = data_root();
  l.PROGRAM_DATA_DIR = l.PROGRAM_DATA_ROOT / "Kestrin";
  l.LOG_DIR = l.PROGRAM_DATA_DIR / "Log";
  l.SERVICE_CONF_PATH = l.ROOT_DIR / "Service.conf";
  l.DATABASE_PATH = l.PROGRAM_DATA_DIR / "Kestrin.sqlite";
  l.GUI_LOG_FILE = l.LOG_DIR / "KestrinGUI.log";
  // Order matters: LOG_DIR lies inside PROGRAM_DATA_DIR, and make_folder refuses a folder whose
  // parent does not exist.
  make_folder(l.PROGRAM_DATA_DIR);
  make_folder(l.LOG_DIR);
  return l;
}

void init_locations() {
  try {
    process_locations = compute_locations();
  } catch (const std::exception& error) {
    std::cerr << error.what() << std::endl;
    std::exit(1);
  }
}

const Locations& locations() {
  if (!process_locations) throw std::logic_error("init_locations() has not run");
  return *process_locations;
}

fs::path event_log_path(const std::string& imei) {
  // The check comes before the text joins a path, so separators and dots cannot reach the file
  // name.
  if (!is_valid_imei(imei)) throw std::invalid_argument("IMEI must be 15 decimal digits: " + imei);
  return locations().LOG_DIR / (imei + ".log");
}

bool is_valid_imei(std::string_view imei) {
  return imei.size() == 15 && std::all_of(imei.begin(), imei.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace kestrin
