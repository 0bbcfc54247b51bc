// Runs the console-mode service executable for the end-to-end roads and talks to it over the admin channel.
#include "support/E2eService.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "common/ipc/Client.hpp"
#include "common/utils/passwd.hpp"
#include "support/Wait.hpp"

namespace kestrin::e2e {
namespace {

// Prepares a private folder with the executable, its configuration and its data, then runs the
// service there and treats it as up once an admin request succeeds. The folder, ports, password
// and database stay the same for the object's life, so stop() or kill() followed by start() is a
// restart on the same data. Requests and kestrinctl runs use the same admin port and password.
std::filesystem::path make_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrin-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

}  // namespace

std::filesystem::path bin_dir() { return KESTRIN_BIN_DIR; }

E2eService::E2eService() : E2eService(std::string(), std::string()) {}

// Members are initialised in the order the class declares them: password_ has to stand before
// key_, which is derived from it.
E2eService::E2eService(std::string database, std::string gateway)
    : folder_(make_folder()),
      key_(hash_password_ipc(password_)),
      device_port_(free_port()),
      admin_port_(free_port()),
      database_(std::move(database)),
      gateway_(std::move(gateway)) {
  // The fresh database belongs to pg_database_ and so outlives every restart. On SQLite database_
  // stays empty and KESTRIN_DATABASE is not set.
  if (database_.empty() && testing::test_engine() == testing::Engine::PostgreSQL)
    database_ = pg_database_.emplace(testing::Engine::PostgreSQL).setting().connection;
  std::filesystem::copy_file(bin_dir() / "KestrinServer-console", folder_ / "KestrinServer-console");
  std::filesystem::create_directories(folder_ / "data");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // start().
  std::ofstream(folder_ / "Service.conf") << nlohmann::ordered_json{
      {"host", "127.0.0.1"}, {"port", std::to_string(device_port_)}, {"gui_port", std::to_string(admin_port_)}};
  start();
}

E2eService::~E2eService() {
  stop();
  // With an error code remove_all does not throw on a file system error, which must not leave a
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::map<std::string, std::string> E2eService::admin_env() const {
  return {{"KESTRIN_ADMIN_PORT", std::to_string(admin_port_)}, {"KESTRIN_PASSWORD", password_}};
}

DatabaseSetting E2eService::database_setting() const {
  return pg_database_ ? pg_database_->setting() : DatabaseSetting{"", database()};
}

Finished E2eService::kestrinctl(const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& extra_env) {
  auto env = admin_env();
  // Written last, so a test can replace even the admin port or password.
  for (const auto& [name, value] : extra_env) env[name] = value;
  return run_to_end(bin_dir() / "kestrinctl", args, env, folder_);
}

void E2eService::start() {
  auto env = admin_env();
  // Puts the service's data under this folder, where database() looks for the SQLite file.
  env["ALLUSERSPROFILE"] = (folder_ / "data").string();
  env["KESTRIN_ADMIN_PASSWORD"] = password_;
  if (!database_.empty()) env["KESTRIN_DATABASE"] = database_;
  if (!gateway_.empty()) env["KESTRIN_GATEWAY"] = gateway_;
  process_ = std::make_unique<E2eProcess>(folder_ / "KestrinServer-console", std::vector<std::string>{}, env,
                                          folder_ / "service.out");
  const bool up = testing::wait_until(
      [this] {
        try {
          request({{"path", "devices"}});
          return true;
        } catch (const std::exception&) {
          // A failed request means try again while the process lives; once it has ended, polling
          // stops at once instead of using up the 60 seconds.
          return !process_->running();
        }
      },
      std::chrono::seconds(60));
  // Polling also ends with true when the process died, hence the second check.
  if (!up || !process_->running()) throw std::runtime_error("the service did not start:\n" + log());
}

int E2eService::stop() {
  if (!process_) return -1;
  // If SIGTERM does not end it in time this is -1, and the reset below then kills it.
  const int status = process_->terminate();
  process_.reset();
  return status;
}

int E2eService::kill() {
  if (!process_) return -1;
  const int status = process_->kill();
  process_.reset();
  return status;
}

std::string E2eService::log() const {
  std::ifstream file(folder_ / "service.out");
  return std::string(std::istreambuf_iterator<char>(file), {});
}

nlohmann::json E2eService::request(const nlohmann::json& mapping) {
  return ipc::request(admin_port_, key_, mapping, std::chrono::seconds(60));
}

}  // namespace kestrin::e2e
