// People requests find their devices through the people search and change each device's users on their own (a
// device that fails is left as it was, the others go on).
#include "server/admin/PeopleHandlers.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "common/Common.hpp"
#include "common/JsonInteger.hpp"
#include "common/Locations.hpp"
#include "common/User.hpp"
#include "server/users/PeopleSearch.hpp"
#include "server/users/UserLists.hpp"
#include "server/users/UserSlots.hpp"
#include "server/users/UserStatements.hpp"
#include "server/admin/HandlerSupport.hpp"
#include "server/device/UserRecords.hpp"

namespace kestrin::admin {
namespace {

using json = nlohmann::json;

// Whether the user's values give a record the device accepts (the push would skip it otherwise).
bool pushable(const UserRecord& r) {
  return user_types::has_value(r.user_type) &&
         pack_user_record(User{kFirstUserSlot, r.phone, r.user_type, r.daily_attempts, r.left_attempts, r.whitelist,
                               users::kAdd})
             .has_value();
}

// The person a people/add request describes: the user keys it gives over a user's defaults.
UserRecord person_from(const json& data) {
  json keys(UserRecord{}.to_json());
  for (const auto& [key, value] : data.items())
    if (keys.contains(key)) keys[key] = value;
  return UserRecord::from_json(keys);
}

bool is_registered(Database& db, const std::string& imei) {
  return is_valid_imei(imei) && db.fetchone("SELECT 1 FROM devices WHERE IMEI = ?", {imei}).has_value();
}

// The devices that hold the phone, limited to the request's `devices` when it gives them.
std::vector<std::string> holders_of(Database& db, const std::string& phone, const json& data) {
  std::vector<std::string> imeis;
  for (auto& imei : users::phone_holders(db, phone)) {
    const bool wanted = !data.contains("devices") ||
                        std::find(data["devices"].begin(), data["devices"].end(), imei) != data["devices"].end();
    if (wanted) imeis.push_back(std::move(imei));
  }
  return imeis;
}

// One device's part of an add: the slot the person got, or why none.
json add_to_device(Database& db, const std::string& imei, UserRecord person,
                   std::optional<std::int64_t> slot) {
  json result{{"IMEI", imei}};
  const auto refused = [&](const std::string& why) {
    result["error"] = why;
    return result;
  };
  if (!is_registered(db, imei)) return refused("Пристрій не зареєстровано");
  if (users::holds_phone(db, imei, person.phone)) return refused("Номер уже є на пристрої");
  // A slot the operator names is free only in a list the service has read, as is one the service proposes.
  if (!users::list_read(db, imei)) return refused(users::kListUnread);
  if (!slot) slot = lowest_free_slot(db, imei);
  if (!slot) return refused("Немає вільного місця");
  person.user_id = *slot;
  if (!users::add_user_to_free_slot(db, imei, person)) return refused(fmt::format("Місце {} зайняте", *slot));
  result["user_id"] = *slot;
  return result;
}

}  // namespace

json handle_people_find(const std::string& phone, const json& data, Database& db) {
  const std::string key = "people_" + phone;
  const bool prefix = data.contains("prefix") && data["prefix"] == true;
  if (prefix && phone.size() < kMinPhonePrefix)
    return {{key, json::array()},
            {"status_msg",
             fmt::format("Для пошуку за початком номера потрібно щонайменше {} символи", kMinPhonePrefix)}};
  return {{key, rows_to_json(users::find_people(db, phone, prefix, kMaxPeopleRows))}};
}

json handle_people_add(const json& data, Database& db) {
  const UserRecord person = person_from(data);
  const std::optional<std::int64_t> slot =
      data.contains("user_id") ? std::optional(json_int64(data["user_id"])) : std::nullopt;
  if (!pushable(person) || (slot && (*slot < kFirstUserSlot || *slot > kLastUserSlot)))
    return {{"status_msg", "Користувача не додано: номер, тип, кількості чи ID неприпустимі"}};
  json results = json::array();
  for (const auto& imei : data.at("devices"))
    results.push_back(add_to_device(db, imei.get<std::string>(), person, slot));
  return {{"people_added", std::move(results)}};
}

json handle_people_delete(const std::string& phone, const json& data, Database& db) {
  json removed = json::array();
  for (const auto& imei : holders_of(db, phone, data)) {
    users::delete_users(db, imei, "phone", phone);
    removed.push_back(imei);
  }
  return {{"people_deleted", std::move(removed)}};
}

json handle_people_replace(const std::string& phone, const json& data, Database& db) {
  UserRecord renumbered;
  renumbered.phone = data.at("phone").get<std::string>();
  if (!pushable(renumbered)) return {{"status_msg", "Новий номер має складатися з 10 шістнадцяткових символів"}};
  json results = json::array();
  for (const auto& imei : holders_of(db, phone, data)) {
    if (users::holds_phone(db, imei, renumbered.phone)) {
      results.push_back({{"IMEI", imei}, {"error", "Новий номер уже є на пристрої"}});
      continue;
    }
    results.push_back({{"IMEI", imei}, {"users", users::replace_phone(db, imei, phone, renumbered.phone)}});
  }
  return {{"people_replaced", std::move(results)}};
}

}  // namespace kestrin::admin
