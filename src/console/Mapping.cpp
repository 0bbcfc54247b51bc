// Metatype registration and text access for the console's mappings.
#include "console/Mapping.hpp"

namespace kestrin::console {

void registerMappingType() { qRegisterMetaType<Mapping>("Mapping"); }

QString text(const Mapping& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_number_integer()) return QString::number(value.get<std::int64_t>());
  if (value.is_number()) return QString::fromStdString(value.dump());
  return {};
}

}  // namespace kestrin::console
