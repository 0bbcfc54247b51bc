// Timed reads and writes of one admin channel connection (coroutines), mapping transport errors to ChannelError.
#pragma once
#include <chrono>
#include <cstdint>
#include <span>

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

namespace kestrin::ipc {

using Duration = std::chrono::steady_clock::duration;

// The completion token of the channel's coroutines: an operation yields its error code with its result instead of
// throwing, so that a timeout or a closed connection can be told apart.
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// Every write leaves at once. The channel's messages are short and each side often writes twice before it reads
// (the accept byte, then the request): with Nagle's algorithm the second write would wait for the acknowledgement
// of the first, which the peer delays by some 40 ms. A socket that refuses the option still works, only slower.
void send_without_delay(asio::ip::tcp::socket& socket);

// Reads exactly buffer.size() bytes within the limit. End of stream or silence: ConnectionLost; a broken
// connection: ConnectionReset.
asio::awaitable<void> read_exact(asio::ip::tcp::socket& socket, std::span<std::uint8_t> buffer, Duration limit);

// Writes all bytes within the limit; failures as for read_exact.
asio::awaitable<void> write_all(asio::ip::tcp::socket& socket, std::span<const std::uint8_t> bytes, Duration limit);

// One frame each way (see Frame.hpp). The limit applies to each read or write; a bad frame is ProtocolError.
asio::awaitable<nlohmann::json> read_frame(asio::ip::tcp::socket& socket, Duration limit);
asio::awaitable<void> write_frame(asio::ip::tcp::socket& socket, const nlohmann::json& mapping, Duration limit);

}  // namespace kestrin::ipc
