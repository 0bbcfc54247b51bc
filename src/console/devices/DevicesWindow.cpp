// The devices view.
#include "console/devices/DevicesWindow.hpp"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>

#include "console/alerts/AlertTableModel.hpp"
#include "console/devices/AboutDlg.hpp"
#include "console/devices/AddDeviceDlg.hpp"
#include "console/devices/DeviceTableModel.hpp"
#include "console/Requests.hpp"
#include "console/dialogs/OperatorQuestion.hpp"
#include "console/help/HelpWindow.hpp"
#include "console/views/DeviceNamePrompt.hpp"
#include "console/views/MyProxyModel.hpp"
#include "console/views/ViewTable.hpp"
#include "console/views/ViewWidgets.hpp"

namespace kestrin::console {

// Shows the list of registered devices and turns the operator's actions on it into requests. Rows
// come in through updateModel and applyChanges, go to model_, and reach table_ through proxy_,
// which narrows them by the search text over IMEI and name. Adding, renaming and deleting each end
// in sendDataSignal and leave the model alone, so the table changes only when its rows are set or
// changed from outside. The toolbar menu and the table's row actions share the same QAction
// objects, so one connection covers each action wherever it is shown.
DevicesWindow::DevicesWindow(QWidget* parent)
    : QWidget(parent),
      openUsersWindowAction(makeAction(this, "folder2-open", "Відкрити", "Відкрити вікно пристрою")),
      remaneDeviceAction(makeAction(this, "pencil", "Перейменувати", "Перейменувати пристрій")),
      deleteDeviceAction(makeAction(this, "trash", "Видалити", "Видалити пристрій")),
      addDeviceAction(makeAction(this, "plus-circle", "Додати пристрій", "Додати пристрій")),
      importDevicesAction(makeAction(this, "file-earmark-arrow-up", "Імпорт пристроїв",
                                     "Додати пристрої з файлу CSV (IMEI,назва)")),
      settingsAction(makeAction(this, "gear", "Налаштування", {})),
      changePasswordAction(makeAction(this, "pencil", "Змінити пароль", "Змінити пароль свого облікового запису")),
      findPeopleAction(makeAction(this, "search", "Пошук абонента", "Знайти номер на всіх пристроях")),
      helpAction(makeAction(this, "question-circle", "&Довідка", "Довідка Kestrin")),
      aboutAction(makeAction(this, "info-circle", "&Про Kestrin", "Про Kestrin")),
      exitAction(makeAction(this, "box-arrow-right", "&Вийти", "Закрити програму Kestrin")),
      model_(new DeviceTableModel(this)),
      proxy_(new MyProxyModel({DeviceTableModel::Imei, DeviceTableModel::Name}, this)) {
  proxy_->setSourceModel(model_);
  // The widgets must exist before the connections: connectActions uses search_, menuButton_ and
  // table_, which are null until setupUI has created them.
  setupUI();
  connectActions();
}

void DevicesWindow::setupUI() {
  QWidget* bar = buildTopBar();
  buildTable();
  layOutView(this, bar, table_);
}

QWidget* DevicesWindow::buildTopBar() {
  QFrame* bar = makeTopBar(this);
  menuButton_ = makeBarButton(bar, QStringLiteral("justify"), QStringLiteral("Меню"), QStringLiteral("menuButton"));
  search_ = makeSearchField(bar);
  alertsButton_ = makeBarButton(bar, QStringLiteral("bell"), QStringLiteral("Сповіщення"),
                                QStringLiteral("alertsButton"));
  // The button shows only its icon unless the style asks for text too, and the alert count is that
  // text. The fixed width keeps the search field from shifting when the count grows from "9" to
  // "10".
  alertsButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  alertsButton_->setIconSize(QSize(24, 24));
  alertsButton_->setFixedWidth(70);
  alertsButton_->setText(QStringLiteral("0"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 10, 0);
  row->addWidget(menuButton_);
  row->addWidget(search_);
  row->addWidget(alertsButton_);
  return bar;
}

// The view is given proxy_, not model_, so an index taken from the table counts only the rows that
// pass the search and has to be mapped back before the model is asked for a cell.
void DevicesWindow::buildTable() {
  table_ = new ViewTable(this);
  table_->setModel(proxy_);
  table_->setSortingEnabled(false);
  // The columns share the full width of the table, which also means the operator cannot drag them
  // to another size.
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  table_->setRowActions({openUsersWindowAction, remaneDeviceAction, deleteDeviceAction});
  table_->showColumns(*model_);
}

void DevicesWindow::connectActions() {
  connect(search_, &QLineEdit::textChanged, this, &DevicesWindow::deviceSearch);
  connect(menuButton_, &QToolButton::clicked, this, &DevicesWindow::createContextMenu);
  // A double click triggers the same action as the row's open entry, so whoever handles that
  // action serves both. The clicked index is dropped; the handler has to ask selectedDevice()
  // which row is meant.
  connect(table_, &QTableView::doubleClicked, openUsersWindowAction, &QAction::trigger);
  connect(remaneDeviceAction, &QAction::triggered, this, &DevicesWindow::renameDevice);
  connect(deleteDeviceAction, &QAction::triggered, this, &DevicesWindow::deleteDeviceDlg);
  connect(addDeviceAction, &QAction::triggered, this, &DevicesWindow::addDeviceDlg);
  connect(helpAction, &QAction::triggered, this, &DevicesWindow::createHelpWindow);
  connect(aboutAction, &QAction::triggered, this, &DevicesWindow::aboutDlg);
  connect(exitAction, &QAction::triggered, qApp, &QCoreApplication::quit);
}

void DevicesWindow::updateModel(const Mapping& rows) {
  model_->setRows(rows);
}

void DevicesWindow::applyChanges(const Mapping& changes) { model_->applyChanges(changes); }

void DevicesWindow::setThresholds(const Mapping& alertSettings) {
  model_->setThresholds(DeviceTableModel::thresholdsOf(alertSettings));
}

// Takes the first selected cell, whichever column it is in, and uses only its row. With a search
// active, row 0 of the table may be row 7 of model_, so the row is mapped to the source before the
// cells are read. The result holds its own strings and stays usable after the model's rows change.
std::optional<SelectedDevice> DevicesWindow::selectedDevice() const {
  const QModelIndexList selected = table_->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return std::nullopt;
  const int row = proxy_->mapToSource(selected.first()).row();
  const Mapping& rowId = model_->cell(row, DeviceTableModel::RowId);
  // The row id may arrive as a number or as text: 12 and "12" both give 12. Text that is not a
  // number gives 0, not the -1 a default SelectedDevice holds.
  return SelectedDevice{rowId.is_number_integer() ? rowId.get<qint64>() : text(rowId).toLongLong(),
                        text(model_->cell(row, DeviceTableModel::Imei)),
                        text(model_->cell(row, DeviceTableModel::Name))};
}

std::optional<bool> DevicesWindow::isOnline(const QString& imei) const { return model_->isOnline(imei); }

void DevicesWindow::showAlerts(const Mapping& rows) {
  // The bell counts open alerts, not devices: three open alerts of one device show as "3". The
  // second call replaces the count with texts keyed by IMEI, which is how the model finds the row
  // to mark.
  alertsButton_->setText(QString::number(AlertTableModel::openRows(rows).size()));
  model_->setAlerts(AlertTableModel::openTextsByImei(rows));
}

HelpWindow* DevicesWindow::helpWindow() const { return HelpWindow::current(); }

void DevicesWindow::deviceSearch(const QString& text) { proxy_->setSearchText(text); }

// The menu is built anew for each click and destroyed on return. The actions outlive it, because
// adding an action to a QMenu does not hand over its ownership.
void DevicesWindow::createContextMenu() {
  QMenu menu(this);
  menu.setToolTipsVisible(true);  // a disabled action says why
  menu.addActions({addDeviceAction, importDevicesAction, findPeopleAction});
  menu.addSeparator();
  menu.addActions({settingsAction, changePasswordAction, helpAction, aboutAction, exitAction});
  // The point (0, button height) is the button's lower left corner, so the menu drops down
  // directly below it. exec blocks until the menu closes, which keeps the local object alive long
  // enough.
  menu.exec(menuButton_->mapToGlobal(QPoint(0, menuButton_->height())));
}

void DevicesWindow::addDeviceDlg() {
  AddDeviceDlg dialog;
  if (dialog.exec() != QDialog::Accepted) return;
  Mapping request = dialog.getData();
  // The IMEI is read from the form's data before the merge. update overwrites keys that are
  // present in both, so the action's own fields win over those of the form.
  request.update(requests::deviceAction(text(request["IMEI"]), "create"));
  emit sendDataSignal(request);
}

void DevicesWindow::renameDevice() {
  // The device is copied before the prompt opens, so the request names the device that was
  // selected then, even if the list is refreshed while the operator types.
  const std::optional<SelectedDevice> device = selectedDevice();
  if (!device) return;
  const std::optional<QString> newName = askDeviceName(this, device->name);
  // Only a missing value stops the rename. An empty string inside the optional counts as an answer
  // and would be sent.
  if (!newName) return;
  Mapping request = requests::deviceAction(device->imei, "rename");
  request["new_name"] = utf8(*newName);
  emit sendDataSignal(request);
}

void DevicesWindow::deleteDeviceDlg() {
  const std::optional<SelectedDevice> device = selectedDevice();
  if (!device) return;
  // A device without a name is shown by its IMEI, so the question never has empty quotes. The
  // request itself identifies the device by IMEI in both cases.
  const QString shownName = device->name.isEmpty() ? device->imei : device->name;
  if (askOperator(this, QStringLiteral("Видалити пристрій"),
                  QStringLiteral("Ви впевнені що бажаєте видалити \nпристрій '%1'?").arg(shownName),
                  QStringLiteral("Так"), QStringLiteral("Скасувати"))) {
    emit sendDataSignal(requests::deviceAction(device->imei, "delete"));
  }
}

void DevicesWindow::createHelpWindow() { HelpWindow::showOne(); }

void DevicesWindow::aboutDlg() {
  AboutDlg dialog(this);
  dialog.exec();
}

}  // namespace kestrin::console
