// The full alert column and page: what it shows in which order, the product text block by block
// against the reader, outside text kept plain, the area map, the ended state, the record address.
#include "app/widgets/alerts/alert_full.h"

#include <filesystem>

#include "app/models/alerts/alert_tone.h"
#include "app/models/alerts/list_clock.h"
#include "app/models/warning_text/product_text.h"
#include "app/widgets/alerts/alert_product_text.h"

#include <map>
#include <gtkmm/adjustment.h>
#include "toolkit/kit/overlay.h"
#include "toolkit/platform/desktop/url_launcher.h"
#include "app/widgets/storms/storm_preview_map.h"
#include "tests/app/screens/locations/devserver_basemap.h"
#include "tests/support/pump_until.h"
#include "tests/app/widgets/alerts/alert_view_fixture.h"
#include "tests/app/widgets/alerts/area_map_sample.h"
#include "tools/devserver/devserver.h"
#include "toolkit/runtime/handles.h"

namespace hv {
namespace {

using namespace std::chrono;
using testing::at;
using testing::near;
using testing::ViewWindow;

// Times are read in this zone unless a test sets another clock. Central daylight time is five
// hours behind UTC, so 22:05Z reads as 5:05 PM.
const AlertClock kChicagoClock = testing::zoneClock("America/Chicago");

// Uppercases by Unicode rules, so text with characters such as the middle dot can go through it
// whole. The -1 says the input ends at its nul byte. GLib allocates the result, which is then
// handed to adoptString to become a std::string.
std::string upper(const std::string& s) { return tk::adoptString(g_utf8_strup(s.c_str(), -1)); }

// What the product text must show for the reader's blocks, in order.
std::vector<std::string> expectedTexts(const std::vector<CapBlock>& blocks) {
  // Flat list in the same shape as textsOf gives for a view, with one entry per text widget rather
  // than per block. Comparing the two lists therefore checks the order as well as missing or
  // surplus texts.
  std::vector<std::string> out;
  for (const auto& b : blocks) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          // The block kinds have different members, so the branch must be chosen at compile time.
          // With a plain if, x.text would have to compile for a table as well.
          if constexpr (std::is_same_v<T, CapPara>) {
            out.push_back(x.text);
          } else if constexpr (std::is_same_v<T, CapTable>) {
            // A table is one text with its rows joined by newlines: rows "A" and "B" are expected
            // as "A\nB", not as two entries. The newline goes before a row only once something has
            // been collected.
            std::string t;
            for (const auto& r : x.rows) t += (t.empty() ? "" : "\n") + r;
            out.push_back(t);
          } else if constexpr (std::is_same_v<T, CapPeriods>) {
            // A period gives two entries, its time and then its text, so two periods give four.
            for (const auto& p : x.periods) out.insert(out.end(), {p.when, p.text});
          } else if constexpr (std::is_same_v<T, CapTimeline>) {
            // This heading is fixed wording that the block does not carry, so it is written out
            // here. After it come a time and a place for each stop.
            out.push_back("EXPECTED TO REACH");
            for (const auto& s : x.stops) out.insert(out.end(), {s.time, s.place});
          } else if constexpr (std::is_same_v<T, CapPlaces>) {
            out.push_back(upper(x.heading));
            // The places are one text under their heading, joined by commas: "Mills" and
            // "Glenwood" are expected as "Mills, Glenwood".
            std::string names;
            for (const auto& n : x.places) names += (names.empty() ? "" : ", ") + n;
            out.push_back(names);
          } else if constexpr (std::is_same_v<T, CapField>) {
            out.push_back(upper(x.label));
            // A field with an empty value leaves no blank entry, and its items follow the label
            // directly. The bullet with its two spaces is a text of its own, so three items add
            // six entries.
            if (!x.value.empty()) out.push_back(x.value);
            for (const auto& i : x.items) out.insert(out.end(), {"\u2022  ", i});
          } else {
            // What is left here must have tags with a label and a value. A new block kind without
            // them stops the build at this line until it gets a branch of its own.
            for (const auto& t : x.tags) out.insert(out.end(), {t.label, t.value});
          }
        },
        b);
  }
  return out;
}

// Sets just the alert, the time and the clock. Tests that need a basemap, a URL callback, a map
// keeper or also-active alerts add them to the returned arguments before building the view.
AlertsFullAlertArgs fullArgs(HvAlert a, tk::TimePoint now) {
  AlertsFullAlertArgs args;
  args.alert = std::move(a);
  args.now = now;
  args.clock = kChicagoClock;
  return args;
}

TEST(AlertsFullAlert, EveryRecordedProductRendersAsTheReaderReadsIt) {
  std::vector<std::string> products;
  for (const auto& entry : std::filesystem::directory_iterator(HV_TEST_DATA_DIR "/nws-alerts/text"))
    products.push_back(testing::readText(entry.path()));
  // A feed file holds several products, so it is split and its parts are added to the list one by
  // one, next to the single-product files.
  for (const auto& entry : std::filesystem::directory_iterator(HV_TEST_DATA_DIR "/nws-alerts/feed")) {
    for (auto& p : splitFeed(testing::readText(entry.path()))) products.push_back(std::move(p));
  }
  // An almost empty data directory would let the loop below pass without checking much, so the
  // number of inputs is tested first.
  ASSERT_GT(products.size(), 35u);
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  // Construction sets the shared counter to zero, so this has to stand before the first window is
  // built for the final check to cover the whole loop.
  testing::WarningCount warnings;
  int rendered = 0;
  for (const auto& text : products) {
    // The expected texts come from the same reader call that decides whether a product is used.
    // The test thus compares the view with the reader and does not judge how the reader splits the
    // text.
    const auto blocks = productBlocks(text);
    if (blocks.empty()) continue;
    HvAlert a = testing::makeAlert(1, "Severe Weather Statement", "S");
    a.description = text;
    ViewWindow win(alertsFullAlert(p, fullArgs(a, at("2024-04-26T22:00:00Z"))), 400, 800);
    Gtk::Widget* view = win.find("alerts-product-text");
    ASSERT_NE(view, nullptr);
    // The directory order is not fixed, so the start of the product is printed to tell which one
    // failed.
    EXPECT_EQ(testing::textsOf(*view), expectedTexts(blocks)) << text.substr(0, 120);
    ++rendered;
  }
  // Products without blocks are skipped above. This bound keeps a reader that suddenly finds
  // nothing from passing the test by skipping them all.
  EXPECT_GT(rendered, 30);
  EXPECT_EQ(warnings.count(), 0);
}

TEST(AlertsFullAlert, OmahaTornadoTagsTimelineAndStrongInk) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  ViewWindow win(alertsFullAlert(p, fullArgs(testing::omahaTornado(), at("2024-04-26T22:05:00Z"))), 400, 800);
  const auto texts = testing::textsOf(*win.find("alerts-product-text"));
  // The threat tags lead the product text.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Tornado");
  EXPECT_EQ(texts[1], "confirmed on the ground");
  const auto reach = std::find(texts.begin(), texts.end(), "EXPECTED TO REACH");
  ASSERT_NE(reach, texts.end());
  // A stop lists its time before its place, so the two entries right after the heading belong to
  // the first stop.
  EXPECT_EQ(*(reach + 1), "510 PM CDT");
  EXPECT_EQ(*(reach + 2), "East Council Bluffs Airport");

  // The strong tag's value is bold in the warning ink.
  tk::Text* strong = nullptr;
  // Kept in a std::function because the lambda calls itself for a container's children. It looks
  // for the widget and not just its text, as the style and the position are needed below.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (auto* t = dynamic_cast<tk::Text*>(&w); t && t->text() == "confirmed on the ground") strong = t;
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (auto* ch : c->get_children()) walk(*ch);
  };
  walk(win.window);
  ASSERT_NE(strong, nullptr);
  EXPECT_EQ(strong->style().weight, 700);
  const auto shot = win.snap();
  // The origin is given in window coordinates, which are also those of the snapshot, so the two
  // can be added without conversion.
  const auto [x0, y0] = win.origin(*strong);
  int inked = 0;
  // The palette's warning ink, deepened where it would not read on the page's surface.
  const tk::Color ink = readableWarningInk(tk::Color(HvSignificance::warningInk()), p.surface);
  EXPECT_EQ(strong->style().color, ink);
  // The style check above shows which colour was asked for; this count shows that it was painted.
  // Blended pixels at the glyph edges fall outside the tolerance of 12, so a modest number of
  // solid ones is enough.
  for (int y = y0; y < y0 + strong->get_allocated_height(); ++y)
    for (int x = x0; x < x0 + strong->get_allocated_width(); ++x) inked += bool(near(shot.at(x, y), ink, 12));
  EXPECT_GT(inked, 20);
}

TEST(AlertsFullAlert, OutsideTextStaysPlain) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  // Holds tags, an entity, a link and a size span. Read as markup it would lose characters or
  // change size, so the test asks for the same string back, character for character.
  const std::string hostile = "Beware <b>bold</b> &amp; <a href=\"file:///etc/passwd\">x</a> <span size=\"99999\">big</span>";
  HvAlert a = testing::makeAlert(2, "Flood <i>Watch</i>", "A");
  a.area = "<b>Area</b> &amp;";
  a.headline = hostile;
  a.description = hostile;
  a.instruction = hostile;
  // Declared ahead of the window so that the callback's reference stays valid until the window is
  // gone, since locals are destroyed in reverse order.
  std::vector<std::string> opened;
  auto args = fullArgs(a, at("2024-04-26T22:00:00Z"));
  args.openUrl = [&](const std::string& u) { opened.push_back(u); };
  ViewWindow win(alertsFullAlert(p, args), 400, 800);
  const auto texts = testing::textsOf(win.window);
  EXPECT_TRUE(testing::contains(texts, hostile));
  EXPECT_TRUE(testing::contains(texts, "Flood <i>Watch</i>"));
  EXPECT_TRUE(testing::contains(texts, "<b>Area</b> &amp;"));
  // A span that markup would blow up to 99999 units stays body-sized.
  Gtk::Widget* headline = win.find("alerts-headline");
  ASSERT_NE(headline, nullptr);
  // Searching the texts would not notice a change of size, so the height is checked too. The bound
  // leaves room for the long headline to wrap over several lines at 400 px.
  EXPECT_LT(headline->get_allocated_height(), 120);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(win.find("alerts-nws-record"), nullptr);  // not a urn:oid CAP id
}

// The Omaha warning's page, both brightnesses, wide and phone sizes.
TEST(AlertsFullAlert, OmahaPageBadgeAndAreaMap) {
  for (const auto& look : testing::bothBrightnesses()) {
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{400, 800}}) {
      SCOPED_TRACE(std::string(look.name) + " " + std::to_string(w));
      // The classic palette is a global and the refreshed one an argument. Both are set to the
      // same look before the view is built, so that the two sources of colour agree.
      HvColors::current = look.classic;
      const RefreshPalette& p = *look.refreshed;
      const HvAlert alert = testing::omahaTornado();
      AlertFullPageArgs args{.full = fullArgs(alert, at("2024-04-26T22:05:00Z"))};
      ViewWindow win(alertFullPage(p, args), w, h);
      // The number in the key is the alert's id, 38 for the Omaha fixture. The area map's key ends
      // in it as well.
      auto* column = dynamic_cast<Gtk::ScrolledWindow*>(win.find("alerts-full/38"));
      ASSERT_NE(column, nullptr);
      ASSERT_NE(win.find("alerts-show-on-map"), nullptr);
      // A new alert starts at the top of its column.
      EXPECT_EQ(column->get_vadjustment()->get_value(), 0);
      const auto shot = win.snap();

      Gtk::Widget* badge = win.find("alerts-full-badge");
      ASSERT_NE(badge, nullptr);
      EXPECT_EQ(badge->get_allocated_width(), 56);
      const auto [bx, by] = win.origin(*badge);
      // The badge is 56 px wide, so 28 is its middle column. Five pixels down is still above the
      // 28 px square, from 14 to 42, that is searched for the glyph below.
      EXPECT_TRUE(near(shot.at(bx + 28, by + 5), tk::Color(0xFFF04A46)));  // the disc, above the glyph
      int white = 0;
      // Counts near-white pixels in the middle square of the badge, 14 to 42 both ways. The wide
      // tolerance of 30 lets softened edges of the thin glyph count too.
      for (int y = by + 14; y < by + 42; ++y)
        for (int x = bx + 14; x < bx + 42; ++x) white += bool(near(shot.at(x, y), tk::kWhite, 30));
      EXPECT_GT(white, 15);  // the glyph in white on warning red

      auto* map = dynamic_cast<StormPreviewMap*>(win.find("alert-area-map/38"));
      ASSERT_NE(map, nullptr);
      EXPECT_EQ(map->get_allocated_height(), 200);
      // The middle of the warned polygon: its fill at 18 % over the map background.
      double lat = 0, lon = 0;
      // Averages the corners but leaves out the last point, as a closed ring repeats its first one
      // there. Counting it twice would pull the mean towards that corner: a box stored as five
      // points is averaged over four.
      const auto& ring = alert.rings[0];
      for (std::size_t i = 0; i + 1 < ring.size(); ++i) lat += ring[i].lat, lon += ring[i].lon;
      lat /= double(ring.size() - 1), lon /= double(ring.size() - 1);
      // The projected point is relative to the map widget, so the map's origin in the window is
      // added before the snapshot is read.
      const auto s = map->map().camera().project({lat, lon});
      const auto [mx, my] = win.origin(*map);
      // The column scrolls, so the map could lie partly below the window. The point must be inside
      // the window before its pixel is read.
      ASSERT_LT(my + int(s.y), h);
      // No basemap is handed in here, so the fill lies on the bare backdrop. Its red is 240, which
      // at 18 % adds about 43 to 82 % of the backdrop's red.
      EXPECT_TRUE(near(shot.at(mx + int(s.x), my + int(s.y)),
                       tk::alphaBlend(tk::Color(0xFFF04A46).withOpacity(0.18), p.mapBackdrop), 3));
    }
  }
}

// The area map draws the warned polygon over the offline basemap (the devserver's tiles): in the
// polygon's middle nearly every pixel is the basemap's own drawing under the fill, where without
// it there would be the backdrop alone.
TEST(AlertsFullAlert, TheAreaMapDrawsItsPolygonOverTheBasemap) {
  // The devserver keeps a pointer to this clock, so the clock is declared first and destroyed
  // last.
  tk::ManualClock clock;
  devserver::Devserver ds{{.clock = &clock}};
  for (const auto& look : testing::bothBrightnesses()) {
    SCOPED_TRACE(look.name);
    HvColors::current = look.classic;
    const RefreshPalette& p = *look.refreshed;
    // Made before the window, so the basemap outlives the view that draws from it. A new one is
    // made for each look.
    testing::DevserverBasemap ground(ds.addresses().basemapTemplate, HV_SOURCE_DIR);
    auto args = fullArgs(testing::omahaTornado(), at("2024-04-26T22:05:00Z"));
    args.basemap = ground.basemap;
    ViewWindow win(alertsFullAlert(p, args), 400, 800);
    auto* map = dynamic_cast<StormPreviewMap*>(win.find("alert-area-map/38"));
    ASSERT_NE(map, nullptr);
    const auto seen = testing::sampleAreaMap(win.window, *map, tk::Color(0xFFF04A46), p.mapBackdrop,
                                             std::string("alerts-area-map-") + look.name);
    EXPECT_TRUE(seen.ready()) << seen.drawn << " of " << seen.sampled
                              << " pixels in the polygon's middle drawn by the basemap, " << seen.outline
                              << " outline pixels";
  }
}

// Built again for the same alert through a keeper (as the alerts screen does), the column packs
// the same area map, shown; another alert gets a map of its own.
TEST(AlertsFullAlert, AKeeperKeepsTheAreaMapAcrossRebuildsOfTheSameAlert) {
  // The window here is a plain Gtk::Window made by the test, so GTK has to be started before it is
  // constructed.
  tk::testing::ensureGtk();
  const auto looks = testing::bothBrightnesses();
  const RefreshPalette& p = *looks.front().refreshed;
  Gtk::Window window;
  StormPreviewKeeper keeper;  // gone before the window, as a screen's member is before its children
  window.set_default_size(400, 800);
  auto* holder = Gtk::make_managed<Gtk::Box>();
  window.add(*holder);
  window.show_all();
  // Stands for one rebuild of the screen. The old column is deleted before the new one is built,
  // so the earlier map can come back only if it outlived its column.
  auto build = [&](const HvAlert& a) {
    for (auto* c : holder->get_children()) holder->remove(*c), delete c;
    auto args = fullArgs(a, at("2024-04-26T22:05:00Z"));
    args.areaMap = &keeper;
    holder->pack_start(*alertsFullAlert(p, args), true, true);
    holder->show_all();
    for (int i = 0; i < 10; ++i) tk::testing::pump();
    // Searches from the window and not the new column's pointer, so a map that was kept but not
    // packed again is not found and gives null.
    return dynamic_cast<StormPreviewMap*>(tk::findByKey(window, "alert-area-map/" + std::to_string(a.id)));
  };
  const HvAlert omaha = testing::omahaTornado();
  StormPreviewMap* first = build(omaha);
  ASSERT_NE(first, nullptr);
  // Told by the map's end rather than its address, which a new map may take over.
  bool firstGone = false;
  // The C signal needs a plain function pointer, which the plus sign makes of the captureless
  // lambda. The flag's address goes along as user data, so the flag must live until the map is
  // destroyed.
  g_signal_connect(first->gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer gone) { *static_cast<bool*>(gone) = true; }),
                   &firstGone);
  StormPreviewMap* again = build(omaha);
  EXPECT_FALSE(firstGone);
  EXPECT_EQ(again, first);
  EXPECT_TRUE(again->get_mapped());
  HvAlert other = omaha;
  // Nothing but the id differs, 39 instead of 38. The same polygon under another id must still get
  // a new map and let the old one go.
  other.id = omaha.id + 1;
  StormPreviewMap* next = build(other);
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(firstGone);
  EXPECT_TRUE(next->get_mapped());
  window.hide();
}

TEST(AlertsFullAlert, EndedAlertReadsEnded) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  const auto alerts = testing::apiAlerts();
  HvAlert heat = alerts[0];
  // The end is read from the alert itself, so the later time stays five minutes past it whatever
  // the recorded data says.
  const auto during = at("2024-07-18T19:50:00Z"), after = *heat.end() + minutes(5);
  auto args = fullArgs(heat, during);
  args.clock = testing::zoneClock("America/Phoenix");
  {
    // The inner scope closes this window before the second one opens, so the keys looked up later
    // belong to the ended view.
    ViewWindow win(alertsFullAlert(p, args), 400, 800);
    EXPECT_EQ(win.find("alerts-ended-note"), nullptr);
    EXPECT_NE(win.find("alerts-remaining"), nullptr);
    EXPECT_NE(win.find("alerts-what-to-do/stripe"), nullptr);
    EXPECT_EQ(win.find("alert-area-map/1"), nullptr);  // no rings: no map, no gap
    auto* kicker = dynamic_cast<tk::Text*>(win.find("alerts-kicker"));
    EXPECT_EQ(kicker->text(), upper("National Weather Service \u00b7 Warning"));
  }
  // Nothing but the time changes between the two views, so each difference checked below follows
  // from the alert's end having passed.
  args.now = after;
  ViewWindow win(alertsFullAlert(p, args), 400, 800);
  Gtk::Widget* note = win.find("alerts-ended-note");
  ASSERT_NE(note, nullptr);
  // The note is the column's first child.
  auto* column = dynamic_cast<Gtk::Box*>(note->get_parent());
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->get_children().front(), note);
  // The live region role lets a screen reader announce the note, and the label gives it as whole
  // sentences.
  EXPECT_EQ(tk::semanticsOf(*note)->role, tk::Role::liveRegion);
  EXPECT_EQ(tk::semanticsOf(*note)->label, "This warning has ended. It is no longer in effect.");
  auto* kicker = dynamic_cast<tk::Text*>(win.find("alerts-kicker"));
  EXPECT_TRUE(kicker->text().ends_with(" \u00b7 WARNING \u00b7 ENDED")) << kicker->text();
  EXPECT_EQ(win.find("alerts-remaining"), nullptr);
  EXPECT_NE(win.find("alerts-what-to-do"), nullptr);
  // The instructions remain readable after the end; just the stripe that marks them as urgent is
  // gone.
  EXPECT_EQ(win.find("alerts-what-to-do/stripe"), nullptr);
  // The muted badge: the palette's container colour, not warning red.
  const auto shot = win.snap();
  Gtk::Widget* badge = win.find("alerts-full-badge");
  const auto [bx, by] = win.origin(*badge);
  EXPECT_TRUE(near(shot.at(bx + 28, by + 5), p.primaryContainer));
}

TEST(AlertsFullAlert, RecordButtonOpensTheEscapedAddress) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  const auto alerts = testing::apiAlerts();
  // Shared between the test and the installed opener. The reference below points into this object,
  // so it sees each address as it is recorded.
  auto launcher = std::make_shared<testing::RecordingLauncher>();
  const auto& opened = launcher->opened;
  // As the application starts: the URL launcher is the browser opener; the view is given none.
  hvInstallBrowserOpener([launcher](const std::string& url) { return launcher->open(url).ok(); });
  auto args = fullArgs(alerts[0], at("2024-07-18T19:50:00Z"));
  args.alsoActive = {alerts[1]};
  ViewWindow win(alertsFullAlert(p, args), 400, 800);
  auto* button = dynamic_cast<tk::Surface*>(win.find("alerts-nws-record"));
  ASSERT_NE(button, nullptr);
  button->activate();
  // The opener is installed for the whole process. It is taken out right after the click so that
  // later tests do not open addresses through this launcher.
  hvInstallBrowserOpener(nullptr);
  // The address is the host, "/alerts/" and the alert's CAP id. The colons of the id stay as they
  // are in the path.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://" + hvAlertRecordsHost() +
                                              "/alerts/urn:oid:2.49.0.1.840.0.505a7220d91b00eb1d75a3fb4f339f825496a522.004.1"}));
  EXPECT_EQ(hvAlertRecordsHost(), "api.weather.gov");  // the build's setting
  // Without an open-also action the also-active rows are no buttons.
  auto* row = win.find("alerts-also-active/2");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(tk::semanticsOf(*row)->role, tk::Role::group);
  EXPECT_TRUE(testing::contains(testing::textsOf(win.window), "Weather Service reference: KPSR.EH.W.0006"));
}

TEST(AlertsFullAlert, FactsCardAndItsRemainingRow) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  HvAlert a = testing::makeAlert(3, "Flood Warning", "W");
  // The four times are all different, so a mixed-up row would show. At 14:00 the remaining time
  // runs from now to 20:00, which is 6 hours; counted from the onset at 15:00 it would be 5.
  a.issued = at("2025-07-04T13:00:00Z");
  a.onset = at("2025-07-04T15:00:00Z");
  a.expires = at("2025-07-04T20:00:00Z");
  a.severity = "Moderate";
  ViewWindow win(alertsFactsCard(p, a, at("2025-07-04T14:00:00Z"), kChicagoClock), 400, 300);
  const auto texts = testing::textsOf(win.window);
  for (const char* label : {"ISSUED", "BEGINS", "UNTIL", "SEVERITY"}) EXPECT_TRUE(testing::contains(texts, label)) << label;
  EXPECT_TRUE(testing::contains(texts, "Ends in 6 hr"));
  // Without an end there is no remaining row.
  a = testing::makeAlert(4, "Flood Warning", "W");
  ViewWindow bare(alertsFactsCard(p, a, at("2025-07-04T14:00:00Z"), kChicagoClock), 400, 300);
  EXPECT_EQ(bare.find("alerts-remaining"), nullptr);
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

TEST(AlertFullPage, PushedOverTheMapClosesByBackOrAlsoActive) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  // The push takes no time argument, so the page gets its present from this process-wide clock.
  // From 22:05Z to the warning's end at 23:00Z are the 55 minutes checked below.
  setListClock([] { return testing::at("2024-04-26T22:05:00Z"); });
  auto* root = tk::column(0);
  auto* nav = Gtk::make_managed<tk::Navigator>(root);
  testing::ViewWindow win(nav, 400, 800);
  const HvAlert tornado = testing::omahaTornado();
  const HvAlert watch = testing::makeAlert(7, "Flood Watch", "A", {testing::boxRing(41, -96, 42, -95)});
  int closed = 0;
  std::vector<std::int64_t> opened;
  // Pushes the same page for each way of closing it and checks that it lies on top of the root, at
  // depth 2. Without withOpen the page gets an empty function, which turns its also-active rows
  // into plain groups.
  auto push = [&](bool withOpen) {
    std::function<void(const HvAlert&)> open;
    if (withOpen) open = [&](const HvAlert& a) { opened.push_back(a.id); };
    ASSERT_TRUE(pushAlertFullPage(*root, p, tornado, {watch}, open, [&] { ++closed; }, testing::zoneClock("America/Chicago")));
    testing::pump();
    ASSERT_EQ(nav->depth(), 2u);
    ASSERT_NE(win.find("alerts-full/38"), nullptr);
  };
  push(true);
  EXPECT_EQ(tk::semanticsOf(*win.find("alerts-full-back"))->label, "Back to map");
  EXPECT_TRUE(testing::contains(testing::textsOf(win.window), "Ends in 55 min"));  // now from the map's clock
  dynamic_cast<tk::Surface*>(win.find("alerts-full-back"))->activate();
  testing::pump();
  EXPECT_EQ(nav->depth(), 1u);
  EXPECT_EQ(closed, 1);

  // Choosing the also-active watch does two things: the page closes, and the watch with id 7 goes
  // to the open callback.
  push(true);
  dynamic_cast<tk::Surface*>(win.find("alerts-also-active/7"))->activate();
  testing::pump();
  EXPECT_EQ(nav->depth(), 1u);
  EXPECT_EQ(opened, (std::vector<std::int64_t>{7}));

  push(false);
  EXPECT_EQ(tk::semanticsOf(*win.find("alerts-also-active/7"))->role, tk::Role::group);
  dynamic_cast<tk::Surface*>(win.find("alerts-show-on-map"))->activate();
  testing::pump();
  EXPECT_EQ(nav->depth(), 1u);
  // One close each for the back button, the also-active row and the show-on-map button. A path
  // that reported its close twice, or not at all, would change this sum.
  EXPECT_EQ(closed, 3);
  // Puts the normal clock back, as the fixed one would otherwise stay in force for later tests in
  // this process.
  setListClock(nullptr);
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

TEST(AlertsProductText, TablesScrollSidewaysAndFieldsListTheirItems) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  const std::string wide = "LOCATION          TEMP  DEWPT  WIND  GUSTS  VISIBILITY  CEILING   PRESSURE  REMARKS AND MORE";
  // The field has items but an empty value, and just one of the two tags is strong. That covers
  // the omitted value and both tag styles in one view.
  const std::vector<CapBlock> blocks{
      CapTable{{wide, "OKLAHOMA CITY       95     70   S20     35        10SM    BKN250    29.92  HOT"}},
      CapField{"Precautionary/preparedness actions", "", {"Stay indoors.", "Drink water.", "Check on neighbours."}},
      CapTags{{{"Tornado", "Radar indicated", false}, {"Hail", "2.00 in", true}}},
  };
  testing::ViewWindow win(alertsProductText(p, blocks), 320, 600);
  auto* table = dynamic_cast<Gtk::ScrolledWindow*>(win.find("alerts-product-table"));
  ASSERT_NE(table, nullptr);
  // The table's full width exceeds the visible width, so there is something to scroll sideways.
  // Were the row wrapped to fit 320 px, the two would be equal.
  EXPECT_GT(table->get_hadjustment()->get_upper(), table->get_hadjustment()->get_page_size());
  // A text cannot scroll by itself, so GTK puts a viewport between it and the scrolled window. The
  // table's text is therefore two levels down.
  auto* tableText = dynamic_cast<tk::Text*>(static_cast<Gtk::Bin*>(table->get_child())->get_child());
  ASSERT_NE(tableText, nullptr);
  EXPECT_EQ(tableText->style().families.front(), "Menlo");
  EXPECT_LT(tableText->get_allocated_height(), 3 * 12 * 1.5 + 2);  // two lines, never wrapped

  const auto texts = testing::textsOf(win.window);
  const auto heading = std::find(texts.begin(), texts.end(), "PRECAUTIONARY/PREPAREDNESS ACTIONS");
  ASSERT_NE(heading, texts.end());
  // Six entries follow the heading, a bullet and a text for each of three items. The first is
  // already a bullet, so the empty value left nothing in between.
  EXPECT_EQ(std::vector<std::string>(heading + 1, heading + 7),
            (std::vector<std::string>{"\u2022  ", "Stay indoors.", "\u2022  ", "Drink water.", "\u2022  ", "Check on neighbours."}));
  // Only the strong tag's value is bold in the warning ink.
  std::map<std::string, tk::TextStyle> styles;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    // Styles are stored by text, so a repeated text such as the bullet keeps the style of its last
    // widget. The tag values checked below occur once each.
    if (auto* t = dynamic_cast<tk::Text*>(&w)) styles[t->text()] = t->style();
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (auto* ch : c->get_children()) walk(*ch);
  };
  walk(win.window);
  EXPECT_EQ(styles["2.00 in"].weight, 700);
  // On the light card the look's warning ink (made for dark grounds) would not read: the value is
  // the warning red, deepened to a contrast of 4.5 with the ground.
  const tk::Color strong = styles["2.00 in"].color;
  // The contrast is the lighter luminance plus 0.05 over the darker plus 0.05. Taking the larger
  // and the smaller makes it work for light and dark grounds alike; white on black gives 1.05 /
  // 0.05 = 21.
  const double ls = relativeLuminance(strong.argb), lg = relativeLuminance(p.surface.argb);
  EXPECT_GE((std::max(ls, lg) + 0.05) / (std::min(ls, lg) + 0.05), 4.5);
  // Black would pass the contrast check as well, so red must also lead green and blue by more than
  // 60 of 255.
  EXPECT_GT(strong.r(), strong.g() + 60);
  EXPECT_GT(strong.r(), strong.b() + 60);
  EXPECT_EQ(styles["Radar indicated"].weight, 400);
  EXPECT_EQ(styles["Radar indicated"].color, p.onSurface);
}

}  // namespace
}  // namespace hv
