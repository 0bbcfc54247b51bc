// Rights of each role, through the real admin channel: every request kind, sent by an administrator, a dispatcher
// and a viewer, is served or refused; a refused request changes nothing and is recorded.
#include <fstream>
#include <sstream>
#include <string_view>

#include "AdminFixture.hpp"
#include "support/RightsCases.hpp"
#include "common/ServerConfig.hpp"
#include "common/ipc/Client.hpp"
#include "server/db/Schema.hpp"
#include "server/admin/Audit.hpp"
#include "server/admin/HandlerSupport.hpp"
#include "server/device/EventLog.hpp"

namespace kestrin::testing {
namespace {

// Each case sends one request as one account through a running listener and compares the outcome
// with what rights::serves says for that role. SetUp first gives the device a user, an event, a
// waiting command and an open alert, so that a change made by mistake has something to show up in.
// A refusal is proved by equal snapshots before and after and by the audit row. A served request
// may change data, so only its answer and the audit outcome are checked.
constexpr const char* kSharedPassword = "one password for two";

using rights::Kind;
using rights::kinds;

// The values now in force are sent back, so a served settings change leaves host, port and
// gui_port as they were for the cases that follow.
json current_config() {
  const ConfigMap config = get_server_config();
  return {{"host", config.at("host")}, {"port", config.at("port")}, {"gui_port", config.at("gui_port")}};
}

struct Who {
  const char* name;
  admin::Role role;
};

// The names and roles of olena and petro must match the accounts added in SetUp; the admin account
// is not added there.
constexpr Who kWho[] = {
    {"admin", admin::Role::administrator},
    {"olena", admin::Role::dispatcher},
    {"petro", admin::Role::viewer},
};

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
    read_list(imei);
    ask(with_path(user(1, "0501111111"), "devices/" + imei + "/add_user"));
    // Without a row in the log, a refused delete_events that emptied the file all the same would
    // leave the snapshot unchanged.
    write_to_log(event_log_path(imei), "2026-12-17 08:00:00", "0501111111", "01");
    ask(with_path({{"command", "09"}}, "devices/" + imei + "/send_command"));  // stored as row 1, waiting
    add_account("olena", admin::Role::dispatcher, kSharedPassword);
    add_account("petro", admin::Role::viewer, kSharedPassword);
    state.alerts.device_error(imei, "FTP сервер не доступний");  // alert 1, open
  }

  // Returns a reference, so both strings are static and outlive the call.
  const std::string& password_of(const Who& who) const {
    static const std::string admin_password = kPassword;
    static const std::string shared = kSharedPassword;
    return who.role == admin::Role::administrator ? admin_password : shared;
  }

  json request_of(const Kind& kind, const Who& who) const {
    json filled;
    if (std::string_view(kind.name) == "ChangeSettings") filled = current_config();
    // Old and new password are the same, so a served change leaves the account with the password
    // it had.
    if (std::string_view(kind.name) == "OwnPassword") {
      filled = {{"password", password_of(who)}, {"new_password", password_of(who)}};
    }
    json request = rights::request_for(kind, imei, filled);
    request["client"] = "rights-test";
    return request;
  }

  // Everything a request could change, read straight from the database, the files and the queues.
  json stored_state() {
    using admin::rows_to_json;
    // Audit rows are left out on purpose: a refusal adds one, and the comparison would then fail.
    // The "commands" entry tells only whether the device's queue holds something; SetUp has filled
    // it, so emptying it turns true into false.
    return {
        {"devices", rows_to_json(db->fetchall("SELECT * FROM devices"))},
        {"users", rows_to_json(db->fetchall("SELECT * FROM " + testing::users_of(imei)))},
        {"accounts", rows_to_json(db->fetchall("SELECT * FROM users"))},
        {"permissions", rows_to_json(db->fetchall("SELECT * FROM permissions"))},
        {"config", file_text(locations().SERVICE_CONF_PATH)},
        {"events", file_text(event_log_path(imei))},
        {"commands", state.messenger.has_message(imei)},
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
  RunningListener listener(key, *db, state);
  const json request = request_of(kind, who);  // first: reading the settings may create Service.conf
  const json before = stored_state();
  const json response = ipc::request(listener.port(), key_of(who.name, password_of(who)), request);
  // The limit of 1 asks for a single row, which the checks below take to be the newest.
  const json last_record = admin::audit_rows(*db, {std::nullopt, std::nullopt, 1});
  if (!rights::serves(kind, who.role)) {
    EXPECT_EQ(response, json({{"info_msg", "Недостатньо прав для цієї дії"}}));
    EXPECT_EQ(stored_state(), before) << "a refused request changed something";
    ASSERT_EQ(last_record.size(), 1u);
    EXPECT_EQ(last_record[0][2], who.name);
    EXPECT_EQ(last_record[0][3], rights::with_imei(kind.path, imei));
    EXPECT_EQ(last_record[0][5], "refused");
    return;
  }
  // Only the refusal text counts as a failure here; a served request may answer with another
  // info_msg.
  EXPECT_NE(response.value("info_msg", ""), "Недостатньо прав для цієї дії") << response.dump();
  const std::string answer_key = rights::with_imei(kind.answer_key, imei);
  if (!answer_key.empty()) {
    EXPECT_TRUE(response.contains(answer_key)) << response.dump();
  }
  // An empty list is accepted as well, and testing for it first keeps index 0 from being read when
  // there is no row.
  EXPECT_TRUE(last_record.empty() || last_record[0][5] != "refused") << last_record.dump();
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Kind, Who>>& info) {
  // Gives names such as OwnPassword_by_olena. GoogleTest accepts only letters, digits and
  // underscores here, and each name must be unique.
  return std::string(std::get<0>(info.param).name) + "_by_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(EveryRoleAndKind, Rights, ::testing::Combine(::testing::ValuesIn(kinds()),
                                                                      ::testing::ValuesIn(kWho)),
                         case_name);

}  // namespace
}  // namespace kestrin::testing
