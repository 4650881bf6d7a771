// The kit's GTK parts in real windows: positioned stack, keyed updates, navigator results,
// modal layers and bars, painted surfaces and semantics.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <gdkmm/pixbuf.h>
#include <gdkmm/rectangle.h>
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include "tests/support/atk_actions.h"
#include "tests/toolkit/kit/gtk_support.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/text_scale.h"

namespace tk {
namespace {

using testing::ensureGtk;
using testing::pump;

// The widget drawn over white into an image of the given size (the caller destroys it).
cairo_surface_t* drawnOverWhite(Gtk::Widget& w, int width, int height) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  gtk_widget_draw(w.gobj(), cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

struct Window {
  explicit Window(Gtk::Widget& content, int w = 400, int h = 300) {
    ensureGtk();
    win.set_default_size(w, h);
    win.move(-4000, 0);  // out of the way of tests that click (they share the X server)
    win.add(content);
    win.show_all();
    pump();
  }
  Color pixel(int x, int y) {
    pump();
    cairo_surface_t* s = drawnOverWhite(win, win.get_allocated_width(), win.get_allocated_height());
    const auto* px = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
    const Color c(*reinterpret_cast<const std::uint32_t*>(px));
    cairo_surface_destroy(s);
    return c;
  }
  // Read back from the X server once the window has been exposed where it stands.
  Color screenPixel(int x, int y) {
    for (int i = 0; i < 20; ++i) pump();
    auto pb = Gdk::Pixbuf::create(win.get_window(), x, y, 1, 1);
    const guint8* p = pb->get_pixels();
    return Color(0xFF000000u | (p[0] << 16) | (p[1] << 8) | p[2]);
  }
  Gtk::Window win;
};

Gdk::Rectangle placed(Position p, int natW = 40, int natH = 20) {
  ensureGtk();
  Painted child(Size{natW, natH}, nullptr);
  child.show();
  return PositionedStack::place(child, p, 200, 100);
}

TEST(PositionedStack, PinsChildrenToAnyEdge) {
  struct Case {
    Position p;
    int x, y, w, h;
  } cases[] = {
      {Position::fill(), 0, 0, 200, 100},
      {{.left = 10.0, .top = 5.0}, 10, 5, 40, 20},
      {{.right = 10.0, .bottom = 5.0}, 150, 75, 40, 20},
      {{.left = 10.0, .right = 30.0, .bottom = 0.0}, 10, 80, 160, 20},
      {{.top = 0.0, .right = 0.0, .bottom = 0.0, .width = 50.0}, 150, 0, 50, 100},
      {Position::center(), 80, 40, 40, 20},
      {{.top = -8.0, .right = -14.0}, 174, -8, 40, 20},  // overhanging, as badges do
  };
  for (const auto& c : cases) {
    const auto r = placed(c.p);
    EXPECT_EQ(r.get_x(), c.x);
    EXPECT_EQ(r.get_y(), c.y);
    EXPECT_EQ(r.get_width(), c.w);
    EXPECT_EQ(r.get_height(), c.h);
  }
}

TEST(PositionedStack, PaintsInInsertionOrderAndClipsToItsCorners) {
  PositionedStack stack;
  auto* red = Gtk::make_managed<Surface>();
  red->setLook({.fill = Color(0xFFFF0000)});
  auto* blue = Gtk::make_managed<Surface>();
  blue->setLook({.fill = Color(0xFF0000FF)});
  stack.put(*red, {.left = 0.0, .top = 0.0, .width = 100.0, .height = 100.0});
  stack.put(*blue, {.left = 50.0, .top = 50.0, .width = 100.0, .height = 100.0});
  stack.setClipCorners(Corners::all(40));
  Window w(stack);
  EXPECT_EQ(w.pixel(75, 75), Color(0xFF0000FF));  // later over earlier
  EXPECT_EQ(w.pixel(25, 25), Color(0xFFFF0000));
  EXPECT_NE(w.pixel(2, 2), Color(0xFFFF0000));  // outside the rounded corner
}

TEST(PositionedStack, PaintsInInsertionOrderWhenAChildHasAWindowOfItsOwn) {
  // A child with a window of its own (as the map's drawing area has) under a windowless one:
  // the windowless child must stay on top wherever later children come.
  struct Case {
    const char* name;
    bool later;
    bool laterFills;
  } cases[] = {{"last", false, false}, {"before a corner child", true, false}, {"before a fill", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PositionedStack stack;
    auto* ground = Gtk::make_managed<Gtk::DrawingArea>();
    ground->signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
      cr->set_source_rgb(0, 0, 1);
      cr->paint();
      return true;
    });
    auto* red = Gtk::make_managed<Surface>();
    red->setLook({.fill = Color(0xFFFF0000)});
    stack.put(*ground, Position::fill());
    stack.put(*red, {.left = 20.0, .top = 20.0, .width = 100.0, .height = 100.0});
    if (c.later) {
      auto* later = Gtk::make_managed<Surface>();
      if (!c.laterFills) later->setLook({.fill = Color(0xFF00FF00)});
      stack.put(*later, c.laterFills ? Position::fill() : Position{.top = 0.0, .right = 0.0, .width = 50.0, .height = 50.0},
                c.laterFills);
    }
    Window w(stack);
    ASSERT_TRUE(ground->get_has_window());
    EXPECT_EQ(w.pixel(70, 70), Color(0xFFFF0000));
    EXPECT_EQ(w.pixel(200, 200), Color(0xFF0000FF));
    if (c.later && !c.laterFills) { EXPECT_EQ(w.pixel(390, 10), Color(0xFF00FF00)); }
    // What the X server shows, drawn window by window on exposure rather than in one pass.
    w.win.move(0, 0);
    EXPECT_EQ(w.screenPixel(70, 70), Color(0xFFFF0000));
    EXPECT_EQ(w.screenPixel(200, 200), Color(0xFF0000FF));
  }
}

TEST(Surface, DisabledIsDimmedAndNamedStatesReachAccessibility) {
  auto* box = Gtk::make_managed<Gtk::Box>();
  auto* s = Gtk::make_managed<Surface>(gap(60, 40));
  s->setLook({.fill = Color(0xFF000000)});
  s->setDimWhenDisabled(true);
  s->set_halign(Gtk::ALIGN_START);
  s->set_valign(Gtk::ALIGN_START);
  box->pack_start(*s, false, false);
  Semantics sem{.key = "probe/row", .label = "Row", .role = Role::toggle, .enabled = false};
  sem.checked = true;
  setSemantics(*s, sem);
  Window w(*box);
  // Black at 0.38 over the window's background.
  const Color bg = w.pixel(200, 200);
  const Color c = w.pixel(30, 20);
  EXPECT_NEAR(c.r(), bg.r() * 0.62, 2);
  AtkObject* acc = gtk_widget_get_accessible(GTK_WIDGET(s->gobj()));
  EXPECT_EQ(atk_object_get_role(acc), ATK_ROLE_TOGGLE_BUTTON);
  AtkStateSet* states = atk_object_ref_state_set(acc);
  EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_CHECKED));
  EXPECT_FALSE(atk_state_set_contains_state(states, ATK_STATE_ENABLED));
  g_object_unref(states);
  EXPECT_EQ(findByKey(w.win, "probe/row"), s);
  int taps = 0;
  s->setOnTap([&] { ++taps; });
  EXPECT_EQ(s->get_opacity(), 1.0);
  s->activate();
  EXPECT_EQ(taps, 1);
}

// A kit surface and a plain GTK event box side by side in a shown window.
struct KitAndPlain {
  Gtk::Box* box = Gtk::make_managed<Gtk::Box>();
  Surface* surface = Gtk::make_managed<Surface>(gap(60, 40));
  Gtk::EventBox* plain = Gtk::make_managed<Gtk::EventBox>();
  std::unique_ptr<Window> w;
  KitAndPlain() {
    box->pack_start(*surface, false, false);
    box->pack_start(*plain, false, false);
    w = std::make_unique<Window>(*box);
  }
  std::vector<Gtk::Widget*> both() const { return {surface, plain}; }
};

// A header that opens and closes a section reads as expandable, expanded while open, on a kit
// widget and on a plain GTK class alike; it is neither checkable nor selectable for that.
TEST(Semantics, AnExpandedStateReachesAtkAndFollowsItsChanges) {
  KitAndPlain k;
  for (Gtk::Widget* target : k.both()) {
    auto has = [&](AtkStateType state) {
      AtkStateSet* states = atk_object_ref_state_set(gtk_widget_get_accessible(target->gobj()));
      const bool on = atk_state_set_contains_state(states, state);
      g_object_unref(states);
      return on;
    };
    Semantics sem{.key = "probe/section", .label = "Recently expired, 2", .role = Role::button};
    sem.expanded = false;
    setSemantics(*target, sem);
    EXPECT_TRUE(has(ATK_STATE_EXPANDABLE));
    EXPECT_FALSE(has(ATK_STATE_EXPANDED));
    EXPECT_FALSE(has(ATK_STATE_CHECKABLE));
    EXPECT_FALSE(has(ATK_STATE_SELECTABLE));
    sem.expanded = true;
    setSemantics(*target, sem);
    EXPECT_TRUE(has(ATK_STATE_EXPANDED));
    setSemantics(*target, {.key = "probe/section", .label = "Plain"});
    EXPECT_FALSE(has(ATK_STATE_EXPANDABLE));
  }
}

// Custom actions reach ATK in their order on kit widgets and on a plain GTK class alike (which
// takes the kit's accessible when its first actions arrive); an action that makes its control
// anew runs to the end, and semantics without actions offer none.
TEST(Semantics, CustomActionsAreListedAndDoneThroughAtk) {
  KitAndPlain k;
  std::vector<std::string> ran;
  for (Gtk::Widget* target : k.both()) {
    ran.clear();
    GtkWidget* raw = GTK_WIDGET(target->gobj());
    Semantics sem{.key = "probe/actions", .label = "Probe", .role = Role::button};
    sem.actions = {{"Move earlier", [&] { ran.push_back("earlier"); }},
                   {"Remove from menu bar", [&, target] {
                      // The control is made anew from inside its own action.
                      setSemantics(*target, {.key = "probe/actions", .label = "Probe"});
                      ran.push_back("removed");
                    }}};
    setSemantics(*target, sem);
    pump();
    EXPECT_EQ(hv::testing::atkActionNames(raw), (std::vector<std::string>{"Move earlier", "Remove from menu bar"}));
    AtkAction* acc = ATK_ACTION(gtk_widget_get_accessible(raw));
    EXPECT_FALSE(atk_action_do_action(acc, 2)) << "out of range";
    EXPECT_FALSE(atk_action_do_action(acc, -1));
    EXPECT_TRUE(hv::testing::atkDoAction(raw, "Move earlier"));
    EXPECT_TRUE(runCustomAction(*target, "Remove from menu bar"));
    EXPECT_EQ(ran, (std::vector<std::string>{"earlier", "removed"}));
    EXPECT_TRUE(hv::testing::atkActionNames(raw).empty()) << "the new semantics carry no actions";
    EXPECT_FALSE(runCustomAction(*target, "Move earlier"));
    EXPECT_EQ(atk_object_get_name(ATK_OBJECT(acc)), std::string("Probe"));
  }
}

// A kit text is named by what it shows, as it changes, unless its semantics name it otherwise;
// screen readers take it for a label.
TEST(Semantics, ATextIsNamedByItsWords) {
  auto* box = Gtk::make_managed<Gtk::Box>();
  auto* text = Gtk::make_managed<Text>("1 in effect", TextStyle{});
  auto* named = Gtk::make_managed<Text>("12 min", TextStyle{});
  box->pack_start(*text, false, false);
  box->pack_start(*named, false, false);
  Window w(*box);
  setKey(*text, "probe/text");  // a key alone leaves the name to the words
  setSemantics(*named, {.label = "Ends in 12 minutes"});
  AtkObject* acc = gtk_widget_get_accessible(GTK_WIDGET(text->gobj()));
  EXPECT_STREQ(atk_object_get_name(acc), "1 in effect");
  EXPECT_EQ(atk_object_get_role(acc), ATK_ROLE_LABEL);
  text->set("2 in effect", text->style());
  EXPECT_STREQ(atk_object_get_name(acc), "2 in effect");
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(named->gobj()))), "Ends in 12 minutes");
}

// A word longer than its line is broken where it must be, and no hyphen that is not in the text
// is put at the break (a county, a product id or an address would read as something else); words
// that fit move to the next line whole.
// Text follows the desktop's text size as the user changes it, through the desktop's setting or
// GDK_DPI_SCALE (which GTK folds into the screen's resolution); a text given a scale of its own
// keeps it.
TEST(Text, FollowsTheDesktopsTextSizeAndItsChanges) {
  ensureGtk();
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-xft-dpi", 96 * 1024, nullptr);
  auto* followed = Gtk::make_managed<Text>("Tornado warning", TextStyle{.size = 20});
  auto* fixed = Gtk::make_managed<Text>("Tornado warning", TextStyle{.size = 20});
  fixed->setTextScale(1);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  box->pack_start(*followed, false, false);
  box->pack_start(*fixed, false, false);
  Window w(*box);
  auto width = [](Gtk::Widget& t) {
    int min = 0, nat = 0;
    t.get_preferred_width(min, nat);
    return nat;
  };
  const int usualW = width(*followed), usualH = followed->get_allocated_height();
  ASSERT_GT(usualW, 0);
  EXPECT_EQ(width(*fixed), usualW);
  struct Case {
    int xftDpi;
    const char* dpiScale;
    double scale;
  };
  for (const Case c : {Case{int(1.5 * 96 * 1024), nullptr, 1.5}, Case{2 * 96 * 1024, nullptr, 2.0},
                       Case{96 * 1024, "1.5", 1.5}, Case{96 * 1024, nullptr, 1.0}}) {
    SCOPED_TRACE(c.scale);
    if (c.dpiScale) g_setenv("GDK_DPI_SCALE", c.dpiScale, TRUE);
    else g_unsetenv("GDK_DPI_SCALE");
    // GTK reads GDK_DPI_SCALE whenever the desktop's setting is told again: set it off and back.
    g_object_set(settings, "gtk-xft-dpi", c.xftDpi + 1, nullptr);
    g_object_set(settings, "gtk-xft-dpi", c.xftDpi, nullptr);
    pump();
    EXPECT_DOUBLE_EQ(textScale(), c.scale);
    EXPECT_DOUBLE_EQ(followed->textScale(), c.scale);
    EXPECT_NEAR(width(*followed), usualW * c.scale, usualW * 0.1);
    EXPECT_NEAR(followed->get_allocated_height(), usualH * c.scale, usualH * 0.15);
    EXPECT_EQ(width(*fixed), usualW) << "a text with a scale of its own keeps it";
  }
  g_unsetenv("GDK_DPI_SCALE");
  g_object_set(settings, "gtk-xft-dpi", -1, nullptr);
}

TEST(Text, AWordLongerThanItsLineBreaksWithoutAnAddedHyphen) {
  ensureGtk();
  Gtk::Label probe;
  PangoContext* ctx = probe.get_pango_context()->gobj();
  for (const std::string text : {"Pottawattamie County", "KOAX.TO.W.0038 Mills County", "in effect until 6:00 PM"}) {
    SCOPED_TRACE(text);
    const auto layout = makeTextLayout(ctx, text, TextStyle{.size = 16}, {.width = 70});
    std::string joined;
    for (GSList* l = pango_layout_get_lines_readonly(layout.get()); l; l = l->next) {
      const auto* line = static_cast<PangoLayoutLine*>(l->data);
      std::string part(text.substr(line->start_index, line->length));
      joined += part;
      // What is drawn is the line's own characters: a drawn hyphen would widen it past them.
      PangoRectangle logical;
      pango_layout_line_get_pixel_extents(const_cast<PangoLayoutLine*>(line), nullptr, &logical);
      const auto alone = makeTextLayout(ctx, part, TextStyle{.size = 16});
      int aw = 0, ah = 0;
      pango_layout_get_pixel_size(alone.get(), &aw, &ah);
      EXPECT_LE(logical.width, aw + 1) << "\"" << part << "\" is drawn wider than its own characters";
    }
    EXPECT_EQ(joined, text);
  }
  // A word that fits is never split.
  const auto words = makeTextLayout(ctx, "in effect until", TextStyle{.size = 16}, {.width = 70});
  for (GSList* l = pango_layout_get_lines_readonly(words.get()); l; l = l->next) {
    const auto* line = static_cast<PangoLayoutLine*>(l->data);
    const std::string part = std::string("in effect until").substr(line->start_index, line->length);
    EXPECT_TRUE(part == "in " || part == "effect " || part == "until" || part == "in effect ") << part;
  }
}

// A letter-spaced line laid out in exactly its own width, centred, draws every letter, as it
// does with room to spare: Pango counts the spacing after the last letter against the width,
// though the measured size leaves it out.
TEST(Text, ASpacedCentredLineInItsOwnWidthDrawsItsLastLetter) {
  // The dark pixels a text draws in its box.
  auto ink = [](Text& t) {
    const int w = t.get_allocated_width(), h = t.get_allocated_height();
    cairo_surface_t* s = drawnOverWhite(t, w, h);
    int n = 0;
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
      for (int x = 0; x < w; ++x) n += (row[x] & 0xFF) < 128;
    }
    cairo_surface_destroy(s);
    return n;
  };
  for (const std::string word : {"Lightning", "Playback"}) {
    SCOPED_TRACE(word);
    const TextStyle style{.size = 14, .lineHeight = 1.15, .letterSpacing = 0.56, .color = Color(0xFF000000)};
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    auto* exact = Gtk::make_managed<Text>(word, style, TextOptions{.align = PANGO_ALIGN_CENTER});
    auto* roomy = Gtk::make_managed<Text>(word, style, TextOptions{.align = PANGO_ALIGN_CENTER});
    exact->set_halign(Gtk::ALIGN_START);
    box->pack_start(*exact, false, false);
    box->pack_start(*roomy, false, false);
    Window w(*box, 200, 60);
    int min = 0, nat = 0;
    exact->get_preferred_width(min, nat);
    ASSERT_EQ(exact->get_allocated_width(), nat);
    ASSERT_GT(roomy->get_allocated_width(), nat + 20);
    EXPECT_NEAR(ink(*exact), ink(*roomy), 6);
  }
}

// A line height under the font's own (the sans needs about 1.3) gives a box shorter than the
// letters: the tails of g, p, y and _ reach below it and are drawn there, in every kind of text,
// however it stands in its window.
TEST(Text, TailsBelowAShortLineBoxAreDrawn) {
  struct Case {
    const char* name;
    double lineHeight;
    TextOptions options;
  };
  const Case cases[] = {
      {"one line at 1.0", 1.0, {}},
      {"ellipsized at 1.0", 1.0, {.ellipsize = true, .shrink = true}},
      {"wrapped at 1.0", 1.0, {.wrap = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TextStyle style{.families = {"IBM Plex Sans"}, .size = 15, .lineHeight = c.lineHeight, .color = Color(0xFF000000)};
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    auto* text = Gtk::make_managed<Text>("gypsy_jump", style, c.options);
    text->set_halign(Gtk::ALIGN_START);
    box->pack_start(*text, false, false);
    // Something under it, so the box goes on below the text.
    box->pack_start(*Gtk::make_managed<Gtk::DrawingArea>(), true, true);
    Window w(*box, 240, 80);
    const int bottom = text->get_allocated_height(), width = text->get_allocated_width();
    ASSERT_LT(bottom, 30);
    // Dark pixels in the rows just under the text's box.
    pump();
    cairo_surface_t* s = drawnOverWhite(w.win, 240, 80);
    int below = 0;
    for (int y = bottom; y < bottom + 6; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
      for (int x = 0; x < width; ++x) below += (row[x] & 0xFF) < 128;
    }
    cairo_surface_destroy(s);
    EXPECT_GT(below, 8) << "the tails under a " << bottom << " px box";
  }
}

TEST(Surface, PressSpreadsInkFromThePointerWithinTheShapeAndReleaseFadesIt) {
  auto* s = Gtk::make_managed<Surface>(gap(200, 100));
  s->setLook({.fill = Color(0xFFFFFFFF), .corners = Corners::all(20), .splash = Color(0xFF0000FF)});
  s->setOnTap([] {});
  s->set_halign(Gtk::ALIGN_START);
  s->set_valign(Gtk::ALIGN_START);
  Window w(*s);
  testing::Animated on;
  auto button = [&](GdkEventType type) {
    GdkEvent* e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(s->gobj()))));
    e->button.button = 1;
    e->button.x = 20;
    e->button.y = 50;
    e->button.x_root = 20;
    e->button.y_root = 50;
    e->button.time = GDK_CURRENT_TIME;
    gtk_widget_event(GTK_WIDGET(s->gobj()), e);
    gdk_event_free(e);
  };
  EXPECT_EQ(w.pixel(20, 50), Color(0xFFFFFFFF));
  const Color corner = w.pixel(1, 1);  // outside the rounded shape: the window behind
  button(GDK_BUTTON_PRESS);
  on.advance(300);
  EXPECT_EQ(w.pixel(20, 50).b(), 0xFF);
  EXPECT_LT(w.pixel(20, 50).r(), 0x40) << "the ink covers the press point";
  EXPECT_LT(w.pixel(195, 50).r(), 0x40) << "and spreads to the far side";
  EXPECT_EQ(w.pixel(1, 1), corner) << "but not past the rounded corner";
  button(GDK_BUTTON_RELEASE);
  on.advance(300);
  EXPECT_EQ(w.pixel(20, 50), Color(0xFFFFFFFF));
}

// A widget that paints itself for a glass too, as the map does: `paint` draws it in either case.
struct PaintedBackdrop : BackdropSource {
  explicit PaintedBackdrop(Painted::PaintFn fn) : paint(std::move(fn)) {}
  void paintBackdrop(cairo_t* cr, const BackdropArea& area) override {
    cairo_save(cr);
    cairo_rectangle(cr, area.x, area.y, area.width, area.height);
    cairo_clip(cr);
    paint(cr, width, height);
    cairo_restore(cr);
  }
  std::uint64_t backdropGeneration() const override { return generation; }
  void changed(const BackdropArea& area) {
    ++generation;
    backdropChanged.notify(area);
  }
  Painted::PaintFn paint;
  double width = 400, height = 300;
  std::uint64_t generation = 1;
};

TEST(Surface, BackdropShowsWhatLiesBehindBlurred) {
  PositionedStack stack;
  // Sharp black and white stripes, 4 px each, under a glass surface without a fill.
  PaintedBackdrop source([](cairo_t* cr, double w, double h) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (double x = 0; x < w; x += 8) cairo_rectangle(cr, x, 0, 4, h);
    cairo_fill(cr);
  });
  auto* stripes = Gtk::make_managed<Painted>(Size{400, 300}, source.paint);
  setBackdropSource(G_OBJECT(stripes->gobj()), &source);
  auto* glass = Gtk::make_managed<Surface>(gap(160, 80));
  glass->setLook({.corners = Corners::all(16)});
  glass->setBackdrop(stripes->gobj(), 16);
  stack.put(*stripes, Position::fill());
  stack.put(*glass, {.left = 100.0, .top = 100.0});
  Window w(stack);
  // Outside the glass the stripes stay sharp; inside every stripe counts and they melt into an
  // even grey (a picture that sampled the stripes would show black or white there).
  EXPECT_EQ(w.pixel(41, 50).r(), 0x00);
  EXPECT_EQ(w.pixel(45, 50).r(), 0xFF);
  for (int x = 110; x < 250; x += 7) {
    const int r = w.pixel(x, 140).r();
    EXPECT_NEAR(r, 0x80, 6) << x;
  }
  EXPECT_EQ(glass->backdropBlur().made(), 1);

  // Across an edge the glass shows a Gaussian blur of sigma 16.
  source.paint = [](cairo_t* cr, double w, double h) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, 0, 180, h);
    cairo_fill(cr);
  };
  stripes->setPaint(source.paint);
  source.changed({0, 0, 400, 300});
  for (int x = 140; x <= 220; x += 4) {
    const double d = x + 0.5 - 180;
    const double white = 0.5 * std::erfc(-d / (16 * std::sqrt(2.0)));
    EXPECT_NEAR(w.pixel(x, 140).r(), 255 * white, 5) << x;
  }
  // Drawn again with nothing changed behind it, the glass keeps its picture; a change its blur
  // reaches (within a margin beside it) makes a new one, a change further off does not.
  const int made = glass->backdropBlur().made();
  glass->queue_draw();
  pump();
  EXPECT_EQ(glass->backdropBlur().made(), made);
  source.changed({80, 120, 10, 10});
  pump();
  EXPECT_EQ(glass->backdropBlur().made(), made + 1);
  source.changed({10, 120, 10, 10});
  pump();
  EXPECT_EQ(glass->backdropBlur().made(), made + 1);

  // Without a backdrop the glass shows the window's own drawing of what lies behind, unblurred.
  glass->setBackdrop(nullptr);
  EXPECT_EQ(w.pixel(175, 140).r(), 0x00);
  EXPECT_EQ(w.pixel(185, 140).r(), 0xFF);
  setBackdropSource(G_OBJECT(stripes->gobj()), nullptr);
}

TEST(KeyedBox, KeepsWidgetsTypingAndFocusAcrossUpdates) {
  KeyedBox box;
  Window w(box);
  auto entry = [](const std::string& text) {
    return KeyedBox::Item{text, [text] {
                            auto* e = Gtk::make_managed<Gtk::Entry>();
                            e->set_text(text);
                            return e;
                          }};
  };
  box.update({entry("a"), entry("b")});
  pump();
  auto* a = static_cast<Gtk::Entry*>(box.childFor("a"));
  a->set_text("typed by the user");
  a->grab_focus();
  a->set_position(5);
  // A change notice: b goes, c comes, a moves to the end and is kept.
  int updated = 0;
  auto keep = entry("a");
  keep.update = [&](Gtk::Widget&) { ++updated; };
  box.update({entry("c"), keep});
  pump();
  EXPECT_EQ(box.childFor("a"), a);
  EXPECT_EQ(box.childFor("b"), nullptr);
  EXPECT_EQ(a->get_text(), "typed by the user");
  EXPECT_TRUE(a->is_focus());
  EXPECT_EQ(a->get_position(), 5);
  EXPECT_EQ(updated, 1);
  EXPECT_EQ(box.get_children().back(), a);
}

TEST(Navigator, PagesHandTheirResultBack) {
  auto* root = Gtk::make_managed<Gtk::Label>("root");
  Navigator nav(root);
  Window w(nav);
  EXPECT_FALSE(nav.canPop());
  EXPECT_FALSE(nav.pop());
  std::optional<int> got;
  bool dismissed = false;
  auto* page = Gtk::make_managed<Gtk::Label>("page");
  nav.push(page, [&](std::any r) {
    if (r.has_value()) got = std::any_cast<int>(r);
  });
  pump();
  EXPECT_EQ(Navigator::of(*page), &nav);
  EXPECT_FALSE(root->get_visible());
  EXPECT_TRUE(nav.pop(42));
  EXPECT_EQ(got, 42);
  EXPECT_TRUE(root->get_visible());
  nav.push(Gtk::make_managed<Gtk::Label>("other"), [&](std::any r) { dismissed = !r.has_value(); });
  nav.pop();
  EXPECT_TRUE(dismissed);
}

TEST(Navigator, ReplaceSwapsTheTopPageAndBackSkipsTheOldOne) {
  auto* root = Gtk::make_managed<Gtk::Label>("root");
  Navigator nav(root);
  Window w(nav);
  std::vector<std::string> told;
  Gtk::Widget* topWhenTold = nullptr;
  auto* first = Gtk::make_managed<Gtk::Label>("first");
  nav.push(first, [&](std::any r) {
    told.push_back(r.has_value() ? "first: result" : "first: none");
    topWhenTold = nav.top();
  });
  int changes = 0;
  auto watch = nav.changes().listen([&] { ++changes; });
  auto* second = Gtk::make_managed<Gtk::Label>("second");
  // The old page's pusher hears of it only once the new page stands.
  nav.replace(second, [&](std::any r) { told.push_back(r.has_value() ? "second: result" : "second: none"); });
  pump();
  EXPECT_EQ(told, (std::vector<std::string>{"first: none"}));
  EXPECT_EQ(topWhenTold, second);
  EXPECT_EQ(nav.depth(), 2u);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(second->get_visible());
  EXPECT_FALSE(root->get_visible());
  EXPECT_TRUE(nav.pop(7));
  EXPECT_EQ(told.back(), "second: result");
  EXPECT_EQ(nav.top(), root);
  EXPECT_TRUE(root->get_visible());
  // On the first page it becomes the new first page.
  auto* newRoot = Gtk::make_managed<Gtk::Label>("new root");
  nav.replace(newRoot);
  EXPECT_EQ(nav.top(), newRoot);
  EXPECT_EQ(nav.depth(), 1u);
}

// A frame made anew around the navigator shows everything in it: the pages under the top one,
// a new first page included, stay hidden and drawn under it.
TEST(Navigator, ShowingEverythingAroundItShowsOnlyTheTopPage) {
  auto filled = [](Color c) {
    auto* s = Gtk::make_managed<Surface>(gap(10, 10));
    s->setLook({.fill = c});
    return s;
  };
  const Color rootInk(0xFFFF0000), firstInk(0xFF00FF00), topInk(0xFF0000FF);
  auto* first = filled(firstInk);
  auto* top = filled(topInk);
  Navigator nav(filled(rootInk));
  Window w(nav);
  nav.push(first);
  nav.push(top);
  auto* newRoot = filled(rootInk);
  nav.setRoot(newRoot);
  w.win.show_all();
  EXPECT_FALSE(newRoot->get_visible());
  EXPECT_FALSE(first->get_visible());
  EXPECT_TRUE(top->get_mapped());
  EXPECT_EQ(w.pixel(200, 150), topInk);
  ASSERT_TRUE(nav.pop());
  EXPECT_EQ(w.pixel(200, 150), firstInk);
  ASSERT_TRUE(nav.pop());
  EXPECT_TRUE(newRoot->get_mapped());
  EXPECT_EQ(w.pixel(200, 150), rootInk);
}

// A page under the top one that shows itself again (its screen rebuilt) stays hidden until the
// pages above it are popped.
TEST(Navigator, APageUnderTheTopOneThatShowsItselfStaysHidden) {
  auto* root = Gtk::make_managed<Surface>(gap(10, 10));
  auto* top = Gtk::make_managed<Surface>(gap(10, 10));
  Navigator nav(root);
  Window w(nav);
  nav.push(top);
  root->show_all();
  pump();
  EXPECT_FALSE(root->get_mapped());
  EXPECT_TRUE(top->get_mapped());
  ASSERT_TRUE(nav.pop());
  pump();
  EXPECT_TRUE(root->get_mapped());
}

TEST(OverlayHost, ModalLayersAndBars) {
  ManualClock clock;
  OverlayHost host(clock);
  auto* screen = Gtk::make_managed<Gtk::Label>("screen");
  host.setContent(*screen);
  Window w(host, 600, 400);

  std::vector<std::string> results;
  auto record = [&](std::any r) { results.push_back(r.has_value() ? std::any_cast<std::string>(r) : "dismissed"); };
  auto* sheetContent = Gtk::make_managed<Surface>(gap(600, 120));
  sheetContent->setLook({.fill = Color(0xFF00FF00)});
  const int sheet = host.showSheet(sheetContent, {.scrim = Color(0x80000000)}, record);
  auto* dialog = Gtk::make_managed<Surface>(gap(200, 100));
  host.showDialog(dialog, {}, record);
  EXPECT_EQ(host.modalCount(), 2u);
  EXPECT_EQ(w.pixel(300, 390), Color(0xFF007300)) << "the sheet at the bottom, under the dialog's scrim";
  EXPECT_TRUE(host.closeTopmost());  // the dialog first
  EXPECT_TRUE(host.closeContaining(*sheetContent, std::string("picked")));
  EXPECT_FALSE(host.closeTopmost());
  EXPECT_EQ(results, (std::vector<std::string>{"dismissed", "picked"}));
  (void)sheet;

  // One snack bar at a time; it leaves after its time.
  host.showSnackBar(Gtk::make_managed<Gtk::Label>("first"));
  auto* second = Gtk::make_managed<Gtk::Label>("second");
  host.showSnackBar(second);
  EXPECT_EQ(host.snackBar(), second);
  clock.advance(std::chrono::milliseconds(3999));
  EXPECT_EQ(host.snackBar(), second);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(host.snackBar(), nullptr);
  // One that waits to be acted on outlasts any time, until hidden.
  auto* waiting = Gtk::make_managed<Gtk::Label>("waiting");
  host.showSnackBar(waiting, OverlayHost::kUntilActedOn);
  clock.advance(std::chrono::hours(1));
  EXPECT_EQ(host.snackBar(), waiting);
  host.hideSnackBar();
  EXPECT_EQ(host.snackBar(), nullptr);

  // A second toast within 2.2 s replaces the first and stays 2.2 s from its own start.
  host.showToast(Gtk::make_managed<Gtk::Label>("one"));
  clock.advance(std::chrono::milliseconds(1500));
  auto* two = Gtk::make_managed<Gtk::Label>("two");
  host.showToast(two);
  clock.advance(std::chrono::milliseconds(2100));
  EXPECT_EQ(host.toast(), two);
  clock.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(host.toast(), nullptr);
}

TEST(Tween, AWidgetGoneMidMotionEndsItsTweenWhichCanStillStopRestartAndGo) {
  ensureGtk();
  testing::Animated on;
  auto* box = Gtk::make_managed<Gtk::Box>();
  auto* first = Gtk::make_managed<Painted>(Size{10, 10}, nullptr);
  auto* second = Gtk::make_managed<Painted>(Size{10, 10}, nullptr);
  box->pack_start(*first);
  box->pack_start(*second);
  Window w(*box);
  {
    Tween t;
    double last = 0;
    t.start(*first, 1000, Curve::linear, [&](double v) { last = v; });
    on.advance(100);
    ASSERT_TRUE(t.running());
    // gtkmm keeps a managed widget taken out alive until it is deleted.
    box->remove(*first);
    delete first;
    EXPECT_FALSE(t.running());
    t.stop();  // nothing left to remove it from

    t.start(*second, 100, Curve::linear, [&](double v) { last = v; });
    EXPECT_TRUE(t.running());
    on.advance(200);
    EXPECT_FALSE(t.running());
    EXPECT_EQ(last, 1.0);
    t.start(*second, 1000, Curve::linear, [&](double v) { last = v; });
  }  // a tween that goes first takes its callback off the widget
  on.advance(100);
}

TEST(AfterNextFrame, ComesOnceAfterAPaintEvenForAWidgetOutOfSightAndNotOnceCancelledOrReplaced) {
  ensureGtk();
  auto until = [](const std::function<bool()>& done) {
    for (const gint64 end = g_get_monotonic_time() + 20000000; !done() && g_get_monotonic_time() < end;) {
      while (gtk_events_pending()) gtk_main_iteration_do(false);
      g_usleep(1000);
    }
    return done();
  };
  Gtk::Label loose("not in a window");
  AfterNextFrame unrealized;
  EXPECT_FALSE(unrealized.wait(loose, [] { ADD_FAILURE() << "called without a clock"; }));
  EXPECT_FALSE(unrealized.waiting());

  // `below` lies under a tall row, out of the scrolled window's sight: it has nothing to redraw.
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* tall = Gtk::make_managed<Gtk::Label>("tall");
  auto* below = Gtk::make_managed<Gtk::Label>("below");
  tall->set_size_request(-1, 2000);
  column->pack_start(*tall, false, false);
  column->pack_start(*below, false, false);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_overlay_scrolling(false);  // an overlay bar fading out would bring frames of its own
  scroll->add(*column);
  Window w(*scroll, 200, 100);
  int calls = 0;
  AfterNextFrame first;
  ASSERT_TRUE(first.wait(*below, [&] { ++calls; }));
  ASSERT_TRUE(until([&] { return calls == 1; }));
  EXPECT_FALSE(first.waiting());
  pump();  // the window at rest

  bool cancelledCame = false;
  AfterNextFrame cancelled, replaced;
  ASSERT_TRUE(cancelled.wait(*below, [&] { cancelledCame = true; }));
  cancelled.cancel();
  EXPECT_FALSE(cancelled.waiting());
  ASSERT_TRUE(replaced.wait(*below, [&] { calls += 100; }));
  ASSERT_TRUE(replaced.wait(*below, [&] { ++calls; }));
  ASSERT_TRUE(until([&] { return calls == 2; }));
  // A later frame calls nothing again.
  bool later = false;
  ASSERT_TRUE(first.wait(*below, [&] { later = true; }));
  ASSERT_TRUE(until([&] { return later; }));
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(cancelledCame);
}

TEST(Sheet, ShowsTheTopOfItsChildAtTheGivenHeight) {
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  for (Color c : {Color(0xFFFF0000), Color(0xFF0000FF)}) {
    auto* band = Gtk::make_managed<Surface>(gap(100, 50));
    band->setLook({.fill = c});
    content->pack_start(*band, false, false);
  }
  Sheet sheet(*content);
  sheet.set_valign(Gtk::ALIGN_START);
  Window w(sheet, 100, 200);
  EXPECT_EQ(sheet.get_allocated_height(), 100);
  sheet.setHeight(60);
  pump();

  EXPECT_EQ(sheet.get_allocated_height(), 60);
  EXPECT_EQ(w.pixel(50, 55), Color(0xFF0000FF));  // the child stays anchored to the top
  EXPECT_NE(w.pixel(50, 70), Color(0xFF0000FF));  // and is cut below the height
}

// A surface narrower than its box lays its scrolled child out once, at the narrow width: laid out
// first across the whole box, the shorter content there clamped the scroll short of the end.
TEST(Surface, AScrolledChildUnderAWidthLimitKeepsTheEndOfItsScroll) {
  auto* words = Gtk::make_managed<Gtk::Label>();
  std::string text;
  for (int i = 0; i < 60; ++i) text += "rain and hail moving east ";
  words->set_text(text);
  words->set_line_wrap(true);
  words->set_max_width_chars(1);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->add(*words);
  Surface surface(scroller);
  surface.setMaxChildWidth(160, false);
  Window w(surface, 600, 120);
  auto adj = scroller->get_vadjustment();
  ASSERT_GT(adj->get_upper(), adj->get_page_size());
  const double end = adj->get_upper() - adj->get_page_size();
  adj->set_value(end);
  // A new layout pass with the view scrolled to its end.
  surface.queue_resize();
  pump();
  ASSERT_EQ(scroller->get_allocated_width(), 160);
  EXPECT_DOUBLE_EQ(adj->get_upper() - adj->get_page_size(), end);
  EXPECT_DOUBLE_EQ(adj->get_value(), end);
}

}  // namespace
}  // namespace tk
