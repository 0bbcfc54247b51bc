// Every statement on the users table names its device (`imei = ?`, or the IMEI as an inserted row's first value),
// but for the fleet-wide people search; and every write, from an admin request or a device frame, counts on the
// device's change count once it has committed.
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DeviceFixture.hpp"
#include "common/Common.hpp"
#include "server/admin/AdminRequests.hpp"
#include "server/admin/ChangeJournal.hpp"
#include "server/users/UsersTable.hpp"
#include "support/LocalTime.hpp"
#include "support/TestUsers.hpp"

namespace kestrin::testing {
namespace {

using json = nlohmann::json;

constexpr const char* kPhone = "0501111111";

// Gives the write paths one way in, through an admin request or a device frame. The members are
// public because the lambdas in kWrites call them from outside the class, and the
// using-declaration opens process for the same reason.
class UsersStatements : public DeviceFixture {
 public:
  using DeviceFixture::process;
  static std::string device() { return kImei; }
  json admin(const std::string& path, json data = json::object()) {
    data["path"] = path;
    // Runs as an administrator, so the requests are not held back by a lesser role.
    return handler(data, *db, {"admin", admin::Role::administrator}, state);
  }
  json on_device(const std::string& action, json data = json::object()) {
    return admin(std::string("devices/") + kImei + "/" + action, std::move(data));
  }
  static json console_user(std::int64_t id, const std::string& phone) {
    return json(test_user(id, phone, Actions::ADD, Status::NEW).to_json());
  }
  static std::string user_text(std::int64_t id, const std::string& phone) {
    // The fixed tail reads 005, 005 and 1, which brings the text to the twenty characters a record
    // needs.
    return fmt::format("{:03d}{}0050051", id, phone);
  }

 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    // Matches the time 240101120000 in the event frames and falls inside the temporary user's
    // access window.
    now = local_time(2024, 1, 1, 12, 0, 0);
    add_user(test_user(1, kPhone, Actions::OK, Status::DONE));
    // Waiting with its window already open, this user gives the LifePulse path something to
    // change.
    UserRecord temporary = test_user(2, "0502222222", Actions::WAIT, Status::DONE);
    temporary.user_type = static_cast<std::int64_t>(UserTypes::TEMPORARY);
    temporary.temp_access_from = "2024-01-01 10:00";
    temporary.temp_access_to = "2024-01-02 10:00";
    add_user(temporary);
  }
};

// A write and what it is: each is a path that changes the device's users.
struct Write {
  const char* name;
  std::function<void(UsersStatements&)> run;
};

// Each entry has to change at least one row of the users prepared by SetUp, or the change count
// would not grow and its test would fail. A new way of writing users belongs in this list. The
// names become parts of test names, so they must be unique and made of letters and digits.
const Write kWrites[] = {
    {"AdminAdd", [](auto& t) { t.on_device("add_user", UsersStatements::console_user(7, "0507777777")); }},
    {"AdminEdit", [](auto& t) { t.on_device("edit_user", UsersStatements::console_user(1, kPhone)); }},
    {"AdminUpdate",
     [](auto& t) {
       json user = UsersStatements::console_user(1, kPhone);
       user["note_1"] = "renamed";
       t.on_device("update_user", user);
     }},
    {"AdminDelete", [](auto& t) { t.on_device("delete_user", {{"user_id", 1}}); }},
    {"AdminImport",
     [](auto& t) { t.on_device("import_users", {{"users", {UsersStatements::console_user(9, "0509999999")}}}); }},
    {"PeopleAdd",
     [](auto& t) { t.admin("people/add", {{"devices", {UsersStatements::device()}}, {"phone", "0508888888"}}); }},
    {"PeopleReplace", [](auto& t) { t.admin(std::string("people/") + kPhone + "/replace", {{"phone", "0506666666"}}); }},
    {"PeopleDelete", [](auto& t) { t.admin(std::string("people/") + kPhone + "/delete"); }},
    {"LifePulsePushAndRules", [](auto& t) { t.process(0x00, "0c0005"); }},
    {"EntryUsesAnAttempt", [](auto& t) { t.process(0x01, std::string("01") + "0501111111" + "240101120000"); }},
    {"DeviceRemovesAPhone", [](auto& t) { t.process(0x01, std::string("0c") + "0501111111" + "240101120000"); }},
    {"DeviceDeletesAll", [](auto& t) { t.process(0x01, std::string("0b") + "0000000000" + "240101120000"); }},
    {"SingleRecordReport", [](auto& t) { t.process(0x03, UsersStatements::user_text(8, "0508888888")); }},
    {"Upload",
     [](auto& t) {
       // The upload frame just collects the record; the table is written at the LifePulse, so both
       // frames are needed.
       t.process(0x04, UsersStatements::user_text(1, kPhone));
       t.process(0x00, "0c0005");
     }},
    {"DeviceDeleted", [](auto& t) { t.on_device("delete"); }},
};

class EachWrite : public UsersStatements, public ::testing::WithParamInterface<Write> {};

TEST_P(EachWrite, NamesItsDeviceAndCountsOnItsChangeCount) {
  std::vector<std::string> seen;
  // Installed after SetUp, so the statements that prepared the users are not recorded. The
  // callback holds a reference to the local vector and is therefore replaced by an empty one as
  // soon as the write has run.
  db->observe_statements([&](std::string_view sql) {
    if (sql.find(users::kTable) != std::string_view::npos) seen.emplace_back(sql);
  });
  const std::uint64_t before = users::change_counter(kImei).load();
  GetParam().run(*this);
  db->observe_statements({});
  // Checks for growth and not for one step, because a path may commit more than one write.
  EXPECT_GT(users::change_counter(kImei).load(), before);
  // Without this check a path that sent no statement on the table would pass the loop below
  // unexamined.
  ASSERT_FALSE(seen.empty());
  for (const auto& sql : seen) {
    // The people search spans devices, so its two queries are recognised by how they begin and
    // excused. Rewording either of them means changing the prefix here too.
    const bool fleet_wide = sql.starts_with("SELECT d.IMEI") || sql.starts_with("SELECT DISTINCT u.imei");
    const bool names_device = sql.find("imei = ?") != std::string::npos ||
                              sql.starts_with("INSERT INTO device_users (imei, ");  // the IMEI is its first value
    if (!fleet_wide) EXPECT_TRUE(names_device) << sql;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, EachWrite, ::testing::ValuesIn(kWrites),
                         [](const auto& info) { return std::string(info.param.name); });

// Reading changes nothing: the list, the search and a LifePulse with nothing to do leave the count as it was.
TEST_F(UsersStatements, ReadsLeaveTheChangeCountAlone) {
  // Removes the temporary user, whose pending change would count as a write.
  users::delete_all(*db, kImei);
  add_user(test_user(1, kPhone, Actions::OK, Status::DONE));
  // A first LifePulse settles whatever work is left, so the count taken next is a steady baseline.
  process(0x00, "0c0005");
  const std::uint64_t before = users::change_counter(kImei).load();
  admin(std::string("devices/") + kImei);
  admin(std::string("people/") + kPhone);
  admin("people/0501", {{"prefix", true}});
  // The lone 0x00 shows that this LifePulse had no user record to push.
  EXPECT_EQ(process(0x00, "0c0005"), Bytes{0x00});
  EXPECT_EQ(users::change_counter(kImei).load(), before);
}

}  // namespace
}  // namespace kestrin::testing
