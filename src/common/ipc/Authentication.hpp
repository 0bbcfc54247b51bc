// Both sides of the admin channel handshake. The service challenges first:
//   S->C cs | C->S cc || proof_C | S->C reject, or accept || proof_S | C->S accept or reject.
#pragma once
#include <cstddef>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "common/Bytes.hpp"
#include "common/ipc/Transport.hpp"

namespace kestrin::ipc {

// Keys are taken by value: the coroutine may outlive the caller's expression.
// The service's side, with the keys of every account that may log in: returns the index of the key whose proof
// the client gave (the bytes on the wire are those of a single key). Throws AuthenticationFailed (no key
// verifies the client's proof, or the client rejected the service's), ConnectionLost/ConnectionReset, or
// ProtocolError (an answer byte that is neither accept nor reject).
asio::awaitable<std::size_t> authenticate_client(asio::ip::tcp::socket& socket, std::vector<Bytes> keys,
                                                 Duration limit);

// The client's side; throws as above.
asio::awaitable<void> authenticate_to_service(asio::ip::tcp::socket& socket, Bytes key, Duration limit);

}  // namespace kestrin::ipc
