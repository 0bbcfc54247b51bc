// The about box.
#include "console/devices/AboutDlg.hpp"

#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/devices/DialogFlags.hpp"

namespace kestrin::console {
namespace {

// Builds a fixed text with the program's name and version above a single closing button, both in
// the widget's own font with only its pixel size changed.
QFont pixelFont(const QFont& base, int pixels) {
  QFont font = base;
  font.setPixelSize(pixels);
  return font;
}

}  // namespace

AboutDlg::AboutDlg(QWidget* parent) : QDialog(parent, kCloseOnlyDialogFlags) {
  setWindowTitle(QStringLiteral("Про Kestrin"));
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));

  auto* version = new QLabel(QStringLiteral("Kestrin v1.00\n\n"), this);
  version->setFont(pixelFont(version->font(), 24));
  version->setMinimumWidth(500);

  auto* buttons = new QDialogButtonBox(this);
  // The reject role makes the button box emit rejected(), which the connection below turns into
  // closing the dialog; with an action role the click would not reach it.
  QPushButton* close = buttons->addButton(QStringLiteral("Закрити"), QDialogButtonBox::RejectRole);
  close->setFixedWidth(200);
  close->setFont(pixelFont(close->font(), 15));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(version);
  layout->addWidget(buttons);
}

}  // namespace kestrin::console
