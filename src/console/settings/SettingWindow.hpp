// The settings window: the service's device endpoint and the password of the logged-in account; for an
// administrator account also the operators, the record of their actions and the holidays.
#pragma once
#include <optional>
#include <vector>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "console/Mapping.hpp"

namespace kestrin::console {

class AlertSettingsPage;
class AuditPage;
class HolidaysPage;
class OperatorsPage;
class SettingsPage;

class SettingWindow : public QDialog {
  Q_OBJECT
 public:
  // The three values of a `config` response, as received (texts, or numbers from a hand-edited file). Whether
  // the console runs with administrator rights is asked of the system.
  SettingWindow(const Mapping& host, const Mapping& port, const Mapping& guiPort, QWidget* parent = nullptr);
  // The same with the administrator flag given: without administrator rights the window warns that the
  // service must be restarted for the change to apply.
  SettingWindow(const Mapping& host, const Mapping& port, const Mapping& guiPort, bool administrator,
                QWidget* parent);

  // Whether this process runs with administrator rights (effective user id 0).
  static bool processIsAdministrator();
  // The note beside "GUI Port" when KESTRIN_ADMIN_PORT makes the console use another port than the stored one.
  static std::optional<QString> portOverrideNote(const Mapping& storedGuiPort);

  QLineEdit* hostEdit() const { return hostEdit_; }
  QLineEdit* portEdit() const { return portEdit_; }
  QLineEdit* guiPortEdit() const { return guiPortEdit_; }
  QPushButton* saveButton() const { return saveButton_; }
  QPushButton* changePasswordButton() const { return changePasswordButton_; }
  QTabWidget* tabs() const { return tabs_; }
  OperatorsPage* operatorsPage() const { return operatorsPage_; }
  AuditPage* auditPage() const { return auditPage_; }
  HolidaysPage* holidaysPage() const { return holidaysPage_; }
  AlertSettingsPage* alertSettingsPage() const { return alertSettingsPage_; }

  // Adds the pages of an administrator account ("Оператори", "Журнал дій", "Святкові дні", "Сповіщення"); each
  // asks the service for its data whenever it is opened.
  void addOperatorPages();
  // Hands an answer of the service to the pages.
  void responseReceived(const kestrin::console::Mapping& response);

 signals:
  void sendDataSignal(const kestrin::console::Mapping& request);

 private:
  void setupUI(bool administrator);
  void addPage(SettingsPage* page, const QString& title);
  void pageOpened(int index);
  QWidget* makeServiceGroup(bool administrator);
  QWidget* makeSecurityGroup();
  QLineEdit* makeField(const Mapping& value, const QString& placeholder, QValidator* validator);

  void checkLineEdits();
  void onAcceptBtnClick();
  void onChangePasswordBtnClick();

  Mapping initialHost_;
  Mapping initialPort_;
  Mapping initialGuiPort_;
  QLineEdit* hostEdit_ = nullptr;
  QLineEdit* portEdit_ = nullptr;
  QLineEdit* guiPortEdit_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* changePasswordButton_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  std::vector<SettingsPage*> pages_;
  OperatorsPage* operatorsPage_ = nullptr;
  AuditPage* auditPage_ = nullptr;
  HolidaysPage* holidaysPage_ = nullptr;
  AlertSettingsPage* alertSettingsPage_ = nullptr;
};

}  // namespace kestrin::console
