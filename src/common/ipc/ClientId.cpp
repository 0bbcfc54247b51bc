// Client ids from the cryptographic random source, so that two programs started at once never share one.
#include "common/ipc/ClientId.hpp"

#include "common/Bytes.hpp"
#include "common/ipc/Handshake.hpp"

namespace kestrin::ipc {

std::string new_client_id() {
  Bytes bytes = random_key();
  bytes.resize(16);
  return to_hex(bytes);
}

}  // namespace kestrin::ipc
