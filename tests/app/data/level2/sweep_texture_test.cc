/*
 * Checks the path from a raster of packed colours to a Cairo image, and the holder that owns the
 * image on show. The texture tests upload small rasters and read single pixels back from the
 * surface. The holder tests follow ownership: a texture put into the holder is disposed when
 * another takes its place, and listeners hear of real changes. Leaks are found by comparing the
 * static count of live images before and after, so the count need not start at zero.
 */
#include "app/data/level2/sweep_texture.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/data/level2/moment_palette.h"

namespace hv {
namespace {

SweepRaster colourRaster(int w, int h, std::uint32_t fill) {
  SweepRaster r;
  r.colors = std::make_shared<const std::vector<std::uint32_t>>(std::size_t(w) * h, fill);
  r.width = w;
  r.height = h;
  // Four different values, so a mix-up of any two edges shows in the bounds checks.
  r.north = 42.5, r.south = 40.5, r.west = -89, r.east = -87;
  return r;
}

std::uint32_t pixel(cairo_surface_t* s, int x, int y) {
  // The stride is in bytes, so the row is found on the byte pointer before the cast to 32-bit
  // pixels; a row may be longer than its width times four.
  const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

TEST(SweepTexture, SwizzlesRgbaIntoCairoArgbAndKeepsTheBox) {
  SweepRaster r = colourRaster(3, 2, 0);
  // Index is y * 3 + x, so entries 0, 4 and 5 land at (0,0), (1,1) and (2,1), and the untouched
  // entry 1 at (1,0).
  auto colours = std::make_shared<std::vector<std::uint32_t>>(6, 0u);
  (*colours)[0] = packColor(0x12, 0x34, 0x56);
  (*colours)[4] = packColor(0xFE, 0x01, 0x80);
  (*colours)[5] = 0x80FFFFFFu;  // half alpha: premultiplied on the way in
  r.colors = colours;
  auto t = SweepTexture::upload(r);
  ASSERT_TRUE(t && t->image());
  EXPECT_EQ(cairo_image_surface_get_format(t->image()), CAIRO_FORMAT_ARGB32);
  EXPECT_EQ(pixel(t->image(), 0, 0), 0xFF123456u);
  EXPECT_EQ(pixel(t->image(), 1, 0), 0u) << "transparent stays transparent";
  EXPECT_EQ(pixel(t->image(), 1, 1), 0xFFFE0180u);
  // Alpha 0x80 scales each 0xFF channel to 255 * 128 / 255 = 128, which is 0x80.
  EXPECT_EQ(pixel(t->image(), 2, 1), 0x80808080u);
  EXPECT_EQ(t->bounds().south, 40.5);
  EXPECT_EQ(t->bounds().west, -89);
  EXPECT_EQ(t->bounds().north, 42.5);
  EXPECT_EQ(t->bounds().east, -87);
}

TEST(SweepTexture, RefusesCodeRastersAndRastersShorterThanTheirSize) {
  SweepRaster codes;
  codes.isCodes = true;
  codes.codeData = std::make_shared<const std::vector<std::uint16_t>>(4, 0);
  codes.width = codes.height = 2;
  EXPECT_THROW(SweepTexture::upload(codes), std::invalid_argument);
  SweepRaster shortOne = colourRaster(2, 2, 0);
  // A size of 2 by 3 needs 6 pixels while the buffer holds 4.
  shortOne.height = 3;
  EXPECT_THROW(SweepTexture::upload(shortOne), std::invalid_argument);
}

TEST(SweepTexture, DisposingTwiceReleasesTheImageOnce) {
  const long before = SweepTexture::liveImages();
  auto t = SweepTexture::upload(colourRaster(4, 4, packColor(1, 2, 3)));
  EXPECT_EQ(SweepTexture::liveImages(), before + 1);
  t->dispose();
  EXPECT_EQ(SweepTexture::liveImages(), before);
  EXPECT_TRUE(t->disposed());
  EXPECT_EQ(t->image(), nullptr);
  t->dispose();
  EXPECT_EQ(SweepTexture::liveImages(), before);
}

TEST(SweepTextureHolder, SetClearAndNotify) {
  SweepTextureHolder holder;
  int notices = 0;
  auto sub = holder.listen([&] { ++notices; });
  holder.clear();
  EXPECT_EQ(notices, 0) << "clearing an empty holder is no change";

  auto first = SweepTexture::upload(colourRaster(2, 2, packColor(9, 9, 9)));
  holder.set(first);
  EXPECT_EQ(notices, 1);
  holder.set(first);
  EXPECT_EQ(notices, 1) << "the held texture again is no change";
  // Setting the held texture again must not run the release step, or the holder would show a
  // disposed image.
  EXPECT_FALSE(first->disposed());

  auto second = SweepTexture::upload(colourRaster(2, 2, packColor(8, 8, 8)));
  holder.set(second);
  EXPECT_EQ(notices, 2);
  EXPECT_TRUE(first->disposed()) << "a replaced texture is released at once";
  holder.clear();
  EXPECT_EQ(notices, 3);
  EXPECT_TRUE(second->disposed());
  EXPECT_EQ(holder.texture(), nullptr);
}

TEST(SweepTextureHolder, ReplacementsLeaveOneLiveImageAndNoneAfterDispose) {
  const long before = SweepTexture::liveImages();
  SweepTextureHolder holder;
  int notices = 0;
  auto sub = holder.listen([&] { ++notices; });
  // The fill follows the loop counter, so the last raster is colour 9 and reads back as
  // 0xFF090909.
  for (int i = 0; i < 10; ++i) holder.replaceWith(colourRaster(64, 64, packColor(i, i, i)));
  EXPECT_EQ(notices, 10);
  EXPECT_EQ(SweepTexture::liveImages(), before + 1);
  ASSERT_TRUE(holder.texture());
  EXPECT_EQ(pixel(holder.texture()->image(), 5, 5), 0xFF090909u) << "the last one asked for is shown";

  holder.dispose();
  EXPECT_EQ(SweepTexture::liveImages(), before);
  holder.replaceWith(colourRaster(64, 64, packColor(1, 1, 1)));
  EXPECT_EQ(SweepTexture::liveImages(), before) << "a replacement after dispose keeps nothing";
  EXPECT_EQ(holder.texture(), nullptr);
  EXPECT_EQ(notices, 10) << "a disposed holder tells nobody";
}

// Each upload takes a ticket at its start. Completing the older ticket after the newer one
// disposes the late texture and leaves the picture alone.
TEST(SweepTextureHolder, AnUploadThatCompletesLateNeverReplacesANewerPicture) {
  SweepTextureHolder holder;
  const auto older = holder.beginUpload();
  const auto newer = holder.beginUpload();
  auto newTexture = SweepTexture::upload(colourRaster(2, 2, packColor(2, 2, 2)));
  auto oldTexture = SweepTexture::upload(colourRaster(2, 2, packColor(1, 1, 1)));
  holder.completeUpload(newer, newTexture);
  holder.completeUpload(older, oldTexture);
  EXPECT_EQ(holder.texture(), newTexture);
  EXPECT_TRUE(oldTexture->disposed());
  EXPECT_FALSE(newTexture->disposed());
}

}  // namespace
}  // namespace hv
