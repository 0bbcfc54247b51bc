// The "Сповіщення" page of the settings window (administrators): the four alert thresholds, saved to the service
// together, and the command the service hands each alert to, shown read only with where it is set.
#pragma once
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "console/settings/SaveNote.hpp"
#include "console/settings/SettingsPage.hpp"

namespace kestrin::console {

class AlertSettingsPage : public SettingsPage {
  Q_OBJECT
 public:
  explicit AlertSettingsPage(QWidget* parent = nullptr);

  void refresh() override;
  // The values of an `alert_settings` answer replace the shown ones.
  void responseReceived(const kestrin::console::Mapping& response) override;

  QSpinBox* offlineMinutes() const { return offlineMinutes_; }
  QDoubleSpinBox* minBalance() const { return minBalance_; }
  QDoubleSpinBox* minVoltage() const { return minVoltage_; }
  QSpinBox* voltagePulses() const { return voltagePulses_; }
  QLineEdit* command() const { return command_; }
  QPushButton* saveButton() const { return saveButton_; }
  SaveNote* saveNote() const { return saveNote_; }

 private:
  void save();

  QSpinBox* offlineMinutes_ = nullptr;
  QDoubleSpinBox* minBalance_ = nullptr;
  QDoubleSpinBox* minVoltage_ = nullptr;
  QSpinBox* voltagePulses_ = nullptr;
  QLineEdit* command_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  SaveNote* saveNote_ = nullptr;
};

}  // namespace kestrin::console
