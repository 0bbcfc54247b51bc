// Slots of a device whose user list the service has not read, on a real SQLite file: every request that proposes or
// picks a slot is refused until the list is read; devices registered one by one or imported start unread, and a
// deleted device takes its mark with it.
#include <string>

#include <fmt/format.h>

#include "AdminFixture.hpp"
#include "server/users/UserLists.hpp"

namespace kestrin::testing {
namespace {

constexpr const char* kUnread = "Список користувачів пристрою ще не зчитано: синхронізуйте його";

class UserLists : public AdminFixture {
 protected:
  json free_slot(const std::string& imei) { return ask({{"path", "devices/" + imei + "/free_slot"}}); }

  json add_person(const std::string& imei, const json& extra = json::object()) {
    json request{{"path", "people/add"}, {"devices", {imei}}, {"phone", "0501234567"}};
    request.update(extra);
    return ask(request).at("people_added").at(0);
  }

  bool marked(const std::string& imei) {
    return db->fetchone("SELECT 1 FROM device_user_lists WHERE imei = ?", {imei}).has_value();
  }
};

// A slot the operator names for people/add is "free" only in the service's list, so it is refused as well.
TEST_F(UserLists, EverySlotProposalIsRefusedUntilTheListIsRead) {
  const std::string imei = register_device();
  EXPECT_FALSE(users::list_read(*db, imei));
  EXPECT_EQ(free_slot(imei), json({{"info_msg", kUnread}}));
  EXPECT_EQ(add_person(imei), json({{"IMEI", imei}, {"error", kUnread}}));
  EXPECT_EQ(add_person(imei, {{"user_id", 4}}), json({{"IMEI", imei}, {"error", kUnread}}));
  EXPECT_TRUE(users_of(imei).empty()) << "nothing is stored for a refused proposal";

  read_list(imei);
  EXPECT_TRUE(users::list_read(*db, imei));
  EXPECT_EQ(free_slot(imei), json({{"free_slot_" + imei, 1}}));
  EXPECT_EQ(add_person(imei), json({{"IMEI", imei}, {"user_id", 1}}));
  EXPECT_EQ(free_slot(imei), json({{"free_slot_" + imei, 2}}));
  EXPECT_EQ(add_person(imei, {{"phone", "0507654321"}, {"user_id", 4}}), json({{"IMEI", imei}, {"user_id", 4}}));
}

// The user editor then proposes 1 and asks before replacing that user; kestrinctl refuses.
TEST_F(UserLists, AFullDeviceIsProposedNoSlot) {
  const std::string imei = register_device();
  read_list(imei);
  json users = json::array();
  for (int id = 1; id <= 999; ++id) users.push_back(user(id, fmt::format("07{:08d}", id)));
  ask({{"path", "devices/" + imei + "/import_users"}, {"users", users}});
  EXPECT_EQ(free_slot(imei), json({{"free_slot_" + imei, nullptr}}));
}

// The user editor's add with the ID the operator typed stores that user in that slot, replacing whoever holds it,
// read list or not: the operator chose the slot, and the change is kept through the first read.
TEST_F(UserLists, AnAddWithTheOperatorsOwnIdIsStoredBeforeTheRead) {
  const std::string imei = register_device();
  json request = user(3, "0503333333");
  request["path"] = "devices/" + imei + "/add_user";
  const json answer = ask(request);
  ASSERT_EQ(answer.at("users_" + imei).size(), 1u);
  EXPECT_EQ(answer.at("users_" + imei)[0][1], 3);
}

TEST_F(UserLists, DevicesRegisteredByImportStartUnread) {
  const std::string a = fresh_imei(), b = fresh_imei();
  ask({{"path", "devices/import"}, {"devices", json::array({{a, "a"}, {b, "b"}})}});
  EXPECT_FALSE(users::list_read(*db, a));
  EXPECT_FALSE(users::list_read(*db, b));
  EXPECT_EQ(free_slot(b), json({{"info_msg", kUnread}}));
}

TEST_F(UserLists, ADeletedDeviceTakesItsMarkAndComesBackUnread) {
  const std::string imei = register_device();
  const std::string other = register_device();
  read_list(imei);
  ASSERT_TRUE(marked(imei));
  ask({{"path", "devices/" + imei + "/delete"}});
  EXPECT_FALSE(marked(imei));
  EXPECT_TRUE(marked(other)) << "another device keeps its mark";

  register_device(imei);
  EXPECT_FALSE(users::list_read(*db, imei)) << "registered again, the device's list is unknown again";
}

}  // namespace
}  // namespace kestrin::testing
