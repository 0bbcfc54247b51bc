// Rights of each role, through the real admin channel: every request kind, sent by an administrator, a dispatcher
// and a viewer, is served or refused; a refused request changes nothing and is recorded.
#include <fstream>
#include <sstream>
#include <string_view>

#include "AdminFixture.hpp"
#include "common/ServerConfig.hpp"
#include "common/ipc/Client.hpp"
#include "server/db/Schema.hpp"
#include "server/admin/Audit.hpp"
#include "server/admin/HandlerSupport.hpp"
#include "server/device/EventLog.hpp"

namespace kestrin::testing {
namespace {

constexpr const char* kSharedPassword = "one password for two";

struct Kind {
  const char* name;
  const char* path;  // "{IMEI}" stands for the test's device
  json data;
  std::string_view served_by;  // the roles served: A administrator, D dispatcher, V viewer
  const char* answer_key;      // a key the answer carries when served ("" for none; "{IMEI}" replaced)
};

json current_config() {
  const ConfigMap config = get_server_config();
  return {{"host", config.at("host")}, {"port", config.at("port")}, {"gui_port", config.at("gui_port")}};
}

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> table{
      {"DeviceList", "devices", json::object(), "ADV", "deviceList"},
      {"UsersOfADevice", "devices/{IMEI}", json::object(), "ADV", "users_{IMEI}"},
      {"EventLog", "devices/{IMEI}/events", json::object(), "ADV", "events_{IMEI}"},
      {"AddUser", "devices/{IMEI}/add_user", AdminFixture::user(7, "0507777777"), "AD", "users_{IMEI}"},
      {"EditUser", "devices/{IMEI}/edit_user", AdminFixture::user(1, "0501111111", 2, 1), "AD", "users_{IMEI}"},
      {"UpdateUser", "devices/{IMEI}/update_user", AdminFixture::user(1, "0501111111", 2, 1), "AD", "users_{IMEI}"},
      {"DeleteUser", "devices/{IMEI}/delete_user", {{"user_id", 1}}, "AD", "users_{IMEI}"},
      {"ImportUsers", "devices/{IMEI}/import_users", {{"users", {AdminFixture::user(9, "0509999999")}}}, "AD",
       "users_{IMEI}"},
      {"ClearEventLog", "devices/{IMEI}/delete_events", json::object(), "AD", "events_{IMEI}"},
      {"SendCommand", "devices/{IMEI}/send_command", {{"command", "09"}}, "AD", "status_msg"},
      {"CommandHistory", "devices/{IMEI}/commands", json::object(), "ADV", "commands_{IMEI}"},
      {"CancelCommand", "devices/{IMEI}/commands/1/cancel", json::object(), "AD", "commands_{IMEI}"},
      {"FindPerson", "people/0501111111", json::object(), "ADV", "people_0501111111"},
      {"AddPerson", "people/add", {{"devices", {"{IMEI}"}}, {"phone", "0502222222"}}, "AD", "people_added"},
      {"DeletePerson", "people/0501111111/delete", json::object(), "AD", "people_deleted"},
      {"ReplacePerson", "people/0501111111/replace", {{"phone", "0503333333"}}, "AD", "people_replaced"},
      {"Holidays", "holidays", json::object(), "ADV", "holidays"},
      {"SetHolidays", "holidays/set", {{"dates", {"2027-01-07"}}}, "AD", "holidays"},
      {"RegisterDevice", "devices/350000000000099/create", {{"name", "new"}}, "A", "deviceList"},
      {"ImportDevices", "devices/import", {{"devices", json::array({json::array({"350000000000098", "bulk"})})}}, "A", "deviceList"},
      {"RenameDevice", "devices/{IMEI}/rename", {{"new_name", "renamed"}}, "A", "deviceList"},
      {"DeleteDevice", "devices/{IMEI}/delete", json::object(), "A", "deviceList"},
      {"ReadSettings", "config", json::object(), "A", "config"},
      {"ChangeSettings", "config", nullptr, "A", ""},  // the data: the settings as they are
      {"ListOperators", "operators", json::object(), "A", "operators"},
      {"AddOperator", "operators/newbie/create", {{"role", "viewer"}, {"password", "long enough"}}, "A", "operators"},
      {"ChangeRole", "operators/petro/role", {{"role", "dispatcher"}}, "A", "operators"},
      {"DisableOperator", "operators/petro/disable", json::object(), "A", "operators"},
      {"EnableOperator", "operators/petro/enable", json::object(), "A", "operators"},
      {"SetOperatorPassword", "operators/petro/password", {{"password", "another one"}}, "A", "operators"},
      {"DeleteOperator", "operators/petro/delete", json::object(), "A", "operators"},
      {"Audit", "audit", json::object(), "A", "audit"},
      {"Whoami", "whoami", json::object(), "ADV", "operator"},
      {"OwnPassword", "change_password", nullptr, "ADV", "message"},  // the data: the sender's own password
      {"Alerts", "alerts", {{"all", true}}, "ADV", "alerts"},
      {"AcknowledgeAlert", "alerts/1/ack", json::object(), "AD", "alerts"},
      {"ReadAlertSettings", "alerts/settings", json::object(), "ADV", "alert_settings"},
      {"ChangeAlertSettings", "alerts/settings", {{"min_balance", 30}}, "A", "alert_settings"},
      {"UnlistedPath", "reports/daily", json::object(), "A", ""},
  };
  return table;
}

struct Who {
  const char* name;
  admin::Role role;
  char letter;
};

constexpr Who kWho[] = {
    {"admin", admin::Role::administrator, 'A'},
    {"olena", admin::Role::dispatcher, 'D'},
    {"petro", admin::Role::viewer, 'V'},
};

std::string with_imei(std::string text, const std::string& imei) {
  for (std::size_t at; (at = text.find("{IMEI}")) != std::string::npos;) text.replace(at, 6, imei);
  return text;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Rights : public AdminFixture, public ::testing::WithParamInterface<std::tuple<Kind, Who>> {
 protected:
  void SetUp() override {
    AdminFixture::SetUp();
    imei = register_device();
    ask(with_path(user(1, "0501111111"), "devices/" + imei + "/add_user"));
    write_to_log(event_log_path(imei), "2026-12-17 08:00:00", "0501111111", "01");
    ask(with_path({{"command", "09"}}, "devices/" + imei + "/send_command"));  // stored as row 1, waiting
    add_account("olena", admin::Role::dispatcher, kSharedPassword);
    add_account("petro", admin::Role::viewer, kSharedPassword);
    alerts::alert_monitor().device_error(imei, "FTP сервер не доступний");  // alert 1, open
  }

  const std::string& password_of(const Who& who) const {
    static const std::string admin_password = kPassword;
    static const std::string shared = kSharedPassword;
    return who.role == admin::Role::administrator ? admin_password : shared;
  }

  json request_of(const Kind& kind, const Who& who) const {
    json request = kind.data;
    if (std::string_view(kind.name) == "ChangeSettings") request = current_config();
    if (std::string_view(kind.name) == "OwnPassword") {
      request = {{"password", password_of(who)}, {"new_password", password_of(who)}};
    }
    request = json::parse(with_imei(request.dump(), imei));
    request["path"] = with_imei(kind.path, imei);
    request["client"] = "rights-test";
    return request;
  }

  // Everything a request could change, read straight from the database, the files and the queues.
  json state() {
    using admin::rows_to_json;
    return {
        {"devices", rows_to_json(db->fetchall("SELECT * FROM devices"))},
        {"users", rows_to_json(db->fetchall("SELECT * FROM " + testing::users_of(imei)))},
        {"accounts", rows_to_json(db->fetchall("SELECT * FROM users"))},
        {"permissions", rows_to_json(db->fetchall("SELECT * FROM permissions"))},
        {"config", file_text(locations().SERVICE_CONF_PATH)},
        {"events", file_text(event_log_path(imei))},
        {"commands", messenger.has_message(imei)},
        {"stored_commands", rows_to_json(db->fetchall("SELECT * FROM admin_commands"))},
        {"holidays", rows_to_json(db->fetchall("SELECT * FROM holidays"))},
        {"alerts", rows_to_json(db->fetchall("SELECT * FROM alerts"))},
        {"alert_settings", rows_to_json(db->fetchall("SELECT * FROM alert_settings"))},
    };
  }

  std::string imei;
};

TEST_P(Rights, RequestIsServedOrRefusedByRole) {
  const auto& [kind, who] = GetParam();
  RunningListener listener(key, *db);
  const json request = request_of(kind, who);  // first: reading the settings may create Service.conf
  const json before = state();
  const json response = ipc::request(listener.port(), key_of(who.name, password_of(who)), request);
  const json last_record = admin::audit_rows(*db, {std::nullopt, std::nullopt, 1});
  if (kind.served_by.find(who.letter) == std::string_view::npos) {
    EXPECT_EQ(response, json({{"info_msg", "Недостатньо прав для цієї дії"}}));
    EXPECT_EQ(state(), before) << "a refused request changed something";
    ASSERT_EQ(last_record.size(), 1u);
    EXPECT_EQ(last_record[0][2], who.name);
    EXPECT_EQ(last_record[0][3], with_imei(kind.path, imei));
    EXPECT_EQ(last_record[0][5], "refused");
    return;
  }
  EXPECT_NE(response.value("info_msg", ""), "Недостатньо прав для цієї дії") << response.dump();
  const std::string answer_key = with_imei(kind.answer_key, imei);
  if (!answer_key.empty()) {
    EXPECT_TRUE(response.contains(answer_key)) << response.dump();
  }
  EXPECT_TRUE(last_record.empty() || last_record[0][5] != "refused") << last_record.dump();
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Kind, Who>>& info) {
  return std::string(std::get<0>(info.param).name) + "_by_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(EveryRoleAndKind, Rights, ::testing::Combine(::testing::ValuesIn(kinds()),
                                                                      ::testing::ValuesIn(kWho)),
                         case_name);

}  // namespace
}  // namespace kestrin::testing
