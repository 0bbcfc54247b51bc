// The people search finds what the users hold after every kind of change to them: admin requests, the user push,
// device confirmations, uploads, single-record reports, error repairs and device deletion.
#include <functional>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DeviceFixture.hpp"
#include "support/LocalTime.hpp"
#include "support/TestUsers.hpp"
#include "common/Common.hpp"
#include "server/users/PeopleSearch.hpp"
#include "server/admin/AdminRequests.hpp"
#include "server/admin/ChangeJournal.hpp"

namespace kestrin::testing {
namespace {

using json = nlohmann::json;

using Pairs = std::set<std::pair<std::string, std::string>>;

class PeopleSearchTest : public DeviceFixture {
 public:
  static constexpr const char* kKept = "0501111111";     // a user every case leaves alone
  static constexpr const char* kPending = "0502222222";  // added in the console, not yet sent
  static constexpr const char* kSent = "0503333333";     // a deletion pushed, not yet confirmed
  static constexpr const char* kWaiting = "0504444444";  // a temporary user whose window ended while it waited
  static constexpr const char* kFresh = "0509999999";    // a phone no table holds at first

  // The changes a case makes: an admin request on the device, or a frame from it.

  json admin(const std::string& action, json data = json::object()) {
    data["path"] = std::string("devices/") + kImei + "/" + action;
    return handler(data, *db, {"admin", admin::Role::administrator}, state);
  }
  using DeviceFixture::process;

  static json console_user(std::int64_t id, const std::string& phone) {
    return json(stored(id, phone, Actions::ADD, Status::NEW).to_json());
  }

 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    add_user(stored(1, kKept, Actions::OK, Status::DONE));
    add_user(stored(2, kPending, Actions::ADD, Status::NEW));
    add_user(stored(3, kSent, Actions::DELETE, Status::SENT));
    UserRecord waiting = stored(4, kWaiting, Actions::WAIT, Status::DONE);
    waiting.user_type = static_cast<std::int64_t>(UserTypes::TEMPORARY);
    waiting.temp_access_from = "2023-12-01 10:00";
    waiting.temp_access_to = "2023-12-02 10:00";
    add_user(waiting);
    now = local_time(2024, 1, 1, 12, 0, 0);
  }

  static UserRecord stored(std::int64_t id, const std::string& phone, Actions action, Status status) {
    return test_user(id, phone, action, status);
  }

  // Every (phone, IMEI) pair a search by the empty beginning finds.
  Pairs found() {
    Pairs pairs;
    for (const auto& row : users::find_people(*db, "", true, 10000)) pairs.insert({as_text(row[9]), as_text(row[0])});
    return pairs;
  }

  // Every (phone, IMEI) pair the registered devices' users hold.
  Pairs stored_pairs() {
    Pairs pairs;
    for (const auto& device : db->fetchall("SELECT IMEI FROM devices"))
      for (const auto& row : db->fetchall("SELECT phone FROM " + users_of(as_text(device[0]))))
        pairs.insert({as_text(row[0]), as_text(device[0])});
    return pairs;
  }

  bool found(const std::string& phone) { return !users::find_people(*db, phone, false, 10000).empty(); }
};

using Case = PeopleSearchTest;

struct ChangeCase {
  const char* name;
  std::function<void(Case&)> change;
  std::vector<std::string> gained;  // phones the device holds after the change and not before
  std::vector<std::string> lost;    // phones it held before and not after
};

// A user's text as a device reports it: 5 activations a day, 5 left, allowed.
std::string user_text(std::int64_t id, const std::string& phone) { return fmt::format("{:03d}{}0050051", id, phone); }

const ChangeCase kChangeCases[] = {
    {"AdminAdd", [](Case& t) { t.admin("add_user", Case::console_user(7, Case::kFresh)); }, {Case::kFresh}, {}},
    {"AdminEditOfThePhone", [](Case& t) { t.admin("add_user", Case::console_user(1, Case::kFresh)); },
     {Case::kFresh}, {Case::kKept}},
    {"AdminDeleteOfAUserNeverSent", [](Case& t) { t.admin("delete_user", {{"user_id", 2}}); }, {},
     {Case::kPending}},
    {"AdminImport",
     [](Case& t) {
       t.admin("import_users", {{"users", json::array({Case::console_user(1, Case::kKept),
                                                       Case::console_user(9, Case::kFresh)})}});
     },
     {Case::kFresh},
     {Case::kPending, Case::kSent, Case::kWaiting}},
    {"DeviceDeleted", [](Case& t) { t.admin("delete"); }, {},
     {Case::kKept, Case::kPending, Case::kSent, Case::kWaiting}},
    {"PushDropsAnExpiredWaitingUser", [](Case& t) { t.process(0x00, kVoltage); }, {}, {Case::kWaiting}},
    {"DeviceConfirmsADeletion",
     [](Case& t) { t.process(0x01, std::string("06") + Case::kSent + "240101120000"); }, {}, {Case::kSent}},
    {"DeviceRemovesAPhone",
     [](Case& t) { t.process(0x01, std::string("0c") + Case::kKept + "240101120000"); }, {}, {Case::kKept}},
    {"SingleRecordReport", [](Case& t) { t.process(0x03, user_text(8, Case::kFresh)); }, {Case::kFresh}, {}},
    {"Upload",
     [](Case& t) {
       t.process(0x04, user_text(1, Case::kKept) + user_text(5, Case::kFresh));
       t.process(0x00, kVoltage);
     },
     {Case::kFresh},
     {Case::kPending, Case::kSent, Case::kWaiting}},
    {"ErrorRepairDropsAPendingDeletion", [](Case& t) { t.process(0x05, "03"); }, {}, {Case::kSent}},
};

class PeopleSearchChange : public PeopleSearchTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(PeopleSearchChange, SearchFindsWhatTheUsersHoldAfterwards) {
  const ChangeCase& c = GetParam();
  ASSERT_EQ(found(), stored_pairs());
  c.change(*this);
  for (const auto& phone : c.gained) EXPECT_TRUE(found(phone)) << phone;
  for (const auto& phone : c.lost) EXPECT_FALSE(found(phone)) << phone;
  EXPECT_EQ(found(), stored_pairs());
}

INSTANTIATE_TEST_SUITE_P(People, PeopleSearchChange, ::testing::ValuesIn(kChangeCases),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrin::testing
