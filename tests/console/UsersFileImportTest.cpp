// Users export and import from the users view, against the real service and with the real file dialogs; the file
// is the one kestrinctl reads and writes.
#include <fstream>
#include <map>
#include <sstream>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QToolButton>

#include "UsersServiceFixture.hpp"
#include "common/Locations.hpp"
#include "common/UsersFile.hpp"
#include "console/users/UserTableModel.hpp"
#include "console/users/UsersFileTransfer.hpp"

namespace kestrin::console {
namespace {

using users_test::answerFileDialog;
using users_test::answerMessageBox;

// Drives the window's export and import actions and compares three things: the file's bytes, the
// request sent and the users the service then stores. Answers to the dialogs are registered first,
// then the action is triggered, and the returned objects tell what was shown. An import passes a
// question, a file dialog and a confirmation before its request goes out, and stopping at one of
// them must leave the stored users alone. Files are read and written in binary, so CRLF line ends
// and UTF-8 text are compared unchanged.
std::string readFile(const QString& file) {
  std::ifstream in(file.toStdString(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// an import opens the file. Binary mode keeps "\r\n" as given.
void writeFile(const QString& file, const std::string& text) {
  std::ofstream(file.toStdString(), std::ios::binary) << text;
}

// Builds a 15-field line: seven values, six empty fields and two zeros. Adding 10000 pads the ID
// to five digits, so ID 1 gives "10001" and the phone 0500010001, and ID 1200 gives 0500011200.
// Phones thus have ten digits and differ between IDs.
std::string validLine(int userId) {
  return "1," + std::to_string(userId) + ",05000" + std::to_string(10000 + userId).substr(0, 5) +
         ",0,10,10,1,,,,,,,0,0\r\n";
}

// Action and status are both 1 here, which differs from the 2 and 1 expected after an import, so a
// test can tell that the import rewrote them.
Mapping user(std::int64_t id, const std::string& phone, std::int64_t type) {
  UserRecord record;
  record.user_id = id;
  record.phone = phone;
  record.user_type = type;
  record.daily_attempts = 12;
  record.left_attempts = 9;
  record.whitelist = 1;
  record.action = 1;
  record.status = 1;
  return record.to_json();
}

// The users of a list by ID, with what the device is to do with them left out.
std::map<std::int64_t, UserRecord> usersById(const Mapping& rows) {
  std::map<std::int64_t, UserRecord> users;
  for (const Mapping& row : rows) {
    UserRecord record = users_file::record_from_row(row);
    // The row number is dropped too, so lists from different devices or from before and after an
    // import can be compared. The map is keyed by user ID, which makes the order of rows
    // irrelevant as well; tests that care about order check the list itself.
    record.row_id = 0;
    record.action = 0;
    record.status = 0;
    users[record.user_id] = record;
  }
  return users;
}

class UsersFileImportTest : public users_test::UsersServiceFixture {
 protected:
  // No folder is remembered from another test.
  void SetUp() override {
    UsersServiceFixture::SetUp();
    // Without this, the tests that expect the default folders would depend on which test used a
    // file dialog before them.
    QSettings(QStringLiteral("Kestrin"), QStringLiteral("KestrinGUI")).clear();
  }

  // The three kinds of user, with notes that need quoting in the file.
  void addThreeUsers() {
    Mapping normal = user(5, "0501234567", 0);
    // The notes cover the characters that force quoting: this one has a comma and quotes, the next
    // just a comma, and the commercial user's note a line break. The last one also makes a single
    // user span two lines of the file.
    normal["note_1"] = "Квартира 5, \"зелена\"";
    normal["note_2"] = "a,b";
    addUser(normal);
    Mapping temporary = user(2, "ABCDEF0123", 1);
    temporary["temp_access_from"] = "2024-03-05 07:30";
    temporary["temp_access_to"] = "2024-03-06 07:30";
    // This user starts with action 4 and status 0, unlike the other two, so the round trip shows
    // that an import sets both values whatever they were.
    temporary["action"] = 4;
    temporary["status"] = 0;
    addUser(temporary);
    Mapping commercial = user(9, "0671112233", 2);
    commercial["working_days"] = "1;2;3;4;5";
    commercial["working_hours"] = "09:00;18:00";
    commercial["note_1"] = "рядок\r\nдругий";
    addUser(commercial);
  }

  // The answer has to be registered before the trigger, because the dialog has already been dealt
  // with when trigger() returns. An empty name cancels the dialog; the returned object still holds
  // its title, filters and proposed path.
  std::shared_ptr<users_test::Seen> exportTo(const QString& file) {
    const auto dialog = answerFileDialog(file);
    window.exportUsersAction->trigger();
    return dialog;
  }
  // Answers the question with "Імпортувати", the open dialog with `file` and the confirmation with `confirm`; the
  // import request, if one went out. The confirmation's text is kept in `confirmation`.
  std::optional<Mapping> importFrom(const QString& file, const QString& confirm = QStringLiteral("Замінити")) {
    const std::size_t before = requests.size();
    // The question and the confirmation are both message boxes, so each answer is tied to a piece
    // of its text. Without it, one could be given to the other box.
    const auto question = answerMessageBox(QStringLiteral("Імпортувати"), QStringLiteral("Імпортувати?"));
    const auto dialog = answerFileDialog(file);
    const auto confirmed = answerMessageBox(confirm, QStringLiteral("Замінити список"));
    window.importUsersAction->trigger();
    // These are EXPECT and not ASSERT because the function returns a value, which a fatal
    // assertion does not allow. They also mean that this helper suits just those imports that get
    // as far as the confirmation.
    EXPECT_TRUE(question->shown);
    EXPECT_TRUE(dialog->shown);
    EXPECT_TRUE(confirmed->shown);
    confirmation = confirmed->text;
    // No new request means that the confirmation was refused, which callers see as an empty
    // optional. That differs from a request with an empty user list.
    if (requests.size() == before) return std::nullopt;
    return requests.back();
  }
  QString confirmation;
};

TEST_F(UsersFileImportTest, ExportingAndImportingIntoTheSameDeviceGivesBackTheUsersToBePushedAgain) {
  addThreeUsers();
  const Mapping before = storedUsers(imei);
  ASSERT_EQ(before.size(), 3u);
  const QString file = path("users.txt");
  ASSERT_TRUE(exportTo(file)->shown);
  const std::string text = readFile(file);
  // The field is wrapped in quotes and its inner quotes are doubled, while "a,b" is quoted for its
  // comma alone.
  EXPECT_NE(text.find(",\"Квартира 5, \"\"зелена\"\"\",\"a,b\","), std::string::npos) << text;
  EXPECT_NE(text.find("\"рядок\r\nдругий\""), std::string::npos) << text;

  const auto request = importFrom(file);
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["path"], "devices/" + imei + "/import_users");
  ASSERT_EQ((*request)["users"].size(), 3u);
  const Mapping after = storedUsers(imei);
  EXPECT_EQ(usersById(after), usersById(before));
  // Positions 13 and 14 of a stored row are action and status. The temporary user had 4 and 0
  // before, the others 1 and 1; after the import they must be 2 and 1 for every user.
  for (const Mapping& row : after) {
    EXPECT_EQ(row[13], 2) << row.dump();
    EXPECT_EQ(row[14], 1) << row.dump();
  }
  // The window has to show the list the service now holds, not the one it sent.
  EXPECT_EQ(window.findChild<UserTableModel*>()->rows(), after);
}

TEST_F(UsersFileImportTest, AUserWaitingForDeletionIsExportedAndComesBackAsAnOrdinaryUser) {
  addThreeUsers();
  const QString first = path("first.txt");
  exportTo(first);
  ASSERT_TRUE(importFrom(first));
  // The deletion goes to the service as a request of its own, without the window's actions. The
  // size check after it makes sure that user 5 is still stored, as otherwise the export would have
  // no pending user to write.
  answer({{"path", "devices/" + imei + "/delete_user"}, {"user_id", 5}});
  const Mapping pending = storedUsers(imei);
  ASSERT_EQ(pending.size(), 3u);

  const QString second = path("second.txt");
  exportTo(second);
  EXPECT_NE(readFile(second).find(",5,0501234567,"), std::string::npos);
  ASSERT_TRUE(importFrom(second));
  const Mapping after = storedUsers(imei);
  ASSERT_EQ(after.size(), 3u);
  // User 5 ends with the same action as the others, so the pending deletion does not survive the
  // trip through the file.
  for (const Mapping& row : after) EXPECT_EQ(row[13], 2) << row.dump();
}

TEST_F(UsersFileImportTest, TheExportWritesEveryRowInTheOrderReceivedWhateverTheSearchShows) {
  addUser(user(5, "0500000005", 0));
  addUser(user(2, "0500000002", 0));
  addUser(user(9, "0500000009", 0));
  window.findChild<QToolButton*>(QStringLiteral("searchButton"))->click();
  // The search matches one of the three users, yet the export must contain them all.
  window.findChild<QLineEdit*>(QStringLiteral("searchEdit"))->setText(QStringLiteral("0500000002"));
  const QString file = path("all.txt");
  exportTo(file);
  const auto read = users_file::read(file.toStdString());
  ASSERT_EQ(read.users.size(), 3u);
  // The order 5, 2, 9 is neither ascending nor descending, so an export sorted by ID would fail
  // here.
  EXPECT_EQ(read.users[0]["user_id"], 5);
  EXPECT_EQ(read.users[1]["user_id"], 2);
  EXPECT_EQ(read.users[2]["user_id"], 9);
  EXPECT_EQ(read.skipped, 0u);
}

TEST_F(UsersFileImportTest, TheExportProposesTheImeiNamedFileAndAppendsTheTextSuffix) {
  const auto cancelled = exportTo(QString());
  ASSERT_TRUE(cancelled->shown);
  EXPECT_EQ(cancelled->title, "Зберегти файл") << "a save dialog is titled as one";
  EXPECT_EQ(cancelled->filters, QStringList({"Text files (*.txt)"}));
  const QString programFolder = QString::fromStdString(locations().ROOT_DIR.string());
  EXPECT_EQ(QFileInfo(cancelled->value).fileName(), QString::fromStdString(imei + "_users.txt"));
  // The expected folder comes from the same exportFolder() the test below checks, which keeps this
  // valid whether or not the machine has a documents folder.
  EXPECT_EQ(QFileInfo(cancelled->value).absolutePath(),
            QFileInfo(UsersFileTransfer::exportFolder(programFolder)).absoluteFilePath());

  // The spy starts after the cancelled export, so the single message counted below belongs to the
  // second one.
  QSignalSpy status(&window, &UsersWindow::statusMessage);
  exportTo(path("plain"));
  EXPECT_TRUE(QFile::exists(path("plain.txt")));
  // With no users the file is empty, without even a header line. readFile() also returns an empty
  // string for a file it cannot open, which is why existence is checked first.
  EXPECT_EQ(readFile(path("plain.txt")), "");
  ASSERT_EQ(status.count(), 1);
  EXPECT_EQ(status.at(0).at(0).toString(), QStringLiteral("Експортовано користувачів у файл %1: 0").arg(path("plain.txt")));
}

TEST_F(UsersFileImportTest, TheFileDialogsStartInTheFolderUsedLast) {
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("chosen")));
  exportTo(path("chosen/first.txt"));
  // Cancelled on purpose: the proposed path alone shows that the folder of the first export was
  // remembered.
  const auto nextExport = exportTo(QString());
  EXPECT_EQ(QFileInfo(nextExport->value).absolutePath(), path("chosen"));

  // Drops answers left from the exports, so that the import below meets just the two registered
  // next. Its dialog must open in the folder the export used, since both share the remembered one.
  users_test::forgetPendingAnswers();
  const auto question = answerMessageBox(QStringLiteral("Імпортувати"));
  const auto open = answerFileDialog(QString());
  window.importUsersAction->trigger();
  ASSERT_TRUE(open->shown);
  EXPECT_EQ(open->directory, path("chosen"));
}

// The order of choice is the GUI subfolder, then the documents folder if it is a real directory,
// then the home folder. The first check runs before GUI is created, so it sees the fallback.
TEST_F(UsersFileImportTest, TheExportFolderIsGuiInTheProgramFolderElseTheDocumentsFolder) {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  EXPECT_EQ(UsersFileTransfer::exportFolder(folder.path()),
            QFileInfo(documents).isDir() ? documents : QDir::homePath());
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("GUI")));
  EXPECT_EQ(UsersFileTransfer::exportFolder(folder.path()), path("GUI"));
}

TEST_F(UsersFileImportTest, AFileThatCannotBeWrittenIsNamedInAWarning) {
  addUser(user(5, "0500000005", 0));
  const QString file = path("gone.txt");
  // The link lies in an existing folder but points into a missing one. The dialog can therefore
  // accept the name, and the failure comes when the file is opened for writing.
  ASSERT_TRUE(QFile::link(path("missing/folder/users.txt"), file));
  const auto warning = answerMessageBox(QStringLiteral("Ok"));
  exportTo(file);
  ASSERT_TRUE(warning->shown);
  EXPECT_EQ(warning->title, "Попередження");
  EXPECT_TRUE(warning->text.startsWith(QStringLiteral("Не вдалося записати файл ") + file))
      << warning->text.toStdString();
  EXPECT_TRUE(warning->text.contains(QStringLiteral("No such file or directory"))) << warning->text.toStdString();
}

TEST_F(UsersFileImportTest, EachBadLineIsListedWithItsNumberAndReasonBeforeAnythingIsSent) {
  QSignalSpy status(&window, &UsersWindow::statusMessage);
  // This line has 13 fields: seven values, five empty ones and a zero. The next has the usual 15
  // and one more.
  const std::string fourteen = "1,7,0500000007,0,10,10,1,,,,,,0\r\n";
  const std::string sixteen = "1,8,0500000008,0,10,10,1,,,,,,,0,0,extra\r\n";
  const std::string header =
      "row_id,user_id,phone,user_type,daily_attempts,left_attempts,whitelist,note_1,note_2,temp_access_from,"
      "temp_access_to,working_days,working_hours,action,status\r\n";
  // One character over the limit of 100 that the expected message names.
  const std::string longNote(101, 'x');
  // Each line has a single defect, so its reason is unambiguous. Several sit just past a limit,
  // such as ID 0 and 1000 for the range 1 to 999. The date is tested on a type 1 user and the
  // working days and hours on type 2 users.
  const std::string bad[] = {
      "1,0,0500000010,0,10,10,1,,,,,,,0,0\r\n",                                // ID 0
      "1,1000,0500000011,0,10,10,1,,,,,,,0,0\r\n",                             // ID 1000
      "1,12,05011,0,10,10,1,,,,,,,0,0\r\n",                                    // short phone
      "1,13,050000001G,0,10,10,1,,,,,,,0,0\r\n",                               // not hexadecimal
      "1,14,0500000014,3,10,10,1,,,,,,,0,0\r\n",                               // type 3
      "1,15,0500000015,0,1000,10,1,,,,,,,0,0\r\n",                             // daily 1000
      "1,16,0500000016,0,10,1000,1,,,,,,,0,0\r\n",                             // left 1000
      "1,17,0500000017,0," + std::string("10,10,1,") + longNote + ",,,,,,0,0\r\n",  // long note
      "1,18,0500000018,1,10,10,1,,,2024-03-05,2024-03-06 07:30,,,0,0\r\n",     // date without time
      "1,19,0500000019,2,10,10,1,,,,,1;8,09:00;18:00,0,0\r\n",                 // day 8
      "1,20,0500000020,2,10,10,1,,,,,1;2,9-18,0,0\r\n",                        // hours
      "1,2,0500000021,0,10,10,1,,,,,,,0,0\r\n",                                // ID of line 4
  };
  std::string text = header + validLine(1) + fourteen + validLine(2) + sixteen + validLine(3) + "\r\n";
  for (const std::string& line : bad) text += line;
  const QString file = path("mixed.txt");
  writeFile(file, text);

  const auto refused = importFrom(file, QStringLiteral("Скасувати"));
  EXPECT_FALSE(refused) << "a cancelled confirmation sends nothing";
  // Taken apart before the second importFrom(), which overwrites the confirmation text.
  const QStringList listed = confirmation.split(QLatin1Char('\n'));
  const QStringList expected{
      QStringLiteral("Буде пропущено рядків: 15"),
      QStringLiteral("рядок 1: числове поле не є цілим числом"),
      QStringLiteral("рядок 3: 13 полів замість 15"),
      QStringLiteral("рядок 5: 16 полів замість 15"),
      QStringLiteral("рядок 8: ID 0 — не від 1 до 999"),
      QStringLiteral("рядок 9: ID 1000 — не від 1 до 999"),
      QStringLiteral("рядок 10: телефон «05011» — не 10 шістнадцяткових символів"),
      QStringLiteral("рядок 11: телефон «050000001G» — не 10 шістнадцяткових символів"),
      QStringLiteral("рядок 12: тип користувача 3 — не 0, 1 чи 2"),
      QStringLiteral("рядок 13: денна кількість 1000 — не від 0 до 999"),
      QStringLiteral("рядок 14: залишок 1000 — не від 0 до 999"),
      QStringLiteral("рядок 15: нотатка довша за 100 символів"),
      QStringLiteral("рядок 16: час доступу не у форматі «рррр-ММ-дд гг:хх»"),
      QStringLiteral("рядок 17: робочі дні не у форматі «1;2;3»"),
      QStringLiteral("рядок 18: робочі години не у форматі «гг:хх;гг:хх»"),
      QStringLiteral("рядок 19: ID 2 вже є в рядку 4"),
  };
  ASSERT_GE(listed.size(), expected.size()) << confirmation.toStdString();
  // Compares the count and the 15 reasons in file order. What follows them is the closing
  // question, checked separately by its ending.
  EXPECT_EQ(listed.mid(0, expected.size()), expected) << confirmation.toStdString();
  EXPECT_TRUE(confirmation.endsWith(QStringLiteral("Замінити список користувачів пристрою %1 користувачами з файлу (3)?")
                                        .arg(QString::fromStdString(imei))))
      << confirmation.toStdString();
  EXPECT_EQ(status.count(), 0);

  // The same file again, this time confirmed: the good lines are sent although others were
  // refused.
  const auto request = importFrom(file);
  ASSERT_TRUE(request);
  const Mapping& users = (*request)["users"];
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0]["user_id"], 1);
  EXPECT_EQ(users[1]["user_id"], 2);
  EXPECT_EQ(users[2]["user_id"], 3);
  EXPECT_EQ(users[0]["daily_attempts"], 10);
  EXPECT_EQ(users[0]["phone"], "0500010001");
  ASSERT_EQ(status.count(), 1);
  const QString message = status.at(0).at(0).toString();
  EXPECT_EQ(message, QStringLiteral("Файл %1 надіслано на імпорт: користувачів 3, пропущено рядків 15").arg(file));
  EXPECT_EQ(storedUsers(imei).size(), 3u);
  EXPECT_EQ(window.findChild<QTableView*>()->model()->rowCount(), 3);
}

// The file has no header, so line number and ID agree. IDs 1000 to 1200 make 201 skipped lines, of
// which 15 are listed and 201 - 15 = 186 are summed up.
TEST_F(UsersFileImportTest, OfTwelveHundredLinesTheIdsAbove999AreSkippedAndTheRestSent) {
  std::string text;
  for (int id = 1; id <= 1200; ++id) text += validLine(id);
  const QString file = path("many.txt");
  writeFile(file, text);
  QSignalSpy status(&window, &UsersWindow::statusMessage);
  const auto request = importFrom(file);
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["users"].size(), 999u);
  EXPECT_TRUE(confirmation.startsWith(QStringLiteral("Буде пропущено рядків: 201\nрядок 1000: ID 1000")));
  EXPECT_TRUE(confirmation.contains(QStringLiteral("… та ще 186")));
  EXPECT_EQ(status.count(), 1);
  const Mapping stored = storedUsers(imei);
  ASSERT_EQ(stored.size(), 999u);
  // The rows count from 0, so the last of 999 is at 998; position 1 in a row is the user ID.
  EXPECT_EQ(stored[998][1], 999);
  EXPECT_EQ(window.findChild<QTableView*>()->model()->rowCount(), 999);
}

// An empty file is a valid list of no users, not an error. It passes the same confirmation, and
// its request replaces the stored user with nothing.
TEST_F(UsersFileImportTest, AnEmptyFileSendsAnEmptyListAndClearsTheDevicesUsers) {
  addUser(user(5, "0500000005", 0));
  ASSERT_EQ(window.findChild<QTableView*>()->model()->rowCount(), 1);
  const QString file = path("empty.txt");
  writeFile(file, "");
  const auto request = importFrom(file);
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["users"], Mapping::array());
  EXPECT_EQ(storedUsers(imei), Mapping::array());
  EXPECT_EQ(window.findChild<QTableView*>()->model()->rowCount(), 0);
}

TEST_F(UsersFileImportTest, CancellingTheQuestionOrTheFileDialogSendsNothing) {
  addUser(user(5, "0500000005", 0));
  const std::size_t before = requests.size();
  const auto question = answerMessageBox(QStringLiteral("Скасувати"));
  window.importUsersAction->trigger();
  ASSERT_TRUE(question->shown);
  EXPECT_EQ(question->title, "Попередження");
  EXPECT_EQ(question->text, "При імпортованні поточні користувачі будуть замінені новими. Імпортувати?");
  EXPECT_EQ(question->buttons, QStringList({"Імпортувати", "Скасувати"}));
  // Clears what is left of the first attempt, so the second starts with its own answers.
  users_test::forgetPendingAnswers();

  const auto accepted = answerMessageBox(QStringLiteral("Імпортувати"));
  // An empty name cancels the dialog. No answer is registered for a confirmation, as the import
  // must end here.
  const auto dialog = answerFileDialog(QString());
  window.importUsersAction->trigger();
  ASSERT_TRUE(dialog->shown);
  EXPECT_EQ(dialog->title, "Open file");
  EXPECT_EQ(dialog->filters, QStringList({"Text files (*.txt)"}));
  // With no remembered folder, an import starts in the program folder itself, whereas an export
  // asks exportFolder() for its place.
  EXPECT_EQ(dialog->directory, QDir(QString::fromStdString(locations().ROOT_DIR.string())).absolutePath());
  // The count was taken before both attempts, so this covers the refused question as well as the
  // cancelled dialog.
  EXPECT_EQ(requests.size(), before);
  EXPECT_EQ(storedUsers(imei).size(), 1u);
}

TEST_F(UsersFileImportTest, AFileThatCannotBeReadIsNamedInAWarningAndNothingIsSent) {
  const QString file = path("broken.txt");
  // The quote in the second line is never closed, so the file cannot be split into lines and
  // fields. Unlike a bad value, this refuses the whole file, including the good first line.
  writeFile(file, validLine(1) + "1,2,\"0500000002,0,10,10,1,,,,,,,0,0\r\n");
  const std::size_t before = requests.size();
  const auto question = answerMessageBox(QStringLiteral("Імпортувати"), QStringLiteral("Імпортувати?"));
  const auto dialog = answerFileDialog(file);
  // Registered here by hand and not through importFrom(), which expects a confirmation; this
  // import ends with a warning instead.
  const auto warning = answerMessageBox(QStringLiteral("Ok"), QStringLiteral("Не вдалося прочитати файл"));
  window.importUsersAction->trigger();
  EXPECT_TRUE(dialog->shown);
  ASSERT_TRUE(warning->shown);
  EXPECT_EQ(warning->title, "Попередження");
  EXPECT_TRUE(warning->text.startsWith(QStringLiteral("Не вдалося прочитати файл ") + file))
      << warning->text.toStdString();
  EXPECT_TRUE(warning->text.contains(QStringLiteral("not a users file"))) << warning->text.toStdString();
  EXPECT_EQ(requests.size(), before);
}

// The users travel from the window's export through kestrinctl into a second device, then from its
// export through the window into a third. Comparing neighbouring devices at each step shows which
// direction lost something.
TEST_F(UsersFileImportTest, AFileWrittenByKestrinctlIsReadByTheConsoleAndTheOtherWayRound) {
  addThreeUsers();
  const QString fromConsole = path("console.txt");
  exportTo(fromConsole);
  const std::string other = registerDevice();
  const auto imported = service().kestrinctl({"users", "import", other, fromConsole.toStdString()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(usersById(storedUsers(other)), usersById(storedUsers(imei)));

  const QString fromTool = path("kestrinctl.txt");
  const auto exported = service().kestrinctl({"users", "export", other, fromTool.toStdString()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_NE(readFile(fromTool).find(",\"Квартира 5, \"\"зелена\"\"\",\"a,b\","), std::string::npos);
  const std::string third = registerDevice();
  // The window is pointed at the third device, so the import lands there and leaves the first one
  // alone.
  window.setup(2, QString::fromStdString(third), QString());
  imei = third;
  ASSERT_TRUE(importFrom(fromTool));
  EXPECT_EQ(usersById(storedUsers(third)), usersById(storedUsers(other)));
}

}  // namespace
}  // namespace kestrin::console
