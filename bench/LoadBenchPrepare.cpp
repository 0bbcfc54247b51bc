// Prepares the service database for the load benchmark: LoadBenchPrepare BASE_IMEI COUNT [USERS_PER_DEVICE].
// The data folder comes from ALLUSERSPROFILE; the database is created as the service creates it on first start.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "LoadBenchDb.hpp"
#include "common/Logging.hpp"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: LoadBenchPrepare BASE_IMEI COUNT [USERS_PER_DEVICE]\n");
    return 2;
  }
  try {
    kestrin::init_locations();
    kestrin::logging::setup(std::nullopt, spdlog::level::warn);
    const auto db = kestrin::open_db(kestrin::locations().DATABASE_PATH);
    kestrin::bench::register_fleet(*db, std::stoull(argv[1]), std::stoull(argv[2]));
    if (argc == 4) kestrin::bench::add_users(*db, std::stoull(argv[1]), std::stoull(argv[2]), std::stoull(argv[3]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "LoadBenchPrepare: %s\n", error.what());
    return 1;
  }
  return 0;
}
