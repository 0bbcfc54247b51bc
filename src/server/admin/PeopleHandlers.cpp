// People requests find their devices through the people index, change each device's users table on its own (a
// device that fails is left as it was, the others go on), and refresh the index for each device they changed.
#include "server/admin/PeopleHandlers.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "common/Common.hpp"
#include "common/JsonInteger.hpp"
#include "common/Locations.hpp"
#include "common/User.hpp"
#include "server/users/PeopleIndex.hpp"
#include "server/db/Schema.hpp"
#include "server/users/UserSlots.hpp"
#include "server/admin/HandlerSupport.hpp"
#include "server/users/UserStatements.hpp"
#include "server/device/UserRecords.hpp"

namespace kestrin::admin {
namespace {

using json = nlohmann::json;

// Whether the user's values give a record the device accepts (the push would skip it otherwise).
bool pushable(const UserRecord& r) {
  return user_types::has_value(r.user_type) &&
         pack_user_record(User{kFirstUserSlot, r.phone, r.user_type, r.daily_attempts, r.left_attempts, r.whitelist,
                               kAdd})
             .has_value();
}

// The person a people/add request describes: the user keys it gives over a user's defaults.
UserRecord person_from(const json& data) {
  json keys(UserRecord{}.to_json());
  for (const auto& [key, value] : data.items())
    if (keys.contains(key)) keys[key] = value;
  return UserRecord::from_json(keys);
}

bool is_registered(SQLiteConnClass& db, const std::string& imei) {
  return is_valid_imei(imei) && db.fetchone("SELECT 1 FROM devices WHERE IMEI = ?", {imei}).has_value();
}

bool holds_phone(SQLiteConnClass& db, const std::string& imei, const std::string& phone) {
  return db.fetchone("SELECT 1 FROM " + users_table(imei) + " WHERE phone = ?", {phone}).has_value();
}

// The devices that hold the phone, limited to the request's `devices` when it gives them.
std::vector<std::string> holders_of(SQLiteConnClass& db, const std::string& phone, const json& data) {
  people_index().ensure_built(db);
  std::vector<std::string> imeis;
  for (const auto& holder : people_index().find(phone)) {
    const bool wanted = !data.contains("devices") ||
                        std::find(data["devices"].begin(), data["devices"].end(), holder.imei) != data["devices"].end();
    if (wanted) imeis.push_back(holder.imei);
  }
  return imeis;
}

json holder_rows(SQLiteConnClass& db, const PhoneHolder& holder) {
  json rows = json::array();
  for (const auto& row : db.fetchall("SELECT d.IMEI, d.name, u.user_id, u.user_type, u.whitelist, u.action, u.status,"
                                     " u.note_1, u.note_2 FROM devices AS d, " + users_table(holder.imei) +
                                         " AS u WHERE d.IMEI = ? AND u.phone = ? ORDER BY u.user_id",
                                     {holder.imei, holder.phone}))
    rows.push_back(row_to_json(row));
  return rows;
}

// One device's part of an add: the slot the person got, or why none.
json add_to_device(SQLiteConnClass& db, const std::string& imei, UserRecord person,
                   std::optional<std::int64_t> slot) {
  json result{{"IMEI", imei}};
  const auto refused = [&](const std::string& why) {
    result["error"] = why;
    return result;
  };
  if (!is_registered(db, imei)) return refused("Пристрій не зареєстровано");
  if (holds_phone(db, imei, person.phone)) return refused("Номер уже є на пристрої");
  if (!slot) slot = lowest_free_slot(db, imei);
  if (!slot) return refused("Немає вільного місця");
  person.user_id = *slot;
  // A temporary user waits off the device until the schedule rules release it when its window opens.
  const bool waits = person.user_type == static_cast<std::int64_t>(UserTypes::TEMPORARY);
  const DbStatement insert = user_insert(imei, person, waits ? kWait : kAdd, waits ? kDone : kNew);
  const bool added = db.execute(insert.sql + " ON CONFLICT (user_id) DO NOTHING", insert.params) > 0;
  people_index().refresh(db, imei);
  if (!added) return refused(fmt::format("Місце {} зайняте", *slot));
  result["user_id"] = *slot;
  return result;
}

// The new phone goes into every row holding the old one, except rows on their way off the device; a change
// waits to be pushed as an edit of a device field does, and a waiting temporary user stays waiting.
DbStatement replace_phone(const std::string& imei, const std::string& phone, const std::string& new_phone) {
  return {fmt::format("UPDATE {} SET phone = ?1,"
                      " action = CASE WHEN action = {} OR (action = {} AND status = {}) THEN action ELSE {} END,"
                      " status = CASE WHEN action = {} THEN status ELSE {} END"
                      " WHERE phone = ?2 AND action <> {}",
                      users_table(imei), kWait, kAdd, kNew, kUpdate, kWait, kNew, kDelete),
          {new_phone, phone}};
}

}  // namespace

json handle_people_find(const std::string& phone, const json& data, SQLiteConnClass& db) {
  const std::string key = "people_" + phone;
  const bool prefix = data.contains("prefix") && data["prefix"] == true;
  if (prefix && phone.size() < kMinPhonePrefix)
    return {{key, json::array()},
            {"status_msg",
             fmt::format("Для пошуку за початком номера потрібно щонайменше {} символи", kMinPhonePrefix)}};
  people_index().ensure_built(db);
  const auto holders = prefix ? people_index().find_prefix(phone, kMaxPeopleRows) : people_index().find(phone);
  json rows = json::array();
  for (const auto& holder : holders) {
    for (auto& row : holder_rows(db, holder))
      if (rows.size() < kMaxPeopleRows) rows.push_back(std::move(row));
  }
  return {{key, std::move(rows)}};
}

json handle_people_add(const json& data, SQLiteConnClass& db) {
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

json handle_people_delete(const std::string& phone, const json& data, SQLiteConnClass& db) {
  json removed = json::array();
  for (const auto& imei : holders_of(db, phone, data)) {
    db.execute_transaction(user_delete(imei, "phone", phone));
    people_index().refresh(db, imei);
    removed.push_back(imei);
  }
  return {{"people_deleted", std::move(removed)}};
}

json handle_people_replace(const std::string& phone, const json& data, SQLiteConnClass& db) {
  UserRecord renumbered;
  renumbered.phone = data.at("phone").get<std::string>();
  if (!pushable(renumbered)) return {{"status_msg", "Новий номер має складатися з 10 шістнадцяткових символів"}};
  json results = json::array();
  for (const auto& imei : holders_of(db, phone, data)) {
    if (holds_phone(db, imei, renumbered.phone)) {
      results.push_back({{"IMEI", imei}, {"error", "Новий номер уже є на пристрої"}});
      continue;
    }
    const DbStatement replace = replace_phone(imei, phone, renumbered.phone);
    const std::int64_t changed = db.execute(replace.sql, replace.params);
    people_index().refresh(db, imei);
    results.push_back({{"IMEI", imei}, {"users", changed}});
  }
  return {{"people_replaced", std::move(results)}};
}

}  // namespace kestrin::admin
