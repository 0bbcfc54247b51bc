// User types and actions, the device-link user text, the upload-file line and the stored user record.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "common/JsonInteger.hpp"
#include "common/User.hpp"

namespace kestrin {
namespace {

// Checks the text and JSON forms a user passes through, and that bad input is refused and not
// converted. User has a fixed-width form read by from_str and a JSON array line used by to_line
// and from_line; UserRecord has a mapping with fifteen named keys. The record tests start from
// sample_record and change one thing at a time, so each failure points to one field. json_int64 is
// tested by itself as well as through the integer fields of the record.
TEST(UserTest, EnumerationValuesAndChecks) {
  EXPECT_EQ(static_cast<int>(UserTypes::COMMERCIAL), 2);
  EXPECT_EQ(static_cast<int>(Actions::WAIT), 4);
  EXPECT_TRUE(user_types::has_value(2));
  EXPECT_FALSE(user_types::has_value(3));
  // 3 is just past the last type and -1 just below the first, so both ends of the range are
  // checked.
  EXPECT_FALSE(user_types::has_value(-1));
  EXPECT_TRUE(user_types::has_key("TEMPORARY"));
  // Names are matched with their case, so the lower-case spelling is unknown.
  EXPECT_FALSE(user_types::has_key("temporary"));
  EXPECT_TRUE(actions::has_value(4));
  EXPECT_FALSE(actions::has_value(5));
  EXPECT_TRUE(actions::has_key("DELETE"));
  EXPECT_FALSE(actions::has_key("REMOVE"));
}

TEST(UserTest, NamesOfTypesAndActions) {
  EXPECT_EQ(user_types::name(0), "NORMAL");
  EXPECT_EQ(user_types::name(2), "COMMERCIAL");
  EXPECT_EQ(user_types::name(3), std::nullopt);
  EXPECT_EQ(user_types::name(-1), std::nullopt);
  EXPECT_EQ(actions::name(0), "OK");
  EXPECT_EQ(actions::name(4), "WAIT");
  EXPECT_EQ(actions::name(5), std::nullopt);
}

TEST(UserTest, FromStrReadsFieldsByPosition) {
  struct Case {
    std::string text;
    User user;
  };
  // The 20 characters split by width into 3, 10, 3, 3 and 1. The first text is 005, 0501234567,
  // 003, 002 and 1, which gives 5, the phone, 3, 2 and 1. The third and seventh members are not in
  // the text and come out as 0. In the second text the last digit is 7 and is read as 1, so any
  // flag digit used here other than 0 means set.
  const Case cases[] = {
      {"00505012345670030021", {5, "0501234567", 0, 3, 2, 1, 0}},
      {"999ABCdef1234255000" "7", {999, "ABCdef1234", 0, 255, 0, 1, 0}},
      {"00112345678900010100", {1, "1234567890", 0, 1, 10, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(User::from_str(c.text), c.user) << c.text;
}

TEST(UserTest, FromStrRefusesOtherTexts) {
  // The phone part may hold letters, as "ABCdef1234" above shows, but not a sign; the numeric
  // parts take digits only.
  const std::string refused[] = {
      "0050501234567003002",     // 19 characters
      "005050123456700300210",   // 21 characters
      "0a50501234567003002" "1",  // letter among the first three
      "005050123456-0030021",    // sign in the phone
      "0050501234567003a021",    // letter among the attempts
      "00505012345670030021\n",  // trailing line end
      "",
  };
  for (const auto& text : refused) {
    try {
      User::from_str(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const std::invalid_argument& error) {
      // The message repeats the refused text unchanged, even when it is empty or ends in a line
      // break.
      EXPECT_EQ(std::string(error.what()), "The user string '" + text + "' contain unacceptable values");
    }
  }
}

TEST(UserTest, LineKeepsAllSevenFields) {
  // The third and seventh members are 2 and 3 here, not 0, because from_str cannot carry them and
  // the line form must.
  const User user{17, "ABCdef1234", 2, 5, 4, 0, 3};
  EXPECT_EQ(User::from_line(user.to_line()), user);
  // With no line break inside, a file can hold one user per line.
  EXPECT_EQ(user.to_line().find('\n'), std::string::npos);
}

TEST(UserTest, MalformedLinesFail) {
  // In order: empty text, text that is not JSON, six elements, eight elements, an object, a string
  // in place of the number, and a number in place of the phone. Parse errors and wrong shapes must
  // both surface as invalid_argument.
  for (const char* line : {"", "not json", "[1,\"p\",0,1,1,1]", "[1,\"p\",0,1,1,1,0,9]", "{\"user_id\":1}",
                           "[\"1\",\"p\",0,1,1,1,0]", "[1,2,0,1,1,1,0]"})
    EXPECT_THROW(User::from_line(line), std::invalid_argument) << line;
}

UserRecord sample_record() {
  // Text fields are filled and numbers are not zero, so clearing or zeroing any field in the tests
  // below really changes the record.
  return UserRecord{7,   12,  "0501234567", 1,   5, 5, 1, "Іван", "gate 2", "2024-01-01 00:00:00",
                    "2024-02-01 00:00:00", "1,2,3", "08:00-18:00", 1, 1};
}

// The order matters: the test below walks this list in step with the mapping.
const char* const RECORD_KEYS[] = {"row_id",         "user_id",      "phone",         "user_type", "daily_attempts",
                                   "left_attempts",  "whitelist",    "note_1",        "note_2",    "temp_access_from",
                                   "temp_access_to", "working_days", "working_hours", "action",    "status"};

TEST(UserRecordTest, ToJsonHasTheFifteenKeysInFieldOrder) {
  const auto mapping = sample_record().to_json();
  // Has to stop the test on a mismatch, since the loop below indexes RECORD_KEYS once for each key
  // of the mapping.
  ASSERT_EQ(mapping.size(), std::size(RECORD_KEYS));
  std::size_t i = 0;
  for (const auto& [key, value] : mapping.items()) EXPECT_EQ(key, RECORD_KEYS[i++]);
  EXPECT_EQ(mapping["phone"], "0501234567");
  EXPECT_EQ(mapping["note_1"], "Іван");
  EXPECT_EQ(mapping["status"], 1);
}

TEST(UserRecordTest, FromJsonReadsItsMappingBackAndIgnoresOtherKeys) {
  // Going through text gives a plain nlohmann::json, which sorts its keys, so from_json has to
  // find values by name and not by position.
  nlohmann::json mapping = nlohmann::json::parse(sample_record().to_json().dump());
  mapping["extra"] = "ignored";
  EXPECT_EQ(UserRecord::from_json(mapping), sample_record());
}

TEST(UserRecordTest, EachMissingKeyFailsWithAKeyErrorNamingIt) {
  const nlohmann::json full = nlohmann::json::parse(sample_record().to_json().dump());
  for (const char* key : RECORD_KEYS) {
    // A fresh copy for each key, so exactly one key is missing each time.
    nlohmann::json mapping = full;
    mapping.erase(key);
    try {
      UserRecord::from_json(mapping);
      ADD_FAILURE() << "accepted a mapping without " << key;
    } catch (const UserRecordKeyError& error) {
      // The text of the error is the bare key and nothing else.
      EXPECT_EQ(std::string(error.what()), key);
    }
  }
}

TEST(UserRecordTest, ValueOfWrongKindFails) {
  nlohmann::json mapping = nlohmann::json::parse(sample_record().to_json().dump());
  // Digits inside a string are not converted to a number, and below a number is not accepted as a
  // phone.
  mapping["user_id"] = "12";
  EXPECT_THROW(UserRecord::from_json(mapping), nlohmann::json::type_error);
  mapping = nlohmann::json::parse(sample_record().to_json().dump());
  mapping["phone"] = 501234567;
  EXPECT_THROW(UserRecord::from_json(mapping), nlohmann::json::type_error);
}

// Integer fields come from outside JSON: whatever number they hold must never reach an overflowing or
// truncating conversion (1e88 as a user_id once did).
TEST(JsonInt64Test, KeepsIntegersAndRefusesEverythingElse) {
  // A number with a fraction part of zero, such as 7.0, counts as an integer.
  // -9223372036854775808.0 is exactly the lowest 64-bit value and is kept, while
  // 9223372036854775808.0 is one past the highest and is refused. 18446744073709551615 fits only
  // an unsigned 64-bit integer; a plain cast would turn it into -1. The row of sevens is too long
  // for any 64-bit integer, so the parser holds it as a floating-point number.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"0", 0},
      {"-7", -7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"7.0", 7},
      {"-9223372036854775808.0", INT64_MIN},
      {"true", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"9223372036854775808.0", std::nullopt},
      {"7777777777777777777777777777777777777777777777777777777777777777777777777777777777777777", std::nullopt},
      {"-1e300", std::nullopt},
      {"2.5", std::nullopt},
      {"\"12\"", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto value = nlohmann::json::parse(text);
    if (expected) {
      EXPECT_EQ(json_int64(value), *expected) << text;
    } else {
      EXPECT_THROW(json_int64(value), nlohmann::json::type_error) << text;
    }
  }
}

TEST(UserRecordTest, NumberOutsideTheIntegerRangeIsOfTheWrongKind) {
  for (const char* key : {"row_id", "user_id", "user_type", "daily_attempts", "left_attempts", "whitelist", "action",
                          "status"}) {
    nlohmann::json mapping = nlohmann::json::parse(sample_record().to_json().dump());
    // 7.7e87 is a finite floating-point number, so parsing succeeds and the refusal has to come
    // from from_json.
    mapping[key] = nlohmann::json::parse("7.7e87");
    EXPECT_THROW(UserRecord::from_json(mapping), nlohmann::json::type_error) << key;
  }
}

TEST(UserRecordTest, DeviceDataChangedOnlyForDeviceFields) {
  struct Case {
    const char* field;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(UserRecord&);
    bool changed;
  };
  // One row for each of the fifteen fields: the first seven count as device data, the other eight
  // do not. A new field in the record needs a row here.
  const Case cases[] = {
      {"row_id", [](UserRecord& r) { r.row_id += 1; }, true},
      {"user_id", [](UserRecord& r) { r.user_id += 1; }, true},
      {"phone", [](UserRecord& r) { r.phone = "0509999999"; }, true},
      {"user_type", [](UserRecord& r) { r.user_type = 2; }, true},
      {"daily_attempts", [](UserRecord& r) { r.daily_attempts += 1; }, true},
      {"left_attempts", [](UserRecord& r) { r.left_attempts -= 1; }, true},
      {"whitelist", [](UserRecord& r) { r.whitelist = 0; }, true},
      {"note_1", [](UserRecord& r) { r.note_1 = "Петро"; }, false},
      {"note_2", [](UserRecord& r) { r.note_2.clear(); }, false},
      {"temp_access_from", [](UserRecord& r) { r.temp_access_from.clear(); }, false},
      {"temp_access_to", [](UserRecord& r) { r.temp_access_to.clear(); }, false},
      {"working_days", [](UserRecord& r) { r.working_days = "7"; }, false},
      {"working_hours", [](UserRecord& r) { r.working_hours.clear(); }, false},
      {"action", [](UserRecord& r) { r.action = 3; }, false},
      {"status", [](UserRecord& r) { r.status = 2; }, false},
  };
  const UserRecord original = sample_record();
  EXPECT_FALSE(original.device_data_changed(original));
  for (const auto& c : cases) {
    UserRecord other = original;
    c.change(other);
    // Makes sure the change took effect; otherwise the rows that expect false would pass with two
    // equal records.
    EXPECT_NE(other, original) << c.field;
    EXPECT_EQ(original.device_data_changed(other), c.changed) << c.field;
  }
}

}  // namespace
}  // namespace kestrin
