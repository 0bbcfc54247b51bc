// PLACEHOLDER until device errors land.
#include "server/device/DeviceErrors.hpp"
namespace kestrin {
ServerError error_handler(TRAVIK&, std::string_view) { return ServerError::No_Error; }
}  // namespace kestrin
