// Spotter photos from a real HTTP server on 127.0.0.1: only the photo host, at most 2 MiB,
// decoded small off the UI thread; a refused photo leaves the initials showing. And the position
// card, whose close button alone reacts.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>

#include "app/screens/radar_map/spotter_layers.h"
#include "app/theme/palette.h"
#include "toolkit/runtime/glib_quark_block.h"
#include "tests/support/loopback_server.h"
#include "tests/support/red_jpeg.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "tests/support/pump_until.h"
#include "tests/toolkit/kit/gtk_support.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/runtime/cairo_handles.h"

namespace hv {
namespace {

std::string jpeg(int w, int h) { return testing::redJpeg(w, h); }

class SpotterPhotosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    small = jpeg(400, 300);
    big = jpeg(64, 64) + std::string(3u << 20, '\0');  // a 3 MiB file
    server.on("/", [this](SoupServerMessage* msg) {
      const std::string path = g_uri_get_path(soup_server_message_get_uri(msg));
      ++requests;
      if (path == "/elsewhere") {
        soup_server_message_set_redirect(msg, 302, "http://localhost:1/p.jpg");
        return;
      }
      const std::string& body = path == "/big.jpg" ? big : path == "/junk.jpg" ? junk : small;
      testing::reply(msg, 200, body, "image/jpeg");
    });
  }
  void settle(SpotterPhotos& photos, const std::string& url) {
    photos.photo(url);
    for (int i = 0; i < 20000 && !photos.photo(url) && !photos.refused(url); ++i) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(200);
    }
  }

  std::string small, big, junk = "<html>not an image</html>";
  testing::LoopbackServer server;
  tk::HttpClient http;
  std::atomic<int> requests{0};
};

TEST_F(SpotterPhotosTest, OnlyTheHostsSmallImagesAreShown) {
  SpotterPhotos photos(server.base(), http);
  settle(photos, server.url("/p/7.jpg"));
  cairo_surface_t* p = photos.photo(server.url("/p/7.jpg"));
  ASSERT_NE(p, nullptr);
  EXPECT_LE(cairo_image_surface_get_width(p), SpotterPhotos::kMaxSide);
  EXPECT_LE(cairo_image_surface_get_height(p), SpotterPhotos::kMaxSide);

  for (const char* path : {"/big.jpg", "/junk.jpg", "/elsewhere"}) {
    settle(photos, server.url(path));
    EXPECT_TRUE(photos.refused(server.url(path))) << path;
    EXPECT_EQ(photos.photo(server.url(path)), nullptr) << path;
  }

  // Addresses off the photo host are refused before any request.
  const int before = requests.load();
  const std::string others[] = {"http://localhost:" + std::to_string(server.port()) + "/p.jpg",
                                "http://127.0.0.1:1/p.jpg", "ftp://127.0.0.1/p.jpg",
                                "http://user:pw@127.0.0.1:" + std::to_string(server.port()) + "/p.jpg"};
  for (const auto& url : others) {
    EXPECT_FALSE(photos.allowed(url)) << url;
    EXPECT_EQ(photos.photo(url), nullptr);
    EXPECT_TRUE(photos.refused(url));
  }
  for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(requests.load(), before);

  // Outside this machine only https will do.
  SpotterPhotos remote("http://photos.example.org", http);
  EXPECT_FALSE(remote.allowed("http://photos.example.org/p.jpg"));
  SpotterPhotos secure("https://photos.example.org", http);
  EXPECT_TRUE(secure.allowed("https://photos.example.org/p.jpg"));
  EXPECT_FALSE(secure.allowed("https://photos.example.org:8443/p.jpg"));
}

TEST_F(SpotterPhotosTest, DecodingCapsTheSourceSize) {
  EXPECT_TRUE(decodeSpotterPhoto(jpeg(300, 200), 128, 8192));
  EXPECT_FALSE(decodeSpotterPhoto(jpeg(300, 200), 128, 256)) << "larger than the source cap";
  EXPECT_FALSE(decodeSpotterPhoto("GIF89a", 128, 8192));
}

// The mark's centre: the photo when it loaded, the initials on the well colour when it was refused.
TEST_F(SpotterPhotosTest, ARefusedPhotoLeavesTheInitials) {
  SpotterPhotos photos(server.base(), http);
  HvSpotterPosition p;
  p.handle = "Wendy Storm";
  p.photoUrl = server.url("/big.jpg");
  settle(photos, *p.photoUrl);
  ASSERT_TRUE(photos.refused(*p.photoUrl));
  tk::CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 34, 34));
  {
    tk::CairoContext cr(cairo_create(surface.get()));
    paintSpotterPositionMark(cr.get(), 34, 34, p, false, photos.photo(*p.photoUrl));
  }
  cairo_surface_flush(surface.get());
  auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface.get()));
  const int stride = cairo_image_surface_get_stride(surface.get()) / 4;
  int green = 0;
  for (int y = 10; y < 24; ++y) {
    for (int x = 8; x < 26; ++x) {
      const std::uint32_t c = px[y * stride + x];
      const int r = (c >> 16) & 255, g = (c >> 8) & 255;
      green += g > 120 && g > r + 40;  // the initials in spotter green
    }
  }
  EXPECT_GT(green, 5);

  p.photoUrl = server.url("/p/8.jpg");
  settle(photos, *p.photoUrl);
  ASSERT_NE(photos.photo(*p.photoUrl), nullptr);
  {
    tk::CairoContext cr(cairo_create(surface.get()));
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    paintSpotterPositionMark(cr.get(), 34, 34, p, false, photos.photo(*p.photoUrl));
  }
  cairo_surface_flush(surface.get());
  const std::uint32_t mid = px[17 * stride + 17];
  EXPECT_GT(static_cast<int>((mid >> 16) & 255), 180) << "the red photo covers the initials";
}

// The photo mark stands on one soft shadow, 6 px of blur all round and not moved down: as dark
// above the circle as below it, and reaching past what a few hard rings would.
TEST(SpotterPositionMark, APhotoMarkCastsABlurredShadowAllRound) {
  HvSpotterPosition p;
  p.handle = "Wendy Storm";
  p.photoUrl = "https://photos.example/p/8.jpg";
  tk::CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 80));
  {
    tk::CairoContext cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    paintSpotterPositionMark(cr.get(), 80, 80, p, false, nullptr);
  }
  cairo_surface_flush(surface.get());
  auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface.get()));
  const int stride = cairo_image_surface_get_stride(surface.get()) / 4;
  auto grey = [&](int x, int y) { return static_cast<int>((px[y * stride + x] >> 8) & 255); };
  // The circle's radius is 15 about (40, 40): pixels 22 and 57 are both centred 17.5 px from it.
  const int above = grey(40, 22), below = grey(40, 57);
  EXPECT_LT(above, 235);
  EXPECT_LE(std::abs(above - below), 3) << above << " " << below;
  EXPECT_LT(grey(40 - 15 - 6, 40), 252) << "still shadow 6 px out";
  EXPECT_EQ(grey(40 - 15 - 14, 40), 255);
}

// The close control is a button a screen reader and the keyboard reach (focusable, Enter closes);
// the card's mark never reacts.
TEST(SpotterPositionCardTest, OnlyTheCloseButtonReactsFromThePointerOrTheKeyboard) {
  tk::testing::ensureGtk();
  HvSpotterPosition p;
  p.handle = "<b>storm</b>";
  int closes = 0;
  SpotterPositionCard card(p, [&] { ++closes; }, 314.0);
  Gtk::Window window;
  window.add(*Glib::wrap(card.widget()));
  window.show_all();
  testing::pumpUntil([&] { return gtk_widget_get_allocated_width(card.widget()) >= 314; });
  ASSERT_EQ(gtk_widget_get_allocated_width(card.widget()), 314);
  Gtk::Widget* root = Glib::wrap(card.widget());
  Gtk::Widget* close = tk::findByKey(*root, "spotter-position-card/close");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->get_allocated_width(), 22);
  EXPECT_EQ(close->get_allocated_height(), 22);
  EXPECT_EQ(atk_object_get_role(close->get_accessible()->gobj()), ATK_ROLE_PUSH_BUTTON);
  EXPECT_TRUE(close->get_can_focus());
  // The mark: a press there does nothing.
  auto press = [&](Gtk::Widget& w, int x, int y) {
    window.present();
    tk::testing::pump();
    int wx = 0, wy = 0;
    w.translate_coordinates(window, x, y, wx, wy);
    gdk_test_simulate_button(window.get_window()->gobj(), wx, wy, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(window.get_window()->gobj(), wx, wy, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    testing::pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  };
  press(*root, 12 + 17, 11 + 17);
  EXPECT_EQ(closes, 0);
  // The keyboard: focused, Enter closes.
  close->grab_focus();
  tk::testing::pump();
  gdk_test_simulate_key(window.get_window()->gobj(), -1, -1, GDK_KEY_Return, GdkModifierType(0), GDK_KEY_PRESS);
  gdk_test_simulate_key(window.get_window()->gobj(), -1, -1, GDK_KEY_Return, GdkModifierType(0), GDK_KEY_RELEASE);
  EXPECT_TRUE(testing::pumpUntil([&] { return closes == 1; }));
  press(*close, 11, 11);
  EXPECT_EQ(closes, 2);
  window.remove();
}

// On a phone the card is 376 px wide: its sentence takes a second line rather than losing its end
// to an ellipsis, and the card grows to hold it.
TEST(SpotterPositionCardTest, ANarrowCardWrapsItsLinesAndGrowsToHoldThem) {
  tk::testing::ensureGtk();
  HvSpotterPosition p;
  p.handle = "chaser-2";
  SpotterPositionCard card(p, [] {}, std::nullopt);
  Gtk::Widget* root = Glib::wrap(card.widget());
  root->show_all();
  auto heightAt = [&](int width) {
    int min = 0, nat = 0;
    root->get_preferred_height_for_width(width, min, nat);
    return nat;
  };
  EXPECT_GT(heightAt(376), heightAt(700));
  EXPECT_EQ(heightAt(700), heightAt(900)) << "one line each once they fit";
}

}  // namespace
}  // namespace hv
