// The operator's own copy of the manual's help collection.
#include "console/help/HelpCollection.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEngineCore>
#include <QStandardPaths>
#include <QStringList>

namespace kestrin::console {

namespace {

// Decides whether the cached copy of a help collection still matches the installed one, and
// rebuilds it when it does not. A stamp computed from the collection and its documentation files
// is compared with the one saved inside the copy as a custom value. Equal stamps return the copy
// untouched; otherwise it is replaced, its documentation registered again, and the new stamp saved
// as the last step.
const QString kStampKey = QStringLiteral("kestrinInstalledStamp");

// The documentation files the collection registers, by absolute path.
QStringList documentationFiles(const QString& collection) {
  QHelpEngineCore engine(collection);
  QStringList files;
  if (!engine.setupData()) return files;
  for (const QString& space : engine.registeredDocumentations()) files << engine.documentationFileName(space);
  return files;
}

// What changes when the installed manual does: each file's path, size and modification time.
QString stampOf(const QStringList& files) {
  QStringList parts;
  for (const QString& file : files) {
    const QFileInfo info(file);
    parts << QStringLiteral("%1:%2:%3").arg(info.absoluteFilePath()).arg(info.size()).arg(
                 info.lastModified().toMSecsSinceEpoch());
  }
  return parts.join(QLatin1Char('|'));
}

QString storedStamp(const QString& copy) {
  // Tested first because setting up a help engine on a missing file would create an empty
  // collection there.
  if (!QFileInfo::exists(copy)) return {};
  QHelpEngineCore engine(copy);
  if (!engine.setupData()) return {};
  return engine.customValue(kStampKey).toString();
}

// Replaces COPY with INSTALLED registering DOCUMENTATION by absolute path; false when that cannot be done.
bool renewCopy(const QString& installed, const QString& copy, const QStringList& documentation,
               const QString& stamp) {
  const QFileInfo target(copy);
  // For a copy named X.qhc this is the folder .X beside it, which must go because its index
  // describes the old pages.
  QDir(target.absolutePath() + QStringLiteral("/.") + target.completeBaseName()).removeRecursively();
  QFile::remove(copy);
  if (!QDir().mkpath(target.absolutePath()) || !QFile::copy(installed, copy)) return false;
  // The copied file inherits the installed file's permissions, and a read-only collection could
  // not take the registrations below.
  QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
  QHelpEngineCore engine(copy);
  if (!engine.setupData()) return false;
  // The copied registrations go first, since a namespace still registered would make registering
  // its file fail.
  for (const QString& space : engine.registeredDocumentations()) engine.unregisterDocumentation(space);
  for (const QString& file : documentation) {
    if (!engine.registerDocumentation(file)) return false;
  }
  // Saved last, so a copy that failed halfway carries no matching stamp and is rebuilt on the next
  // call.
  return engine.setCustomValue(kStampKey, stamp);
}

}  // namespace

QString userHelpCollection(const QString& installed) {
  const QFileInfo source(installed);
  if (!source.exists()) return installed;
  const QStringList documentation = documentationFiles(installed);
  const QString stamp = stampOf(QStringList{source.absoluteFilePath()} + documentation);
  const QString copy =
      QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/help/") + source.fileName();
  if (storedStamp(copy) == stamp) return copy;
  return renewCopy(installed, copy, documentation, stamp) ? copy : installed;
}

}  // namespace kestrin::console
