// A throw-away data folder and database for the fuzz targets, made once per fuzzing process.
#include "FuzzSupport.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/Locations.hpp"
#include "common/Logging.hpp"
#include "server/db/Schema.hpp"

namespace kestrin::fuzz {
namespace {

// Gives the fuzz targets one private data folder and one database for the life of the process.
// database() runs init_process() before it opens the database, and function-local statics make
// each set-up run once, so later calls get the same connection.
std::filesystem::path make_temp_folder() {
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
  std::string pattern = (base / "kestrin-fuzz-XXXXXX").string();
  // mkdtemp writes the name it chose over the six X's, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

}  // namespace

void init_process() {
  static const bool done = [] {
    const auto folder = make_temp_folder();
    // Set before init_locations, so that the data locations fall inside the fresh folder.
    setenv("ALLUSERSPROFILE", folder.c_str(), 1);
    setenv("KESTRIN_ADMIN_PASSWORD", "fuzz-password", 1);
    init_locations();
    logging::setup(std::nullopt, spdlog::level::off);
    return true;
  }();
  (void)done;
}

Database& database() {
  static const std::unique_ptr<Database> db = [] {
    init_process();
    auto conn = open_db(locations().DATABASE_PATH);
    conn->execute("INSERT INTO devices (IMEI, name) VALUES (?, 'fuzz')", {device_imei});
    return conn;
  }();
  return *db;
}

}  // namespace kestrin::fuzz
