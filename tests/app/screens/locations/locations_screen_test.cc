// The places screen in both looks and at the four window sizes the layouts turn on.
#include "app/screens/locations/locations_screen.h"

#include <gtkmm/entry.h>

#include "app/refresh/screen_theme.h"
#include "app/screens/locations/location_map_preview.h"
#include "tests/app/screens/locations/locations_world.h"
#include "tests/app/screens/locations/x_pointer.h"
#include "app/theme/text_fields.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::near;
using testing::PlacesWorld;
using testing::Snapshot;

using PlacesScreen = testing::PlacesLooks;

TEST_P(PlacesScreen, WideFromNineHundredBySixHundredAndDecidedAgainOnEveryResize) {
  EXPECT_TRUE(LocationsScreen::wideFor(900, 600));
  EXPECT_FALSE(LocationsScreen::wideFor(899, 600));
  EXPECT_FALSE(LocationsScreen::wideFor(900, 599));
  EXPECT_FALSE(LocationsScreen::wideFor(std::nan(""), 800));

  PlacesWorld w(classic(), 1280, 720);
  struct Size {
    int width, height;
    bool wide;
  } sizes[] = {{1280, 720, true}, {900, 600, true}, {899, 800, false}, {400, 800, false}, {1280, 720, true}};
  for (const auto& s : sizes) {
    w.resize(s.width, s.height);
    ASSERT_TRUE(w.until([&] { return w.screen->get_allocated_width() == s.width && w.screen->get_allocated_height() == s.height; }));
    w.settle();
    EXPECT_EQ(w.screen->wide(), s.wide) << s.width << "x" << s.height;
    const std::string layout = std::string(s.wide ? "locations-wide-" : "locations-phone-") + look();
    ASSERT_TRUE(w.byKey(layout)) << layout;
    // The refreshed layouts sit in the refreshed screen theme; the phone's title is its header's.
    EXPECT_EQ(dynamic_cast<RefreshScreenTheme*>(w.byKey(layout)->get_parent()) != nullptr, !classic());
    if (!classic()) {
      auto* title = dynamic_cast<tk::Text*>(w.byKey("locations-title"));
      ASSERT_TRUE(title);
      EXPECT_EQ(title->style().size, s.wide ? 28 : 26);
    }
    EXPECT_EQ(w.textOf("locations-count"), "3 saved · 2 with active alerts");
    // Both Iowa places are under the tornado warning; Omaha is not.
    EXPECT_EQ(w.textOf("place-card-alert-3"), "No active alerts");
    Snapshot shot(*w.screen);
    shot.save("locations-" + look() + "-" + std::to_string(s.width) + "x" + std::to_string(s.height));
    // The Neola card in the colours of its tornado warning, at every size.
    auto* card = w.byKey("place-card-2");
    ASSERT_TRUE(card);
    const auto box = w.boxOf(*card);
    if (classic()) {
      const int stripeX = box.get_x() + (s.wide ? 27 : 1) + 1;
      EXPECT_TRUE(near(shot.at(stripeX, box.get_y() + box.get_height() / 2), tk::Color(0xFFF04A46)));
    } else {
      EXPECT_TRUE(near(shot.at(box.get_x() + box.get_width() / 2, box.get_y() + 1), tk::Color(0xFFFCA5A5)));
      EXPECT_TRUE(near(shot.at(box.get_x() + box.get_width() - 30, box.get_y() + box.get_height() / 2), tk::Color(0xFF7F1D1D)));
      // The tornado tone's own mark: a white disc.
      auto* mark = w.byKey("place-card-mark-2");
      ASSERT_TRUE(mark);
      const auto m = w.boxOf(*mark);
      EXPECT_EQ(m.get_width(), 28);
      EXPECT_TRUE(near(shot.at(m.get_x() + m.get_width() / 2, m.get_y() + 3), tk::Color(0xFFFFFFFF)));
    }
  }
  EXPECT_EQ(w.textOf("place-card-alert-2"), classic() ? "Tornado Warning" : "Tornado Warning · until 6:00 PM");
}

TEST_P(PlacesScreen, DetailShowsTheAlertsDistanceAndRadiusOfEachPlace) {
  PlacesWorld w(classic());
  // Nothing chosen: the primary place's detail.
  EXPECT_TRUE(w.byKey("place-detail-1")) << w.keys();
  // The classic row says the warning is in effect; the refreshed one names the event.
  const std::string tornado = classic() ? "Tornado Warning in effect" : "Tornado Warning";
  EXPECT_EQ(w.textOf("place-alert-0"), tornado);
  w.tap("place-card-2");
  ASSERT_TRUE(w.byKey("place-detail-2"));
  EXPECT_EQ(w.textOf("place-detail-away"), "Neola · 5.3 mi NE");
  EXPECT_EQ(w.textOf("place-alert-0"), tornado);
  w.tap("place-card-3");
  EXPECT_EQ(w.textOf("place-detail-away"), "Omaha · 16.1 mi SW");
  EXPECT_FALSE(w.byKey("place-alert-0"));
  if (!classic()) {
    EXPECT_EQ(w.textOf("place-no-alerts"), "No active alerts for this place");
  }
  EXPECT_EQ(w.textOf("place-coords"), "41.2565, -95.9345");
  EXPECT_EQ(w.textOf("place-radius-line"), "8 mi · 12.9 km");

  w.tap("place-radius-15");
  EXPECT_EQ(w.world.places.items()[2].alertRadiusMi, 15);
  EXPECT_EQ(w.textOf("place-radius-line"), "15 mi · 24.1 km");
  // The refreshed detail shows its place on the map from its map card.
  if (classic()) {
    w.tap("place-show-on-map");
    EXPECT_EQ(w.shownOnMap, "Omaha");
  }
}

// The detail's own words in each look: the refreshed ones title-cased as settings rows, the
// classic ones as labels.
TEST_P(PlacesScreen, DetailTextsOfEachLook) {
  PlacesWorld w(classic());
  w.tap("place-card-3");
  ASSERT_TRUE(w.byKey("place-detail-3"));
  auto label = [&](const std::string& key) {
    auto* s = w.byKey(key) ? tk::semanticsOf(*w.byKey(key)) : nullptr;
    return s ? s->label : "<missing " + key + ">";
  };
  EXPECT_EQ(label("place-remove"), classic() ? "Remove location" : "Remove place");
  const std::string note = w.textOf("place-radius-note");
  EXPECT_EQ(note.rfind(classic() ? "The lightning dashboard raises its alarm when a GLM flash lands inside this radius"
                                 : "The lightning dashboard raises its alarm when a flash lands inside this radius",
                       0),
            0u)
      << note;
  if (classic()) {
    EXPECT_TRUE(w.byKey("place-show-on-map"));
    // The classic detail's faces: the name in the panel-title serif, the coordinates monospaced,
    // the radius figures tabular, the primary toggle a 30-px button with its star.
    auto style = [&](const std::string& key) {
      auto* t = dynamic_cast<tk::Text*>(w.byKey(key));
      return t ? t->style() : tk::TextStyle{};
    };
    EXPECT_EQ(style("place-detail-name").families.front(), "Newsreader");
    EXPECT_EQ(style("place-detail-name").size, 18);
    EXPECT_EQ(style("place-coords").families, HvText::mono().families);
    auto* primary = w.byKey("place-primary");
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->get_allocated_height(), 30);
    EXPECT_EQ(tk::findAllWithKeyPrefix(*primary, "").size(), 1u);
    bool star = false;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& x) {
      star = star || dynamic_cast<tk::IconGlyph*>(&x);
      if (auto* c = dynamic_cast<Gtk::Container*>(&x)) {
        for (auto* child : c->get_children()) walk(*child);
      }
    };
    walk(*primary);
    EXPECT_TRUE(star);
    auto* radius = w.byKey("place-radius-15");
    ASSERT_TRUE(radius);
    auto* figure = dynamic_cast<tk::Text*>(dynamic_cast<Gtk::Bin*>(radius)->get_child());
    ASSERT_TRUE(figure);
    EXPECT_TRUE(figure->style().tabular);
    EXPECT_EQ(radius->get_allocated_height(), 34);
  } else {
    EXPECT_EQ(w.textOf("place-radius-title"), "Alert radius");
    EXPECT_EQ(w.textOf("place-coords-label"), "Coordinates");
    EXPECT_EQ(w.textOf("place-kind-label"), "Kind");
    EXPECT_EQ(w.textOf("place-kind"), "City");
    EXPECT_EQ(label("place-primary"), "Make primary");
    EXPECT_FALSE(w.byKey("place-show-on-map"));
    w.tap("place-primary");
    EXPECT_TRUE(w.world.places.items()[2].primary);
    EXPECT_EQ(label("place-primary"), "Primary");
  }
}

TEST_P(PlacesScreen, FilterKeepsItsTextAndSaysWhenNothingMatches) {
  PlacesWorld w(classic());
  auto* entry = dynamic_cast<Gtk::Entry*>(w.byKey("locations-filter"));
  ASSERT_TRUE(entry) << w.keys();
  const int layouts = w.screen->layouts();
  entry->grab_focus();
  entry->set_text("   ");
  w.settle();
  EXPECT_FALSE(w.shows("locations-no-match"));
  for (int id : {1, 2, 3}) EXPECT_TRUE(w.shows("place-card-" + std::to_string(id)));

  entry->set_text("zz");
  entry->set_position(1);
  w.settle();
  EXPECT_TRUE(w.shows("locations-no-match"));
  EXPECT_EQ(w.textOf("locations-no-match"), classic() ? "No saved place matches \u201Czz\u201D." : "No saved place matches \"zz\".");
  EXPECT_EQ(dynamic_cast<tk::Text*>(w.byKey("locations-no-match"))->style().size, classic() ? 14 : 13);
  for (int id : {1, 2, 3}) EXPECT_FALSE(w.byKey("place-card-" + std::to_string(id)));
  // The notices it caused updated the list in place: the same field, its text, focus and caret.
  EXPECT_EQ(dynamic_cast<Gtk::Entry*>(w.byKey("locations-filter")), entry);
  EXPECT_TRUE(entry->has_focus());
  EXPECT_EQ(entry->get_position(), 1);
  EXPECT_EQ(w.screen->layouts(), layouts);

  entry->set_text("neo");
  w.settle();
  EXPECT_TRUE(w.shows("place-card-2"));
  EXPECT_FALSE(w.byKey("place-card-1"));
  // Filtering leaves the detail alone.
  EXPECT_TRUE(w.byKey("place-detail-1"));
}

TEST_P(PlacesScreen, RemovalArmsDisarmsAfterThreeSecondsAndTwoTapsRemove) {
  PlacesWorld w(classic(), 400, 800);
  ASSERT_FALSE(w.screen->wide());
  w.tap("place-card-3");
  ASSERT_TRUE(w.byKey("place-detail-3"));
  w.tap("place-remove");
  auto label = [&] { return tk::semanticsOf(*w.byKey("place-remove"))->label; };
  EXPECT_EQ(label(), "Confirm remove");
  w.world.clock.advance(3200ms);
  w.settle();
  EXPECT_EQ(label(), classic() ? "Remove location" : "Remove place");
  w.tap("place-remove");
  w.tap("place-remove");
  ASSERT_TRUE(w.until([&] { return w.world.places.items().size() == 2; }));
  w.settle();
  // Back on the list.
  EXPECT_TRUE(w.byKey("locations-phone-" + look()));
  EXPECT_FALSE(w.byKey("place-detail-3"));
  EXPECT_EQ(w.order(), (std::vector<std::string>{"Underwood", "Neola"}));
}

// The narrow detail closes on the back action as the window gets it: Escape, Alt+Left and the
// mouse's back button, each once, and never while the list shows.
TEST_P(PlacesScreen, PhoneDetailLeavesByItsButtonAndTheBackAction) {
  PlacesWorld w(classic(), 400, 800);
  w.tap("place-card-2");
  ASSERT_TRUE(w.byKey("place-detail-2"));
  auto* back = w.byKey("place-back");
  ASSERT_TRUE(back);
  EXPECT_EQ(tk::semanticsOf(*back)->label, classic() ? "Back" : "Back to places");
  w.tap("place-back");
  EXPECT_FALSE(w.byKey("place-detail-2"));
  EXPECT_TRUE(w.byKey("place-card-2"));

  auto gdkw = w.win.get_window();
  auto key = [&](guint keyval, GdkModifierType mods) {
    w.win.present();
    w.settle();
    gdk_test_simulate_key(gdkw->gobj(), -1, -1, keyval, mods, GDK_KEY_PRESS);
    gdk_test_simulate_key(gdkw->gobj(), -1, -1, keyval, mods, GDK_KEY_RELEASE);
  };
  auto mouseBack = [&](GdkModifierType) {
    w.win.present();
    w.settle();
    gdk_test_simulate_button(gdkw->gobj(), 200, 400, 8, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(gdkw->gobj(), 200, 400, 8, GdkModifierType(0), GDK_BUTTON_RELEASE);
  };
  struct Way {
    const char* name;
    std::function<void(GdkModifierType)> send;
  } ways[] = {{"Escape", [&](GdkModifierType m) { key(GDK_KEY_Escape, m); }},
              {"Alt+Left", [&](GdkModifierType m) { key(GDK_KEY_Left, GdkModifierType(m | GDK_MOD1_MASK)); }},
              {"mouse back", mouseBack}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    w.tap("place-card-2");
    ASSERT_TRUE(w.byKey("place-detail-2"));
    way.send(GdkModifierType(0));
    ASSERT_TRUE(w.until([&] { return !w.console->selectedId(); }));
    w.settle();
    EXPECT_FALSE(w.byKey("place-detail-2"));
    EXPECT_TRUE(w.byKey("place-card-2"));
  }
  // On the list the back action is not the screen's: nothing changes.
  const int layouts = w.screen->layouts();
  key(GDK_KEY_Escape, GdkModifierType(0));
  w.settle();
  EXPECT_EQ(w.screen->layouts(), layouts);
}

// "Edit" turns to "Done" and back with the editing mode; the remove buttons come and go with it;
// with no place saved there is no chip, and the empty state offers the add action.
TEST_P(PlacesScreen, EditChipFollowsEditModeAndGoesWithTheLastPlace) {
  PlacesWorld w(classic(), 400, 800);
  auto chip = [&] {
    auto* c = w.byKey("locations-edit");
    return c ? tk::semanticsOf(*c)->label : std::string("<none>");
  };
  EXPECT_EQ(chip(), "Edit");
  EXPECT_FALSE(w.byKey("place-remove-2"));
  const int layouts = w.screen->layouts();
  w.tap("locations-edit");
  EXPECT_EQ(chip(), "Done");
  EXPECT_TRUE(w.console->editing());
  EXPECT_TRUE(w.shows("place-remove-2"));
  // The button stands to the left of its card, outside the card's fill and border.
  {
    const auto button = w.boxOf(*w.byKey("place-remove-2")), card = w.boxOf(*w.byKey("place-card-2"));
    EXPECT_LT(button.get_x() + button.get_width(), card.get_x());
    EXPECT_NEAR(button.get_y() + button.get_height() / 2.0, card.get_y() + card.get_height() / 2.0, 1);
    Snapshot shot(*w.screen);
    const int y = card.get_y() + card.get_height() / 2;
    EXPECT_EQ(shot.at(button.get_x() + button.get_width() + 2, y), shot.at(button.get_x() - 2, y)) << "the page between them";
  }
  Snapshot(*w.screen).save("locations-edit-" + look());
  w.tap("locations-edit");
  EXPECT_EQ(chip(), "Edit");
  EXPECT_FALSE(w.byKey("place-remove-2"));
  EXPECT_EQ(w.screen->layouts(), layouts) << "the chip changes in place";

  w.tap("locations-edit");
  for (int id : {3, 2, 1}) {
    w.tap("place-remove-" + std::to_string(id));
    ASSERT_TRUE(w.until([&] { return !w.byKey("place-card-" + std::to_string(id)); })) << id;
  }
  ASSERT_TRUE(w.until([&] { return w.shows("locations-empty"); }));
  EXPECT_EQ(chip(), "<none>");
  EXPECT_FALSE(w.console->editing());
  EXPECT_TRUE(w.shows("locations-empty-add"));
  w.tap("locations-empty-add");
  EXPECT_EQ(w.adds, 1);
}

// Where the add button, the empty state and the count line stand: the refreshed layouts put the
// add button under the cards, the phone's count line under it; the classic ones keep theirs in the
// header. The refreshed add button is never cut.
TEST_P(PlacesScreen, AddButtonAndCountLineStandWhereEachLayoutPutsThem) {
  for (const auto& size : {std::pair{400, 800}, std::pair{1280, 720}, std::pair{900, 600}}) {
    SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
    PlacesWorld w(classic(), size.first, size.second);
    const bool wide = w.screen->wide();
    auto* count = w.byKey("locations-count");
    ASSERT_TRUE(count);
    auto* lastCard = w.byKey("place-card-3");
    ASSERT_TRUE(lastCard);
    // Laid out once the cards have their places (a loaded machine may still be allocating).
    w.until([&] { return lastCard->get_allocated_height() > 40 && w.boxOf(*lastCard).get_y() > 40; });
    w.settle();
    const auto countBox = w.boxOf(*count), cardBox = w.boxOf(*lastCard);
    Snapshot(*w.screen).save("locations-parts-" + look() + "-" + std::to_string(size.first) + "x" + std::to_string(size.second));
    if (!classic() && !wide) {
      EXPECT_GT(countBox.get_y(), cardBox.get_y()) << "the phone's count line follows the list";
    } else {
      EXPECT_LT(countBox.get_y(), cardBox.get_y()) << "in the header";
    }
    auto* add = w.byKey("locations-add");
    ASSERT_TRUE(add) << w.keys();
    const auto addBox = w.boxOf(*add);
    if (classic() && wide) {
      EXPECT_LT(addBox.get_y(), cardBox.get_y()) << "the classic desktop's toolbar";
    } else {
      EXPECT_GT(addBox.get_y(), cardBox.get_y()) << "under the cards";
    }
    if (!classic()) {
      int minimum = 0, natural = 0;
      add->get_preferred_width(minimum, natural);
      EXPECT_GE(add->get_allocated_width(), natural) << "\"Add place\" whole";
    }
    if (!classic() && wide) {
      // The filter beside the title from a 520-px header, under it when narrower.
      auto* filter = w.byKey("locations-filter");
      ASSERT_TRUE(filter);
      auto beside = [&] {
        const auto titleBox = w.boxOf(*w.byKey("locations-count"));
        return w.boxOf(*filter).get_y() < titleBox.get_y() + titleBox.get_height();
      };
      EXPECT_TRUE(w.until([&] { return beside() == (size.first >= 1280); }));
      Snapshot(*w.screen).save("locations-filter-" + std::to_string(size.first) + "x" + std::to_string(size.second));
    }
  }
}

// The filter is one framed field: the look's box with the icon font's search glyph in front of a
// bare entry, its border taking the focus colour while the entry has the keyboard.
TEST_P(PlacesScreen, TheFilterIsAFramedFieldWithTheSearchGlyph) {
  PlacesWorld w(classic());
  auto* box = w.byKey("locations-filter-box");
  auto* entry = dynamic_cast<Gtk::Entry*>(w.byKey("locations-filter"));
  ASSERT_TRUE(box && entry) << w.keys();
  EXPECT_TRUE(entry->is_ancestor(*box));
  EXPECT_FALSE(entry->get_has_frame());
  EXPECT_FALSE(entry->get_icon_name(Gtk::ENTRY_ICON_PRIMARY).size()) << "the glyph is the frame's, not a theme icon";
  const auto frame = w.boxOf(*box);
  EXPECT_EQ(frame.get_height(), classic() ? 34 : 44);
  EXPECT_EQ(frame.get_width(), classic() ? 230 : 260);
  const RefreshPalette& rp = RefreshTheme::of(*box);
  const HvFieldLook look = hvRefreshFieldLook(rp);
  const int midY = frame.get_y() + frame.get_height() / 2;
  // The border at the middle of the left side, and the fill just inside it.
  auto edge = [&] { return Snapshot(*w.screen).at(frame.get_x(), midY); };
  Snapshot shot(*w.screen);
  const tk::Color fill = shot.at(frame.get_x() + 4, midY);
  if (classic()) {
    EXPECT_TRUE(near(edge(), HvColors::neutral800())) << std::hex << edge().argb;
  } else {
    EXPECT_TRUE(near(fill, look.fill)) << std::hex << fill.argb;
  }
  // The glyph: ink across the first pixels past the padding, where the entry has no text.
  const int glyphX = frame.get_x() + (classic() ? 10 : 16);
  int inked = 0;
  for (int x = glyphX; x < glyphX + (classic() ? 14 : 18); ++x) {
    for (int y = midY - 6; y <= midY + 6; ++y) inked += !near(shot.at(x, y), fill);
  }
  EXPECT_GT(inked, 6);
  entry->grab_focus();
  w.settle();
  EXPECT_TRUE(w.until([&] { return near(edge(), classic() ? HvColors::accent600() : look.focusBorder); }))
      << std::hex << edge().argb;
}

// The count line is read out as it stands: places saved after the screen came up change what a
// screen reader hears with what is drawn (it once kept saying "3 saved" beside 8 cards).
TEST_P(PlacesScreen, CountLineReadsOutTheCountItShows) {
  PlacesWorld w(classic());
  auto heard = [&] {
    AtkObject* a = gtk_widget_get_accessible(w.byKey("locations-count")->gobj());
    const char* name = atk_object_get_name(a);
    return std::string(name ? name : "");
  };
  EXPECT_EQ(heard().rfind("3 saved", 0), 0u) << heard();
  std::vector<SavedLocation> eight{testing::underwood().copyWith(std::nullopt, true), testing::neola(), testing::omaha()};
  for (int i = 0; i < 5; ++i) eight.push_back(testing::town(10 + i, "Town " + std::to_string(i), "IA", 41.2 + i * 0.1, -95.8));
  w.world.save(eight);
  ASSERT_TRUE(w.until([&] { return w.byKey("place-card-14") && w.textOf("locations-count").rfind("8 saved", 0) == 0; }));
  w.settle();
  EXPECT_EQ(heard(), w.textOf("locations-count"));
}

// A real pointer drag under the X server: Omaha's card pressed, moved and let go on Underwood's.
TEST_P(PlacesScreen, DraggingACardOntoAnotherReordersTheStoredList) {
  PlacesWorld w(classic());
  auto rootOf = [&](const std::string& key) {
    auto* card = w.byKey(key);
    int x = 0, y = 0, ox = 0, oy = 0;
    card->translate_coordinates(*w.win.get_toplevel(), card->get_allocated_width() / 2, card->get_allocated_height() / 2, x, y);
    w.win.get_window()->get_origin(ox, oy);
    return std::pair{ox + x, oy + y};
  };
  const auto [fx, fy] = rootOf("place-card-3");
  const auto [tx, ty] = rootOf("place-card-1");
  auto wait = [&] { w.until([] { return false; }, 250); };
  // A fresh window on a loaded X server may miss its first press; the gesture is made again
  // only when no drag started at all.
  for (int attempt = 0; attempt < 3 && !w.console->draggingId(); ++attempt) {
    if (attempt > 0) {
      testing::pointerButton(false);
      wait();
    }
    testing::pointerTo(fx, fy);
    wait();
    testing::pointerButton(true);
    wait();
    for (int i = 1; i <= 6; ++i) {
      testing::pointerTo(fx + (tx - fx) * i / 12, fy + (ty - fy) * i / 12);
      wait();
    }
    // On a loaded machine the drag may begin well after the last move: releasing before then
    // would cancel a drag that was about to start.
    w.until([&] { return w.console->draggingId().has_value(); }, 10000);
  }
  EXPECT_EQ(w.console->draggingId(), 3);
  EXPECT_NEAR(w.byKey("place-card-3")->get_opacity(), 0.45, 0.005);
  {
    // The copy hangs from the point where the card was grabbed (its middle), 520 wide.
    auto* card = w.byKey("place-card-3");
    const double scale = 520.0 / card->get_allocated_width();
    const int px = fx + (tx - fx) * 6 / 12, py = fy + (ty - fy) * 6 / 12;
    GtkWidget* icon = nullptr;
    w.until([&] {
      GList* tops = gtk_window_list_toplevels();
      icon = nullptr;
      for (GList* l = tops; l; l = l->next) {
        auto* top = GTK_WIDGET(l->data);
        if (top != GTK_WIDGET(w.win.gobj()) && gtk_widget_get_mapped(top) &&
            gtk_window_get_window_type(GTK_WINDOW(top)) == GTK_WINDOW_POPUP && gtk_widget_get_allocated_width(top) == 520)
          icon = top;
      }
      g_list_free(tops);
      return icon != nullptr;
    }, 5000);
    ASSERT_TRUE(icon) << "no drag copy on the screen";
    int ix = 0, iy = 0;
    gdk_window_get_origin(gtk_widget_get_window(icon), &ix, &iy);
    EXPECT_NEAR(ix, px - card->get_allocated_width() / 2.0 * scale, 3);
    EXPECT_NEAR(iy, py - card->get_allocated_height() / 2.0 * scale, 3);
  }
  for (int i = 7; i <= 12; ++i) {
    testing::pointerTo(fx + (tx - fx) * i / 12, fy + (ty - fy) * i / 12);
    wait();
  }
  testing::pointerButton(false);
  ASSERT_TRUE(w.until([&] { return w.order().front() == "Omaha"; }));
  w.until([] { return false; }, 250);
  EXPECT_EQ(w.order(), (std::vector<std::string>{"Omaha", "Underwood", "Neola"}));
  EXPECT_FALSE(w.console->draggingId());
  EXPECT_DOUBLE_EQ(w.byKey("place-card-3")->get_opacity(), 1.0);
}

// The classic card's conditions column: what the reading holds, in the fresh colours, dimmed
// past an hour, gone past two; and the screen runs the conditions console while it stands.
TEST(PlacesClassicCard, ShowsTheConditionsItHasAndDimsThemWhenStale) {
  PlacesWorld w(true, 1280, 720, true);
  ASSERT_TRUE(w.conditions->running()) << "started by the screen";
  // The devserver's reading for Omaha, as the refresh stored it.
  const auto omaha = w.conditions->conditionsFor(3);
  ASSERT_TRUE(omaha && omaha->temperatureShort());
  EXPECT_EQ(w.textOf("place-card-temp-3"), *omaha->temperatureShort());

  auto style = [&](const std::string& key) {
    auto* t = dynamic_cast<tk::Text*>(w.byKey(key));
    return t ? t->style() : tk::TextStyle{};
  };
  auto reading = [&](tk::Duration age) {
    HvConditions c;
    c.temperature = 71.6;
    c.sky = "Partly cloudy";
    c.icon = "partly-cloudy-day";
    c.windSpeed = 12;
    c.windGust = 20;
    c.dewpoint = 55;
    c.unitLabels = {{"temperature", "°F"}, {"dewpoint", "°F"}, {"wind_speed", "mph"}};
    c.observedAt = w.world.clock.now() - age;
    return c;
  };
  struct Case {
    tk::Duration age;
    bool stale;
  } cases[] = {{10min, false}, {90min, true}};
  for (const auto& k : cases) {
    w.conditions->putReading(3, reading(k.age));
    w.settle();
    EXPECT_EQ(w.textOf("place-card-temp-3"), "72°");
    EXPECT_EQ(w.textOf("place-card-sky-3"), "Partly cloudy");
    EXPECT_EQ(w.textOf("place-card-wind-3"), "12 G20 mph · dp 55°");
    EXPECT_EQ(style("place-card-temp-3").color, k.stale ? HvColors::neutral500() : HvColors::neutral100());
    EXPECT_EQ(style("place-card-temp-3").families.front(), "Newsreader");
    EXPECT_EQ(style("place-card-kind-3").size, 14);
    EXPECT_DOUBLE_EQ(style("place-card-kind-3").letterSpacing, 0.68);
    EXPECT_EQ(w.textOf("place-card-kind-3"), "CITY");
    EXPECT_TRUE(style("place-card-temp-3").tabular);
    EXPECT_EQ(style("place-card-temp-3").size, 23) << "the dense card of the wide list";
    EXPECT_EQ(style("place-card-sky-3").color, k.stale ? HvColors::neutral600() : HvColors::neutral400());
    EXPECT_EQ(style("place-card-wind-3").color, k.stale ? HvColors::neutral700() : HvColors::neutral600());
    // At most 104 wide, at the card's right.
    auto* column = w.byKey("place-card-conditions-3");
    ASSERT_TRUE(column);
    EXPECT_LE(column->get_allocated_width(), 104);
    const auto card = w.boxOf(*w.byKey("place-card-3")), box = w.boxOf(*column);
    EXPECT_GT(box.get_x() + box.get_width(), card.get_x() + card.get_width() - 24);
  }
  // A temperature alone, then a wind alone, show only what there is.
  HvConditions only;
  only.temperature = 60;
  w.conditions->putReading(3, only);
  w.settle();
  EXPECT_EQ(w.textOf("place-card-temp-3"), "60");
  EXPECT_FALSE(w.byKey("place-card-sky-3"));
  EXPECT_FALSE(w.byKey("place-card-wind-3"));
  only = {};
  only.windSpeed = 9;
  w.conditions->putReading(3, only);
  w.settle();
  EXPECT_FALSE(w.byKey("place-card-temp-3"));
  EXPECT_EQ(w.textOf("place-card-wind-3"), "9");
  // Past two hours the console no longer gives it: the column goes.
  w.conditions->putReading(3, reading(121min));
  w.settle();
  EXPECT_FALSE(w.byKey("place-card-conditions-3"));

  // Leaving the screen stops the console it started.
  w.win.remove();
  delete w.host;
  w.screen = nullptr;
  w.settle();
  EXPECT_FALSE(w.conditions->running());
}

// The classic header bars: the phone's list header, the desktop's 52-px toolbar and the phone
// detail's bar (which names the place) in the surface colour over a rule.
TEST(PlacesClassicChrome, HeaderBarsHaveTheirFillAndRule) {
  for (auto [width, height] : {std::pair{1280, 720}, std::pair{400, 800}}) {
    SCOPED_TRACE(width);
    PlacesWorld w(true, width, height);
    // Under the list's header the page shows; under the detail's bar its map.
    auto check = [&](const std::string& key, bool pageBelow) -> Gdk::Rectangle {
      auto* bar = w.byKey(key);
      EXPECT_TRUE(bar) << w.keys();
      if (!bar) return {};
      const auto box = w.boxOf(*bar);
      Snapshot shot(*w.screen);
      EXPECT_TRUE(near(shot.at(box.get_x() + 4, box.get_y() + 4), HvColors::surface())) << key;
      EXPECT_TRUE(near(shot.at(box.get_x() + 4, box.get_y() + box.get_height() - 1), HvColors::border())) << key;
      if (pageBelow) {
        EXPECT_TRUE(near(shot.at(box.get_x() + 4, box.get_y() + box.get_height() + 1), HvColors::bg())) << key;
      }
      return box;
    };
    const auto header = check("locations-header", true);
    // The detail's sections stand behind a rule under its map.
    auto rule = [&] {
      auto* line = w.byKey("place-detail-rule");
      ASSERT_TRUE(line) << w.keys();
      auto* preview = dynamic_cast<LocationMapPreview*>(w.byKey("place-preview-" + std::to_string(w.console->selectedOrPrimary()->id)));
      ASSERT_TRUE(preview);
      const auto box = w.boxOf(*line), map = w.boxOf(*preview);
      EXPECT_EQ(box.get_y(), map.get_y() + map.get_height());
      EXPECT_EQ(box.get_height(), 1);
      EXPECT_EQ(box.get_width(), map.get_width());
      Snapshot shot(*w.screen);
      EXPECT_TRUE(near(shot.at(box.get_x() + box.get_width() / 2, box.get_y()), HvColors::border()));
    };
    if (width >= 900) {
      rule();
      EXPECT_EQ(header.get_height(), 52);
      continue;
    }
    w.tap("place-card-2");
    check("place-bar", false);
    rule();
    EXPECT_EQ(w.textOf("place-bar-name"), "Neola");
    EXPECT_EQ(w.textOf("place-bar-display"), "Neola");
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, PlacesScreen, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "classic" : "refreshed"; });

}  // namespace
}  // namespace hv
