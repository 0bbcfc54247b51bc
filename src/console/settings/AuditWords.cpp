// One row per kind of request: its path pattern ("*" for a piece that names the object), its words, and the value
// of the details they quote. In the words, %1 and %2 are the path's "*" pieces in order, %v the quoted value.
#include "console/settings/AuditWords.hpp"

#include <optional>

#include <QStringList>

#include "console/commands/CommandNames.hpp"

namespace kestrin::console {
namespace {

// Turns a request path into a sentence by looking it up in a table of patterns. actionInWords()
// tries the rows in order, objectsOf() compares the path piece by piece and collects the pieces
// under "*", and valueOf() reads the quoted value out of the details. The first matching row gives
// the sentence, and a path that matches none is returned unchanged.
struct Wording {
  const char* pattern;
  const char* words;
  const char* value;  // the details key %v stands for, or nullptr
};

const Wording kWordings[] = {
    {"devices/import", "Імпорт пристроїв", nullptr},
    {"devices/*/create", "Реєстрація пристрою → %1", nullptr},
    {"devices/*/rename", "Нова назва «%v» → %1", "new_name"},
    {"devices/*/delete", "Видалення пристрою → %1", nullptr},
    {"devices/*/add_user", "Новий користувач %v → %1", "user_id"},
    {"devices/*/edit_user", "Зміна користувача %v → %1", "user_id"},
    {"devices/*/update_user", "Зміна користувача %v → %1", "user_id"},
    {"devices/*/delete_user", "Видалення користувача %v → %1", "user_id"},
    {"devices/*/import_users", "Імпорт користувачів → %1", nullptr},
    {"devices/*/delete_events", "Очищення журналу подій → %1", nullptr},
    {"devices/*/send_command", "Команда «%v» → %1", "command"},
    {"devices/*/commands/*/cancel", "Скасування команди %2 → %1", nullptr},
    {"config", "Налаштування сервісу", nullptr},
    {"change_password", "Зміна власного пароля", nullptr},
    {"operators/*/create", "Новий оператор → %1", nullptr},
    {"operators/*/role", "Роль «%v» → %1", "role"},
    {"operators/*/disable", "Вимкнення оператора → %1", nullptr},
    {"operators/*/enable", "Увімкнення оператора → %1", nullptr},
    {"operators/*/password", "Новий пароль оператора → %1", nullptr},
    {"operators/*/delete", "Видалення оператора → %1", nullptr},
    {"people/add", "Новий абонент %v на пристроях", "phone"},
    {"people/*/delete", "Видалення абонента → %1", nullptr},
    {"people/*/replace", "Новий номер %v → %1", "phone"},
    {"holidays/set", "Святкові дні", nullptr},
    {"alerts/settings", "Пороги сповіщень", nullptr},
    {"alerts/*/ack", "Підтвердження сповіщення → %1", nullptr},
    {"login", "Вхід", nullptr},
};

// The "*" pieces of the path when it matches the pattern.
std::optional<QStringList> objectsOf(const QString& pattern, const QString& path) {
  // Empty pieces are kept by split(), so "/login" has two pieces and does not match "login".
  const QStringList wanted = pattern.split(QLatin1Char('/'));
  const QStringList pieces = path.split(QLatin1Char('/'));
  if (wanted.size() != pieces.size()) return std::nullopt;
  QStringList objects;
  for (int i = 0; i < pieces.size(); ++i) {
    if (wanted[i] == QStringLiteral("*")) objects.push_back(pieces[i]);
    else if (wanted[i].compare(pieces[i], Qt::CaseInsensitive) != 0) return std::nullopt;
  }
  // A pattern without "*" gives an empty list, which still counts as a match; only nullopt means
  // the path differs.
  return objects;
}

QString valueOf(const char* key, const QString& details) {
  // With exceptions switched off, text that is not JSON, the empty text included, gives a
  // discarded value. It is not an object, so the next line answers "?" instead of throwing.
  const Mapping values = Mapping::parse(utf8(details), nullptr, false);
  if (!values.is_object() || !values.contains(key)) return QStringLiteral("?");
  const QString value = text(values[key]);
  // The key is wrapped in a QString because == on two char pointers would compare addresses, not
  // text.
  return QString::fromUtf8(key) == QStringLiteral("command") ? commandNameOfCode(value) : value;
}

}  // namespace

QString actionInWords(const QString& path, const QString& details) {
  for (const Wording& wording : kWordings) {
    const std::optional<QStringList> objects = objectsOf(QString::fromUtf8(wording.pattern), path);
    if (!objects) continue;
    QString words = QString::fromUtf8(wording.words);
    // Placeholders count from 1 and the list from 0. With the objects 350 and 7, "Скасування
    // команди %2 → %1" becomes "Скасування команди 7 → 350".
    for (int i = 0; i < objects->size(); ++i) words.replace(QLatin1Char('%') + QString::number(i + 1), objects->at(i));
    if (wording.value) words.replace(QStringLiteral("%v"), valueOf(wording.value, details));
    return words;
  }
  return path;
}

}  // namespace kestrin::console
