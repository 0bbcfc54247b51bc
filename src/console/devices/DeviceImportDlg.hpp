// The device import: a CSV file of IMEI,name lines chosen in a file dialog, its lines that are not devices
// listed with their numbers, the operator's confirmation, and the wait while the service registers the devices in
// one request (its one summary is shown as any information from the service).
#pragma once
#include <vector>

#include <QDialog>
#include <QString>

#include "common/DevicesFile.hpp"
#include "console/Mapping.hpp"

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStringListModel;

namespace kestrin::console {

class DeviceImportDlg : public QDialog {
  Q_OBJECT
 public:
  explicit DeviceImportDlg(QWidget* parent = nullptr);

  // Asks for the file (Qt's own file dialog) and shows what it holds; false when no file was chosen or it could
  // not be read (after a warning box naming it).
  bool chooseFile();
  // Shows the devices and the lines that are not devices of `content`, read from `file`.
  void showContent(const QString& file, const devices_file::ReadResult& content);
  // While the import runs, its own answer (devices_file::is_import_answer) closes the dialog; others are not its.
  void responseReceived(const kestrin::console::Mapping& response);
  // The connection to the service was lost while the import ran: its answer may never come, so the dialog says
  // so and may be closed.
  void connectionLost();

  QLabel* summary() const { return summary_; }
  QListView* badLinesView() const { return badLinesView_; }
  QProgressBar* progressBar() const { return progress_; }
  QPushButton* importButton() const { return importButton_; }

  // The text of a line that is not a device, as the list shows it.
  static QString badLineText(const devices_file::BadLine& line);

 signals:
  void sendDataSignal(const kestrin::console::Mapping& request);

 public slots:
  // Closing is refused while the import runs: its answer is still to come.
  void reject() override;

 private:
  void setupUI();
  void startImport();

  std::vector<devices_file::Device> devices_;
  QLabel* summary_ = nullptr;
  QStringListModel* badLines_ = nullptr;
  QListView* badLinesView_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* importButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  bool running_ = false;
};

}  // namespace kestrin::console
