// The rules for a user's fields.
#include "console/users/UserFieldRules.hpp"

#include <QRegularExpression>

#include "console/users/UserSchedule.hpp"

namespace kestrin::console::user_rules {
namespace {

// Checks a complete user record field by field and returns the first broken rule as a message, or
// nothing when the record passes. The small helpers each judge one kind of value, and refusal
// calls them in a fixed order. The phone and count patterns also serve the user editor as input
// validators.
bool matches(const QString& pattern, const QString& text) {
  return QRegularExpression(pattern).match(text).hasMatch();
}

// Empty text passes, as the user editor clears the times that a user type does not use.
bool dateTimeText(const std::string& text) {
  return text.empty() || user_schedule::readDateTime(QString::fromStdString(text)).has_value();
}

// Accepts "1;2;3" but neither "12" nor "1;"; repeated days pass.
bool workingDaysText(const std::string& text) {
  return text.empty() || matches(QStringLiteral("^[0-7](;[0-7])*$"), QString::fromStdString(text));
}

bool workingHoursText(const std::string& text) {
  return text.empty() || user_schedule::readWorkingHours(QString::fromStdString(text)).has_value();
}

bool countInRange(std::int64_t count) { return count >= 0 && count <= kMaxCount; }

}  // namespace

// The anchors are needed because matches looks for the pattern anywhere in the text: without them,
// eleven digits would pass.
const QString kPhonePattern = QStringLiteral("^([0-9A-Fa-f]){10}$");
const QString kCountPattern = QStringLiteral("^\\d{1,3}$");

std::optional<QString> refusal(const UserRecord& record) {
  const QString phone = QString::fromStdString(record.phone);
  if (record.user_id < 1 || record.user_id > kMaxUserId) {
    return QStringLiteral("ID %1 — не від 1 до %2").arg(record.user_id).arg(kMaxUserId);
  }
  if (!matches(kPhonePattern, phone)) {
    return QStringLiteral("телефон «%1» — не 10 шістнадцяткових символів").arg(phone);
  }
  if (!countInRange(record.daily_attempts)) {
    return QStringLiteral("денна кількість %1 — не від 0 до %2").arg(record.daily_attempts).arg(kMaxCount);
  }
  if (!countInRange(record.left_attempts)) {
    return QStringLiteral("залишок %1 — не від 0 до %2").arg(record.left_attempts).arg(kMaxCount);
  }
  if (!user_types::has_value(record.user_type)) {
    return QStringLiteral("тип користувача %1 — не 0, 1 чи 2").arg(record.user_type);
  }
  for (const std::string* note : {&record.note_1, &record.note_2}) {
    // The length is counted on the QString, so a Cyrillic letter counts once although it takes two
    // bytes in the UTF-8 string.
    if (QString::fromStdString(*note).size() > kNoteLength) {
      return QStringLiteral("нотатка довша за %1 символів").arg(kNoteLength);
    }
  }
  if (!dateTimeText(record.temp_access_from) || !dateTimeText(record.temp_access_to)) {
    return QStringLiteral("час доступу не у форматі «рррр-ММ-дд гг:хх»");
  }
  if (!workingDaysText(record.working_days)) return QStringLiteral("робочі дні не у форматі «1;2;3»");
  if (!workingHoursText(record.working_hours)) return QStringLiteral("робочі години не у форматі «гг:хх;гг:хх»");
  return std::nullopt;
}

}  // namespace kestrin::console::user_rules
