// Connections served together: a silent, a half-sent or a never-reading client costs the others nothing, and no
// request, however malformed, ends the channel.
#include <sys/socket.h>

#include "AdminFixture.hpp"
#include "ChannelSupport.hpp"
#include "common/ipc/Client.hpp"
#include "server/admin/Audit.hpp"

namespace kestrin::testing {
namespace {

// Far below the listener's own 10-second limits: a client that waited on another one would fail it.
constexpr auto kGuard = 3s;

// Gives the tests one probe to run while they hold a troublesome connection open: an ordinary
// request on a connection of its own, which has to be answered within `kGuard`.
class Concurrency : public AdminFixture {
 protected:
  bool another_client_is_answered(unsigned short port) {
    return ipc::request(port, key, {{"path", "devices"}}, kGuard).contains("deviceList");
  }
};

TEST_F(Concurrency, ASilentConnectionLeavesTheOthersServed) {
  RunningListener listener(key, *db, state);
  asio::io_context io;
  // Keeping the sockets in the vector holds the connections open during the probe. `io` is
  // declared first because sockets must be destroyed before their io_context.
  std::vector<asio::ip::tcp::socket> silent;
  for (int i = 0; i < 3; ++i) silent.push_back(connected_socket(io, listener.port()));
  EXPECT_TRUE(another_client_is_answered(listener.port()));
}

TEST_F(Concurrency, AHalfSentRequestLeavesTheOthersServed) {
  RunningListener listener(key, *db, state);
  asio::io_context io;
  asio::ip::tcp::socket half = authenticated_socket(io, listener.port(), key);
  // Four length bytes announce 0x40, that is 64, bytes of body, but just the 7 bytes of `{"path"`
  // follow. The explicit size 11 is needed because the text starts with zero bytes, where a plain
  // C string would end.
  asio::write(half, asio::buffer(std::string("\0\0\0\x40{\"path\"", 11)));
  EXPECT_TRUE(another_client_is_answered(listener.port()));
}

TEST_F(Concurrency, AClientThatNeverReadsItsAnswerLeavesTheOthersServed) {
  const std::string imei = register_device();
  json users = json::array();
  // 3000 users make the device's answer far larger than the small receive buffer set below.
  for (int id = 1; id <= 3000; ++id) users.push_back(user(id, "050" + std::to_string(1000000 + id)));
  ask({{"path", "devices/" + imei + "/import_users"}, {"users", users}});
  RunningListener listener(key, *db, state);
  asio::io_context io;
  asio::ip::tcp::socket deaf(io);
  deaf.open(asio::ip::tcp::v4());
  // Set between `open` and `connect`, so that the small buffer already applies when the connection
  // is made.
  deaf.set_option(asio::socket_base::receive_buffer_size(4096));
  deaf.connect({asio::ip::address_v4::loopback(), listener.port()});
  auto done = asio::co_spawn(io, ipc::authenticate_to_service(deaf, key, 30s), asio::use_future);
  // Runs the handshake to its end on this thread. `done.get()` must come after it, as the future
  // would otherwise never become ready; it rethrows a failed handshake.
  io.run();
  done.get();
  const std::string request = ipc::encode_frame({{"path", "devices/" + imei}});
  asio::write(deaf, asio::buffer(request));
  EXPECT_TRUE(another_client_is_answered(listener.port()));
}

// Each case is answered with what was wrong, recorded as failed, and the channel goes on serving.
struct Malformed {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* label;
  json request;
  const char* named;  // a piece of the answer's text
};

// Covers a wrong type, a missing key and a value out of range. "wait" appears twice because 99 is
// a number but refused for its size, while "soon" is refused for its type.
const Malformed kMalformed[] = {
    {"PathNumber", {{"path", 5}}, "'path'"},
    {"PeopleAddWithoutDevices", {{"path", "people/add"}, {"phone", "0501234567"}}, "devices"},
    {"DeviceNameNumber", {{"path", "devices/350000000000011/create"}, {"name", 7}}, "string"},
    {"RenameToNumber", {{"path", "devices/350000000000011/rename"}, {"new_name", 7}}, "string"},
    {"ChangesCursorNumber", {{"path", "changes"}, {"cursor", 5}}, "string"},
    {"ChangesWaitOutOfRange", {{"path", "changes"}, {"wait", 99}}, "'wait'"},
    {"ChangesWaitText", {{"path", "changes"}, {"wait", "soon"}}, "number"},
};

// The fixture already brings the test base class, so the parameter comes from `WithParamInterface`
// and not from `TestWithParam`, which would add a second one.
class MalformedRequest : public Concurrency, public ::testing::WithParamInterface<Malformed> {};

TEST_P(MalformedRequest, IsAnsweredAndTheChannelGoesOn) {
  RunningListener listener(key, *db, state);
  const json answer = ipc::request(listener.port(), key, GetParam().request, kGuard);
  const std::string text = answer.value("info_msg", "");
  EXPECT_TRUE(text.starts_with("Неправильний запит: ")) << answer.dump();
  EXPECT_NE(text.find(GetParam().named), std::string::npos) << text;
  EXPECT_TRUE(another_client_is_answered(listener.port()));
  // Read after the probe was served as well; row 0 must still be the malformed request's, with its
  // outcome in column 5.
  const json audit = admin::audit_rows(*db, {});
  ASSERT_FALSE(audit.empty());
  EXPECT_TRUE(audit[0][5].get<std::string>().starts_with("failed: ")) << audit[0].dump();
}

INSTANTIATE_TEST_SUITE_P(Requests, MalformedRequest, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kestrin::testing
