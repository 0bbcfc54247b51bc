// People requests on a real SQLite file: find a phone (exact and by its beginning), add a person to several
// devices, remove and renumber a person everywhere; and the fleet's holidays.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "AdminFixture.hpp"
#include "common/Time.hpp"
#include "server/admin/PeopleHandlers.hpp"
#include "support/QueryPlan.hpp"
#include "support/StoredUsers.hpp"

namespace kestrin::testing {
namespace {

// Checks people requests by preparing devices with known users, sending one request, and comparing
// both the answer and the stored rows. Users are put into the database directly, with the action
// and status a test needs, so that finding, adding, deleting and renumbering can be tried on rows
// at different stages of being pushed to a device. Stored rows are read back by slot, and a later
// search often confirms the same change from the other side. The holidays test shares the fixture
// but uses no devices.
class PeopleHandlers : public AdminFixture {
 protected:
  // Action codes, found in column 13 of a stored row. A row with kAdd and kNew has yet to be sent
  // to its device, while kOk with kDone is one at rest with nothing left to push.
  static constexpr std::int64_t kOk = 0, kAdd = 1, kUpdate = 2, kDelete = 3, kWait = 4;
  // Status codes, found in column 14, telling how far the action in column 13 has got.
  static constexpr std::int64_t kDone = 0, kNew = 1, kSent = 2;
  static constexpr const char* kPhone = "0501234567";

  // Registers a device named `name` whose list the service has read, holding these users as they are (their
  // action and status included); returns its IMEI.
  std::string device(const std::string& name, const std::vector<json>& users = {}) {
    const std::string imei = register_device(fresh_imei(), name);
    read_list(imei);
    // Stored without going through a request, which would set an action and status of its own.
    for (const json& u : users) store_user(*db, imei, UserRecord::from_json(u));
    return imei;
  }

  // The answer's key repeats the phone as it was asked, capitals included. Only the rows are
  // returned, so a test that needs status_msg has to call ask itself. The prefix field is left out
  // of an exact search, not sent as false.
  json find(const std::string& phone, bool prefix = false) {
    json request{{"path", "people/" + phone}};
    if (prefix) request["prefix"] = true;
    return ask(request).at("people_" + phone);
  }

  // The stored row of the device's user in that slot, or null.
  json slot(const std::string& imei, std::int64_t user_id) {
    // Column 1 is the slot and column 2 the phone. A missing slot gives a null value, on which
    // at() throws, so a test that expects the row to be gone compares with nullptr.
    for (const json& row : users_of(imei))
      if (row[1] == user_id) return row;
    return nullptr;
  }

  // The row without its row_id, which counts across the fleet.
  static json fields(json row) {
    // Works on a copy. Every later column moves down by one: the phone from 2 to 1, the action
    // from 13 to 12.
    row.erase(0);
    return row;
  }

  // The answer row find gives for a user of a device.
  static json found(const std::string& imei, const std::string& name, std::int64_t user_id, const std::string& phone,
                    std::int64_t action = kAdd, std::int64_t status = kNew) {
    // The fixed values and the note are the ones user() fills in by default, so this fits only
    // users made without changing them.
    return {imei, name, user_id, 0, 1, action, status, "note, with \"quotes\"", "", phone};
  }
};

TEST_F(PeopleHandlers, FindGivesEveryDeviceThatHoldsThePhone) {
  const std::string gate = device("gate", {user(3, kPhone), user(4, "0509999999")});
  device("barrier", {user(1, "0507777777")});
  const std::string yard = device("yard", {user(8, kPhone, kOk, kDone)});
  const std::string park = device("park", {user(2, "0501111111"), user(9, kPhone, kUpdate, kSent)});

  // Rows come in the order the devices were made, not by name, as yard stands before park. A
  // pending update does not hide a person, and barrier is absent because it holds another phone.
  EXPECT_EQ(find(kPhone), json({found(gate, "gate", 3, kPhone), found(yard, "yard", 8, kPhone, kOk, kDone),
                                found(park, "park", 9, kPhone, kUpdate, kSent)}));
  EXPECT_EQ(find("0509999999"), json::array({found(gate, "gate", 4, "0509999999")}));
  EXPECT_EQ(find("0500000000"), json::array());
  EXPECT_EQ(find("050123456"), json::array()) << "a beginning finds nothing without prefix";
}

TEST_F(PeopleHandlers, FindByTheBeginningGivesEveryPhoneThatStartsWithIt) {
  const std::string gate = device("gate", {user(3, "0501234567"), user(4, "0501299999"), user(5, "0601234567")});
  const std::string yard = device("yard", {user(7, "0501200000")});
  // Here the order follows the phone, so yard's 0501200000 comes first although gate was
  // registered earlier.
  EXPECT_EQ(find("05012", true), json({found(yard, "yard", 7, "0501200000"), found(gate, "gate", 3, "0501234567"),
                                       found(gate, "gate", 4, "0501299999")}));
  EXPECT_EQ(find("0601", true), json::array({found(gate, "gate", 5, "0601234567")}));
  EXPECT_EQ(find("0700", true), json::array());

  // Asked directly because find would drop the message. Three characters are one short of the
  // minimum, and the answer still has an empty list beside the explanation.
  const json short_prefix = ask({{"path", "people/050"}, {"prefix", true}});
  EXPECT_EQ(short_prefix.at("people_050"), json::array());
  EXPECT_EQ(short_prefix.at("status_msg"), "Для пошуку за початком номера потрібно щонайменше 4 символи");
}

TEST_F(PeopleHandlers, FindByTheBeginningStopsAtAThousandRows) {
  std::vector<json> users;
  // The phones run from 0500000001 to 0500000600, so all of them begin with 0500. Two devices with
  // 600 users each give 1200 matches, more than the answer may hold; a single device has too few
  // slots for that.
  for (std::int64_t id = 1; id <= 600; ++id) users.push_back(user(id, fmt::format("05{:08d}", id)));
  device("gate", users);
  device("yard", users);
  const json rows = find("0500", true);
  EXPECT_EQ(rows.size(), admin::kMaxPeopleRows);
}

// A card code is compared as the device's events compare it: stored in capitals, it is found, deleted and
// renumbered by its lower-case form, exactly and by its beginning.
TEST_F(PeopleHandlers, PhonesCompareWithoutRegardToCase) {
  const std::string gate = device("gate", {user(3, "0A1B2C3D4E", kOk, kDone)});
  // The answer gives the code as stored, in capitals, not as it was typed.
  EXPECT_EQ(find("0a1b2c3d4e"), json::array({found(gate, "gate", 3, "0A1B2C3D4E", kOk, kDone)}));
  EXPECT_EQ(find("0a1B", true), json::array({found(gate, "gate", 3, "0A1B2C3D4E", kOk, kDone)}));
  // The duplicate check ignores case too; otherwise the same card would take a second slot.
  EXPECT_EQ(ask({{"path", "people/add"}, {"devices", {gate}}, {"phone", "0a1b2c3d4e"}}).at("people_added"),
            json({{{"IMEI", gate}, {"error", "Номер уже є на пристрої"}}}));
  EXPECT_EQ(ask({{"path", "people/0a1b2c3d4e/delete"}}).at("people_deleted"), json({gate}));
  EXPECT_EQ(slot(gate, 3).at(13), kDelete);
}

// Each search is one statement that finds its rows through the phone index, whatever the size of the fleet.
TEST_F(PeopleHandlers, ASearchIsOneQueryThroughThePhoneIndex) {
  device("gate", {user(3, kPhone)});
  for (const bool prefix : {false, true}) {
    std::vector<std::string> statements;
    // Keeps only statements that touch device_users, so other queries made while serving the
    // request do not upset the count.
    db->observe_statements([&](std::string_view sql) {
      if (sql.find("device_users") != std::string_view::npos) statements.emplace_back(sql);
    });
    find(prefix ? "0501" : kPhone, prefix);
    // Removed before the plan is asked for, so that query is not recorded, and before statements
    // goes out of scope, since the observer holds a reference to it.
    db->observe_statements({});
    ASSERT_EQ(statements.size(), 1u) << prefix;
    // Fills the statement's placeholders in order: one text for an exact search, two for a search
    // by beginning, then a number.
    DbParams params{std::string(kPhone)};
    if (prefix) params.emplace_back(std::string(kPhone));
    params.emplace_back(std::int64_t{10});
    const std::string steps = query_plan(*db, statements[0], params);
    EXPECT_NE(steps.find("device_users_phone"), std::string::npos) << steps;
    EXPECT_FALSE(reads_whole(*db, steps, "device_users")) << steps;
    // A plan may name the table by its alias, so a full read is looked for under both names.
    EXPECT_FALSE(reads_whole(*db, steps, "u")) << steps;
  }
}

TEST_F(PeopleHandlers, AddPutsThePersonInEachDevicesLowestFreeSlotOrSaysWhyNot) {
  const std::string empty = device("empty");
  // Slots 1, 2 and 4 are taken, so the lowest free one is 3, not the 5 that follows the highest.
  const std::string gaps = device("gaps", {user(1, "0501111111"), user(2, "0502222222"), user(4, "0504444444")});
  const std::string holder = device("holder", {user(5, kPhone)});
  std::vector<json> full_users;
  for (std::int64_t id = 1; id <= 999; ++id) full_users.push_back(user(id, fmt::format("07{:08d}", id)));
  const std::string full = device("full");
  // Slots 1 to 999 are all filled by one import request, leaving no room on this device.
  ask({{"path", "devices/" + full + "/import_users"}, {"users", full_users}});
  const std::string unknown = fresh_imei();

  // Mixes devices that succeed with devices that fail: each gets its own result, in the order
  // asked, and a failure does not stop the ones after it. "12345" is answered like an unregistered
  // IMEI.
  const json response = ask({{"path", "people/add"},
                             {"devices", {empty, gaps, holder, full, unknown, "12345"}},
                             {"phone", kPhone},
                             {"daily_attempts", 7},
                             {"left_attempts", 7},
                             {"whitelist", 1},
                             {"note_1", "кв. 12"}});
  EXPECT_EQ(response.at("people_added"),
            json({{{"IMEI", empty}, {"user_id", 1}},
                  {{"IMEI", gaps}, {"user_id", 3}},
                  {{"IMEI", holder}, {"error", "Номер уже є на пристрої"}},
                  {{"IMEI", full}, {"error", "Немає вільного місця"}},
                  {{"IMEI", unknown}, {"error", "Пристрій не зареєстровано"}},
                  {{"IMEI", "12345"}, {"error", "Пристрій не зареєстровано"}}}));
  EXPECT_EQ(fields(slot(empty, 1)), json({1, kPhone, 0, 7, 7, 1, "кв. 12", "", "", "", "", "", kAdd, kNew}));
  EXPECT_EQ(fields(slot(gaps, 3)), json({3, kPhone, 0, 7, 7, 1, "кв. 12", "", "", "", "", "", kAdd, kNew}));
  EXPECT_EQ(users_of(holder).size(), 1u) << "nothing is written for a device that fails";
  EXPECT_EQ(users_of(full).size(), 999u);
  // The two additions and the user that holder already had.
  EXPECT_EQ(find(kPhone).size(), 3u) << "the search finds the two new users";
}

TEST_F(PeopleHandlers, AddIntoAGivenSlotOnlyWhenItIsFree) {
  const std::string free = device("free", {user(1, "0501111111")});
  const std::string taken = device("taken", {user(7, "0507777777")});
  // On free the lowest open slot is 2, so getting 7 shows that the requested slot is used. On
  // taken the request is refused, not moved to another slot.
  const json response = ask({{"path", "people/add"}, {"devices", {free, taken}}, {"phone", kPhone}, {"user_id", 7}});
  EXPECT_EQ(response.at("people_added"),
            json({{{"IMEI", free}, {"user_id", 7}}, {{"IMEI", taken}, {"error", "Місце 7 зайняте"}}}));
  EXPECT_EQ(slot(taken, 7).at(2), "0507777777");
}

TEST_F(PeopleHandlers, AddOfATemporaryUserWaitsForItsWindow) {
  const std::string gate = device("gate");
  ask({{"path", "people/add"},
       {"devices", {gate}},
       {"phone", kPhone},
       {"user_type", 1},
       {"temp_access_from", "2030-01-01 10:00"},
       {"temp_access_to", "2030-01-02 10:00"}});
  const json row = slot(gate, 1);
  // An ordinary addition is stored as kAdd and kNew; this one, whose window opens in 2030, gets
  // kWait and kDone instead.
  EXPECT_EQ(row.at(13), kWait);
  EXPECT_EQ(row.at(14), kDone);
}

TEST_F(PeopleHandlers, AddOfAPersonTheDeviceCouldNotTakeWritesNothing) {
  const std::string gate = device("gate");
  // Each request breaks one rule: a phone of 5 characters, 1000 daily attempts, an unknown type,
  // and slot 1000, one past the last.
  for (const json& bad : {json{{"phone", "05011"}}, json{{"phone", kPhone}, {"daily_attempts", 1000}},
                          json{{"phone", kPhone}, {"user_type", 5}}, json{{"phone", kPhone}, {"user_id", 1000}}}) {
    json request = bad;
    request["path"] = "people/add";
    request["devices"] = {gate};
    // Compares the whole answer, so a people_added list beside the message would fail too. The
    // refusal covers the request, unlike the per-device errors above.
    EXPECT_EQ(ask(request), json({{"status_msg", "Користувача не додано: номер, тип, кількості чи ID неприпустимі"}}))
        << bad.dump();
  }
  EXPECT_TRUE(users_of(gate).empty());
}

TEST_F(PeopleHandlers, DeleteMarksThePersonForDeletionEverywhereOrOnTheGivenDevices) {
  const std::string gate = device("gate", {user(3, kPhone, kOk, kDone), user(4, "0509999999", kOk, kDone)});
  const std::string yard = device("yard", {user(8, kPhone)});  // never sent: goes at once
  const std::string park = device("park", {user(9, kPhone, kOk, kDone)});

  // Only gate is listed, so park must keep its row even though it holds the same phone.
  EXPECT_EQ(ask({{"path", "people/" + std::string(kPhone) + "/delete"}, {"devices", {gate}}}).at("people_deleted"),
            json({gate}));
  EXPECT_EQ(slot(gate, 3).at(13), kDelete);
  EXPECT_EQ(slot(gate, 3).at(14), kNew);
  EXPECT_EQ(slot(gate, 4).at(13), kOk) << "another person stays";
  EXPECT_EQ(slot(park, 9).at(13), kOk) << "a device left out of the list keeps the person";

  const json everywhere = ask({{"path", "people/" + std::string(kPhone) + "/delete"}}).at("people_deleted");
  // Compared as sets, so the order of devices does not matter. Gate is reported again although its
  // row was already marked by the first request.
  EXPECT_EQ(std::set<std::string>(everywhere.begin(), everywhere.end()), (std::set<std::string>{gate, yard, park}));
  // The addition had never been sent, so the device has nothing to delete and the row goes at
  // once. Park's row has to stay, marked, until the device is told.
  EXPECT_EQ(slot(yard, 8), nullptr);
  EXPECT_EQ(slot(park, 9).at(13), kDelete);
  // A row marked for deletion is still found, with its action showing that it is leaving.
  EXPECT_EQ(find(kPhone),
            json({found(gate, "gate", 3, kPhone, kDelete, kNew), found(park, "park", 9, kPhone, kDelete, kNew)}));
}

TEST_F(PeopleHandlers, ReplaceGivesEveryHolderTheNewPhoneToBePushed) {
  constexpr const char* kNewPhone = "0677777777";
  const std::string gate = device("gate", {user(3, kPhone, kOk, kDone)});
  const std::string yard = device("yard", {user(8, kPhone)});  // a pending addition stays an addition
  // Holds the old and the new phone in two slots; renumbering slot 1 would put the same phone on
  // the device twice, so it gets an error.
  const std::string both = device("both", {user(1, kPhone, kOk, kDone), user(2, kNewPhone, kOk, kDone)});
  // Already on its way out, so the phone is left as it is and the answer counts 0 users changed.
  const std::string leaving = device("leaving", {user(5, kPhone, kDelete, kNew)});

  const json response = ask({{"path", "people/" + std::string(kPhone) + "/replace"}, {"phone", kNewPhone}});
  EXPECT_EQ(response.at("people_replaced"), json({{{"IMEI", gate}, {"users", 1}},
                                                  {{"IMEI", yard}, {"users", 1}},
                                                  {{"IMEI", both}, {"error", "Новий номер уже є на пристрої"}},
                                                  {{"IMEI", leaving}, {"users", 0}}}));
  // Only the phone, action and status differ from the stored user: attempts, whitelist and note
  // survive the change.
  EXPECT_EQ(fields(slot(gate, 3)),
            json({3, kNewPhone, 0, 30, 30, 1, "note, with \"quotes\"", "", "", "", "", "", kUpdate, kNew}));
  EXPECT_EQ(slot(yard, 8).at(13), kAdd);
  EXPECT_EQ(slot(both, 1).at(2), kPhone);
  EXPECT_EQ(slot(leaving, 5).at(2), kPhone);
  // Gate, yard and the user that both already had in slot 2.
  EXPECT_EQ(find(kNewPhone).size(), 3u);
  // Slot 1 of both, which was refused, and the user being deleted from leaving.
  EXPECT_EQ(find(kPhone).size(), 2u);

  EXPECT_EQ(ask({{"path", "people/" + std::string(kNewPhone) + "/replace"}, {"phone", "067"}}),
            json({{"status_msg", "Новий номер має складатися з 10 шістнадцяткових символів"}}));
}

// Dates a year ago and more are dropped; every kept date is a real date.
TEST_F(PeopleHandlers, HolidaysAreSetAsAWholeListOfRealDates) {
  EXPECT_EQ(ask({{"path", "holidays"}}), json({{"holidays", json::array()}}));
  // The first 10 characters of the local time text are the date, as in 2027-03-15.
  const std::string today = local_datetime_text().substr(0, 10);
  const std::string next_year = std::to_string(std::stoi(today.substr(0, 4)) + 1);
  // The first of May two years back is more than a year ago on any day of the current year, so
  // this date must be dropped.
  const std::string long_ago = std::to_string(std::stoi(today.substr(0, 4)) - 2) + "-05-01";
  // Unsorted on purpose, with next year's date given twice; the answer has to be sorted and hold
  // it once. 2028 is a leap year, so its 29 February is real.
  const json set = ask({{"path", "holidays/set"},
                        {"dates", {next_year + "-01-01", today, long_ago, next_year + "-01-01", "2028-02-29"}}});
  std::vector<std::string> expected{today, next_year + "-01-01", "2028-02-29"};
  // Dates written year first sort as text in calendar order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(set, json({{"holidays", expected}}));
  EXPECT_EQ(db->fetchall("SELECT date FROM holidays ORDER BY date").size(), expected.size());

  // A 29 February outside a leap year, month 13, a month of one digit, another notation, and an
  // empty text. Each is sent after a good date, so a handler that stored dates as it read them
  // would be caught.
  for (const char* bad : {"2027-02-29", "2026-13-01", "2026-1-01", "01.05.2026", ""}) {
    EXPECT_EQ(ask({{"path", "holidays/set"}, {"dates", {today, bad}}}),
              json({{"status_msg", std::string("Неправильна дата свята: ") + bad + "; нічого не змінено"}}))
        << bad;
  }
  EXPECT_EQ(ask({{"path", "holidays"}}), json({{"holidays", expected}})) << "a refused list changes nothing";
  // An empty list is a valid one and clears the holidays.
  EXPECT_EQ(ask({{"path", "holidays/set"}, {"dates", json::array()}}), json({{"holidays", json::array()}}));
}

}  // namespace
}  // namespace kestrin::testing
