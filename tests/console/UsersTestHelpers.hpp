// Helpers of the users view's tests: stored user rows, and a person's answers to the dialogs a flow opens.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>
#include <QStringList>

#include "console/Mapping.hpp"

class QWidget;

namespace kestrin::console::users_test {

// One stored user row as the service sends it: the 15 columns of the users table in table order.
struct UserRowSpec {
  std::int64_t row_id = 1;
  std::int64_t user_id = 1;
  std::string phone = "0501234567";
  std::int64_t user_type = 0;
  std::int64_t daily_attempts = 30;
  std::int64_t left_attempts = 30;
  std::int64_t whitelist = 1;
  std::string note_1 = {};
  std::string note_2 = {};
  std::string temp_access_from = {};
  std::string temp_access_to = {};
  std::string working_days = {};
  std::string working_hours = {};
  std::int64_t action = 0;
  std::int64_t status = 0;
};
Mapping userRow(const UserRowSpec& spec);
// Rows with the given IDs (row ids 1, 2, ...), phones 05000000NN.
Mapping rowsWithIds(const QList<int>& ids);

// What a person saw in a dialog they answered.
struct Seen {
  bool shown = false;
  QString title;
  QString text;  // a message box's text, an input dialog's label
  QString value;  // an input dialog's prefilled text; a file dialog's proposed file
  QStringList buttons;  // a message box's button texts
  QString directory;  // a file dialog's folder
  QStringList filters;  // a file dialog's name filters
};

// Each answers the next dialog of its kind once it is the active modal widget (polled from the event loop that
// the dialog runs), and records what it showed. Call before the action that opens the dialog.
// A message box is taken only when its text contains `textPart` (any box when it is empty).
std::shared_ptr<Seen> answerMessageBox(const QString& button, const QString& textPart = {});
// nullopt cancels the input dialog; a text replaces the prefilled one and confirms.
std::shared_ptr<Seen> answerInput(const std::optional<QString>& text);
// An empty path cancels the file dialog.
std::shared_ptr<Seen> answerFileDialog(const QString& path);
// Runs `act` on the next active modal widget, whatever it is (an editor, for one).
std::shared_ptr<Seen> onActiveModal(std::function<void(QWidget*)> act);
// Runs `act` on the active popup menu once one opens (and closes it afterwards).
std::shared_ptr<Seen> inspectPopupMenu(std::function<void(QWidget*)> act = {});

// Forgets answers that no dialog took (each test's end): they must not answer a later test's dialogs.
void forgetPendingAnswers();

}  // namespace kestrin::console::users_test
