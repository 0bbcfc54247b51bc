// The "Святкові дні" page of the settings window (administrators): the fleet's holidays marked on a calendar, the
// list of marked dates, saved to the service together.
#pragma once
#include <QDate>
#include <QList>
#include <QPushButton>

#include "console/settings/SaveNote.hpp"
#include "console/settings/SettingsPage.hpp"

class QCalendarWidget;
class QListView;
class QStringListModel;

namespace kestrin::console {

class HolidaysPage : public SettingsPage {
  Q_OBJECT
 public:
  explicit HolidaysPage(QWidget* parent = nullptr);

  void refresh() override;
  // The dates of a `holidays` answer replace the marked ones.
  void responseReceived(const kestrin::console::Mapping& response) override;

  // Marks the date, or unmarks it when it is marked.
  void toggle(const QDate& date);
  // The marked dates, oldest first.
  const QList<QDate>& marked() const { return marked_; }

  QCalendarWidget* calendar() const { return calendar_; }
  QListView* list() const { return list_; }
  QPushButton* toggleButton() const { return toggleButton_; }
  QPushButton* saveButton() const { return saveButton_; }
  SaveNote* saveNote() const { return saveNote_; }

 private:
  void setMarked(QList<QDate> dates);
  void save();

  QList<QDate> marked_;
  QCalendarWidget* calendar_ = nullptr;
  QStringListModel* listModel_ = nullptr;
  QListView* list_ = nullptr;
  QPushButton* toggleButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  SaveNote* saveNote_ = nullptr;
};

}  // namespace kestrin::console
