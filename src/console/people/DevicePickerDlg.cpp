// The device picker.
#include "console/people/DevicePickerDlg.hpp"

#include <algorithm>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QIcon>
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
  connect(search_, &QLineEdit::textChanged, proxy_, &MyProxyModel::setSearchText);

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
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { next_->setEnabled(table_->selectionModel()->hasSelection()); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Виберіть пристрої, на які додати абонента:"), this));
  layout->addWidget(search_);
  layout->addWidget(table_);
  layout->addWidget(buttons);
}

void DevicePickerDlg::responseReceived(const Mapping& response) {
  if (response.is_object() && response.contains(keys::deviceList)) {
    model_->setRows(response[keys::deviceList]);
    table_->showColumns(*model_);
  }
}

QStringList DevicePickerDlg::chosenImeis() const {
  QModelIndexList rows = table_->selectionModel()->selectedRows(DeviceTableModel::Imei);
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList imeis;
  for (const QModelIndex& index : rows) imeis << index.data().toString();
  return imeis;
}

}  // namespace kestrin::console
