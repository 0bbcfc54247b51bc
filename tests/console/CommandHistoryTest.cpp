// The command history window against the real service: a command queued for an offline device waits and is
// cancelled after the operator's question, a finished one cannot be cancelled, the selection follows its command
// as newer ones arrive, the names and states read in Ukrainian, and the main window's poll refreshes the window
// while it is open.
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "ConsoleLogin.hpp"
#include "UsersTestHelpers.hpp"
#include "console/commands/CommandHistoryModel.hpp"
#include "console/commands/CommandHistoryWindow.hpp"
#include "console/commands/CommandNames.hpp"
#include "console/shell/MainWindow.hpp"
#include "console/users/UsersWindow.hpp"
#include "console/views/ViewTable.hpp"
#include "support/E2eService.hpp"
#include "support/FakeDevice.hpp"

namespace kestrin::console {
namespace {

// Checks the command history window by letting the fixture stand between it and the service: each
// request the window emits is sent on at once and its answer handed back before the emit returns.
// A test can therefore check the table right after a refresh, and compare what the window asked
// for, what it was told and what the service holds. One service runs for the whole suite, and each
// test gets a device of its own on it. The last test goes through a main window instead, where
// answers come later and have to be waited for; the model test needs no service.
constexpr int kHistoryGuardMs = 60000;

class CommandHistoryTest : public ::testing::Test {
 protected:
  // Static because the service is shared by the suite; the reset in TearDownTestSuite ends it
  // there instead of at program exit.
  static void SetUpTestSuite() { service_ = std::make_unique<e2e::E2eService>(); }
  static void TearDownTestSuite() { service_.reset(); }

  void SetUp() override {
    static int next = 0;
    // Commands outlive the test that queued them, so each test takes a new IMEI (352000000000001,
    // then 352000000000002) and finds an empty history.
    imei = std::to_string(352000000000000 + ++next);
    service_->request({{"path", "devices/" + imei + "/create"}});
    // The lambda runs directly inside the emit. The request is recorded before it is sent and the
    // answer before the window sees it, so both lists are up to date when the window reacts.
    QObject::connect(&window, &CommandHistoryWindow::sendDataSignal, [this](const Mapping& request) {
      sent.push_back(request);
      const Mapping response = service_->request(request);
      answers.push_back(response);
      window.responseReceived(response);
    });
    window.setup(QString::fromStdString(imei), QStringLiteral("Хвіртка"));
  }
  void TearDown() override { users_test::forgetPendingAnswers(); }

  // Goes straight to the service, past the window: neither sent nor the table changes until the
  // next refresh.
  void queue(const std::string& code, const std::string& payload = {}) {
    service_->request({{"path", "devices/" + imei + "/send_command"}, {"command", code}, {"payload", payload}});
  }
  // What the main window's poll does for the window.
  void refresh() { emit window.sendDataSignal(window.request()); }
  QString shown(int row, int column) const { return window.model()->index(row, column).data().toString(); }
  void select(int row) { window.table()->selectRow(row); }
  // The service's own rows, asked for without the window, to tell a change that was really stored
  // from one only displayed.
  Mapping stored() {
    return service_->request({{"path", "devices/" + imei + "/commands"}}).at("commands_" + imei);
  }

  static inline std::unique_ptr<e2e::E2eService> service_;
  std::string imei;
  CommandHistoryWindow window;
  // Declared after window because it needs the window's model, and so also destroyed before it.
  // Fatal mode aborts the run at the first inconsistency in the model.
  QAbstractItemModelTester tester{window.model(), QAbstractItemModelTester::FailureReportingMode::Fatal};
  std::vector<Mapping> sent;
  std::vector<Mapping> answers;
};

// No FakeDevice connects here, so nothing can take the command and it stays waiting until
// cancelled.
TEST_F(CommandHistoryTest, ACommandForAnOfflineDeviceWaitsAndIsCancelledAfterTheQuestion) {
  queue("09");
  refresh();
  ASSERT_EQ(window.model()->rowCount(), 1);
  EXPECT_EQ(shown(0, CommandHistoryModel::Command), QStringLiteral("Перевірити баланс"));
  EXPECT_EQ(shown(0, CommandHistoryModel::State), QStringLiteral("Очікує"));
  EXPECT_EQ(shown(0, CommandHistoryModel::Sends), QStringLiteral("0"));
  EXPECT_FALSE(shown(0, CommandHistoryModel::QueuedAt).isEmpty());
  EXPECT_TRUE(shown(0, CommandHistoryModel::FinishedAt).isEmpty());
  EXPECT_FALSE(window.cancelAction->isEnabled()) << "nothing is selected";

  select(0);
  ASSERT_TRUE(window.cancelAction->isEnabled());
  // The answer is prepared before the trigger, since the question opens and closes within the
  // trigger call.
  const auto declined = users_test::answerMessageBox(QStringLiteral("Ні"));
  // Drops the earlier refresh, so that an empty list proves a declined question sends nothing.
  sent.clear();
  window.cancelAction->trigger();
  ASSERT_TRUE(declined->shown);
  EXPECT_EQ(declined->title, QStringLiteral("Скасувати команду"));
  EXPECT_TRUE(declined->text.contains(QStringLiteral("'Перевірити баланс'")));
  EXPECT_TRUE(sent.empty());

  const auto agreed = users_test::answerMessageBox(QStringLiteral("Так"));
  window.cancelAction->trigger();
  ASSERT_TRUE(agreed->shown);
  ASSERT_EQ(sent.size(), 1u);
  // The path carries the command's id in the service, not its row in the table, which shifts as
  // commands arrive.
  const std::string rowId = std::to_string(window.model()->rowId(0));
  EXPECT_EQ(sent[0], Mapping({{"path", "devices/" + imei + "/commands/" + rowId + "/cancel"}}));
  EXPECT_TRUE(answers.back().contains("status_msg"));
  // Exactly one request went out and no refresh follows, so the row has to change without another
  // poll.
  EXPECT_EQ(shown(0, CommandHistoryModel::State), QStringLiteral("Скасовано"));
  EXPECT_FALSE(window.cancelAction->isEnabled()) << "a cancelled command cannot be cancelled again";
  // Index 3 of a stored row is the state, after the id, the code and the payload.
  EXPECT_EQ(stored()[0][3], "cancelled");
}

TEST_F(CommandHistoryTest, AFinishedCommandCannotBeCancelled) {
  kestrin::testing::FakeDevice device(service_->device_port(), imei);
  // This first exchange has to be over before the command is queued, or receive below would not
  // get the command's byte.
  ASSERT_TRUE(device.answer_list_read()) << "the new device's users are read at its first connection";
  queue("09");
  device.life_pulse();
  ASSERT_EQ(device.receive(), Bytes{0x09});
  // The balance in hundredths, high byte first: 0x04e2 is 1250, which the result shows as 12.5.
  device.send(0x02, {0x04, 0xe2});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The service handles the device's reply in its own time, so each try asks again.
        refresh();
        return shown(0, CommandHistoryModel::State) == QStringLiteral("Виконано");
      },
      kHistoryGuardMs));
  EXPECT_EQ(shown(0, CommandHistoryModel::Sends), QStringLiteral("1"));
  EXPECT_TRUE(shown(0, CommandHistoryModel::Result).contains(QStringLiteral("12.5")));
  EXPECT_FALSE(shown(0, CommandHistoryModel::FinishedAt).isEmpty());

  select(0);
  EXPECT_FALSE(window.cancelAction->isEnabled());
  // Closes a question that should not appear, so that it fails the test instead of blocking it.
  const auto unexpected = users_test::onActiveModal([](QWidget* widget) { widget->close(); });
  sent.clear();
  window.cancelAction->trigger();
  EXPECT_FALSE(unexpected->shown);
  EXPECT_TRUE(sent.empty());
}

TEST_F(CommandHistoryTest, TheSelectionFollowsItsCommandAsNewerOnesComeFirst) {
  queue("06");
  refresh();
  select(0);
  // The id is kept because the row will not do: the newer command takes row 0 and moves this one
  // to row 1. A selection tied to the row would then point a cancel at the wrong command.
  const qint64 chosen = window.model()->rowId(0);
  queue("09");
  refresh();
  ASSERT_EQ(window.model()->rowCount(), 2);
  const QModelIndexList selected = window.table()->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected[0].row(), 1);
  EXPECT_EQ(window.model()->rowId(1), chosen);
  EXPECT_EQ(shown(1, CommandHistoryModel::Command), QStringLiteral("Синхронізувати час"));
}

// The history names each command as the users view's menu does, shows a modem command with its text, and reads
// every state of the service in Ukrainian.
TEST(CommandHistoryModelTest, CommandsAndStatesReadAsTheOperatorKnowsThem) {
  // Built only for its menu texts, which the history has to match.
  UsersWindow users;
  CommandHistoryModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  // The explicit length 9 keeps the trailing NUL (6 letters and signs, CR, LF, NUL), which a plain
  // literal would lose; the shown name must drop all three.
  model.setRows(Mapping::array({{5, "0a", std::string("AT+CSQ\r\n\0", 9), "sent", 1, "", "2026-12-17 10:00:00", ""},
                                {4, "09", "", "done", 1, "Баланс 12.5", "2026-12-17 09:00:00", "2026-12-17 09:01:00"},
                                {3, "06", "", "failed", 3, "", "2026-12-17 08:00:00", "2026-12-17 08:05:00"},
                                {2, "1f", "", "cancelled", 0, "", "2026-12-17 07:00:00", "2026-12-17 07:01:00"},
                                {1, "03", "", "waiting", 0, "", "2026-12-17 06:00:00", ""}}));
  const auto show = [&](int row, int column) { return model.index(row, column).data().toString(); };
  EXPECT_EQ(show(0, CommandHistoryModel::Command), commandName(Commands::AT_Command) + QStringLiteral(": AT+CSQ"));
  EXPECT_EQ(users.sendATCommandAction->text(), commandName(Commands::AT_Command) + QStringLiteral("..."));
  EXPECT_EQ(show(1, CommandHistoryModel::Command), users.balanceAction->text());
  EXPECT_EQ(show(2, CommandHistoryModel::Command), users.timeSyncAction->text());
  EXPECT_EQ(show(3, CommandHistoryModel::Command), QStringLiteral("1f")) << "a code no command has";
  EXPECT_EQ(show(4, CommandHistoryModel::Command), users.deleteAllUsersAction->text());
  // In the order of the rows above: sent, done, failed, cancelled, waiting.
  const QStringList states{"Надіслано", "Виконано", "Не виконано", "Скасовано", "Очікує"};
  for (int row = 0; row < states.size(); ++row) EXPECT_EQ(show(row, CommandHistoryModel::State), states[row]);
  // An unknown state is shown as it came rather than left blank.
  EXPECT_EQ(CommandHistoryModel::stateText(QStringLiteral("paused")), QStringLiteral("paused"));
  for (int row = 0; row < model.rowCount(); ++row) EXPECT_EQ(model.isWaiting(row), row == 4);
  // Rows outside the table are allowed: they are not waiting, and their id is -1.
  EXPECT_FALSE(model.isWaiting(-1));
  EXPECT_EQ(model.rowId(1), 4);
  EXPECT_EQ(model.rowId(9), -1);
}

// The main window opens the history of the users view's device, and its poll asks for the history while the
// window is open, and no longer once it is closed.
TEST_F(CommandHistoryTest, TheMainWindowsPollRefreshesTheOpenHistory) {
  testing::useAdminPort(*service_);
  MainWindow main(false);
  ASSERT_TRUE(testing::logIn(main, testing::passwordOf(*service_)));
  // With the timer stopped, polls happen only where the test calls for them.
  main.updateTimer()->stop();
  main.usersWindow()->setup(7, QString::fromStdString(imei), QStringLiteral("Хвіртка"));
  main.usersWindow()->commandHistoryAction->trigger();
  CommandHistoryWindow* history = main.commandHistoryWindow();
  ASSERT_NE(history, nullptr);
  EXPECT_TRUE(history->isVisible());
  EXPECT_EQ(history->imei(), QString::fromStdString(imei));
  QAbstractItemModelTester historyTester(history->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);

  queue("09");
  queue("06");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Answers arrive through the event loop that qWaitFor runs, so the poll is repeated until
        // both commands show.
        main.pollTick();
        return history->model()->rowCount() == 2;
      },
      kHistoryGuardMs));

  QSignalSpy requests(&main, &MainWindow::sendDataSignal);
  history->close();
  // The window goes away some time after close, so the test waits for that before it polls again;
  // history must not be used from here on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return main.commandHistoryWindow() == nullptr; }, kHistoryGuardMs));
  main.updateData();
  for (const QList<QVariant>& sent : requests) {
    EXPECT_NE(sent.at(0).value<Mapping>().value("path", ""), "devices/" + imei + "/commands")
        << "a closed history is no longer polled";
  }
}

}  // namespace
}  // namespace kestrin::console
