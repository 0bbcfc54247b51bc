// The response cache: unchanged polled lists come back empty; device lists, messages and config always in full.
#include "AdminFixture.hpp"
#include "ChannelSupport.hpp"
#include "common/ipc/Client.hpp"
#include "common/ipc/Errors.hpp"
#include "server/admin/IPC_server.hpp"
#include "server/admin/ResponseCache.hpp"
#include "support/LogCapture.hpp"

namespace kestrin::testing {
namespace {

// Each key gets its own cache and the same response twice. A second answer of json::object(),
// which a repeated users_1 response gets, would mean that the key had been cached.
TEST(ResponseCache, KeysThatAreAlwaysSentInFull) {
  for (const char* key : {"status_msg", "info_msg", "deviceList", "message", "config", "messages", "cursor"}) {
    admin::ResponseCache cache;
    const json response{{key, "x"}};
    EXPECT_EQ(cache.filter(response), response) << key;
    EXPECT_EQ(cache.filter(response), response) << key;
  }
}

// The slot proposed to an operator who opens the user editor twice running is answered twice.
TEST(ResponseCache, AProposedSlotIsAlwaysSentInFull) {
  admin::ResponseCache cache;
  const json proposal{{"free_slot_350000000000001", 6}};
  EXPECT_EQ(cache.filter(proposal), proposal);
  EXPECT_EQ(cache.filter(proposal), proposal);
  // Beside another key, free_slot_users gets no exemption. The pair is sent in full the first time
  // because it differs from what went before, and its exact repeat on the next line comes back
  // empty.
  EXPECT_EQ(cache.filter({{"free_slot_users", {1}}, {"users_1", {1}}}), json({{"free_slot_users", {1}}, {"users_1", {1}}}));
  EXPECT_EQ(cache.filter({{"free_slot_users", {1}}, {"users_1", {1}}}), json::object())
      << "only an answer that is a proposal alone";
}

// The sequence shows that a response is compared with the last one alone. {1, 2} is sent, its
// repeat is empty, and {1, 3} differs and is sent. The events_1 answer then takes its place, so
// the second {1, 3} is sent in full although the cache has seen that value before.
TEST(ResponseCache, ComparesWholeMappingsByValue) {
  admin::ResponseCache cache;
  EXPECT_EQ(cache.filter({{"users_1", {1, 2}}}), json({{"users_1", {1, 2}}}));
  EXPECT_EQ(cache.filter({{"users_1", {1, 2}}}), json::object());
  EXPECT_EQ(cache.filter({{"users_1", {1, 3}}}), json({{"users_1", {1, 3}}}));
  EXPECT_EQ(cache.filter({{"events_1", json::array()}}), json({{"events_1", json::array()}}));
  EXPECT_EQ(cache.filter({{"users_1", {1, 3}}}), json({{"users_1", {1, 3}}}));
}

class Cache : public AdminFixture {
 protected:
  // Every test starts with one device that has the single user 7. The user is added before any
  // listener exists, so no listener's cache has seen this request.
  void SetUp() override {
    AdminFixture::SetUp();
    imei = register_device();
    ask(with_path(user(7, "0501234567"), "devices/" + imei + "/add_user"));
  }
  // Each poll is a separate ipc::request, so an empty second answer shows that the listener's side
  // remembers what it sent from one request to the next.
  json poll(unsigned short port, const std::string& path) { return ipc::request(port, key, {{"path", path}}); }
  std::string imei;
};

// The user counts trace the cache: 1 user in full, nothing for the repeat, then 2 once user 8 has
// changed the list. at() throws when the key is missing, so an answer wrongly left empty fails the
// test.
TEST_F(Cache, SecondIdenticalUsersPollIsEmpty) {
  RunningListener listener(key, *db, state);
  EXPECT_EQ(poll(listener.port(), "devices/" + imei).at("users_" + imei).size(), 1u);
  EXPECT_EQ(poll(listener.port(), "devices/" + imei), json::object());
  ask(with_path(user(8, "0507654321"), "devices/" + imei + "/add_user"));
  EXPECT_EQ(poll(listener.port(), "devices/" + imei).at("users_" + imei).size(), 2u);
}

TEST_F(Cache, DeviceListIsAlwaysSentInFull) {
  RunningListener listener(key, *db, state);
  const json first = poll(listener.port(), "devices");
  EXPECT_EQ(first.at("deviceList").size(), 1u);
  EXPECT_EQ(poll(listener.port(), "devices"), first);
}

TEST_F(Cache, PiggyBackedMessageForcesTheFullResponse) {
  RunningListener listener(key, *db, state);
  // This poll fills the cache. Without the message appended next, the identical second poll would
  // be answered with an empty object.
  const json list = poll(listener.port(), "devices/" + imei).at("users_" + imei);
  state.messenger.append("GUI", DeviceMessage{"info_msg", "Баланс: 10.00"});
  EXPECT_EQ(poll(listener.port(), "devices/" + imei), json({{"users_" + imei, list}, {"info_msg", "Баланс: 10.00"}}));
}

TEST_F(Cache, RecreatedListenerStartsWithAnEmptyCache) {
  // The listener is destroyed at the end of each pass while db and state live on. A full first
  // answer in the second pass therefore shows that the cache belongs to the listener and not to
  // the shared state.
  for (int listener_number = 0; listener_number < 2; ++listener_number) {
    RunningListener listener(key, *db, state);
    EXPECT_TRUE(poll(listener.port(), "devices/" + imei).contains("users_" + imei)) << listener_number;
    EXPECT_EQ(poll(listener.port(), "devices/" + imei), json::object()) << listener_number;
  }
}

// The request, retried while the re-created listener is not yet up. A connection that lands in the old
// listener's backlog while that listener closes is reset: that counts as "not up yet" too.
json request_when_up(unsigned short port, const Bytes& key, const json& request) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    try {
      return ipc::request(port, key, request);
    } catch (const ipc::ChannelError& error) {
      // Only these two errors mean that it is worth trying again. Any other ChannelError is
      // rethrown at once, so a real failure is not hidden behind 60 seconds of retries.
      const bool not_up = dynamic_cast<const ipc::ConnectionRefused*>(&error) != nullptr ||
                          dynamic_cast<const ipc::ConnectionReset*>(&error) != nullptr;
      // The bare throw passes on the caught error with its own type, so after the deadline the
      // caller sees the last refusal or reset itself.
      if (!not_up || std::chrono::steady_clock::now() > deadline) throw;
      std::this_thread::yield();
    }
  }
}

// A request the database refuses is answered as a bad request; the listener, and its cache, go on.
TEST_F(Cache, ARequestTheDatabaseRefusesLeavesTheListenerAndItsCache) {
  const unsigned short port = free_port();
  // The thread uses locals and fixture members by reference. It is declared after port, so its
  // destructor, which requests the stop and joins, runs while they all still exist.
  std::jthread thread([&](std::stop_token stop) { run_gui_IPC(key, *db, state, port, 10ms, stop); });
  const json users_poll{{"path", "devices/" + imei}};
  EXPECT_TRUE(request_when_up(port, key, users_poll).contains("users_" + imei));
  EXPECT_EQ(request_when_up(port, key, users_poll), json::object());

  // With the users table gone for a moment, the handler fails: the request is answered as a bad one.
  db->execute("DROP TABLE device_users");
  // From here on the requests go out without a retry. If the refusal had taken the listener down
  // even briefly, a refused or reset connection would fail the test.
  const json refused = ipc::request(port, key, users_poll);
  EXPECT_TRUE(refused.value("info_msg", "").starts_with("Неправильний запит: ")) << refused.dump();
  users::create_users_table(*db);
  EXPECT_TRUE(ipc::request(port, key, users_poll).contains("users_" + imei)) << "the refusal was the last answer";
  EXPECT_EQ(ipc::request(port, key, users_poll), json::object()) << "the same listener, its cache kept";
}

// Both checks poll devices, whose list is sent in full every time, so the test says nothing about
// the cache after a bad frame.
TEST_F(Cache, AMalformedFrameEndsItsConnectionAndTheServiceGoesOn) {
  const unsigned short port = free_port();
  std::jthread thread([&](std::stop_token stop) { run_gui_IPC(key, *db, state, port, 10ms, stop); });
  EXPECT_TRUE(request_when_up(port, key, {{"path", "devices"}}).contains("deviceList"));
  {
    asio::io_context io;
    asio::ip::tcp::socket socket = authenticated_socket(io, port, key);
    // The length 9 is given because the literal starts with zero bytes and would otherwise be read
    // as an empty string. It is 4 bytes of length prefix holding 5, then five braces: the frame is
    // complete, and only its JSON is bad.
    asio::write(socket, asio::buffer(std::string("\0\0\0\x05{{{{{", 9)));
    EXPECT_TRUE(closed_without_answer(socket));
  }
  // A retry is allowed here, unlike after the database refusal: the service has to answer again,
  // but it may need a moment to come back.
  EXPECT_TRUE(request_when_up(port, key, {{"path", "devices"}}).contains("deviceList"));
}

}  // namespace
}  // namespace kestrin::testing
