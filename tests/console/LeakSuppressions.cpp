// Leaks LeakSanitizer reports at the exit of the console's tests that are not ours: Qt's offscreen platform plugin
// (libqoffscreen.so of qtbase 5.15.8, Debian package libqt5gui5) never deletes the screen it creates.
//
// Proof: a program that only constructs and destroys a QGuiApplication on the offscreen platform, built with
// -fsanitize=address and no Kestrin code, reports exactly these seven allocations (368 bytes, all indirect, a
// cycle of the screen, its platform screen and cursor): the screen, QPlatformScreen and QPlatformCursor with its
// QObject data and the screen's QPointer block, all made under QGuiApplicationPrivate::createPlatformIntegration
// while the application is constructed. On the minimal platform the same program reports nothing. Qt's libraries
// have no frame pointers, so a report's stack ends at the first Qt frame; the patterns name those frames. Memory
// that QObject's constructor or a QPointer allocates leaks only with the object that owns it, and that object's
// own allocation is still reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libqoffscreen.so\n"
         "leak:QScreen::QScreen\n"
         "leak:QPlatformScreen::QPlatformScreen\n"
         "leak:QWindowSystemInterface::handleScreenAdded\n"
         "leak:QObject::QObject\n"
         "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n";
}

// Only unsuppressed leaks are printed: the table of suppressions used would land among the sanitizer reports.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
