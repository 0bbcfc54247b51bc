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

namespace kestrin::console {
namespace {

constexpr int kNewNameLength = 100;

QAction* makeAction(const QString& icon, const QString& text, const QString& tip, QObject* parent) {
  auto* action = new QAction(QIcon(QStringLiteral(":/img/svg/%1.svg").arg(icon)), text, parent);
  action->setStatusTip(tip);
  action->setToolTip(tip.isEmpty() ? text : tip);
  return action;
}

Mapping devicePath(const QString& imei, const QString& action) {
  return {{"path", utf8(QStringLiteral("devices/%1/%2").arg(imei, action))}};
}

}  // namespace

DevicesWindow::DevicesWindow(QWidget* parent)
    : QWidget(parent),
      openUsersWindowAction(makeAction("folder2-open", "Відкрити", "Відкрити вікно пристрою", this)),
      remaneDeviceAction(makeAction("pencil", "Перейменувати", "Перейменувати пристрій", this)),
      deleteDeviceAction(makeAction("trash", "Видалити", "Видалити пристрій", this)),
      addDeviceAction(makeAction("plus-circle", "Додати пристрій", "Додати пристрій", this)),
      settingsAction(makeAction("gear", "Налаштування", {}, this)),
      helpAction(makeAction("question-circle", "&Довідка", "Довідка Kestrin", this)),
      aboutAction(makeAction("info-circle", "&Про Kestrin", "Про Kestrin", this)),
      exitAction(makeAction("box-arrow-right", "&Вийти", "Закрити програму Kestrin", this)),
      model_(new DeviceTableModel(this)),
      proxy_(new MyProxyModel({DeviceTableModel::Imei, DeviceTableModel::Name}, this)) {
  proxy_->setSourceModel(model_);
  setupUI();
  connectActions();
}

DevicesWindow::~DevicesWindow() { delete helpWindow_; }

void DevicesWindow::setupUI() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(makeTopBar());
  setupTable();
  layout->addWidget(table_);
}

QWidget* DevicesWindow::makeTopBar() {
  auto* bar = new QFrame(this);
  bar->setObjectName(QStringLiteral("topBar"));
  bar->setFixedHeight(50);
  bar->setStyleSheet(QStringLiteral("#topBar { background-color: #b59cff; }"
                                    "QToolButton { border: none; background: transparent; }"
                                    "QToolButton:hover { background-color: white; }"
                                    "QLineEdit { border: 1px solid #8f8f91; border-radius: 5px; background: white; }"));

  menuButton_ = new QToolButton(bar);
  menuButton_->setFixedSize(50, 50);
  menuButton_->setIcon(QIcon(QStringLiteral(":/img/svg/justify.svg")));
  menuButton_->setIconSize(QSize(30, 30));
  menuButton_->setAutoRaise(true);
  menuButton_->setToolTip(QStringLiteral("Меню"));

  search_ = new QLineEdit(bar);
  search_->setPlaceholderText(QStringLiteral("Пошук"));
  search_->setFixedHeight(30);
  search_->setTextMargins(10, 0, 10, 0);

  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 10, 0);
  row->addWidget(menuButton_);
  row->addWidget(search_);
  return bar;
}

void DevicesWindow::setupTable() {
  table_ = new QTableView(this);
  table_->setModel(proxy_);
  table_->setAlternatingRowColors(true);
  table_->setSortingEnabled(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setAutoScroll(false);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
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
  menu.addAction(addDeviceAction);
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
