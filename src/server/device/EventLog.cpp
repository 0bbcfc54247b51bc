// PLACEHOLDER until the event log lands.
#include "server/device/EventLog.hpp"
namespace kestrin {
void write_to_log(const std::filesystem::path&, const std::string&, const std::string&, const std::string&) {}
void write_to_log(const std::filesystem::path&, const std::string&) {}
}  // namespace kestrin
