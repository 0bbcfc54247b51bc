// The database engines the tests run on, and the one a whole suite runs on in this process (KESTRIN_TEST_ENGINE).
#pragma once
#include <ostream>
#include <string>

namespace kestrin::testing {

enum class Engine { SQLite, PostgreSQL };

std::string engine_name(Engine engine);
void PrintTo(Engine engine, std::ostream* out);

// KESTRIN_TEST_ENGINE: `sqlite` (also when unset) or `postgresql`; throws std::invalid_argument on another value.
Engine test_engine();

}  // namespace kestrin::testing
