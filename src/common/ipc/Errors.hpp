// The failures of one admin channel exchange, one type per outcome a client or the listener must tell apart.
#pragma once
#include <stdexcept>

namespace kestrin::ipc {

struct ChannelError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Nothing accepted the connection.
struct ConnectionRefused : ChannelError {
  using ChannelError::ChannelError;
};

// One side did not prove the channel key (seen by either side, whichever rejected whom).
struct AuthenticationFailed : ChannelError {
  using ChannelError::ChannelError;
};

// The peer ended the connection, or stayed silent past the time limit, before a complete message.
struct ConnectionLost : ChannelError {
  using ChannelError::ChannelError;
};

// The connection broke (reset, broken pipe) rather than ending in order.
struct ConnectionReset : ConnectionLost {
  using ConnectionLost::ConnectionLost;
};

// The client itself ended the exchange before its answer (see Interrupt).
struct Interrupted : ChannelError {
  using ChannelError::ChannelError;
};

// The peer sent something that is not a message of this channel (bad length, malformed document, bad byte).
struct ProtocolError : ChannelError {
  using ChannelError::ChannelError;
};

}  // namespace kestrin::ipc
