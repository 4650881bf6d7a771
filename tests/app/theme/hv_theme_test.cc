// The classic look's toolkit theme: its values for both palettes, the kit tooltip it styles, the
// stock widgets it styles, and the tap target.
#include "app/theme/hv_theme.h"

#include <atk/atk.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/scrolledwindow.h>

#include "app/theme/theme_host.h"
#include "tests/app/widgets/shell_fixture.h"

namespace hv {
namespace {

using testing::pump;

// Each row pairs a field's expected colour in both palettes with a function that reads it, so one
// loop checks the same field of both themes and the trace names the row that failed.
TEST(HvTheme, ValuesOfBothPalettes) {
  struct Row {
    const char* what;
    Color dark, light;
    // A plain function pointer is enough because the lambdas in the table capture nothing; one
    // that captured could not convert to it.
    Color (*get)(const HvThemeData&);
  };
  const Row rows[] = {
      {"scaffold", Color(0xFF111E1F), Color(0xFFF0F7F8), [](const HvThemeData& t) { return t.scaffoldBackground; }},
      {"primary", Color(0xFF31A4AF), Color(0xFF006C74), [](const HvThemeData& t) { return t.scheme.primary; }},
      {"on primary", Color(0xFF071517), Color(0xFFFFFFFF), [](const HvThemeData& t) { return t.scheme.onPrimary; }},
      {"secondary", Color(0xFF75B6BD), Color(0xFF10595F), [](const HvThemeData& t) { return t.scheme.secondary; }},
      {"error", Color(0xFFF04A46), Color(0xFFF04A46), [](const HvThemeData& t) { return t.scheme.error; }},
      {"on error", Color(0xFF071517), Color(0xFFFFFFFF), [](const HvThemeData& t) { return t.scheme.onError; }},
      {"surface", Color(0xFF111E1F), Color(0xFFF0F7F8), [](const HvThemeData& t) { return t.scheme.surface; }},
      {"on surface", Color(0xFFE6EAEB), Color(0xFF232626), [](const HvThemeData& t) { return t.scheme.onSurface; }},
      {"outline", Color(0xFF374647), Color(0xFFAFC0C2), [](const HvThemeData& t) { return t.scheme.outline; }},
      {"body text", Color(0xFFE6EAEB), Color(0xFF232626), [](const HvThemeData& t) { return t.bodyColor; }},
      {"cursor", Color(0xFF31A4AF), Color(0xFF006C74), [](const HvThemeData& t) { return t.cursor; }},
      {"selection", Color(0x4D31A4AF), Color(0x4D006C74), [](const HvThemeData& t) { return t.selection; }},
      {"drawer", Color(0xFF1F2A2C), Color(0xFFFFFFFF), [](const HvThemeData& t) { return t.drawer.background; }},
      {"barrier", Color(0x8C000000), Color(0x5914282A), [](const HvThemeData& t) { return t.drawer.barrier; }},
      {"scroll thumb", Color(0xFF374647), Color(0xFFAFC0C2), [](const HvThemeData& t) { return t.scrollbar.thumb; }},
      {"snack fill", Color(0xF71F2A2C), Color(0xF7FFFFFF), [](const HvThemeData& t) { return t.snackBar.background; }},
      {"snack action", Color(0xFFACDFE5), Color(0xFF01383E), [](const HvThemeData& t) { return t.snackBar.action; }},
      {"snack text", Color(0xFFE6EAEB), Color(0xFF232626), [](const HvThemeData& t) { return t.snackBar.content.color; }},
      {"snack border", Color(0xFF374647), Color(0xFFAFC0C2), [](const HvThemeData& t) { return t.snackBar.border; }},
      {"snack close", Color(0xFFA2BDC0), Color(0xFF334A4D), [](const HvThemeData& t) { return t.snackBar.closeIcon; }},
      {"tooltip fill", Color(0xF71F2A2C), Color(0xF7FFFFFF), [](const HvThemeData& t) { return t.tooltip.fill; }},
      {"tooltip border", Color(0xFF374647), Color(0xFFAFC0C2), [](const HvThemeData& t) { return t.tooltip.border; }},
      {"tooltip text", Color(0xFFC2D9DC), Color(0xFF233739), [](const HvThemeData& t) { return t.tooltip.text.color; }},
  };
  // Each theme is built from a palette passed in, so the test does not have to put either palette
  // in force first.
  const HvThemeData dark = hvTheme(HvPalette::dark()), light = hvTheme(HvPalette::light());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Opacities may round either way in the last step of the alpha channel.
    for (auto [got, want] : {std::pair{r.get(dark), r.dark}, std::pair{r.get(light), r.light}}) {
      // The three colour channels must match exactly; only the alpha has any slack, on the next
      // line. At an opacity of 0.3, for instance, 255 gives 76.5, so 76 and 77 (0x4D) both pass.
      EXPECT_EQ(got.argb & 0xFFFFFF, want.argb & 0xFFFFFF);
      EXPECT_NEAR(got.a(), want.a(), 1);
    }
  }
  EXPECT_EQ(dark.brightness, HvBrightness::dark);
  EXPECT_EQ(light.brightness, HvBrightness::light);
  EXPECT_EQ(dark.fontFamily, "IBM Plex Sans");
  EXPECT_EQ(dark.drawer.width, 286);
  EXPECT_TRUE(dark.scrollbar.onlyWhileHovered);
  EXPECT_EQ(dark.scrollbar.thickness, 4);
  EXPECT_EQ(dark.scrollbar.radius, 2);
  EXPECT_EQ(dark.scrollbar.crossAxisMargin, 2);
  EXPECT_EQ(dark.snackBar.content.size, 15);
  EXPECT_EQ(dark.snackBar.content.lineHeight, 1.4);
  EXPECT_EQ(dark.snackBar.radius, 8);
  EXPECT_TRUE(dark.snackBar.floating && dark.snackBar.showClose);
  EXPECT_EQ(dark.snackBar.insets.left, 16);
  EXPECT_EQ(dark.snackBar.insets.top, 8);
  EXPECT_EQ(dark.snackBar.insets.bottom, 16);
  EXPECT_EQ(dark.tooltip.radius, 4);
  EXPECT_EQ(dark.tooltip.text.size, 14);
  EXPECT_EQ(dark.tooltip.text.families.front(), "IBM Plex Sans");
  EXPECT_EQ(dark.tooltip.wait, std::chrono::milliseconds(600));
  EXPECT_EQ(dark.filledButton.background, Color(0xFF31A4AF));
  EXPECT_EQ(light.textButton.foreground, Color(0xFF004D53));
}

// Makes an enter or leave event for a widget that is already realized, since its GDK window is
// dereferenced here. The caller owns the event, and send() frees it. Freeing an event drops a
// reference on its window, so the window is given an extra one first; without that the widget's
// own reference would be lost.
GdkEvent* crossing(Gtk::Widget& w, GdkEventType type) {
  GdkEvent* e = gdk_event_new(type);
  e->crossing.window = GDK_WINDOW(g_object_ref(w.get_window()->gobj()));
  e->crossing.x = e->crossing.y = 4;
  // A normal, nonlinear crossing reads as the pointer really coming from or going to an unrelated
  // window, not as the side effect of a grab or a step into a child window.
  e->crossing.mode = GDK_CROSSING_NORMAL;
  e->crossing.detail = GDK_NOTIFY_NONLINEAR;
  return e;
}
// Takes ownership of the event. It is handed straight to the widget, so neither the real pointer
// nor the window's place on screen matters, and the loop then runs so that whatever the handler
// queued is done before the caller looks.
void send(Gtk::Widget& w, GdkEvent* e) {
  gtk_widget_event(w.gobj(), e);
  gdk_event_free(e);
  pump();
}
// The position differs from the one in crossing() (6 against 4), so this is a real move within the
// widget.
void motion(Gtk::Widget& w) {
  GdkEvent* e = gdk_event_new(GDK_MOTION_NOTIFY);
  e->motion.window = GDK_WINDOW(g_object_ref(w.get_window()->gobj()));
  e->motion.x = e->motion.y = 6;
  send(w, e);
}
// The pixel with its own alpha (premultiplied, as Cairo keeps it).
std::uint32_t pixel(cairo_surface_t* s, int x, int y) {
  // Rows are found by the stride, which may be larger than four bytes times the width. Each pixel
  // is one 32-bit number with alpha in the top byte and blue in the lowest, hence the shifts and
  // masks in the callers. The surface must be an ARGB32 image, already flushed, and x and y must
  // lie inside it.
  return *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4);
}

// A tappable control in a theme scope, in a window of its own.
struct TipTarget {
  TipTarget() {
    target = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::Text>("Radar", HvText::control()));
    target->setMinSize(80, 40);
    target->setOnTap([] {});
    win.move(-4000, 0);
    // The window has to be shown and the loop run before a test sends events, because crossing()
    // and motion() need the target's GDK window to exist.
    win.add(*Gtk::make_managed<HvThemeScope>(*target));
    win.show_all();
    pump();
  }
  Gtk::Window win;
  // Not owned here: the managed widget belongs to the tree under win, so the pointer is good as
  // long as win is.
  tk::Surface* target = nullptr;
};

TEST(HvTooltip, ShownInTheThemeStyleAfterThePointerRests600Ms) {
  // The palette in force is a global that other tests read too, so the old one is kept here to be
  // put back.
  const HvPalette* before = HvColors::current;
  HvColors::current = &HvPalette::light();
  // Declared before the target so that it is destroyed after it, since the tooltip on the target
  // is handed this clock. Time moves only through advance(), which makes the 600 ms limit exact.
  tk::ManualClock clock;
  TipTarget t;
  tk::Surface* target = t.target;
  hvTooltip(*target, "Radar map", clock);
  // GTK's own tooltip flag must stay off, or GTK could open its stock tooltip as well. The text
  // still reaches screen readers, as the accessible description.
  EXPECT_FALSE(target->get_has_tooltip());
  EXPECT_STREQ(atk_object_get_description(gtk_widget_get_accessible(GTK_WIDGET(target->gobj()))), "Radar map");

  send(*target, crossing(*target, GDK_ENTER_NOTIFY));
  clock.advance(std::chrono::milliseconds(400));
  motion(*target);  // moving starts the rest again
  // The rest is counted from the motion, not from the entry: here 999 ms have gone by since
  // entering but only 599 since moving, so nothing shows. One more millisecond makes 600. Without
  // the restart the popup would have opened 200 ms after the motion.
  clock.advance(std::chrono::milliseconds(599));
  EXPECT_EQ(hvTooltipWindow(*target), nullptr);
  clock.advance(std::chrono::milliseconds(1));
  Gtk::Window* tip = hvTooltipWindow(*target);
  ASSERT_NE(tip, nullptr);
  pump();

  // The size is read after the loop has run, as the popup has no useful allocation before that.
  // The width check also keeps the pixel positions sampled below inside the image.
  const int w = tip->get_allocated_width(), h = tip->get_allocated_height();
  ASSERT_GT(w, 20);
  // A short text sits on one line: the window is as wide as the text, not as tall as its words.
  EXPECT_LT(h, 36) << w << "x" << h;
  EXPECT_GT(w, h * 2) << w << "x" << h;
  // A new image surface starts out fully clear, so the alpha read back is the popup's own and
  // nothing behind it is mixed in.
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(img);
  gtk_widget_draw(GTK_WIDGET(tip->gobj()), cr);
  cairo_destroy(cr);
  cairo_surface_flush(img);
  // Fill: white at 0.97 (premultiplied); border: neutral800 on the left edge; text: neutral300 ink.
  EXPECT_NEAR(pixel(img, 3, h / 2) >> 24, 247, 1);
  // White premultiplied by its alpha holds the alpha's value in each channel, so blue is 247 as
  // well: 0.97 of 255 is 247.35.
  EXPECT_NEAR(pixel(img, 3, h / 2) & 0xFF, 247, 2);
  // Alpha is forced to 255 so that the border is compared by its colour alone.
  EXPECT_TRUE(testing::near(tk::Color(pixel(img, 0, h / 2) | 0xFF000000u), HvPalette::light().neutral800, 3));
  // Smoothed glyph edges are lighter than the middle of a stroke, so the lowest blue value in the
  // popup comes close to the ink itself. The two columns left out at each side hold the nearly
  // clear pixels of the rounded corners, which premultiplied would count as darker than the text.
  int darkest = 255;
  for (int y = 0; y < h; ++y)
    for (int x = 2; x < w - 2; ++x) darkest = std::min<int>(darkest, pixel(img, x, y) & 0xFF);
  EXPECT_LE(std::abs(darkest - int(HvPalette::light().neutral300.b())), 12);
  cairo_surface_destroy(img);

  send(*target, crossing(*target, GDK_LEAVE_NOTIFY));
  EXPECT_EQ(hvTooltipWindow(*target), nullptr);
  // Leaving closes the popup at once and must also leave no timer waiting, which could otherwise
  // open it after the pointer has gone.
  EXPECT_EQ(clock.pending(), 0u);
  // An empty text takes the tooltip away, so entering the target again opens nothing.
  hvTooltip(*target, "");
  EXPECT_EQ(hvTooltipText(*target), "");
  send(*target, crossing(*target, GDK_ENTER_NOTIFY));
  clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(hvTooltipWindow(*target), nullptr);
  HvColors::current = before;
}

// The text inside a tooltip's popup.
std::string tipText(Gtk::Window& tip) {
  std::string out;
  // A std::function, because the lambda has to call itself. The walk goes depth first and joins
  // the texts with nothing between them; a widget may be both a text and a container, so both
  // casts are tried.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (auto* t = dynamic_cast<tk::Text*>(&w)) out += t->text();
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (auto* child : c->get_children()) walk(*child);
  };
  walk(tip);
  return out;
}

TEST(HvTooltip, OnDemandShowsOnlyWhenAskedAndAddsNothingForScreenReaders) {
  TipTarget t;
  tk::Surface* target = t.target;
  hvTooltipOnDemand(*target, "Radar, on");
  EXPECT_EQ(hvTooltipText(*target), "Radar, on");
  const char* description = atk_object_get_description(gtk_widget_get_accessible(GTK_WIDGET(target->gobj())));
  // ATK may answer null or an empty string where no description is set, and either will do.
  EXPECT_TRUE(!description || !*description) << description;

  // Resting on it past the hover wait (real time: the tooltip keeps no clock of its own).
  send(*target, crossing(*target, GDK_ENTER_NOTIFY));
  motion(*target);
  // g_get_monotonic_time counts microseconds, so this is 0.8 s, past the 600 ms a hover tooltip
  // waits. The loop is pumped all the while, as a timer that was wrongly set could not fire
  // otherwise.
  const auto until = g_get_monotonic_time() + 800'000;
  while (g_get_monotonic_time() < until) {
    pump();
    g_usleep(5000);
  }
  EXPECT_EQ(hvTooltipWindow(*target), nullptr);

  ASSERT_TRUE(hvShowTooltip(*target));
  ASSERT_NE(hvTooltipWindow(*target), nullptr);
  EXPECT_EQ(tipText(*hvTooltipWindow(*target)), "Radar, on");
  GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
  press->button.window = GDK_WINDOW(g_object_ref(target->get_window()->gobj()));
  press->button.button = 1;
  press->button.x = press->button.y = 6;
  send(*target, press);
  EXPECT_EQ(hvTooltipWindow(*target), nullptr) << "a press puts it away";
  // Opened again because the press closed it; otherwise hvHideTooltip would have nothing to close.
  ASSERT_TRUE(hvShowTooltip(*target));
  hvHideTooltip(*target);
  EXPECT_EQ(hvTooltipWindow(*target), nullptr);
  t.win.hide();
  pump();
  EXPECT_FALSE(hvShowTooltip(*target)) << "not on screen";
}

TEST(HvThemeScope, FollowsThePaletteAndStylesStockScrollbars) {
  const HvPalette* before = HvColors::current;
  HvColors::current = &HvPalette::dark();
  auto theme = std::make_shared<RefreshTheme>();
  auto* sw = Gtk::make_managed<Gtk::ScrolledWindow>();
  sw->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_ALWAYS);
  // Overlay scrollbars float above the content; switched off, the bar has a place of its own whose
  // width can be measured.
  sw->set_overlay_scrolling(false);
  sw->add(*Gtk::make_managed<tk::Painted>(tk::Size{100, 2000}, [](cairo_t*, double, double) {}));
  auto* scope = Gtk::make_managed<HvThemeScope>(*sw);
  auto* holder = tk::column(0);
  // The theme is provided on an ancestor of the scope, which is how the change announced further
  // down reaches it.
  tk::provide(*holder, theme);
  holder->pack_start(*scope, true, true);
  Gtk::Window win;
  win.move(-4000, 0);
  win.set_default_size(200, 300);
  win.add(*holder);
  win.show_all();
  pump();
  EXPECT_EQ(HvThemeScope::of(*sw).tooltip.fill, HvPalette::dark().surface.withOpacity(0.97));
  // Thumb 4 thick with 2 on each side, nothing else.
  int min = 0, nat = 0;
  sw->get_vscrollbar()->get_preferred_width(min, nat);
  EXPECT_EQ(nat, 8);

  // The palette is swapped before the notification because the pointer tells nobody that it
  // changed; the scope reads it anew when notified.
  HvColors::current = &HvPalette::light();
  theme->changed.notify();
  EXPECT_TRUE(scope->get_style_context()->has_class("hv-classic-light"));
  // The old class has to go as well, or the style rules of both palettes would match at once.
  EXPECT_FALSE(scope->get_style_context()->has_class("hv-classic-dark"));
  EXPECT_EQ(HvThemeScope::of(*sw).scaffoldBackground, HvPalette::light().bg);
  HvColors::current = before;
}

TEST(HvTapTarget, CentredChildInAnOpaqueAreaAtLeast48High) {
  int taps = 0;
  auto* dot = Gtk::make_managed<tk::Painted>(tk::Size{20, 20}, [](cairo_t*, double, double) {});
  tk::setSemantics(*dot, {.label = "Close", .role = tk::Role::button});
  auto* area = hvTapTarget([&] { ++taps; }, dot, 64);
  auto* box = tk::row(0);
  // Packed without expand or fill, so the area keeps the 64 it asked for instead of stretching
  // with the row.
  box->pack_start(*area, false, false);
  Gtk::Window win;
  win.move(-4000, 0);
  win.add(*box);
  win.show_all();
  pump();
  EXPECT_EQ(area->get_allocated_width(), 64);
  EXPECT_EQ(area->get_allocated_height(), 48);
  // The child is centred both ways: (64 - 20) / 2 is 22 across and (48 - 20) / 2 is 14 down.
  EXPECT_EQ(dot->get_allocation().get_x() - area->get_allocation().get_x(), 22);
  EXPECT_EQ(dot->get_allocation().get_y() - area->get_allocation().get_y(), 14);
  // A press and release in a corner, far from the child, still taps.
  for (GdkEventType t : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* e = gdk_event_new(t);
    e->button.window = GDK_WINDOW(g_object_ref(area->get_window()->gobj()));
    e->button.button = 1;
    e->button.x = 2;
    e->button.y = 2;
    // An event made by hand has no device, and GTK's gestures tell pointers apart by it, so press
    // and release both carry the seat's pointer.
    e->button.device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    send(*area, e);
  }
  EXPECT_EQ(taps, 1);
  // Only the child has semantics, so a screen reader meets one button here and not two.
  EXPECT_EQ(tk::semanticsOf(*area), nullptr);
  EXPECT_EQ(tk::semanticsOf(*dot)->label, "Close");
}

TEST(HvSnackBar, FloatsInsetWithTheThemesFillBorderAndAction) {
  const HvPalette& c = HvPalette::dark();
  bool undone = false;
  auto* bar = hvSnackBar(hvTheme(c), "Place saved", "Undo", [&] { undone = true; });
  auto* back = Gtk::make_managed<tk::Surface>(bar);
  // An opaque page colour behind the bar gives its translucent fill a known colour to blend with.
  back->setLook({.fill = c.bg}, false);
  Gtk::Window win;
  win.move(-4000, 0);
  win.set_default_size(400, 100);
  win.add(*back);
  win.show_all();
  pump();
  int x = 0, y = 0;
  bar->translate_coordinates(*back, 0, 0, x, y);
  EXPECT_EQ(x, 16);
  EXPECT_EQ(y, 8);
  EXPECT_EQ(back->get_allocated_height() - (y + bar->get_allocated_height()), 16);
  EXPECT_EQ(back->get_allocated_width() - (x + bar->get_allocated_width()), 16);
  testing::Snapshot shot(*back);
  const int mid = y + bar->get_allocated_height() / 2;
  EXPECT_TRUE(testing::near(shot.at(x, mid), c.neutral800, 3));
  // Six pixels in is past the border, so this is the fill, seen over the page colour.
  EXPECT_TRUE(testing::near(shot.at(x + 6, mid), tk::alphaBlend(c.menuFill(), c.bg), 3));
  std::function<void(Gtk::Widget&)> tapUndo = [&](Gtk::Widget& w) {
    // The cast relies on the widget labelled "Undo" being a tk::Surface. activate() runs its
    // action without any pointer event.
    if (const auto* s = tk::semanticsOf(w); s && s->label == "Undo") static_cast<tk::Surface&>(w).activate();
    if (auto* cont = dynamic_cast<Gtk::Container*>(&w))
      for (auto* ch : cont->get_children()) tapUndo(*ch);
  };
  tapUndo(*bar);
  EXPECT_TRUE(undone);
}

}  // namespace
}  // namespace hv
