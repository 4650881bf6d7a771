// The photo steps of both looks in real windows at both sizes, over a real spotter session whose
// picker copies JPEGs made here into its photo folder, and the real hail measuring screen: what
// choosing a file does in own and relayed hail reports, measuring and what it writes, a photo
// replaced while measuring, the refreshed limit of 3, the classic options, a photo that cannot be
// shown, storm photos with their heading check, and filing with a measured photo.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <fstream>

#include "app/models/geo.h"
#include "app/screens/spotter/hail_measure/hail_measure_screen.h"
#include "app/screens/spotter/hail_measure/hail_photo_view.h"
#include "app/screens/spotter/report/controls/report_controls.h"
#include "app/screens/spotter/report/photo/report_actions.h"
#include "app/screens/spotter/report/photo/report_photo.h"
#include "app/screens/spotter/report/refresh/refresh_parts.h"
#include "app/screens/spotter/report/step_views.h"
#include "tests/app/screens/spotter/report/report_test_page.h"
#include "tests/app/screens/spotter/report/wizard_fixture.h"
#include "tests/app/screens/spotter/report_world.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::kWait;
using testing::pumpUntil;
using E = HvEventType;
namespace fs = std::filesystem;

const Color kRed(0xFFE03010);  // what redJpeg fills with

bool near(Color a, Color b, int tolerance = 14) {
  return std::abs(a.r() - b.r()) <= tolerance && std::abs(a.g() - b.g()) <= tolerance &&
         std::abs(a.b() - b.b()) <= tolerance;
}

std::string label(const testing::Look& look, testing::PageSize size) {
  return std::string(look.name) + " " + std::to_string(size.w) + "x" + std::to_string(size.h);
}

struct Photos {
  testing::ReportWorld world;
  std::unique_ptr<HvReportWizard> wizard;
  int made = 0;

  ~Photos() { world.win.reset(); }  // the views go before the wizard they listen to

  // A JPEG of the user's own, outside the photo folder, that the picker will give next.
  std::string pickNext(int w = 1600, int h = 1200) {
    const auto path = world.photos.dir.parent_path() / ("picked-" + std::to_string(made++) + ".jpg");
    std::ofstream(path, std::ios::binary) << testing::redJpeg(w, h);
    world.picked = path.string();
    return world.picked;
  }
  // The wizard's photo step alone, as the shell would make it for that size.
  void open(const testing::Look& look, testing::PageSize size, HvReportMode mode, E type,
            const std::function<void(HvReportWizard&)>& before = {}) {
    world.win.reset();
    wizard = std::make_unique<HvReportWizard>(
        world.clock, HvReportWizard::Options{.startPoint = HvLatLng{41.6, -93.6}, .mode = mode,
                                             .standing = testing::relayStanding(),
                                             .zone = HvTimeZone::named("America/Chicago")});
    wizard->setType(type);
    if (before) before(*wizard);
    const bool wide = size.w >= 900 && size.h >= 600;
    world.show(look, size, [this, classic = look.classic, wide] {
      const ReportStepArgs args{.wizard = *wizard, .wide = wide};
      return classic ? makeClassicStepView(HvReportStep::photo, args) : makeRefreshStepView(HvReportStep::photo, args);
    });
  }
  // Taps the control that adds a file: the classic file option while there is no photo, else the
  // refreshed add button.
  void choose(const testing::Look& look) { world.tap(look.classic ? "wizard-photo-file" : "wizard-photo-add"); }

  HailMeasureScreen* measuring() { return dynamic_cast<HailMeasureScreen*>(world.key("hv.hail.measure")); }
  bool measuringOpen() {
    auto* s = measuring();
    return s && s->loaded() && s->photoView() && s->photoView()->displayScale() > 0;
  }
  // Spans the coin and the stone by dragging the second handle of each pair (photo pixels).
  void span(double coinPx, double stonePx) {
    ASSERT_TRUE(pumpUntil([&] { return measuringOpen(); }, kWait));
    const auto& h = measuring()->input().handles;
    // The view is asked for anew each time: the screen may make its photo area anew on a change,
    // and a new one moves nothing before it has its size.
    const auto moveBy = [&](int i, double dx) {
      ASSERT_TRUE(pumpUntil([&] { return measuringOpen(); }, kWait));
      auto* v = measuring()->photoView();
      v->beginDrag(i);
      v->dragBy(i, dx * v->displayScale(), 0);
      v->endDrag();
      testing::pump();
    };
    moveBy(1, h[0].x + coinPx - h[1].x);
    moveBy(3, h[2].x + stonePx - h[3].x);
    EXPECT_NEAR(h[1].x - h[0].x, coinPx, 0.5);
    EXPECT_NEAR(h[3].x - h[2].x, stonePx, 0.5);
  }
  std::string text(std::string_view k) {
    auto* t = dynamic_cast<tk::Text*>(world.key(k));
    return t ? t->text() : "";
  }
  std::string spoken(std::string_view k) {
    auto* w = world.key(k);
    const auto* s = w ? tk::semanticsOf(*w) : nullptr;
    return s ? s->label : "";
  }
  bool tappable(std::string_view k) {
    auto* s = dynamic_cast<tk::Surface*>(world.key(k));
    return s && s->tappable();
  }
  bool shown(const std::string& path) {
    return pumpUntil([&] {
      auto* p = dynamic_cast<ReportPhoto*>(world.key("wizard-photo-preview"));
      return p && p->path() == path && p->shown() != ReportPhoto::Shown::loading;
    }, kWait);
  }
};

HvWizardPhoto photoAt(const std::string& path, std::optional<HvLatLng> at = std::nullopt) {
  return std::make_shared<const HvSpotterPhoto>(HvSpotterPhoto{.path = path, .point = at});
}

// Hail of one's own: a file opens measuring at once; 200 px of quarter and 300 px of stone make
// 1.5 in, which the step shows as the badge or the tile's tag, and the button turns to measuring
// again. The chosen file is shown from the photo folder's copy.
TEST(PhotoSteps, OwnHailFileOpensMeasuringAndWritesTheSize) {
  for (const auto* look : testing::kBothLooks) {
    for (const auto size : testing::kPageSizes) {
      SCOPED_TRACE(label(*look, size));
      Photos t;
      t.open(*look, size, HvReportMode::self, E::hail);
      EXPECT_FALSE(t.world.key("wizard-photo-measure"));
      t.pickNext();
      t.choose(*look);
      ASSERT_TRUE(pumpUntil([&] { return t.measuringOpen(); }, kWait)) << "measuring did not open";
      ASSERT_TRUE(t.wizard->photo());
      EXPECT_EQ(fs::path(t.wizard->photo()->path).parent_path(), t.world.photos.dir);
      EXPECT_EQ(t.measuring()->input().kind, HvHailMeasureKind::coin);
      t.span(200, 300);
      t.measuring()->confirm();
      ASSERT_TRUE(pumpUntil([&] { return t.wizard->measured() && !t.measuring(); }, kWait));
      EXPECT_EQ(t.wizard->magnitude(), 1.5);
      EXPECT_TRUE(t.wizard->magnitudeMeasured());
      testing::pump();
      if (look->classic) {
        EXPECT_EQ(t.spoken("wizard-photo-badge"), "Measured 1.5 in against a quarter · writes the size");
        ASSERT_TRUE(t.shown(t.wizard->photo()->path));
        EXPECT_TRUE(near(t.world.centreOf("wizard-photo-preview"), kRed)) << "the photo is not drawn";
      } else {
        EXPECT_EQ(t.text("wizard-photo-tile-main-tag"), "Stone · 1.5 in, quarter");
        EXPECT_EQ(t.spoken("wizard-photo-tile-main"), "Photo, Stone · 1.5 in, quarter");
        EXPECT_TRUE(pumpUntil([&] { return near(t.world.centreOf("wizard-photo-tile-main"), kRed); }, kWait));
      }
      EXPECT_TRUE(t.world.shows("Measure again"));
    }
  }
}

// A relay's photo is only attached; measuring is against a ruler, with its help line until a
// measurement is taken. Extra photos after the first are never measured.
TEST(PhotoSteps, RelayHailAttachesAndMeasuresAgainstARuler) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Photos t;
    t.open(*look, testing::kPageSizes[0], HvReportMode::relay, E::hail);
    EXPECT_TRUE(t.world.shows(look->classic ? "Choose the photo the spotter sent" : "Choose a photo file"));
    t.pickNext();
    t.choose(*look);
    ASSERT_TRUE(pumpUntil([&] { return t.wizard->photo() != nullptr; }, kWait));
    ASSERT_TRUE(t.world.waitFor("wizard-photo-measure"));
    EXPECT_FALSE(t.measuring());
    EXPECT_TRUE(t.world.shows("Measure against a ruler in the photo"));
    EXPECT_TRUE(t.world.key("wizard-photo-ruler-help"));
    t.world.tap("wizard-photo-measure");
    ASSERT_TRUE(pumpUntil([&] { return t.measuringOpen(); }, kWait));
    EXPECT_EQ(t.measuring()->input().kind, HvHailMeasureKind::ruler);
    t.measuring()->rulerField()->set_text("1");  // an inch between the marks
    t.span(200, 300);
    t.measuring()->confirm();
    ASSERT_TRUE(pumpUntil([&] { return t.wizard->measured() && !t.measuring(); }, kWait));
    EXPECT_EQ(t.wizard->magnitude(), 1.5);
    testing::pump();
    EXPECT_TRUE(t.world.shows("Measure again"));
    EXPECT_FALSE(t.world.key("wizard-photo-ruler-help"));
    if (!look->classic) {
      EXPECT_EQ(t.text("wizard-photo-tile-main-tag"), "Stone · 1.5 in, ruler");
      t.pickNext();
      t.world.tap("wizard-photo-add");
      ASSERT_TRUE(pumpUntil([&] { return t.wizard->extraPhotos().size() == 1; }, kWait));
      EXPECT_FALSE(t.measuring());
      EXPECT_EQ(t.text("wizard-photo-tile-extra-0-tag"), "From library");
    }
  }
}

// The photo replaced, or removed, while the measuring screen is open: what comes back is dropped.
TEST(PhotoSteps, PhotoReplacedWhileMeasuringDropsTheMeasurement) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    for (const bool remove : {false, true}) {
      Photos t;
      t.open(*look, testing::kPageSizes[1], HvReportMode::self, E::hail);
      t.pickNext();
      t.choose(*look);
      ASSERT_TRUE(pumpUntil([&] { return t.measuringOpen(); }, kWait));
      const auto other = photoAt(t.wizard->photo()->path);  // an equal photo is still another photo
      t.wizard->setPhoto(remove ? nullptr : other);
      t.span(200, 300);
      t.measuring()->confirm();
      ASSERT_TRUE(pumpUntil([&] { return !t.measuring(); }, kWait));
      testing::pump();
      EXPECT_FALSE(t.wizard->measured());
      EXPECT_EQ(t.wizard->magnitude(), std::nullopt);
      EXPECT_EQ(t.wizard->photo(), remove ? nullptr : other);
    }
  }
}

// Refreshed: each file is a tile; with 3 the add button goes, a fourth is never added, removing
// one brings the button back. The tiles stand 3 to a row when wide, 2 otherwise.
TEST(PhotoSteps, RefreshedHoldsAtMostThreePhotos) {
  for (const auto size : testing::kPageSizes) {
    SCOPED_TRACE(size.w);
    Photos t;
    t.open(testing::kLight, size, HvReportMode::self, E::tornado);
    EXPECT_FALSE(t.world.key("wizard-photo-tile-main"));
    EXPECT_TRUE(t.world.key("wizard-photo-camera-note"));
    for (int i = 0; i < 3; ++i) {
      t.pickNext();
      t.world.tap("wizard-photo-add");
      ASSERT_TRUE(pumpUntil([&] { return t.wizard->extraPhotos().size() + 1 == static_cast<std::size_t>(i + 1); }, kWait));
    }
    EXPECT_FALSE(t.measuring());
    ASSERT_TRUE(pumpUntil([&] { return !t.world.key("wizard-photo-add"); }, kWait));
    EXPECT_EQ(t.text("wizard-photo-tile-main-tag"), "From library");
    EXPECT_EQ(t.spoken("wizard-photo-tile-extra-1"), "Photo, From library");
    auto* tiles = dynamic_cast<RefreshGrid*>(t.world.key("wizard-photo-tiles"));
    ASSERT_TRUE(tiles);
    EXPECT_EQ(tiles->rows(), size.w >= 900 ? 1 : 2);
    // The action itself refuses a fourth, whoever asks.
    t.pickNext();
    Gtk::Widget* context = t.world.key("wizard-photo-tiles");
    tk::runUntilDone(addReportLibraryPhoto(*context, *t.wizard));
    EXPECT_EQ(t.wizard->extraPhotos().size(), 2u);
    const auto second = t.wizard->extraPhotos()[0].photo;
    t.world.tap("wizard-photo-tile-extra-0-remove");
    EXPECT_EQ(t.wizard->extraPhotos().size(), 1u);
    EXPECT_NE(t.wizard->extraPhotos()[0].photo, second);
    EXPECT_TRUE(t.world.waitFor("wizard-photo-add"));
    t.world.tap("wizard-photo-tile-main-remove");
    EXPECT_FALSE(t.wizard->photo());
  }
}

// Classic optional form: the file option and the camera option side by side 3 to 2 when wide,
// one above the other otherwise; the camera can never be pressed; a chosen file shows with the
// sent-by-the-spotter line; "Remove" clears the main and the storm photo.
TEST(PhotoSteps, ClassicOptionalFormArrangementCameraAndRemove) {
  for (const auto size : testing::kPageSizes) {
    SCOPED_TRACE(size.w);
    Photos t;
    t.open(testing::kClassicDark, size, HvReportMode::self, E::treeDown);
    EXPECT_TRUE(t.world.shows("Add a photo?"));
    EXPECT_TRUE(t.world.shows("Optional for tree down. Only if it was safe to take."));
    ASSERT_TRUE(t.world.waitFor("wizard-photo-camera"));
    Gtk::Widget* file = t.world.key("wizard-photo-file");
    Gtk::Widget* camera = t.world.key("wizard-photo-camera");
    const auto [fx, fy] = t.world.win->originOf(*file);
    const auto [cx, cy] = t.world.win->originOf(*camera);
    if (size.w >= 900) {
      EXPECT_EQ(fy, cy);
      EXPECT_NEAR(double(file->get_allocated_width()) / camera->get_allocated_width(), 1.5, 0.02);
      EXPECT_NEAR(cx - (fx + file->get_allocated_width()), 10, 1);
      EXPECT_GE(file->get_allocated_height(), 120);
    } else {
      EXPECT_EQ(fx, cx);
      EXPECT_EQ(cy, fy + file->get_allocated_height() + 8);
      EXPECT_GE(file->get_allocated_height(), 96);
    }
    t.pickNext();
    EXPECT_FALSE(t.tappable("wizard-photo-camera"));
    dynamic_cast<tk::Surface*>(camera)->activate();
    testing::pump();
    t.world.tap("wizard-photo-file");
    ASSERT_TRUE(pumpUntil([&] { return t.wizard->photo() != nullptr; }, kWait));
    // One pick, one copy: the camera started none.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.world.photos.dir), fs::directory_iterator()), 1);
    EXPECT_FALSE(t.measuring());
    ASSERT_TRUE(t.world.waitFor("wizard-photo-sent-help"));
    EXPECT_EQ(t.text("wizard-photo-sent-help"), "Sent by the spotter. No heading check: it was not taken in the app.");
    EXPECT_FALSE(t.world.key("wizard-photo-camera"));
    t.wizard->setStormPhoto(photoAt(t.pickNext()), 90);
    testing::pump();
    t.world.tap("wizard-photo-remove");
    EXPECT_FALSE(t.wizard->photo());
    EXPECT_FALSE(t.wizard->stormPhoto());
    EXPECT_EQ(t.wizard->stormHeadingDeg(), std::nullopt);
    EXPECT_TRUE(t.world.waitFor("wizard-photo-camera"));
  }
}

// Hail without its photo: once the user tried to go on, the classic file option is edged in red
// and the refreshed step says what is needed.
TEST(PhotoSteps, HailWithoutPhotoWarnsOnceAttempted) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Photos t;
    t.open(*look, testing::kPageSizes[0], HvReportMode::self, E::hail);
    const std::string needed = "Hail needs a photo of the largest stone, beside a coin or a ruler.";
    // Red pixels along the file option's edge.
    const auto redEdge = [&] {
      Gtk::Widget* file = t.world.key("wizard-photo-file");
      if (!file) return 0;
      auto [x, y] = t.world.win->originOf(*file);
      auto shot = t.world.win->snap();
      int red = 0;
      for (int dx = 0; dx < file->get_allocated_width(); ++dx) red += near(shot.at(x + dx, y), reportDangerRed(), 40);
      return red;
    };
    if (look->classic) {
      ASSERT_TRUE(t.world.waitFor("wizard-photo-file"));
      EXPECT_EQ(redEdge(), 0);
    } else {
      EXPECT_FALSE(t.world.shows(needed));
    }
    t.wizard->markAttempted(HvReportStep::photo);
    testing::pump();
    if (look->classic) {
      EXPECT_TRUE(pumpUntil([&] { return redEdge() > 20; }, kWait));
    } else {
      EXPECT_TRUE(t.world.shows(needed));
    }
  }
}

// A photo that cannot be shown, outside the photo folder or deleted, keeps the preview's height
// with the image mark on the plain fill; a shown one is decoded once however often the step is
// made anew, and again when its file changes.
TEST(PhotoSteps, UnreadablePhotoKeepsItsPlaceAndDecodesOncePerVersion) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Photos t;
    const std::string preview = look->classic ? "wizard-photo-preview" : "wizard-photo-tile-main";
    // The preview drawing the main photo's file, once it has looked at it.
    const auto settled = [&](ReportPhoto::Shown want) {
      return pumpUntil([&] {
        Gtk::Widget* at = t.world.key(preview);
        ReportPhoto* photo = nullptr;
        std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& w) {
          if (auto* p = dynamic_cast<ReportPhoto*>(&w)) photo = p;
          if (auto* c = dynamic_cast<Gtk::Container*>(&w))
            for (auto* child : c->get_children()) find(*child);
        };
        if (at) find(*at);
        return photo && t.wizard->photo() && photo->path() == t.wizard->photo()->path && photo->shown() == want &&
               photo->get_mapped();
      }, kWait);
    };
    t.open(*look, testing::kPageSizes[1], HvReportMode::self, E::hail);
    t.pickNext();
    t.choose(*look);
    ASSERT_TRUE(pumpUntil([&] { return t.measuringOpen(); }, kWait));
    t.measuring()->dismiss();
    ASSERT_TRUE(pumpUntil([&] { return !t.measuring(); }, kWait));
    const std::string own = t.wizard->photo()->path;
    ASSERT_TRUE(settled(ReportPhoto::Shown::picture));
    EXPECT_TRUE(near(t.world.centreOf(preview), kRed));
    const int height = t.world.key(preview)->get_allocated_height();
    EXPECT_EQ(height, look->classic ? 240 : 150);
    const int decodes = ReportPhotoPreviews::shared().decodes();
    // Made anew (the attempted mark is part of what it shows): drawn at once, not decoded again.
    t.wizard->markAttempted(HvReportStep::photo);
    testing::pump();
    EXPECT_TRUE(near(t.world.centreOf(preview), kRed));
    ASSERT_TRUE(settled(ReportPhoto::Shown::picture));
    EXPECT_EQ(ReportPhotoPreviews::shared().decodes(), decodes);

    // A file of the user's own outside the folder is never read.
    t.wizard->setPhoto(photoAt(t.pickNext()));
    ASSERT_TRUE(settled(ReportPhoto::Shown::placeholder));
    EXPECT_FALSE(near(t.world.centreOf(preview), kRed));
    EXPECT_EQ(t.world.key(preview)->get_allocated_height(), height);
    EXPECT_EQ(ReportPhotoPreviews::shared().decodes(), decodes);

    // The folder's copy changed: decoded again. Then deleted: the mark in its place.
    std::ofstream(own, std::ios::binary | std::ios::trunc) << testing::redJpeg(640, 480);
    t.wizard->setPhoto(photoAt(own));
    ASSERT_TRUE(pumpUntil([&] { return ReportPhotoPreviews::shared().decodes() == decodes + 1; }, kWait));
    ASSERT_TRUE(settled(ReportPhoto::Shown::picture));
    EXPECT_TRUE(near(t.world.centreOf(preview), kRed));
    fs::remove(own);
    t.wizard->setPhoto(photoAt(own));
    ASSERT_TRUE(settled(ReportPhoto::Shown::placeholder));
    EXPECT_FALSE(near(t.world.centreOf(preview), kRed));
    EXPECT_EQ(t.world.key(preview)->get_allocated_height(), height);
    EXPECT_TRUE(t.wizard->photo());  // the photo stays attached
    if (look->classic) {
      // The photo glyph, 24 px in neutral500, in the middle of the well.
      EXPECT_TRUE(near(t.world.centreOf(preview, 0.1, 0.5), HvColors::well()));
      Gtk::Widget* box = t.world.key(preview);
      auto [x, y] = t.world.win->originOf(*box);
      const testing::Snapshot shot(*t.world.win->window);
      const int cx = x + box->get_allocated_width() / 2, cy = y + box->get_allocated_height() / 2;
      int left = cx, right = cx, top = cy, bottom = cy, inked = 0;
      for (int py = cy - 30; py <= cy + 30; ++py) {
        for (int px = cx - 30; px <= cx + 30; ++px) {
          if (near(shot.at(px, py), HvColors::well())) continue;
          ++inked;
          left = std::min(left, px), right = std::max(right, px), top = std::min(top, py), bottom = std::max(bottom, py);
        }
      }
      EXPECT_GT(inked, 20);
      EXPECT_LE(right - left + 1, 24);
      EXPECT_LE(bottom - top + 1, 24);
      EXPECT_GE(right - left + 1, 16);
      // Somewhere the glyph is drawn in full strength.
      bool solid = false;
      for (int py = top; py <= bottom && !solid; ++py)
        for (int px = left; px <= right && !solid; ++px) solid = near(shot.at(px, py), HvColors::neutral500());
      EXPECT_TRUE(solid);
    }
  }
}

// A storm photo: the classic heading card and the refreshed note and tag, by whether its heading
// agrees with the pin; removing it clears it and its heading.
TEST(PhotoSteps, StormPhotoShowsItsHeadingCheck) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Photos t;
    const HvLatLng taken{41.6, -93.6}, east{41.6, -93.5};
    t.open(*look, testing::kPageSizes[0], HvReportMode::self, E::tornado, [&](HvReportWizard& w) {
      w.setEventPoint(east);
    });
    t.wizard->setStormPhoto(photoAt(t.pickNext(), taken), 100);
    testing::pump();
    const std::string agrees = "Phone aimed 100° (E) when taken. The pin is 90° from you.";
    if (look->classic) {
      EXPECT_EQ(t.spoken("wizard-photo-heading"), "Heading agrees with your pin. " + agrees);
    } else {
      EXPECT_EQ(t.text("wizard-photo-tile-storm-tag"), "Live capture · heading agrees");
      EXPECT_TRUE(t.world.shows("Heading agrees with your pin. " + agrees));
    }
    t.wizard->setStormPhoto(t.wizard->stormPhoto(), 111);
    testing::pump();
    if (look->classic) {
      EXPECT_EQ(t.spoken("wizard-photo-heading"), "Heading does not match your pin. Phone aimed 111° (ESE) when taken. "
                                                   "The pin is 90° from you. Check the pin is on the right storm.");
      t.world.tap("wizard-photo-remove");
    } else {
      EXPECT_EQ(t.text("wizard-photo-tile-storm-tag"), "Live capture · heading does not match");
      t.world.tap("wizard-photo-tile-storm-remove");
    }
    EXPECT_FALSE(t.wizard->stormPhoto());
    EXPECT_EQ(t.wizard->stormHeadingDeg(), std::nullopt);
    EXPECT_FALSE(t.world.key("wizard-photo-heading"));
  }
}

// An own hail report and a relayed one, each look, filed from the report page: the photo chosen
// and measured on the step, the point and the offset from the spotter placed on the wizard; the
// devserver holds all of them as the step showed them.
TEST(PhotoSteps, MeasuredHailFilesThroughTheReportPage) {
  for (const auto* look : testing::kBothLooks) {
    for (const auto mode : {HvReportMode::self, HvReportMode::relay}) {
      const bool relay = mode == HvReportMode::relay;
      SCOPED_TRACE(std::string(look->name) + (relay ? " relay" : " own"));
      Photos t;
      t.world.signIn();
      const HvLatLng spotter{41.6, -93.6}, event{41.6, -93.5};
      t.wizard = std::make_unique<HvReportWizard>(
          t.world.clock, HvReportWizard::Options{.startPoint = spotter, .mode = mode,
                                                 .standing = t.world.session->standing(), .whereFirst = !look->classic,
                                                 .zone = HvTimeZone::named("America/Chicago")});
      auto& w = *t.wizard;
      if (relay) {
        w.setObserver(HvWalkUpObserver{.name = "Ann Lee", .callsign = "KD0ANN"});
        ASSERT_TRUE(w.setPositionSource(HvSpotterPositionSource::saidOnAir));
        w.setRelaySpotterPoint(spotter);
      } else {
        tk::runUntilDone(w.locate([spotter]() -> tk::Task<HvReportWizard::Fix> {
          co_return HvReportWizard::Fix{spotter, 8.0};
        }));
      }
      w.setType(E::hail);
      w.setEventPoint(event);
      testing::ReportTestPage* page = nullptr;
      t.world.show(*look, testing::kPageSizes[0], [&] {
        page = Gtk::make_managed<testing::ReportTestPage>(w, t.world.session.get(), t.world.clock);
        return page;
      });
      w.setMagnitude(1.0);  // the size as first guessed on the details step
      ASSERT_TRUE(w.goTo(HvReportStep::photo)) << w.blockersFor(HvReportStep::details).size();
      testing::pump();
      t.pickNext();
      t.choose(*look);
      if (relay) {
        ASSERT_TRUE(pumpUntil([&] { return w.photo() != nullptr; }, kWait));
        t.world.tap("wizard-photo-measure");
        ASSERT_TRUE(pumpUntil([&] { return t.measuringOpen(); }, kWait));
        t.measuring()->rulerField()->set_text("1");
      }
      t.span(200, 300);
      t.measuring()->confirm();
      ASSERT_TRUE(pumpUntil([&] { return w.measured() && !t.measuring(); }, kWait));
      ASSERT_TRUE(w.isComplete()) << w.blockers().size();
      ASSERT_TRUE(w.goTo(HvReportStep::send));
      testing::pump();
      page->send();
      ASSERT_TRUE(pumpUntil([&] { return page->closed.has_value(); }, kWait));
      ASSERT_TRUE(page->closed->outcome && page->closed->outcome->report);
      const nlohmann::json* held = t.world.ds.spotter().filedBody(page->closed->outcome->report->ref);
      ASSERT_TRUE(held);
      EXPECT_EQ(held->value("event_type", ""), "hail");
      EXPECT_NEAR(held->value("event_lat", 0.0), event.latitude, 1e-9);
      EXPECT_NEAR(held->value("event_lon", 0.0), event.longitude, 1e-9);
      EXPECT_NEAR(held->value("spotter_lat", 0.0), spotter.latitude, 1e-9);
      EXPECT_NEAR(held->value("spotter_lon", 0.0), spotter.longitude, 1e-9);
      // The offset the where step showed is the one between the points held.
      const auto shown = w.eventOffset();
      const auto between = offsetBetween({held->value("spotter_lat", 0.0), held->value("spotter_lon", 0.0)},
                                         {held->value("event_lat", 0.0), held->value("event_lon", 0.0)});
      ASSERT_TRUE(shown && between);
      EXPECT_EQ(shown->unit, "mi");
      EXPECT_NEAR(shown->distance, between->miles, 0.05);
      EXPECT_NEAR(shown->bearingDeg, between->bearing, 0.5);
      EXPECT_NEAR(between->miles, 5.18, 0.02);  // 0.1 degree of longitude at 41.6 N
      EXPECT_EQ(held->value("magnitude_value", 0.0), 1.5);
      EXPECT_EQ(held->value("magnitude_method", ""), "measured");
      ASSERT_TRUE(held->contains("magnitude_measurement"));
      EXPECT_EQ((*held)["magnitude_measurement"].value("method", ""), relay ? "ruler" : "coin");
    }
  }
}

// Without a spotter session the photo actions do nothing.
TEST(PhotoSteps, ActionsWithoutASessionDoNothing) {
  Photos t;
  t.world.scope->session = nullptr;
  t.open(testing::kClassicDark, testing::kPageSizes[1], HvReportMode::self, E::hail);
  t.pickNext();
  ASSERT_TRUE(t.world.waitFor("wizard-photo-file"));
  Gtk::Widget& context = *t.world.key("wizard-photo-file");
  tk::runUntilDone(chooseReportPhoto(context, *t.wizard));
  tk::runUntilDone(addReportLibraryPhoto(context, *t.wizard));
  testing::pump();
  EXPECT_FALSE(t.wizard->photo());
  EXPECT_FALSE(t.measuring());
  EXPECT_TRUE(fs::is_empty(t.world.photos.dir));
}

}  // namespace
}  // namespace hv
