/*
 * Tests that a Level2Watch passes its feed's change notices to a single listener, and that
 * disposing it releases both feed and texture. The feed is built from callbacks that yield empty
 * results, so notices come only from the test calling notify() by hand. One watch goes through its
 * whole life in order: fresh state, listening, holding a picture, disposed.
 */
#include "app/data/level2/level2_watch.h"

#include <gtest/gtest.h>

#include "app/data/level2/moment_palette.h"
#include "toolkit/runtime/clock.h"

namespace hv {
namespace {

// The options carry the clock as a pointer, so the test declares its clock before the watch and
// destroys it after.
std::shared_ptr<Level2Feed> idleFeed(tk::Clock* clock) {
  auto fetch = [](Level2Notice) -> tk::Task<tk::Result<std::string>> { co_return std::string(); };
  auto listing = [](std::string) -> tk::Task<tk::Result<std::vector<Level2Notice>>> {
    co_return std::vector<Level2Notice>{};
  };
  auto attach = [](std::string, std::set<SweepKey>) -> tk::Task<tk::Result<std::shared_ptr<Level2FeedDecoder>>> {
    co_return std::shared_ptr<Level2FeedDecoder>();
  };
  return std::make_shared<Level2Feed>(fetch, listing, attach, BrokerLinkOptions{"", "", clock, 1, ""});
}

TEST(Level2Watch, ListensOnceAndDisposesItsPictureAndFeed) {
  tk::ManualClock clock;
  // The image count is shared by all textures, so later checks compare with this starting value
  // and not with zero.
  const long before = SweepTexture::liveImages();
  Level2Watch watch(idleFeed(&clock), "KLOT", 3);
  EXPECT_EQ(watch.site, "KLOT");
  EXPECT_EQ(watch.cut, 3);
  EXPECT_TRUE(watch.wanted.empty());
  EXPECT_FALSE(watch.raster || watch.bounds || watch.rendering || watch.renderPending);
  EXPECT_EQ(watch.epoch, 0);

  int changes = 0;
  watch.setOnChanged([&] { ++changes; });
  // A second listener is refused, and the first stays in place, as the count of 1 after the next
  // notice shows.
  EXPECT_THROW(watch.setOnChanged([] {}), std::logic_error);
  watch.feed->changed().notify();
  EXPECT_EQ(changes, 1);

  SweepRaster r;
  r.colors = std::make_shared<const std::vector<std::uint32_t>>(16, packColor(1, 2, 3));
  r.width = r.height = 4;
  watch.texture.replaceWith(r);
  EXPECT_EQ(SweepTexture::liveImages(), before + 1);

  watch.dispose();
  EXPECT_TRUE(watch.feed->disposed());
  EXPECT_TRUE(watch.texture.disposed());
  EXPECT_EQ(SweepTexture::liveImages(), before);
  watch.feed->changed().notify();
  EXPECT_EQ(changes, 1) << "a disposed watch no longer listens";
}

}  // namespace
}  // namespace hv
