// Both sides of the admin channel handshake. The service challenges first:
//   S->C cs | C->S cc || proof_C | S->C reject, or accept || proof_S | C->S accept or reject.
#pragma once
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "common/Bytes.hpp"
#include "common/ipc/Transport.hpp"

namespace kestrin::ipc {

// The key is taken by value: the coroutine may outlive the caller's expression.
// The service's side. Throws AuthenticationFailed (either proof failed), ConnectionLost/ConnectionReset,
// or ProtocolError (an answer byte that is neither accept nor reject).
asio::awaitable<void> authenticate_client(asio::ip::tcp::socket& socket, Bytes key, Duration limit);

// The client's side; throws as above.
asio::awaitable<void> authenticate_to_service(asio::ip::tcp::socket& socket, Bytes key, Duration limit);

}  // namespace kestrin::ipc
