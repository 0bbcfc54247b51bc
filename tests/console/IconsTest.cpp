// The compiled-in images: both icon files load through Qt's ICO support at every size they hold, and every
// named SVG icon renders.
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <algorithm>
#include <gtest/gtest.h>

namespace kestrin::console {
namespace {

// Reads the images out of the compiled-in resources and checks that they decode to what the
// console needs. For an icon file the reader must recognise the ICO format, and every image in it
// is selected by its number and decoded, giving a list of sizes that the tests search for the
// required ones. The SVG icons have no such list; they are rendered at 32 pixels and their painted
// pixels counted.
std::vector<QSize> icoSizes(const QString& path) {
  QImageReader reader(path);
  EXPECT_EQ(reader.format(), QByteArray("ico")) << path.toStdString();
  std::vector<QSize> sizes;
  for (int i = 0; i < reader.imageCount(); ++i) {
    EXPECT_TRUE(reader.jumpToImage(i));
    const QImage image = reader.read();
    EXPECT_FALSE(image.isNull()) << path.toStdString() << " image " << i << ": " << reader.errorString().toStdString();
    sizes.push_back(image.size());
  }
  return sizes;
}

// A pixel counts as painted as soon as its alpha is above zero, whatever its colour, so black line
// art is counted as well as coloured.
int paintedPixels(const QImage& image) {
  int painted = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
  }
  return painted;
}

TEST(IconsTest, WindowIconHoldsSixteenTo256Pixels) {
  const auto sizes = icoSizes(QStringLiteral(":/img/barrier_gate256.ico"));
  for (int side : {16, 24, 32, 48, 64, 128, 256}) {
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), QSize(side, side)), sizes.end()) << side;
  }
  const QIcon icon(QStringLiteral(":/img/barrier_gate256.ico"));
  EXPECT_FALSE(icon.isNull());
  // QIcon scales an image down but not up, so a full 256-pixel pixmap needs an image of that size
  // in the file.
  EXPECT_EQ(icon.pixmap(256, 256).size(), QSize(256, 256));
  EXPECT_EQ(icon.pixmap(16, 16).size(), QSize(16, 16));
}

TEST(IconsTest, FaviconHoldsSmallSizes) {
  const auto sizes = icoSizes(QStringLiteral(":/img/favicon.ico"));
  for (int side : {16, 32, 48}) {
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), QSize(side, side)), sizes.end()) << side;
  }
  EXPECT_FALSE(QIcon(QStringLiteral(":/img/favicon.ico")).pixmap(32, 32).isNull());
}

TEST(IconsTest, EveryNamedSvgIconRenders) {
  for (const char* name : {"arrow-left", "arrow-left-right", "bell", "box-arrow-right", "cash-coin", "check-circle", "clock", "cpu",
                           "file-earmark-arrow-down", "file-earmark-arrow-up", "folder2-open", "gear",
                           "gear-wide-connected", "info-circle", "journal-text", "justify", "music-note-beamed",
                           "pencil", "person-plus-fill", "plus-circle", "question-circle", "search",
                           "three-dots-vertical", "trash", "wrench"}) {
    const QPixmap pixmap = QIcon(QStringLiteral(":/img/svg/%1.svg").arg(QLatin1String(name))).pixmap(32, 32);
    ASSERT_FALSE(pixmap.isNull()) << name;
    // A pixmap can have the right size and still be fully transparent, so being non-null does not
    // yet prove that anything was drawn.
    EXPECT_GT(paintedPixels(pixmap.toImage()), 0) << name;
  }
}

}  // namespace
}  // namespace kestrin::console
