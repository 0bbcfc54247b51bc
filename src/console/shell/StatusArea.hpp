// The status area at the bottom of the main window: the console's messages, one per line, newest at the bottom,
// always showing whole lines (never half a line at its top once it scrolls), and following the newest line while the
// operator has not scrolled back, whatever resizes it.
#pragma once
#include <QTextBrowser>

namespace kestrin::console {

class StatusArea : public QTextBrowser {
  Q_OBJECT
 public:
  explicit StatusArea(QWidget* parent = nullptr);

  // The height of one line of text.
  int lineHeight() const;

 protected:
  // The text area keeps a whole number of lines; the pixels left over go above and below it.
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Whether the newest line is in view: a new line, or a new size, keeps it there.
  bool followsNewest_ = true;
};

}  // namespace kestrin::console
