// The request and response mappings of the admin channel as the console passes them between its threads.
#pragma once
#include <QMetaType>
#include <QString>

#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrin::console {

// One request or response mapping, exactly as the shared admin-channel client sends and receives it.
using Mapping = nlohmann::json;

// Registers Mapping for queued signals between the interface thread and the channel worker; call once at start.
void registerMappingType();

// A text value of a mapping as a QString (UTF-8); a number as its decimal text; anything else empty.
QString text(const Mapping& value);

// A QString as the UTF-8 text a mapping holds.
inline std::string utf8(const QString& value) { return value.toStdString(); }
// A UTF-8 text of the shared library (a rule's message, a role's title) as a QString.
inline QString fromUtf8(std::string_view value) {
  return QString::fromUtf8(value.data(), static_cast<int>(value.size()));
}

}  // namespace kestrin::console

Q_DECLARE_METATYPE(kestrin::console::Mapping)
