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

// Adds nothing to the fixture, but gives these tests their name and serves as the base of
// RawRequest.
class Channel : public AdminFixture {};

TEST_F(Channel, AuthenticatedRequestGetsItsResponse) {
  const std::string imei = register_device();
  RunningListener listener(key, *db, state);
  const json response = ipc::request(listener.port(), key, {{"path", "devices"}});
  // An ASSERT, because the next line indexes the first row and must not run on an empty list.
  ASSERT_EQ(response.at("deviceList").size(), 1u);
  EXPECT_EQ(response["deviceList"][0][1], imei);
}

// What a request writes is on the disk before its response goes out; a request that only reads flushes nothing.
TEST_F(Channel, AWriteIsFlushedToTheDiskBeforeTheResponse) {
  RunningListener listener(key, *db, state);
  // Flushes whatever registration and start-up have left unwritten. Otherwise the read-only
  // request could be blamed for a sync that belongs to earlier writes.
  db->sync();
  const auto before = wal_syncs();
  ipc::request(listener.port(), key, {{"path", "devices"}});
  EXPECT_EQ(wal_syncs(), before);
  const json response = ipc::request(listener.port(), key, {{"path", "devices/350000000000077/create"}, {"name", "x"}});
  // The count is taken as soon as the response has arrived, with no waiting, so a flush made only
  // after answering could be missed and would fail here.
  EXPECT_GT(wal_syncs(), before) << response.dump();
}

TEST_F(Channel, ClientWithWrongKeyIsRejectedAndTheNextClientIsServed) {
  // Declared before the listener, so the capture is still in place while the listener shuts down.
  LogCapture log;
  RunningListener listener(key, *db, state);
  EXPECT_THROW(ipc::request(listener.port(), hash_password_ipc("guess"), {{"path", "devices"}}),
               ipc::AuthenticationFailed);
  EXPECT_TRUE(ipc::request(listener.port(), key, {{"path", "devices"}}).contains("deviceList"));
  EXPECT_TRUE(log.contains(spdlog::level::err, "Authentication failed: the client did not prove the channel key"));
  // Exactly one error line: the rejection is logged once, and the good request after it adds none.
  EXPECT_EQ(log.count(spdlog::level::err), 1u);
}

// A stand-in service on its own thread that runs `serve` on the first connection (its own io_context).
template <typename Serve>
std::future<void> fake_service(asio::ip::tcp::acceptor& acceptor, Serve serve) {
  // The acceptor is held by reference and must outlive the future, whose destructor waits for the
  // thread. Callers therefore declare the acceptor first. They also call get(), which passes on an
  // exception thrown in the thread.
  return std::async(std::launch::async, [&acceptor, serve] {
    asio::io_context own;
    asio::ip::tcp::socket socket = acceptor.accept(own);
    serve(own, socket);
  });
}

// Here the service side is the real handshake code, holding a different key. The failure must show
// at both ends: authenticate_client throws in the thread and ipc::request throws in the test.
TEST_F(Channel, ServiceWithWrongKeyRejectsTheRealClient) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  auto service = fake_service(acceptor, [](asio::io_context& own, asio::ip::tcp::socket& socket) {
    auto done = asio::co_spawn(
        own, ipc::authenticate_client(socket, std::vector<Bytes>{hash_password_ipc("other")}, 30s), asio::use_future);
    // co_spawn only queues the coroutine. run() carries it to its end, and only then can
    // done.get() return or throw without blocking for good.
    own.run();
    EXPECT_THROW(done.get(), ipc::AuthenticationFailed);
  });
  EXPECT_THROW(ipc::request(acceptor.local_endpoint().port(), key, {{"path", "devices"}}), ipc::AuthenticationFailed);
  service.get();
}

TEST_F(Channel, ClientRejectsAServiceThatCannotProveTheKey) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  // Written by the service thread and read after service.get(), which orders the two accesses.
  std::uint8_t verdict = 0;
  auto service = fake_service(acceptor, [&verdict](asio::io_context&, asio::ip::tcp::socket& socket) {
    // Accepts any proof, then proves a different key.
    const ipc::Challenge service_challenge = ipc::random_challenge();
    asio::write(socket, asio::buffer(service_challenge));
    // The client's answer is 64 bytes: its own 32-byte challenge, then its 32-byte proof. The
    // proof is ignored here, but it has to be read so that the next bytes on the connection are
    // the verdict.
    std::array<std::uint8_t, 64> answer{};
    asio::read(socket, asio::buffer(answer));
    ipc::Challenge client_challenge;
    std::copy_n(answer.begin(), 32, client_challenge.begin());
    // The role and both challenges are right and only the key differs, so the client can refuse
    // this proof for no other reason.
    const Proof proof =
        ipc::make_proof(hash_password_ipc("other"), ipc::Prover::service, service_challenge, client_challenge);
    asio::write(socket, asio::buffer(&ipc::kAccept, 1));
    asio::write(socket, asio::buffer(proof));
    // The client sends its verdict even when it refuses, so the service learns of the failure
    // instead of just losing the connection.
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
    // Bytes 32 to 63 are the client's own proof, made with the right key in this very exchange.
    // Only the role that goes into make_proof tells it from a service proof; without that, a peer
    // with no key could pass by echoing.
    asio::write(socket, asio::buffer(answer.data() + 32, 32));
    std::uint8_t verdict = 0;
    asio::read(socket, asio::buffer(&verdict, 1));
    EXPECT_EQ(verdict, ipc::kReject);
  });
  EXPECT_THROW(ipc::request(acceptor.local_endpoint().port(), key, {{"path", "devices"}}), ipc::AuthenticationFailed);
  service.get();
}

TEST_F(Channel, NothingListeningIsConnectionRefused) {
  // free_port closes its probe before returning, so nothing is listening on the port when the
  // request tries it.
  EXPECT_THROW(ipc::request(free_port(), key, {{"path", "devices"}}), ipc::ConnectionRefused);
}

TEST_F(Channel, ServiceClosingWithoutResponseIsConnectionLost) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  auto service = fake_service(acceptor, [this](asio::io_context& own, asio::ip::tcp::socket& socket) {
    auto done = asio::co_spawn(own, ipc::authenticate_client(socket, std::vector<Bytes>{key}, 30s), asio::use_future);
    own.run();
    // Rethrows a failed handshake, which would then surface at service.get() instead of passing
    // for the lost connection that the test expects.
    done.get();
    std::array<std::uint8_t, 4> header{};
    // Reads just the 4-byte length of the request. The socket closes as the thread finishes, after
    // a good handshake but without a byte of response.
    asio::read(socket, asio::buffer(header));
  });
  EXPECT_THROW(ipc::request(acceptor.local_endpoint().port(), key, {{"path", "devices"}}), ipc::ConnectionLost);
  service.get();
}

// Silence, before or after the handshake, ends that connection after the limit; the next client is served.
TEST_F(Channel, SilentClientTimesOutWhileTheNextClientIsServed) {
  for (const bool authenticate_first : {false, true}) {
    LogCapture log;
    RunningListener listener(key, *db, state, 300ms);
    asio::io_context io;
    // The silent peer connects first and stays open while the next request is served, so one idle
    // connection must not hold up the others.
    asio::ip::tcp::socket silent =
        authenticate_first ? authenticated_socket(io, listener.port(), key) : connected_socket(io, listener.port());
    EXPECT_TRUE(ipc::request(listener.port(), key, {{"path", "devices"}}).contains("deviceList"));
    // The service speaks first. Its challenge has to be read here, or closed_without_answer would
    // take the first byte of it for an answer. In the other case the handshake has already
    // consumed it.
    if (!authenticate_first) {
      std::array<std::uint8_t, ipc::kChallengeLength> challenge{};
      asio::read(silent, asio::buffer(challenge));
    }
    EXPECT_TRUE(closed_without_answer(silent));
    const auto lines = log.lines();
    // A connection ended by the time limit is logged with the same text as one that the peer
    // closed.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LoggedLine& line) {
      return line.level == spdlog::level::err &&
             line.text.starts_with("The peer closed the connection before a complete message\n");
    })) << "authenticated first: " << authenticate_first;
  }
}

// A raw client writes bytes after the handshake (and may reset the connection): it gets no answer, and the
// listener goes on serving the next client. The connection's time limit is far past the test's own, so the
// connection must end because of what was read, not at the limit.
struct RawCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* label;
  // Built with an explicit length, since most of the cases start with zero bytes, which would end
  // a plain C string.
  std::string bytes;
  bool reset_after = false;
};

// The first 4 bytes are the length, highest byte first. The oversized case announces 0x7fffffff,
// or 2147483647 bytes, and sends 2. CutJson, NotAnObject and NotJson give true lengths (9, 11 and
// 15), so the frame is whole and its content is at fault. The last two announce 0x40, or 64 bytes,
// and send 7.
const RawCase kRawCases[] = {
    {"OversizedLengthPrefix", std::string("\x7f\xff\xff\xff{}", 6)},
    {"CutJson", std::string("\0\0\0\x09{\"path\": ", 13)},
    {"NotAnObject", std::string("\0\0\0\x0b[\"devices\"]", 15)},
    {"NotJson", std::string("\0\0\0\x0fnot json at all", 19)},
    {"RequestCutShort", std::string("\0\0\0\x40{\"path\"", 11)},
    {"ResetWhileTheRequestIsRead", std::string("\0\0\0\x40{\"path\"", 11), true},
};

class RawRequest : public Channel, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawRequest, GetsNoAnswerAndTheNextClientIsServed) {
  RunningListener listener(key, *db, state, 1h);
  asio::io_context io;
  asio::ip::tcp::socket socket = authenticated_socket(io, listener.port(), key);
  asio::write(socket, asio::buffer(GetParam().bytes));
  if (GetParam().reset_after) {
    // Lingering for zero seconds makes close() reset the connection instead of ending it in order.
    // Nothing can be read after that, so this case checks only that the next client is served.
    socket.set_option(asio::socket_base::linger(true, 0));
    socket.close();
  } else {
    // Closes only the sending side. The service sees the end of the data, which is what ends
    // RequestCutShort, while this side can still read and notice an unwanted answer.
    socket.shutdown(asio::socket_base::shutdown_send);
    EXPECT_TRUE(closed_without_answer(socket));
  }
  EXPECT_TRUE(ipc::request(listener.port(), key, {{"path", "devices"}}).contains("deviceList"));
}

INSTANTIATE_TEST_SUITE_P(Frames, RawRequest, ::testing::ValuesIn(kRawCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Channel, ResetDuringTheHandshakeDoesNotEndTheListener) {
  RunningListener listener(key, *db, state);
  {
    asio::io_context io;
    asio::ip::tcp::socket socket = connected_socket(io, listener.port());
    std::array<std::uint8_t, 32> challenge{};
    asio::read(socket, asio::buffer(challenge));
    // Sends 10 of the 64 bytes that the service expects and then resets, so the service is caught
    // in the middle of its read. The values do not matter, as the answer never becomes complete.
    asio::write(socket, asio::buffer(challenge.data(), 10));
    socket.set_option(asio::socket_base::linger(true, 0));
    socket.close();
  }
  EXPECT_TRUE(ipc::request(listener.port(), key, {{"path", "devices"}}).contains("deviceList"));
}

// The listener goes on with the key it was started with. After the change the old key is still
// accepted and the new one refused, although the database already holds the new one, as the last
// check shows.
TEST_F(Channel, PasswordChangeKeepsTheOldKeyOnTheRunningChannel) {
  RunningListener listener(key, *db, state);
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
