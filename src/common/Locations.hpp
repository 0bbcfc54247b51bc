// Fixed data locations of a Kestrin program, computed once at start before anything else runs.
#pragma once
#include <filesystem>
#include <string>

namespace kestrin {

struct Locations {
  std::filesystem::path ROOT_DIR;           // folder of the running executable
  std::filesystem::path PROGRAM_DATA_ROOT;  // $ALLUSERSPROFILE
  std::filesystem::path PROGRAM_DATA_DIR;   // PROGRAM_DATA_ROOT/Kestrin
  std::filesystem::path LOG_DIR;            // PROGRAM_DATA_DIR/Log
  std::filesystem::path SERVICE_CONF_PATH;  // ROOT_DIR/Service.conf
  std::filesystem::path DATABASE_PATH;      // PROGRAM_DATA_DIR/Kestrin.sqlite
  std::filesystem::path GUI_LOG_FILE;       // LOG_DIR/KestrinGUI.log
};

// Computes the locations and creates the data folder, then its Log folder (never the root itself).
// Throws std::runtime_error naming ALLUSERSPROFILE when it is unset or empty, or a folder cannot be made.
Locations compute_locations();

// Computes the process-wide locations; on failure prints one line on stderr and exits with status 1.
// Call first thing in main, before logging.
void init_locations();

// The process-wide locations; init_locations() must have run.
const Locations& locations();

// Log/<IMEI>.log of a device. The IMEI must be valid (see is_valid_imei); throws std::invalid_argument otherwise.
std::filesystem::path event_log_path(const std::string& imei);

// Exactly 15 decimal digits: the only IMEI text that may become part of a table or file name.
bool is_valid_imei(std::string_view imei);

}  // namespace kestrin
