// The user editor: form, validation colours, the rows of each user type, and the record written at acceptance.
#include "console/users/UserDlg.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "common/Common.hpp"
#include "console/Mapping.hpp"
#include "console/dialogs/OperatorQuestion.hpp"
#include "console/users/UserFieldRules.hpp"
#include "console/users/UserIdValidator.hpp"
#include "console/users/UserSchedule.hpp"
#include "console/views/ValidationColour.hpp"

namespace kestrin::console {
namespace {

// Builds the editor form from a user record, checks it while it is edited and writes the entered
// values back into a record at acceptance. The public constructors choose the start record and
// delegate to the private one, which creates the fields before the layout that places them. After
// that, changes to the checked fields reach updateAcceptance through checkState, user_type_changed
// or the date signals, and refusal decides there whether the action button is enabled.
// onAcceptBtnClick collects the fields with enteredRecord and stores the result in record_ just
// before the dialog closes.
constexpr int kStartAttempts = 30;
const QTime kDefaultStart(9, 0);
const QTime kDefaultEnd(18, 0);
const QString kTimeFormat = QStringLiteral("hh:mm");

// Where a row of the form stands, or -1 when the form does not hold it.
int formRowOf(QFormLayout* form, QWidget* field) {
  // getWidgetPosition reports row -1 for a widget outside the layout; role is needed only to make
  // the call and is not read.
  int row = -1;
  QFormLayout::ItemRole role;
  form->getWidgetPosition(field, &row, &role);
  return row;
}

// Free IDs 4 and 7 give the new user ID 4. The phone stays empty, and that is what makes the
// private constructor choose add mode.
UserRecord newUser(const QList<int>& freeIds) {
  UserRecord record;
  record.user_id = freeIds.isEmpty() ? 1 : freeIds.first();
  record.daily_attempts = kStartAttempts;
  record.left_attempts = kStartAttempts;
  record.whitelist = 1;
  return record;
}

// The parent owns the validator, so it is deleted together with its field.
QRegularExpressionValidator* patternValidator(const QString& pattern, QObject* parent) {
  return new QRegularExpressionValidator(QRegularExpression(pattern), parent);
}

}  // namespace

// freeIds is passed on by copy, not moved: newUser reads it in the same argument list, whose
// evaluation order is unspecified, so a move could empty it first.
UserDlg::UserDlg(const std::optional<UserRecord>& record, QList<int> freeIds, QWidget* parent, Clock clock)
    : UserDlg(record ? *record : newUser(freeIds), freeIds, true, parent, std::move(clock)) {}

// The phone is set after the delegated constructor has run. Passed inside the record, it would
// make editMode_ true and lock the form into editing a stored user. Setting the text also fires
// textChanged, which checks the field and updates the button.
UserDlg::UserDlg(const QString& phone, QWidget* parent, Clock clock)
    : UserDlg(newUser({}), {}, false, parent, std::move(clock)) {
  phoneEdit_->setText(phone);
  phoneEdit_->setEnabled(false);
}

// editMode_ is computed from the member record_, so record_ has to stay declared before it in the
// class.
UserDlg::UserDlg(const UserRecord& record, QList<int> freeIds, bool withId, QWidget* parent, Clock clock)
    : QDialog(parent),
      record_(record),
      freeIds_(std::move(freeIds)),
      clock_(std::move(clock)),
      editMode_(!record_.phone.empty()),
      withId_(withId) {
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));
  buildFields();
  buildLayout();
  // The fields got their texts before their signals were connected, so the first check has to be
  // made by hand. It comes after buildLayout because it updates the button and the note created
  // there.
  for (QLineEdit* field : {idEdit_, phoneEdit_, dailyEdit_, leftEdit_}) checkState(field);
  user_type_changed(typeBox_->currentIndex());
  if (editMode_) enterEditMode();
  updateAcceptance();
}

// A maxLength of 0 sets no limit of its own and leaves the length to the validator.
QLineEdit* UserDlg::lineEdit(const QString& name, const QString& text, const QString& placeholder, int maxLength) {
  auto* field = new QLineEdit(text, this);
  field->setObjectName(name);
  field->setPlaceholderText(placeholder);
  if (maxLength > 0) field->setMaxLength(maxLength);
  return field;
}

UserDlg::FormRow UserDlg::makeRow(const QString& label, QWidget* field) { return {new QLabel(label, this), field}; }

void UserDlg::buildFields() {
  idEdit_ = lineEdit(QStringLiteral("idEdit"), QString::number(record_.user_id), QStringLiteral("1-999"), 3);
  idEdit_->setValidator(new UserIdValidator(idEdit_));
  phoneEdit_ = lineEdit(QStringLiteral("phoneEdit"), QString::fromStdString(record_.phone),
                        QStringLiteral("Phone number last 10 digit"), 0);
  phoneEdit_->setValidator(patternValidator(user_rules::kPhonePattern, phoneEdit_));
  dailyEdit_ = lineEdit(QStringLiteral("dailyEdit"), QString::number(record_.daily_attempts),
                        QStringLiteral("0-999"), 0);
  dailyEdit_->setValidator(patternValidator(user_rules::kCountPattern, dailyEdit_));
  leftEdit_ = lineEdit(QStringLiteral("leftEdit"), QString::number(record_.left_attempts),
                       QStringLiteral("0-999"), 0);
  leftEdit_->setValidator(patternValidator(user_rules::kCountPattern, leftEdit_));
  note1Edit_ = lineEdit(QStringLiteral("note1Edit"), QString::fromStdString(record_.note_1),
                        QStringLiteral("Max 100 character"), user_rules::kNoteLength);
  note2Edit_ = lineEdit(QStringLiteral("note2Edit"), QString::fromStdString(record_.note_2),
                        QStringLiteral("Max 100 character"), user_rules::kNoteLength);

  typeBox_ = new QComboBox(this);
  typeBox_->setObjectName(QStringLiteral("typeBox"));
  typeBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The order of the items must match the numbers of UserTypes: the index is compared with them,
  // selects the rows in typeRows_ and is stored as the record's user_type.
  typeBox_->addItems({QStringLiteral("Постійний користувач"), QStringLiteral("Тимчасовий користувач"),
                      QStringLiteral("Комерційний користувач")});
  // A stored type outside the known values is shown as the first entry, so accepting the dialog
  // then writes type 0.
  typeBox_->setCurrentIndex(user_types::has_value(record_.user_type) ? static_cast<int>(record_.user_type) : 0);

  whitelistBox_ = new QComboBox(this);
  whitelistBox_->setObjectName(QStringLiteral("whitelistBox"));
  whitelistBox_->addItems({QStringLiteral("Заборонено"), QStringLiteral("Дозволено")});
  // The index doubles as the stored value, 0 or 1; a stored value other than 1 is shown as not
  // permitted.
  whitelistBox_->setCurrentIndex(record_.whitelist == 1 ? 1 : 0);

  // The clock is read once for both defaults, so a window without stored times spans exactly one
  // day: opened on the 5th at 10:15, it runs to the 6th at 10:15.
  const QDateTime now = clock_();
  fromEdit_ = new QDateTimeEdit(user_schedule::readDateTime(QString::fromStdString(record_.temp_access_from))
                                    .value_or(now), this);
  toEdit_ = new QDateTimeEdit(user_schedule::readDateTime(QString::fromStdString(record_.temp_access_to))
                                  .value_or(now.addDays(1)), this);
  fromEdit_->setObjectName(QStringLiteral("fromEdit"));
  toEdit_->setObjectName(QStringLiteral("toEdit"));
  for (QDateTimeEdit* field : {fromEdit_, toEdit_}) {
    field->setDisplayFormat(user_schedule::kDateTimePattern);
    field->setCalendarPopup(true);
    connect(field, &QDateTimeEdit::dateTimeChanged, this, &UserDlg::updateAcceptance);
  }

  // This row is kept apart from typeRows_ because it depends on edit mode and not on the user
  // type.
  leftRow_ = makeRow(QStringLiteral("*Залишилось активувань:"), leftEdit_);
  typeRows_[static_cast<int>(UserTypes::NORMAL)] = {makeRow(QStringLiteral("Дозвіл:"), whitelistBox_)};
  typeRows_[static_cast<int>(UserTypes::TEMPORARY)] = {makeRow(QStringLiteral("Дозволити доступ з:"), fromEdit_),
                                                       makeRow(QStringLiteral("Дозволити доступ до:"), toEdit_)};
  typeRows_[static_cast<int>(UserTypes::COMMERCIAL)] = {makeRow(QStringLiteral("Робочі дні:"), buildDays()),
                                                        makeRow(QStringLiteral("Робочі години:"), buildHours())};
  // form_ does not exist yet, so these calls only hide the widgets. They are already children of
  // the dialog and would otherwise appear in it without a place in the layout.
  for (const auto& rows : typeRows_) {
    for (const FormRow& row : rows) remove_form_element(row);
  }
  remove_form_element(leftRow_);

  for (QLineEdit* field : {idEdit_, phoneEdit_, dailyEdit_, leftEdit_}) {
    connect(field, &QLineEdit::textChanged, this, [this, field] { checkState(field); });
  }
  connect(typeBox_, qOverload<int>(&QComboBox::currentIndexChanged), this, &UserDlg::user_type_changed);
}

QWidget* UserDlg::buildDays() {
  // The position plus one is the day number, Monday 1 to Sunday 7. enteredRecord converts the
  // boxes back in the same way, so both must change together.
  static const std::array<const char*, 7> kDays{"Понеділок", "Вівторок", "Середа", "Четвер",
                                                "П'ятниця",  "Субота",   "Неділя"};
  const QSet<int> ticked = user_schedule::readWorkingDays(QString::fromStdString(record_.working_days));
  auto* days = new QWidget(this);
  auto* layout = new QVBoxLayout(days);
  layout->setContentsMargins(0, 0, 0, 0);
  for (std::size_t i = 0; i < kDays.size(); ++i) {
    const int day = static_cast<int>(i) + 1;
    dayBoxes_[i] = new QCheckBox(QString::fromUtf8(kDays[i]), days);
    dayBoxes_[i]->setObjectName(QStringLiteral("dayBox%1").arg(day));
    dayBoxes_[i]->setChecked(ticked.contains(day));
    layout->addWidget(dayBoxes_[i]);
  }
  return days;
}

QWidget* UserDlg::buildHours() {
  // Missing or unreadable hours fall back to 09:00 to 18:00. The two time fields need no
  // connection to updateAcceptance, since no refusal depends on them.
  const auto hours = user_schedule::readWorkingHours(QString::fromStdString(record_.working_hours));
  auto* box = new QWidget(this);
  startEdit_ = new QTimeEdit(hours ? hours->first : kDefaultStart, box);
  endEdit_ = new QTimeEdit(hours ? hours->second : kDefaultEnd, box);
  startEdit_->setObjectName(QStringLiteral("startEdit"));
  endEdit_->setObjectName(QStringLiteral("endEdit"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QTimeEdit* field : {startEdit_, endEdit_}) {
    field->setDisplayFormat(kTimeFormat);
    layout->addWidget(field);
  }
  return box;
}

void UserDlg::buildLayout() {
  auto* layout = new QVBoxLayout(this);
  form_ = new QFormLayout;
  if (withId_) {
    form_->addRow(QStringLiteral("*ID користувача:"), idEdit_);
  } else {
    // The field is hidden but still exists, because checkState and enteredRecord read it in this
    // mode too.
    idEdit_->hide();
  }
  form_->addRow(QStringLiteral("*Номер телефону користувача:"), phoneEdit_);
  form_->addRow(QStringLiteral("*Денна кількість активувань:"), dailyEdit_);
  form_->addRow(QStringLiteral("Нотатка №1:"), note1Edit_);
  form_->addRow(QStringLiteral("Нотатка №2:"), note2Edit_);
  form_->addRow(QStringLiteral("Тип користувача:"), typeBox_);
  layout->addLayout(form_);
  layout->addWidget(new QLabel(QStringLiteral("Поля з (*) є обов'язковими для заповнення!"), this));
  refusalNote_ = new QLabel(this);
  refusalNote_->setObjectName(QStringLiteral("refusalNote"));
  refusalNote_->setTextFormat(Qt::PlainText);
  refusalNote_->setWordWrap(true);
  refusalNote_->setStyleSheet(QStringLiteral("QLabel { color: #a80905; }"));
  layout->addWidget(refusalNote_);

  auto* buttons = new QDialogButtonBox(this);
  acceptButton_ = buttons->addButton(editMode_ ? QStringLiteral("Зберегти") : QStringLiteral("Додати"),
                                     QDialogButtonBox::AcceptRole);
  acceptButton_->setObjectName(QStringLiteral("acceptButton"));
  acceptButton_->setEnabled(false);
  // The click goes to onAcceptBtnClick and not straight to accept, so that a declined overwrite
  // question can leave the dialog open.
  connect(acceptButton_, &QPushButton::clicked, this, &UserDlg::onAcceptBtnClick);
  connect(buttons->addButton(QStringLiteral("Скасувати"), QDialogButtonBox::RejectRole), &QPushButton::clicked,
          this, &QDialog::reject);
  layout->addWidget(buttons);
}

void UserDlg::enterEditMode() {
  setWindowTitle(QStringLiteral("Редагувати користувача %1").arg(QString::fromStdString(record_.phone)));
  idEdit_->setEnabled(false);
  phoneEdit_->setEnabled(false);
  // With the ID in row 0, the phone in row 1 and the daily count in row 2, the remaining count
  // goes into row 3 and the rows of the user type move down by one.
  form_->insertRow(formRowOf(form_, dailyEdit_) + 1, leftRow_.label, leftRow_.field);
  leftRow_.label->show();
  leftRow_.field->show();
  checkState(leftEdit_);
}

// Rows of the other types are taken out before those of the chosen type are appended at the end of
// the form. Changing from type 1 to type 2 removes the two window rows and adds the days and
// hours. An index of -1, no selection, leaves no type rows at all.
void UserDlg::user_type_changed(int type) {
  for (std::size_t other = 0; other < typeRows_.size(); ++other) {
    if (static_cast<int>(other) == type) continue;
    for (const FormRow& row : typeRows_[other]) remove_form_element(row);
  }
  if (type >= 0 && type < static_cast<int>(typeRows_.size())) {
    for (const FormRow& row : typeRows_[static_cast<std::size_t>(type)]) add_form_element(row);
  }
  updateAcceptance();
  adjustSize();
}

void UserDlg::add_form_element(const FormRow& row) {
  // Rows already in place are left alone, so a repeated call for the same type does not add the
  // same widgets twice.
  if (formRowOf(form_, row.field) >= 0) return;
  form_->addRow(row.label, row.field);
  row.label->show();
  row.field->show();
}

void UserDlg::remove_form_element(const FormRow& row) {
  // form_ is still null while buildFields hides the rows. takeRow is needed here because removeRow
  // would delete the widgets to which typeRows_ and leftRow_ keep pointing.
  if (form_ != nullptr && formRowOf(form_, row.field) >= 0) {
    // Taking a row hands its layout items to us; the widgets stay the dialog's, to be shown again.
    const QFormLayout::TakeRowResult taken = form_->takeRow(row.field);
    delete taken.labelItem;
    delete taken.fieldItem;
  }
  row.label->hide();
  row.field->hide();
}

void UserDlg::checkState(QLineEdit* field) {
  showValidation(*field, fieldState(field));
  // The validity of the remaining count depends on the daily count, so its colour must follow:
  // with 20 left, lowering the daily count from 30 to 10 marks a field whose own text did not
  // change. The recursion ends after this one step.
  if (field == dailyEdit_) checkState(leftEdit_);
  updateAcceptance();
}

void UserDlg::updateAcceptance() {
  // buildLayout creates the note before the button, so once the button exists the note can be used
  // as well.
  if (acceptButton_ == nullptr) return;
  const std::optional<QString> refused = refusal();
  acceptButton_->setEnabled(!refused);
  refusalNote_->setText(refused.value_or(QString()));
  // The window is tested separately because refusal returns only the first broken rule: a missing
  // phone number would hide a reversed window, yet the date fields must still be coloured. For
  // other user types the colour is cleared.
  const bool windowRefused = typeBox_->currentIndex() == static_cast<int>(UserTypes::TEMPORARY) && windowRefusal();
  const QString style = windowRefused ? QStringLiteral("QDateTimeEdit { background-color: #f6989d }") : QString();
  for (QDateTimeEdit* field : {fromEdit_, toEdit_}) field->setStyleSheet(style);
}

// The remaining count is also refused without a daily count or above it.
QValidator::State UserDlg::fieldState(QLineEdit* field) const {
  // With a daily count of 5, a remaining count of 12 is invalid although the pattern accepts it.
  // An empty remaining count beside a filled daily count is left to the validator.
  if (field == leftEdit_ &&
      (dailyEdit_->text().isEmpty() ||
       (!leftEdit_->text().isEmpty() && leftEdit_->text().toInt() > dailyEdit_->text().toInt()))) {
    return QValidator::Invalid;
  }
  return validationState(*field);
}

std::optional<QString> UserDlg::refusal() const {
  // The order of the tests decides which message the operator sees first. The ID and phone are
  // tested only when adding, since enterEditMode locks both fields.
  if (!editMode_ && withId_ && idEdit_->text().isEmpty()) return QStringLiteral("Вкажіть ID користувача (1–999).");
  // The validator keeps typed text to hexadecimal digits but lets a shorter, unfinished number
  // stand, so the length is tested here: nine digits are refused.
  if (!editMode_ && phoneEdit_->text().size() != 10) {
    return QStringLiteral("Номер телефону має містити 10 шістнадцяткових символів.");
  }
  if (dailyEdit_->text().isEmpty()) return QStringLiteral("Вкажіть денну кількість активувань (0–999).");
  if (editMode_ && leftEdit_->text().isEmpty()) return QStringLiteral("Вкажіть, скільки активувань залишилось.");
  if (editMode_ && leftEdit_->text().toInt() > dailyEdit_->text().toInt()) {
    return QStringLiteral("Залишок активувань не може бути більшим за денну кількість.");
  }
  if (typeBox_->currentIndex() == static_cast<int>(UserTypes::TEMPORARY)) return windowRefusal();
  return std::nullopt;
}

// A temporary user's window must not be empty or reversed, and a new user's must not have ended already: the
// schedule rules would end such a user at once.
std::optional<QString> UserDlg::windowRefusal() const {
  // Equal times are refused too, since a window from 10:00 to 10:00 is empty.
  if (toEdit_->dateTime() <= fromEdit_->dateTime()) {
    return QStringLiteral("«Дозволити доступ до» має бути пізніше, ніж «Дозволити доступ з».");
  }
  // When editing, a window that has already ended is accepted, so the other fields of such a user
  // can still be changed.
  if (!editMode_ && toEdit_->dateTime() <= clock_()) {
    return QStringLiteral("Час доступу вже минув: «Дозволити доступ до» має бути в майбутньому.");
  }
  return std::nullopt;
}

void UserDlg::onAcceptBtnClick() {
  const UserRecord entered = enteredRecord();
  // With free IDs 4 and 7, a new user with ID 5 leads to the question and one with ID 7 does not.
  // An empty list makes every ID count as taken. A record whose row_id is not 0 keeps its ID
  // without a question.
  const bool slotTaken = withId_ && entered.row_id == 0 && !freeIds_.contains(static_cast<int>(entered.user_id));
  if (slotTaken && !overwriteConfirmed()) return;
  // record_ changes only after the question is settled, so a refusal leaves it as it was, and
  // before accept, so whoever reacts to the closing reads the new values.
  record_ = entered;
  accept();
}

UserRecord UserDlg::enteredRecord() const {
  // Starting from a copy keeps what the form does not edit, such as row_id.
  UserRecord entered = record_;
  entered.user_id = idEdit_->text().toInt();
  entered.phone = utf8(phoneEdit_->text());
  entered.daily_attempts = dailyEdit_->text().toInt();
  entered.left_attempts = leftEdit_->text().toInt();
  entered.note_1 = utf8(note1Edit_->text());
  entered.note_2 = utf8(note2Edit_->text());
  entered.user_type = typeBox_->currentIndex();
  entered.whitelist = whitelistBox_->currentIndex();
  // The time rules are cleared first and only those of the chosen type are written again, so a
  // commercial user turned temporary keeps no working days or hours.
  entered.temp_access_from.clear();
  entered.temp_access_to.clear();
  entered.working_days.clear();
  entered.working_hours.clear();
  switch (static_cast<UserTypes>(entered.user_type)) {
    case UserTypes::TEMPORARY:
      // This replaces the value read from whitelistBox_, which is not on the form for this type;
      // the access window carries the restriction.
      entered.whitelist = 1;
      entered.temp_access_from = utf8(user_schedule::formatDateTime(fromEdit_->dateTime()));
      entered.temp_access_to = utf8(user_schedule::formatDateTime(toEdit_->dateTime()));
      break;
    case UserTypes::COMMERCIAL: {
      QSet<int> days;
      for (std::size_t i = 0; i < dayBoxes_.size(); ++i) {
        if (dayBoxes_[i]->isChecked()) days.insert(static_cast<int>(i) + 1);
      }
      entered.working_days = utf8(user_schedule::formatWorkingDays(days));
      entered.working_hours = utf8(user_schedule::formatWorkingHours(startEdit_->time(), endEdit_->time()));
      // The permission is worked out from the days and hours just entered and the clock at this
      // moment, not taken from whitelistBox_.
      entered.whitelist =
          user_schedule::commercialAllowed(days, startEdit_->time(), endEdit_->time(), clock_()) ? 1 : 0;
      break;
    }
    // A permanent user keeps the choice made in whitelistBox_ and has no time rules.
    case UserTypes::NORMAL: break;
  }
  return entered;
}

bool UserDlg::overwriteConfirmed() {
  return askOperator(this, QString(), QStringLiteral("Вказаний ID користувача вже існує! Перезаписати?"),
                     QStringLiteral("Так"), QStringLiteral("Ні"));
}

}  // namespace kestrin::console
