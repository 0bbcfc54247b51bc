// The devices view.
#include "console/devices/DevicesWindow.hpp"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

#include "console/devices/AboutDlg.hpp"
#include "console/devices/AddDeviceDlg.hpp"
#include "console/devices/DeviceTableModel.hpp"
#include "console/dialogs/MsgBoxBase.hpp"
#include "console/help/HelpWindow.hpp"
#include "console/views/MyProxyModel.hpp"
#include "console/views/ViewWidgets.hpp"

namespace kestrin::console {
namespace {

constexpr int kNewNameLength = 100;

Mapping devicePath(const QString& imei, const QString& action) {
  return {{"path", utf8(QStringLiteral("devices/%1/%2").arg(imei, action))}};
}

}  // namespace

DevicesWindow::DevicesWindow(QWidget* parent)
    : QWidget(parent),
      openUsersWindowAction(makeAction(this, "folder2-open", "Відкрити", "Відкрити вікно пристрою")),
      remaneDeviceAction(makeAction(this, "pencil", "Перейменувати", "Перейменувати пристрій")),
      deleteDeviceAction(makeAction(this, "trash", "Видалити", "Видалити пристрій")),
      addDeviceAction(makeAction(this, "plus-circle", "Додати пристрій", "Додати пристрій")),
      importDevicesAction(makeAction(this, "file-earmark-arrow-up", "Імпорт пристроїв",
                                     "Додати пристрої з файлу CSV (IMEI,назва)")),
      settingsAction(makeAction(this, "gear", "Налаштування", {})),
      helpAction(makeAction(this, "question-circle", "&Довідка", "Довідка Kestrin")),
      aboutAction(makeAction(this, "info-circle", "&Про Kestrin", "Про Kestrin")),
      exitAction(makeAction(this, "box-arrow-right", "&Вийти", "Закрити програму Kestrin")),
      model_(new DeviceTableModel(this)),
      proxy_(new MyProxyModel({DeviceTableModel::Imei, DeviceTableModel::Name}, this)) {
  proxy_->setSourceModel(model_);
  setupUI();
  connectActions();
}

DevicesWindow::~DevicesWindow() { delete helpWindow_; }

void DevicesWindow::setupUI() {
  QWidget* bar = buildTopBar();
  buildTable();
  layOutView(this, bar, table_);
}

QWidget* DevicesWindow::buildTopBar() {
  QFrame* bar = makeTopBar(this);
  menuButton_ = makeBarButton(bar, QStringLiteral("justify"), QStringLiteral("Меню"), QStringLiteral("menuButton"));
  search_ = makeSearchField(bar);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 10, 0);
  row->addWidget(menuButton_);
  row->addWidget(search_);
  return bar;
}

void DevicesWindow::buildTable() {
  table_ = new QTableView(this);
  table_->setModel(proxy_);
  setupTable(table_);
  table_->setSortingEnabled(false);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  table_->viewport()->installEventFilter(this);
}

void DevicesWindow::connectActions() {
  connect(search_, &QLineEdit::textChanged, this, &DevicesWindow::deviceSearch);
  connect(menuButton_, &QToolButton::clicked, this, &DevicesWindow::createContextMenu);
  connect(table_, &QTableView::doubleClicked, openUsersWindowAction, &QAction::trigger);
  connect(remaneDeviceAction, &QAction::triggered, this, &DevicesWindow::renameDevice);
  connect(deleteDeviceAction, &QAction::triggered, this, &DevicesWindow::deleteDeviceDlg);
  connect(addDeviceAction, &QAction::triggered, this, &DevicesWindow::addDeviceDlg);
  connect(helpAction, &QAction::triggered, this, &DevicesWindow::createHelpWindow);
  connect(aboutAction, &QAction::triggered, this, &DevicesWindow::aboutDlg);
  connect(exitAction, &QAction::triggered, qApp, &QCoreApplication::quit);
}

void DevicesWindow::updateModel(const Mapping& rows) {
  model_->update(rows);
  table_->hideColumn(DeviceTableModel::RowId);
  table_->hideColumn(DeviceTableModel::UpdateTime);
}

std::optional<SelectedDevice> DevicesWindow::selectedDevice() const {
  const QModelIndexList selected = table_->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return std::nullopt;
  const int row = proxy_->mapToSource(selected.first()).row();
  const Mapping& rowId = model_->cell(row, DeviceTableModel::RowId);
  return SelectedDevice{rowId.is_number_integer() ? rowId.get<qint64>() : text(rowId).toLongLong(),
                        text(model_->cell(row, DeviceTableModel::Imei)),
                        text(model_->cell(row, DeviceTableModel::Name))};
}

HelpWindow* DevicesWindow::helpWindow() const { return helpWindow_; }

void DevicesWindow::deviceSearch(const QString& text) { proxy_->setSearchText(text); }

// Right click on a row: the row is selected by the press before this event, and the menu acts on it. Anywhere
// else the selection is cleared and the table handles the event as usual.
bool DevicesWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != table_->viewport() || event->type() != QEvent::ContextMenu) {
    return QWidget::eventFilter(watched, event);
  }
  const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
  if (!table_->indexAt(menuEvent->pos()).isValid()) {
    table_->clearSelection();
    return false;
  }
  QMenu menu(this);
  menu.addActions({openUsersWindowAction, remaneDeviceAction, deleteDeviceAction});
  menu.exec(menuEvent->globalPos());
  return true;
}

void DevicesWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    table_->clearSelection();
    table_->clearFocus();
  }
  QWidget::keyPressEvent(event);
}

void DevicesWindow::createContextMenu() {
  QMenu menu(this);
  menu.addActions({addDeviceAction, importDevicesAction});
  menu.addSeparator();
  menu.addActions({settingsAction, helpAction, aboutAction, exitAction});
  menu.exec(menuButton_->mapToGlobal(QPoint(0, menuButton_->height())));
}

void DevicesWindow::addDeviceDlg() {
  AddDeviceDlg dialog;
  if (dialog.exec() != QDialog::Accepted) return;
  Mapping request = dialog.getData();
  request.update(devicePath(text(request["IMEI"]), QStringLiteral("create")));
  emit sendDataSignal(request);
}

void DevicesWindow::renameDevice() {
  const std::optional<SelectedDevice> device = selectedDevice();
  if (!device) return;
  bool confirmed = false;
  const QString newName = QInputDialog::getText(this, QStringLiteral("Змінити"),
                                                QStringLiteral("Введіть нову назву пристрою:"), QLineEdit::Normal,
                                                device->name, &confirmed);
  if (!confirmed) return;
  Mapping request = devicePath(device->imei, QStringLiteral("rename"));
  request["new_name"] = utf8(newName.left(kNewNameLength));
  emit sendDataSignal(request);
}

void DevicesWindow::deleteDeviceDlg() {
  const std::optional<SelectedDevice> device = selectedDevice();
  if (!device) return;
  const QString shownName = device->name.isEmpty() ? device->imei : device->name;
  auto* box = new MsgBoxBase(QMessageBox::Warning, QStringLiteral(":/img/barrier_gate256.ico"),
                             QStringLiteral("Видалити пристрій"),
                             QStringLiteral("Ви впевнені що бажаєте видалити \nпристрій '%1'?").arg(shownName),
                             QStringLiteral("Так"), QStringLiteral("Скасувати"));
  box->exec();
  if (box->accepted()) emit sendDataSignal(devicePath(device->imei, QStringLiteral("delete")));
}

// One help window at a time: a new one replaces the one opened before.
void DevicesWindow::createHelpWindow() {
  if (helpWindow_) {
    helpWindow_->close();
    delete helpWindow_;
  }
  helpWindow_ = new HelpWindow;
  helpWindow_->setAttribute(Qt::WA_DeleteOnClose);
  helpWindow_->show();
}

void DevicesWindow::aboutDlg() {
  AboutDlg dialog(this);
  dialog.exec();
}

}  // namespace kestrin::console
