// Device events (mode 01): decoding, descriptions, the effect of each code, and the event log row.
#include "server/device/Events.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include <spdlog/fmt/fmt.h>

#include "common/Common.hpp"
#include "common/Locations.hpp"
#include "common/User.hpp"
#include "server/users/DeviceUserReports.hpp"
#include "server/admin/ClientSessions.hpp"
#include "server/device/CommandDelivery.hpp"
#include "server/device/DeviceLog.hpp"
#include "server/device/EventLog.hpp"

namespace kestrin {
namespace {

constexpr std::size_t kEventLength = 24;
constexpr const char* kNoDate = "2000-01-01 00:00:00";

// Keys are lower case, matching the code as decode stores it. A code absent here gets the fallback
// text in get_description, so a new code needs a row here to be readable in the log.
const std::map<std::string, std::string, std::less<>>& descriptions() {
  static const std::map<std::string, std::string, std::less<>> table{
      {"01", "Доступ дозволено"},
      {"02", "Відмовлено у доступі"},
      {"03", "Невідомий номер телефону/RFID"},
      {"04", "Додано нового користувача"},
      {"05", "Дані користувача оновлено"},
      {"06", "Користувача видалено"},
      {"07", "Всіх користувачів видалено"},
      {"08", "AMR завантажено"},
      {"09", "Зміна дати"},
      {"0a", "Додано користувача (SMS)"},
      {"0b", "Всіх користувачів видалено (SMS)"},
      {"0c", "Користувача видалено (SMS)"},
      {"0d", "Додано нового користувача (RFID)"},
      {"11", "Видалення неіснуючого користувача (SMS)"},
      {"12", "Користувач вже існує (RFID)"},
      {"13", "Недостатньо вільної пам'яті (RFID)"},
      {"14", "Не вдалось синхронізувати час з NTP сервером"},
      {"15", "Помилка оновлення прошивки"},
      {"16", "FTP сервер не доступний"},
  };
  return table;
}

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char from the device could hold.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "YYYYMMDDhhmmss" as "YYYY-MM-DD hh:mm:ss" when it is a real calendar date and time of day.
std::optional<std::string> calendar_datetime(std::string_view digits) {
  // Checked before any conversion, because std::stoi would throw on letters and would accept a
  // leading sign or space.
  if (!std::ranges::all_of(digits, [](unsigned char c) { return std::isdigit(c) != 0; })) return std::nullopt;
  const auto number = [&](std::size_t pos, std::size_t len) { return std::stoi(std::string(digits.substr(pos, len))); };
  const int year = number(0, 4);
  const int month = number(4, 2);
  const int day = number(6, 2);
  const int hour = number(8, 2);
  const int minute = number(10, 2);
  const int second = number(12, 2);
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // ok() knows month lengths and leap years: 20240229 passes, 20230229 does not. Second 60 is
  // refused as well.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, month, day, hour, minute, second);
}

std::string all_deleted_text(const TRAVIK& device) {
  return fmt::format("Всіх користувачів пристрою '{}' видалено.", device.IMEI);
}

// Applies the effect of one event by its code. Codes with no branch, such as 02 or 03, change
// nothing here and leave only their row in the event log.
void apply_effect(TRAVIK& device, const Event& event) {
  const std::string& code = event.event_code;
  Database& db = device.db_conn;
  if (code == "01") {
    users::use_attempt(db, device.IMEI, event.phone_number);
  } else if (code == "04" || code == "05") {
    users::confirm_update(db, device.IMEI, event.phone_number);
  } else if (code == "06") {
    users::confirm_delete(db, device.IMEI, event.phone_number);
  } else if (code == "07") {
    // The users are deleted whether or not a deleteAll command is in flight, since the event says
    // the device's list is already empty; the command is dealt with separately on the next line.
    users::delete_all(db, device.IMEI);
    complete_if(device, Commands::deleteAll, {"info_msg", all_deleted_text(device)});
  } else if (code == "08") {
    complete_if(device, Commands::AMR,
                {"info_msg", fmt::format("AMR завандажено на пристрою '{}'.", device.IMEI)});
  } else if (code == "09") {
    complete_if(device, Commands::timeSync,
                {"info_msg", fmt::format("Час на пристрої '{}' синхронізовано", device.IMEI)});
  } else if (code == "0b") {
    // The same deletion as for 07, but made by SMS, so no command is completed and the text goes
    // straight to the operator sessions.
    users::delete_all(db, device.IMEI);
    device.service.sessions.deliver(DeviceMessage{"status_msg", all_deleted_text(device)});
  } else if (code == "0c") {
    users::delete_phone(db, device.IMEI, event.phone_number);
  } else if (code == "0d") {
    SPDLOG_LOGGER_DEBUG(device_log(), "{}Event code {}: New user added (RFID)", device.prefix(), code);
  } else if (code == "13") {
    SPDLOG_LOGGER_DEBUG(device_log(), "{}Event code {}: No free space for new user (RFID)", device.prefix(), code);
  }
}

}  // namespace

// Fixed positions: 2 characters of code, 10 of phone, 12 of date and time. For example
// "0A0000000000240229123005" gives code "0a", phone "0000000000" and "2024-02-29 12:30:05". A bad
// date does not reject the event; it gets kNoDate instead.
Event Event::decode(std::string_view text) {
  if (text.size() != kEventLength) throw std::invalid_argument("The event should have exactly 24 character");
  // The device sends a two-digit year. The "20" in front makes the 14 characters whose positions
  // calendar_datetime relies on, so years run from 2000 to 2099.
  return Event{lower(text.substr(0, 2)), std::string(text.substr(2, 10)),
               calendar_datetime("20" + std::string(text.substr(12, 12))).value_or(kNoDate)};
}

std::string Event::get_description() const {
  const auto found = descriptions().find(event_code);
  return found != descriptions().end() ? found->second : "Невідомий код події: " + event_code;
}

ServerError handle_events(TRAVIK& device, std::string_view message) {
  // A batch of the wrong length is refused whole: 50 characters leave a remainder of 2, so not
  // even its first two events are applied. An empty message passes and yields no events.
  if (message.size() % kEventLength != 0) {
    SPDLOG_LOGGER_ERROR(device_log(), "{}Message length error: {}", device.prefix(), message);
    return ServerError::Length_Error;
  }
  // The whole batch is decoded before the first event takes effect, then the events are applied in
  // the order received.
  std::vector<Event> events;
  for (std::size_t pos = 0; pos < message.size(); pos += kEventLength) {
    events.push_back(Event::decode(message.substr(pos, kEventLength)));
  }
  for (const auto& event : events) event_handler(device, event);
  return ServerError::No_Error;
}

void event_handler(TRAVIK& device, const Event& event) {
  const std::string description = event.get_description();
  // The effect comes first, so an effect that throws leaves no row in the log. A row that cannot
  // be written does not throw, so the later events of the batch are still handled.
  apply_effect(device, event);
  write_device_log(device, event.event_datetime, event.phone_number, description);
}

}  // namespace kestrin
