// Reads which engine the suites run on from the environment, once for the whole program.
#include "support/TestEngine.hpp"

#include <cstdlib>
#include <stdexcept>

namespace kestrin::testing {
namespace {

Engine engine_from_environment() {
  const char* value = std::getenv("KESTRIN_TEST_ENGINE");
  const std::string name = value ? value : "";
  if (name.empty() || name == "sqlite") return Engine::SQLite;
  if (name == "postgresql") return Engine::PostgreSQL;
  throw std::invalid_argument("KESTRIN_TEST_ENGINE is sqlite or postgresql, not " + name);
}

}  // namespace

std::string engine_name(Engine engine) { return engine == Engine::SQLite ? "SQLite" : "PostgreSQL"; }

void PrintTo(Engine engine, std::ostream* out) { *out << engine_name(engine); }

Engine test_engine() {
  static const Engine engine = engine_from_environment();
  return engine;
}

}  // namespace kestrin::testing
