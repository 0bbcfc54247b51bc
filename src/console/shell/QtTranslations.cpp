// Qt's own texts in Ukrainian.
#include "console/shell/QtTranslations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kestrin::console {

// Loads each catalogue from Qt's own translations folder and installs the ones that load; an
// installed translator stays alive as a child of app, while one that fails to load is deleted at
// once.
void installQtTranslations(QCoreApplication& app) {
  const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
  for (const char* catalogue : {"qtbase", "qt_help"}) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Ukrainian, QLocale::Ukraine), QString::fromLatin1(catalogue),
                         QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(translator);
    } else {
      delete translator;
    }
  }
}

}  // namespace kestrin::console
