// The hail measuring screen in real windows of both looks, on JPEGs made here: where the handles
// start, what drags, zoom and pan do, the readout and refusals, what confirm, close and skip
// give, and photos that cannot be opened.
#include "app/screens/spotter/hail_measure/hail_measure_screen.h"

#include <atk/atk.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/screens/spotter/hail_measure/hail_photo_view.h"
#include "app/screens/spotter/report/controls/report_controls.h"
#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "tests/support/pump_until.h"
#include "toolkit/kit/overlay.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const Color kPhotoColour(0xFF4A7A3C);  // a grass green the handles stand out on

struct PhotoDir {
  fs::path dir;
  PhotoDir() {
    char* made = g_dir_make_tmp("hail-measure-XXXXXX", nullptr);
    dir = made;
    g_free(made);
  }
  ~PhotoDir() { fs::remove_all(dir); }
  std::string jpeg(const std::string& name, int w, int h) const {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    gdk_pixbuf_fill(pb, (guint32(kPhotoColour.r()) << 24) | (guint32(kPhotoColour.g()) << 16) |
                            (guint32(kPhotoColour.b()) << 8) | 0xFF);
    const auto path = (dir / name).string();
    EXPECT_TRUE(gdk_pixbuf_save(pb, path.c_str(), "jpeg", nullptr, "quality", "90", nullptr));
    g_object_unref(pb);
    return path;
  }
  std::string file(const std::string& name, const std::string& bytes) const {
    const auto path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

// A real PNG whose header is changed to name width x height (its data no longer fits).
std::string pngNaming(const PhotoDir& dir, std::uint32_t width, std::uint32_t height) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
  gdk_pixbuf_fill(pb, 0x808080FF);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pb, &buffer, &size, "png", nullptr, nullptr));
  g_object_unref(pb);
  std::string bytes(buffer, size);
  g_free(buffer);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((v >> (8 * (3 - i))) & 0xFF);
  };
  put32(16, width);
  put32(20, height);
  std::uint32_t crc = 0xFFFFFFFF;  // over the chunk type and data of IHDR
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= static_cast<unsigned char>(bytes[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  put32(29, ~crc);
  return bytes;
}

bool near(Color a, Color b, int tolerance) {
  return std::abs(a.r() - b.r()) <= tolerance && std::abs(a.g() - b.g()) <= tolerance &&
         std::abs(a.b() - b.b()) <= tolerance;
}

struct Size {
  int w, h;
};

struct Measuring {
  PhotoDir photos;
  std::unique_ptr<testing::ControlWindow> win;
  tk::OverlayHost* overlay = nullptr;
  Gtk::Box* base = nullptr;
  int results = 0;
  std::optional<HvHailMeasurement> result;

  void open(const testing::Look& look, Size size, HvHailMeasureKind kind, const std::string& path,
            std::optional<HvArMeasurement> ar = std::nullopt) {
    win = std::make_unique<testing::ControlWindow>(
        look,
        [this, size] {
          overlay = Gtk::make_managed<tk::OverlayHost>();
          base = tk::column(0);
          overlay->setContent(*base);
          overlay->set_size_request(size.w, size.h);
          return overlay;
        },
        size.w, size.h, 0, 0);
    ASSERT_TRUE(measureHailPhoto(*base, kind, path, [this](std::optional<HvHailMeasurement> m) {
      ++results;
      result = std::move(m);
    }, ar));
    testing::pump();
  }
  HailMeasureScreen* screen() {
    return dynamic_cast<HailMeasureScreen*>(tk::findByKey(*win->window, "hv.hail.measure"));
  }
  HailPhotoView& view() { return *screen()->photoView(); }
  // Loaded, and every handle control centred on its point.
  bool settled() {
    auto* s = screen();
    if (!s || !s->loaded() || !s->photoView()) return false;
    for (int i = 0; i < 4; ++i) {
      auto* h = s->photoView()->handle(i);
      if (!h->get_visible()) continue;
      const auto want = s->photoView()->toScreen(s->input().handles[i]);
      int x = 0, y = 0;
      if (!h->translate_coordinates(*s->photoView(), 0, 0, x, y)) return false;
      if (std::abs(x + 24 - want.x) > 1 || std::abs(y + 24 - want.y) > 1) return false;
    }
    return true;
  }
  void waitSettled() { ASSERT_TRUE(testing::pumpUntil([&] { return settled(); }, 60s)); }
  bool shows(const std::string& text) { return testing::showsText(*win->window, text); }
  bool showsPart(const std::string& part) {
    for (const auto& t : testing::cardTexts(*win->window))
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
  // The handle's centre in window coordinates.
  std::pair<int, int> centreOf(int index) {
    auto [x, y] = win->originOf(*view().handle(index));
    return {x + 24, y + 24};
  }

  // Pointer events as the handle would get them, in root coordinates (fractions allowed).
  static void send(Gtk::Widget& w, GdkEventType type, double x, double y) {
    GdkEvent* e = gdk_event_new(type);
    GdkWindow* gw = w.get_window()->gobj();
    if (type == GDK_MOTION_NOTIFY) {
      e->motion.window = GDK_WINDOW(g_object_ref(gw));
      e->motion.x = e->motion.x_root = x;
      e->motion.y = e->motion.y_root = y;
    } else {
      e->button.window = GDK_WINDOW(g_object_ref(gw));
      e->button.button = 1;
      e->button.x = e->button.x_root = x;
      e->button.y = e->button.y_root = y;
    }
    gtk_widget_event(w.gobj(), e);
    gdk_event_free(e);
  }
  // Drags a handle so its photo point moves by (dx, dy) photo pixels; `during` runs while held.
  void dragHandle(int index, double dx, double dy, const std::function<void()>& during = nullptr) {
    auto& h = *view().handle(index);
    const double s = view().displayScale();
    send(h, GDK_BUTTON_PRESS, 500, 500);
    send(h, GDK_MOTION_NOTIFY, 500 + dx * s / 2, 500 + dy * s / 2);
    send(h, GDK_MOTION_NOTIFY, 500 + dx * s, 500 + dy * s);
    testing::pump();
    if (during) during();
    send(h, GDK_BUTTON_RELEASE, 500 + dx * s, 500 + dy * s);
    testing::pump();
  }
  // Moves a handle to a photo point.
  void placeHandle(int index, double x, double y) {
    const auto at = screen()->input().handles[index];
    dragHandle(index, x - at.x, y - at.y);
  }
  void tap(std::string_view key) {
    auto* s = dynamic_cast<tk::Surface*>(tk::findByKey(*win->window, key));
    ASSERT_TRUE(s) << key;
    s->activate();
    testing::pump();
  }
};

constexpr Size kSizes[] = {{1280, 720}, {400, 800}};

// On 4000 x 3000 the handles start where the screen places them, drawn in their colours over the
// photo, and the default pairs already measure (reference 600 px across a quarter, stone 720 px).
TEST(HailMeasureScreen, StartsWithTheDefaultHandlesInBothLooksAndSizes) {
  for (const auto* look : testing::kBothLooks) {
    for (const Size size : kSizes) {
      SCOPED_TRACE(std::string(look->name) + " " + std::to_string(size.w));
      Measuring m;
      m.open(*look, size, HvHailMeasureKind::coin, m.photos.jpeg("big.jpg", 4000, 3000));
      m.waitSettled();
      const auto& h = m.screen()->input().handles;
      const HvHailPoint want[] = {{720, 1920}, {1320, 1920}, {2080, 1140}, {2800, 1140}};
      for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(h[i].x, want[i].x, 1e-9) << i;
        EXPECT_NEAR(h[i].y, want[i].y, 1e-9) << i;
      }
      EXPECT_TRUE(m.shows("Measure the stone"));
      EXPECT_TRUE(m.shows("Use 1.25 in"));
      const auto snap = m.win->snap();
      const Color accent =
          look->classic ? HvColors::accent() : RefreshPalette::standard(look->palette, HvBrightness::dark).primary;
      for (int i = 0; i < 4; ++i) {
        auto [cx, cy] = m.centreOf(i);
        EXPECT_EQ(snap.at(cx + 9, cy), i < 2 ? accent : Color(0xFFE79C3C)) << i;
        EXPECT_EQ(snap.at(cx, cy), i < 2 ? accent : Color(0xFFE79C3C)) << i;
        // Between ring and dot the photo shows.
        EXPECT_TRUE(near(snap.at(cx + 5, cy - 5), kPhotoColour, 12)) << i;
      }
      // The photo fills the area's middle; the classic readout card has its plain border.
      auto [vx, vy] = m.win->originOf(m.view());
      EXPECT_TRUE(near(snap.at(vx + m.view().get_allocated_width() / 2, vy + m.view().get_allocated_height() / 2),
                       kPhotoColour, 12));
      if (look->classic) {
        auto& card = m.win->byKey("hv.hail.measure.readout");
        auto [x, y] = m.win->originOf(card);
        EXPECT_EQ(snap.at(x + card.get_allocated_width() / 2, y), HvColors::neutral800());
      }
    }
  }
}

// A 200-px quarter and a 300-px stone read 1.5 in; a 200-px stone 1 in with the near-severe
// note; the loupe follows the dragged handle, below it near the top and whole at the sides;
// confirm gives the stone points as fractions of the photo.
TEST(HailMeasureScreen, DragsMeasureAndConfirmGivesFractions) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Measuring m;
    m.open(*look, {1280, 720}, HvHailMeasureKind::coin, m.photos.jpeg("big.jpg", 4000, 3000));
    m.waitSettled();
    m.placeHandle(1, 920, 1920);
    m.placeHandle(3, 2380, 1140);
    auto st = m.screen()->state();
    EXPECT_NEAR(st.referencePx, 200, 1e-6);
    EXPECT_NEAR(st.stonePx, 300, 1e-6);
    EXPECT_TRUE(m.shows("Use 1.5 in"));
    EXPECT_TRUE(m.showsPart("1.32 to 1.55 in"));
    EXPECT_FALSE(m.showsPart("Near the severe threshold"));

    m.placeHandle(3, 2280, 1140);
    EXPECT_TRUE(m.shows("Use 1 in"));
    EXPECT_TRUE(m.showsPart("Near the severe threshold"));

    // Near the top the loupe sits below the handle; at the left edge it stays whole.
    m.placeHandle(2, 2, 6);
    ASSERT_TRUE(testing::pumpUntil([&] { return m.settled(); }));
    m.dragHandle(2, 0, 0, [&] {
      testing::pumpUntil([&] { return m.settled(); });
      auto* loupe = m.view().loupe();
      ASSERT_TRUE(loupe->get_visible());
      int lx = 0, ly = 0;
      ASSERT_TRUE(loupe->translate_coordinates(m.view(), 0, 0, lx, ly));
      const auto at = m.view().toScreen(m.screen()->input().handles[2]);
      EXPECT_GT(ly + 58, at.y);
      EXPECT_GE(lx, 0);
      EXPECT_LE(lx + 116, m.view().get_allocated_width());
      const auto snap = m.win->snap();
      auto [wx, wy] = m.win->originOf(*loupe);
      EXPECT_EQ(snap.at(wx + 58 + 56, wy + 58), Color(0xFFE79C3C));  // the ring
      EXPECT_TRUE(near(snap.at(wx + 58 + 30, wy + 58 + 20), kPhotoColour, 12));  // the photo, magnified
    });
    EXPECT_FALSE(m.view().loupe()->get_visible());

    m.placeHandle(2, 2080, 1140);
    m.placeHandle(3, 2380, 1140);
    m.tap("hv.hail.measure.confirm");
    ASSERT_EQ(m.results, 1);
    ASSERT_TRUE(m.result);
    EXPECT_EQ(m.result->method, HvHailMethod::coin);
    EXPECT_EQ(m.result->reference, std::string(hailCoinSlug(HvHailCoin::quarter)));
    EXPECT_DOUBLE_EQ(m.result->inches, 1.5);
    EXPECT_NEAR(m.result->stonePoints[0].x, 2080.0 / 4000, 1e-9);
    EXPECT_NEAR(m.result->stonePoints[0].y, 1140.0 / 3000, 1e-9);
    EXPECT_NEAR(m.result->stonePoints[1].x, 2380.0 / 4000, 1e-9);
    ASSERT_TRUE(m.result->referencePoints);
    EXPECT_NEAR((*m.result->referencePoints)[1].x, 920.0 / 4000, 1e-9);
    EXPECT_EQ(m.overlay->modalCount(), 0u);
  }
}

// Refusals as the spotter sees them, and a confirm asked for in code while one stands does
// nothing; close and skip after a complete measurement give none.
TEST(HailMeasureScreen, RefusesAndClosesWithoutAResult) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    {
      Measuring m;
      m.open(*look, {400, 800}, HvHailMeasureKind::coin, m.photos.jpeg("big.jpg", 4000, 3000));
      m.waitSettled();
      m.placeHandle(1, 720 + 79.9, 1920);
      EXPECT_TRUE(m.showsPart("only 80 pixels"));
      EXPECT_TRUE(m.shows("Use this size"));
      m.screen()->confirm();
      EXPECT_EQ(m.results, 0);
      m.placeHandle(1, 1320, 1920);
      m.placeHandle(3, 2080 + 7.99, 1140);
      EXPECT_TRUE(m.shows("Drag the stone handles to its two ends."));
      if (look->classic) {
        const auto snap = m.win->snap();
        auto& card = m.win->byKey("hv.hail.measure.readout");
        auto [x, y] = m.win->originOf(card);
        EXPECT_EQ(snap.at(x + card.get_allocated_width() / 2, y), reportWarningAmber());
      }
      m.placeHandle(3, 2800, 1140);
      EXPECT_TRUE(m.shows("Use 1.25 in"));
      m.tap("hv.hail.measure.skip");
      EXPECT_EQ(m.results, 1);
      EXPECT_FALSE(m.result);
    }
    {
      Measuring m;
      m.open(*look, {1280, 720}, HvHailMeasureKind::coin, m.photos.jpeg("big.jpg", 4000, 3000));
      m.waitSettled();
      m.tap("hv.hail.measure.close");
      EXPECT_EQ(m.results, 1);
      EXPECT_FALSE(m.result);
      EXPECT_EQ(m.overlay->modalCount(), 0u);
    }
    {
      Measuring m;
      m.open(*look, {1280, 720}, HvHailMeasureKind::coin, m.photos.jpeg("big.jpg", 4000, 3000));
      m.waitSettled();
      GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
      auto& handle = *m.view().handle(2);  // a key goes to the focused control and bubbles up
      handle.grab_focus();
      e->key.window = GDK_WINDOW(g_object_ref(handle.get_window()->gobj()));
      e->key.keyval = GDK_KEY_Escape;
      gtk_propagate_event(GTK_WIDGET(handle.gobj()), e);
      gdk_event_free(e);
      testing::pump();
      EXPECT_EQ(m.results, 1);
      EXPECT_FALSE(m.result);
    }
  }
}

// Ruler mode: the typed distance, only digits and a point, the unit chips, and a stone just
// over 12 inches refused.
TEST(HailMeasureScreen, RulerDistanceAndUnits) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Measuring m;
    m.open(*look, {1280, 720}, HvHailMeasureKind::ruler, m.photos.jpeg("big.jpg", 4000, 3000));
    m.waitSettled();
    auto* field = m.screen()->rulerField();
    ASSERT_TRUE(field);
    for (const char* typed : {"", "0", "."}) {
      field->set_text(typed);
      testing::pump();
      EXPECT_TRUE(m.shows("Enter the distance between the two ruler marks.")) << typed;
    }
    field->set_text("");
    int at = 0;
    field->insert_text("2a", 2, at);
    EXPECT_EQ(field->get_text(), "");  // the letter refuses the whole insertion
    field->insert_text("2", 1, at);
    testing::pump();
    EXPECT_NEAR(*m.screen()->state().rulerMm, 50.8, 1e-9);
    m.tap("hv.hail.measure.unit.cm");
    EXPECT_TRUE(m.screen()->input().centimetres);
    EXPECT_NEAR(*m.screen()->state().rulerMm, 20, 1e-9);
    // 10 cm over 600 px; a stone of 12.01 in is 1830.32 px.
    field->set_text("10");
    testing::pump();
    m.placeHandle(3, 2080 + 12.01 * 25.4 / 100 * 600, 1140);
    EXPECT_TRUE(m.showsPart("That is over 12 inches"));
    m.placeHandle(3, 2080 + 11.9 * 25.4 / 100 * 600, 1140);
    EXPECT_TRUE(m.shows("Use 12 in"));
    m.tap("hv.hail.measure.confirm");
    ASSERT_TRUE(m.result);
    EXPECT_EQ(m.result->method, HvHailMethod::ruler);
    EXPECT_EQ(m.result->reference, "ruler");
    EXPECT_NEAR(*m.result->referenceMm, 100, 1e-9);
  }
}

// AR mode: the reference pair is not shown, the stone handles start on the AR points, a drag that
// moves nothing adjusts nothing, a key press on a handle does; handles are named for assistive
// technology by their labels.
TEST(HailMeasureScreen, ArModeHandlesAndKeys) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Measuring m;
    HvArMeasurement ar;
    ar.method = HvHailMethod::lidar;
    ar.frameWidthPx = 2000;
    ar.stonePoints = std::array<HvHailPoint, 2>{HvHailPoint{0.5, 0.5}, HvHailPoint{0.6, 0.5}};
    ar.mmPerPx = 0.05;
    ar.sizeMm = 30;
    ar.uncertaintyMm = 1;
    ar.distanceM = 0.35;
    m.open(*look, {1280, 720}, HvHailMeasureKind::ar, m.photos.jpeg("big.jpg", 4000, 3000), ar);
    m.waitSettled();
    EXPECT_TRUE(m.shows("Check the measurement"));
    EXPECT_FALSE(m.view().handle(0)->get_visible());
    EXPECT_TRUE(m.view().handle(2)->get_visible());
    EXPECT_NEAR(m.screen()->input().handles[2].x, 2000, 1e-9);
    EXPECT_NEAR(m.screen()->input().handles[3].x, 2400, 1e-9);
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(m.view().handle(3)->gobj()))),
                 "Stone, second end");
    EXPECT_TRUE(m.shows("Measured in AR with LiDAR from 35 cm away."));
    m.dragHandle(3, 0, 0);
    EXPECT_FALSE(m.screen()->input().adjusted);
    EXPECT_TRUE(m.shows("Use 1.25 in"));  // the AR size, 30 mm

    GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
    auto& h = *m.view().handle(3);
    e->key.window = GDK_WINDOW(g_object_ref(h.get_window()->gobj()));
    e->key.keyval = GDK_KEY_Right;
    gtk_widget_event(GTK_WIDGET(h.gobj()), e);
    gdk_event_free(e);
    testing::pump();
    EXPECT_NEAR(m.screen()->input().handles[3].x, 2400 + 1 / m.view().displayScale(), 1e-9);
    EXPECT_TRUE(m.screen()->input().adjusted);
    EXPECT_TRUE(m.shows("Measured in AR with LiDAR from 35 cm away. Adjusted by hand."));
    m.tap("hv.hail.measure.confirm");
    ASSERT_TRUE(m.result);
    EXPECT_EQ(m.result->method, HvHailMethod::lidar);
    EXPECT_EQ(m.result->device, "linux");
    EXPECT_TRUE(m.result->adjusted);
    EXPECT_FALSE(m.result->referencePoints);
  }
}

// Wheel zoom keeps the photo point under the pointer still; a drag on the photo pans; a handle
// drag after zooming moves the point by the pointer's movement over the larger scale.
TEST(HailMeasureScreen, WheelZoomsAboutThePointerAndDragPans) {
  Measuring m;
  m.open(testing::kClassicDark, {1280, 720}, HvHailMeasureKind::coin, m.photos.jpeg("big.jpg", 4000, 3000));
  m.waitSettled();
  auto& v = m.view();
  const HvHailPoint stone = m.screen()->input().handles[2];
  const auto before = v.toScreen(stone);
  const double scale = v.displayScale();
  Gtk::EventBox* input = nullptr;
  for (auto* c : v.get_children())
    if (auto* box = dynamic_cast<Gtk::EventBox*>(c); box && !dynamic_cast<HailHandle*>(c)) input = box;
  ASSERT_TRUE(input);
  for (int i = 0; i < 3; ++i) {
    GdkEvent* e = gdk_event_new(GDK_SCROLL);
    e->scroll.window = GDK_WINDOW(g_object_ref(input->get_window()->gobj()));
    e->scroll.direction = GDK_SCROLL_UP;
    e->scroll.x = before.x;
    e->scroll.y = before.y;
    gtk_widget_event(GTK_WIDGET(input->gobj()), e);
    gdk_event_free(e);
  }
  EXPECT_NEAR(v.zoom(), std::pow(1.15, 3), 1e-9);
  const auto after = v.toScreen(stone);
  EXPECT_NEAR(after.x, before.x, 1e-6);
  EXPECT_NEAR(after.y, before.y, 1e-6);

  Measuring::send(*input, GDK_BUTTON_PRESS, 300, 300);
  Measuring::send(*input, GDK_MOTION_NOTIFY, 320, 290);
  Measuring::send(*input, GDK_BUTTON_RELEASE, 320, 290);
  const auto panned = v.toScreen(stone);
  EXPECT_NEAR(panned.x - after.x, 20, 1e-6);
  EXPECT_NEAR(panned.y - after.y, -10, 1e-6);

  auto& h = *v.handle(3);
  const auto start = m.screen()->input().handles[3];
  Measuring::send(h, GDK_BUTTON_PRESS, 100, 100);
  Measuring::send(h, GDK_MOTION_NOTIFY, 130, 100);
  Measuring::send(h, GDK_BUTTON_RELEASE, 130, 100);
  EXPECT_NEAR(m.screen()->input().handles[3].x - start.x, 30 / (scale * std::pow(1.15, 3)), 1e-6);
}

// A file that is not a photo, and a header that names more than 100 megapixels, are refused
// before any decoding; confirm stays disabled and skip gives none.
TEST(HailMeasureScreen, PhotosThatCannotBeOpened) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    PhotoDir dir;
    for (const auto& path : {dir.file("notes.txt", "Hail the size of golf balls\n"),
                             dir.file("huge.png", pngNaming(dir, 20000, 6000)), dir.jpeg("tiny.jpg", 2, 2) + ".gone"}) {
      SCOPED_TRACE(path);
      Measuring m;
      m.open(*look, {400, 800}, HvHailMeasureKind::coin, path);
      ASSERT_TRUE(testing::pumpUntil([&] { return m.screen() && m.screen()->failed(); }, 60s));
      testing::pump();
      EXPECT_TRUE(m.shows("The photo could not be opened."));
      EXPECT_TRUE(m.shows("Use this size"));
      m.screen()->confirm();
      EXPECT_EQ(m.results, 0);
      m.tap("hv.hail.measure.skip");
      EXPECT_EQ(m.results, 1);
      EXPECT_FALSE(m.result);
    }
  }
  // The header names its size, which alone refuses it; a real 4000 x 3000 photo is well under.
  PhotoDir dir;
  const auto huge = dir.file("huge.png", pngNaming(dir, 20000, 6000));
  int w = 0, h = 0;
  ASSERT_TRUE(gdk_pixbuf_get_file_info(huge.c_str(), &w, &h));
  EXPECT_EQ(w, 20000);
  EXPECT_FALSE(decodeHailPhoto(huge));
  EXPECT_TRUE(decodeHailPhoto(PhotoDir().jpeg("ok.jpg", 4000, 3000)));
}

// A decode that ends after the screen closed is dropped: the screen takes no photo and its
// caller hears only the close.
TEST(HailMeasureScreen, DecodeEndingAfterCloseIsDropped) {
  testing::ensureGtk();
  PhotoDir dir;
  const auto path = dir.jpeg("big.jpg", 4000, 3000);
  tk::ThreadPool pool(1);
  int results = 0;
  auto* screen = new HailMeasureScreen(
      {.kind = HvHailMeasureKind::coin, .path = path, .onDone = [&](auto m) { results += 1 + (m ? 10 : 0); }, .pool = &pool});
  screen->dismiss();
  // One thread runs jobs in order and hands results back in order: once this one is back, the
  // decode's result has been delivered or dropped.
  bool after = false;
  pool.submit([] { return 0; }, [&](int) { after = true; });
  ASSERT_TRUE(testing::pumpUntil([&] { return after; }, 60s));
  EXPECT_FALSE(screen->loaded());
  EXPECT_FALSE(screen->failed());
  EXPECT_EQ(results, 1);
  delete screen;
}

}  // namespace
}  // namespace hv
