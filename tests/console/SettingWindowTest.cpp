// The settings window: its validators, colours and save rule, the normalised values it sends (only when one
// changed), the restart warning by the administrator flag, and the change-password request.
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QValidator>
#include <gtest/gtest.h>

#include "ModalDriver.hpp"
#include "WidgetWatch.hpp"
#include "console/dialogs/ChangePasswordDialog.hpp"
#include "console/settings/SettingWindow.hpp"

namespace kestrin::console {
namespace {

// Drives the settings window through its own widgets: text is typed into the fields, the colours
// and the save button are read back, and a signal spy collects what is sent. The validators decide
// which keystrokes a field takes, its colour shows how its text is judged, and the save button
// stays off while a field is not green. The remaining tests read the labels, which depend on the
// administrator flag and an environment variable, and go through the password dialog, which sends
// over the same signal.
const QString kGreen = "QLineEdit { background-color: #c4df9b }";
const QString kYellow = "QLineEdit { background-color: #fff79a }";
const QString kRed = "QLineEdit { background-color: #f6989d }";
const QString kRestart = "Для застосування змін необхідно перезавантажити сервіс!";

// Asks the validator directly instead of typing, because a line edit drops a refused keystroke and
// so could not show an Invalid text. validate() takes both arguments by non-const reference, hence
// the copy of the text and the local position.
QValidator::State stateOf(const QLineEdit* field, QString text) {
  int position = 0;
  return field->validator()->validate(text, position);
}

TEST(SettingWindowValidators, HostAndPortPatternsAnswerAcceptableIntermediateOrInvalid) {
  auto* window = new SettingWindow("0.0.0.0", "12345", "6000", true, nullptr);
  // A part holds one to three digits up to 255, so 010 passes while 0010 and 256 do not. A text
  // that more typing could complete, such as 192.168.1, is Intermediate; one that no typing can
  // complete is Invalid.
  const std::vector<std::pair<QString, QValidator::State>> hosts = {
      {"0.0.0.0", QValidator::Acceptable},         {"255.255.255.255", QValidator::Acceptable},
      {"010.000.000.001", QValidator::Acceptable}, {"192.168.1.7", QValidator::Acceptable},
      {"", QValidator::Intermediate},              {"192.168.1", QValidator::Intermediate},
      {"192.168.1.", QValidator::Intermediate},    {"1", QValidator::Intermediate},
      {"256.1.1.1", QValidator::Invalid},          {"1.2.3.4.5", QValidator::Invalid},
      {"0010.1.1.1", QValidator::Invalid},         {"a.1.1.1", QValidator::Invalid},
      {"1..2.3", QValidator::Invalid},             {"localhost", QValidator::Invalid},
  };
  for (const auto& [host, state] : hosts) {
    EXPECT_EQ(stateOf(window->hostEdit(), host), state) << host.toStdString();
  }
  // Length and value both count: 00000 passes with five digits, 65536 and 70000 are too large, and
  // 123456 is too long. Both port fields must answer alike.
  const std::vector<std::pair<QString, QValidator::State>> ports = {
      {"0", QValidator::Acceptable},     {"00000", QValidator::Acceptable}, {"080", QValidator::Acceptable},
      {"65535", QValidator::Acceptable}, {"59999", QValidator::Acceptable}, {"6553", QValidator::Acceptable},
      {"", QValidator::Intermediate},    {"65536", QValidator::Invalid},    {"70000", QValidator::Invalid},
      {"123456", QValidator::Invalid},   {"-1", QValidator::Invalid},       {"8o", QValidator::Invalid},
  };
  for (const auto& [port, state] : ports) {
    EXPECT_EQ(stateOf(window->portEdit(), port), state) << port.toStdString();
    EXPECT_EQ(stateOf(window->guiPortEdit(), port), state) << port.toStdString();
  }
  delete window;
}

// One case: the values the window opens with, what the operator does to the fields, and what follows.
struct SaveCase {
  std::string name;
  // Mapping rather than text, so that a case can open the window with a number (12345) or with
  // nothing (nullptr).
  Mapping host, port, guiPort;
  std::function<void(SettingWindow&)> edit;
  QStringList colours;  // host, port, gui port after the edit
  bool saveEnabled;
  // Left empty both when saving is expected to send nothing and when the button is off and is not
  // clicked.
  std::optional<Mapping> sent;  // after "Зберегти", when it is enabled
};

// Works through key events, so the validator sees each character as it would from an operator and
// drops those that do not fit. An empty text leaves the field cleared.
void retype(QLineEdit* field, const QString& typed) {
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Delete);
  QTest::keyClicks(field, typed);
}

// The text is captured by value because the returned function runs later, when the temporary
// string made from the literal is gone.
std::function<void(SettingWindow&)> typeHost(const QString& typed) {
  return [typed](SettingWindow& window) { retype(window.hostEdit(), typed); };
}
std::function<void(SettingWindow&)> typePort(const QString& typed) {
  return [typed](SettingWindow& window) { retype(window.portEdit(), typed); };
}
void leaveAsIs(SettingWindow&) {}

// The ports are written as text, even for the case that opens with the number 12345.
Mapping config(const char* host, const char* port, const char* guiPort) {
  return {{"path", "config"}, {"host", host}, {"port", port}, {"gui_port", guiPort}};
}

TEST(SettingWindowSave, SendsTheNormalisedValuesOnlyWhenOneChanged) {
  const QStringList allGreen = {kGreen, kGreen, kGreen};
  // What counts is the normalised text against the value received, not whether the field was
  // touched. Retyping 12345 sends nothing, while an untouched 06000 is sent as 6000, and an
  // untouched number 12345 is sent as text. For 012345 the field takes 01234, refuses the sixth
  // digit, and 1234 is sent.
  const std::vector<SaveCase> cases = {
      {"unchanged", "0.0.0.0", "12345", "6000", leaveAsIs, allGreen, true, std::nullopt},
      {"port 080", "0.0.0.0", "12345", "6000", typePort("080"), allGreen, true, config("0.0.0.0", "80", "6000")},
      {"port 0", "0.0.0.0", "12345", "6000", typePort("0"), allGreen, true, config("0.0.0.0", "0", "6000")},
      {"port 00000", "0.0.0.0", "12345", "6000", typePort("00000"), allGreen, true, config("0.0.0.0", "0", "6000")},
      {"host with zeros", "0.0.0.0", "12345", "6000", typeHost("010.000.000.001"), allGreen, true,
       config("10.0.0.1", "12345", "6000")},
      {"same port retyped", "0.0.0.0", "12345", "6000", typePort("12345"), allGreen, true, std::nullopt},
      {"sixth digit refused", "0.0.0.0", "12345", "6000", typePort("012345"), allGreen, true,
       config("0.0.0.0", "1234", "6000")},
      {"gui port received with a zero", "0.0.0.0", "12345", "06000", leaveAsIs, allGreen, true,
       config("0.0.0.0", "12345", "6000")},
      {"port received as a number", "0.0.0.0", 12345, "6000", leaveAsIs, allGreen, true,
       config("0.0.0.0", "12345", "6000")},
      {"three-part host", "0.0.0.0", "12345", "6000", typeHost("192.168.1"), {kYellow, kGreen, kGreen}, false,
       std::nullopt},
      {"fourth part typed", "0.0.0.0", "12345", "6000", typeHost("192.168.1.7"), allGreen, true,
       config("192.168.1.7", "12345", "6000")},
      {"port cleared", "0.0.0.0", "12345", "6000", typePort(""), {kGreen, kYellow, kGreen}, false, std::nullopt},
      {"port retyped after clearing", "0.0.0.0", "12345", "6000", typePort("7"), allGreen, true,
       config("0.0.0.0", "7", "6000")},
      {"host the pattern cannot accept", "300.1.1.1", "12345", "6000", leaveAsIs, {kRed, kGreen, kGreen}, false,
       std::nullopt},
      {"bad host corrected", "300.1.1.1", "12345", "6000", typeHost("10.1.1.1"), allGreen, true,
       config("10.1.1.1", "12345", "6000")},
      {"gui port missing", "0.0.0.0", "12345", nullptr, leaveAsIs, {kGreen, kGreen, kYellow}, false, std::nullopt},
  };
  for (const SaveCase& save : cases) {
    SCOPED_TRACE(save.name);
    // The window goes on the heap because it disposes of itself when closed, and the QPointer
    // turns null at that moment, which the last check waits for.
    QPointer<SettingWindow> window = new SettingWindow(save.host, save.port, save.guiPort, true, nullptr);
    window->show();
    // Attached before the edit, so a signal sent while typing would be counted as well.
    QSignalSpy sent(window.data(), &SettingWindow::sendDataSignal);
    save.edit(*window);
    EXPECT_EQ(QStringList({window->hostEdit()->styleSheet(), window->portEdit()->styleSheet(),
                           window->guiPortEdit()->styleSheet()}),
              save.colours);
    EXPECT_EQ(window->saveButton()->isEnabled(), save.saveEnabled);
    if (!save.saveEnabled) {
      // With the button off nothing closes this window, so it has to be deleted here.
      delete window;
      continue;
    }
    QTest::mouseClick(window->saveButton(), Qt::LeftButton);
    if (save.sent) {
      // Stops the test before at(0) is read from an empty spy.
      ASSERT_EQ(sent.count(), 1);
      EXPECT_EQ(sent.at(0).at(0).value<Mapping>(), *save.sent);
    } else {
      EXPECT_EQ(sent.count(), 0);
    }
    // Read before the wait below, since the window is gone once that has finished. Accepted is
    // expected even when nothing was sent.
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_TRUE(QTest::qWaitFor([&window] { return window.isNull(); })) << "the window is disposed of when closed";
  }
}

TEST(SettingWindowSave, EscapeClosesTheWindowWithoutSendingAChange) {
  QPointer<SettingWindow> window = new SettingWindow("0.0.0.0", "12345", "6000", true, nullptr);
  window->show();
  QSignalSpy sent(window.data(), &SettingWindow::sendDataSignal);
  // Makes a real change, 12345 to 80, so that the missing signal is due to Escape and not to
  // unchanged values.
  retype(window->portEdit(), "80");
  QTest::keyClick(window->portEdit(), Qt::Key_Escape);
  EXPECT_EQ(sent.count(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&window] { return window.isNull(); }));
}

TEST(SettingWindowSave, AFifthDigitAbovePortLimitCannotBeTyped) {
  SettingWindow window("0.0.0.0", "12345", "6000", true, nullptr);
  // With 6553 in the field a 6 would make 65536 and is refused, while a 5 makes 65535, the largest
  // value taken.
  retype(window.portEdit(), "6553");
  QTest::keyClicks(window.portEdit(), "6");
  EXPECT_EQ(window.portEdit()->text(), "6553");
  QTest::keyClicks(window.portEdit(), "5");
  EXPECT_EQ(window.portEdit()->text(), "65535");
  // Four digits leave room for a fifth, yet 70000 is above the limit, so the 0 is dropped by value
  // and not by length.
  retype(window.portEdit(), "7000");
  QTest::keyClicks(window.portEdit(), "0");
  EXPECT_EQ(window.portEdit()->text(), "7000");
  // A fourth digit does not fit in one part, and no dot is added for the operator, so the field
  // stays at 192.
  retype(window.hostEdit(), "1921");
  EXPECT_EQ(window.hostEdit()->text(), "192");
}

TEST(SettingWindowLayout, ShowsItsFieldsAndTheRestartWarningOnlyWithoutAdministratorRights) {
  for (const bool administrator : {false, true}) {
    SCOPED_TRACE(administrator);
    SettingWindow window("0.0.0.0", "12345", "6000", administrator, nullptr);
    EXPECT_EQ(window.windowTitle(), "Налаштування");
    EXPECT_EQ(window.hostEdit()->placeholderText(), "0.0.0.0");
    EXPECT_EQ(window.portEdit()->placeholderText(), "0 - 65535");
    EXPECT_TRUE(window.portEdit()->isEnabled());
    // The GUI port is shown but locked, with or without administrator rights.
    EXPECT_FALSE(window.guiPortEdit()->isEnabled());
    EXPECT_EQ(window.saveButton()->text(), "Зберегти");
    QStringList labels;
    for (const QLabel* label : window.findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains("*Host:") && labels.contains("*Port:") && labels.contains("*GUI Port:"));
    // Settles whether the warning is there; the block below looks only at its text and colour, and
    // is skipped when no label has that name.
    EXPECT_EQ(labels.contains(kRestart), !administrator);
    if (const auto* warning = window.findChild<QLabel*>("restartWarning")) {
      EXPECT_EQ(warning->text(), kRestart);
      EXPECT_EQ(warning->styleSheet(), "color: red;");
    }
  }
}

TEST(SettingWindowLayout, ThePortTheConsoleUsesIsNamedBesideGuiPortWhenTheEnvironmentChangesIt) {
  struct Case {
    const char* name;
    std::optional<std::string> environment;
    QString note;  // empty: no note
  };
  // The window opens with GUI port 6000, so a variable of 6000 changes nothing and gives no note,
  // while 7100 differs and is named.
  const Case cases[] = {
      {"not set", std::nullopt, {}},
      {"the stored port", "6000", {}},
      {"another port", "7100", QStringLiteral("Консоль зараз з'єднується з портом 7100 (KESTRIN_ADMIN_PORT)")},
  };
  const char* saved = std::getenv("KESTRIN_ADMIN_PORT");
  // Copied into a string because the pointer from getenv may no longer be valid after setenv or
  // unsetenv.
  const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The variable is put in place before the window is built, and removed for the unset case so
    // that neither the previous case nor the caller's environment shows through.
    if (c.environment) {
      setenv("KESTRIN_ADMIN_PORT", c.environment->c_str(), 1);
    } else {
      unsetenv("KESTRIN_ADMIN_PORT");
    }
    SettingWindow window("0.0.0.0", "12345", "6000", true, nullptr);
    const auto* note = window.findChild<QLabel*>("portOverride");
    // A missing label and an empty one both count as no note.
    EXPECT_EQ(note ? note->text() : QString(), c.note);
  }
  // The environment belongs to the whole process, so the value found at the start is put back, or
  // removed again if there was none, for the tests that run after this one.
  if (before) {
    setenv("KESTRIN_ADMIN_PORT", before->c_str(), 1);
  } else {
    unsetenv("KESTRIN_ADMIN_PORT");
  }
}

TEST(SettingWindowLayout, TheAdministratorFlagIsTheEffectiveUserIdBeingZero) {
  // Compared with the effective ID of the test process itself, so the check holds whether or not
  // the tests run as root.
  EXPECT_EQ(SettingWindow::processIsAdministrator(), geteuid() == 0);
}

// The password dialog, driven as a person would: accepted, the change is sent and the window stays open; cancelled,
// nothing is sent; a new password shorter than the service takes keeps the button off and says why.
TEST(SettingWindowPassword, TheDialogSendsAnAcceptedChangeAndTheWindowStaysOpen) {
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted);
    SettingWindow window("0.0.0.0", "12345", "6000", true, nullptr);
    window.show();
    QSignalSpy sent(&window, &SettingWindow::sendDataSignal);
    testing::ModalDriver driver;
    // The steps are handed to the driver before the click that opens the dialog; waitDone()
    // afterwards confirms that they were carried out.
    driver.then([](QWidget* w) { return qobject_cast<ChangePasswordDialog*>(w) != nullptr; },
                [accepted](QWidget* w) {
                  const QList<QLineEdit*> fields = w->findChildren<QLineEdit*>();
                  // A failed ASSERT leaves only this lambda, so the button at its end would not be
                  // pressed.
                  ASSERT_EQ(fields.size(), 3);
                  QTest::keyClicks(fields[0], QStringLiteral("old secret"));
                  // Five characters, below the eight asked for, and the same in both fields so
                  // that the length is the only thing to complain about.
                  QTest::keyClicks(fields[1], QStringLiteral("short"));
                  QTest::keyClicks(fields[2], QStringLiteral("short"));
                  auto* note = w->findChild<QLabel*>(QStringLiteral("passwordNote"));
                  EXPECT_EQ(note->text(), QStringLiteral("Пароль має містити щонайменше 8 символів"));
                  EXPECT_TRUE(note->wordWrap());
                  // Both fields get the same ten characters, after which the note must be empty.
                  // Only one copy travels, as new_password.
                  for (QLineEdit* field : {fields[1], fields[2]}) {
                    field->clear();
                    QTest::keyClicks(field, QStringLiteral("new secret"));
                  }
                  EXPECT_TRUE(note->text().isEmpty());
                  testing::ModalDriver::clickButton(accepted ? QStringLiteral("Змінити пароль")
                                                             : QStringLiteral("Скасувати"))(w);
                });
    QTest::mouseClick(window.changePasswordButton(), Qt::LeftButton);
    ASSERT_TRUE(driver.waitDone());
    // Unlike saving the settings, neither outcome of the dialog closes the settings window.
    EXPECT_TRUE(window.isVisible());
    if (accepted) {
      ASSERT_EQ(sent.count(), 1);
      EXPECT_EQ(sent.at(0).at(0).value<Mapping>(),
                Mapping({{"path", "change_password"}, {"password", "old secret"}, {"new_password", "new secret"}}));
    } else {
      EXPECT_EQ(sent.count(), 0);
    }
  }
}

}  // namespace
}  // namespace kestrin::console
