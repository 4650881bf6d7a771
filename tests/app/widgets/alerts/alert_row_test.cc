// The compact alert views: badges and the map chip, the list row, the detail sheet with its
// fling to close.
#include "app/widgets/alerts/alert_row.h"

#include "app/widgets/alerts/alert_badges.h"
#include "tests/app/widgets/alerts/alert_view_fixture.h"

namespace hv {
namespace {

using namespace std::chrono;
using testing::at;
using testing::boxRing;
using testing::makeAlert;
using testing::near;
using testing::ViewWindow;

const RefreshPalette& light() { return RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light); }

TEST(AlertsMapChip, TornadoChipAndEmptyChip) {
  const auto now = at("2024-04-26T22:05:00Z");
  HvAlert tornado = testing::omahaTornado();
  HvAlert watch = makeAlert(2, "Severe Thunderstorm Watch", "A", {boxRing(40, -97, 43, -94)});
  watch.expires = at("2024-04-27T04:00:00Z");
  // The watch is listed first, yet the chip must lead with the tornado warning, so the order of
  // the input does not decide which alert is shown.
  auto* chip = alertsMapChip(light(), {.alerts = {watch, tornado}, .now = now, .onTap = [] {}, .noAlertSubtitle = "Clear",
                                       .clock = testing::zoneClock("America/Chicago")});
  ViewWindow win(chip, 420, 120);
  const auto shot = win.snap();
  const auto [x, y] = win.origin(*chip);
  const int w = chip->get_allocated_width(), h = chip->get_allocated_height();
  EXPECT_GE(h, 56);
  // One pixel down lies within the 3 px border, and five pixels down is just past it on the fill,
  // so the two probes tell the colours apart.
  EXPECT_TRUE(near(shot.at(x + w / 2, y + 1), tk::Color(0xFFFCA5A5), 6));       // the 3-px border
  EXPECT_TRUE(near(shot.at(x + w - 100, y + 5), tk::Color(0xFF7F1D1D), 6));     // the tornado ink
  // The area "Mills, IA; Pottawattamie, IA" is cut to its first place without the state. The end
  // at 23:00Z reads as 6:00 PM in Chicago. The label counts both alerts, while the badge below
  // shows the one besides the lead.
  EXPECT_EQ(tk::semanticsOf(*chip)->label,
            "2 active alerts near you. Tornado Warning, Mills, until 6:00 PM. Open details.");
  auto* count = win.find("alerts-map-chip/count");
  ASSERT_NE(count, nullptr);
  EXPECT_TRUE(testing::contains(testing::textsOf(*count), "+1"));
  // The title stands in the look's heading face.
  auto* title = dynamic_cast<tk::Text*>(win.find("alerts-map-chip/title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Tornado Warning");
  EXPECT_EQ(title->style().families.front(), "Newsreader");

  auto* empty = alertsMapChip(light(), {.alerts = {}, .now = now, .noAlertSubtitle = "Nothing in view"});
  ViewWindow win2(empty, 420, 120);
  EXPECT_EQ(win2.find("alerts-map-chip/count"), nullptr);
  // With no alert to mark, the chip loses its border as well as its count. The subtitle is taken
  // from the caller and closed with a full stop in the label.
  EXPECT_EQ(empty->look().borderWidth, 0);
  EXPECT_TRUE(testing::contains(testing::textsOf(*empty), "No active alerts"));
  EXPECT_EQ(tk::semanticsOf(*empty)->label, "No active alerts. Nothing in view.");
}

// Finding the widget is not enough, because a row can keep a hidden part in its tree. Drawable
// means visible and mapped, so a missing part and a hidden one both give false.
bool shown(ViewWindow& win, std::string_view key) {
  Gtk::Widget* w = win.find(key);
  return w && w->get_is_drawable();
}

TEST(AlertsRow, EndedUnreadRowAndUpdatesInPlace) {
  HvAlert a = makeAlert(5, "Flood Warning", "W");
  a.area = "Harris County (TX)";
  // Progress is passed although the row is muted, to show that an ended alert hides its bar even
  // when a value is given.
  auto* row = alertsRow(light(), {.alert = a, .subtitle = a.area, .unread = true, .muted = true, .progress = 0.5});
  ViewWindow win(row, 400, 100);
  // Named by its own texts, the state after them.
  EXPECT_EQ(tk::semanticsOf(*row)->label, "Flood Warning. Harris County (TX). Unread. Expired.");
  EXPECT_EQ(tk::semanticsOf(*row)->key, "alerts-row-5");
  EXPECT_TRUE(shown(win, "alerts-unread-dot"));
  EXPECT_FALSE(shown(win, "alerts-row-progress"));
  EXPECT_GE(row->get_allocated_height(), 68);
  auto* title = dynamic_cast<tk::Text*>(win.find("alerts-row-title"));
  EXPECT_EQ(title->style().color, light().onSurfaceMuted);
  // The muted badge: the palette's container colour.
  {
    const auto shot = win.snap();
    EXPECT_TRUE(near(shot.at(16 + 20, row->get_allocated_height() / 2 - 16), light().primaryContainer));
  }

  // A tick: the same row, read and running, with its status and bar.
  row->update({.alert = a, .subtitle = a.area, .meta = "until 3:00 PM", .status = "Ends in 2 hr", .progress = 0.5});
  testing::pump();
  // The same pointer means that the title widget was updated and not replaced, so it can still be
  // used for the checks that follow.
  EXPECT_EQ(win.find("alerts-row-title"), title);
  EXPECT_EQ(title->style().color, light().onSurface);
  // The status comes right after the title, ahead of the area and the time. "Unread" and "Expired"
  // are gone because the new arguments leave both flags at their defaults.
  EXPECT_EQ(tk::semanticsOf(*row)->label, "Flood Warning. Ends in 2 hr. Harris County (TX). until 3:00 PM.");
  EXPECT_FALSE(shown(win, "alerts-unread-dot"));
  EXPECT_TRUE(shown(win, "alerts-row-progress"));
  auto texts = testing::textsOf(*row);
  EXPECT_TRUE(testing::contains(texts, "Ends in 2 hr"));
  EXPECT_TRUE(testing::contains(texts, "until 3:00 PM"));
  const auto shot = win.snap();
  EXPECT_TRUE(near(shot.at(16 + 20, row->get_allocated_height() / 2 - 16), tk::Color(0xFFF04A46)));
  // An update takes a full set of arguments, not a change to the last one. The old status must
  // give way to the new text and not stand beside it.
  row->update({.alert = a, .subtitle = a.area, .status = "Ends in 1 hr 59 min", .progress = 0.4});
  texts = testing::textsOf(*row);
  EXPECT_TRUE(testing::contains(texts, "Ends in 1 hr 59 min"));
  EXPECT_FALSE(testing::contains(texts, "Ends in 2 hr"));
}

// Sends a press, moves and a release over the header with the given speed downwards.
void fling(AlertsDetailSheet& sheet, double pxPerSecond) {
  // The header must already have a GDK window, so the sheet has to be shown in a window before
  // this is called.
  GdkWindow* gw = sheet.header().get_window()->gobj();
  auto send = [&](GdkEventType type, double y, guint32 ms) {
    GdkEvent* e = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
      // Freeing the event drops a reference to its window, so the event is given one of its own.
      // Without it the header's window would lose a reference with each event sent.
      e->motion.window = GDK_WINDOW(g_object_ref(gw));
      e->motion.time = ms;
      e->motion.x_root = 100;
      e->motion.y_root = y;
      e->motion.state = GDK_BUTTON1_MASK;
    } else {
      e->button.window = GDK_WINDOW(g_object_ref(gw));
      e->button.button = 1;
      e->button.time = ms;
      e->button.x_root = 100;
      e->button.y_root = y;
    }
    // A new event has no device, unlike one from a real mouse, so the seat's pointer is filled in
    // before it is delivered.
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(GTK_WIDGET(sheet.header().gobj()), e);
    gdk_event_free(e);
  };
  // Starts above zero because GDK takes a time of 0 to mean the current time.
  const guint32 t0 = 1000;
  send(GDK_BUTTON_PRESS, 300, t0);
  // Five moves 20 ms apart give an even speed: 251 px/s is 5.02 px per move, which ends at 325.1
  // after 100 ms. The release repeats the place and time of the last move, so it does not slow the
  // fling.
  for (int i = 1; i <= 5; ++i) send(GDK_MOTION_NOTIFY, 300 + pxPerSecond * i * 0.02, t0 + i * 20);
  send(GDK_BUTTON_RELEASE, 300 + pxPerSecond * 0.1, t0 + 100);
}

TEST(AlertsDetailSheet, FastDownwardFlingCloses) {
  const auto now = at("2024-04-26T22:05:00Z");
  // The limit itself does not close the sheet: 251 px/s does, 250 does not. The negative speed is
  // an upward fling, which must not close it however fast it is.
  for (const auto& [speed, closes] : {std::pair{251.0, true}, std::pair{250.0, false}, std::pair{-600.0, false}}) {
    SCOPED_TRACE(speed);
    int closed = 0;
    auto* sheet = Gtk::make_managed<AlertsDetailSheet>(
        light(), AlertsDetailSheetArgs{.alert = testing::omahaTornado(), .now = now, .onClose = [&] { ++closed; },
                                       .clock = testing::zoneClock("America/Chicago")});
    ViewWindow win(sheet, 400, 800);
    fling(*sheet, speed);
    EXPECT_EQ(closed, closes ? 1 : 0);
  }
}

TEST(AlertsDetailSheet, FactsAndAlsoActiveLine) {
  const auto now = at("2024-04-26T22:05:00Z");
  HvAlert tornado = testing::omahaTornado();
  std::vector<HvAlert> also{makeAlert(2, "Flood Watch", "A"), makeAlert(3, "Wind Advisory", "Y"),
                            makeAlert(4, "Heat Advisory", "Y")};
  std::vector<std::int64_t> opened;
  int full = 0;
  auto* sheet = Gtk::make_managed<AlertsDetailSheet>(
      light(), AlertsDetailSheetArgs{.alert = tornado, .now = now, .onFullAlert = [&] { ++full; }, .alsoActive = also,
                                     .openAlso = [&](const HvAlert& a) { opened.push_back(a.id); },
                                     .clock = testing::zoneClock("America/Chicago")});
  ViewWindow win(sheet, 400, 800);
  auto texts = testing::textsOf(*sheet);
  EXPECT_TRUE(testing::contains(texts, "In effect"));
  EXPECT_TRUE(testing::contains(texts, "Until 6:00 PM CDT"));
  EXPECT_TRUE(testing::contains(texts, "NWS Omaha/Valley Nebraska"));
  EXPECT_TRUE(testing::contains(texts, *alertsInstruction(tornado)));
  // Three other alerts are shown as the first one's name and a count of the rest. With a single
  // one, as in the second sheet, the count is left out.
  EXPECT_TRUE(testing::contains(texts, "Also active: Flood Watch and 2 more"));
  // The line names several alerts but opens the first, the watch with id 2.
  dynamic_cast<tk::Surface*>(win.find("alerts-also-active-line"))->activate();
  EXPECT_EQ(opened, (std::vector<std::int64_t>{2}));
  dynamic_cast<tk::Surface*>(win.find("alerts-view-full"))->activate();
  EXPECT_EQ(full, 1);

  // Ending exactly now counts as ended.
  auto* ended = Gtk::make_managed<AlertsDetailSheet>(
      light(), AlertsDetailSheetArgs{.alert = tornado, .now = *tornado.end(), .alsoActive = {also[0]},
                                     .clock = testing::zoneClock("America/Chicago")});
  ViewWindow win2(ended, 400, 800);
  texts = testing::textsOf(*ended);
  EXPECT_TRUE(testing::contains(texts, "No longer in effect"));
  EXPECT_TRUE(testing::contains(texts, "Also active: Flood Watch"));
  // This sheet was given no openAlso callback, so the line is a plain group and not a button.
  EXPECT_EQ(tk::semanticsOf(*win2.find("alerts-also-active-line"))->role, tk::Role::group);
}

}  // namespace
}  // namespace hv
