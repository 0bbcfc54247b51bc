// The admin channel end to end on loopback: authentication both ways, time limits and bad frames.
#include <future>
#include <thread>

#include "AdminFixture.hpp"
#include "ChannelSupport.hpp"
#include "common/ipc/Client.hpp"
#include "common/ipc/Errors.hpp"
#include "common/ipc/Handshake.hpp"
#include "server/admin/AdminKey.hpp"
#include "support/LogCapture.hpp"
#include "support/SyncCountingVfs.hpp"

namespace kestrin::testing {
namespace {

using ipc::Proof;

class Channel : public AdminFixture {};

TEST_F(Channel, AuthenticatedRequestGetsItsResponse) {
  const std::string imei = register_device();
  RunningListener listener(key, *db);
  const json response = ipc::request(listener.port(), key, {{"path", "devices"}});
  ASSERT_EQ(response.at("deviceList").size(), 1u);
  EXPECT_EQ(response["deviceList"][0][1], imei);
}

// What a request writes is on the disk before its response goes out; a request that only reads flushes nothing.
TEST_F(Channel, AWriteIsFlushedToTheDiskBeforeTheResponse) {
  RunningListener listener(key, *db);
  db->sync();
  const auto before = wal_syncs();
  ipc::request(listener.port(), key, {{"path", "devices"}});
  EXPECT_EQ(wal_syncs(), before);
  const json response = ipc::request(listener.port(), key, {{"path", "devices/350000000000077/create"}, {"name", "x"}});
  EXPECT_GT(wal_syncs(), before) << response.dump();
}

TEST_F(Channel, ClientWithWrongKeyIsRejectedAndTheNextClientIsServed) {
  LogCapture log;
  RunningListener listener(key, *db);
  EXPECT_THROW(ipc::request(listener.port(), hash_password_ipc("guess"), {{"path", "devices"}}),
               ipc::AuthenticationFailed);
  EXPECT_TRUE(ipc::request(listener.port(), key, {{"path", "devices"}}).contains("deviceList"));
  EXPECT_TRUE(log.contains(spdlog::level::err, "Authentication failed: the client did not prove the channel key"));
  EXPECT_EQ(log.count(spdlog::level::err), 1u);
}

// A stand-in service on its own thread that runs `serve` on the first connection (its own io_context).
template <typename Serve>
std::future<void> fake_service(asio::ip::tcp::acceptor& acceptor, Serve serve) {
  return std::async(std::launch::async, [&acceptor, serve] {
    asio::io_context own;
    asio::ip::tcp::socket socket = acceptor.accept(own);
    serve(own, socket);
  });
}

TEST_F(Channel, ServiceWithWrongKeyRejectsTheRealClient) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  auto service = fake_service(acceptor, [](asio::io_context& own, asio::ip::tcp::socket& socket) {
    auto done = asio::co_spawn(
        own, ipc::authenticate_client(socket, std::vector<Bytes>{hash_password_ipc("other")}, 30s), asio::use_future);
    own.run();
    EXPECT_THROW(done.get(), ipc::AuthenticationFailed);
  });
  EXPECT_THROW(ipc::request(acceptor.local_endpoint().port(), key, {{"path", "devices"}}), ipc::AuthenticationFailed);
  service.get();
}

TEST_F(Channel, ClientRejectsAServiceThatCannotProveTheKey) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  std::uint8_t verdict = 0;
  auto service = fake_service(acceptor, [&verdict](asio::io_context&, asio::ip::tcp::socket& socket) {
    // Accepts any proof, then proves a different key.
    const ipc::Challenge service_challenge = ipc::random_challenge();
    asio::write(socket, asio::buffer(service_challenge));
    std::array<std::uint8_t, 64> answer{};
    asio::read(socket, asio::buffer(answer));
    ipc::Challenge client_challenge;
    std::copy_n(answer.begin(), 32, client_challenge.begin());
    const Proof proof =
        ipc::make_proof(hash_password_ipc("other"), ipc::Prover::service, service_challenge, client_challenge);
    asio::write(socket, asio::buffer(&ipc::kAccept, 1));
    asio::write(socket, asio::buffer(proof));
    asio::read(socket, asio::buffer(&verdict, 1));
  });
  EXPECT_THROW(ipc::request(acceptor.local_endpoint().port(), key, {{"path", "devices"}}), ipc::AuthenticationFailed);
  service.get();
  EXPECT_EQ(verdict, ipc::kReject);
}

TEST_F(Channel, ClientRejectsItsOwnProofReflectedAsTheServiceProof) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  auto service = fake_service(acceptor, [](asio::io_context&, asio::ip::tcp::socket& socket) {
    asio::write(socket, asio::buffer(ipc::random_challenge()));
    std::array<std::uint8_t, 64> answer{};
    asio::read(socket, asio::buffer(answer));
    asio::write(socket, asio::buffer(&ipc::kAccept, 1));
    asio::write(socket, asio::buffer(answer.data() + 32, 32));
    std::uint8_t verdict = 0;
    asio::read(socket, asio::buffer(&verdict, 1));
    EXPECT_EQ(verdict, ipc::kReject);
  });
  EXPECT_THROW(ipc::request(acceptor.local_endpoint().port(), key, {{"path", "devices"}}), ipc::AuthenticationFailed);
  service.get();
}

TEST_F(Channel, NothingListeningIsConnectionRefused) {
  EXPECT_THROW(ipc::request(free_port(), key, {{"path", "devices"}}), ipc::ConnectionRefused);
}

TEST_F(Channel, ServiceClosingWithoutResponseIsConnectionLost) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  auto service = fake_service(acceptor, [this](asio::io_context& own, asio::ip::tcp::socket& socket) {
    auto done = asio::co_spawn(own, ipc::authenticate_client(socket, std::vector<Bytes>{key}, 30s), asio::use_future);
    own.run();
    done.get();
    std::array<std::uint8_t, 4> header{};
    asio::read(socket, asio::buffer(header));
  });
  EXPECT_THROW(ipc::request(acceptor.local_endpoint().port(), key, {{"path", "devices"}}), ipc::ConnectionLost);
  service.get();
}

// Silence, before or after the handshake, ends that connection after the limit; the next client is served.
TEST_F(Channel, SilentClientTimesOutWhileTheNextClientIsServed) {
  for (const bool authenticate_first : {false, true}) {
    LogCapture log;
    RunningListener listener(key, *db, 300ms);
    asio::io_context io;
    asio::ip::tcp::socket silent =
        authenticate_first ? authenticated_socket(io, listener.port(), key) : connected_socket(io, listener.port());
    EXPECT_TRUE(ipc::request(listener.port(), key, {{"path", "devices"}}).contains("deviceList"));
    if (authenticate_first) {
      EXPECT_TRUE(closed_without_answer(silent));
    }
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LoggedLine& line) {
      return line.level == spdlog::level::err &&
             line.text.starts_with("The peer closed the connection before a complete message\n");
    })) << "authenticated first: " << authenticate_first;
  }
}

// One connection served by a listener on this thread while a raw client writes `bytes` after the handshake.
struct RawExchange {
  std::exception_ptr listener_failure;
  bool answered = true;
};

RawExchange serve_raw(const Bytes& key, SQLiteConnClass& db, const std::string& bytes, bool reset_after = false) {
  admin::AdminListener listener(key, db, 0);
  auto client = std::async(std::launch::async, [&, port = listener.port()] {
    asio::io_context io;
    asio::ip::tcp::socket socket = authenticated_socket(io, port, key);
    asio::write(socket, asio::buffer(bytes));
    if (reset_after) {
      socket.set_option(asio::socket_base::linger(true, 0));
      socket.close();
      return false;
    }
    socket.shutdown(asio::socket_base::shutdown_send);
    return !closed_without_answer(socket);
  });
  RawExchange outcome;
  try {
    listener.serve_one_connection();
  } catch (...) {
    outcome.listener_failure = std::current_exception();
  }
  outcome.answered = client.get();
  return outcome;
}

TEST_F(Channel, OversizedLengthPrefixIsRefusedAsAFailedRequest) {
  const RawExchange outcome = serve_raw(key, *db, std::string("\x7f\xff\xff\xff{}", 6));
  EXPECT_FALSE(outcome.answered);
  ASSERT_TRUE(outcome.listener_failure);
  EXPECT_THROW(std::rethrow_exception(outcome.listener_failure), ipc::ProtocolError);
}

TEST_F(Channel, MalformedJsonIsAFailedRequestNotACrash) {
  for (const std::string document : {"{\"path\": ", "[\"devices\"]", "not json at all"}) {
    const std::string frame = std::string({0, 0, 0, static_cast<char>(document.size())}) + document;
    const RawExchange outcome = serve_raw(key, *db, frame);
    EXPECT_FALSE(outcome.answered) << document;
    ASSERT_TRUE(outcome.listener_failure) << document;
    EXPECT_THROW(std::rethrow_exception(outcome.listener_failure), ipc::ProtocolError);
  }
}

TEST_F(Channel, RequestCutShortGoesOnWithTheNextConnection) {
  LogCapture log;
  const RawExchange outcome = serve_raw(key, *db, std::string("\0\0\0\x40{\"path\"", 11));
  EXPECT_FALSE(outcome.listener_failure);
  EXPECT_FALSE(outcome.answered);
  EXPECT_EQ(log.count(spdlog::level::err), 1u);
}

TEST_F(Channel, ResetWhileTheRequestIsReadEndsTheListener) {
  const RawExchange outcome = serve_raw(key, *db, std::string("\0\0\0\x40{\"path\"", 11), true);
  ASSERT_TRUE(outcome.listener_failure);
  EXPECT_THROW(std::rethrow_exception(outcome.listener_failure), ipc::ConnectionReset);
}

TEST_F(Channel, ResetDuringTheHandshakeDoesNotEndTheListener) {
  admin::AdminListener listener(key, *db, 0);
  auto client = std::async(std::launch::async, [port = listener.port()] {
    asio::io_context io;
    asio::ip::tcp::socket socket = connected_socket(io, port);
    std::array<std::uint8_t, 32> challenge{};
    asio::read(socket, asio::buffer(challenge));
    asio::write(socket, asio::buffer(challenge.data(), 10));
    socket.set_option(asio::socket_base::linger(true, 0));
    socket.close();
  });
  EXPECT_NO_THROW(listener.serve_one_connection());
  client.get();
}

TEST_F(Channel, PasswordChangeKeepsTheOldKeyOnTheRunningChannel) {
  RunningListener listener(key, *db);
  const json changed = ipc::request(
      listener.port(), key, {{"path", "change_password"}, {"password", kPassword}, {"new_password", "a new one"}});
  EXPECT_EQ(changed, json({{"message", "Пароль змінено"}}));
  EXPECT_TRUE(ipc::request(listener.port(), key, {{"path", "devices"}}).contains("deviceList"));
  EXPECT_THROW(ipc::request(listener.port(), hash_password_ipc("a new one"), {{"path", "devices"}}),
               ipc::AuthenticationFailed);
  EXPECT_EQ(admin::stored_key(*db, "admin"), hash_password_ipc("a new one"));
}

}  // namespace
}  // namespace kestrin::testing
