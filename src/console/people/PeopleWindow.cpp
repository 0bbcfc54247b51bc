// The people window.
#include "console/people/PeopleWindow.hpp"

#include <utility>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QInputDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include "console/Requests.hpp"
#include "console/dialogs/OperatorQuestion.hpp"
#include "console/people/DevicePickerDlg.hpp"
#include "console/people/PeopleTableModel.hpp"
#include "console/users/UserDlg.hpp"
#include "console/users/UserFieldRules.hpp"
#include "console/views/ViewTable.hpp"
#include "console/views/ViewWidgets.hpp"

namespace kestrin::console {
namespace {

// One device's part of an action's answer: its IMEI alone, or with the slot used, the users changed or the reason
// it was left as it was.
QString deviceOutcome(const Mapping& entry) {
  // An entry that is not an object is taken as the IMEI itself.
  if (!entry.is_object()) return text(entry);
  const QString imei = text(entry.value("IMEI", Mapping()));
  // The error is checked before the slot, so an entry holding both reports the error. Without an
  // error, IMEI 123 with user_id 7 reads "123 — ID 7".
  if (entry.contains("error")) return QStringLiteral("%1 — %2").arg(imei, text(entry["error"]));
  if (entry.contains("user_id")) return QStringLiteral("%1 — ID %2").arg(imei, text(entry["user_id"]));
  return imei;
}

QString outcomes(const Mapping& entries) {
  QStringList lines;
  for (const Mapping& entry : entries) lines << deviceOutcome(entry);
  // An empty list still gives words, so the status message never ends in a bare colon.
  return lines.isEmpty() ? QStringLiteral("жодного пристрою") : lines.join(QStringLiteral("; "));
}

}  // namespace

PeopleWindow::PeopleWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      removeSelectedAction(makeAction(this, QStringLiteral("trash"), QStringLiteral("Видалити з вибраних пристроїв"),
                                      QStringLiteral("Видалити абонента з вибраних пристроїв"))),
      removeEverywhereAction(makeAction(this, QStringLiteral("box-arrow-right"),
                                        QStringLiteral("Видалити з усіх пристроїв"),
                                        QStringLiteral("Видалити абонента з усіх пристроїв"))),
      replaceAction(makeAction(this, QStringLiteral("pencil"), QStringLiteral("Замінити номер..."),
                               QStringLiteral("Замінити номер абонента на всіх пристроях"))),
      addToDevicesAction(makeAction(this, QStringLiteral("person-plus-fill"), QStringLiteral("Додати на пристрої..."),
                                    QStringLiteral("Додати абонента на інші пристрої"))),
      model_(new PeopleTableModel(this)) {
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));
  setWindowTitle(QStringLiteral("Пошук абонента"));
  resize(1000, 450);
  // The bar puts the actions on its buttons, so they are created in the initializer list, before
  // this call.
  QWidget* bar = buildTopBar();
  buildTable();
  layOutView(this, bar, table_);

  connect(removeSelectedAction, &QAction::triggered, this, [this] {
    const QStringList imeis = selectedImeis();
    // removeFrom reads an empty list as every device, so without this check an empty selection
    // would ask to remove the person everywhere.
    if (!imeis.isEmpty()) removeFrom(imeis);
  });
  connect(removeEverywhereAction, &QAction::triggered, this, [this] { removeFrom({}); });
  connect(replaceAction, &QAction::triggered, this, &PeopleWindow::replaceNumber);
  connect(addToDevicesAction, &QAction::triggered, this, &PeopleWindow::addToDevices);
  // The row count decides which actions are enabled, so every way the rows can change leads to
  // updateActions.
  connect(model_, &QAbstractItemModel::modelReset, this, &PeopleWindow::updateActions);
  connect(model_, &QAbstractItemModel::rowsInserted, this, &PeopleWindow::updateActions);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, &PeopleWindow::updateActions);
  // Sets the first state of the actions; it reads the table's selection model, so it must follow
  // buildTable.
  updateActions();
}

QWidget* PeopleWindow::buildTopBar() {
  QFrame* bar = makeTopBar(this);
  search_ = makeSearchField(bar);
  search_->setObjectName(QStringLiteral("peopleSearch"));
  search_->setPlaceholderText(QStringLiteral("Номер телефону/RFID або його початок"));
  // Any length up to the full one is accepted, because a beginning of a number may be searched
  // too.
  search_->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{0,%1}$").arg(kPhoneLength)), search_));
  connect(search_, &QLineEdit::returnPressed, this, &PeopleWindow::search);
  QToolButton* find = makeBarButton(bar, QStringLiteral("search"), QStringLiteral("Знайти"),
                                    QStringLiteral("findButton"));
  connect(find, &QToolButton::clicked, this, &PeopleWindow::search);

  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(10, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(search_, 1);
  layout->addWidget(find);
  layout->addSpacing(20);
  layout->addWidget(makeBarButton(bar, addToDevicesAction, QStringLiteral("addButton")));
  layout->addWidget(makeBarButton(bar, replaceAction, QStringLiteral("replaceButton")));
  layout->addWidget(makeBarButton(bar, removeSelectedAction, QStringLiteral("removeSelectedButton")));
  layout->addWidget(makeBarButton(bar, removeEverywhereAction, QStringLiteral("removeEverywhereButton")));
  return bar;
}

void PeopleWindow::buildTable() {
  table_ = new ViewTable(this);
  table_->setObjectName(QStringLiteral("peopleTable"));
  table_->setModel(model_);
  table_->setWordWrap(false);
  table_->setSelectionMode(QAbstractItemView::MultiSelection);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setRowActions({removeSelectedAction});
  table_->showColumns(*model_);
  // Connected after setModel, which gives the view a new selection model; a connection made
  // earlier would stay with the old one.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PeopleWindow::updateActions);
}

void PeopleWindow::search() {
  const QString entered = search_->text().trimmed();
  if (entered.isEmpty()) return;
  // From here on phone_ is the number that answers and actions refer to; typing in the field
  // changes nothing until the next search.
  phone_ = entered;
  // Only lengths from kMinPrefix up to one below kPhoneLength count as a beginning. A shorter
  // entry is sent as a whole number, and the length check in updateActions keeps the actions
  // disabled for it.
  prefix_ = phone_.size() >= kMinPrefix && phone_.size() < kPhoneLength;
  table_->clearSelection();
  emit sendDataSignal(requests::findPeople(phone_, prefix_));
  updateActions();
}

// The actions need a whole number: a beginning stands for many people.
void PeopleWindow::updateActions() {
  // A full number is enough for adding, even when no device holds it yet; the other actions also
  // need rows to work on.
  const bool person = changesAllowed_ && !prefix_ && phone_.size() == kPhoneLength;
  const bool found = person && model_->rowCount() > 0;
  addToDevicesAction->setEnabled(person);
  replaceAction->setEnabled(found);
  removeEverywhereAction->setEnabled(found);
  removeSelectedAction->setEnabled(found && table_->selectionModel()->hasSelection());
}

// The permission is one condition among several: allowing changes enables an action only if the
// number, rows and selection permit it too. The given tool tip replaces that of all four actions;
// when it is empty, QAction falls back on its own text.
void PeopleWindow::setChangesAllowed(bool allowed, const QString& toolTip) {
  changesAllowed_ = allowed;
  for (QAction* action : {removeSelectedAction, removeEverywhereAction, replaceAction, addToDevicesAction}) {
    action->setToolTip(toolTip);
  }
  updateActions();
}

void PeopleWindow::responseReceived(const Mapping& response) {
  if (!response.is_object()) return;
  // The picker sees every object answer first, since the device list it waits for arrives over the
  // same channel.
  if (picker_) picker_->responseReceived(response);
  // The key contains the number last searched, so a late answer to a search for another number
  // does not match and leaves the table alone.
  const std::string holders = keys::people(phone_);
  if (!phone_.isEmpty() && response.contains(holders) && response[holders].is_array()) {
    model_->setRows(response[holders]);
    table_->showColumns(*model_);
    updateActions();
  }
  const std::pair<const char*, QString> reports[] = {
      {keys::peopleDeleted, QStringLiteral("Абонента %1 буде видалено з пристроїв: %2")},
      {keys::peopleReplaced, QStringLiteral("Номер %1 замінено на пристроях: %2")},
      {keys::peopleAdded, QStringLiteral("Абонента %1 додано на пристрої: %2")}};
  for (const auto& [key, line] : reports) {
    if (!response.contains(key)) continue;
    // The message is built before search() runs, because search() sets phone_ from the field.
    // After replacing A with B, the message still names A, and the search then asks for B.
    emit statusMessage(line.arg(phone_, outcomes(response[key])));
    // Asks for the rows again, as the answer to an action reports only the devices touched and not
    // the new rows.
    search();
  }
}

DevicePickerDlg* PeopleWindow::picker() const { return picker_; }

QStringList PeopleWindow::selectedImeis() const {
  QStringList imeis;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    // Two selected users on the same device give its IMEI once, so the request does not name a
    // device twice.
    if (!imeis.contains(model_->imei(index.row()))) imeis << model_->imei(index.row());
  }
  return imeis;
}

// No IMEIs: every device that holds the number.
void PeopleWindow::removeFrom(const QStringList& imeis) {
  // The number shown counts different devices, not rows: three rows on two devices give 2.
  const QString where = imeis.isEmpty()
                            ? QStringLiteral("з усіх пристроїв (%1)").arg(model_->imeis().size())
                            : QStringLiteral("з пристроїв: %1").arg(imeis.join(QStringLiteral(", ")));
  if (!askOperator(this, QStringLiteral("Видалити абонента"),
                   QStringLiteral("Видалити абонента %1\n%2?").arg(phone_, where), QStringLiteral("Так"),
                   QStringLiteral("Скасувати"))) {
    return;
  }
  Mapping request = requests::peopleAction(phone_, "delete");
  // The devices key is left out when removing everywhere; its absence, not an empty array, stands
  // for all devices.
  if (!imeis.isEmpty()) {
    request["devices"] = Mapping::array();
    for (const QString& imei : imeis) request["devices"].push_back(utf8(imei));
  }
  table_->clearSelection();
  emit sendDataSignal(request);
}

// The field then shows the new number, so the search that follows the answer finds the person under it.
void PeopleWindow::replaceNumber() {
  bool ok = false;
  const QString entered =
      QInputDialog::getText(this, QStringLiteral("Замінити номер"),
                            QStringLiteral("Новий номер абонента %1:").arg(phone_), QLineEdit::Normal, phone_, &ok)
          .trimmed();
  // Cancelling and confirming the unchanged number both end here without a message. The entry was
  // trimmed first, so added spaces do not count as a change.
  if (!ok || entered == phone_) return;
  // The input dialog has no validator of its own, so the full pattern is checked before anything
  // is asked or sent.
  if (!QRegularExpression(user_rules::kPhonePattern).match(entered).hasMatch()) {
    warnOperator(this, QStringLiteral("Замінити номер"),
                 QStringLiteral("Номер має складатися з 10 шістнадцяткових символів."));
    return;
  }
  if (!askOperator(this, QStringLiteral("Замінити номер"),
                   QStringLiteral("Замінити номер %1 на %2 на всіх пристроях (%3)?")
                       .arg(phone_, entered)
                       .arg(model_->imeis().size()),
                   QStringLiteral("Так"), QStringLiteral("Скасувати"))) {
    return;
  }
  Mapping request = requests::peopleAction(phone_, "replace");
  // The request is addressed by the old number in phone_, while this key carries the new one.
  request["phone"] = utf8(entered);
  // Setting the text does not start a search, so phone_ keeps the old number until the answer
  // arrives.
  search_->setText(entered);
  emit sendDataSignal(request);
}

// The devices first, then the person's values in the user editor without the ID: each device gives its own slot.
void PeopleWindow::addToDevices() {
  DevicePickerDlg picker(this);
  // Set before the request goes out, so that responseReceived can pass the device list on while
  // exec() runs its own event loop.
  picker_ = &picker;
  emit sendDataSignal(requests::devices());
  const bool chosen = picker.exec() == QDialog::Accepted;
  const QStringList imeis = picker.chosenImeis();
  // Accepting is not enough by itself: with no device chosen there is nobody to add, and the
  // editor is not opened.
  if (!chosen || imeis.isEmpty()) return;

  UserDlg editor(phone_, this);
  editor.setWindowTitle(QStringLiteral("Додати абонента на пристрої (%1)").arg(imeis.size()));
  if (editor.exec() != QDialog::Accepted) return;
  Mapping request = editor.getUserRecord().to_json();
  // These values belong to a user's record on one device and must not be carried over to the
  // others.
  for (const char* key : {"row_id", "user_id", "action", "status"}) request.erase(key);
  // Merged after the user's values, so the request's own keys win over a field of the same name.
  request.update(requests::addPeople());
  // Filled from the list taken when the picker closed, so the devices are those the editor's title
  // counted.
  request["devices"] = Mapping::array();
  for (const QString& imei : imeis) request["devices"].push_back(utf8(imei));
  emit sendDataSignal(request);
}

}  // namespace kestrin::console
