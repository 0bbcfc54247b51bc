// Request routing: path forms, case rules, missing keys, the IMEI rule and the piggy-backed message.
#include <filesystem>

#include "AdminFixture.hpp"
#include "support/LogCapture.hpp"

namespace kestrin::testing {
namespace {

// Sends requests with well-formed, odd and broken paths to a service that holds one registered
// device, and checks which handler answers by the key in the response. Messages queued under "GUI"
// travel with the responses, so several tests queue one and watch which response carries it. Where
// a request must do nothing, the tests also look at the stored key, the device list, the queues or
// the log folder, because an empty response alone would not prove it.
class Routing : public AdminFixture {
 protected:
  void SetUp() override {
    AdminFixture::SetUp();
    imei = register_device();
  }
  std::string imei;
};

TEST_F(Routing, PathFormsReachTheirHandler) {
  struct Case {
    std::string path;
    std::string key;  // the one key of the response; empty: the empty mapping
  };
  // One leading slash, the query and the fragment are dropped before the path is split:
  // "events?since=1/2" is still the events request, though its query holds a slash. A second
  // leading slash is not dropped. Letter case is ignored in device paths but not in "config". An
  // unknown or extra piece after the IMEI gives the empty mapping.
  const Case cases[] = {
      {"devices", "deviceList"},
      {"DEVICES", "deviceList"},
      {"/devices", "deviceList"},
      {"devices?x=1", "deviceList"},
      {"devices#top", "deviceList"},
      {"/devices?x=1#top", "deviceList"},
      {"devices/" + imei, "users_" + imei},
      {"Devices/" + imei + "/EVENTS", "events_" + imei},
      {"devices/" + imei + "/events?since=1/2", "events_" + imei},
      {"devices/" + imei + "/unknown", ""},
      {"devices/" + imei + "/events/more", ""},
      {"devices/" + imei + "/", ""},
      {"devices/", ""},
      {"config", "config"},
      {"Config", ""},
      {"CONFIG", ""},
      {"change_password", ""},
      {"", ""},
      {"/", ""},
      {"//devices", ""},
      {"users", ""},
  };
  for (const Case& c : cases) {
    const json response = ask({{"path", c.path}});
    if (c.key.empty()) {
      EXPECT_EQ(response, json::object()) << c.path;
    } else {
      EXPECT_EQ(response.size(), 1u) << c.path;
      EXPECT_TRUE(response.contains(c.key)) << c.path << " -> " << response.dump();
    }
  }
}

TEST_F(Routing, PasswordChangeSpelledInCapitalsDoesNothing) {
  const Bytes before = *admin::stored_key(*db, "admin");
  // The old password is the right one, so only the spelling of the path can keep the key from
  // changing.
  EXPECT_EQ(ask({{"path", "CHANGE_PASSWORD"}, {"password", kPassword}, {"new_password", "x"}}), json::object());
  EXPECT_EQ(*admin::stored_key(*db, "admin"), before);
}

TEST_F(Routing, MissingKeysAreLoggedAndChangeNothing) {
  struct Case {
    json request;
    spdlog::level::level_enum level;
    std::string line;
  };
  // The last case shows that the path is taken out before the data is logged: only the payload is
  // left in the line.
  const Case cases[] = {
      {{{"new_name", "x"}}, spdlog::level::warn, "'path' key is missing"},
      {{{"path", "devices/" + imei + "/rename"}, {"name", "x"}}, spdlog::level::warn, "no 'new_name' in data_in"},
      {{{"path", "change_password"}, {"password", "x"}}, spdlog::level::warn, "key missing"},
      {{{"path", "change_password"}, {"new_password", "x"}}, spdlog::level::warn, "key missing"},
      {{{"path", "devices/" + imei + "/send_command"}, {"payload", "x"}}, spdlog::level::err,
       R"(KeyError in {"payload":"x"})"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so that a line logged by an earlier case, such as the first
    // "key missing", cannot satisfy a later one.
    LogCapture log;
    EXPECT_EQ(ask(c.request), json::object()) << c.request.dump();
    EXPECT_TRUE(log.contains(c.level, c.line)) << c.request.dump();
  }
  EXPECT_EQ(ask({{"path", "devices"}})["deviceList"][0][2], "gate");
  EXPECT_FALSE(state.messenger.has_message(imei));
}

TEST_F(Routing, RequestWithoutPathGetsNoPiggyBackedMessage) {
  state.messenger.append("GUI", DeviceMessage{"status_msg", "waiting"});
  // A request without a path leaves the message in the queue. The next one has a path, though an
  // unknown one, and takes it; the third finds the queue empty.
  EXPECT_EQ(ask({{"name", "x"}}), json::object());
  EXPECT_EQ(ask({{"path", "nowhere"}}), json({{"status_msg", "waiting"}}));
  EXPECT_EQ(ask({{"path", "nowhere"}}), json::object());
}

TEST_F(Routing, PiggyBackedMessagesGoOnePerResponseInOrder) {
  state.messenger.append("GUI", DeviceMessage{"status_msg", "first"});
  state.messenger.append("GUI", DeviceMessage{"info_msg", "second"});
  const json one = ask({{"path", "devices"}});
  EXPECT_EQ(one.at("status_msg"), "first");
  EXPECT_FALSE(one.contains("info_msg"));
  const json two = ask({{"path", "devices/" + imei}});
  EXPECT_EQ(two.at("info_msg"), "second");
  EXPECT_TRUE(two.contains("users_" + imei));
}

TEST_F(Routing, WaitingStatusMessageReplacesTheCommandsOwn) {
  state.messenger.append("GUI", DeviceMessage{"status_msg", "Баланс: 5.00"});
  // Both texts would use the key status_msg, and a response holds it once, so the waiting message
  // wins. The command itself is still queued for the device, as the last check shows.
  EXPECT_EQ(ask({{"path", "devices/" + imei + "/send_command"}, {"command", "09"}}),
            json({{"status_msg", "Баланс: 5.00"}}));
  EXPECT_TRUE(state.messenger.has_message(imei));
}

// An IMEI piece that is not exactly 15 digits reads and changes nothing: no row, no table, no file, no queue.
TEST_F(Routing, ImeiRuleTouchesNothing) {
  // The first two have 14 and 16 digits. Five others are 15 characters long but hold a letter, a
  // space, a plus sign or slashes, so a check of length alone would let them through.
  const std::string bad_imeis[] = {"35100000000000",  "3510000000000001", "35100000000000a", "35100000000000 ",
                                   "../../../tmp/x1", "",                 "351000000000O00", "+35100000000000"};
  const std::string actions[] = {"",          "/create",     "/rename",      "/delete",      "/add_user",
                                 "/edit_user", "/update_user", "/delete_user", "/import_users", "/events",
                                 "/delete_events", "/send_command", "/commands", "/commands/1/cancel"};
  // Asked for before the message is queued; otherwise this answer would carry the message and
  // differ from the one compared at the end.
  const json before = ask({{"path", "devices"}});
  state.messenger.append("GUI", DeviceMessage{"status_msg", "only this"});
  for (const std::string& bad : bad_imeis) {
    for (const std::string& action : actions) {
      json request = user(5, "0501234567");
      // The request holds the keys the different actions read, so an empty answer comes from the
      // IMEI and not from a missing key.
      request.update({{"path", "devices/" + bad + action},
                      {"name", "x"},
                      {"new_name", "x"},
                      {"users", json::array()},
                      {"command", "09"}});
      const json response = ask(request);
      // The queued message leaves with one response only, so both forms are accepted in the loop.
      EXPECT_TRUE(response == json::object() || response == json({{"status_msg", "only this"}}))
          << request["path"] << " -> " << response.dump();
      EXPECT_FALSE(state.messenger.has_message(bad)) << request["path"];
    }
  }
  EXPECT_EQ(ask({{"path", "devices"}}), before);
  // A log file created under one of the bad IMEIs would be found here by its name.
  for (const auto& entry : std::filesystem::directory_iterator(locations().LOG_DIR)) {
    EXPECT_TRUE(is_valid_imei(entry.path().stem().string()) || entry.path().stem() == "Service")
        << entry.path();
  }
}

}  // namespace
}  // namespace kestrin::testing
