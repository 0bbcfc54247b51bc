// The people search as one indexed query each, with the device's name joined. These are the fleet-wide
// statements on the users table: they name no device.
#include "server/users/PeopleSearch.hpp"

#include <fmt/format.h>

#include "server/users/UsersTable.hpp"

namespace kestrin::users {
namespace {

// Above every text that begins with the prefix: the highest code point, as UTF-8.
constexpr const char* kAfterEveryText = "\xF4\x8F\xBF\xBF";

// The phones `?1` stands for: the phone itself, or the range from it to just before `?2`, past every phone that
// begins with it.
std::string phone_match(const Database& db, bool prefix) {
  const std::string phone = phone_key(db, "u.phone");
  if (prefix) return fmt::format("{0} >= {1} AND {0} < {2}", phone, phone_key(db, "?1"), phone_key(db, "?2"));
  return fmt::format("{} = {}", phone, phone_key(db, "?1"));
}

}  // namespace

std::vector<DbRow> find_people(Database& db, const std::string& phone, bool prefix, std::size_t limit) {
  DbParams params{phone};
  if (prefix) params.emplace_back(phone + kAfterEveryText);
  params.emplace_back(static_cast<std::int64_t>(limit));
  return db.fetchall(
      fmt::format("SELECT d.IMEI, d.name, u.user_id, u.user_type, u.whitelist, u.action, u.status, u.note_1,"
                  " u.note_2, u.phone FROM device_users AS u JOIN devices AS d ON d.IMEI = u.imei WHERE {}"
                  " ORDER BY {}, u.imei, u.user_id LIMIT ?{}",
                  phone_match(db, prefix), phone_key(db, "u.phone"), params.size()),
      params);
}

std::vector<std::string> phone_holders(Database& db, const std::string& phone) {
  std::vector<std::string> imeis;
  for (const auto& row : db.fetchall(fmt::format("SELECT DISTINCT u.imei FROM device_users AS u JOIN devices AS d"
                                                 " ON d.IMEI = u.imei WHERE {} ORDER BY u.imei",
                                                 phone_match(db, false)),
                                     {phone}))
    imeis.push_back(as_text(row[0]));
  return imeis;
}

}  // namespace kestrin::users
