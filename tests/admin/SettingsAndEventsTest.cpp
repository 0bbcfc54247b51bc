// Event log, Service.conf and password handlers.
#include <fstream>
#include <latch>
#include <sstream>
#include <thread>

#include "AdminFixture.hpp"
#include "common/ServerConfig.hpp"
#include "server/device/EventLog.hpp"
#include "support/LogCapture.hpp"

#include "common/TempFolder.hpp"

namespace kestrin::testing {
namespace {

// Checks the handlers whose data lies in a device's event log, in the service's settings file and
// in the administrator's stored key. The tests bring the file or the row into a known state, send
// requests through ask() and then mostly read the file or the key directly, so that a right answer
// with a wrong stored result still fails. The last test uses no fixture: it opens its own
// database, because it checks which key the channel gets at start.
class Events : public AdminFixture {
 protected:
  void SetUp() override {
    AdminFixture::SetUp();
    imei = register_device();
  }
  std::string imei;
};

TEST_F(Events, MissingLogIsCreatedEmpty) {
  ASSERT_FALSE(std::filesystem::exists(event_log_path(imei)));
  EXPECT_EQ(ask({{"path", "devices/" + imei + "/events"}}), json({{"events_" + imei, json::array()}}));
  EXPECT_TRUE(std::filesystem::exists(event_log_path(imei)));
  EXPECT_EQ(std::filesystem::file_size(event_log_path(imei)), 0u);
}

// The device side may write the first row while the log is being read: creating the missing log never
// truncates it. The two race freely, many times over (the race is narrow: a round meets it only when the
// reader is interrupted between looking for the file and opening it).
TEST_F(Events, ReadingAMissingLogNeverErasesARowWrittenMeanwhile) {
  const std::filesystem::path file = event_log_path(imei);
  for (int round = 0; round < 1000; ++round) {
    // Each round has to start without the file, since only the creation of a missing log is in
    // question.
    std::filesystem::remove(file);
    // The latch lets both threads go at the same moment. It cannot be reset, so each round makes
    // its own.
    std::latch start(2);
    std::thread device([&] {
      start.arrive_and_wait();
      write_to_log(file, "2024-01-02 03:04:05", "0501234567", "Відкрито");
    });
    start.arrive_and_wait();
    // The answer is not checked: it may or may not hold the row, depending on which thread came
    // first.
    ask({{"path", "devices/" + imei + "/events"}});
    // The join has to come before the ASSERT, which leaves the function on failure: destroying a
    // thread that is still joinable ends the program. It also ensures that the row has been
    // written before the file is read.
    device.join();
    ASSERT_EQ(read_text(file), "2024-01-02 03:04:05,0501234567,Відкрито\r\n") << "round " << round;
  }
}

TEST_F(Events, RowsAreNumberedSkippingBlankLines) {
  // Numbers count rows, not lines: the second event stands on the fourth line and gets number 2.
  // Its quoted comma does not split the field. Binary mode keeps the line ends as written, and the
  // temporary stream closes the file before the request is sent.
  std::ofstream(event_log_path(imei), std::ios::binary)
      << "\r\n2024-01-02 03:04:05,0501234567,Відкрито\r\n\r\n"
         "2024-01-02 03:05:00,0000000000,\"Помилка, код 3\"\r\n\n";
  EXPECT_EQ(ask({{"path", "devices/" + imei + "/events"}})["events_" + imei], json::parse(R"([
      [1, "2024-01-02 03:04:05", "0501234567", "Відкрито"],
      [2, "2024-01-02 03:05:00", "0000000000", "Помилка, код 3"]])"));
}

TEST_F(Events, DeleteEmptiesTheLogWithoutRemovingIt) {
  std::ofstream(event_log_path(imei), std::ios::binary) << "2024-01-02 03:04:05,0501234567,Відкрито\r\n";
  EXPECT_EQ(ask({{"path", "devices/" + imei + "/delete_events"}}), json({{"events_" + imei, json::array()}}));
  EXPECT_EQ(std::filesystem::file_size(event_log_path(imei)), 0u);
}

TEST_F(Events, DeleteOfAMissingLogCreatesNothing) {
  EXPECT_EQ(ask({{"path", "devices/" + imei + "/delete_events"}}), json({{"events_" + imei, json::array()}}));
  // Unlike reading, deleting does not create the missing file, although both give the same answer.
  EXPECT_FALSE(std::filesystem::exists(event_log_path(imei)));
}

// Config handlers use the real Service.conf beside the test program; each test puts back what was there.
class Config : public AdminFixture {
 protected:
  void SetUp() override {
    AdminFixture::SetUp();
    had_file = std::filesystem::exists(conf());
    if (had_file) saved = read_text(conf());
  }
  void TearDown() override {
    if (had_file) {
      std::ofstream(conf(), std::ios::binary | std::ios::trunc) << saved;
    } else {
      std::filesystem::remove(conf());
    }
    AdminFixture::TearDown();
  }
  static std::filesystem::path conf() { return locations().SERVICE_CONF_PATH; }
  // Kept apart from the text, because an empty file that was there must come back empty, while a
  // missing one must be removed again.
  bool had_file = false;
  std::string saved;
};

TEST_F(Config, ReadCreatesAMissingFileWithTheDefaults) {
  std::filesystem::remove(conf());
  EXPECT_EQ(ask({{"path", "config"}}),
            json({{"config", {{"host", "0.0.0.0"}, {"port", "12345"}, {"gui_port", "6000"}}}}));
  EXPECT_EQ(read_text(conf()), R"({"host": "0.0.0.0", "port": "12345", "gui_port": "6000"})");
}

TEST_F(Config, ChangeWritesExactlyTheThreeKeysInOrder) {
  std::filesystem::remove(conf());
  EXPECT_EQ(ask({{"path", "config"}, {"gui_port", "6001"}, {"port", "12346"}, {"host", "127.0.0.1"}, {"x", 1}}),
            json::object());
  // The exact text is compared: neither the order of the keys in the request nor the extra "x"
  // reaches the file.
  EXPECT_EQ(read_text(conf()), R"({"host": "127.0.0.1", "port": "12346", "gui_port": "6001"})");
  EXPECT_EQ(ask({{"path", "config"}})["config"]["port"], "12346");
}

TEST_F(Config, ChangeKeepsTheDatabaseSettingAfterTheThreeKeys) {
  std::ofstream(conf(), std::ios::binary | std::ios::trunc)
      << R"({"host": "0.0.0.0", "database": "dbname=fleet host=/run/postgresql", "port": "1", "gui_port": "2"})";
  EXPECT_EQ(ask({{"path", "config"}, {"gui_port", "6001"}, {"port", "12346"}, {"host", "127.0.0.1"}}), json::object());
  // The database entry keeps its text and its place between host and port; only the three values
  // around it change.
  EXPECT_EQ(read_text(conf()),
            R"({"host": "127.0.0.1", "database": "dbname=fleet host=/run/postgresql", "port": "12346", )"
            R"("gui_port": "6001"})");
}

TEST_F(Config, ChangeWithAMissingKeyWritesNothing) {
  std::ofstream(conf(), std::ios::binary | std::ios::trunc) << R"({"host": "0.0.0.0", "port": "1", "gui_port": "2"})";
  LogCapture log;
  // The host sent is valid, but port and gui_port are missing. The old host must stay, so nothing
  // may be written before the three keys have been found.
  EXPECT_EQ(ask({{"path", "config"}, {"host", "10.0.0.1"}}), json::object());
  EXPECT_TRUE(log.contains(spdlog::level::err, R"(KeyError in {"host":"10.0.0.1"})"));
  EXPECT_EQ(read_text(conf()), R"({"host": "0.0.0.0", "port": "1", "gui_port": "2"})");
}

class Password : public AdminFixture {
 protected:
  json change(const std::string& old_password, const std::string& new_password) {
    return ask({{"path", "change_password"}, {"password", old_password}, {"new_password", new_password}});
  }
};

TEST_F(Password, RightOldPasswordStoresTheNewKey) {
  EXPECT_EQ(change(kPassword, "нове гасло"), json({{"message", "Пароль змінено"}}));
  // stored_key gives an optional; an empty one is unequal to any key, so a lost row would fail
  // here too.
  EXPECT_EQ(admin::stored_key(*db, "admin"), hash_password_ipc("нове гасло"));
}

TEST_F(Password, WrongOldPasswordLeavesTheKey) {
  EXPECT_EQ(change("wrong", "new"), json({{"message", "Неправильний пароль"}}));
  EXPECT_EQ(admin::stored_key(*db, "admin"), key);
}

TEST_F(Password, NoAdministratorRowIsAnError) {
  db->execute("DELETE FROM users WHERE user_name = ?", {std::string("admin")});
  // The old password given is right, but there is no stored key to compare it with, so the answer
  // differs from the one for a wrong password.
  EXPECT_EQ(change(kPassword, "new"), json({{"message", "Помилка при зміні паролю"}}));
}

TEST(ChannelKey, StoredKeyThenEnvironmentThenARandomKeyThatAdmitsNobody) {
  const FreshDatabase database;
  // Must be set before the database is opened, as the administrator's row is stored then with this
  // password. The change to "second" comes afterwards, so getting "first" back proves that the
  // stored key goes before the environment.
  setenv("KESTRIN_ADMIN_PASSWORD", "first", 1);
  auto db = open_db(database.setting());
  setenv("KESTRIN_ADMIN_PASSWORD", "second", 1);
  EXPECT_EQ(admin::channel_key_at_start(*db), hash_password_ipc("first"));
  db->execute("DELETE FROM users WHERE user_name = ?", {std::string("admin")});
  EXPECT_EQ(admin::channel_key_at_start(*db), hash_password_ipc("second"));
  unsetenv("KESTRIN_ADMIN_PASSWORD");
  LogCapture log;
  const Bytes random = admin::channel_key_at_start(*db);
  EXPECT_EQ(random.size(), 32u);
  // An unset variable must not act like an empty password, whose key anyone could compute.
  EXPECT_NE(random, hash_password_ipc(""));
  // A second call gives another key, so the random one is not kept. Each of the two calls logs one
  // error, which makes the count of 2 below.
  EXPECT_NE(random, admin::channel_key_at_start(*db));
  EXPECT_EQ(log.count(spdlog::level::err), 2u);
}

}  // namespace
}  // namespace kestrin::testing
