// The floor of the LifePulse path: a minimal Asio server on one thread that only reads frames and answers each
// non-idle one with the common reply 0x00. LoadBenchMinServer PORT; stops on SIGINT/SIGTERM.
#include <cstdio>
#include <cstdlib>

#include <asio.hpp>

namespace {

using asio::ip::tcp;

asio::awaitable<void> answer(tcp::socket socket) {
  static constexpr std::uint8_t reply[] = {0x01, 0x00};
  std::uint8_t body[255];
  try {
    for (;;) {
      std::uint8_t length = 0;
      co_await asio::async_read(socket, asio::buffer(&length, 1), asio::use_awaitable);
      if (length == 0) continue;
      co_await asio::async_read(socket, asio::buffer(body, length), asio::use_awaitable);
      co_await asio::async_write(socket, asio::buffer(reply), asio::use_awaitable);
    }
  } catch (const std::exception&) {
    // The device went away.
  }
}

// A failed accept (a connection reset while it waited, or no descriptor left) is reported and the loop goes on.
asio::awaitable<void> listen(tcp::acceptor& acceptor) {
  for (;;) {
    asio::error_code error;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
    if (error) {
      std::fprintf(stderr, "accept failed: %s\n", error.message().c_str());
      continue;
    }
    asio::co_spawn(acceptor.get_executor(), answer(std::move(socket)), asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: LoadBenchMinServer PORT\n");
    return 2;
  }
  try {
    asio::io_context io;
    tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::atoi(argv[1]))});
    acceptor.listen(asio::socket_base::max_listen_connections);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const asio::error_code&, int) { io.stop(); });
    asio::co_spawn(io, listen(acceptor), asio::detached);
    std::printf("listening on %s\n", argv[1]);
    std::fflush(stdout);
    io.run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "LoadBenchMinServer: %s\n", error.what());
    return 1;
  }
  return 0;
}
