// The operator's own copy of the help collection: made in the cache folder over the installed documentation,
// kept while the installed manual stays the same, renewed with a fresh search index when it changes.
#include <filesystem>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHelpEngineCore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "common/Locations.hpp"
#include "console/help/HelpCollection.hpp"

namespace kestrin::console {
namespace {

// Installs private copies of the two built help files in a temporary folder, asks
// userHelpCollection for the operator's copy and inspects the result through a help engine. A
// custom value written into that copy acts as a tracer: it survives a call that keeps the copy and
// is gone once the copy is made anew. The operator's copy lies in the cache location, outside the
// temporary folder, so it is removed separately after each test and the next one starts without
// it.
const QString kMarker = QStringLiteral("testMarker");

class HelpCollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(installed_.isValid());
    const auto built = locations().ROOT_DIR / "help";
    for (const char* name : {"KestrinHelp.qhc", "KestrinHelp.qch"}) {
      ASSERT_TRUE(QFile::copy(QString::fromStdString((built / name).string()), installed_.filePath(name)));
    }
  }
  void TearDown() override {
    QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/help"))
        .removeRecursively();
  }

  QString collection() const { return installed_.filePath(QStringLiteral("KestrinHelp.qhc")); }
  QString documentation() const { return installed_.filePath(QStringLiteral("KestrinHelp.qch")); }

  QTemporaryDir installed_;
};

// The engine is local, so the copy is closed again before the test passes it back to
// userHelpCollection.
void mark(const QString& copy) {
  QHelpEngineCore engine(copy);
  ASSERT_TRUE(engine.setupData());
  engine.setCustomValue(kMarker, true);
}

// A copy that was never marked gives an invalid variant, which toBool turns into false.
bool marked(const QString& copy) {
  QHelpEngineCore engine(copy);
  return engine.setupData() && engine.customValue(kMarker).toBool();
}

TEST_F(HelpCollectionTest, CopyInTheCacheRegistersTheInstalledDocumentation) {
  const QString copy = userHelpCollection(collection());
  EXPECT_TRUE(copy.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))) << copy.toStdString();
  QHelpEngineCore engine(copy);
  ASSERT_TRUE(engine.setupData());
  EXPECT_EQ(engine.registeredDocumentations(), QStringList{QStringLiteral("KestrinHelpNamespace")});
  EXPECT_EQ(engine.documentationFileName(QStringLiteral("KestrinHelpNamespace")), documentation());
  EXPECT_FALSE(engine.fileData(QUrl(QStringLiteral("qthelp://KestrinHelpNamespace/doc/index.html"))).isEmpty());
}

TEST_F(HelpCollectionTest, CopyIsKeptWhileTheManualStaysAndRenewedWhenItChanges) {
  const QString copy = userHelpCollection(collection());
  mark(copy);
  // An empty folder stands in for the search index: the test looks at nothing but whether it still
  // exists.
  const QString index = QFileInfo(copy).absolutePath() + QStringLiteral("/.KestrinHelp");
  ASSERT_TRUE(QDir().mkpath(index));
  EXPECT_EQ(userHelpCollection(collection()), copy);
  EXPECT_TRUE(marked(copy)) << "an unchanged manual keeps the copy and its search index";
  EXPECT_TRUE(QDir(index).exists());

  QFile manual(documentation());
  ASSERT_TRUE(manual.open(QIODevice::ReadWrite));
  // ReadWrite leaves the content alone, so the modification time is the one thing that changes. A
  // whole day ahead makes the difference independent of the file system's time resolution.
  ASSERT_TRUE(manual.setFileTime(QDateTime::currentDateTime().addDays(1), QFileDevice::FileModificationTime));
  manual.close();
  EXPECT_EQ(userHelpCollection(collection()), copy);
  EXPECT_FALSE(marked(copy)) << "an upgraded manual gives a fresh copy";
  EXPECT_FALSE(QDir(index).exists()) << "and drops the index of the old one";
}

TEST_F(HelpCollectionTest, MissingCollectionIsReturnedAsItIs) {
  const QString missing = installed_.filePath(QStringLiteral("nothing/KestrinHelp.qhc"));
  EXPECT_EQ(userHelpCollection(missing), missing);
}

}  // namespace
}  // namespace kestrin::console
