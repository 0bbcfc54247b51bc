// Fuzzes the admin channel's service side: frame header and document decoding, then the function the listener
// calls for one request, as a viewer, a dispatcher and the administrator. Nothing may escape it: an exception
// is a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.hpp"
#include "common/ipc/Errors.hpp"
#include "common/ipc/Frame.hpp"
#include "server/admin/AdminRequests.hpp"
#include "server/host/ServiceState.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrin;
  Database& db = fuzz::database();
  if (size >= 4) {
    try {
      ipc::frame_length({data[0], data[1], data[2], data[3]});
    } catch (const ipc::ProtocolError&) {
    }
  }
  nlohmann::json request;
  try {
    request = ipc::parse_document(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const ipc::ProtocolError&) {
    return 0;
  }
  if (!request.is_object()) __builtin_trap();
  ServiceState state;  // each input starts with empty queues and no clients
  for (const admin::Role role : {admin::Role::viewer, admin::Role::dispatcher, admin::Role::administrator}) {
    const auto response = handler(request, db, {"fuzz", role}, state);
    if (!response.is_object()) __builtin_trap();
    ipc::encode_frame(response);
  }
  return 0;
}
