// The photo origin's JPEG and 3 MiB file, read by the application's own photo loader.
#include "tools/devserver/map_photos.h"

#include <gtest/gtest.h>

#include "app/screens/radar_map/spotter_layers.h"
#include "tools/devserver/devserver.h"

namespace hv {
namespace {

TEST(MapPhotos, TheJpegLoadsAndTheLargeFileIsRefused) {
  tk::ManualClock clock;
  devserver::Devserver ds{{.clock = &clock}};
  tk::HttpClient http;
  const std::string origin = ds.addresses().photo;

  // The large file is whole on the wire: only the application's cap refuses it.
  auto plain = [](tk::HttpClient* c, std::string url, std::size_t* size, bool* done) -> tk::Task<void> {
    auto sent = c->send(tk::HttpRequest::get(std::move(url)));
    auto got = co_await sent;
    *size = got.ok() ? got.value().body.size() : 0;
    *done = true;
  };
  std::size_t size = 0;
  bool done = false;
  plain(&http, origin + devserver::MapPhotos::kLargePath, &size, &done).detach("large");
  for (int i = 0; i < 200000 && !done; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(size, devserver::MapPhotos::kLargeBytes);

  SpotterPhotos photos(origin, http);
  const std::string jpeg = origin + devserver::MapPhotos::kJpegPath, large = origin + devserver::MapPhotos::kLargePath;
  photos.photo(jpeg);
  photos.photo(large);
  for (int i = 0; i < 200000 && !(photos.photo(jpeg) && photos.refused(large)); ++i) {
    g_main_context_iteration(nullptr, FALSE);
  }
  cairo_surface_t* p = photos.photo(jpeg);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(p), SpotterPhotos::kMaxSide);  // 320 wide, scaled down
  EXPECT_TRUE(photos.refused(large));
  EXPECT_EQ(photos.photo(origin + "/samples/missing.jpg"), nullptr);
}

}  // namespace
}  // namespace hv
