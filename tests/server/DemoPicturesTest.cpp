// The demo maps' pictures, as written into a fresh data folder, read back by Qt's own PNG decoder:
// every picture and every world icon is a whole image of the promised size, not blank, and no two
// maps look the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QSet>
#include <cstdlib>
#include <string>

#include "server/demo/DemoMaps.h"

namespace gt {
namespace server {
namespace {

QImage loaded(const std::string& path) {
  QImage image;
  image.load(QString::fromStdString(path), "PNG");
  return image;
}

int colours(const QImage& image) {
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
  return seen.size();
}

TEST(DemoPicturesTest, EveryPictureDecodes) {
  char pattern[] = "/tmp/vantorel-pictures-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  core::String error;
  ASSERT_TRUE(DemoMaps::writeFiles(core::String::fromUtf8(dir.c_str()), &error))
      << error.toStdString();
  QSet<QString> different;
  for (int i = 1; i <= DemoMaps::COUNT; ++i) {
    const std::string base = dir + "/maps/map" + (i < 10 ? "0" : "") + std::to_string(i);
    SCOPED_TRACE(base);
    const QImage picture = loaded(base + ".png");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), DemoMaps::PICTURE_WIDTH);
    EXPECT_EQ(picture.height(), DemoMaps::PICTURE_HEIGHT);
    EXPECT_GT(colours(picture), 20);
    different.insert(QString::number(qHashBits(picture.constBits(), picture.sizeInBytes())));
    // The world's icon inside the archive, taken out as the game would find it.
    const std::string icon = dir + "/icon.png";
    ASSERT_EQ(std::system(("unzip -p '" + base + ".zip' icon.png > '" + icon + "'").c_str()), 0);
    const QImage small = loaded(icon);
    ASSERT_FALSE(small.isNull());
    EXPECT_EQ(small.size(), QSize(64, 64));
    EXPECT_GT(colours(small), 5);
  }
  EXPECT_EQ(different.size(), DemoMaps::COUNT);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace server
}  // namespace gt
