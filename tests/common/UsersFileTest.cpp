// The users file: the round trip of stored rows, the lines an import skips, the file errors, the repeated-ID check.
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TempFolder.hpp"
#include "common/UsersFile.hpp"

namespace kestrin::users_file {
namespace {

using testing::TempFolder;

// Takes user rows to comma-separated lines and back. Rows are arrays with fifteen positions, as
// stored, while read and parse return objects with named keys and a count of skipped lines. Bad
// input has two outcomes: a line with the wrong number of fields or a bad integer is skipped and
// counted, but an open quote or an unusable file throws UsersFileError. Finding a repeated ID is a
// separate step on users already read.
const std::string kValid = "1,5,0501234567,0,30,30,1,n1,n2,,,,,0,0\r\n";

nlohmann::json row(std::int64_t user_id, std::string note = "note") {
  // The values stand in column order. Attempts are 30 and 29 so that swapping the two columns
  // would show, and the row ID simply repeats the user ID.
  return {user_id, user_id, "0501234567", 2, 30, 29, 1, note, "", "", "", "1;2;3", "08:00;18:00", 1, 2};
}

nlohmann::json users_with_ids(const std::vector<std::int64_t>& ids) {
  nlohmann::json users = nlohmann::json::array();
  // user_from_row turns the positional array into the object with named keys that repeated_user_id
  // is given here.
  for (const auto id : ids) users.push_back(user_from_row(row(id)));
  return users;
}

TEST(UsersFileTest, RowsRoundTripThroughTheFile) {
  TempFolder folder;
  // The notes hold a comma, quotes, a line break and nothing at all, the cases in which splitting
  // at each comma or line end would go wrong.
  const nlohmann::json rows =
      nlohmann::json::array({row(1, "Іванов, кв. 5"), row(2, "say \"open\""), row(3, "two\r\nlines"), row(999, "")});
  write(folder.path() / "users.txt", rows);
  // The file starts straight with the first row: there is no header line and no byte order mark.
  EXPECT_EQ(testing::read_text(folder.path() / "users.txt").substr(0, 2), "1,");
  // The qualified name is needed because the variable being declared is also called read and
  // already hides the function here.
  const ReadResult read = users_file::read(folder.path() / "users.txt");
  EXPECT_EQ(read.skipped, 0u);
  ASSERT_EQ(read.users.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(read.users[i], user_from_row(rows[i])) << i;
    // Reading a stored row directly and going through the file must end in the same record.
    EXPECT_EQ(record_from_row(rows[i]), UserRecord::from_json(read.users[i])) << i;
  }
}

TEST(UsersFileTest, EmptyListWritesAnEmptyFileThatReadsAsNoUsers) {
  TempFolder folder;
  write(folder.path() / "empty.txt", nlohmann::json::array());
  EXPECT_TRUE(testing::read_text(folder.path() / "empty.txt").empty());
  const ReadResult read = users_file::read(folder.path() / "empty.txt");
  EXPECT_TRUE(read.users.empty());
  EXPECT_EQ(read.skipped, 0u);
}

// Each malformed line is skipped and counted; the valid lines around it are read.
TEST(UsersFileTest, MalformedLinesAreSkippedAndCounted) {
  // Each line departs from the valid form in one respect. A header is not recognised as such; it
  // is skipped because its words are not integers. Numbers are strict: no blank, no fraction, no
  // exponent.
  const std::vector<std::pair<const char*, std::string>> cases{
      {"14 fields", "1,6,0501234567,0,30,30,1,n1,n2,,,,,0\r\n"},
      {"16 fields", "1,6,0501234567,0,30,30,1,n1,n2,,,,,0,0,0\r\n"},
      {"header line", "row_id,user_id,phone,user_type,daily_attempts,left_attempts,whitelist,note_1,note_2,"
                      "temp_access_from,temp_access_to,working_days,working_hours,action,status\r\n"},
      {"decimal fraction as user ID", "1,6.5,0501234567,0,30,30,1,n1,n2,,,,,0,0\r\n"},
      {"empty integer field", "1,6,0501234567,,30,30,1,n1,n2,,,,,0,0\r\n"},
      {"blank around a number", "1, 6,0501234567,0,30,30,1,n1,n2,,,,,0,0\r\n"},
      {"exponent", "1,6,0501234567,0,3e1,30,1,n1,n2,,,,,0,0\r\n"},
      {"letters in status", "1,6,0501234567,0,30,30,1,n1,n2,,,,,0,DONE\r\n"},
  };
  for (const auto& [what, line] : cases) {
    // The bad line sits between two good ones, so the reader must carry on after it. Both good
    // lines have user ID 5, and parse keeps both, since repeats are not its concern.
    const ReadResult read = parse(kValid + line + kValid);
    EXPECT_EQ(read.skipped, 1u) << what;
    EXPECT_EQ(read.users.size(), 2u) << what;
  }
}

TEST(UsersFileTest, BlankLinesArePassedOverWithoutCounting) {
  // Blank lines stand at the start, in the middle and at the end, and the last one ends in a bare
  // line feed, so both line endings are covered.
  const ReadResult read = parse("\r\n" + kValid + "\r\n\r\n" + kValid + "\n");
  EXPECT_EQ(read.users.size(), 2u);
  EXPECT_EQ(read.skipped, 0u);
}

TEST(UsersFileTest, IntegerPositionsAreReadAsNumbersAndTextsKeptAsWritten) {
  // Negative numbers and the unknown user type 5 pass, blanks inside quotes are kept, and
  // working_days stays the text "7" although it looks like a number.
  const ReadResult read = parse("-1,7,00FF00AB12,5,0,-3,2,\" a \",b,2026-01-01 10:00,2026-01-02 10:00,7,x,9,9\r\n");
  ASSERT_EQ(read.users.size(), 1u);
  const auto& user = read.users[0];
  EXPECT_EQ(user["row_id"], -1);
  EXPECT_EQ(user["user_type"], 5) << "the import checks nothing but the integer positions";
  EXPECT_EQ(user["left_attempts"], -3);
  EXPECT_EQ(user["phone"], "00FF00AB12");
  EXPECT_EQ(user["note_1"], " a ");
  EXPECT_EQ(user["working_days"], "7");
}

TEST(UsersFileTest, UnterminatedQuoteIsAnError) {
  // The open quote takes in everything up to the end of the text, so there is no single line to
  // skip, and the valid line before it does not save the result.
  EXPECT_THROW(parse(kValid + "1,6,\"0501234567,0,30,30,1,n1,n2,,,,,0,0\r\n"), UsersFileError);
  TempFolder folder;
  testing::write_text(folder.path() / "broken.txt", "1,2,\"open");
  try {
    users_file::read(folder.path() / "broken.txt");
    ADD_FAILURE() << "no error";
  } catch (const UsersFileError& error) {
    // Errors met while reading a file name that file, so the user can tell which import failed.
    EXPECT_NE(std::string(error.what()).find("broken.txt"), std::string::npos) << error.what();
  }
}

TEST(UsersFileTest, UnreadableAndUnwritableFilesAreErrors) {
  TempFolder folder;
  EXPECT_THROW(users_file::read(folder.path() / "missing.txt"), UsersFileError);
  // On Linux a folder can be opened for reading and fails only when read, so checking the open
  // alone would not catch it.
  EXPECT_THROW(users_file::read(folder.path()), UsersFileError) << "a folder is not a users file";
  EXPECT_THROW(write(folder.path() / "no-such-folder" / "users.txt", nlohmann::json::array({row(1)})), UsersFileError);
  EXPECT_THROW(write(folder.path(), nlohmann::json::array({row(1)})), UsersFileError);
  // Root reads files whatever their mode, so this part would fail when the tests run as root.
  if (geteuid() != 0) {
    testing::write_text(folder.path() / "locked.txt", kValid);
    chmod((folder.path() / "locked.txt").c_str(), 0);
    EXPECT_THROW(users_file::read(folder.path() / "locked.txt"), UsersFileError);
  }
}

TEST(UsersFileTest, RepeatedIdAmongTheKeptUsersIsFound) {
  EXPECT_EQ(repeated_user_id(nlohmann::json::array()), std::nullopt);
  EXPECT_EQ(repeated_user_id(users_with_ids({1, 2, 3})), std::nullopt);
  // Going from the left, the second 7 comes before the second 4, so 7 is the answer although 4
  // appears first.
  EXPECT_EQ(repeated_user_id(users_with_ids({4, 7, 9, 7, 4})), 7) << "the first ID seen twice";
}

TEST(UsersFileTest, MoreThan999UsersAreAllReadAndOnlyTheKeptOnesChecked) {
  std::string text;
  for (int i = 1; i <= 1200; ++i) {
    // IDs 1 to 999 are unique and the remaining 201 lines all repeat ID 1, so every repeat lies
    // beyond the checked part.
    text += "0," + std::to_string(i <= 999 ? i : 1) + ",0501234567,0,30,30,1,,,,,,,0,0\r\n";
  }
  const ReadResult read = parse(text);
  EXPECT_EQ(read.users.size(), 1200u) << "the service, not the file reader, keeps the first 999";
  EXPECT_EQ(repeated_user_id(read.users), std::nullopt) << "repeats after the 999th user are never imported";
  std::vector<std::int64_t> ids;
  for (std::int64_t id = 1; id <= 998; ++id) ids.push_back(id);
  // This makes 999 entries with the repeat in the very last one, the edge of the checked range.
  ids.push_back(998);
  EXPECT_EQ(repeated_user_id(users_with_ids(ids)), 998) << "the 999th user is kept, so it is checked";
}

TEST(UsersFileTest, NullColumnsOfAStoredRowReadAsZeroOrEmpty) {
  // Nulls stand at both text and integer positions, since each kind has its own replacement: an
  // empty string or 0.
  const nlohmann::json stored = {1, 2, nullptr, nullptr, 30, 30, 1, nullptr, "", nullptr, "", "", "", 0, nullptr};
  const auto user = user_from_row(stored);
  EXPECT_EQ(user["phone"], "");
  EXPECT_EQ(user["user_type"], 0);
  EXPECT_EQ(user["note_1"], "");
  EXPECT_EQ(user["status"], 0);
  // When written out, a null becomes an empty field, not 0 and not the word null.
  EXPECT_EQ(format(nlohmann::json::array({stored})), "1,2,,,30,30,1,,,,,,,0,\r\n");
}

}  // namespace
}  // namespace kestrin::users_file
