// Reading and writing the time-rule texts of temporary and commercial users.
#include "console/users/UserSchedule.hpp"

#include <QStringList>

namespace kestrin::console::user_schedule {
namespace {

// Turns the time rules of temporary and commercial users into texts and back, and decides from the
// values read whether a commercial user may enter at a moment. The readers return nothing for a
// text they cannot use, except that the working days simply drop bad pieces.
constexpr int kSunday = 7;
const QString kTimePattern = QStringLiteral("hh:mm");

// Numbers need no leading zero, so "9:5" reads as 09:05, while "24:00" is no valid time. The two
// flags are needed because a failed toInt gives 0: "ab:30" would otherwise read as 00:30.
std::optional<QTime> readTime(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(':'));
  if (parts.size() != 2) return std::nullopt;
  bool hoursRead = false;
  bool minutesRead = false;
  const QTime time(parts[0].toInt(&hoursRead), parts[1].toInt(&minutesRead));
  if (!hoursRead || !minutesRead || !time.isValid()) return std::nullopt;
  return time;
}

}  // namespace

const QString kDateTimePattern = QStringLiteral("yyyy-MM-dd hh:mm");

QString formatDateTime(const QDateTime& moment) { return moment.toString(kDateTimePattern); }

std::optional<QDateTime> readDateTime(const QString& text) {
  const QDateTime moment = QDateTime::fromString(text, kDateTimePattern);
  if (!moment.isValid()) return std::nullopt;
  return moment;
}

QSet<int> readWorkingDays(const QString& text) {
  QSet<int> days;
  for (const QString& piece : text.split(QLatin1Char(';'))) {
    if (piece.size() != 1 || !piece[0].isDigit()) continue;
    const int digit = piece.toInt();
    if (digit >= 1 && digit <= kSunday) days.insert(digit);
    if (digit == 0) days.insert(kSunday);
  }
  return days;
}

QString formatWorkingDays(const QSet<int>& days) {
  QStringList digits;
  // A QSet has no order of its own, so counting from 1 to 7 fixes it: the set {7, 1, 3} gives
  // "1;3;7".
  for (int day = 1; day <= kSunday; ++day) {
    if (days.contains(day)) digits << QString::number(day);
  }
  return digits.join(QLatin1Char(';'));
}

std::optional<std::pair<QTime, QTime>> readWorkingHours(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(';'));
  if (parts.size() != 2) return std::nullopt;
  const auto start = readTime(parts[0]);
  const auto end = readTime(parts[1]);
  if (!start || !end) return std::nullopt;
  return std::make_pair(*start, *end);
}

QString formatWorkingHours(const QTime& start, const QTime& end) {
  return start.toString(kTimePattern) + QLatin1Char(';') + end.toString(kTimePattern);
}

bool commercialAllowed(const QSet<int>& days, const QTime& start, const QTime& end, const QDateTime& now) {
  // Seconds count here although the texts have none: with a start of 09:00, 09:00:00 is refused
  // and 09:00:01 allowed.
  const QTime time = now.time();
  return days.contains(now.date().dayOfWeek()) && start < time && time < end;
}

}  // namespace kestrin::console::user_schedule
