// Reads the database setting and checks a PostgreSQL connection string with libpq's own parser.
#include "server/db/DatabaseSetting.hpp"

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "common/ServerConfig.hpp"

namespace kestrin {
namespace {

using Options = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

// The connection string's options, parsed as libpq will; invalid_argument with libpq's message when it does not.
Options parse(const std::string& connection) {
  char* error = nullptr;
  Options options(PQconninfoParse(connection.c_str(), &error), &PQconninfoFree);
  if (!options) {
    const std::string reason = error != nullptr ? error : "out of memory";
    PQfreemem(error);
    throw std::invalid_argument("The database connection string is not valid: " + reason);
  }
  return options;
}

std::string option(const Options& options, std::string_view name) {
  for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o)
    if (name == o->keyword && o->val != nullptr) return o->val;
  return {};
}

// The `database` value of the configuration file, when the file exists and holds one as text.
std::string configured_connection(const std::filesystem::path& config) {
  const std::optional<ConfigMap> read = read_server_config(config);
  if (!read || !read->contains("database") || !read->at("database").is_string()) return {};
  return read->at("database").get<std::string>();
}

}  // namespace

std::string DatabaseSetting::describe() const {
  if (!is_postgresql()) return file.string();
  const Options options = parse(connection);
  const std::string host = option(options, "host");
  return "PostgreSQL database '" + option(options, "dbname") + "' on " + (host.empty() ? "the default socket" : host) +
         (option(options, "user").empty() ? "" : " as " + option(options, "user"));
}

DatabaseSetting database_setting(const std::filesystem::path& config, const std::filesystem::path& file) {
  const char* environment = std::getenv("KESTRIN_DATABASE");
  DatabaseSetting setting{environment != nullptr ? environment : "", file};
  if (setting.connection.empty()) setting.connection = configured_connection(config);
  if (!setting.is_postgresql()) return setting;
  if (!option(parse(setting.connection), "password").empty())
    throw std::invalid_argument(
        "The database connection string holds a password: keep it in the file PGPASSFILE names (or ~/.pgpass), "
        "readable by the service's user alone");
  return setting;
}

}  // namespace kestrin
