// Raw peers for channel tests: an authenticated socket to write arbitrary bytes, and helpers around threads.
#pragma once
#include <array>
#include <chrono>
#include <future>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include "common/Bytes.hpp"
#include "common/ipc/Authentication.hpp"

namespace kestrin::testing {

using namespace std::chrono_literals;

inline asio::ip::tcp::socket connected_socket(asio::io_context& io, unsigned short port) {
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), port});
  return socket;
}

// A connection that has passed the handshake with the key; the caller writes whatever it likes next.
inline asio::ip::tcp::socket authenticated_socket(asio::io_context& io, unsigned short port, const Bytes& key) {
  asio::ip::tcp::socket socket = connected_socket(io, port);
  auto done = asio::co_spawn(io, ipc::authenticate_to_service(socket, key, 30s), asio::use_future);
  io.run();
  io.restart();
  done.get();
  return socket;
}

// True when the service closed (or reset) the connection without sending a byte more.
inline bool closed_without_answer(asio::ip::tcp::socket& socket) {
  std::array<std::uint8_t, 1> byte{};
  asio::error_code error;
  asio::read(socket, asio::buffer(byte), error);
  return error == asio::error::eof || error == asio::error::connection_reset;
}

// A loopback port that was free a moment ago.
inline unsigned short free_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
  return probe.local_endpoint().port();
}

}  // namespace kestrin::testing
