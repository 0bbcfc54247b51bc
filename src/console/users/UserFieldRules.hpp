// The rules for a user's fields, written once: the editor's validators check typed text with them, and the import
// and the users table check whole records with them (a user that breaks one cannot be pushed to a device).
#pragma once
#include <optional>

#include <QString>

#include "common/User.hpp"

namespace kestrin::console::user_rules {

// The editor's field patterns: the phone or RFID number is 10 hexadecimal characters; a count 1 to 3 digits.
extern const QString kPhonePattern;
extern const QString kCountPattern;
inline constexpr int kMaxUserId = 999;
inline constexpr int kMaxCount = 999;
inline constexpr int kNoteLength = 100;

// The first rule the record breaks, as a short reason for the operator ("телефон «05011» — не 10
// шістнадцяткових символів"); nothing for a record the editor would accept. The ID's uniqueness is the list's
// business, not the record's.
std::optional<QString> refusal(const UserRecord& record);

}  // namespace kestrin::console::user_rules
