// Bulk registration: the entries are checked whole before anything is written, then the new devices are
// registered a few at a time.
#include "server/admin/DeviceImport.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/DevicesFile.hpp"
#include "common/Locations.hpp"
#include "server/admin/DeviceHandlers.hpp"
#include "server/admin/HandlerSupport.hpp"

namespace kestrin::admin {
namespace {

using json = nlohmann::json;

// Devices registered per transaction. SQLite's cost of creating a table grows with the tables already there (for
// each table and index it creates it reads its whole schema table, and walks every table it knows), so thousands
// of devices take minutes, and a transaction holds the database lock that the device link waits for: a few
// devices at a time keep the device link's waits short (a larger transaction saves nothing measurable). The
// request was checked whole before the first one, so only a failing database stops it part way, and importing
// the same list again completes it (the devices registered by then are skipped).
constexpr std::size_t kDevicesPerTransaction = 25;

// The page cache while devices are imported, in KiB: the schema table takes about 800 bytes per device, so from
// about 2,500 devices on it no longer fits SQLite's default cache (2 MiB) and every table created reads it again
// from the file. 64 MiB holds the schema of some 80,000 devices.
constexpr int kImportCacheKiB = 64 * 1024;

// Raises the connection's page cache for its lifetime and gives it back its size afterwards, which also frees
// the pages above it, so the service keeps its usual footprint once the import is done.
class ImportPageCache {
 public:
  explicit ImportPageCache(SQLiteConnClass& db) : db_(db), usual_(cache_size(db)) {
    set_cache_size(db_, -kImportCacheKiB);
  }
  ~ImportPageCache() {
    try {
      set_cache_size(db_, usual_);
    } catch (const DatabaseError& error) {
      SPDLOG_LOGGER_WARN(log(), "Cannot give the page cache back its size after an import: {}", error.what());
    }
  }
  ImportPageCache(const ImportPageCache&) = delete;
  ImportPageCache& operator=(const ImportPageCache&) = delete;

 private:
  static std::int64_t cache_size(SQLiteConnClass& db) { return as_int(db.fetchone("PRAGMA cache_size")->front()); }
  static void set_cache_size(SQLiteConnClass& db, std::int64_t size) {
    db.execute("PRAGMA cache_size = " + std::to_string(size));
  }

  SQLiteConnClass& db_;
  std::int64_t usual_;
};

// The IMEI and name of an entry; nullopt for an entry that is not [IMEI] or [IMEI, name].
std::optional<devices_file::Device> entry_device(const json& entry) {
  if (!entry.is_array() || entry.empty() || entry.size() > 2 || !entry[0].is_string()) return std::nullopt;
  if (entry.size() == 2 && !entry[1].is_string()) return std::nullopt;
  devices_file::Device device{entry[0].get<std::string>(), entry.size() == 2 ? entry[1].get<std::string>() : ""};
  if (!is_valid_imei(device.imei)) return std::nullopt;
  return device;
}

json refusal(const std::string& text) { return {{"info_msg", text}}; }

// How a refusal names an entry: its IMEI when it has one as text, else the entry as sent.
std::string shown(const json& entry) {
  if (entry.is_array() && !entry.empty() && entry[0].is_string()) return entry[0].get<std::string>();
  return entry.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

json handle_devices_import(const json& data, SQLiteConnClass& db) {
  if (!data.contains("devices") || !data["devices"].is_array()) {
    log_key_error(data);
    return json::object();
  }
  const json& entries = data["devices"];
  if (entries.size() > devices_file::kMaxDevices)
    return refusal("Забагато пристроїв в одному запиті: " + std::to_string(entries.size()) + " (найбільше " +
                   std::to_string(devices_file::kMaxDevices) + ")");
  std::vector<devices_file::Device> devices;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto device = entry_device(entries[i]);
    if (!device)
      return refusal("Невірний запис " + std::to_string(i + 1) + ": «" + shown(entries[i]) +
                     "» (потрібні IMEI з 15 цифр і назва). Жодного пристрою не додано");
    devices.push_back(std::move(*device));
  }
  std::unordered_set<std::string> known;
  for (const DbRow& row : db.fetchall("SELECT IMEI FROM devices"))
    if (const auto* imei = std::get_if<std::string>(&row[0])) known.insert(*imei);
  const ImportPageCache cache(db);
  std::vector<DbStatement> statements;
  std::size_t added = 0;
  for (const auto& device : devices) {
    if (!known.insert(device.imei).second) continue;
    for (DbStatement& statement : registration_statements(device.imei, device.name))
      statements.push_back(std::move(statement));
    if (++added % kDevicesPerTransaction == 0) db.execute_transaction(std::exchange(statements, {}));
  }
  if (!statements.empty()) db.execute_transaction(statements);
  json response = handle_devices(db);
  response["info_msg"] =
      "Додано пристроїв: " + std::to_string(added) + ", пропущено: " + std::to_string(devices.size() - added);
  return response;
}

}  // namespace kestrin::admin
