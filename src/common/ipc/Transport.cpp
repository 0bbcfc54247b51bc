// Each read or write races a timer; the loser is cancelled. Errors become the channel's exception types.
#include "common/ipc/Transport.hpp"

#include <string>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "common/ipc/Errors.hpp"
#include "common/ipc/Frame.hpp"

namespace kestrin::ipc {
namespace {

using namespace asio::experimental::awaitable_operators;

// Moves exact byte counts and whole JSON frames over a socket, racing each transfer against its
// own timer in timed(). read_exact and write_all supply the asio operation and the word for the
// error text; the frame functions build on them. As the timer starts afresh for each transfer,
// read_frame may take nearly twice the limit: once for the header, once for the document.
[[noreturn]] void throw_transport_error(const asio::error_code& error, const char* what) {
  if (error == asio::error::eof) throw ConnectionLost(std::string("the peer closed the connection while ") + what);
  throw ConnectionReset(std::string("connection failed while ") + what + ": " + error.message());
}

// Runs the transfer against a timer; throws for silence or a failed transfer.
template <typename Transfer>
asio::awaitable<void> timed(asio::ip::tcp::socket& socket, Transfer transfer, Duration limit, const char* what) {
  asio::steady_timer timer(socket.get_executor(), limit);
  auto outcome = co_await (std::move(transfer) || timer.async_wait(use_tuple));
  // Index 1 means the timer won. Part of the data may already have been moved, so the stream can
  // stand in the middle of a message.
  if (outcome.index() == 1) {
    throw ConnectionLost(std::string("the peer stayed silent past the time limit while ") + what);
  }
  // The byte count needs no check: asio's async_read and async_write finish without an error only
  // when the whole buffer is done.
  const auto [error, transferred] = std::get<0>(outcome);
  if (error) throw_transport_error(error, what);
}

}  // namespace

void send_without_delay(asio::ip::tcp::socket& socket) {
  asio::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
}

asio::awaitable<void> read_exact(asio::ip::tcp::socket& socket, std::span<std::uint8_t> buffer, Duration limit) {
  co_await timed(socket, asio::async_read(socket, asio::buffer(buffer.data(), buffer.size()), use_tuple), limit,
                 "reading");
}

asio::awaitable<void> write_all(asio::ip::tcp::socket& socket, std::span<const std::uint8_t> bytes, Duration limit) {
  co_await timed(socket, asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()), use_tuple), limit,
                 "writing");
}

asio::awaitable<nlohmann::json> read_frame(asio::ip::tcp::socket& socket, Duration limit) {
  FrameHeader header;
  co_await read_exact(socket, header, limit);
  // frame_length throws before the string is allocated, which caps it at 64 MiB. A length of 0
  // gives an empty text, which parse_document refuses.
  std::string document(frame_length(header), '\0');
  co_await read_exact(socket, std::span(reinterpret_cast<std::uint8_t*>(document.data()), document.size()), limit);
  co_return parse_document(document);
}

asio::awaitable<void> write_frame(asio::ip::tcp::socket& socket, const nlohmann::json& mapping, Duration limit) {
  // Encoded before anything is written, so a message over the limit sends no bytes. The string
  // lives in the coroutine frame and outlasts the suspended write.
  const std::string frame = encode_frame(mapping);
  co_await write_all(socket, std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()), limit);
}

}  // namespace kestrin::ipc
