// kestrinctl against the real console-mode service: each run is a real process on loopback.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/E2eProcess.hpp"
#include "support/E2eService.hpp"
#include "support/FakeDevice.hpp"
#include "server/db/Schema.hpp"
#include "server/device/CommandStore.hpp"
#include "server/fleet/DeviceLinks.hpp"

namespace kestrin::testing {
namespace {

using CtlRun = e2e::Finished;

// GoogleTest builds a new fixture for each test, so each one gets a service and folder of its own.
// That is why the tests can register the same IMEI again and compare whole lists, and why what one
// test stores cannot reach another.
class Kestrinctl : public ::testing::Test {
 protected:
  CtlRun ctl(const std::vector<std::string>& args) { return service.kestrinctl(args); }

  // The extra variables hold for this one run, so a test can log in as someone else and go back to
  // the administrator with a plain ctl call.
  CtlRun ctl_with(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra) {
    return service.kestrinctl(args, extra);
  }

  // Runs kestrinctl with --json in front of the words and parses its standard output. The status
  // check is an EXPECT because ASSERT cannot be used in a function that returns a value; if a
  // failed run printed no JSON, parse throws and the test fails there.
  nlohmann::json json_of(const std::vector<std::string>& args) {
    std::vector<std::string> with_json{"--json"};
    with_json.insert(with_json.end(), args.begin(), args.end());
    const CtlRun run = ctl(with_json);
    EXPECT_EQ(run.status, 0) << run.err;
    return nlohmann::json::parse(run.out);
  }

  e2e::E2eService service;
};

// Several tests pair this IMEI with 356938035643810, which sorts right after it, so the expected
// order of rows follows from the numbers.
constexpr const char* kImei = "356938035643809";

TEST_F(Kestrinctl, RegistersADeviceOnceAndListsIt) {
  const CtlRun added = ctl({"devices", "add", kImei, "Північні ворота"});
  EXPECT_EQ(added.status, 0) << added.err;
  const nlohmann::json devices = json_of({"devices", "list"});
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0][1], kImei);
  EXPECT_EQ(devices[0][2], "Північні ворота");

  // The second registration is well formed, so it is the service's refusal that gives status 1,
  // with the reason on standard error.
  const CtlRun again = ctl({"devices", "add", kImei});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("Вказаний IMEI вже існує"), std::string::npos) << again.err;

  const CtlRun table = ctl({"devices", "list"});
  EXPECT_EQ(table.status, 0);
  EXPECT_NE(table.out.find("Північні ворота"), std::string::npos) << table.out;
}

TEST_F(Kestrinctl, AddsAUserAndRoundTripsTheUsersFile) {
  ASSERT_EQ(ctl({"devices", "add", kImei}).status, 0);
  // The note holds a comma, an apostrophe and double quotes, the characters most likely to be
  // damaged when the users file is written and read back below.
  const CtlRun added = ctl({"users", "add", kImei, "--user-id", "5", "--phone", "0501234567", "--note1", "Кв. 5, під'їзд \"2\""});
  EXPECT_EQ(added.status, 0) << added.err;
  nlohmann::json users = json_of({"users", "list", kImei});
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0][1], 5);
  EXPECT_EQ(users[0][2], "0501234567");
  EXPECT_EQ(users[0][7], "Кв. 5, під'їзд \"2\"");
  EXPECT_EQ(users[0][13], 1);  // ADD, waiting for the device

  // Listing twice works although the service answers an unchanged list with an empty mapping.
  EXPECT_EQ(json_of({"users", "list", kImei}), users);

  const std::string file = (service.folder() / "users.txt").string();
  ASSERT_EQ(ctl({"users", "export", kImei, file}).status, 0);
  // The file is imported over the user it was exported from. The list still has one row
  // afterwards, so an import updates the user in its slot and adds no second one.
  EXPECT_EQ(ctl({"users", "import", kImei, file}).status, 0);
  users = json_of({"users", "list", kImei});
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0][7], "Кв. 5, під'їзд \"2\"");
  EXPECT_EQ(users[0][13], 2);  // every imported user is pushed as an update

  EXPECT_EQ(ctl({"users", "list", "356938035643810"}).status, 1);  // not registered
}

TEST_F(Kestrinctl, SendsACommand) {
  ASSERT_EQ(ctl({"devices", "add", kImei}).status, 0);
  // No device is connected in this test, so status 0 means that the service took the command, not
  // that a device carried it out. The word balance becomes code 09 in the notice, which goes to
  // standard error.
  const CtlRun sent = ctl({"command", kImei, "balance"});
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_NE(sent.err.find(std::string("Надсилання команди '09' пристрою ") + kImei + "..."), std::string::npos)
      << sent.err;
}

TEST_F(Kestrinctl, WrongPasswordExitsWithStatus2) {
  const CtlRun run = ctl_with({"devices", "list"}, {{"KESTRIN_PASSWORD", "not the password"}});
  EXPECT_EQ(run.status, 2) << run.err;
}

TEST_F(Kestrinctl, PasswordChangeKeepsTheRunningChannelOnTheOldPassword) {
  const CtlRun refused = ctl_with({"password", "change"}, {{"KESTRIN_PASSWORD", "wrong"}, {"KESTRIN_NEW_PASSWORD", "x"}});
  EXPECT_EQ(refused.status, 2) << refused.err;  // the login itself fails with the wrong password
  // KESTRIN_PASSWORD is not overridden here, so the run logs in with the service's present
  // password and passes the new one separately.
  const CtlRun changed = ctl_with({"password", "change"}, {{"KESTRIN_NEW_PASSWORD", "нове гасло"}});
  EXPECT_EQ(changed.status, 0) << changed.err;
  EXPECT_NE(changed.err.find("Пароль змінено"), std::string::npos) << changed.err;
  EXPECT_EQ(ctl({"devices", "list"}).status, 0);  // the running channel keeps the old key
  // The service has not been restarted since the change, so the new password fails at login with
  // 2, just as a wrong one does.
  EXPECT_EQ(ctl_with({"devices", "list"}, {{"KESTRIN_PASSWORD", "нове гасло"}}).status, 2);
}

TEST_F(Kestrinctl, AnAdministratorAddsADispatcherWhoseRefusalsAreRecorded) {
  const std::map<std::string, std::string> olena{{"KESTRIN_PASSWORD", "olena's password"}};
  // A password that is too short is refused with 1. The same name can be added right after it, so
  // the refused attempt leaves no account behind.
  const CtlRun short_password =
      ctl_with({"operators", "add", "olena", "dispatcher"}, {{"KESTRIN_NEW_PASSWORD", "short"}});
  EXPECT_EQ(short_password.status, 1) << short_password.err;
  const CtlRun added =
      ctl_with({"operators", "add", "olena", "dispatcher"}, {{"KESTRIN_NEW_PASSWORD", "olena's password"}});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(json_of({"operators", "list"}),
            nlohmann::json::parse(R"([["admin", "administrator", 0], ["olena", "dispatcher", 0]])"));

  const CtlRun who = ctl_with({"--operator", "olena", "whoami"}, olena);
  EXPECT_EQ(who.status, 0) << who.err;
  EXPECT_EQ(who.out, "olena dispatcher\n");
  // The operator's name can come from the environment as well as from --operator, and both ways
  // must print the same line.
  std::map<std::string, std::string> by_environment = olena;
  by_environment["KESTRIN_OPERATOR"] = "olena";
  EXPECT_EQ(ctl_with({"whoami"}, by_environment).out, "olena dispatcher\n");
  // An unknown operator gives the same status 2 as a wrong password.
  EXPECT_EQ(ctl_with({"--operator", "petro", "whoami"}, olena).status, 2);

  // Here the login succeeds and the action is refused, hence status 1 and not 2.
  const CtlRun refused = ctl_with({"--operator", "olena", "devices", "add", kImei}, olena);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Недостатньо прав для цієї дії"), std::string::npos) << refused.err;
  // This run logs in as the administrator; --operator after the word audit picks whose records to
  // list. The single row shows that olena's whoami runs are not recorded under her name, while the
  // refused request is, with its path in column 3 and its outcome in column 5.
  const nlohmann::json record = json_of({"audit", "--operator", "olena"});
  ASSERT_EQ(record.size(), 1u) << record.dump();
  EXPECT_EQ(record[0][3], std::string("devices/") + kImei + "/create");
  EXPECT_EQ(record[0][5], "refused");
}

TEST_F(Kestrinctl, NothingListeningExitsWithStatus3) {
  // The port comes from free_port, so the connection itself fails. Status 3 keeps that case apart
  // from a failed login, which gives 2.
  const CtlRun run = ctl({"--port", std::to_string(e2e::free_port()), "devices", "list"});
  EXPECT_EQ(run.status, 3) << run.err;
}

TEST_F(Kestrinctl, BadUsageExitsWith64AndHelpWith0) {
  // A malformed IMEI is a usage error with status 64, unlike a well-formed but unregistered one,
  // which gives 1.
  EXPECT_EQ(ctl({"devices", "add", "12345"}).status, 64);
  EXPECT_EQ(ctl({"frobnicate"}).status, 64);
  // --help after a command's last word, where nothing more is expected, still prints the command's help.
  const std::pair<std::vector<std::string>, std::string> helps[] = {
      {{"users", "--help"}, "import IMEI FILE"},
      {{"password", "change", "--help"}, "any other\naccount's new password holds at once"},
      {{"holidays", "list", "--help"}, "add DATE"},
      {{"devices", "links", "--help"}, "links [IMEI]"},
  };
  for (const auto& [words, text] : helps) {
    const CtlRun help = ctl(words);
    EXPECT_EQ(help.status, 0) << words[0] << ' ' << help.err;
    EXPECT_NE(help.out.find(text), std::string::npos) << help.out;
  }
}

TEST_F(Kestrinctl, ListsADevicesCommandsAndCancelsOnlyAWaitingOne) {
  ASSERT_EQ(ctl({"devices", "add", kImei}).status, 0);
  ASSERT_EQ(ctl({"command", kImei, "balance"}).status, 0);
  ASSERT_EQ(ctl({"command", kImei, "at", "AT+CSQ"}).status, 0);
  // The newest command comes first: the AT command, sent second, is row 0 and the balance command
  // is row 1.
  const nlohmann::json queued = json_of({"commands", kImei});
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0][1], "0a");
  // The length is given because the text ends in a zero byte: 6 characters, CR, LF and the zero
  // make 9. Built from the bare literal, the string would stop at 8 and the comparison would fail.
  EXPECT_EQ(queued[0][2], std::string("AT+CSQ\r\n\0", 9));
  EXPECT_EQ(queued[0][3], "waiting");
  // The id is a JSON number, and dump turns it into the digits that the command line takes.
  const std::string id = queued[0][0].dump();

  // Cancelling answers with the device's commands in the same order, so row 0 is the cancelled one
  // and row 1 shows that the other was left alone.
  const nlohmann::json after = json_of({"commands", "cancel", kImei, id});
  EXPECT_EQ(after[0][3], "cancelled");
  EXPECT_EQ(after[1][3], "waiting");

  // A cancelled command counts as finished, so cancelling it again is refused with 1, as is an id
  // that the device has no command for.
  const CtlRun again = ctl({"commands", "cancel", kImei, id});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("вже завершено"), std::string::npos) << again.err;
  EXPECT_EQ(ctl({"commands", "cancel", kImei, "999"}).status, 1);

  const CtlRun table = ctl({"commands", kImei});
  EXPECT_EQ(table.status, 0) << table.err;
  // The table shows control characters as visible escapes. The doubled backslashes here stand for
  // single ones in the output.
  EXPECT_NE(table.out.find("AT+CSQ\\r\\n\\0"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("cancelled"), std::string::npos) << table.out;
}

// The links are claimed through a second connection to the service's database, as other gateways sharing it claim
// theirs; the table lists them by IMEI.
TEST_F(Kestrinctl, ListsTheGatewaysThatHoldTheDevicesLinks) {
  const std::string other = "356938035643810";
  // The higher IMEI is registered first, and its link is claimed first too, so the table can come
  // out in IMEI order only if it is sorted.
  ASSERT_EQ(ctl({"devices", "add", other}).status, 0);
  ASSERT_EQ(ctl({"devices", "add", kImei}).status, 0);
  const CtlRun none = ctl({"devices", "links"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "IMEI  GATEWAY  SINCE\n");
  EXPECT_EQ(json_of({"devices", "links"}), nlohmann::json::array());

  const auto db = open_db(service.database_setting());
  // device_row_id is dereferenced without a check, which holds because both devices were
  // registered above.
  db->execute_transaction(fleet::claim_statements(*device_row_id(*db, other), other, {"gw-north", 1},
                                                  "2026-12-17 09:30:00"));
  db->execute_transaction(fleet::claim_statements(*device_row_id(*db, kImei), kImei, {"gw-south-2", 4},
                                                  "2026-12-17 09:31:05"));
  const CtlRun table = ctl({"devices", "links"});
  EXPECT_EQ(table.status, 0) << table.err;
  // A column is as wide as its longest cell plus two spaces: 15 digits make 17 characters and
  // gw-south-2 makes 12. In the empty table above, the headings alone set the widths.
  EXPECT_EQ(table.out,
            "IMEI             GATEWAY     SINCE\n"
            "356938035643809  gw-south-2  2026-12-17 09:31:05\n"
            "356938035643810  gw-north    2026-12-17 09:30:00\n");
  // Rows of three strings become arrays. nlohmann::json would turn a list made up of pairs that
  // start with a string into an object.
  EXPECT_EQ(json_of({"devices", "links"}),
            nlohmann::json({{kImei, "gw-south-2", "2026-12-17 09:31:05"}, {other, "gw-north", "2026-12-17 09:30:00"}}));
  EXPECT_EQ(json_of({"devices", "links", other}), nlohmann::json({{other, "gw-north", "2026-12-17 09:30:00"}}));
  // This IMEI has 14 digits, one too few, so the run ends as a usage error.
  EXPECT_EQ(ctl({"devices", "links", "35693803564381"}).status, 64);
}

TEST_F(Kestrinctl, ImportsADevicesFileSkippingRegisteredImeis) {
  ASSERT_EQ(ctl({"devices", "add", kImei, "old"}).status, 0);
  const auto file = service.folder() / "devices.csv";
  // The file has a heading line, CRLF line ends, a registered IMEI, a quoted name with a comma and
  // a line without a name. The stream is a temporary, so it is closed and its text written out by
  // the end of this statement, before kestrinctl opens the file.
  std::ofstream(file, std::ios::binary) << "IMEI,name\r\n"
                                        << kImei << ",new\r\n356938035643810,\"Ворота, двір\"\r\n356938035643811\r\n";
  const CtlRun run = ctl({"devices", "import", file.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("Додано пристроїв: 2, пропущено: 1"), std::string::npos) << run.err;
  const nlohmann::json devices = json_of({"devices", "list"});
  ASSERT_EQ(devices.size(), 3u);
  // The registered device is the one skipped, and it keeps its old name although the file gives a
  // new one.
  EXPECT_EQ(devices[0][2], "old");
  EXPECT_EQ(devices[1][1], "356938035643810");
  EXPECT_EQ(devices[1][2], "Ворота, двір");
  EXPECT_EQ(devices[2][2], "");
}

TEST_F(Kestrinctl, ImportSendsNothingWhenALineIsNotADevice) {
  const auto file = service.folder() / "devices.csv";
  std::ofstream(file, std::ios::binary) << "356938035643810,a\n12345,b\n356938035643811,c,d\n";
  const CtlRun run = ctl({"devices", "import", file.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("devices.csv:2: '12345' is not a 15-digit IMEI"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("devices.csv:3: more than two fields"), std::string::npos) << run.err;
  EXPECT_EQ(json_of({"devices", "list"}), nlohmann::json::array());
  EXPECT_EQ(ctl({"devices", "import", (service.folder() / "missing.csv").string()}).status, 1);
}

TEST_F(Kestrinctl, ImportReadsStandardInputAndPrintsTheListAsJson) {
  const CtlRun run = ctl({"--json", "devices", "import", "-"});  // standard input is empty
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out), nlohmann::json::array());
  // The summary goes to standard error, which leaves standard output as pure JSON for a program to
  // parse.
  EXPECT_NE(run.err.find("Додано пристроїв: 0, пропущено: 0"), std::string::npos) << run.err;
}

TEST_F(Kestrinctl, RawRequestPrintsTheRawResponse) {
  const CtlRun run = ctl({"request", R"({"path": "config"})"});
  EXPECT_EQ(run.status, 0) << run.err;
  const nlohmann::json response = nlohmann::json::parse(run.out);
  // The service gives the port as a string, so the number is turned into text before the
  // comparison.
  EXPECT_EQ(response.at("config").at("port"), std::to_string(service.device_port()));
}

// Without --user-id the service proposes the slot, and it proposes none of a device whose own users it has not
// read: the run fails with its reason until the device's first connection has read them.
TEST_F(Kestrinctl, AddingWithoutASlotWaitsUntilTheDevicesUsersAreRead) {
  const std::string unread = "Список користувачів пристрою ще не зчитано: синхронізуйте його";
  ASSERT_EQ(ctl({"devices", "add", kImei}).status, 0);
  const CtlRun user = ctl({"users", "add", kImei, "--phone", "0501234567"});
  EXPECT_EQ(user.status, 1);
  EXPECT_NE(user.err.find(unread), std::string::npos) << user.err;
  // people add can cover several devices, so it prints a device's refusal in its result on
  // standard output, where users add reports it on standard error.
  const CtlRun person = ctl({"people", "add", "--devices", kImei, "--phone", "0501234567"});
  EXPECT_EQ(person.status, 1);
  EXPECT_NE(person.out.find(unread), std::string::npos) << person.out;
  EXPECT_EQ(json_of({"users", "list", kImei}), nlohmann::json::array()) << "nothing was stored";

  testing::FakeDevice device(service.device_port(), kImei);
  // The device's own user takes slot 1, so the service proposes 2 for the next user and 3 for the
  // person added at the end.
  ASSERT_TRUE(device.answer_list_read("0010509999999030030" "1"));  // the device's own user 1
  const CtlRun added = ctl({"users", "add", kImei, "--phone", "0501234567"});
  EXPECT_EQ(added.status, 0) << added.err;
  const nlohmann::json users = json_of({"users", "list", kImei});
  ASSERT_EQ(users.size(), 2u) << users.dump();
  EXPECT_EQ(users[0][1], 1);
  EXPECT_EQ(users[0][2], "0509999999");
  EXPECT_EQ(users[1][1], 2);
  EXPECT_EQ(users[1][2], "0501234567");
  EXPECT_EQ(json_of({"people", "add", "--devices", kImei, "--phone", "0507654321"}),
            nlohmann::json({{{"IMEI", kImei}, {"user_id", 3}}}));
}

TEST_F(Kestrinctl, FindsReplacesAndDeletesAPersonAcrossDevices) {
  const std::string other = "356938035643810";
  ASSERT_EQ(ctl({"devices", "add", kImei, "Ворота"}).status, 0);
  ASSERT_EQ(ctl({"devices", "add", other, "Шлагбаум"}).status, 0);
  // Each simulated device lives for one pass of the loop. Its list has to be read before people
  // add can propose a slot, as no slot is given below.
  for (const std::string& imei : {std::string(kImei), other}) {
    testing::FakeDevice device(service.device_port(), imei);
    ASSERT_TRUE(device.answer_list_read()) << "the service reads the new device's (empty) list";
  }
  const CtlRun added = ctl({"people", "add", "--devices", std::string(kImei) + "," + other, "--phone", "0501234567",
                            "--note1", "кв. 5"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_NE(added.out.find("SLOT"), std::string::npos) << added.out;

  // With --prefix the start of a number is enough, so 0501 finds the person on both devices, one
  // row for each.
  const nlohmann::json found = json_of({"people", "find", "0501", "--prefix"});
  ASSERT_EQ(found.size(), 2u) << found.dump();
  EXPECT_EQ(found[0], nlohmann::json({kImei, "Ворота", 1, 0, 1, 1, 1, "кв. 5", "", "0501234567"}));

  const CtlRun again = ctl({"people", "add", "--devices", kImei, "--phone", "0501234567"});
  EXPECT_EQ(again.status, 1) << "a device that refused makes the run fail";
  EXPECT_NE(again.out.find("Номер уже є на пристрої"), std::string::npos) << again.out;

  // The answer names each device with the number of its users that were changed, here one on each.
  EXPECT_EQ(json_of({"people", "replace", "0501234567", "0677777777"}),
            nlohmann::json({{{"IMEI", kImei}, {"users", 1}}, {{"IMEI", other}, {"users", 1}}}));
  // --devices limits the deletion to the second device, so the search that follows must still find
  // the person on the first.
  EXPECT_EQ(json_of({"people", "delete", "0677777777", "--devices", other}), nlohmann::json({other}));
  EXPECT_EQ(json_of({"people", "find", "0677777777"}).size(), 1u) << "removed from the one device only";

  const CtlRun table = ctl({"people", "find", "0677777777"});
  EXPECT_NE(table.out.find("Ворота"), std::string::npos) << table.out;
  EXPECT_EQ(ctl({"people", "find"}).status, 64);
}

TEST_F(Kestrinctl, SetsAddsAndRemovesHolidays) {
  EXPECT_EQ(json_of({"holidays"}), nlohmann::json::array());
  // set is given the dates out of order and the answer is sorted. The add and remove runs below
  // change that stored list: two dates become three, then two again.
  EXPECT_EQ(json_of({"holidays", "set", "2031-01-07", "2031-01-01"}), nlohmann::json({"2031-01-01", "2031-01-07"}));
  EXPECT_EQ(json_of({"holidays", "add", "2031-05-01"}), nlohmann::json({"2031-01-01", "2031-01-07", "2031-05-01"}));
  EXPECT_EQ(json_of({"holidays", "remove", "2031-01-07"}), nlohmann::json({"2031-01-01", "2031-05-01"}));
  EXPECT_EQ(json_of({"holidays", "list"}), nlohmann::json({"2031-01-01", "2031-05-01"}));

  // The date has the right form but February has no day 30, so the run ends with 1 and not with
  // the usage status 64.
  const CtlRun bad = ctl({"holidays", "add", "2031-02-30"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("Неправильна дата свята: 2031-02-30"), std::string::npos) << bad.err;
  const CtlRun table = ctl({"holidays"});
  EXPECT_NE(table.out.find("2031-05-01"), std::string::npos) << table.out;
}

}  // namespace
}  // namespace kestrin::testing
