// Whether the service has read a device's own list of users: until it has, the service does not know which slots
// the device holds, and proposes none of them.
#pragma once
#include <string>

#include "server/db/Database.hpp"

namespace kestrin::users {

// The answer to a request for a slot of a device whose list has not been read.
inline constexpr const char* kListUnread = "Список користувачів пристрою ще не зчитано: синхронізуйте його";

// Creates device_user_lists (imei, read_at) when missing. A device registered through the service gets a row with
// no read_at; the upload of its list sets it. A device without a row counts as read: it was registered before the
// service kept these marks, and the service has been keeping its list.
void create_user_lists_table(Database& db);

// Whether the device's list has been read (or was kept by the service before the marks).
bool list_read(Database& db, const std::string& imei);

// The statement that marks a newly registered device's list unread, run with its registration.
DbStatement list_unread(const std::string& imei);
// The statement that marks the device's list read at `read_at`, run in the transaction that stores the list.
DbStatement list_read_at(const std::string& imei, const std::string& read_at);
// The statement that forgets the device's mark, run in the transaction that deletes the device.
DbStatement forget_list(const std::string& imei);

}  // namespace kestrin::users
