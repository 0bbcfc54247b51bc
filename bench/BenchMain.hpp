// The entry of the benchmarks that open the service's database: a data folder of their own, quiet logging.
#pragma once
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "common/Locations.hpp"
#include "common/Logging.hpp"

namespace kestrin::bench {

// Runs the registered benchmarks in a fresh data folder, unless the caller chose one in ALLUSERSPROFILE.
inline int run_in_own_folder(int argc, char** argv) {
  const auto root = std::filesystem::temp_directory_path() / fmt::format("kestrin-bench-{}", ::getpid());
  if (!std::getenv("ALLUSERSPROFILE")) {
    std::filesystem::create_directories(root);
    ::setenv("ALLUSERSPROFILE", root.c_str(), 1);
  }
  init_locations();
  logging::setup(std::nullopt, spdlog::level::warn);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(root);
  return 0;
}

}  // namespace kestrin::bench
