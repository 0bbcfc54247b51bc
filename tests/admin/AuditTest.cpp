// The record of who did what: changes and refusals with the operator's name, failed logins with their source,
// reads left out, the filters, and the bound on its size.
#include "AdminFixture.hpp"
#include "common/ipc/Client.hpp"
#include "common/ipc/Errors.hpp"
#include "server/admin/Audit.hpp"
#include "server/admin/FailedLogins.hpp"
#include "support/LogCapture.hpp"

namespace kestrin::testing {
namespace {

constexpr const char* kOlenasPassword = "olena's password";

class Audit : public AdminFixture {
 protected:
  void SetUp() override {
    AdminFixture::SetUp();
    imei = register_device();
    add_account("olena", admin::Role::dispatcher, kOlenasPassword);
  }
  json as_olena(unsigned short port, const json& request) {
    return ipc::request(port, key_of("olena", kOlenasPassword), request);
  }
  json record(admin::AuditFilter filter = {}) { return admin::audit_rows(*db, filter); }

  // The record without its first two columns (row id and time), newest first.
  json record_entries(admin::AuditFilter filter = {}) {
    json entries = json::array();
    for (json row : record(std::move(filter))) {
      row.erase(0);
      row.erase(0);
      entries.push_back(std::move(row));
    }
    return entries;
  }

  std::string imei;
};

TEST_F(Audit, ADispatchersUserChangeAndHerRefusedDeletionCarryHerName) {
  RunningListener listener(key, *db);
  as_olena(listener.port(), with_path(user(5, "0505555555"), "devices/" + imei + "/add_user"));
  as_olena(listener.port(), {{"path", "devices/" + imei + "/delete"}});
  EXPECT_EQ(record_entries({"olena", std::nullopt, admin::kDefaultAuditLimit}), json::parse(R"([
      ["olena", "devices/)" + imei + R"(/delete", ")" + imei + R"(", "refused"],
      ["olena", "devices/)" + imei + R"(/add_user", ")" + imei + R"(", "done"]])"));
  EXPECT_EQ(users_of(imei).size(), 1u);
  EXPECT_EQ(db->fetchall("SELECT 1 FROM devices WHERE IMEI = ?", {imei}).size(), 1u);
}

TEST_F(Audit, AFailedLoginIsRecordedWithItsSource) {
  RunningListener listener(key, *db);
  EXPECT_THROW(ipc::request(listener.port(), key_of("olena", "a guess"), {{"path", "devices"}}),
               ipc::AuthenticationFailed);
  ipc::request(listener.port(), key, {{"path", "devices"}});  // served after the failure's handling has ended
  const json newest = record({std::nullopt, std::nullopt, 1}).at(0);
  EXPECT_EQ(newest[2], "");
  EXPECT_EQ(newest[3], "login");
  EXPECT_TRUE(newest[5].get<std::string>().starts_with("login failed from 127.0.0.1:")) << newest.dump();
}

TEST_F(Audit, ABurstOfFailedLoginsGivesOneWarningWithItsCount) {
  LogCapture log;
  {
    RunningListener listener(key, *db);
    for (int i = 0; i < 3; ++i) {
      EXPECT_THROW(ipc::request(listener.port(), key_of("olena", "a guess"), {{"path", "devices"}}),
                   ipc::AuthenticationFailed);
    }
    EXPECT_FALSE(log.contains(spdlog::level::warn, "3 failed logins to the admin channel"));
    as_olena(listener.port(), {{"path", "devices"}});
    EXPECT_TRUE(log.contains(spdlog::level::warn, "3 failed logins to the admin channel"));
  }
  EXPECT_EQ(log.count(spdlog::level::warn), 1u);
}

TEST(FailedLogins, AFailureAfterAQuietMinuteBeginsANewBurst) {
  LogCapture log;
  std::chrono::steady_clock::time_point now{};
  {
    admin::FailedLogins failures([&now] { return now; });
    failures.failed();
    now += std::chrono::seconds(30);
    failures.failed();
    now += std::chrono::seconds(61);
    failures.failed();
    EXPECT_TRUE(log.contains(spdlog::level::warn, "2 failed logins to the admin channel"));
    failures.succeeded();
    EXPECT_TRUE(log.contains(spdlog::level::warn, "1 failed login to the admin channel"));
    failures.succeeded();
  }
  EXPECT_EQ(log.count(spdlog::level::warn), 2u);
}

TEST_F(Audit, ReadsAndPollsAreNotRecorded) {
  RunningListener listener(key, *db);
  const json before = record();
  for (const std::string& path : {std::string("devices"), "devices/" + imei, "devices/" + imei + "/events",
                                  std::string("whoami"), std::string("operators"), std::string("audit"),
                                  std::string("config")}) {
    ipc::request(listener.port(), key, {{"path", path}, {"client", "audit-test"}});
  }
  as_olena(listener.port(), {{"path", "devices/" + imei}});
  EXPECT_EQ(record(), before);
}

TEST_F(Audit, AnOperatorsChangeIsRecordedWithItsOutcome) {
  ask({{"path", "operators/petro/create"}, {"role", "viewer"}, {"password", "short"}});
  ask({{"path", "operators/petro/create"}, {"role", "viewer"}, {"password", "long enough"}});
  EXPECT_EQ(record_entries({"admin", std::nullopt, 2}), json::parse(R"([
      ["admin", "operators/petro/create", "", "Оператора додано"],
      ["admin", "operators/petro/create", "", "Пароль має містити щонайменше 8 символів"]])"));
}

TEST_F(Audit, FiltersByOperatorAndDeviceAndLimitsTheRows) {
  const std::string other = register_device();
  const admin::Account olena{"olena", admin::Role::dispatcher};
  ask({{"path", "devices/" + imei + "/delete_events"}}, olena);
  ask({{"path", "devices/" + other + "/delete_events"}}, olena);
  ask({{"path", "devices/" + other + "/delete_events"}});
  const auto paths = [this](const json& request) {
    std::vector<std::string> found;
    const json answer = ask(request);
    for (const json& row : answer.at("audit")) {
      found.push_back(row[2].get<std::string>() + " " + row[4].get<std::string>());
    }
    return found;
  };
  EXPECT_EQ(paths({{"path", "audit"}, {"operator", "olena"}}),
            (std::vector<std::string>{"olena " + other, "olena " + imei}));
  EXPECT_EQ(paths({{"path", "audit"}, {"imei", other}}),
            (std::vector<std::string>{"admin " + other, "olena " + other, "admin " + other}));
  EXPECT_EQ(paths({{"path", "audit"}, {"operator", "olena"}, {"imei", other}}),
            (std::vector<std::string>{"olena " + other}));
  EXPECT_EQ(paths({{"path", "audit"}, {"limit", 2}}), (std::vector<std::string>{"admin " + other, "olena " + other}));
}

TEST_F(Audit, KeepsOnlyTheNewestRows) {
  for (int i = 0; i < 5; ++i) admin::record_audit(*db, {"admin", "path " + std::to_string(i), "", "done"}, 3);
  std::vector<std::string> kept;
  for (const json& row : record()) kept.push_back(row[3]);
  EXPECT_EQ(kept, (std::vector<std::string>{"path 4", "path 3", "path 2"}));
}

}  // namespace
}  // namespace kestrin::testing
