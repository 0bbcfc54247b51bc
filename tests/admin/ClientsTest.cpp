// Each client its own answers and messages: clients that send an id never take each other's, a client without an
// id gets the shared cache and "GUI" queue as before ids existed; clients are bounded and forgotten when idle.
#include "AdminFixture.hpp"
#include "common/ipc/Client.hpp"
#include "common/ipc/ClientId.hpp"

namespace kestrin::testing {
namespace {

class Clients : public AdminFixture {
 protected:
  void SetUp() override {
    AdminFixture::SetUp();
    imei = register_device();
    ask(with_path(user(7, "0501234567"), "devices/" + imei + "/add_user"));
  }
  json poll(unsigned short port, const std::string& client) {
    json request{{"path", "devices/" + imei}};
    if (!client.empty()) request["client"] = client;
    return ipc::request(port, key, request);
  }
  std::string imei;
};

TEST_F(Clients, TwoClientsOnOneDeviceBothGetTheUsersAndTheBalance) {
  RunningListener listener(key, *db);
  const std::string first = ipc::new_client_id();
  const std::string second = ipc::new_client_id();
  EXPECT_NE(first, second);
  EXPECT_TRUE(poll(listener.port(), first).contains("users_" + imei));
  EXPECT_TRUE(poll(listener.port(), second).contains("users_" + imei)) << "the second client's first answer";
  EXPECT_EQ(poll(listener.port(), first), json::object()) << "unchanged since this client's last answer";
  admin::tell_operators({"status_msg", "Баланс пристрою " + imei + ": 12.5 грн."});
  EXPECT_EQ(poll(listener.port(), first).value("status_msg", ""), "Баланс пристрою " + imei + ": 12.5 грн.");
  EXPECT_EQ(poll(listener.port(), second).value("status_msg", ""), "Баланс пристрою " + imei + ": 12.5 грн.");
  EXPECT_FALSE(poll(listener.port(), first).contains("status_msg")) << "each client gets the message once";
}

TEST_F(Clients, ClientsWithoutAnIdShareTheCacheAndTheQueueAsBefore) {
  RunningListener listener(key, *db);
  EXPECT_TRUE(poll(listener.port(), "").contains("users_" + imei));
  EXPECT_EQ(poll(listener.port(), ""), json::object()) << "the shared cache answers any client without an id";
  admin::tell_operators({"info_msg", "Час на пристрої синхронізовано"});
  EXPECT_EQ(poll(listener.port(), "").value("info_msg", ""), "Час на пристрої синхронізовано");
  EXPECT_FALSE(poll(listener.port(), "").contains("info_msg")) << "the shared queue gives the message once";
}

TEST_F(Clients, AClientWithAnIdLeavesTheSharedStateAlone) {
  RunningListener listener(key, *db);
  EXPECT_TRUE(poll(listener.port(), "").contains("users_" + imei));
  EXPECT_TRUE(poll(listener.port(), "console").contains("users_" + imei));
  admin::tell_operators({"status_msg", "Команду '09' надіслано пристрою '" + imei + "'"});
  EXPECT_TRUE(poll(listener.port(), "console").contains("status_msg"));
  EXPECT_EQ(poll(listener.port(), "").value("status_msg", ""), "Команду '09' надіслано пристрою '" + imei + "'");
}

TEST_F(Clients, AnIdLongerThan64CharactersCountsAsNone) {
  RunningListener listener(key, *db);
  EXPECT_TRUE(poll(listener.port(), "").contains("users_" + imei));
  EXPECT_EQ(poll(listener.port(), std::string(65, 'x')), json::object());
  EXPECT_TRUE(poll(listener.port(), std::string(64, 'x')).contains("users_" + imei));
}

TEST_F(Clients, TheConfigRequestWithAnIdStillOnlyReads) {
  const json response = ask({{"path", "config"}, {"client", "console"}});
  EXPECT_TRUE(response.contains("config")) << response.dump();
}

class ClientSessions : public ::testing::Test {
 protected:
  void SetUp() override { messenger.reset_for_tests(); }
  std::chrono::steady_clock::time_point now{};
  admin::ClientSessions sessions{[this] { return now; }};
  const json users{{"users_1", json::array({1})}};
};

TEST_F(ClientSessions, AClientIdleForTenMinutesIsForgotten) {
  sessions.seen("a");
  sessions.seen("b");
  EXPECT_EQ(sessions.filter("a", users), users);
  EXPECT_EQ(sessions.filter("a", users), json::object());
  now += admin::kClientIdleLimit;
  sessions.seen("b");
  sessions.deliver({"status_msg", "still seen"});
  EXPECT_EQ(sessions.next_message("a")->message, "still seen") << "exactly ten minutes is not idle yet";
  now += std::chrono::seconds(1);
  sessions.deliver({"status_msg", "a is idle"});
  EXPECT_FALSE(sessions.next_message("a")) << "no message for a client idle past the limit";
  EXPECT_EQ(sessions.next_message("b")->message, "still seen");
  EXPECT_EQ(sessions.next_message("b")->message, "a is idle");
  sessions.seen("a");
  EXPECT_EQ(sessions.filter("a", users), users) << "a forgotten client starts with nothing sent";
  EXPECT_FALSE(sessions.next_message("a"));
}

TEST_F(ClientSessions, Beyond64ClientsTheLongestIdleIsForgotten) {
  for (int i = 0; i < 64; ++i) {
    sessions.seen("client " + std::to_string(i));
    now += std::chrono::seconds(1);
  }
  sessions.seen("client 0");
  sessions.seen("one more");
  sessions.deliver({"status_msg", "hello"});
  EXPECT_TRUE(sessions.next_message("client 0"));
  EXPECT_TRUE(sessions.next_message("one more"));
  EXPECT_FALSE(sessions.next_message("client 1")) << "the longest idle made room";
  EXPECT_TRUE(sessions.next_message("client 2"));
}

TEST_F(ClientSessions, EveryMessageAlsoGoesToTheSharedQueue) {
  sessions.seen("a");
  sessions.deliver({"info_msg", "for everyone"});
  EXPECT_EQ(sessions.next_message("")->message, "for everyone");
  EXPECT_EQ(sessions.next_message("a")->message, "for everyone");
  EXPECT_FALSE(sessions.next_message(""));
}

TEST_F(ClientSessions, AClientsQueueKeepsTheNewestMessages) {
  sessions.seen("a");
  for (std::size_t i = 0; i < kMaxOperatorMessages + 5; ++i) sessions.deliver({"status_msg", std::to_string(i)});
  EXPECT_EQ(sessions.next_message("a")->message, "5");
}

TEST_F(ClientSessions, ANewListenerStartsWithEveryCacheEmpty) {
  sessions.seen("a");
  sessions.filter("a", users);
  sessions.filter("", users);
  sessions.forget_answers();
  EXPECT_EQ(sessions.filter("a", users), users);
  EXPECT_EQ(sessions.filter("", users), users);
}

}  // namespace
}  // namespace kestrin::testing
