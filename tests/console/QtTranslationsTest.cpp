// Qt's own dialogs in Ukrainian: the texts come from Qt's installed Ukrainian catalogue.
#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>

#include "WidgetWatch.hpp"
#include "console/devices/DevicesWindow.hpp"
#include "console/shell/QtTranslations.hpp"

namespace kestrin::console {
namespace {

using testing::WidgetWatch;

// The catalogues are installed for one test and removed after it, so that the other tests meet Qt's own texts.
class QtTranslationsTest : public ::testing::Test {
 protected:
  void SetUp() override { installQtTranslations(*qApp); }
  void TearDown() override {
    for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
  }
};

TEST_F(QtTranslationsTest, TheRenameDialogsCancelButtonSpeaksUkrainian) {
  QTranslator catalogue;
  ASSERT_TRUE(catalogue.load(QLocale(QLocale::Ukrainian, QLocale::Ukraine), QStringLiteral("qtbase"),
                             QStringLiteral("_"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
      << "qttranslations5-l10n is installed";
  const QString expected = catalogue.translate("QPlatformTheme", "Cancel");
  ASSERT_FALSE(expected.isEmpty());
  ASSERT_NE(expected, QStringLiteral("Cancel"));

  DevicesWindow view;
  view.updateModel(Mapping::array({Mapping::array({1, "350000000000012", "Gate", 1, "25.00", "12.3", nullptr})}));
  view.table()->selectRow(0);
  QString shown;
  WidgetWatch watch(WidgetWatch::modal(), [&shown](QWidget* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    shown = buttons->button(QDialogButtonBox::Cancel)->text();
    qobject_cast<QDialog*>(dialog)->reject();
  });
  view.remaneDeviceAction->trigger();
  ASSERT_EQ(watch.hits(), 1);
  EXPECT_EQ(shown, expected);
}

}  // namespace
}  // namespace kestrin::console
