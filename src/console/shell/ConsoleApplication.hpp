// The console's application object: a QApplication whose event dispatch hands unhandled failures to the hook.
#pragma once
#include <QApplication>

namespace kestrin::console {

class ConsoleApplication : public QApplication {
  Q_OBJECT
 public:
  ConsoleApplication(int& argc, char** argv);

  // Every event of the interface thread passes here: a failure escaping its handler goes to reportFailure.
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kestrin::console
