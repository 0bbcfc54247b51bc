// The users view: top bar, users table, the user flows, device commands, and the users file.
#include "console/users/UsersWindow.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include "console/Requests.hpp"
#include "console/commands/CommandNames.hpp"
#include "console/dialogs/OperatorQuestion.hpp"
#include "console/help/HelpWindow.hpp"
#include "console/users/UserDlg.hpp"
#include "console/users/UserFieldRules.hpp"
#include "console/users/UserTableModel.hpp"
#include "console/users/UsersFileTransfer.hpp"
#include "console/views/DeviceNamePrompt.hpp"
#include "console/views/MyProxyModel.hpp"
#include "console/views/ViewTable.hpp"
#include "console/views/ViewWidgets.hpp"

namespace kestrin::console {
namespace {

// The question asked before a predefined command, for the commands that have one.
std::optional<QString> confirmationText(Commands command, const QString& imei) {
  // A command without a question here, such as timeSync or balance, falls to the default, and
  // sendCommand then sends it at once. A new command that changes or deletes something on the
  // device needs its own case to be confirmed.
  switch (command) {
    case Commands::DatabaseSync: return QStringLiteral("Синхронізувати користувачів пристрою %1?").arg(imei);
    case Commands::updateFirm: return QStringLiteral("Оновити прошивку пристрою %1?").arg(imei);
    case Commands::AMR: return QStringLiteral("Завантажити AMR для пристрою %1?").arg(imei);
    case Commands::deleteAll:
      return QStringLiteral("Ви впевнені що бажаєте видалити всіх користувачів пристрою %1?").arg(imei);
    default: return std::nullopt;
  }
}

}  // namespace

// The order of the calls matters: the top bar and the table put actions on their buttons and rows,
// so createActions must run before both, and the layout needs the finished bar and table. The
// proxy gets the columns that the search looks at: ID, phone and the two notes.
UsersWindow::UsersWindow(QWidget* parent)
    : QWidget(parent),
      model_(new UserTableModel(this)),
      proxy_(new MyProxyModel({UserTableModel::UserId, UserTableModel::Phone, UserTableModel::Note1,
                               UserTableModel::Note2},
                              this)) {
  proxy_->setSourceModel(model_);
  createActions();
  QWidget* bar = buildTopBar();
  buildTable();
  layOutView(this, bar, table_);
}

// The label comes from commandName, so the menu shows the command's common name and only the tip
// is written here. The action does nothing until createActions connects it.
QAction* UsersWindow::commandAction(const char* icon, Commands command, const QString& tip) {
  return makeAction(this, icon, commandName(command), tip);
}

void UsersWindow::createActions() {
  beckButtonClickAction = new QAction(svgIcon(QStringLiteral("arrow-left")), QStringLiteral("Назад"), this);
  openEventsLogWindowAction = makeAction(this, "journal-text", QStringLiteral("&Журнал пристрою"),
                                         QStringLiteral("Відкрити журнал подій пристрою"));
  openEventsLogWindowAction->setToolTip(QStringLiteral("Журнал подій пристрою"));
  addNewUserAction = makeAction(this, "person-plus-fill", QStringLiteral("додати користувача"),
                                QStringLiteral("додати користувача"));
  editUserAction = makeAction(this, "pencil", QStringLiteral("Редагувати"), QStringLiteral("Редагувати користувача"));
  deleteUserAction = makeAction(this, "trash", QStringLiteral("Видалити"), QStringLiteral("Видалити користувача"));
  remaneDeviceAction = makeAction(this, "pencil", QStringLiteral("Перейменувати"), QStringLiteral("Перейменувати пристрій"));
  syncUsersAction = commandAction("arrow-left-right", Commands::DatabaseSync,
                                  QStringLiteral("Синхронізувати користувачів"));
  timeSyncAction = commandAction("clock", Commands::timeSync, QStringLiteral("Синхронізувати час пристрою"));
  balanceAction = commandAction("cash-coin", Commands::balance, QStringLiteral("Перевірити залишок на рахунку"));
  firmwareVersionAction = commandAction("cpu", Commands::firmVersion,
                                        QStringLiteral("Отримами версію прошивки пристрою"));
  firmwareUpdateAction = commandAction("gear-wide-connected", Commands::updateFirm,
                                       QStringLiteral("Оновити прошивку пристрою до найновішої версії"));
  downloadARMAction = commandAction("music-note-beamed", Commands::AMR, QStringLiteral("Завантажити AMR"));
  exportUsersAction = makeAction(this, "file-earmark-arrow-up", QStringLiteral("Експортувати користувачів..."),
                                 QStringLiteral("Експортувати користувачів..."));
  importUsersAction = makeAction(this, "file-earmark-arrow-down", QStringLiteral("Імпортувати користувачів..."),
                                 QStringLiteral("Імпортувати користувачів..."));
  deleteAllUsersAction = commandAction("trash", Commands::deleteAll, QStringLiteral("Видалти всіх користувачів"));
  // Stays out of the table of command actions below because it has to ask for the command's text
  // first, which the dots in its label announce.
  sendATCommandAction = new QAction(svgIcon(QStringLiteral("wrench")), commandName(Commands::AT_Command) + "...", this);
  commandHistoryAction = makeAction(this, "journal-text", QStringLiteral("Історія команд"),
                                    QStringLiteral("Команди, надіслані пристрою, та їхні результати"));
  helpAction = makeAction(this, "question-circle", QStringLiteral("&Довідка"), QStringLiteral("Довідка Kestrin"));

  // Adding a user starts with a request for a free slot, not with the editor. The back, event log
  // and command history actions get no handler in this method; the window only offers and triggers
  // them.
  connect(addNewUserAction, &QAction::triggered, this, &UsersWindow::askForFreeSlot);
  connect(editUserAction, &QAction::triggered, this, &UsersWindow::editUserDlg);
  connect(deleteUserAction, &QAction::triggered, this, &UsersWindow::deleteUserDlg);
  connect(remaneDeviceAction, &QAction::triggered, this, &UsersWindow::renameDevice);
  // Pairs each predefined command with its action, so one loop connects them all to sendCommand.
  // An action made with commandAction but left out of this table would do nothing when clicked.
  const std::pair<QAction*, Commands> commandActions[] = {
      {syncUsersAction, Commands::DatabaseSync}, {timeSyncAction, Commands::timeSync},
      {balanceAction, Commands::balance},        {firmwareVersionAction, Commands::firmVersion},
      {firmwareUpdateAction, Commands::updateFirm}, {downloadARMAction, Commands::AMR},
      {deleteAllUsersAction, Commands::deleteAll}};
  for (const auto& [action, command] : commandActions) {
    // The command is copied into the lambda under its own name because C++17 does not let a lambda
    // capture a structured binding directly. The copy also outlives the local table.
    connect(action, &QAction::triggered, this, [this, command = command] { sendCommand(command); });
  }
  connect(exportUsersAction, &QAction::triggered, this, &UsersWindow::exportUsersDialog);
  connect(importUsersAction, &QAction::triggered, this, &UsersWindow::importUsersDialog);
  connect(sendATCommandAction, &QAction::triggered, this, &UsersWindow::sendATCommand);
  connect(helpAction, &QAction::triggered, this, [] { HelpWindow::showOne(); });
}

QWidget* UsersWindow::buildTopBar() {
  QFrame* bar = makeTopBar(this);

  auto* back = makeBarButton(bar, "arrow-left", QStringLiteral("Назад"), QStringLiteral("backButton"));
  connect(back, &QToolButton::clicked, beckButtonClickAction, &QAction::trigger);

  // The name block and the search field share one place in the bar: openSearch and closeSearch
  // hide one when they show the other.
  nameBlock_ = new QWidget(bar);
  auto* nameLayout = new QVBoxLayout(nameBlock_);
  nameLayout->setContentsMargins(5, 2, 5, 2);
  nameLayout->setSpacing(0);
  nameLabel_ = makeNameLabel(nameBlock_);
  imeiLabel_ = makeImeiLabel(nameBlock_);
  nameLayout->addWidget(nameLabel_);
  nameLayout->addWidget(imeiLabel_);

  searchEdit_ = makeSearchField(bar);
  searchEdit_->setObjectName(QStringLiteral("searchEdit"));
  searchEdit_->setMinimumWidth(250);
  searchEdit_->hide();
  // The filter lets eventFilter see the field lose focus, which is how an empty search closes
  // itself.
  searchEdit_->installEventFilter(this);
  connect(searchEdit_, &QLineEdit::textChanged, this, &UsersWindow::userSearch);

  searchButton_ = makeBarButton(bar, "search", QStringLiteral("Пошук"), QStringLiteral("searchButton"));
  connect(searchButton_, &QToolButton::clicked, this, &UsersWindow::openSearch);
  auto* add = makeBarButton(bar, addNewUserAction, QStringLiteral("addUserButton"));  // greyed with its action
  auto* events = makeBarButton(bar, "journal-text", QStringLiteral("Журнал подій"), QStringLiteral("eventsButton"));
  connect(events, &QToolButton::clicked, openEventsLogWindowAction, &QAction::trigger);
  moreButton_ = makeBarButton(bar, "three-dots-vertical", QStringLiteral("Більше"), QStringLiteral("moreButton"));
  connect(moreButton_, &QToolButton::clicked, this, &UsersWindow::showMoreMenu);

  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(back);
  layout->addWidget(nameBlock_);
  layout->addWidget(searchEdit_);
  // The stretch takes the free width, which keeps the buttons after it at the right edge whichever
  // of the name block and the search field is shown.
  layout->addStretch();
  for (QToolButton* button : {searchButton_, add, events, moreButton_}) layout->addWidget(button);
  return bar;
}

// The table shows the proxy, so its row numbers are those of the filtered and sorted list and must
// go through selectedRow before they are used on the model. Sorting by header is switched off, as
// updateModel sets the order by ID.
void UsersWindow::buildTable() {
  table_ = new ViewTable(this);
  table_->setObjectName(QStringLiteral("usersTable"));
  table_->setModel(proxy_);
  table_->setWordWrap(false);
  table_->setSortingEnabled(false);
  table_->horizontalHeader()->setSectionsClickable(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setRowActions({editUserAction, deleteUserAction});
  // The clicked index is dropped: editUserDlg works on the selected row, the same as when it is
  // started from the row action.
  connect(table_, &QTableView::doubleClicked, this, &UsersWindow::editUserDlg);
  table_->showColumns(*model_);
}

// Sets only the device's identity and labels. The rows come separately through updateModel, and
// until then the table keeps what it has, so reset is the call that empties it.
void UsersWindow::setup(qint64 deviceRowId, const QString& imei, const QString& name) {
  deviceRowId_ = deviceRowId;
  imei_ = imei;
  name_ = name;
  imeiLabel_->setText(QStringLiteral("IMEI: %1").arg(imei));
  showName();
}

// A device without a name shows its IMEI in the name's place, so the number then stands in both
// labels.
void UsersWindow::showName() { nameLabel_->setText(name_.isEmpty() ? imei_ : name_); }

// Returns the window to the state without a device: row ID -1, no IMEI, no rows and an unknown
// connection state, with which sendCommandRequest gives no offline message.
void UsersWindow::reset() {
  deviceRowId_ = -1;
  deviceOnline_.reset();
  imei_.clear();
  name_.clear();
  nameLabel_->clear();
  imeiLabel_->clear();
  model_->setRows(Mapping::array());
  // isHidden tells whether the field itself was hidden. isVisible would also be false while the
  // whole window is not on screen, and an open search would then survive the reset.
  if (!searchEdit_->isHidden()) closeSearch();
}

void UsersWindow::updateModel(const Mapping& rows) {
  // A users response that is not a list says nothing about the users: the shown ones stay.
  if (!rows.is_array()) return;
  model_->setRows(rows);
  table_->showColumns(*model_);
  // With header sorting off, this call is what puts the users in ascending ID order.
  proxy_->sort(UserTableModel::UserId, Qt::AscendingOrder);
}

void UsersWindow::openSearch() {
  searchButton_->hide();
  nameBlock_->hide();
  searchEdit_->show();
  // The field needs the focus not only for typing: without having had it, it could not lose it and
  // close itself through eventFilter.
  searchEdit_->setFocus();
}

void UsersWindow::closeSearch() {
  searchEdit_->clear();
  // Taking the focus away sends a FocusOut, and as the text is already empty, eventFilter calls
  // this method again. The inner call finds no focus left to clear and ends, so the steps here
  // must stay harmless when run twice.
  searchEdit_->clearFocus();
  searchEdit_->hide();
  proxy_->setSearchText(QString());
  nameBlock_->show();
  searchButton_->show();
}

void UsersWindow::userSearch(const QString& text) { proxy_->setSearchText(text); }

bool UsersWindow::eventFilter(QObject* watched, QEvent* event) {
  // A field that still holds text stays open when it loses focus, so the operator can work in the
  // filtered table. The event then goes on to the base class, and the field handles its focus
  // change as usual.
  if (watched == searchEdit_ && event->type() == QEvent::FocusOut && searchEdit_->text().isEmpty()) closeSearch();
  return QWidget::eventFilter(watched, event);
}

void UsersWindow::showMoreMenu() {
  // The menu lives only for this call, while the actions in it belong to the window and can be
  // shown again next time.
  QMenu menu(this);
  menu.setToolTipsVisible(true);  // a disabled action says why
  menu.addActions({remaneDeviceAction, syncUsersAction, timeSyncAction, balanceAction, firmwareVersionAction,
                   firmwareUpdateAction, downloadARMAction, exportUsersAction, importUsersAction,
                   deleteAllUsersAction, sendATCommandAction, commandHistoryAction, helpAction});
  // The point (0, height) is the button's lower left corner, so the menu opens right below it.
  menu.exec(moreButton_->mapToGlobal(QPoint(0, moreButton_->height())));
}

// Reads the model and not the proxy, so users hidden by a search still count as taken. With IDs 1,
// 2 and 4 in the list the result is 3, 5, 6 and so on up to 999. An ID that is no number reads as
// 0 and takes no place, since the count starts at 1.
QList<int> UsersWindow::freeUserIds() const {
  QSet<qint64> used;
  for (int row = 0; row < model_->rowCount(); ++row) {
    used.insert(model_->index(row, UserTableModel::UserId).data().toLongLong());
  }
  QList<int> free;
  for (int id = 1; id <= user_rules::kMaxUserId; ++id) {
    if (!used.contains(id)) free << id;
  }
  return free;
}

std::optional<int> UsersWindow::selectedRow() const {
  const QModelIndexList selected = table_->selectionModel()->selectedRows();
  if (selected.isEmpty()) return std::nullopt;
  // The first row in a filtered table may be the eighth in the model; without the mapping, the
  // editor or the deletion would get another user.
  return proxy_->mapToSource(selected.constFirst()).row();
}

std::optional<UserRecord> UsersWindow::selectedRecord() const {
  const auto row = selectedRow();
  // Nothing selected and a selected row that cannot be read as a user both give nothing, so the
  // callers need a single test.
  return row ? model_->getUserRecord(*row) : std::nullopt;
}

// Only sends the question. The editor opens in addUserDlg, which can take the ID to propose.
void UsersWindow::askForFreeSlot() { emit sendDataSignal(requests::deviceAction(imei_, "free_slot")); }

// The other free IDs the list shows stay free for the editor: typing one of them asks no question.
void UsersWindow::addUserDlg(std::optional<int> proposedId) {
  QList<int> freeIds = freeUserIds();
  // The proposed ID moves to the front: 5 with free IDs 3, 5, 6 gives 5, 3, 6. An ID the list
  // shows as taken is put first all the same, as removeOne then changes nothing: 4 gives 4, 3, 5,
  // 6.
  if (proposedId) {
    freeIds.removeOne(*proposedId);
    freeIds.prepend(*proposedId);
  }
  UserDlg editor(std::nullopt, freeIds, this);
  if (editor.exec() != QDialog::Accepted) return;
  sendUserRequest("add_user", editor.getUserRecord());
  table_->clearSelection();
}

void UsersWindow::editUserDlg() {
  const auto stored = selectedRecord();
  if (!stored) return;
  UserDlg editor(stored);
  if (editor.exec() != QDialog::Accepted) return;
  const UserRecord edited = editor.getUserRecord();
  // Accepting the editor without a change sends nothing.
  if (edited == *stored) return;
  // device_data_changed compares the stored record with the edited one and chooses the action:
  // edit_user when it is true, update_user when it is false.
  sendUserRequest(stored->device_data_changed(edited) ? "edit_user" : "update_user", edited);
}

void UsersWindow::deleteUserDlg() {
  // The record is a copy taken before the question opens, so the request names the user the
  // operator was asked about even if new rows arrive while the box is open.
  const auto stored = selectedRecord();
  if (!stored) return;
  const QString question = QStringLiteral("Ви впевнені що бажаєте видалити \nкористувача %1: %2?")
                               .arg(stored->user_id)
                               .arg(QString::fromStdString(stored->phone));
  if (askOperator(this, QStringLiteral("Видалити користувача"), question, QStringLiteral("Так"),
                  QStringLiteral("Скасувати"))) {
    Mapping request = requests::deviceAction(imei_, "delete_user");
    request["user_id"] = stored->user_id;
    emit sendDataSignal(request);
  }
  // Runs after a refusal too, so no row stays selected whatever the answer.
  table_->clearSelection();
}

void UsersWindow::renameDevice() {
  const std::optional<QString> entered = askDeviceName(this, name_);
  if (!entered) return;
  // The new name is shown at once, without waiting for the service's answer. An empty name brings
  // the IMEI back into the label.
  name_ = *entered;
  showName();
  Mapping request = requests::deviceAction(imei_, "rename");
  request["new_name"] = utf8(name_);
  emit sendDataSignal(request);
}

void UsersWindow::sendCommand(Commands command) {
  const auto question = confirmationText(command, imei_);
  // A command without a question skips the box, and only a declined question stops the sending.
  if (question && !askOperator(this, QStringLiteral("Попередження"), *question, QStringLiteral("Так"),
                               QStringLiteral("Скасувати"))) {
    return;
  }
  Mapping request = requests::deviceAction(imei_, "send_command");
  request["command"] = commands::code(command);
  sendCommandRequest(std::move(request));
}

void UsersWindow::sendATCommand() {
  bool ok = false;
  const QString entered = QInputDialog::getText(this, QStringLiteral("Kestrin"), QStringLiteral("Введіть AT команду:"),
                                                QLineEdit::Normal, QStringLiteral("AT+CIPSTATUS"), &ok);
  if (!ok) return;
  // The length 3 is needed to keep the closing zero byte: built from the literal alone, the string
  // would end before it and hold only the carriage return and line feed.
  static const std::string kLineEnd("\r\n\0", 3);
  Mapping request = requests::deviceAction(imei_, "send_command");
  request["command"] = commands::code(Commands::AT_Command);
  request["payload"] = utf8(entered) + kLineEnd;
  sendCommandRequest(std::move(request));
}

void UsersWindow::exportUsersDialog() {
  // Exports the model's rows, so a running search leaves nobody out and the file follows the
  // stored order, not the table's. Without a report, because the operator stopped or the writing
  // failed, the status line stays as it is.
  if (const auto report = UsersFileTransfer(this).exportRows(imei_, model_->rows())) emit statusMessage(*report);
}

// Nothing is sent before the operator has seen the lines left out and agreed to replace the device's list.
void UsersWindow::importUsersDialog() {
  const UsersFileTransfer transfer(this);
  const auto imported = transfer.importRows();
  if (!imported || !transfer.confirmImport(imei_, *imported)) return;
  Mapping request = requests::deviceAction(imei_, "import_users");
  // Holds only the users that passed the check; the skipped lines are not part of the request.
  request["users"] = imported->content.users;
  emit sendDataSignal(request);
  emit statusMessage(UsersFileTransfer::importedMessage(*imported));
}

void UsersWindow::sendCommandRequest(Mapping request) {
  emit sendDataSignal(request);
  // The connection state can be unknown, and comparing with false then gives false, so the message
  // appears only for a device known to be offline. Testing with "!" instead would report an
  // offline device whose state is known, even if it is online, and miss the unknown one.
  if (deviceOnline_ == false) {
    emit statusMessage(
        QStringLiteral("Пристрій %1 оффлайн: команда чекатиме, доки пристрій підключиться").arg(imei_));
  }
}

void UsersWindow::sendUserRequest(const char* action, const UserRecord& record) {
  Mapping request = record.to_json();
  // The request's keys are merged over the record's, so where both have the same key the request's
  // value wins. The other way round, a field of the record could replace the action or the device
  // it is meant for.
  request.update(requests::deviceAction(imei_, action));
  emit sendDataSignal(request);
}

}  // namespace kestrin::console
