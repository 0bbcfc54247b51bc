// End-to-end roads through the real service, the device simulator and kestrinctl as the operator uses it: a
// command, a user change, a user list upload, and a service restart in the middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/fmt/fmt.h>
#include <spdlog/fmt/ranges.h>

#include "support/E2eProcess.hpp"
#include "support/E2eService.hpp"
#include "support/Wait.hpp"

namespace kestrin::e2e {
namespace {

using nlohmann::json;
constexpr auto patience = std::chrono::seconds(90);

// Column positions of the rows the admin channel sends.
namespace device_col {
constexpr int connection = 3, balance = 4;
}
namespace user_col {
constexpr int user_id = 1, phone = 2, daily = 4, left = 5, whitelist = 6, action = 13, status = 14;
}
constexpr int action_ok = 0, status_done = 0;

const std::string imei_a = "350000000000011";
const std::string imei_b = "350000000000012";

class RoadsTest : public ::testing::Test {
 protected:
  void start_devsim(const std::vector<std::string>& imeis, std::vector<std::string> extra = {}) {
    std::string list;
    for (const auto& imei : imeis) list += (list.empty() ? "" : ",") + imei;
    std::vector<std::string> args{"--port", std::to_string(service.device_port()), "--imei", list, "--interval", "0.2"};
    args.insert(args.end(), extra.begin(), extra.end());
    devsim = std::make_unique<E2eProcess>(bin_dir() / "kestrin-devsim", args, service.admin_env(),
                                          service.folder() / "devsim.out");
  }

  // kestrinctl as the operator runs it; the service's messages, which it prints on stderr, are remembered.
  Finished ctl(const std::vector<std::string>& args) {
    Finished run = service.kestrinctl(args);
    EXPECT_EQ(run.status, 0) << "kestrinctl " << fmt::format("{}", fmt::join(args, " ")) << ": " << run.err;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) messages.push_back(line);
    return run;
  }

  // What kestrinctl --json prints for these arguments.
  json listed(std::vector<std::string> args) {
    args.insert(args.begin(), "--json");
    return json::parse(ctl(args).out);
  }

  bool said(const std::string& text) const {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  }

  // Lists the devices, as a client without an id of its own does (it reads the shared queue of operator messages,
  // which every message reaches), until the service has said this.
  bool wait_for_message(const std::string& text) {
    return testing::wait_until(
        [&] {
          if (said(text)) return true;
          const json response = service.request({{"path", "devices"}});
          for (const char* key : {"status_msg", "info_msg", "message"})
            if (response.contains(key)) messages.push_back(response[key].get<std::string>());
          return false;
        },
        patience);
  }

  // The device's row of the device list; null when it is not listed.
  json device_row(const std::string& imei) {
    for (const auto& row : listed({"devices", "list"}))
      if (row[1] == imei) return row;
    return nullptr;
  }

  bool online(const std::string& imei) {
    const auto row = device_row(imei);
    return !row.is_null() && row[device_col::connection] == 1;
  }

  json user_row(const std::string& imei, int user_id) {
    for (const auto& row : listed({"users", "list", imei}))
      if (row[user_col::user_id] == user_id) return row;
    return nullptr;
  }

  // True once the user's row is confirmed by the device: action OK, status DONE.
  bool confirmed(const std::string& imei, int user_id, int left) {
    const auto row = user_row(imei, user_id);
    return !row.is_null() && row[user_col::action] == action_ok && row[user_col::status] == status_done &&
           row[user_col::left] == left;
  }

  void add_user(const std::string& imei, int user_id, const std::string& phone, int left) {
    ctl({"users", "add", imei, "--user-id", std::to_string(user_id), "--phone", phone, "--daily", "5", "--left",
         std::to_string(left)});
  }

  void TearDown() override {
    if (devsim) {
      EXPECT_EQ(devsim->terminate(), 0) << devsim->output();
    }
    if (HasFailure()) ADD_FAILURE() << "service output:\n" << service.log() << "\ndevsim output:\n"
                                    << (devsim ? devsim->output() : "");
  }

  E2eService service;
  std::unique_ptr<E2eProcess> devsim;
  std::vector<std::string> messages;
};

struct CommandCase {
  std::vector<std::string> command;  // as given to kestrinctl after the IMEI
  std::string info;                  // the operator's message that completes the command ({} = the IMEI)
  std::string simulator;             // the simulator's line about it
};

TEST_F(RoadsTest, EachCommandIsSentAnsweredAndReportedToTheOperator) {
  ctl({"devices", "add", imei_a});
  start_devsim({imei_a}, {"--balance", "12.50"});
  ASSERT_TRUE(testing::wait_until([&] { return online(imei_a); }, patience));
  const std::vector<CommandCase> cases{
      {{"balance"}, "Баланс пристрою {}: 12.5 грн.", "command 09 balance -> reported 12.50"},
      {{"firmware-version"}, "Версія прошивки пристрою '{}': 020501", "command 05 firmware -> version 020501"},
      {{"at", "AT+CIPSTATUS"}, "{} Modem response: 'b'OK\\r\\n''", "command 0a AT 'AT+CIPSTATUS\\x0d\\x0a\\x00' -> OK"},
      {{"time-sync"}, "Час на пристрої '{}' синхронізовано", "command 06 time sync -> event 09"},
      {{"amr"}, "AMR завандажено на пристрою '{}'.", "command 07 AMR -> event 08"},
      {{"update-firmware"}, "Не вдалося оновити прошивку пристрою '{}'.", "command 08 firmware update -> error 16"},
      {{"delete-all-users"}, "Всіх користувачів пристрою '{}' видалено.", "command 03 delete all -> event 07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("command " + c.command.front());
    std::vector<std::string> args{"command", imei_a};
    args.insert(args.end(), c.command.begin(), c.command.end());
    ctl(args);
    EXPECT_TRUE(wait_for_message(fmt::format(fmt::runtime(c.info), imei_a)));
    EXPECT_TRUE(devsim->wait_for_output(imei_a + " " + c.simulator, patience));
  }
  EXPECT_EQ(device_row(imei_a)[device_col::balance], "12.50");
  EXPECT_TRUE(said("Команду '09' надіслано пристрою '" + imei_a + "'"));
}

TEST_F(RoadsTest, UserChangesArePushedConfirmedAndDeleted) {
  ctl({"devices", "add", imei_a});
  start_devsim({imei_a});
  ASSERT_TRUE(testing::wait_until([&] { return online(imei_a); }, patience));

  add_user(imei_a, 7, "0123456789", 3);
  ASSERT_TRUE(testing::wait_until([&] { return confirmed(imei_a, 7, 3); }, patience));
  EXPECT_TRUE(devsim->wait_for_output(imei_a + " push: +user 7"));

  ctl({"users", "edit", imei_a, "7", "--left", "2"});
  ASSERT_TRUE(testing::wait_until([&] { return confirmed(imei_a, 7, 2); }, patience));

  ctl({"users", "delete", imei_a, "7"});
  ASSERT_TRUE(testing::wait_until([&] { return user_row(imei_a, 7).is_null(); }, patience));
  EXPECT_TRUE(devsim->wait_for_output(imei_a + " push: -user 7"));
}

// One person given to two devices at once reaches each of them, in each device's lowest free slot, is found on
// both, and is taken off both again.
TEST_F(RoadsTest, APersonAddedToSeveralDevicesReachesEachAndIsRemovedFromEach) {
  const std::string phone = "0677777777";
  start_devsim({imei_a, imei_b}, {"--register"});
  ASSERT_TRUE(testing::wait_until([&] { return online(imei_a) && online(imei_b); }, patience));
  for (const auto& imei : {imei_a, imei_b})
    ASSERT_TRUE(wait_for_message("Користувачів пристрою " + imei + " синхронізовано")) << "the first read of " << imei;
  add_user(imei_a, 1, "0123456789", 3);
  ASSERT_TRUE(testing::wait_until([&] { return confirmed(imei_a, 1, 3); }, patience));

  const json added = listed({"people", "add", "--devices", imei_a + "," + imei_b, "--phone", phone, "--daily", "5"});
  EXPECT_EQ(added, json({{{"IMEI", imei_a}, {"user_id", 2}}, {{"IMEI", imei_b}, {"user_id", 1}}}));
  ASSERT_TRUE(testing::wait_until([&] { return confirmed(imei_a, 2, 5) && confirmed(imei_b, 1, 5); }, patience));
  EXPECT_TRUE(devsim->wait_for_output(imei_a + " push: +user 2"));
  EXPECT_TRUE(devsim->wait_for_output(imei_b + " push: +user 1"));
  const json found = listed({"people", "find", phone});
  ASSERT_EQ(found.size(), 2u) << found.dump();
  EXPECT_EQ(found[0][0], imei_a);
  EXPECT_EQ(found[1][0], imei_b);

  EXPECT_EQ(listed({"people", "delete", phone}), json({imei_a, imei_b}));
  ASSERT_TRUE(testing::wait_until([&] { return user_row(imei_a, 2).is_null() && user_row(imei_b, 1).is_null(); },
                                  patience));
  EXPECT_TRUE(devsim->wait_for_output(imei_a + " push: -user 2"));
  EXPECT_TRUE(devsim->wait_for_output(imei_b + " push: -user 1"));
  EXPECT_EQ(listed({"people", "find", phone}), json::array());
  EXPECT_FALSE(user_row(imei_a, 1).is_null()) << "the other user stays";
}

// The README's simulated gate: registered with five users of its own, which the service reads at its first
// connection. A person added then takes the first slot the gate does not use, and the gate's own user 1 stays.
TEST_F(RoadsTest, ANewGatesUsersAreReadAtItsFirstConnectionAndAPersonTakesAFreeSlot) {
  start_devsim({imei_a}, {"--register", "--users", "5"});
  ASSERT_TRUE(devsim->wait_for_output(imei_a + " command 04 DatabaseSync -> uploaded 5 users in 1 frames", patience));
  ASSERT_TRUE(wait_for_message("Користувачів пристрою " + imei_a + " синхронізовано"));
  const std::string own_phone = fmt::format("{}{:05d}", imei_a.substr(10), 1);
  const json read = listed({"users", "list", imei_a});
  ASSERT_EQ(read.size(), 5u) << read.dump();
  EXPECT_EQ(read[0][user_col::phone], own_phone);

  const json added = listed({"people", "add", "--devices", imei_a, "--phone", "0677777777", "--daily", "5"});
  EXPECT_EQ(added, json({{{"IMEI", imei_a}, {"user_id", 6}}}));
  ASSERT_TRUE(testing::wait_until([&] { return confirmed(imei_a, 6, 5); }, patience));
  EXPECT_TRUE(devsim->wait_for_output(imei_a + " push: +user 6"));
  EXPECT_EQ(devsim->output().find(imei_a + " push: +user 1"), std::string::npos) << "the gate's user 1 is untouched";
  const json first = user_row(imei_a, 1);
  ASSERT_FALSE(first.is_null());
  EXPECT_EQ(first[user_col::phone], own_phone);
  EXPECT_EQ(first[user_col::status], status_done);
}

TEST_F(RoadsTest, AnUploadMakesTheUsersTableEqualToTheDevicesList) {
  ctl({"devices", "add", imei_a});
  start_devsim({imei_a}, {"--users", "3"});
  ASSERT_TRUE(testing::wait_until([&] { return online(imei_a); }, patience));
  ASSERT_TRUE(wait_for_message("Користувачів пристрою " + imei_a + " синхронізовано")) << "the first read";
  messages.clear();
  // A user the device takes and then loses when it is reset: the upload must take it off the table.
  add_user(imei_a, 50, "5555555555", 1);
  ASSERT_TRUE(testing::wait_until([&] { return confirmed(imei_a, 50, 1); }, patience));
  devsim->kill();
  start_devsim({imei_a}, {"--users", "3"});
  ASSERT_TRUE(devsim->wait_for_output(imei_a + " connected"));
  ASSERT_TRUE(testing::wait_until([&] { return online(imei_a); }, patience));

  ctl({"command", imei_a, "sync-users"});
  ASSERT_TRUE(wait_for_message("Користувачів пристрою " + imei_a + " синхронізовано"));
  EXPECT_TRUE(devsim->wait_for_output(imei_a + " command 04 DatabaseSync -> uploaded 3 users in 1 frames"));

  const auto rows = listed({"users", "list", imei_a});
  ASSERT_EQ(rows.size(), 3u) << rows.dump();
  for (int index = 1; index <= 3; ++index) {
    const auto& row = rows[index - 1];
    EXPECT_EQ(row[user_col::user_id], index);
    EXPECT_EQ(row[user_col::phone], fmt::format("{}{:05d}", imei_a.substr(10), index));
    EXPECT_EQ(row[user_col::daily], 10);
    EXPECT_EQ(row[user_col::left], 10);
    EXPECT_EQ(row[user_col::whitelist], 1);
    EXPECT_EQ(row[user_col::status], status_done);
  }
}

TEST_F(RoadsTest, AfterARestartDevicesReconnectAndQueuedChangesReachThem) {
  start_devsim({imei_a, imei_b}, {"--register"});
  EXPECT_TRUE(devsim->wait_for_output(imei_b + " registered"));
  ASSERT_TRUE(testing::wait_until([&] { return online(imei_a) && online(imei_b); }, patience));

  ASSERT_EQ(service.stop(), 0);
  service.start();
  for (const auto& imei : {imei_a, imei_b}) add_user(imei, 9, "0987654321", 4);
  ctl({"command", imei_b, "balance"});

  EXPECT_TRUE(testing::wait_until([&] { return confirmed(imei_a, 9, 4) && confirmed(imei_b, 9, 4); }, patience));
  EXPECT_TRUE(wait_for_message("Баланс пристрою " + imei_b + ": 12.5 грн."));
  EXPECT_TRUE(testing::wait_until([&] { return online(imei_a) && online(imei_b); }, patience));
  EXPECT_TRUE(devsim->wait_for_output(imei_a + " link lost"));
  EXPECT_TRUE(devsim->wait_for_output(imei_b + " link lost"));
}

}  // namespace
}  // namespace kestrin::e2e
