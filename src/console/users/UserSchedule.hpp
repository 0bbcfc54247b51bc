// The texts of the time rules that the user editor writes and the service's schedule reads: a temporary user's
// access window, a commercial user's working days and hours, and a commercial user's permission at a moment.
#pragma once
#include <optional>
#include <utility>

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QTime>

namespace kestrin::console::user_schedule {

// "yyyy-MM-dd hh:mm": 16 characters, 24-hour, no seconds.
extern const QString kDateTimePattern;

QString formatDateTime(const QDateTime& moment);
// A text in the pattern above, or nothing.
std::optional<QDateTime> readDateTime(const QString& text);

// ISO weekday digits (1 Monday ... 7 Sunday) of the pieces between ";" that are one digit 1 to 7; "0" stands for
// Sunday as well; other pieces are ignored.
QSet<int> readWorkingDays(const QString& text);
// The ticked days' digits, Monday to Sunday, joined by ";"; empty when no day is ticked.
QString formatWorkingDays(const QSet<int>& days);

// Start and end of "hh:mm;hh:mm" (each part hours and minutes of a valid time), or nothing.
std::optional<std::pair<QTime, QTime>> readWorkingHours(const QString& text);
QString formatWorkingHours(const QTime& start, const QTime& end);

// A commercial user is allowed at `now` when its weekday is a working day and its time lies strictly after the
// start and strictly before the end (so hours that run past midnight never allow).
bool commercialAllowed(const QSet<int>& days, const QTime& start, const QTime& end, const QDateTime& now);

}  // namespace kestrin::console::user_schedule
