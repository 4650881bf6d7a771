// The storm card: the last hour binned into 2-minute slots, the histogram's columns in pixels,
// one history request at a time against the devserver, and the texts of both looks.
#include "app/screens/radar_map/cards/storm_card.h"

#include <cairo.h>
#include <gtkmm/grid.h>
#include <gtkmm/scrolledwindow.h>

#include "app/screens/radar_map/cards/card_parts.h"
#include "app/screens/radar_map/cards/storm_popup.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "toolkit/kit/contrast.h"
#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "tests/app/state/storms/devserver_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/stack.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

HvStormHistoryPoint at(tk::TimePoint now, tk::Duration age, std::optional<double> tor, std::optional<double> hail = {}) {
  return {.validTime = now - age, .probTor = tor, .probSevere = {}, .probHail = hail, .probWind = {}};
}

TEST(BinHistory, SlotsTheLastHourOldestFirst) {
  const tk::TimePoint now = std::chrono::system_clock::now();
  const std::vector<HvStormHistoryPoint> points{
      at(now, 60min, 90),             // exactly an hour: skipped
      at(now, 59min + 59s, 11),       // the oldest bin
      at(now, 0s, 12),                // the newest bin
      at(now, -1s, 99),               // the future: skipped
      at(now, 10min, 20), at(now, 10min + 30s, 35), at(now, 11min + 59s, 30),  // one slot: the largest
      at(now, 30min, std::nullopt, 44),  // no tornado value: skipped for Tornado, kept for Hail
  };
  const auto bins = binHistory(points, "Tornado", now);
  EXPECT_EQ(bins[0], 11);
  EXPECT_EQ(bins[29], 12);
  EXPECT_EQ(bins[24], 35);
  EXPECT_EQ(bins[14], std::nullopt);
  EXPECT_EQ(std::count_if(bins.begin(), bins.end(), [](auto& b) { return b.has_value(); }), 3);
  // Any other kind reads hail.
  EXPECT_EQ(binHistory(points, "Lightning", now)[14], 44);
  EXPECT_EQ(binHistory(points, "Severe", now)[14], std::nullopt);
}

// The column heights the histogram paints, read back from its pixels.
struct Columns {
  cairo_surface_t* s;
  Columns(const HistoryBins& bins, double maximum) {
    s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 299, 20);  // columns 9 px wide, 1 apart
    cairo_t* cr = cairo_create(s);
    paintHistogram(cr, 299, 20, bins, maximum, tk::Color(0xFFFF0000), tk::Color(0xFF0000FF));
    cairo_destroy(cr);
    cairo_surface_flush(s);
  }
  ~Columns() { cairo_surface_destroy(s); }
  // Rows of column i's centre painted in `argb` (at least half covered).
  int rows(int i, std::uint32_t rgb) const {
    const auto* data = cairo_image_surface_get_data(s);
    int n = 0;
    for (int y = 0; y < 20; ++y) {
      const auto px = *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(s) + (i * 10 + 4) * 4);
      if ((px >> 24) >= 0x80 && (px & 0xFFFFFF) == rgb) ++n;
    }
    return n;
  }
};

TEST(StormHistogram, ColumnsRiseByValueOverTheRowsMaximum) {
  HistoryBins bins{};
  bins[0] = 35;  // of 70: half height
  bins[1] = 1;   // the 1.5 px minimum
  bins[2] = 90;  // past the maximum: full height
  Columns c(bins, 70);
  EXPECT_EQ(c.rows(0, 0xFF0000), 10);
  EXPECT_EQ(c.rows(1, 0xFF0000), 1);  // 1.5 px: one whole row and one half row
  EXPECT_DOUBLE_EQ(histogramColumnHeight(1, 70), 1.5);
  EXPECT_EQ(c.rows(2, 0xFF0000), 20);
  EXPECT_EQ(c.rows(3, 0x0000FF), 20);  // an empty bin: the whole track
  EXPECT_EQ(c.rows(3, 0xFF0000), 0);
}

TEST(StormCardTexts, SentencesAndValues) {
  HvStormCell alerted{.probSevere = 90, .alerted = true};
  EXPECT_EQ(stormHazardSentence(alerted), "Rotation, and a high probability of damaging wind, hail or a tornado.");
  HvStormCell severe{.probSevere = 70.4};
  EXPECT_EQ(stormHazardSentence(severe), "Severe hazard likely: 70% for damaging wind, hail or a tornado.");
  EXPECT_EQ(stormHazardSentence(HvStormCell{.probSevere = 69}), std::nullopt);
  EXPECT_EQ(probText(std::nullopt, true), "–");
  EXPECT_EQ(probText(std::nullopt, false), "None");
  EXPECT_EQ(probText(34.5, false), "35%");
  // A feed's probability past 100 is shown as 100, wherever a cell's card prints it.
  EXPECT_EQ(probText(101, false), "100%");
  EXPECT_EQ(probText(100.7, true), "100%");
  EXPECT_EQ(stormHazardSentence(HvStormCell{.probSevere = 101}), "Severe hazard likely: 100% for damaging wind, hail or a tornado.");
  const tk::TimePoint now = std::chrono::system_clock::now();
  EXPECT_EQ(trackedMinutes(HvStormCell{.firstSeen = now - 12min - 59s}, now), 12);
  EXPECT_EQ(trackedMinutes(HvStormCell{}, now), std::nullopt);
}

struct StormCardWorld : testing::DevserverFixture {
  HvApi api{ds.addresses().api, &clock};
  std::vector<devserver::StormFeed::CardTrackPoint> hour{{3599s, 11, 60, 30, 20}, {1800s, 35, 75, 40, 30}, {0s, 41, 92, 60, 45}};

  HvStormCell cell(std::int64_t id, bool fitted = true) {
    HvStormCell c{.stormId = id, .probTor = 41, .probSevere = 92, .probHail = 60, .probWind = 45};
    if (fitted) c.speedKmh = 30, c.bearingDeg = 60;
    return c;
  }
  std::string trackPath(std::int64_t id) { return "/storms/" + std::to_string(id) + "/track"; }
};

TEST_F(StormCardWorld, TheHistoryTurnsBarsIntoColumnsInBothLooks) {
  const int id = ds.stormFeed().addCardCell(41.9, -88.9, hour);
  for (const auto* look : {&testing::kDark, &testing::kClassicLight}) {
    StormCard* card = nullptr;
    testing::ControlWindow win(*look, [&] { return card = Gtk::make_managed<StormCard>(cell(id, false), api, [] {}, 300, clock); },
                               400, 600);
    pumpUntil([&] { return card->history().shown(); });
    testing::pump();
    EXPECT_TRUE(tk::findByKey(*win.window, "storm-card")) << look->name;
    for (const char* kind : {"Tornado", "Severe", "Wind", "Hail"})
      EXPECT_TRUE(tk::findByKey(*win.window, std::string("prob-row/histogram/") + kind)) << look->name << kind;
    if (look->classic) {
      EXPECT_TRUE(testing::showsText(*win.window, "−60 min"));
      // The axis in the lightning flash-rate chart's axis style.
      auto* axis = dynamic_cast<Gtk::Container*>(tk::findByKey(*win.window, "storm-card/axis"));
      ASSERT_TRUE(axis);
      int texts = 0;
      for (auto* child : axis->get_children()) {
        auto* t = dynamic_cast<tk::Text*>(child);
        if (!t) continue;
        ++texts;
        const tk::TextStyle want = HvText::flashRateAxis();
        EXPECT_EQ(t->style().families, want.families) << t->text();
        EXPECT_EQ(t->style().size, 14) << t->text();
        EXPECT_EQ(t->style().weight, 500) << t->text();
        EXPECT_EQ(t->style().letterSpacing, 0) << t->text();
        // The axis colour, taken just far enough to read on the card's translucent ground.
        EXPECT_EQ(t->style().color, tk::readableOn(HvColors::neutral700(), HvColors::surface(), tk::kInkOnPanel))
            << t->text();
      }
      EXPECT_EQ(texts, 2);
      EXPECT_TRUE(testing::showsText(*win.window, "not yet fitted"));
    } else {
      EXPECT_TRUE(testing::showsText(*win.window, "60 min ago"));
      EXPECT_TRUE(testing::showsText(*win.window, "LAST 60 MINUTES"));
      EXPECT_TRUE(testing::showsText(*win.window, "Motion not yet fitted"));
      EXPECT_TRUE(testing::showsText(*win.window, "Storm cell"));
    }
    EXPECT_EQ(requestsFor(trackPath(id)), look->classic ? 2u : 1u);
    EXPECT_EQ(lastQuery(trackPath(id)), "minutes=60");
  }
}

TEST_F(StormCardWorld, OnePointKeepsTheBarsAndNow) {
  const int id = ds.stormFeed().addCardCell(41.9, -88.9, {{60s, 20, 50, 30, 10}});
  StormCard* card = nullptr;
  testing::ControlWindow win(testing::kLight, [&] { return card = Gtk::make_managed<StormCard>(cell(id), api, [] {}, 300, clock); },
                             400, 600);
  pumpUntil([&] { return card->history().points().has_value(); });
  testing::pump();
  EXPECT_FALSE(card->history().shown());
  EXPECT_TRUE(testing::showsText(*win.window, "NOW"));
  EXPECT_TRUE(tk::findByKey(*win.window, "prob-row/bar/Hail"));
  EXPECT_FALSE(tk::findByKey(*win.window, "prob-row/histogram/Hail"));
}

// An alerted cell with a low tornado chance: the classic card's rotation sentence takes the colour
// of that chance, as its swatch and Tornado row do; the refreshed card's heading stands 10 px
// further down than the body's own spacing puts it.
TEST_F(StormCardWorld, TheAlertedSentenceTakesTheTornadoColourAndTheHeadingItsGap) {
  const int id = ds.stormFeed().addCardCell(41.9, -88.9, {{60s, 20, 50, 30, 10}});
  HvStormCell alerted = cell(id);
  alerted.alerted = true;
  alerted.probTor = 12;
  for (const auto* look : {&testing::kClassicDark, &testing::kLight}) {
    SCOPED_TRACE(look->name);
    testing::ControlWindow win(*look, [&] { return Gtk::make_managed<StormCard>(alerted, api, [] {}, 300, clock); }, 400,
                               700);
    testing::pump();
    tk::Text *sentence = nullptr, *heading = nullptr;
    Gtk::Grid* facts = nullptr;
    std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& w) {
      if (auto* t = dynamic_cast<tk::Text*>(&w)) {
        if (t->text() == "Rotation, and a high probability of damaging wind, hail or a tornado.") sentence = t;
        if (t->text() == "NOW") heading = t;
      }
      if (auto* g = dynamic_cast<Gtk::Grid*>(&w)) facts = g;
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : c->get_children()) find(*child);
    };
    find(*win.window);
    ASSERT_NE(sentence, nullptr);
    if (look->classic) {
      EXPECT_EQ(sentence->style().color, cardColor(torColor(12.0)));
      EXPECT_NE(sentence->style().color, cardColor(torColor(40.0)));
      continue;
    }
    ASSERT_TRUE(heading && facts);
    int fy = 0, hy = 0, x = 0;
    facts->translate_coordinates(*win.window, 0, 0, x, fy);
    heading->translate_coordinates(*win.window, 0, 0, x, hy);
    EXPECT_EQ(hy - (fy + facts->get_allocated_height()), 14 + 10);
  }
}

TEST_F(StormCardWorld, AnotherCellCancelsTheSlowRequestAndItsLateReplyIsDropped) {
  const int first = ds.stormFeed().addCardCell(41.9, -88.9, hour);
  const int second = ds.stormFeed().addCardCell(42.0, -88.7, {{120s, 5, 40, 20, 10}, {0s, 6, 41, 21, 11}});
  ds.faults().set(trackPath(first), {.delayMs = 5000});
  StormCard* card = nullptr;
  testing::ControlWindow win(testing::kDark, [&] { return card = Gtk::make_managed<StormCard>(cell(first), api, [] {}, 300, clock); },
                             400, 600);
  pumpUntil([&] { return requestsFor(trackPath(first)) == 1; });
  EXPECT_TRUE(card->history().loading());
  card->setCell(cell(second));
  pumpUntil([&] { return card->history().shown(); });
  EXPECT_EQ(card->history().stormId(), second);
  EXPECT_EQ(card->history().points()->size(), 2u);
  // The first storm's reply comes late: it is not taken.
  clock.advance(6s);
  pumpFor(200);
  EXPECT_EQ(card->history().points()->size(), 2u);
  // A newer copy of the same storm keeps what it has, without asking again; the content it
  // replaces is deleted rather than left alive out of the window.
  static tk::testing::DeleteWatch replaced;
  replaced.watch(*tk::findByKey(*win.window, "storm-card"));
  auto copy = cell(second);
  copy.probTor = 9;
  card->setCell(copy);
  pumpFor(50);
  EXPECT_EQ(requestsFor(trackPath(second)), 1u);
  EXPECT_TRUE(card->history().shown());
  EXPECT_TRUE(replaced.deleted);
}

// The classic callout over a map lower than the card: the card keeps 8 px short of the area
// and its content scrolls down to the last facts, under the box's own frame. Over a map with
// room for it, the whole card shows and nothing scrolls.
TEST_F(StormCardWorld, TheClassicCalloutScrollsWhereTheMapIsLowerThanTheCard) {
  const int id = ds.stormFeed().addCardCell(41.9, -88.9, hour);
  auto c = cell(id);
  c.firstSeen = clock.now() - 12min;
  struct Callout {
    tk::map::MapView map;
    StormCard* card = nullptr;
    std::unique_ptr<testing::ControlWindow> win;
    Callout(StormCardWorld& w, const HvStormCell& c, int height) : map(w.clock) {
      map.moveTo({41.9, -88.9}, 8);
      win = std::make_unique<testing::ControlWindow>(
          testing::kClassicDark,
          [&] {
            auto* stack = Gtk::make_managed<tk::PositionedStack>();
            stack->set_size_request(500, height);
            stack->put(*Glib::wrap(map.widget()), tk::Position::fill());
            card = Gtk::make_managed<StormCard>(c, w.api, [] {}, 300, w.clock);
            stack->put(*Gtk::make_managed<StormPopup>(map, c, card), tk::Position::fill());
            return stack;
          },
          500, height, 0, 0);
      w.pumpUntil([&] { return card->history().shown(); });
      testing::pump();
    }
    Glib::RefPtr<Gtk::Adjustment> scrolled() {
      auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(&win->byKey("storm-card/scroll"));
      EXPECT_NE(scroll, nullptr);
      return scroll ? scroll->get_vadjustment() : Glib::RefPtr<Gtk::Adjustment>();
    }
  };
  {
    Callout roomy(*this, c, 900);
    auto adj = roomy.scrolled();
    ASSERT_TRUE(adj);
    EXPECT_LE(adj->get_upper(), adj->get_page_size() + 0.5);
  }
  Callout low(*this, c, 200);
  testing::ControlWindow& win = *low.win;
  Gtk::Widget& box = win.byKey("storm-card");
  EXPECT_EQ(box.get_allocated_height(), 200 - 8);
  const int boxBottom = win.originOf(box).second + box.get_allocated_height();
  Gtk::Widget& facts = win.byKey("storm-card/fact/Tracked");
  EXPECT_GT(win.originOf(facts).second, boxBottom);
  auto adj = low.scrolled();
  ASSERT_TRUE(adj);
  adj->set_value(adj->get_upper() - adj->get_page_size());
  testing::pump();
  EXPECT_LE(win.originOf(facts).second + facts.get_allocated_height(), boxBottom);
}

TEST_F(StormCardWorld, ClosingTheCardCancelsItsRequest) {
  const int id = ds.stormFeed().addCardCell(41.9, -88.9, hour);
  ds.faults().set(trackPath(id), {.hang = true});
  bool loaded = false;
  {
    StormHistoryLoader loader(api, [] {});
    loader.show(id);
    pumpUntil([&] { return requestsFor(trackPath(id)) == 1; });
    EXPECT_TRUE(loader.loading());
  }
  // Nothing is left to answer: a new loader works on.
  StormHistoryLoader again(api, [&] { loaded = true; });
  ds.faults().clear();
  again.show(id);
  pumpUntil([&] { return loaded; });
  EXPECT_TRUE(again.shown());
}

TEST_F(StormCardWorld, AHostileIdArrivesAsOneSegmentWithTheBearerOnTheApiOrigin) {
  setHvCurrentToken([] { return std::optional<std::string>("a-token"); });
  const auto segment = pathSegment(devserver::StormFeed::kHostileStormId);
  ASSERT_TRUE(segment);
  auto pending = api.get("/storms/" + *segment + "/track", {{"minutes", "60"}});
  auto answer = tk::runUntilDone(std::move(pending));
  setHvCurrentToken(nullptr);
  ASSERT_TRUE(answer) << ds.requests().back().path;
  EXPECT_EQ((*answer)["points"].size(), 1u);
  const auto& last = ds.requests().back();
  // Decoded by the server: "?" and "#" stayed in the path, so they went encoded.
  EXPECT_EQ(last.path, std::string("/storms/") + devserver::StormFeed::kHostileStormId + "/track");
  EXPECT_EQ(last.query, "minutes=60");
  EXPECT_EQ(last.origin, ds.addresses().api);
  EXPECT_TRUE(last.authorization);
  EXPECT_EQ(requestsFor("/storms/7/track"), 0u);
}

}  // namespace
}  // namespace hv
