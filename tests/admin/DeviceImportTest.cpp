// Bulk registration: the request refused whole for a bad entry, new devices registered as one registration
// registers them, repeated and known IMEIs skipped and counted.
#include <regex>

#include "AdminFixture.hpp"
#include "common/DevicesFile.hpp"
#include "server/db/Schema.hpp"

namespace kestrin::testing {
namespace {

// Sends lists of devices to `devices/import` and compares the summary text with what the device
// list then shows. A request is checked whole before anything is registered, so a refusal leaves
// the list empty even when good entries came first. Accepted entries are taken in order, and an
// IMEI already registered, before or earlier in the same list, is skipped. The counts in a summary
// are of entries, while its IMEI list names a repeated one once.
class DeviceImport : public AdminFixture {
 protected:
  json import(const json& devices) { return ask({{"path", "devices/import"}, {"devices", devices}}); }
  std::size_t registered() { return ask({{"path", "devices"}})["deviceList"].size(); }
  // Whether any per-device table or index is in the schema, as the engine's catalogue lists them.
  bool per_device_schema() {
    // In LIKE an underscore matches any character, so the PostgreSQL patterns escape it; the
    // doubled backslash is for the C++ string. GLOB in SQLite takes an underscore literally.
    // `current_schema()` keeps tables of other schemas out of the result.
    const char* sql =
        test_engine() == Engine::PostgreSQL
            ? "SELECT 1 FROM pg_tables WHERE schemaname = current_schema() AND tablename LIKE 'users\\_%' UNION ALL "
              "SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() AND indexname LIKE '%\\_index\\_%'"
            : "SELECT 1 FROM sqlite_master WHERE name GLOB 'users_*' OR name GLOB '*_index_*'";
    return db->fetchone(sql).has_value();
  }
};

struct RefusedCase {
  const char* name;
  json devices;
  std::string info_msg;
};

TEST_F(DeviceImport, ABadEntryRefusesTheWholeRequestNamingTheFirst) {
  const std::string good = fresh_imei();
  const std::string refused = ". Жодного пристрою не додано";
  const std::string wanted = "» (потрібні IMEI з 15 цифр і назва)" + refused;
  // The number counts entries from 1, repeats included: two equal good entries put the bad one
  // third. An entry that starts with a string is named by that string; any other, such as one with
  // a numeric IMEI or an empty list, is shown as JSON.
  const std::vector<RefusedCase> cases{
      {"14 digits", json::array({{good, "a"}, {"35100000000000", "b"}}),
       "Невірний запис 2: «35100000000000" + wanted},
      {"16 digits", json::array({{"3510000000000001", "b"}}), "Невірний запис 1: «3510000000000001" + wanted},
      {"a letter", json::array({{good, "a"}, {good, "a"}, {"35100000000000x", ""}}),
       "Невірний запис 3: «35100000000000x" + wanted},
      {"the first of two bad ones", json::array({{"1", "a"}, {"2", "b"}}), "Невірний запис 1: «1" + wanted},
      {"IMEI as a number", json::array({{351000000000001LL, "a"}}),
       "Невірний запис 1: «[351000000000001,\"a\"]" + wanted},
      {"name as a number", json::array({{good, 5}}), "Невірний запис 1: «" + good + wanted},
      {"three fields", json::array({{good, "a", "b"}}), "Невірний запис 1: «" + good + wanted},
      {"an empty entry", json::array({json::array()}), "Невірний запис 1: «[]" + wanted},
      {"not a list", json::array({good}), "Невірний запис 1: «\"" + good + "\"" + wanted},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(import(c.devices), json({{"info_msg", c.info_msg}})) << c.name;
    // Checked after each case, so an entry registered by one refused request is not blamed on a
    // later one.
    EXPECT_EQ(registered(), 0u) << c.name;
  }
}

TEST_F(DeviceImport, MoreThanTheLimitIsRefusedAndTheLimitItselfIsTaken) {
  const std::string imei = fresh_imei();
  // Builds a vector of 10001 copies of one entry. The limit is on entries and not on distinct
  // IMEIs, so even a list naming a single device is refused.
  const json over(json::array_t(devices_file::kMaxDevices + 1, json::array({imei, ""})));
  EXPECT_EQ(import(over), json({{"info_msg", "Забагато пристроїв в одному запиті: 10001 (найбільше 10000)"}}));
  EXPECT_EQ(registered(), 0u);
  const json at_limit(json::array_t(devices_file::kMaxDevices, json::array({imei, ""})));
  // Of 10000 equal entries the first is registered and 9999 are skipped, yet the IMEI is named
  // once.
  EXPECT_EQ(import(at_limit)["info_msg"], "Додано пристроїв: 1, пропущено: 9999 (IMEI: " + imei + ")");
  EXPECT_EQ(registered(), 1u);
}

TEST_F(DeviceImport, NewDevicesAreRegisteredAsOneRegistrationRegistersThem) {
  const std::string single = register_device(fresh_imei(), "Північні ворота");
  const std::string imported = fresh_imei(), unnamed = fresh_imei();
  // The second entry has just an IMEI: the name may be left out and is then stored as empty.
  const json response = import(json::array({{imported, "Північні ворота"}, json::array({unnamed})}));
  EXPECT_EQ(response["info_msg"], "Додано пристроїв: 2, пропущено: 0");
  const json list = response.at("deviceList");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1], json({2, imported, "Північні ворота", 0, "0.0", "0.0", nullptr}));
  EXPECT_EQ(list[2][2], "");
  // Starts at column 2 because the row id and the IMEI differ between any two devices; the rest
  // must equal the row of the device registered singly under the same name.
  for (std::size_t column = 2; column < list[0].size(); ++column) EXPECT_EQ(list[1][column], list[0][column]);
  EXPECT_FALSE(per_device_schema());
  EXPECT_EQ(users_of(imported), json::array());
  // A user can be added straight away, so an imported device needs no further step before use.
  ask(with_path(user(3, "0501234567"), "devices/" + imported + "/add_user"));
  EXPECT_EQ(users_of(imported).size(), 1u);
}

TEST_F(DeviceImport, KnownAndRepeatedImeisAreSkippedAndCounted) {
  const std::string known = register_device(fresh_imei(), "first");
  const std::string fresh = fresh_imei(), other = fresh_imei();
  const json response =
      import(json::array({{known, "second"}, {fresh, "a"}, {fresh, "b"}, {other, "c"}, {known, "third"}}));
  // Five entries: `fresh` and `other` are added at their first mention, and the other three are
  // skipped. `known` is skipped twice but named once, and the names follow the order of the first
  // skip.
  EXPECT_EQ(response["info_msg"], "Додано пристроїв: 2, пропущено: 3 (IMEI: " + known + ", " + fresh + ")");
  const json list = response.at("deviceList");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0][2], "first");
  EXPECT_EQ(list[1][1], fresh);
  EXPECT_EQ(list[1][2], "a") << "the first of repeated entries is the one registered";
  EXPECT_EQ(list[2][1], other);
}

TEST_F(DeviceImport, AListOfManyDevicesIsRegisteredWhole) {
  json devices = json::array();
  std::vector<std::string> imeis;
  for (int i = 0; i < 60; ++i) {
    imeis.push_back(fresh_imei());
    devices.push_back({imeis.back(), "gate " + std::to_string(i)});
    // Repeats the IMEI for i = 0, 7, ..., 56, which makes 9 extra entries, 69 in all. They are the
    // 9 skipped in the summary, and their name "again" must not replace "gate i".
    if (i % 7 == 0) devices.push_back({imeis.back(), "again"});
  }
  EXPECT_TRUE(import(devices)["info_msg"].get<std::string>().starts_with("Додано пристроїв: 60, пропущено: 9 (IMEI: "));
  const json list = ask({{"path", "devices"}})["deviceList"];
  ASSERT_EQ(list.size(), 60u);
  for (int i = 0; i < 60; ++i) {
    // The list keeps the order of the request, so the repeats in between must not shift the rows.
    EXPECT_EQ(list[i][1], imeis[i]);
    EXPECT_EQ(list[i][2], "gate " + std::to_string(i));
  }
  EXPECT_FALSE(per_device_schema());
}

// A whole fleet in one request: every device registered, and the summary names the skipped IMEIs, each once, the
// first few of a long list.
TEST_F(DeviceImport, TenThousandDevicesInOneRequest) {
  const std::string known = register_device(fresh_imei(), "known");
  json devices = json::array({{known, "again"}});
  // Starts at 1 because the known device takes the first place: with 9999 fresh ones the list is
  // exactly at the limit.
  for (std::size_t i = 1; i < devices_file::kMaxDevices; ++i) devices.push_back({fresh_imei(), ""});
  EXPECT_EQ(import(devices)["info_msg"], "Додано пристроїв: 9999, пропущено: 1 (IMEI: " + known + ")");
  EXPECT_EQ(registered(), devices_file::kMaxDevices);

  // The same list again, now with all 10000 registered. The summary names 20 IMEIs and counts the
  // rest: 10000 - 20 = 9980.
  const json again = import(devices);
  const std::string summary = again["info_msg"];
  EXPECT_TRUE(summary.starts_with("Додано пристроїв: 0, пропущено: 10000 (IMEI: " + known + ", ")) << summary;
  EXPECT_TRUE(summary.ends_with(" та ще 9980)")) << summary;
}

TEST_F(DeviceImport, AnEmptyListAnswersTheDeviceList) {
  register_device();
  const json response = import(json::array());
  // An empty list is a valid request that adds nothing, unlike a missing one: it still gets a
  // summary and the device list.
  EXPECT_EQ(response["info_msg"], "Додано пристроїв: 0, пропущено: 0");
  EXPECT_EQ(response["deviceList"].size(), 1u);
}

TEST_F(DeviceImport, ARequestWithoutADevicesListChangesNothing) {
  // Without the key, or with a string in its place, the answer is an empty object: neither a
  // refusal text nor a summary.
  EXPECT_EQ(ask({{"path", "devices/import"}}), json::object());
  EXPECT_EQ(ask({{"path", "devices/import"}, {"devices", "351000000000001"}}), json::object());
  EXPECT_EQ(registered(), 0u);
}

}  // namespace
}  // namespace kestrin::testing
