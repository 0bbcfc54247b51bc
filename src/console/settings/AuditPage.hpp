// The "Журнал дій" page of the settings window (administrators): the record of operators' actions, newest first,
// filtered by operator and by device.
#pragma once
#include <QLineEdit>
#include <QPushButton>

#include "console/settings/SettingsPage.hpp"

namespace kestrin::console {

class AuditTableModel;
class ViewTable;

class AuditPage : public SettingsPage {
  Q_OBJECT
 public:
  explicit AuditPage(QWidget* parent = nullptr);

  // Asks for the record with the filters as typed (an empty one filters nothing).
  void refresh() override;
  void responseReceived(const kestrin::console::Mapping& response) override;

  ViewTable* table() const { return table_; }
  AuditTableModel* model() const { return model_; }
  QLineEdit* operatorFilter() const { return operatorFilter_; }
  QLineEdit* imeiFilter() const { return imeiFilter_; }
  QPushButton* showButton() const { return showButton_; }

 private:
  AuditTableModel* model_;
  ViewTable* table_ = nullptr;
  QLineEdit* operatorFilter_ = nullptr;
  QLineEdit* imeiFilter_ = nullptr;
  QPushButton* showButton_ = nullptr;
};

}  // namespace kestrin::console
