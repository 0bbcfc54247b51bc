// User handlers on a real SQLite file: add, edit, update, delete and import, with their failure rules and the
// service's rule for the action and status a new or edited user is stored with.
#include "AdminFixture.hpp"
#include "support/LogCapture.hpp"

namespace kestrin::testing {
namespace {

// Sends user requests for one registered device and compares the stored rows with what the service
// should have made of them. A row carries an action, which is what the device has yet to be told,
// and a status, which is how far that has come. The usual course is that store() puts a user in
// place with a chosen pair, send() makes the request, and stored() or users_of() reads the result.
// The pair the client sends is often deliberately different from the expected one, to show that
// the service decides it.
constexpr std::int64_t kOk = 0, kAdd = 1, kUpdate = 2, kDelete = 3;
// Read together with the action: kAdd with kNew is an addition not sent yet, kAdd with kSent one
// that has gone out, and kOk with kDone a user with nothing left to do.
constexpr std::int64_t kDone = 0, kNew = 1, kSent = 2;

class UserHandlers : public AdminFixture {
 protected:
  void SetUp() override {
    AdminFixture::SetUp();
    imei = register_device();
  }
  json send(const std::string& action, json data) { return ask(with_path(std::move(data), path(action))); }
  // Stores the user as it is, its action and status included, as earlier work may have left it.
  void store(const json& user) { store_user(*db, imei, UserRecord::from_json(user)); }
  std::string path(const std::string& action) const { return "devices/" + imei + "/" + action; }
  // The stored row of a user as a mapping, or null.
  json stored(std::int64_t user_id) {
    for (const json& row : users_of(imei)) {
      if (row[1] == user_id) {
        UserRecord r;
        // The indexes follow the order of the columns, from 0 for row_id to 14 for status. A
        // column put in between shifts those after it, here and in the tests that read row[13] and
        // row[14] directly.
        r.row_id = row[0], r.user_id = row[1], r.phone = row[2], r.user_type = row[3];
        r.daily_attempts = row[4], r.left_attempts = row[5], r.whitelist = row[6], r.note_1 = row[7];
        r.note_2 = row[8], r.temp_access_from = row[9], r.temp_access_to = row[10], r.working_days = row[11];
        r.working_hours = row[12], r.action = row[13], r.status = row[14];
        return json(r.to_json());
      }
    }
    return nullptr;
  }
  std::string imei;
};

TEST_F(UserHandlers, AddStoresTheRecordAndAnswersTheUsers) {
  json record = user(12, "0501234567", kOk, kDone);  // the client's action and status do not count
  // The client's row number does not count either: 77 is sent and 1 is stored.
  record["row_id"] = 77;
  const json response = send("add_user", record);
  const json rows = response.at("users_" + imei);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], json({1, 12, "0501234567", 0, 30, 30, 1, "note, with \"quotes\"", "", "", "", "", "", kAdd, kNew}));
}

TEST_F(UserHandlers, AddWithAnExistingIdReplacesThatUser) {
  store(user(12, "0501234567", kOk, kDone));
  json replacement = user(12, "0677777777", kUpdate, kSent);
  replacement["note_2"] = "second";
  send("add_user", replacement);
  const json rows = users_of(imei);
  ASSERT_EQ(rows.size(), 1u);
  // The row keeps number 1 and takes the other fields from the new record, the phone included. The
  // action and status sent, 2 and 2, become 1 and 1, as for a new user.
  replacement.update({{"row_id", 1}, {"action", kAdd}, {"status", kNew}});
  EXPECT_EQ(stored(12), replacement);
}

TEST_F(UserHandlers, RecordWithAMissingKeyIsLoggedAndWritesNothing) {
  store(user(4, "0501111111", kOk, kDone));
  for (const char* action : {"add_user", "edit_user", "update_user"}) {
    json record = user(4, "0509999999", kUpdate, kNew);
    // A changed value makes a wrong write visible: the stored user has 30 attempts and must still
    // have 30 afterwards.
    record["daily_attempts"] = 3;
    record.erase("note_2");
    LogCapture log;
    const json response = send(action, record);
    EXPECT_EQ(response.at("users_" + imei), users_of(imei)) << action;
    EXPECT_EQ(stored(4)["daily_attempts"], 30) << action;
    EXPECT_TRUE(log.contains(spdlog::level::err, "KeyError in " + record.dump())) << action;
  }
}

TEST_F(UserHandlers, EditKeepsAnUnsentAdditionAnAddition) {
  store(user(5, "0501234567", kAdd, kNew));
  json edited = user(5, "0999999999", kUpdate, kDone);
  edited["daily_attempts"] = 10;
  // The device has not been sent this user yet, so the pending addition stays one and simply
  // carries the new data. The attempts change from 30 to 10, while the new phone is ignored.
  send("edit_user", edited);
  const json row = stored(5);
  EXPECT_EQ(row["action"], kAdd);
  EXPECT_EQ(row["status"], kNew);
  EXPECT_EQ(row["daily_attempts"], 10);
  EXPECT_EQ(row["phone"], "0501234567");
}

TEST_F(UserHandlers, EditOfAUserOnTheDeviceIsSentAsAnUpdate) {
  struct Case {
    std::int64_t stored_action, stored_status;
  };
  // An addition already sent counts as being on the device. Editing a user marked for deletion
  // replaces that mark with an update.
  for (const Case c : {Case{kOk, kDone}, Case{kAdd, kSent}, Case{kUpdate, kNew}, Case{kDelete, kNew}}) {
    // An empty import clears the list, so each case starts without the user left by the one
    // before.
    send("import_users", {{"users", json::array()}});
    store(user(6, "0501234567", c.stored_action, c.stored_status));
    json edited = user(6, "0501234567", kOk, kDone);
    edited.update({{"user_type", 2}, {"whitelist", 0}, {"working_days", "1;2;3"}, {"working_hours", "09:00;18:00"}});
    send("edit_user", edited);
    const json row = stored(6);
    EXPECT_EQ(row["action"], kUpdate) << c.stored_action << "/" << c.stored_status;
    EXPECT_EQ(row["status"], kNew);
    EXPECT_EQ(row["user_type"], 2);
    EXPECT_EQ(row["working_days"], "1;2;3");
    EXPECT_EQ(row["working_hours"], "09:00;18:00");
  }
}

// A temporary user waits off the device until its window opens: added as one, or turned into one while it was
// not on the device yet; a waiting user made an ordinary one goes to the device as an addition.
TEST_F(UserHandlers, TemporaryUsersWaitOffTheDevice) {
  constexpr std::int64_t kWait = 4;
  const auto temporary = [](std::int64_t id, std::int64_t action, std::int64_t status) {
    // The id completes the phone number: id 1 gives 0501234561, the number the ordinary users in
    // the table have.
    json u = user(id, "050123456" + std::to_string(id), action, status);
    u.update({{"user_type", 1}, {"temp_access_from", "2030-01-01 10:00"}, {"temp_access_to", "2030-01-02 10:00"}});
    return u;
  };
  struct Case {
    const char* name;
    json stored;  // null: none
    const char* action;
    json sent;
    std::int64_t action_after, status_after;
  };
  // What is stored and the new user type decide the result, not the action sent. A user the device
  // does not have yet waits with 4 and 0 as long as it is temporary, and becomes an addition when
  // made ordinary. One already on the device gets an update instead, because the device must be
  // told of the change.
  const Case cases[] = {
      {"added", nullptr, "add_user", temporary(1, kAdd, kNew), kWait, kDone},
      {"an unsent addition made temporary", user(1, "0501234561", kAdd, kNew), "edit_user", temporary(1, kAdd, kNew),
       kWait, kDone},
      {"a waiting user edited", temporary(1, kWait, kDone), "edit_user", temporary(1, kUpdate, kNew), kWait, kDone},
      {"a waiting user made ordinary", temporary(1, kWait, kDone), "edit_user", user(1, "0501234561", kWait, kDone),
       kAdd, kNew},
      {"a user on the device made temporary", user(1, "0501234561", kOk, kDone), "edit_user",
       temporary(1, kWait, kDone), kUpdate, kNew},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    send("import_users", {{"users", json::array()}});
    if (!c.stored.is_null()) store(c.stored);
    send(c.action, c.sent);
    EXPECT_EQ(stored(1)["action"], c.action_after);
    EXPECT_EQ(stored(1)["status"], c.status_after);
  }
}

TEST_F(UserHandlers, UpdateChangesOtherDataOnly) {
  store(user(9, "0501234567", kOk, kDone));
  json updated = user(9, "0677777777", kDelete, kSent);
  updated.update({{"note_1", "Квартира 5"}, {"note_2", "гість"}, {"left_attempts", 3}, {"user_type", 1},
                  {"temp_access_from", "2024-05-01 08:00"}, {"temp_access_to", "2024-05-02 08:00"}});
  send("update_user", updated);
  // The expected row is the record sent with four fields put back, so any other field that was not
  // stored fails the comparison. The user becomes temporary here, yet action and status stay 0 and
  // 0: unlike edit_user, this request gives the device nothing to do.
  json expected = updated;
  expected.update({{"row_id", 1}, {"phone", "0501234567"}, {"action", kOk}, {"status", kDone}});
  EXPECT_EQ(stored(9), expected);
}

TEST_F(UserHandlers, DeleteRemovesAnUnsentAdditionAndMarksOthers) {
  store(user(1, "0501111111", kAdd, kNew));
  store(user(2, "0502222222", kAdd, kSent));
  store(user(3, "0503333333", kOk, kDone));
  for (const int id : {1, 2, 3}) send("delete_user", {{"user_id", id}});
  // The device was never sent user 1, so the row goes at once. Users 2 and 3 may be on the device,
  // so their rows stay, marked as deletions still to be sent.
  EXPECT_TRUE(stored(1).is_null());
  for (const int id : {2, 3}) {
    EXPECT_EQ(stored(id)["action"], kDelete) << id;
    EXPECT_EQ(stored(id)["status"], kNew) << id;
  }
}

TEST_F(UserHandlers, DeleteWithoutAUsableUserIdOrOfAnUnknownUserChangesNothing) {
  store(user(1, "0501111111", kOk, kDone));
  const json before = users_of(imei);
  LogCapture log;
  // A missing user_id is logged and an unknown one passes without complaint; both are answered
  // with the unchanged list. The number 1e88 does not fit a 64-bit integer and gets an error
  // message instead.
  EXPECT_EQ(send("delete_user", {{"id", 1}}).at("users_" + imei), before);
  EXPECT_TRUE(log.contains(spdlog::level::err, R"(KeyError in {"id":1})"));
  EXPECT_EQ(send("delete_user", {{"user_id", 404}}).at("users_" + imei), before);
  EXPECT_TRUE(send("delete_user", {{"user_id", json::parse("1e88")}}).value("info_msg", "").starts_with(
      "Неправильний запит: "));
  EXPECT_EQ(users_of(imei), before);
}

TEST_F(UserHandlers, ImportReplacesTheListAndMarksEveryUserForAnUpdatePush) {
  store(user(1, "0501111111", kOk, kDone));
  // The deletion mark, the sent status and the row number 9 come from the client; the loop below
  // shows that the first two are replaced by an update still to be sent.
  json first = user(20, "0502020202", kDelete, kSent);
  first["row_id"] = 9;
  const json response = send("import_users", {{"users", {first, user(21, "0502121212", kOk, kDone)}}});
  const json rows = response.at("users_" + imei);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], 20);
  EXPECT_EQ(rows[1][1], 21);
  for (const json& row : rows) {
    EXPECT_EQ(row[13], kUpdate);
    EXPECT_EQ(row[14], kNew);
  }
  // A user that is not in the import disappears at once, without being marked for deletion first.
  EXPECT_TRUE(stored(1).is_null());
}

TEST_F(UserHandlers, ImportKeepsTheFirst999Of1200) {
  json users = json::array();
  // The numbers run from 0510000001 to 0510001200, so no two users share a phone or an id. Users
  // 1000 to 1200 are dropped without an error, and the order of the rest is kept.
  for (int id = 1; id <= 1200; ++id) users.push_back(user(id, "05" + std::to_string(10000000 + id)));
  const json rows = send("import_users", {{"users", users}}).at("users_" + imei);
  ASSERT_EQ(rows.size(), 999u);
  EXPECT_EQ(rows.front()[1], 1);
  EXPECT_EQ(rows.back()[1], 999);
  for (const json& row : rows) {
    EXPECT_EQ(row[13], kUpdate);
    EXPECT_EQ(row[14], kNew);
  }
}

TEST_F(UserHandlers, FailedImportLeavesTheOldList) {
  store(user(1, "0501111111", kOk, kDone));
  store(user(2, "0502222222", kOk, kDone));
  const json before = users_of(imei);
  json missing_key = user(8, "0508888888");
  missing_key.erase("status");
  // Three of these begin with a good user and fail on a later one, so an import that stored users
  // as it went would leave a trace. The old list may be given up only once the whole new one has
  // been accepted.
  json bad_imports[] = {
      {{"users", {user(5, "0505555555"), user(6, "0506666666"), user(5, "0507777777")}}},  // repeated user_id
      {{"users", {user(5, "0505555555"), missing_key}}},
      {{"people", json::array()}},
      {{"users", {user(5, "0505555555"), user(6, "0506666666")}}},  // user_id 6 made 1e88 below
  };
  bad_imports[3]["users"][1]["user_id"] = json::parse("1e88");
  for (const json& data : bad_imports) {
    EXPECT_TRUE(send("import_users", data).value("info_msg", "").starts_with("Неправильний запит: ")) << data.dump();
    EXPECT_EQ(users_of(imei), before) << data.dump();
  }
}

TEST_F(UserHandlers, EmptyImportEmptiesTheList) {
  store(user(1, "0501111111"));
  // An empty list is a valid import, unlike a request without the "users" key, which is refused
  // and keeps the old list.
  EXPECT_EQ(send("import_users", {{"users", json::array()}}).at("users_" + imei), json::array());
}

}  // namespace
}  // namespace kestrin::testing
