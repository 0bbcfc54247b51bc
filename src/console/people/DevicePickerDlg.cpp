// The device picker.
#include "console/people/DevicePickerDlg.hpp"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/Requests.hpp"
#include "console/devices/DeviceTableModel.hpp"
#include "console/views/MyProxyModel.hpp"
#include "console/views/ViewTable.hpp"
#include "console/views/ViewWidgets.hpp"

namespace kestrin::console {

// Lets the operator mark devices in a filtered table while the marks are kept apart from the
// table's own selection. The set of chosen IMEIs is the real state; the visible selection is
// redrawn from it after every search or new device list. Clicks travel the other way, from the
// selection into the set. A flag separates the two directions, so that redrawing is not mistaken
// for the operator's clicks. The next button follows the chosen devices present in the list.
DevicePickerDlg::DevicePickerDlg(QWidget* parent)
    : QDialog(parent),
      model_(new DeviceTableModel(this)),
      proxy_(new MyProxyModel({DeviceTableModel::Imei, DeviceTableModel::Name}, this)),
      search_(makeSearchField(this)),
      table_(new ViewTable(this)) {
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));
  setWindowTitle(QStringLiteral("Вибір пристроїв"));
  resize(700, 450);
  proxy_->setSourceModel(model_);
  search_->setObjectName(QStringLiteral("pickerSearch"));
  connect(search_, &QLineEdit::textChanged, this,
          [this](const QString& text) { keepChoice([this, text] { proxy_->setSearchText(text); }); });

  table_->setObjectName(QStringLiteral("pickerTable"));
  table_->setModel(proxy_);
  table_->setSelectionMode(QAbstractItemView::MultiSelection);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->showColumns(*model_);

  auto* buttons = new QDialogButtonBox(this);
  next_ = buttons->addButton(QStringLiteral("Далі"), QDialogButtonBox::AcceptRole);
  next_->setObjectName(QStringLiteral("nextButton"));
  next_->setEnabled(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons->addButton(QStringLiteral("Скасувати"), QDialogButtonBox::RejectRole), &QPushButton::clicked, this,
          &QDialog::reject);
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &DevicePickerDlg::noteChoice);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Виберіть пристрої, на які додати абонента:"), this));
  layout->addWidget(search_);
  layout->addWidget(table_);
  layout->addWidget(buttons);
}

void DevicePickerDlg::responseReceived(const Mapping& response) {
  if (response.is_object() && response.contains(keys::deviceList)) {
    // Replacing the rows drops the table's selection, so it goes through keepChoice, which
    // restores it by IMEI.
    keepChoice([this, &response] { model_->setRows(response[keys::deviceList]); });
    table_->showColumns(*model_);
  }
}

void DevicePickerDlg::keepChoice(const std::function<void()>& change) {
  // Rows that the change removes or reselects may signal selection changes; the flag makes
  // noteChoice ignore them, or filtering would erase the choice.
  reshowing_ = true;
  change();
  QItemSelection shown;
  for (int row = 0; row < proxy_->rowCount(); ++row) {
    const QModelIndex imei = proxy_->index(row, DeviceTableModel::Imei);
    // With A and B chosen and a search that shows only B and C, only B is selected here, while A
    // stays in the set.
    if (chosen_.contains(imei.data().toString())) shown.select(imei, imei);
  }
  // One cell per device is enough in the selection, because the Rows flag widens it to the whole
  // row.
  table_->selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  reshowing_ = false;
  next_->setEnabled(!chosenImeis().isEmpty());
}

void DevicePickerDlg::noteChoice(const QItemSelection& selected, const QItemSelection& deselected) {
  if (reshowing_) return;
  // The selection lists every cell of a row, so one IMEI comes up several times; repeating it on a
  // set changes nothing.
  for (const QModelIndex& index : deselected.indexes()) {
    chosen_.remove(proxy_->index(index.row(), DeviceTableModel::Imei).data().toString());
  }
  for (const QModelIndex& index : selected.indexes()) {
    chosen_.insert(proxy_->index(index.row(), DeviceTableModel::Imei).data().toString());
  }
  // Asks for the chosen devices rather than the visible selection, so the button stays enabled
  // when the search hides them all.
  next_->setEnabled(!chosenImeis().isEmpty());
}

QStringList DevicePickerDlg::chosenImeis() const {
  QStringList imeis;
  // Walks the source model, not the proxy, so hidden devices are included. A chosen IMEI that a
  // newer list no longer has is left out.
  for (int row = 0; row < model_->rowCount(); ++row) {
    const QString imei = text(model_->cell(row, DeviceTableModel::Imei));
    if (chosen_.contains(imei)) imeis << imei;
  }
  return imeis;
}

}  // namespace kestrin::console
