// Helpers of the users view's tests.
#include "UsersTestHelpers.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace kestrin::console::users_test {
namespace {

// Tells waiting polls whether they still count. Each poll carries the value current when it was
// armed and ends silently once the two differ, so one increment drops every pending poll without
// keeping track of timers.
int generation = 0;
constexpr int kPollMilliseconds = 5;
constexpr int kGuardMilliseconds = 30000;

// Polls for a widget from the running event loop until `find` gives one, then runs `act` on it once.
void whenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act, QDeadlineTimer deadline,
               int expectedGeneration) {
  // Control returns to the caller at once, which then opens the dialog; the dialog's own event
  // loop fires this timer. Everything is captured by copy because the arming frame may be gone by
  // then.
  QTimer::singleShot(kPollMilliseconds, [=] {
    if (generation != expectedGeneration) return;
    if (QWidget* widget = find()) {
      act(widget);
      return;
    }
    // Checked only after a failed lookup, so a dialog that shows up just as the time runs out is
    // still answered.
    if (deadline.hasExpired()) {
      ADD_FAILURE() << "the expected dialog did not appear";
      return;
    }
    whenShown(find, act, deadline, expectedGeneration);
  });
}

// A modal widget of another type counts as not found, and polling goes on. The cast back to T
// holds because the lookup only returns what passed qobject_cast.
template <typename T>
void onModal(std::function<void(T*)> act) {
  whenShown([] { return qobject_cast<T*>(QApplication::activeModalWidget()); },
            [act](QWidget* widget) { act(static_cast<T*>(widget)); }, QDeadlineTimer(kGuardMilliseconds),
            generation);
}

}  // namespace

// Tests address cells by position in this array: 1 is the user ID, 2 the phone, 13 the action and
// 14 the status.
Mapping userRow(const UserRowSpec& s) {
  return Mapping::array({s.row_id, s.user_id, s.phone, s.user_type, s.daily_attempts, s.left_attempts, s.whitelist,
                         s.note_1, s.note_2, s.temp_access_from, s.temp_access_to, s.working_days, s.working_hours,
                         s.action, s.status});
}

Mapping rowsWithIds(const QList<int>& ids) {
  Mapping rows = Mapping::array();
  for (int i = 0; i < ids.size(); ++i) {
    // Room for "05", eight zero-padded digits and the terminator: ID 21 becomes 0500000021.
    char phone[11];
    std::snprintf(phone, sizeof phone, "05%08d", ids[i]);
    rows.push_back(userRow({.row_id = i + 1, .user_id = ids[i], .phone = phone}));
  }
  return rows;
}

std::shared_ptr<Seen> answerMessageBox(const QString& button, const QString& textPart) {
  auto seen = std::make_shared<Seen>();
  const auto find = [textPart]() -> QWidget* {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box != nullptr && box->text().contains(textPart) ? box : nullptr;
  };
  whenShown(find, [seen, button](QWidget* widget) {
    auto* box = static_cast<QMessageBox*>(widget);
    seen->shown = true;
    seen->title = box->windowTitle();
    seen->text = box->text();
    QAbstractButton* chosen = nullptr;
    // The loop runs on after a match so that every button's text is recorded.
    for (QAbstractButton* candidate : box->buttons()) {
      seen->buttons << candidate->text();
      if (candidate->text() == button) chosen = candidate;
    }
    if (chosen != nullptr) {
      chosen->click();
    } else {
      ADD_FAILURE() << "no button " << button.toStdString();
      // Closing the box ends its modal loop, so the test fails instead of hanging in it.
      box->reject();
    }
  }, QDeadlineTimer(kGuardMilliseconds), generation);
  return seen;
}

std::shared_ptr<Seen> answerInput(const std::optional<QString>& text) {
  auto seen = std::make_shared<Seen>();
  onModal<QInputDialog>([seen, text](QInputDialog* dialog) {
    seen->shown = true;
    seen->title = dialog->windowTitle();
    seen->text = dialog->labelText();
    // Read before the new text is set, so this is the prefilled value.
    seen->value = dialog->textValue();
    if (!text) {
      dialog->reject();
      return;
    }
    dialog->setTextValue(*text);
    dialog->accept();
  });
  return seen;
}

std::shared_ptr<Seen> answerFileDialog(const QString& path) {
  auto seen = std::make_shared<Seen>();
  onModal<QFileDialog>([seen, path](QFileDialog* dialog) {
    seen->shown = true;
    seen->title = dialog->windowTitle();
    seen->directory = dialog->directory().absolutePath();
    seen->filters = dialog->nameFilters();
    seen->value = dialog->selectedFiles().value(0);
    if (path.isEmpty()) {
      dialog->reject();
      return;
    }
    dialog->selectFile(path);
    // QFileDialog declares accept() protected; through QDialog it is public, and being virtual it
    // still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
  });
  return seen;
}

// `act` has to close the widget itself; nothing here does it afterwards.
std::shared_ptr<Seen> onActiveModal(std::function<void(QWidget*)> act) {
  auto seen = std::make_shared<Seen>();
  onModal<QWidget>([seen, act](QWidget* widget) {
    seen->shown = true;
    seen->title = widget->windowTitle();
    act(widget);
  });
  return seen;
}

std::shared_ptr<Seen> inspectPopupMenu(std::function<void(QWidget*)> act) {
  auto seen = std::make_shared<Seen>();
  // A popup menu is not the active modal widget, so it needs a lookup of its own.
  whenShown([] { return QApplication::activePopupWidget(); },
            [seen, act](QWidget* popup) {
              seen->shown = true;
              if (auto* menu = qobject_cast<QMenu*>(popup)) {
                for (QAction* action : menu->actions()) seen->buttons << action->text();
              }
              if (act) act(popup);
              popup->close();
            },
            QDeadlineTimer(kGuardMilliseconds), generation);
  return seen;
}

void forgetPendingAnswers() { ++generation; }

}  // namespace kestrin::console::users_test
