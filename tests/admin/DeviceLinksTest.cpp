// `devices/links`: the linked devices by IMEI with the gateway that holds each and since when, one device's row or
// none, and an `imei` that is not 15 digits refused as a bad request and recorded as failed.
#include "AdminFixture.hpp"
#include "common/ipc/Client.hpp"
#include "server/admin/Audit.hpp"
#include "server/fleet/DeviceLinks.hpp"

namespace kestrin::testing {
namespace {

class DeviceLinks : public AdminFixture {
 protected:
  // Registers a device and links it through `gateway` at `since`, as a gateway claims a device it admits.
  std::string linked(const std::string& gateway, const std::string& since) {
    const std::string imei = register_device();
    claim(imei, gateway, since);
    return imei;
  }

  void claim(const std::string& imei, const std::string& gateway, const std::string& since) {
    db->execute_transaction(fleet::claim_statements(*device_row_id(*db, imei), imei, {gateway, 1}, since));
  }

  json links(json data = json::object()) { return ask(with_path(std::move(data), "devices/links")); }
};

// The rows come back in IMEI order, not in the order the gateways claimed them; a device not linked is not listed.
TEST_F(DeviceLinks, AViewerReadsTheLinkedDevicesInImeiOrderThroughTheChannel) {
  const std::string first = register_device();
  const std::string unlinked = register_device();
  const std::string last = linked("gw-b", "2026-12-17 09:30:00");
  claim(first, "gw-a", "2026-12-17 09:31:05");
  add_account("petro", admin::Role::viewer, "viewer's password");
  RunningListener listener(key, *db, state);

  const json answer = ipc::request(listener.port(), key_of("petro", "viewer's password"),
                                   {{"path", "devices/links"}, {"client", "links-test"}});

  EXPECT_EQ(answer, json({{"links", {{first, "gw-a", "2026-12-17 09:31:05"}, {last, "gw-b", "2026-12-17 09:30:00"}}}}))
      << "not linked: " << unlinked;
}

TEST_F(DeviceLinks, AnImeiNarrowsTheListToThatDevice) {
  const std::string one = linked("gw-a", "2026-12-17 09:30:00");
  linked("gw-b", "2026-12-17 09:30:01");
  EXPECT_EQ(links({{"imei", one}}), json({{"links", {{one, "gw-a", "2026-12-17 09:30:00"}}}}));
}

TEST_F(DeviceLinks, ADeviceNotLinkedNowHasNoRow) {
  const std::string kept = linked("gw-a", "2026-12-17 09:30:00");
  const std::string released = linked("gw-b", "2026-12-17 09:30:01");
  ASSERT_TRUE(fleet::release(*db, *device_row_id(*db, released), released, {"gw-b", 1}));
  const std::string registered = register_device();
  const std::string unknown = fresh_imei();
  for (const std::string& imei : {released, registered, unknown}) {
    EXPECT_EQ(links({{"imei", imei}}), json({{"links", json::array()}})) << imei;
  }
  EXPECT_EQ(links(), json({{"links", {{kept, "gw-a", "2026-12-17 09:30:00"}}}}));
}

TEST_F(DeviceLinks, NoLinkedDeviceAnswersAnEmptyList) {
  register_device();
  EXPECT_EQ(links(), json({{"links", json::array()}}));
}

struct BadImei {
  const char* name;
  json imei;
  std::string reason;  // what the answer names as wrong
};

TEST_F(DeviceLinks, AnImeiThatIsNotFifteenDigitsIsABadRequest) {
  linked("gw-a", "2026-12-17 09:30:00");
  const std::string digits = "'imei' must be 15 decimal digits";
  const std::vector<BadImei> cases{
      {"14 digits", "35100000000000", digits},
      {"16 digits", "3510000000000001", digits},
      {"a letter", "35100000000000x", digits},
      {"empty", "", digits},
      {"a number", 351000000000001LL, "type must be string, but is number"},
      {"null", nullptr, "type must be string, but is null"},
  };
  for (const BadImei& c : cases) {
    const json answer = links({{"imei", c.imei}});
    EXPECT_EQ(answer, json({{"info_msg", "Неправильний запит: " + c.reason}})) << c.name;
    const json record = admin::audit_rows(*db, {std::nullopt, std::nullopt, 1});
    ASSERT_EQ(record.size(), 1u) << c.name;
    EXPECT_EQ(record[0][3], "devices/links") << c.name;
    EXPECT_TRUE(record[0][5].get<std::string>().starts_with("failed")) << c.name << ": " << record.dump();
  }
}

}  // namespace
}  // namespace kestrin::testing
