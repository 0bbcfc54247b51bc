// PLACEHOLDER until events land.
#include "server/device/Events.hpp"
namespace kestrin {
Event Event::decode(std::string_view) { return {}; }
std::string Event::get_description() const { return {}; }
ServerError handle_events(TRAVIK&, std::string_view) { return ServerError::No_Error; }
void event_handler(TRAVIK&, const Event&) {}
}  // namespace kestrin
