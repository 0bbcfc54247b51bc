// The about box of the console: its name and version.
#pragma once
#include <QDialog>

namespace kestrin::console {

class AboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDlg(QWidget* parent = nullptr);
};

}  // namespace kestrin::console
