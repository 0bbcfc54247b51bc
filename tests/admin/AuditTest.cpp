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

// Shared by the stored account and the requests made as olena, so that both get the same key,
// which key_of derives once.
constexpr const char* kOlenasPassword = "olena's password";

class Audit : public AdminFixture {
 protected:
  // The device is registered through the router, which leaves a `create` row in the record before
  // a test begins. The account is stored directly, not by a request.
  void SetUp() override {
    AdminFixture::SetUp();
    imei = register_device();
    add_account("olena", admin::Role::dispatcher, kOlenasPassword);
  }
  // The request carries no name: the listener knows the account by the key the channel is opened
  // with.
  json as_olena(unsigned short port, const json& request) {
    return ipc::request(port, key_of("olena", kOlenasPassword), request);
  }
  // Rows come newest first. By index, 2 is the operator, 3 the path, 4 the devices, 5 the outcome
  // and 6 the details.
  json record(admin::AuditFilter filter = {}) { return admin::audit_rows(*db, filter); }

  // The record's operator, path, devices and outcome, newest first.
  json record_entries(admin::AuditFilter filter = {}) {
    json entries = json::array();
    for (const json& row : record(std::move(filter))) entries.push_back({row[2], row[3], row[4], row[5]});
    return entries;
  }

  std::string imei;
};

// The refused deletion is the later request, so it comes first. Filtering by olena leaves out the
// administrator's `create` row from SetUp. The checks after it show that the user was added and
// the device is still registered.
TEST_F(Audit, ADispatchersUserChangeAndHerRefusedDeletionCarryHerName) {
  RunningListener listener(key, *db, state);
  as_olena(listener.port(), with_path(user(5, "0505555555"), "devices/" + imei + "/add_user"));
  as_olena(listener.port(), {{"path", "devices/" + imei + "/delete"}});
  EXPECT_EQ(record_entries({"olena", std::nullopt, admin::kDefaultAuditLimit}), json::parse(R"([
      ["olena", "devices/)" + imei + R"(/delete", ")" + imei + R"(", "refused"],
      ["olena", "devices/)" + imei + R"(/add_user", ")" + imei + R"(", "done"]])"));
  EXPECT_EQ(users_of(imei).size(), 1u);
  EXPECT_EQ(db->fetchall("SELECT 1 FROM devices WHERE IMEI = ?", {imei}).size(), 1u);
}

TEST_F(Audit, AFailedLoginIsRecordedWithItsSource) {
  RunningListener listener(key, *db, state);
  EXPECT_THROW(ipc::request(listener.port(), key_of("olena", "a guess"), {{"path", "devices"}}),
               ipc::AuthenticationFailed);
  ipc::request(listener.port(), key, {{"path", "devices"}});  // served after the failure's handling has ended
  // The successful request between is a read and leaves no row, so the newest row is still that of
  // the failed login.
  const json newest = record({std::nullopt, std::nullopt, 1}).at(0);
  // A wrong key matches no account, so the operator is left empty although the guess was made for
  // olena's name.
  EXPECT_EQ(newest[2], "");
  EXPECT_EQ(newest[3], "login");
  EXPECT_EQ(newest[5], "login failed from 127.0.0.1") << newest.dump();
}

// Nothing is logged while the burst goes on; the login that succeeds ends it and brings the
// warning with the count of 3.
TEST_F(Audit, ABurstOfFailedLoginsGivesOneWarningWithItsCount) {
  LogCapture log;
  {
    RunningListener listener(key, *db, state);
    for (int i = 0; i < 3; ++i) {
      EXPECT_THROW(ipc::request(listener.port(), key_of("olena", "a guess"), {{"path", "devices"}}),
                   ipc::AuthenticationFailed);
    }
    EXPECT_FALSE(log.contains(spdlog::level::warn, "3 failed logins to the admin channel"));
    as_olena(listener.port(), {{"path", "devices"}});
    EXPECT_TRUE(log.contains(spdlog::level::warn, "3 failed logins to the admin channel"));
  }
  // Counted after the listener has gone, so a second warning given while it stops would be noticed
  // too.
  EXPECT_EQ(log.count(spdlog::level::warn), 1u);
}

// The clock is a variable the test advances. Failures at 0 s and 30 s belong to one burst. The
// third, at 91 s, comes 61 s after the one before it, so it closes that burst with a warning of 2
// and begins another.
TEST_F(Audit, AFailureAfterAQuietMinuteBeginsANewBurst) {
  LogCapture log;
  std::chrono::steady_clock::time_point now{};
  {
    admin::FailedLogins failures([&now] { return now; });
    failures.failed(*db, "127.0.0.1");
    now += std::chrono::seconds(30);
    failures.failed(*db, "127.0.0.1");
    now += std::chrono::seconds(61);
    failures.failed(*db, "127.0.0.1");
    EXPECT_TRUE(log.contains(spdlog::level::warn, "2 failed logins to the admin channel"));
    failures.succeeded();
    EXPECT_TRUE(log.contains(spdlog::level::warn, "1 failed login to the admin channel"));
    // The first success has already reported the burst of 1. A second one finds nothing to report,
    // which the total of two warnings confirms.
    failures.succeeded();
  }
  EXPECT_EQ(log.count(spdlog::level::warn), 2u);
}

// A loop of failed logins keeps one row per source address and minute, counted in place: the record's bound is
// left to real history.
TEST_F(Audit, FailedLoginsKeepOneRowPerSourceAndMinuteWithItsCount) {
  std::chrono::steady_clock::time_point now{};
  admin::FailedLogins failures([&now] { return now; });
  // SetUp has already left rows in the record, so the test counts only what is added to this.
  const json before = record();
  // The failures fall at 0 s, 0.1 s and so on to 49.9 s, and the clock then stands at 50 s. The
  // second address fails at 50 s, the first one again at 60 s.
  for (int i = 0; i < 500; ++i) {
    failures.failed(*db, "127.0.0.1");
    now += std::chrono::milliseconds(100);  // 50 s in all: the same minute
  }
  failures.failed(*db, "127.0.0.2");
  now += std::chrono::seconds(10);
  failures.failed(*db, "127.0.0.1");  // a minute after the source's first failure: a row of its own
  const json rows = record();
  ASSERT_EQ(rows.size(), before.size() + 3) << rows.dump();
  std::vector<std::string> outcomes;
  // Newest first: the new row of the first address, the row of the second, then the row that
  // counted 500. Its count was raised in place, so it keeps the position of its first failure. A
  // row for a single failure shows no count.
  for (std::size_t i = 0; i < 3; ++i) outcomes.push_back(rows[i][5]);
  EXPECT_EQ(outcomes, (std::vector<std::string>{"login failed from 127.0.0.1", "login failed from 127.0.0.2",
                                                "login failed from 127.0.0.1, 500 times"}));
}

// A change that changed nothing is not recorded as done: a bad IMEI, a missing key, a settings change without all
// its values, a fleet-wide change that found nobody; one that changed something is.
TEST_F(Audit, AChangeIsDoneOnlyWhenItChangedSomething) {
  struct Case {
    const char* name;
    json request;
    const char* outcome;
  };
  const Case cases[] = {
      {"RenameWithoutName", {{"path", "devices/" + imei + "/rename"}}, "unchanged"},
      {"RenameOfABadImei", {{"path", "devices/12345/rename"}, {"new_name", "x"}}, "unchanged"},
      {"SettingsWithoutPort", {{"path", "config"}, {"host", "0.0.0.0"}}, "unchanged"},
      {"PeopleDeleteOfNobody", {{"path", "people/0509999999/delete"}}, "unchanged"},
      {"Rename", {{"path", "devices/" + imei + "/rename"}, {"new_name", "gate 2"}}, "done"},
      {"ClearEventLog", {{"path", "devices/" + imei + "/delete_events"}}, "done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ask(c.request);
    // A change that did nothing still gets a row, with the outcome "unchanged". Comparing the path
    // as well makes sure the row belongs to this request and not to the case before it.
    const json newest = record({std::nullopt, std::nullopt, 1}).at(0);
    EXPECT_EQ(newest[3], c.request["path"]);
    EXPECT_EQ(newest[5], c.outcome) << newest.dump();
  }
}

// A fleet-wide change names every device it changed, and the device filter finds it on each; a device it left as
// it was is not named.
TEST_F(Audit, APeopleChangeIsFoundUnderEveryDeviceItChanged) {
  const std::string second = register_device();
  const std::string untouched = register_device();
  // All three devices begin with an uploaded list that holds no users, so the phone added next is
  // the only user on the first two.
  for (const std::string& device : {imei, second, untouched}) read_list(device);
  ask(with_path({{"devices", {imei, second}}, {"phone", "0504444444"}}, "people/add"));
  // The deletion names no devices: it finds the phone on the two that hold it.
  ask({{"path", "people/0504444444/delete"}});
  for (const std::string& device : {imei, second}) {
    SCOPED_TRACE(device);
    std::vector<std::string> paths;
    // The same two rows of the fleet-wide changes are found under either device, followed by the
    // device's own `create` row, the oldest.
    for (const json& row : record({std::nullopt, device, 10})) paths.push_back(row[3]);
    EXPECT_EQ(paths, (std::vector<std::string>{"people/0504444444/delete", "people/add",
                                               "devices/" + device + "/create"}));
  }
  std::vector<std::string> untouched_paths;
  for (const json& row : record({std::nullopt, untouched, 10})) untouched_paths.push_back(row[3]);
  EXPECT_EQ(untouched_paths, (std::vector<std::string>{"devices/" + untouched + "/create"}));
  const json newest = record({std::nullopt, std::nullopt, 1}).at(0);
  // One row covers the whole change, with its devices joined by a comma and a space.
  EXPECT_EQ(newest[4], imei + ", " + second);
  EXPECT_EQ(newest[5], "done");
}

// The whole record is compared before and after, so an added row and an altered one would both
// fail the test. The requests go through the listener, as real clients send them, and include a
// dispatcher's read.
TEST_F(Audit, ReadsAndPollsAreNotRecorded) {
  RunningListener listener(key, *db, state);
  const json before = record();
  for (const std::string& path : {std::string("devices"), "devices/" + imei, "devices/" + imei + "/events",
                                  std::string("whoami"), std::string("operators"), std::string("audit"),
                                  std::string("config")}) {
    ipc::request(listener.port(), key, {{"path", path}, {"client", "audit-test"}});
  }
  as_olena(listener.port(), {{"path", "devices/" + imei}});
  EXPECT_EQ(record(), before);
}

// For these requests the outcome is the message the operator was answered with. The password
// "short" has 5 characters where 8 are needed, so the first request is refused and the second adds
// the account; the later one is listed first.
TEST_F(Audit, AnOperatorsChangeIsRecordedWithItsOutcome) {
  ask({{"path", "operators/petro/create"}, {"role", "viewer"}, {"password", "short"}});
  ask({{"path", "operators/petro/create"}, {"role", "viewer"}, {"password", "long enough"}});
  EXPECT_EQ(record_entries({"admin", std::nullopt, 2}), json::parse(R"([
      ["admin", "operators/petro/create", "", "Оператора додано"],
      ["admin", "operators/petro/create", "", "Пароль має містити щонайменше 8 символів"]])"));
}

// A row keeps the request's own single values, so the record says which command was sent or which name given;
// passwords and lists are left out.
TEST_F(Audit, ARowKeepsTheRequestsValuesWithoutPasswords) {
  struct Case {
    const char* name;
    json request;
    std::string details;
  };
  // The details are compact JSON without the path. A new account keeps its role and loses its
  // password. Where only passwords or a list were given, nothing is left and the details are an
  // empty string, not `{}`.
  const Case cases[] = {
      {"Command", {{"path", "devices/" + imei + "/send_command"}, {"command", "09"}}, R"({"command":"09"})"},
      {"Rename", {{"path", "devices/" + imei + "/rename"}, {"new_name", "Ворота 2"}}, R"({"new_name":"Ворота 2"})"},
      {"NewAccount", {{"path", "operators/ivan/create"}, {"role", "viewer"}, {"password", "long enough"}},
       R"({"role":"viewer"})"},
      {"OwnPassword", {{"path", "change_password"}, {"password", kPassword}, {"new_password", kPassword}}, ""},
      {"Holidays", {{"path", "holidays/set"}, {"dates", {"2027-01-07"}}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ask(c.request);
    EXPECT_EQ(record({std::nullopt, std::nullopt, 1}).at(0).at(6), c.details);
  }
}

// A record made before the details were kept gains their column at the next start; its rows have none.
TEST_F(Audit, ARecordMadeBeforeTheDetailsGainsTheirColumn) {
  // The table is replaced by one without the details column, holding a single row. Dropping it
  // also removes the rows from SetUp, which is why exactly two are expected at the end.
  db->execute("DROP TABLE operator_audit");
  db->execute("CREATE TABLE operator_audit (row_id INTEGER PRIMARY KEY, time TEXT NOT NULL, operator TEXT NOT NULL, "
              "path TEXT NOT NULL, imei TEXT NOT NULL DEFAULT '', outcome TEXT NOT NULL)");
  db->execute("INSERT INTO operator_audit (time, operator, path, outcome) VALUES ('2026-01-01 00:00:00', 'admin', "
              "'config', 'done')");
  // Takes the place of the next start: run on a table that already exists, it has to add the
  // missing column and keep the old row.
  admin::create_audit_table(*db);
  ask({{"path", "devices/" + imei + "/send_command"}, {"command", "09"}});
  const json rows = record();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][6], R"({"command":"09"})");
  EXPECT_EQ(rows[1][3], "config");
  EXPECT_EQ(rows[1][6], "");
}

// The record holds, oldest first, the two `create` rows, olena's clearing on each device and the
// administrator's on the second. The second device's filter therefore gives three rows, its
// `create` among them. Operator and device given together must both match, which leaves one.
TEST_F(Audit, FiltersByOperatorAndDeviceAndLimitsTheRows) {
  const std::string other = register_device();
  const admin::Account olena{"olena", admin::Role::dispatcher};
  ask({{"path", "devices/" + imei + "/delete_events"}}, olena);
  ask({{"path", "devices/" + other + "/delete_events"}}, olena);
  ask({{"path", "devices/" + other + "/delete_events"}});
  const auto paths = [this](const json& request) {
    std::vector<std::string> found;
    // Kept in a variable for the loop, which walks a reference into it.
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

// With a bound of 3, five new rows push out the rows from SetUp and then paths 0 and 1.
TEST_F(Audit, KeepsOnlyTheNewestRows) {
  for (int i = 0; i < 5; ++i) {
    admin::record_audit(*db, {"admin", "path " + std::to_string(i), {imei, "350000000000001"}, "done"}, 3);
  }
  std::vector<std::string> kept;
  for (const json& row : record()) kept.push_back(row[3]);
  EXPECT_EQ(kept, (std::vector<std::string>{"path 4", "path 3", "path 2"}));
  // Each kept row names two devices, so 3 rows make 6 entries: the device entries of a removed row
  // have to go with it.
  EXPECT_EQ(db->fetchone("SELECT COUNT(*) FROM operator_audit_devices")->front(), DbValue(std::int64_t{6}));
}

}  // namespace
}  // namespace kestrin::testing
