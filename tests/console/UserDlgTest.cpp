// The user editor: validators and colours, the enabling rules, start values, the rows of each type, the record
// written at acceptance (with the clock set), and the overwrite question.
#include <functional>
#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

#include "UsersTestHelpers.hpp"
#include "console/users/UserDlg.hpp"

namespace kestrin::console {
namespace {

// Opens the user editor on a new or a stored user, fills its fields by object name, and checks
// both what it shows and the record it hands back. The Editor helper wraps the dialog: retype()
// and setType() change the input, colour() and rows() read the form, and accept() clicks the
// button and then fetches the record. Time comes from a clock passed in, so results that depend on
// the current moment are fixed. A test that expects the overwrite question must queue its answer
// before accepting, because the question appears during the click.
const QString kGreen = QStringLiteral("#c4df9b");
const QString kYellow = QStringLiteral("#fff79a");
const QString kRed = QStringLiteral("#f6989d");

// Wednesday 16 December 2026.
const QDate kWednesday(2026, 12, 16);
// By the numbering of the day boxes these are days 6 and 7: Saturday falls outside the ticked days
// 1 to 5, and Sunday is the last box.
const QDate kSaturday(2026, 12, 19);
const QDate kSunday(2026, 12, 20);

// The clock stands still: each call gives the same moment, however long the test takes.
UserDlg::Clock clockAt(const QDate& date, const QTime& time) {
  return [moment = QDateTime(date, time)] { return moment; };
}

// A record that can be saved as it stands: 7 attempts left out of 10 a day. The access and
// working-time texts are not set here, so types 1 and 2 open with the editor's own starting values
// unless a test fills them in.
UserRecord stored(std::int64_t type = 0) {
  UserRecord record;
  record.row_id = 8;
  record.user_id = 42;
  record.phone = "0671234567";
  record.user_type = type;
  record.daily_attempts = 10;
  record.left_attempts = 7;
  record.whitelist = 1;
  record.note_1 = "під'їзд 2";
  record.action = 0;
  record.status = 0;
  return record;
}

// Fields of an editor by their object names, and what it shows.
struct Editor {
  // Without a record the editor adds a user, with one it edits. The default free IDs let a new
  // user be accepted without a question, and the default clock is Wednesday noon. The dialog is
  // shown at once because isVisible() is false for the children of a hidden window.
  explicit Editor(const std::optional<UserRecord>& record = std::nullopt, QList<int> freeIds = {1, 2, 3},
                  UserDlg::Clock clock = clockAt(kWednesday, QTime(12, 0)))
      : dialog(record, std::move(freeIds), nullptr, std::move(clock)) {
    dialog.show();
  }
  // A wrong name is reported with EXPECT because ASSERT cannot be used in a function that returns
  // a value. Hidden fields are found too, since the search goes by parentage and not by
  // visibility.
  template <typename T>
  T* field(const char* name) {
    T* found = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QLineEdit* line(const char* name) { return field<QLineEdit>(name); }
  QPushButton* acceptButton() { return field<QPushButton>("acceptButton"); }
  // The temporary string behind qPrintable lives until the end of the whole expression, so the
  // pointer is still good inside field().
  QCheckBox* day(int isoDay) { return field<QCheckBox>(qPrintable(QStringLiteral("dayBox%1").arg(isoDay))); }

  // clear() empties the field without the validator having a say; the characters then arrive as
  // key events, and those the validator refuses are lost.
  void retype(const char* name, const QString& text) {
    line(name)->clear();
    QTest::keyClicks(line(name), text);
  }
  // Picks the hex value out of the style sheet. Without a match the result is empty, which equals
  // none of the three colours, so a missing style fails the comparison.
  static QString colour(QLineEdit* edit) {
    const auto match = QRegularExpression(QStringLiteral("background-color: (#[0-9a-f]{6})")).match(edit->styleSheet());
    return match.captured(1);
  }
  QString colour(const char* name) { return colour(line(name)); }
  // The labels of the form's rows, top to bottom.
  QStringList rows() {
    // Counts the rows that are in the layout, so a row merely left blank would still show up. Each
    // row needs a QLabel in its label cell.
    auto* form = dialog.findChild<QFormLayout*>();
    QStringList labels;
    for (int row = 0; row < form->rowCount(); ++row) {
      labels << qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text();
    }
    return labels;
  }
  void setType(int type) { field<QComboBox>("typeBox")->setCurrentIndex(type); }
  // A click toggles a box, so only those whose state differs from the wanted one are clicked. An
  // empty set unticks whatever is ticked.
  void tickOnly(const QSet<int>& days) {
    for (int d = 1; d <= 7; ++d) {
      if (day(d)->isChecked() != days.contains(d)) day(d)->click();
    }
  }
  // A disabled button ignores the click, which then shows as a result other than Accepted. When
  // the ID is in use the answer to the question must be queued before this call.
  UserRecord accept() {
    QTest::mouseClick(acceptButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    return dialog.getUserRecord();
  }

  UserDlg dialog;
};

class UserDlgTest : public ::testing::Test {
 protected:
  // Runs after each test of this fixture, including the one that queues an answer no question
  // takes up.
  void TearDown() override { users_test::forgetPendingAnswers(); }
};

TEST_F(UserDlgTest, TheIdFieldRefusesZerosAloneAndAFourthDigit) {
  struct Case {
    const char* typed;
    const char* shown;
    // A reference is enough here, as the colours are constants at namespace level and outlive the
    // table.
    const QString& colour;
  };
  // A zero typed first is refused, so 070 leaves 70 and zeros alone leave the field empty, hence
  // yellow. Letters, signs and a fourth digit are dropped while the rest stays.
  const Case cases[] = {{"0", "", kYellow},     {"00", "", kYellow},     {"000", "", kYellow},
                        {"7", "7", kGreen},     {"070", "70", kGreen},   {"1234", "123", kGreen},
                        {"999", "999", kGreen}, {"1a2", "12", kGreen},   {"-5", "5", kGreen}};
  Editor editor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    editor.retype("idEdit", QString::fromLatin1(c.typed));
    EXPECT_EQ(editor.line("idEdit")->text(), QString::fromLatin1(c.shown));
    EXPECT_EQ(editor.colour("idEdit"), c.colour);
  }
}

TEST_F(UserDlgTest, APastedIdWithLeadingZerosIsAcceptedAsItsNumber) {
  // 7 is on the free list, so accepting raises no question.
  Editor editor(std::nullopt, {7});
  editor.line("idEdit")->clear();
  // insert() offers the text as a whole, as a paste does, and 007 passes although its first zero
  // would be refused if typed alone.
  editor.line("idEdit")->insert(QStringLiteral("007"));
  EXPECT_EQ(editor.line("idEdit")->text(), "007");
  EXPECT_EQ(editor.colour("idEdit"), kGreen);
  QTest::keyClicks(editor.line("phoneEdit"), QStringLiteral("0501234567"));
  EXPECT_EQ(editor.accept().user_id, 7);
}

TEST_F(UserDlgTest, ThePhoneFieldTakesTenHexadecimalDigitsAndEnablesAdding) {
  struct Case {
    const char* typed;
    const char* shown;
    const QString& colour;
    bool addEnabled;
  };
  // The ID and the daily count already hold their starting values, so the phone alone decides the
  // button. An eleventh digit is dropped, and from 05g1+ 2x only 0512 remains, which is too short.
  const Case cases[] = {{"", "", kYellow, false},
                        {"050123", "050123", kYellow, false},
                        {"050123456", "050123456", kYellow, false},
                        {"0501234567", "0501234567", kGreen, true},
                        {"abcdef1234", "abcdef1234", kGreen, true},
                        {"ABCDEF12345", "ABCDEF1234", kGreen, true},
                        {"05g1+ 2x", "0512", kYellow, false}};
  Editor editor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    editor.retype("phoneEdit", QString::fromLatin1(c.typed));
    EXPECT_EQ(editor.line("phoneEdit")->text(), QString::fromLatin1(c.shown));
    EXPECT_EQ(editor.colour("phoneEdit"), c.colour);
    EXPECT_EQ(editor.acceptButton()->isEnabled(), c.addEnabled);
  }
}

TEST_F(UserDlgTest, AddingNeedsAnIdADailyCountAndTheWholePhone) {
  struct Case {
    const char* id;
    const char* phone;
    const char* daily;
    bool enabled;
  };
  // One complete row, then one with each field wanting in turn. A daily count of 0 is a valid
  // entry; only an empty one blocks adding.
  const Case cases[] = {{"5", "0501234567", "3", true},
                        {"", "0501234567", "3", false},
                        {"5", "0501234567", "", false},
                        {"5", "050123456", "3", false},
                        {"5", "0501234567", "0", true}};
  Editor editor;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + "/" + c.phone + "/" + c.daily);
    // All three fields are typed again for each row, so no row leans on what the one before left
    // behind.
    editor.retype("idEdit", QString::fromLatin1(c.id));
    editor.retype("phoneEdit", QString::fromLatin1(c.phone));
    editor.retype("dailyEdit", QString::fromLatin1(c.daily));
    EXPECT_EQ(editor.acceptButton()->isEnabled(), c.enabled);
  }
}

TEST_F(UserDlgTest, LeftAttemptsAboveTheDailyCountAreRedAndBlockSaving) {
  struct Case {
    const char* daily;
    const char* left;
    const QString& leftColour;
    bool enabled;
  };
  // The counts are compared as numbers: 99 left of 100 is fine although as text 99 sorts after
  // 100, and equal counts are allowed. With no daily count a left count of 6 is red, while an
  // empty left field is merely unfinished and so yellow.
  const Case cases[] = {{"5", "6", kRed, false},    {"", "6", kRed, false},     {"7", "6", kGreen, true},
                        {"6", "6", kGreen, true},   {"10", "", kYellow, false}, {"0", "0", kGreen, true},
                        {"100", "99", kGreen, true}, {"99", "100", kRed, false}};
  UserRecord record = stored();
  Editor editor(record);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.daily) + "/" + c.left);
    editor.retype("dailyEdit", QString::fromLatin1(c.daily));
    editor.retype("leftEdit", QString::fromLatin1(c.left));
    EXPECT_EQ(editor.colour("leftEdit"), c.leftColour);
    EXPECT_EQ(editor.acceptButton()->isEnabled(), c.enabled);
  }
}

TEST_F(UserDlgTest, ChangingTheDailyCountRecoloursTheLeftFieldAtOnce) {
  UserRecord record = stored();
  record.daily_attempts = 5;
  record.left_attempts = 6;
  Editor editor(record);
  // The rule applies from the start, not only after an edit: 6 left of 5 opens red with saving
  // off.
  EXPECT_EQ(editor.colour("leftEdit"), kRed);
  EXPECT_FALSE(editor.acceptButton()->isEnabled());
  editor.line("dailyEdit")->clear();
  EXPECT_EQ(editor.colour("leftEdit"), kRed);
  EXPECT_FALSE(editor.acceptButton()->isEnabled());
  // Only the daily field is touched, so the left field must be judged again whenever the daily
  // count changes: 6 is within 7 and turns green.
  QTest::keyClicks(editor.line("dailyEdit"), QStringLiteral("7"));
  EXPECT_EQ(editor.colour("leftEdit"), kGreen);
  EXPECT_TRUE(editor.acceptButton()->isEnabled());
}

TEST_F(UserDlgTest, ANewUserStartsFromTheFirstFreeIdAndIsSentWithThirtyLeft) {
  Editor editor(std::nullopt, {3, 4});
  EXPECT_EQ(editor.line("idEdit")->text(), "3");
  EXPECT_EQ(editor.line("dailyEdit")->text(), "30");
  QTest::keyClicks(editor.line("phoneEdit"), QStringLiteral("0501234567"));
  // Changes the daily count from 30 to 5 to show that the attempts left are not derived from it:
  // the record still carries 30.
  editor.retype("dailyEdit", QStringLiteral("5"));
  // Inserted rather than typed because QTest turns typed characters into keys by way of Latin-1,
  // which has no Cyrillic.
  editor.line("note1Edit")->insert(QStringLiteral("кв. 12"));
  const UserRecord record = editor.accept();
  EXPECT_EQ(record.row_id, 0);
  EXPECT_EQ(record.user_id, 3);
  EXPECT_EQ(record.phone, "0501234567");
  EXPECT_EQ(record.user_type, 0);
  EXPECT_EQ(record.daily_attempts, 5);
  EXPECT_EQ(record.left_attempts, 30);
  EXPECT_EQ(record.whitelist, 1);
  EXPECT_EQ(record.note_1, "кв. 12");
  EXPECT_EQ(record.note_2, "");
}

TEST_F(UserDlgTest, AddAndEditModesDifferInTitleButtonLockedFieldsAndTheLeftRow) {
  Editor adding;
  EXPECT_FALSE(adding.dialog.isEditMode());
  EXPECT_EQ(adding.acceptButton()->text(), "Додати");
  EXPECT_TRUE(adding.line("idEdit")->isEnabled());
  EXPECT_TRUE(adding.line("phoneEdit")->isEnabled());
  // The field exists in both modes, but when adding it is hidden and its row is absent from the
  // list below.
  EXPECT_FALSE(adding.line("leftEdit")->isVisible());
  // The lists are compared whole, so the order of the rows and the absence of any other row are
  // checked as well.
  EXPECT_EQ(adding.rows(), (QStringList{"*ID користувача:", "*Номер телефону користувача:",
                                        "*Денна кількість активувань:", "Нотатка №1:", "Нотатка №2:",
                                        "Тип користувача:", "Дозвіл:"}));
  EXPECT_EQ(adding.line("idEdit")->placeholderText(), "1-999");
  EXPECT_EQ(adding.line("phoneEdit")->placeholderText(), "Phone number last 10 digit");
  EXPECT_EQ(adding.line("note1Edit")->maxLength(), 100);

  Editor editing(stored());
  EXPECT_TRUE(editing.dialog.isEditMode());
  EXPECT_EQ(editing.dialog.windowTitle(), "Редагувати користувача 0671234567");
  EXPECT_EQ(editing.acceptButton()->text(), "Зберегти");
  EXPECT_FALSE(editing.line("idEdit")->isEnabled());
  EXPECT_FALSE(editing.line("phoneEdit")->isEnabled());
  EXPECT_EQ(editing.rows(), (QStringList{"*ID користувача:", "*Номер телефону користувача:",
                                         "*Денна кількість активувань:", "*Залишилось активувань:", "Нотатка №1:",
                                         "Нотатка №2:", "Тип користувача:", "Дозвіл:"}));
  EXPECT_EQ(editing.line("leftEdit")->text(), "7");
  EXPECT_EQ(editing.line("note1Edit")->text(), "під'їзд 2");
}

TEST_F(UserDlgTest, SavingAnExistingUserKeepsItsRowIdIdAndPhone) {
  // ID 42 is not among the free IDs 1, 2 and 3, yet no answer is queued: saving an existing user
  // under its own ID raises no question.
  Editor editor(stored());
  editor.retype("leftEdit", QStringLiteral("3"));
  const UserRecord record = editor.accept();
  EXPECT_EQ(record.row_id, 8);
  EXPECT_EQ(record.user_id, 42);
  EXPECT_EQ(record.phone, "0671234567");
  EXPECT_EQ(record.left_attempts, 3);
  EXPECT_EQ(record.daily_attempts, 10);
}

TEST_F(UserDlgTest, TemporaryWindowStartsFromTheStoredTextsOrFromNow) {
  struct Case {
    const char* storedFrom;
    const char* storedTo;
    const char* shownFrom;
    const char* shownTo;
    bool saves = true;
  };
  // Only a full date with hours and minutes is read. Seconds, a missing time, 30 February and
  // plain garbage give way to now and the same time a day later. The two-year-old window of the
  // first row can still be saved because the user is already stored, while the reversed one is
  // kept as it was and blocks saving.
  const Case cases[] = {{"2024-03-05 07:30", "2024-03-06 07:30", "2024-03-05 07:30", "2024-03-06 07:30"},
                        {"", "", "2026-12-16 12:34", "2026-12-17 12:34"},
                        {"garbage", "2024-02-30 10:00", "2026-12-16 12:34", "2026-12-17 12:34"},
                        {"2024-03-05 07:30:15", "2024-03-05", "2026-12-16 12:34", "2026-12-17 12:34"},
                        {"2024-03-06 07:30", "2024-03-05 07:30", "2024-03-06 07:30", "2024-03-05 07:30", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.storedFrom) + " / " + c.storedTo);
    UserRecord record = stored(1);
    record.temp_access_from = c.storedFrom;
    record.temp_access_to = c.storedTo;
    // The 56 seconds must vanish: the fields and the saved texts stop at 12:34.
    Editor editor(record, {}, clockAt(kWednesday, QTime(12, 34, 56)));
    EXPECT_EQ(editor.field<QDateTimeEdit>("fromEdit")->text(), QString::fromLatin1(c.shownFrom));
    EXPECT_EQ(editor.field<QDateTimeEdit>("toEdit")->text(), QString::fromLatin1(c.shownTo));
    EXPECT_EQ(editor.acceptButton()->isEnabled(), c.saves) << "a reversed window is shown as stored, and refused";
    // The button is off for a reversed window, so accept() would fail here.
    if (!c.saves) continue;
    const UserRecord saved = editor.accept();
    EXPECT_EQ(saved.temp_access_from, c.shownFrom);
    EXPECT_EQ(saved.temp_access_to, c.shownTo);
    EXPECT_EQ(saved.whitelist, 1);
    EXPECT_EQ(saved.working_days, "");
    EXPECT_EQ(saved.working_hours, "");
  }
}

TEST_F(UserDlgTest, CommercialDaysAndHoursAreWrittenAndThePermissionComputedForNow) {
  struct Case {
    const char* what;
    QSet<int> ticked;
    QTime start;
    QTime end;
    QDateTime now;
    const char* days;
    const char* hours;
    int whitelist;
  };
  const QSet<int> weekdays{1, 2, 3, 4, 5};
  // Permission needs a ticked day and a time strictly between the two ends: 17:59:59 gives 1,
  // while exactly 09:00 and exactly 18:00 give 0. With 22:00 to 06:00, where the end comes before
  // the start, 23:00 gives 0. With no day ticked the days are written as an empty text and the
  // permission is 0.
  const Case cases[] = {
      {"Wednesday noon", weekdays, QTime(9, 0), QTime(18, 0), QDateTime(kWednesday, QTime(12, 0)), "1;2;3;4;5",
       "09:00;18:00", 1},
      {"Saturday noon", weekdays, QTime(9, 0), QTime(18, 0), QDateTime(kSaturday, QTime(12, 0)), "1;2;3;4;5",
       "09:00;18:00", 0},
      {"18:00 exactly", weekdays, QTime(9, 0), QTime(18, 0), QDateTime(kWednesday, QTime(18, 0)), "1;2;3;4;5",
       "09:00;18:00", 0},
      {"09:00 exactly", weekdays, QTime(9, 0), QTime(18, 0), QDateTime(kWednesday, QTime(9, 0)), "1;2;3;4;5",
       "09:00;18:00", 0},
      {"17:59:59", weekdays, QTime(9, 0), QTime(18, 0), QDateTime(kWednesday, QTime(17, 59, 59)), "1;2;3;4;5",
       "09:00;18:00", 1},
      {"Sunday only, on a Sunday", {7}, QTime(8, 15), QTime(20, 45), QDateTime(kSunday, QTime(12, 0)), "7",
       "08:15;20:45", 1},
      {"Sunday only, on a Wednesday", {7}, QTime(8, 15), QTime(20, 45), QDateTime(kWednesday, QTime(12, 0)), "7",
       "08:15;20:45", 0},
      {"no day ticked", {}, QTime(9, 0), QTime(18, 0), QDateTime(kWednesday, QTime(12, 0)), "", "09:00;18:00", 0},
      {"hours past midnight", {1, 2, 3, 4, 5, 6, 7}, QTime(22, 0), QTime(6, 0), QDateTime(kWednesday, QTime(23, 0)),
       "1;2;3;4;5;6;7", "22:00;06:00", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserRecord record = stored(2);
    // Values other than the zeros of stored(), so the checks at the end of the loop show that they
    // were carried through and not reset.
    record.action = 2;
    record.status = 1;
    Editor editor(record, {}, [now = c.now] { return now; });
    editor.tickOnly(c.ticked);
    // Set directly, as the case is about what is written, not about how the times are typed.
    editor.field<QTimeEdit>("startEdit")->setTime(c.start);
    editor.field<QTimeEdit>("endEdit")->setTime(c.end);
    const UserRecord saved = editor.accept();
    EXPECT_EQ(saved.user_type, 2);
    EXPECT_EQ(saved.working_days, c.days);
    EXPECT_EQ(saved.working_hours, c.hours);
    EXPECT_EQ(saved.whitelist, c.whitelist);
    EXPECT_EQ(saved.temp_access_from, "");
    EXPECT_EQ(saved.temp_access_to, "");
    EXPECT_EQ(saved.action, 2);
    EXPECT_EQ(saved.status, 1);
  }
}

TEST_F(UserDlgTest, StoredDaysAndHoursOpenTickedAndShownOrFallBack) {
  struct Case {
    const char* days;
    const char* hours;
    QSet<int> ticked;
    const char* start;
    const char* end;
    const char* savedDays;
  };
  // 0 is read as Sunday and written back as 7, and 7;0 gives one Sunday, not two. From 1;x;9;;3;12
  // only 1 and 3 survive. Hours must be two valid times: 9:5 is read as 09:05, but one bad time, a
  // single time or three times put both ends back to 09:00 and 18:00.
  const Case cases[] = {{"1;2;3;4;5", "08:30;17:15", {1, 2, 3, 4, 5}, "08:30", "17:15", "1;2;3;4;5"},
                        {"0", "9:5;18:0", {7}, "09:05", "18:00", "7"},
                        {"7;0", "", {7}, "09:00", "18:00", "7"},
                        {"1;x;9;;3;12", "25:00;18:00", {1, 3}, "09:00", "18:00", "1;3"},
                        {"", "09:00", {}, "09:00", "18:00", ""},
                        {"6", "a:b;c:d", {6}, "09:00", "18:00", "6"},
                        {"2", "10:00;11:00;12:00", {2}, "09:00", "18:00", "2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.days) + " / " + c.hours);
    UserRecord record = stored(2);
    record.working_days = c.days;
    record.working_hours = c.hours;
    Editor editor(record);
    // Goes through the seven boxes, so a day ticked by mistake fails as surely as one left out.
    for (int day = 1; day <= 7; ++day) EXPECT_EQ(editor.day(day)->isChecked(), c.ticked.contains(day)) << day;
    EXPECT_EQ(editor.field<QTimeEdit>("startEdit")->text(), c.start);
    EXPECT_EQ(editor.field<QTimeEdit>("endEdit")->text(), c.end);
    EXPECT_EQ(editor.accept().working_days, c.savedDays);
  }
}

TEST_F(UserDlgTest, SwitchingTheTypeSwapsItsRowsAndKeepsTheHiddenValues) {
  Editor editor;
  QTest::keyClicks(editor.line("phoneEdit"), QStringLiteral("0501234567"));
  // The permission is set away from its starting value before the switches, so that finding it
  // again at the end means it was kept and not set anew.
  editor.field<QComboBox>("whitelistBox")->setCurrentIndex(0);
  // The left-attempts row is not part of the list because this editor adds a user.
  const QStringList common{"*ID користувача:", "*Номер телефону користувача:", "*Денна кількість активувань:",
                           "Нотатка №1:", "Нотатка №2:", "Тип користувача:"};

  editor.setType(1);
  EXPECT_EQ(editor.rows(), common + QStringList({"Дозволити доступ з:", "Дозволити доступ до:"}));
  // The lookup still finds the box: leaving the type takes its row out of the form but keeps the
  // widget and its choice.
  EXPECT_FALSE(editor.field<QComboBox>("whitelistBox")->isVisible());
  EXPECT_TRUE(editor.field<QDateTimeEdit>("fromEdit")->isVisible());

  editor.setType(2);
  EXPECT_EQ(editor.rows(), common + QStringList({"Робочі дні:", "Робочі години:"}));
  EXPECT_FALSE(editor.field<QDateTimeEdit>("fromEdit")->isVisible());
  EXPECT_TRUE(editor.day(1)->isVisible());
  // Ticked under type 2 only to be left behind: the record accepted below has type 0, and its
  // working days must be empty all the same.
  editor.tickOnly({1, 2});

  editor.setType(0);
  EXPECT_EQ(editor.rows(), common + QStringList({"Дозвіл:"}));
  EXPECT_FALSE(editor.day(1)->isVisible());
  // Both switches have passed since the choice was made, and it is written into the record as
  // whitelist 0.
  EXPECT_EQ(editor.field<QComboBox>("whitelistBox")->currentText(), "Заборонено");
  const UserRecord saved = editor.accept();
  EXPECT_EQ(saved.user_type, 0);
  EXPECT_EQ(saved.whitelist, 0);
  EXPECT_EQ(saved.temp_access_from, "");
  EXPECT_EQ(saved.temp_access_to, "");
  EXPECT_EQ(saved.working_days, "");
  EXPECT_EQ(saved.working_hours, "");
}

// How a user reaches the device (its action and status) is the service's to decide: the editor leaves them as
// they were stored, whatever type the operator chooses.
TEST_F(UserDlgTest, TheEditorLeavesActionAndStatusToTheService) {
  struct Case {
    const char* what;
    std::int64_t storedType;
    std::int64_t storedAction;
    std::int64_t storedStatus;
    int savedType;
    std::int64_t action;
    std::int64_t status;
  };
  // In each row the last two numbers repeat the stored action and status, whether the type stays
  // or changes. Pairs such as 2 and 2 or 4 and 0 are there because a reset to zero would go unseen
  // with zeros alone.
  const Case cases[] = {{"temporary saved again", 1, 0, 1, 1, 0, 1},
                        {"temporary sent, saved again", 1, 2, 2, 1, 2, 2},
                        {"temporary made normal", 1, 4, 0, 0, 4, 0},
                        {"temporary made commercial", 1, 4, 0, 2, 4, 0},
                        {"normal pending update", 0, 2, 2, 0, 2, 2},
                        {"normal made temporary", 0, 2, 2, 1, 2, 2},
                        {"commercial confirmed", 2, 0, 0, 2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserRecord record = stored(c.storedType);
    record.action = c.storedAction;
    record.status = c.storedStatus;
    Editor editor(record);
    // Rows that switch to type 1 can be accepted without entering dates, since missing texts start
    // as now and a day later, which is a valid window.
    editor.setType(c.savedType);
    const UserRecord saved = editor.accept();
    EXPECT_EQ(saved.user_type, c.savedType);
    EXPECT_EQ(saved.action, c.action);
    EXPECT_EQ(saved.status, c.status);
  }
}

TEST_F(UserDlgTest, AnIdInUseAsksBeforeOverwritingAndNoKeepsTheEditorOpen) {
  Editor editor(std::nullopt, {2, 3});
  // 1 is not on the free list 2, 3, and that is what makes it count as in use.
  editor.retype("idEdit", QStringLiteral("1"));
  QTest::keyClicks(editor.line("phoneEdit"), QStringLiteral("0501234567"));

  // Queued before the click, since the question comes up while the click is being handled. What
  // the box showed is read afterwards from the returned object.
  const auto declined = users_test::answerMessageBox(QStringLiteral("Ні"));
  QTest::mouseClick(editor.acceptButton(), Qt::LeftButton);
  // Stops here if no box came up, as the texts compared next would mean nothing.
  ASSERT_TRUE(declined->shown);
  EXPECT_EQ(declined->text, "Вказаний ID користувача вже існує! Перезаписати?");
  EXPECT_EQ(declined->title, "");
  EXPECT_EQ(declined->buttons, QStringList({"Так", "Ні"}));
  EXPECT_TRUE(editor.dialog.isVisible());
  EXPECT_NE(editor.dialog.result(), QDialog::Accepted);
  EXPECT_EQ(editor.line("idEdit")->text(), "1");
  EXPECT_EQ(editor.line("phoneEdit")->text(), "0501234567");

  // The same input is accepted a second time: refusing once neither changes the entry nor waives
  // the question.
  const auto confirmed = users_test::answerMessageBox(QStringLiteral("Так"));
  const UserRecord saved = editor.accept();
  EXPECT_TRUE(confirmed->shown);
  EXPECT_EQ(saved.user_id, 1);
}

TEST_F(UserDlgTest, AFreeIdIsAddedWithoutAQuestion) {
  Editor editor(std::nullopt, {2, 3});
  QTest::keyClicks(editor.line("phoneEdit"), QStringLiteral("0501234567"));
  // An answer is queued although no question is expected, and its shown flag then tells whether a
  // box came up after all.
  const auto unexpected = users_test::answerMessageBox(QStringLiteral("Ні"));
  EXPECT_EQ(editor.accept().user_id, 2);
  EXPECT_FALSE(unexpected->shown);
}

TEST_F(UserDlgTest, WithNoFreeIdTheEditorProposesOneAndAsks) {
  Editor editor(std::nullopt, {});
  // With an empty list the proposal is 1, and as that is not a free ID either, accepting goes
  // through the overwrite question.
  EXPECT_EQ(editor.line("idEdit")->text(), "1");
  QTest::keyClicks(editor.line("phoneEdit"), QStringLiteral("0501234567"));
  const auto question = users_test::answerMessageBox(QStringLiteral("Так"));
  EXPECT_EQ(editor.accept().user_id, 1);
  EXPECT_TRUE(question->shown);
}

struct RefusalCase {
  const char* name;
  std::optional<UserRecord> record;  // nothing: a new user
  std::function<void(Editor&)> enter;
  // Empty when the input is acceptable; the loop expects the button to be on exactly in those
  // cases.
  QString note;
  bool datesRed;
};

TEST_F(UserDlgTest, ARefusedActionSaysWhyOnTheNoteLine) {
  // Must be the same moment as the clock given to the editor in the loop, because the windows are
  // laid out around it.
  const QDateTime now(kWednesday, QTime(12, 0));
  // Returns a function that runs after this one has ended, so the two moments are captured by
  // value. The type is switched first, which brings the date rows into the form.
  const auto window = [](QDateTime from, QDateTime to) {
    return [from, to](Editor& editor) {
      editor.setType(1);
      editor.field<QDateTimeEdit>("fromEdit")->setDateTime(from);
      editor.field<QDateTimeEdit>("toEdit")->setDateTime(to);
    };
  };
  // Completes the phone first, so that the only thing left to refuse is what the wrapped step
  // enters.
  const auto newUser = [](std::function<void(Editor&)> more) {
    return [more](Editor& editor) {
      editor.retype("phoneEdit", QStringLiteral("0671234567"));
      more(editor);
    };
  };
  const QString reversed = QStringLiteral("«Дозволити доступ до» має бути пізніше, ніж «Дозволити доступ з».");
  const QString ended = QStringLiteral("Час доступу вже минув: «Дозволити доступ до» має бути в майбутньому.");
  // The end must be later than the start, so equal moments are refused as well. A window that
  // closed at 11:59, a minute before the clock, is refused for a new user but accepted for a
  // stored one, while one starting exactly now is fine. Eleven attempts left are one more than the
  // stored ten a day.
  const RefusalCase cases[] = {
      {"window reversed", stored(1), window(now.addDays(2), now.addDays(1)), reversed, true},
      {"window empty", stored(1), window(now.addDays(1), now.addDays(1)), reversed, true},
      {"window ended, new user", std::nullopt, newUser(window(now.addDays(-2), now.addSecs(-60))), ended, true},
      {"window ended, stored user", stored(1), window(now.addDays(-2), now.addSecs(-60)), QString(), false},
      {"window ahead, new user", std::nullopt, newUser(window(now, now.addDays(1))), QString(), false},
      {"left above daily", stored(0), [](Editor& e) { e.retype("leftEdit", QStringLiteral("11")); },
       QStringLiteral("Залишок активувань не може бути більшим за денну кількість."), false},
      {"no daily count", stored(0), [](Editor& e) { e.line("dailyEdit")->clear(); },
       QStringLiteral("Вкажіть денну кількість активувань (0–999)."), false},
      {"short phone", std::nullopt, [](Editor& e) { e.retype("phoneEdit", QStringLiteral("05011")); },
       QStringLiteral("Номер телефону має містити 10 шістнадцяткових символів."), false},
      {"no ID", std::nullopt, newUser([](Editor& e) { e.line("idEdit")->clear(); }),
       QStringLiteral("Вкажіть ID користувача (1–999)."), false},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Editor editor(c.record, {1, 2, 3}, clockAt(kWednesday, QTime(12, 0)));
    c.enter(editor);
    EXPECT_EQ(editor.acceptButton()->isEnabled(), c.note.isEmpty());
    EXPECT_EQ(editor.field<QLabel>("refusalNote")->text(), c.note);
    // Both date fields turn red together, even when only the end is at fault. They are also looked
    // up for users of other types, where they exist but are hidden and must not be red.
    for (const char* name : {"fromEdit", "toEdit"}) {
      EXPECT_EQ(editor.field<QDateTimeEdit>(name)->styleSheet().contains("#f6989d"), c.datesRed) << name;
      EXPECT_TRUE(editor.field<QDateTimeEdit>(name)->calendarPopup()) << name;
    }
  }
}

TEST_F(UserDlgTest, TheTypeBoxIsWideEnoughForItsLongestEntry) {
  // Type 2 opens with the entry measured below already selected.
  Editor editor(stored(2));
  auto* box = editor.field<QComboBox>("typeBox");
  // Widths are read only after the window is on screen, when the layout has given the box its real
  // size.
  QTest::qWaitForWindowExposed(&editor.dialog);
  const int text = box->fontMetrics().horizontalAdvance(QStringLiteral("Комерційний користувач"));
  EXPECT_EQ(box->currentText(), QStringLiteral("Комерційний користувач"));
  EXPECT_GE(box->width(), box->sizeHint().width());
  // Strictly wider than the text, because the frame and the arrow need room beside it.
  EXPECT_GT(box->width(), text);
}

TEST_F(UserDlgTest, AStoredTypeOrPermissionOutsideTheListsOpensAsNormalAndRefused) {
  // Neither value has an entry in its box. Type 5 opens as the first type, and permission 2 opens
  // as the refusal and not as the grant, so an unknown value does not let the user in.
  UserRecord record = stored(5);
  record.whitelist = 2;
  Editor editor(record);
  EXPECT_EQ(editor.field<QComboBox>("typeBox")->currentIndex(), 0);
  EXPECT_EQ(editor.field<QComboBox>("whitelistBox")->currentText(), "Заборонено");
}

}  // namespace
}  // namespace kestrin::console
