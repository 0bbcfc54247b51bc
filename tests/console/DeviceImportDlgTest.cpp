// The device import dialog against the real service: the file chosen in the file dialog, its bad lines listed
// with their numbers before anything is sent, the import once the operator confirms, the progress meanwhile.
#include <fstream>

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "UsersTestHelpers.hpp"
#include "console/devices/DeviceImportDlg.hpp"
#include "support/E2eService.hpp"

namespace kestrin::console {
namespace {

using users_test::answerFileDialog;
using users_test::answerMessageBox;

// The fixture stands in for the main window: its handler for the dialog's signal passes each
// request to a real service and hands the answer back before the signal returns. The whole import
// therefore runs inside the click on the import button, and a test can check the outcome on the
// next line. What the dialog looked like while it waited is gone by then, so the handler records
// it in the fixture's fields as it goes. Each test writes a file, picks it through the file dialog
// and then reads the dialog, the recorded requests and the service's device list.
class DeviceImportDlgTest : public ::testing::Test {
 protected:
  DeviceImportDlgTest() {
    // The main window's part: the request goes to the service, its answer comes back to the dialog.
    QObject::connect(dialog, &DeviceImportDlg::sendDataSignal, [this](const Mapping& request) {
      sent.push_back(request);
      // Read before the request is sent on, since the answer hides the dialog and its progress bar
      // with it.
      busyWhileSent = dialog->progressBar()->isVisible() && !dialog->importButton()->isEnabled();
      answeredWhenSent.push_back(dialog->progressBar()->value());
      dialog->reject();  // closing is refused while the answer is still to come
      stayedOpen = dialog->isVisible();
      answer = service.request(request);
      // A poll's answer, with a message from the service, is not the import's.
      dialog->responseReceived(Mapping{{"deviceList", Mapping::array()}, {"info_msg", "Баланс: 10.00"}});
      stayedOpenAfterOtherAnswers = dialog->isVisible();
      // The real answer comes last: the checks above need the dialog still waiting when they run.
      dialog->responseReceived(answer);
    });
  }
  ~DeviceImportDlgTest() override {
    users_test::forgetPendingAnswers();
    // The dialog goes first, while the fields its handler captured through this still exist. If it
    // has already deleted itself, the QPointer is null and the delete does nothing.
    delete dialog;
  }

  QString write(const std::string& text) {
    const QString file = folder.filePath(QStringLiteral("devices.csv"));
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is returned. Binary mode keeps "\r\n" as the test wrote it.
    std::ofstream(file.toStdString(), std::ios::binary) << text;
    return file;
  }
  bool choose(const QString& file) {
    // Set up before chooseFile(), because the file dialog opens inside that call.
    const auto seen = answerFileDialog(file);
    const bool chosen = dialog->chooseFile();
    EXPECT_TRUE(seen->shown);
    return chosen;
  }
  QStringList badLines() const {
    QStringList lines;
    const QAbstractItemModel* model = dialog->badLinesView()->model();
    for (int row = 0; row < model->rowCount(); ++row) lines << model->index(row, 0).data().toString();
    return lines;
  }
  Mapping devices() { return service.request({{"path", "devices"}})["deviceList"]; }

  e2e::E2eService service;
  QTemporaryDir folder;
  QPointer<DeviceImportDlg> dialog = new DeviceImportDlg;
  std::vector<Mapping> sent;
  std::vector<int> answeredWhenSent;  // the progress shown as each request went
  Mapping answer;
  bool busyWhileSent = false, stayedOpen = false, stayedOpenAfterOtherAnswers = false;
};

TEST_F(DeviceImportDlgTest, ListsTheBadLinesThenImportsTheDevicesOnceConfirmed) {
  ASSERT_TRUE(choose(write("IMEI,name\r\n351000000000001,Північні ворота\r\n12345,склад\r\n"
                           "351000000000002,a,b\r\n351000000000003\r\n")));
  QAbstractItemModelTester tester(dialog->badLinesView()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(badLines(), QStringList({"Рядок 3: «12345» не є IMEI з 15 цифр",
                                     "Рядок 4: більше двох полів (потрібно IMEI,назва)"}));
  EXPECT_TRUE(dialog->summary()->text().contains("Пристроїв у файлі: 2.")) << dialog->summary()->text().toStdString();
  EXPECT_TRUE(sent.empty()) << "nothing is sent before the operator confirms";
  dialog->show();
  EXPECT_FALSE(dialog->progressBar()->isVisible());
  ASSERT_TRUE(dialog->importButton()->isEnabled());

  dialog->importButton()->click();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["path"], "devices/import");
  EXPECT_TRUE(busyWhileSent);
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(stayedOpenAfterOtherAnswers);
  EXPECT_EQ(answer["info_msg"], "Додано пристроїв: 2, пропущено: 0");
  // A closed dialog may be hidden or already deleted, so both are accepted.
  EXPECT_TRUE(dialog == nullptr || !dialog->isVisible()) << "the answer closes the dialog";
  const Mapping list = devices();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0][1], "351000000000001");
  EXPECT_EQ(list[0][2], "Північні ворота");
  // The IMEI ending in 2 is absent: a line with too many fields is dropped whole, even though its
  // IMEI is well formed.
  EXPECT_EQ(list[1][1], "351000000000003");
}

// As many devices as one import takes go in one request, answered by one summary that names the skipped IMEIs.
TEST_F(DeviceImportDlgTest, AFullFileGoesInOneRequestWithOneSummary) {
  std::string text = "352000000000000\n";
  // The loop starts at 0 and so repeats the IMEI already in the text: 1 + 9999 lines make 10000
  // entries but 9999 different devices.
  for (std::size_t i = 0; i < devices_file::kMaxDevices - 1; ++i) text += std::to_string(352000000000000 + i) + "\n";
  ASSERT_TRUE(choose(write(text)));
  dialog->show();
  dialog->importButton()->click();
  ASSERT_EQ(sent.size(), 1u);
  // The repeated IMEI is sent too; it is the service that skips it and names it in its answer.
  EXPECT_EQ(sent[0]["devices"].size(), devices_file::kMaxDevices);
  EXPECT_EQ(answer["info_msg"], "Додано пристроїв: 9999, пропущено: 1 (IMEI: 352000000000000)");
  EXPECT_TRUE(dialog == nullptr || !dialog->isVisible()) << "the answer closes the dialog";
  EXPECT_EQ(devices().size(), devices_file::kMaxDevices - 1);
}

// With the connection lost, the import's answer may never come: the dialog says so and can be closed.
TEST_F(DeviceImportDlgTest, ALostConnectionLetsTheDialogBeClosed) {
  // A separate dialog, because the fixture's handler would answer at once. This one's handler only
  // records the request, which leaves the dialog waiting.
  QPointer<DeviceImportDlg> unanswered = new DeviceImportDlg;
  QObject::connect(unanswered, &DeviceImportDlg::sendDataSignal, [&](const Mapping& request) { sent.push_back(request); });
  unanswered->showContent(QStringLiteral("devices.csv"), devices_file::parse("351000000000001\n"));
  unanswered->show();
  unanswered->importButton()->click();
  ASSERT_EQ(sent.size(), 1u);
  unanswered->reject();
  EXPECT_TRUE(unanswered->isVisible()) << "the answer is still to come";
  unanswered->connectionLost();
  EXPECT_TRUE(unanswered->summary()->text().contains("З'єднання з сервером втрачено"));
  EXPECT_FALSE(unanswered->progressBar()->isVisible());
  unanswered->reject();
  EXPECT_TRUE(unanswered == nullptr || !unanswered->isVisible());
  delete unanswered;
}

TEST_F(DeviceImportDlgTest, AFileWithoutDevicesCannotBeImported) {
  ASSERT_TRUE(choose(write("1,a\n\n2\n")));
  EXPECT_EQ(badLines(), QStringList({"Рядок 1: «1» не є IMEI з 15 цифр", "Рядок 3: «2» не є IMEI з 15 цифр"}));
  EXPECT_FALSE(dialog->importButton()->isEnabled());
}

TEST_F(DeviceImportDlgTest, MoreDevicesThanOneImportTakesCannotBeImported) {
  std::string text;
  // The bound is inclusive, so the file has 10001 different IMEIs, one over the limit. Each line
  // is valid by itself, which is why the list of bad lines stays empty and the summary carries the
  // refusal.
  for (std::size_t i = 0; i <= devices_file::kMaxDevices; ++i) text += std::to_string(351000000000000 + i) + "\n";
  ASSERT_TRUE(choose(write(text)));
  EXPECT_TRUE(dialog->summary()->text().contains("не більше 10000")) << dialog->summary()->text().toStdString();
  EXPECT_FALSE(dialog->importButton()->isEnabled());
  EXPECT_TRUE(badLines().isEmpty());
}

TEST_F(DeviceImportDlgTest, NoFileChosenOpensNothing) {
  EXPECT_FALSE(choose(QString()));
  EXPECT_TRUE(sent.empty());
}

TEST_F(DeviceImportDlgTest, AFileThatIsNotCsvIsWarnedAbout) {
  // The quote is never closed, so the file fails as a whole: a warning box appears and
  // chooseFile() returns false, instead of a numbered bad line in the dialog.
  const QString file = write("351000000000001,\"open\n");
  const auto warning = answerMessageBox(QStringLiteral("Ok"), QStringLiteral("Не вдалося прочитати файл"));
  EXPECT_FALSE(choose(file));
  EXPECT_TRUE(warning->shown);
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace kestrin::console
