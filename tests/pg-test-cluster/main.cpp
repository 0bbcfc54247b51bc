// pg-test-cluster start|stop FOLDER: the throwaway PostgreSQL cluster that one test run shares, started before its
// tests and stopped after them (ctest's setup and cleanup of the tests that use it).
#include <cstdio>
#include <exception>
#include <string>

#include "support/PgCluster.hpp"

int main(int argc, char** argv) {
  const std::string action = argc == 3 ? argv[1] : "";
  if (action != "start" && action != "stop") {
    std::fprintf(stderr, "Usage: pg-test-cluster start|stop FOLDER\n");
    return 2;
  }
  try {
    if (action == "start")
      kestrin::testing::PgCluster::start_in(argv[2]);
    else
      kestrin::testing::PgCluster::stop_in(argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pg-test-cluster %s: %s\n", action.c_str(), error.what());
    return 1;
  }
  return 0;
}
