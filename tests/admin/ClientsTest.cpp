// Each client its own answers and messages: clients that send an id never take each other's and get every waiting
// message at once, as `messages`; a client without an id gets the shared cache and "GUI" queue as before ids
// existed; clients are bounded and forgotten when idle.
#include "AdminFixture.hpp"
#include "common/ipc/Client.hpp"
#include "common/ipc/ClientId.hpp"

namespace kestrin::testing {
namespace {

// Exercises what the service remembers per client on two levels: `Clients` sends whole requests,
// through a listener or `ask`, while the `ClientSessions` fixture calls the session store directly
// with a clock the tests move. A request both reads and changes that memory: it makes its client
// known, leaves out of the answer what was already sent, and takes waiting messages. So the order
// of polls is part of a test, and a repeated poll is a check in itself. Messages enter through
// `deliver`, and a client must be known before that call to get its copy.
class Clients : public AdminFixture {
 protected:
  void SetUp() override {
    AdminFixture::SetUp();
    imei = register_device();
    ask(with_path(user(7, "0501234567"), "devices/" + imei + "/add_user"));
  }
  json poll(unsigned short port, const std::string& client) {
    json request{{"path", "devices/" + imei}};
    // An empty `client` leaves the key out altogether, so the request has no id rather than an
    // empty one.
    if (!client.empty()) request["client"] = client;
    return ipc::request(port, key, request);
  }
  std::string imei;
};

TEST_F(Clients, TwoClientsOnOneDeviceBothGetTheUsersAndTheBalance) {
  RunningListener listener(key, *db, state);
  const std::string first = ipc::new_client_id();
  const std::string second = ipc::new_client_id();
  EXPECT_NE(first, second);
  EXPECT_TRUE(poll(listener.port(), first).contains("users_" + imei));
  EXPECT_TRUE(poll(listener.port(), second).contains("users_" + imei)) << "the second client's first answer";
  // The users went to this client two polls ago, and the second client's poll in between must not
  // make them new again.
  EXPECT_EQ(poll(listener.port(), first), json::object()) << "unchanged since this client's last answer";
  state.sessions.deliver({"status_msg", "Баланс пристрою " + imei + ": 12.5 грн."});
  // Inside `messages` the kind loses its suffix: "status_msg" goes out as type "status", with the
  // text unchanged.
  const json expected = json::array({{{"type", "status"}, {"text", "Баланс пристрою " + imei + ": 12.5 грн."}}});
  EXPECT_EQ(poll(listener.port(), first).value("messages", json()), expected);
  EXPECT_EQ(poll(listener.port(), second).value("messages", json()), expected);
  EXPECT_FALSE(poll(listener.port(), first).contains("messages")) << "each client gets the message once";
}

// Every waiting message goes out in one answer, beside the handler's own message, which it never replaces.
TEST_F(Clients, AllWaitingMessagesGoOutTogetherBesideTheHandlersOwn) {
  // Makes "console" known before the deliveries; without this request the ten messages would have
  // no queue of its own to wait in.
  ask({{"path", "devices"}, {"client", "console"}});
  for (int i = 0; i < 10; ++i) state.sessions.deliver({"info_msg", "Баланс " + std::to_string(i)});
  // The IMEI is already registered, so the handler answers with an info_msg of its own. That one
  // stays a top-level key, while the ten waiting texts go under `messages`, oldest first, which
  // puts "Баланс 9" at index 9.
  const json response = ask({{"path", "devices/" + imei + "/create"}, {"client", "console"}});
  EXPECT_EQ(response.value("info_msg", ""), "Вказаний IMEI вже існує");
  ASSERT_EQ(response.value("messages", json::array()).size(), 10u) << response.dump();
  EXPECT_EQ(response["messages"][9], json({{"type", "info"}, {"text", "Баланс 9"}}));
}

// A command's result is the sender's "info" and every other client's "status"; the shared queue keeps it as made.
TEST_F(Clients, ACommandsResultIsInfoOnlyForItsSender) {
  for (const char* client : {"sender", "other"}) ask({{"path", "devices"}, {"client", client}});
  // The second argument names the client whose command produced the result; it decides the type
  // each client's copy gets.
  state.sessions.deliver({"info_msg", "Баланс пристрою: 5 грн."}, "sender");
  EXPECT_EQ(ask({{"path", "devices"}, {"client", "sender"}})["messages"][0]["type"], "info");
  EXPECT_EQ(ask({{"path", "devices"}, {"client", "other"}})["messages"][0]["type"], "status");
  // A request without an id reads the shared queue, where the message still has its original key,
  // info_msg, although the copy for "other" became a status.
  EXPECT_EQ(ask({{"path", "devices"}}).value("info_msg", ""), "Баланс пристрою: 5 грн.");
}

TEST_F(Clients, ClientsWithoutAnIdShareTheCacheAndTheQueueAsBefore) {
  RunningListener listener(key, *db, state);
  EXPECT_TRUE(poll(listener.port(), "").contains("users_" + imei));
  EXPECT_EQ(poll(listener.port(), ""), json::object()) << "the shared cache answers any client without an id";
  state.sessions.deliver({"info_msg", "Час на пристрої синхронізовано"});
  EXPECT_EQ(poll(listener.port(), "").value("info_msg", ""), "Час на пристрої синхронізовано");
  EXPECT_FALSE(poll(listener.port(), "").contains("info_msg")) << "the shared queue gives the message once";
}

TEST_F(Clients, AClientWithAnIdLeavesTheSharedStateAlone) {
  RunningListener listener(key, *db, state);
  EXPECT_TRUE(poll(listener.port(), "").contains("users_" + imei));
  // The poll above has filled the shared cache, so an answer drawn from that cache would be empty
  // here.
  EXPECT_TRUE(poll(listener.port(), "console").contains("users_" + imei));
  state.sessions.deliver({"status_msg", "Команду '09' надіслано пристрою '" + imei + "'"});
  // "console" takes its copy first; the next poll shows that the shared queue still holds the same
  // message.
  EXPECT_TRUE(poll(listener.port(), "console").contains("messages"));
  EXPECT_EQ(poll(listener.port(), "").value("status_msg", ""), "Команду '09' надіслано пристрою '" + imei + "'");
}

TEST_F(Clients, AnIdLongerThan64CharactersCountsAsNone) {
  RunningListener listener(key, *db, state);
  EXPECT_TRUE(poll(listener.port(), "").contains("users_" + imei));
  // With 65 characters the request falls back to the shared cache, which the first poll filled, so
  // nothing is new. With 64 the id counts, and its still empty cache lets the users through.
  EXPECT_EQ(poll(listener.port(), std::string(65, 'x')), json::object());
  EXPECT_TRUE(poll(listener.port(), std::string(64, 'x')).contains("users_" + imei));
}

TEST_F(Clients, TheConfigRequestWithAnIdStillOnlyReads) {
  const json response = ask({{"path", "config"}, {"client", "console"}});
  EXPECT_TRUE(response.contains("config")) << response.dump();
}

// Tests the session store with no listener or requests in between. Time stands still unless a test
// adds to `now`, so idle limits are checked to the second without waiting. The class under test is
// written with `admin::` because the fixture has the same name.
class ClientSessions : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now{};
  Messenger messenger;
  // Members are initialised in the order they are declared, so `now` and `messenger` must stay
  // above this one. The lambda captures `this` and reads `now` at each call, so a change to it
  // takes effect at once.
  admin::ClientSessions sessions{messenger, [this] { return now; }};
  const json users{{"users_1", json::array({1})}};

  // The texts of the messages waiting for the client, taken.
  std::vector<std::string> texts(const std::string& client) {
    std::vector<std::string> taken;
    for (const DeviceMessage& message : sessions.take_messages(client)) taken.push_back(message.message);
    return taken;
  }
  using Texts = std::vector<std::string>;
};

TEST_F(ClientSessions, AClientIdleForTenMinutesIsForgotten) {
  sessions.seen("a");
  sessions.seen("b");
  EXPECT_EQ(sessions.filter("a", users), users);
  EXPECT_EQ(sessions.filter("a", users), json::object());
  // "a" was last seen at zero and is now idle for exactly the limit, while "b" is seen again and
  // starts over.
  now += admin::kClientIdleLimit;
  sessions.seen("b");
  sessions.deliver({"status_msg", "still seen"});
  EXPECT_EQ(texts("a"), Texts{"still seen"}) << "exactly ten minutes is not idle yet";
  // One second more puts "a" past the limit. Taking its messages just before did not count as
  // being seen; only "b", seen a second ago, still gets a copy.
  now += std::chrono::seconds(1);
  sessions.deliver({"status_msg", "a is idle"});
  EXPECT_EQ(texts("a"), Texts{}) << "no message for a client idle past the limit";
  EXPECT_EQ(texts("b"), (Texts{"still seen", "a is idle"}));
  sessions.seen("a");
  EXPECT_EQ(sessions.filter("a", users), users) << "a forgotten client starts with nothing sent";
  EXPECT_EQ(texts("a"), Texts{});
}

TEST_F(ClientSessions, Beyond64ClientsTheLongestIdleIsForgotten) {
  for (int i = 0; i < 64; ++i) {
    sessions.seen("client " + std::to_string(i));
    now += std::chrono::seconds(1);
  }
  // The loop saw clients 0 to 63 at seconds 0 to 63. Seeing client 0 again at second 64 leaves
  // client 1 as the longest idle, so the 65th client, "one more", pushes out client 1 and not
  // client 0.
  sessions.seen("client 0");
  sessions.seen("one more");
  sessions.deliver({"status_msg", "hello"});
  EXPECT_EQ(texts("client 0"), Texts{"hello"});
  EXPECT_EQ(texts("one more"), Texts{"hello"});
  EXPECT_EQ(texts("client 1"), Texts{}) << "the longest idle made room";
  EXPECT_EQ(texts("client 2"), Texts{"hello"});
}

TEST_F(ClientSessions, EveryMessageAlsoGoesToTheSharedQueue) {
  sessions.seen("a");
  sessions.deliver({"info_msg", "for everyone"});
  // Taking the shared copy first shows that it is separate from the one waiting for "a".
  EXPECT_EQ(sessions.next_shared_message()->message, "for everyone");
  EXPECT_EQ(texts("a"), Texts{"for everyone"});
  EXPECT_FALSE(sessions.next_shared_message());
}

TEST_F(ClientSessions, AClientsQueueKeepsTheNewestMessages) {
  sessions.seen("a");
  // Five more than the queue holds: the texts "0" to "4" are dropped from the front, so "5" is the
  // oldest kept.
  for (std::size_t i = 0; i < kMaxOperatorMessages + 5; ++i) sessions.deliver({"status_msg", std::to_string(i)});
  const Texts kept = texts("a");
  ASSERT_EQ(kept.size(), kMaxOperatorMessages);
  EXPECT_EQ(kept.front(), "5");
}

TEST_F(ClientSessions, ANewListenerStartsWithEveryCacheEmpty) {
  sessions.seen("a");
  // These two calls mark the users as sent, for "a" and for the shared cache. Without
  // `forget_answers` the same calls below would return empty objects.
  sessions.filter("a", users);
  sessions.filter("", users);
  sessions.forget_answers();
  EXPECT_EQ(sessions.filter("a", users), users);
  EXPECT_EQ(sessions.filter("", users), users);
}

}  // namespace
}  // namespace kestrin::testing
