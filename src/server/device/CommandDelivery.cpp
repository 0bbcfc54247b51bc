// PLACEHOLDER until command delivery lands.
#include "server/device/CommandDelivery.hpp"
#include "server/TRAVIK.hpp"
namespace kestrin {
void take_at_admission(TRAVIK&) {}
std::optional<Bytes> deliver_command(TRAVIK&) { return std::nullopt; }
void complete(TRAVIK& device, const DeviceMessage&) { device.message.reset(); }
void put_back(TRAVIK&) {}
void handle_balance(TRAVIK&, std::string_view) {}
void handle_command_response(TRAVIK&, std::string_view) {}
std::string render_bytes_literal(std::span<const std::uint8_t>) { return {}; }
std::string shortest_amount(std::uint64_t) { return {}; }
}  // namespace kestrin
