// The people search as one indexed query each, with the device's name joined. These are the fleet-wide
// statements on the users table: they name no device.
#include "server/users/PeopleSearch.hpp"

#include <fmt/format.h>

#include "server/users/UsersTable.hpp"

namespace kestrin::users {
namespace {

// Above every text that begins with the prefix: the highest code point, as UTF-8.
constexpr const char* kAfterEveryText = "\xF4\x8F\xBF\xBF";

// The phones `?1` stands for: the phone itself, or the range of phones that begin with it.
std::string phone_match(bool prefix) {
  if (prefix) return fmt::format("u.phone >= ?1 {0} AND u.phone < ?2 {0}", kPhoneCollation);
  return fmt::format("u.phone = ?1 {}", kPhoneCollation);
}

}  // namespace

std::vector<DbRow> find_people(Database& db, const std::string& phone, bool prefix, std::size_t limit) {
  return db.fetchall(
      fmt::format("SELECT d.IMEI, d.name, u.user_id, u.user_type, u.whitelist, u.action, u.status, u.note_1,"
                  " u.note_2, u.phone FROM device_users AS u JOIN devices AS d ON d.IMEI = u.imei WHERE {}"
                  " ORDER BY u.phone {}, u.imei, u.user_id LIMIT ?3",
                  phone_match(prefix), kPhoneCollation),
      {phone, phone + kAfterEveryText, static_cast<std::int64_t>(limit)});
}

std::vector<std::string> phone_holders(Database& db, const std::string& phone) {
  std::vector<std::string> imeis;
  for (const auto& row : db.fetchall(fmt::format("SELECT DISTINCT u.imei FROM device_users AS u JOIN devices AS d"
                                                 " ON d.IMEI = u.imei WHERE {} ORDER BY u.imei",
                                                 phone_match(false)),
                                     {phone}))
    imeis.push_back(as_text(row[0]));
  return imeis;
}

}  // namespace kestrin::users
