// Both ends of the admin channel turn Nagle's algorithm off: each side writes twice before it reads (the accept
// byte, then a message), and the second write must not wait for the peer's delayed acknowledgement. The sockets are
// found in this process by their addresses and asked for the option itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <charconv>
#include <filesystem>
#include <future>
#include <optional>

#include "AdminFixture.hpp"
#include "ChannelSupport.hpp"
#include "common/ipc/Client.hpp"
#include "common/ipc/Errors.hpp"
#include "common/ipc/Handshake.hpp"
#include "support/LogCapture.hpp"

namespace kestrin::testing {
namespace {

using asio::ip::tcp;

std::optional<tcp::endpoint> endpoint_of(int fd, int (*query)(int, sockaddr*, socklen_t*)) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (query(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET) return {};
  return tcp::endpoint(asio::ip::address_v4(ntohl(address.sin_addr.s_addr)), ntohs(address.sin_port));
}

// The descriptor of this process's TCP socket that joins `local` to `remote`; nullopt when there is none.
std::optional<int> socket_between(const tcp::endpoint& local, const tcp::endpoint& remote) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const std::string name = entry.path().filename().string();
    int fd = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{}) continue;
    if (endpoint_of(fd, ::getsockname) == local && endpoint_of(fd, ::getpeername) == remote) return fd;
  }
  return std::nullopt;
}

// The TCP_NODELAY flag of the socket that joins `local` to `remote`; nullopt when there is no such socket.
std::optional<bool> no_delay(const tcp::endpoint& local, const tcp::endpoint& remote) {
  const std::optional<int> fd = socket_between(local, remote);
  if (!fd) return std::nullopt;
  int flag = 0;
  socklen_t length = sizeof flag;
  if (::getsockopt(*fd, IPPROTO_TCP, TCP_NODELAY, &flag, &length) != 0) return std::nullopt;
  return flag != 0;
}

class SendWithoutDelay : public AdminFixture {};

// A stand-in service reads the client's answer to its challenge: by then the client has written, so its socket
// holds the option it writes with. The stand-in's own socket, left as the system makes it, shows the check tells
// the two apart.
TEST_F(SendWithoutDelay, TheClientsSocketSendsWithoutDelay) {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  auto client = std::async(std::launch::async, [this, port = acceptor.local_endpoint().port()] {
    return ipc::request(port, key, {{"path", "devices"}});
  });
  tcp::socket service = acceptor.accept();
  asio::write(service, asio::buffer(ipc::random_challenge()));
  std::array<std::uint8_t, ipc::kChallengeLength + ipc::kProofLength> answer{};
  asio::read(service, asio::buffer(answer));

  EXPECT_EQ(no_delay(service.remote_endpoint(), service.local_endpoint()), true);
  EXPECT_EQ(no_delay(service.local_endpoint(), service.remote_endpoint()), false);
  service.close();
  EXPECT_THROW(client.get(), ipc::ConnectionLost);
}

// The listener writes its challenge on the accepted socket; once the challenge has come, the option is set.
TEST_F(SendWithoutDelay, TheListenersSocketSendsWithoutDelay) {
  LogCapture log;  // the connection below ends before the handshake: the listener logs it and goes on
  RunningListener listener(key, *db, state);
  asio::io_context io;
  tcp::socket console = connected_socket(io, listener.port());
  ipc::Challenge challenge{};
  asio::read(console, asio::buffer(challenge));

  EXPECT_EQ(no_delay(console.remote_endpoint(), console.local_endpoint()), true);
  EXPECT_EQ(no_delay(console.local_endpoint(), console.remote_endpoint()), false);
  console.close();
  EXPECT_TRUE(ipc::request(listener.port(), key, {{"path", "devices"}}).contains("deviceList"));
}

}  // namespace
}  // namespace kestrin::testing
