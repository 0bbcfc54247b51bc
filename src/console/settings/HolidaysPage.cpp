// The holidays page of the settings window.
#include "console/settings/HolidaysPage.hpp"

#include <algorithm>

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QStringListModel>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include "console/Requests.hpp"

namespace kestrin::console {
namespace {

// The dates as the service writes them.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// Only marked dates carry this format; setMarked() takes it off again by setting an empty one.
QTextCharFormat holidayFormat() {
  QTextCharFormat format;
  format.setBackground(QColor(QStringLiteral("#ffb3b3")));
  format.setFontWeight(QFont::Bold);
  return format;
}

}  // namespace

HolidaysPage::HolidaysPage(QWidget* parent) : SettingsPage(parent), listModel_(new QStringListModel(this)) {
  calendar_ = new QCalendarWidget(this);
  calendar_->setObjectName(QStringLiteral("holidaysCalendar"));
  calendar_->setGridVisible(true);
  // Month and day names in Ukrainian, weeks from Monday, whatever the system's language.
  calendar_->setLocale(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
  calendar_->setFirstDayOfWeek(Qt::Monday);
  list_ = new QListView(this);
  list_->setObjectName(QStringLiteral("holidaysList"));
  list_->setModel(listModel_);
  // A QStringListModel lets its rows be edited by default, and a text typed there would no longer
  // agree with marked_.
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  toggleButton_ = new QPushButton(QStringLiteral("Позначити / зняти"), this);
  toggleButton_->setToolTip(QStringLiteral("Позначити вибраний день святковим або зняти позначку"));
  saveButton_ = new QPushButton(QStringLiteral("Зберегти"), this);
  saveNote_ = new SaveNote(keys::holidays, this);

  auto* hint = new QLabel(QStringLiteral("У святкові дні комерційні абоненти вимикаються, як у неробочі дні."), this);
  hint->setWordWrap(true);
  auto* side = new QVBoxLayout;
  side->addWidget(new QLabel(QStringLiteral("Святкові дні:"), this));
  side->addWidget(list_);
  auto* row = new QHBoxLayout;
  row->addWidget(calendar_, 2);
  row->addLayout(side, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(toggleButton_);
  buttons->addWidget(saveNote_, 1);
  buttons->addWidget(saveButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(hint);
  layout->addLayout(row);
  layout->addLayout(buttons);

  // The calendar emits this on a double click or Enter. A single click only selects the day, which
  // the button below then toggles.
  connect(calendar_, &QCalendarWidget::activated, this, &HolidaysPage::toggle);
  connect(toggleButton_, &QPushButton::clicked, this, [this] { toggle(calendar_->selectedDate()); });
  connect(saveButton_, &QPushButton::clicked, this, &HolidaysPage::save);
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
    // The row number can index marked_ because setMarked() fills the list from it in the same
    // order.
    calendar_->setSelectedDate(marked_.value(index.row()));
  });
}

void HolidaysPage::refresh() { emit sendDataSignal(requests::holidays()); }

void HolidaysPage::responseReceived(const Mapping& response) {
  saveNote_->responseReceived(response);
  // An answer without an array of holidays leaves the marks alone, while an empty array goes on
  // and clears them all.
  if (!response.contains(keys::holidays) || !response[keys::holidays].is_array()) return;
  QList<QDate> dates;
  for (const Mapping& date : response[keys::holidays]) {
    const QDate parsed = QDate::fromString(text(date), kDateFormat);
    // A text that is not a real date in this format, such as "2024-13-01", is dropped.
    if (parsed.isValid()) dates.push_back(parsed);
  }
  setMarked(std::move(dates));
}

void HolidaysPage::toggle(const QDate& date) {
  if (!date.isValid()) return;
  // The change is made on a copy, since setMarked() still needs the old marked_ to know which days
  // to clear on the calendar.
  QList<QDate> dates = marked_;
  // removeOne() returns false when the date was not marked, and only then is it added.
  if (!dates.removeOne(date)) dates.push_back(date);
  setMarked(std::move(dates));
}

void HolidaysPage::setMarked(QList<QDate> dates) {
  // Sorting comes first because std::unique removes only neighbouring duplicates. It also gives
  // the oldest-first order that marked() promises.
  std::sort(dates.begin(), dates.end());
  dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
  // The old days are cleared before marked_ is replaced; afterwards the dropped ones would be
  // unknown and stay coloured. Going from 1 January and 8 March to 8 March alone clears both days,
  // then the loop below colours 8 March again.
  for (const QDate& date : marked_) calendar_->setDateTextFormat(date, {});
  marked_ = std::move(dates);
  QStringList shown;
  for (const QDate& date : marked_) {
    calendar_->setDateTextFormat(date, holidayFormat());
    shown.push_back(date.toString(kDateFormat));
  }
  listModel_->setStringList(shown);
}

// The request carries the whole list, so an unmarked date is conveyed by its absence. The marks on
// the page are left as they are until an answer replaces them.
void HolidaysPage::save() {
  QStringList dates;
  for (const QDate& date : marked_) dates.push_back(date.toString(kDateFormat));
  saveNote_->saveSent();
  emit sendDataSignal(requests::setHolidays(dates));
}

}  // namespace kestrin::console
