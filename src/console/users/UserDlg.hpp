// The user editor: the form in which the operator adds a user to a device or changes one. It validates the input
// while it is typed, writes the time rules of temporary and commercial users as the service's schedule reads them,
// and hands back the whole record; it sends nothing itself.
#pragma once
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QValidator>

#include "common/User.hpp"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace kestrin::console {

class UserDlg : public QDialog {
  Q_OBJECT
 public:
  // The local date and time the editor reads: the start values of a temporary user's window and a commercial
  // user's permission at acceptance.
  using Clock = std::function<QDateTime()>;

  // Edit mode for a record with a phone (every stored user has one), add mode otherwise; a new user starts from
  // the first of `freeIds` (1 when there is none).
  explicit UserDlg(const std::optional<UserRecord>& record = std::nullopt, QList<int> freeIds = {},
                   QWidget* parent = nullptr, Clock clock = &QDateTime::currentDateTime);
  // Add mode without the ID, for one person added to several devices (each device gives the person a free slot
  // of its own); the phone is `phone`, shown and not editable.
  UserDlg(const QString& phone, QWidget* parent, Clock clock = &QDateTime::currentDateTime);

  // The working record; after an accepted close it holds what the operator entered.
  UserRecord getUserRecord() const { return record_; }
  bool isEditMode() const { return editMode_; }

 private:
  UserDlg(const UserRecord& record, QList<int> freeIds, bool withId, QWidget* parent, Clock clock);

  // A label and its field: one row that the form takes in and gives out as the user type changes.
  struct FormRow {
    QLabel* label = nullptr;
    QWidget* field = nullptr;
  };

  void buildFields();
  QLineEdit* lineEdit(const QString& name, const QString& text, const QString& placeholder, int maxLength);
  FormRow makeRow(const QString& label, QWidget* field);
  QWidget* buildDays();
  QWidget* buildHours();
  void buildLayout();
  void enterEditMode();

  void user_type_changed(int type);
  void add_form_element(const FormRow& row);
  void remove_form_element(const FormRow& row);

  void checkState(QLineEdit* field);
  QValidator::State fieldState(QLineEdit* field) const;
  // Enables the action button, or disables it and says why on the note line under the form.
  void updateAcceptance();
  // The first rule the entered values break, as the note line says it; nothing when the action is allowed.
  std::optional<QString> refusal() const;
  std::optional<QString> windowRefusal() const;

  void onAcceptBtnClick();
  UserRecord enteredRecord() const;
  bool overwriteConfirmed();

  UserRecord record_;
  QList<int> freeIds_;
  Clock clock_;
  bool editMode_;
  bool withId_;

  QFormLayout* form_ = nullptr;
  QLineEdit* idEdit_ = nullptr;
  QLineEdit* phoneEdit_ = nullptr;
  QLineEdit* dailyEdit_ = nullptr;
  QLineEdit* leftEdit_ = nullptr;
  QLineEdit* note1Edit_ = nullptr;
  QLineEdit* note2Edit_ = nullptr;
  QComboBox* typeBox_ = nullptr;
  QComboBox* whitelistBox_ = nullptr;
  QDateTimeEdit* fromEdit_ = nullptr;
  QDateTimeEdit* toEdit_ = nullptr;
  std::array<QCheckBox*, 7> dayBoxes_{};
  QTimeEdit* startEdit_ = nullptr;
  QTimeEdit* endEdit_ = nullptr;
  QPushButton* acceptButton_ = nullptr;
  QLabel* refusalNote_ = nullptr;

  FormRow leftRow_;
  // The rows each user type shows after the type row, by type.
  std::array<std::vector<FormRow>, 3> typeRows_;
};

}  // namespace kestrin::console
