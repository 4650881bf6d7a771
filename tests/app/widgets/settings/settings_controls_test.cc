// The classic settings kit under the X server: which labels a segmented control chooses for the
// width it gets, taps, and the drawn states of the switch and the group.
#include <gtkmm/scrolledwindow.h>

#include "app/widgets/settings/settings_controls.h"

#include "tests/app/widgets/shell_fixture.h"

namespace hv {
namespace {

using testing::pump;
using testing::Snapshot;

// Builds the classic settings controls in real off-screen windows and checks the sizes, callbacks
// and pixels that result. The segmented-control tests first measure a control with ample room,
// then show a fresh one at a width derived from that measurement, so no font-dependent label width
// is written into the tests. Allocations are valid only once a window has been shown and its
// events pumped, which the Shown helper does on construction. The switch and group tests mostly
// compare single pixels with the theme's colours, and the animation test moves time forward by
// hand.
enum class Pick { off, basic, advance };

// Three segments with full labels and, by choice, short ones. withShort = false drops all the
// short labels, while lastHasShort = false drops just the third, which gives a row with mixed
// labels.
std::vector<HvSegment<Pick>> modes(bool withShort = true, bool lastHasShort = true) {
  auto s = [&](const char* v) { return withShort ? std::optional<std::string>(v) : std::nullopt; };
  return {{Pick::off, "Silenced entirely", std::nullopt, s("Off")},
          {Pick::basic, "Basic notifications", std::nullopt, s("Basic")},
          {Pick::advance, "Advance notification", std::nullopt, lastHasShort ? s("Adv.") : std::nullopt}};
}

// A window of the given width with the control across it.
struct Shown {
  // Owns the window for one case. Tests that pack the control in a local holder declare the holder
  // before the Shown, so the window is destroyed first and the holder after it.
  Gtk::Window win;
  // The widget is packed without expand or fill into a row inside a column, so it is not stretched
  // to the window. A test that needs an exact width therefore sets a size request on a holder
  // around the control.
  explicit Shown(Gtk::Widget& w, int width) {
    win.move(-4000, 0);
    win.set_default_size(width, 60);
    auto* col = tk::column(0);
    auto* r = tk::row(0);
    r->pack_start(w, false, false);
    col->pack_start(*r, false, false);
    win.add(*col);
    win.show_all();
    // Runs the pending GTK events, so that the sizes are settled when the constructor returns.
    pump();
  }
};

// The allocated button widths in child order, without the gaps between them. They mean something
// only after the row has been shown.
std::vector<int> widths(HvSegmentedRow& row) {
  std::vector<int> out;
  for (auto* c : row.get_children()) out.push_back(c->get_allocated_width());
  return out;
}

// The width the row asks for when nothing limits it. GTK reports the minimum along with it, which
// is not needed here.
int natural(HvSegmentedRow& row) {
  int min = 0, nat = 0;
  row.get_preferred_width(min, nat);
  return nat;
}

TEST(HvSegmented, ChoosesFullOrShortLabelsForTheWidthItGets) {
  // Measured once, alone, so each case knows its widths.
  auto* probe = hvSegmented<Pick>(modes(), Pick::basic, [](const Pick&) {});
  Shown measured(*probe, 900);
  const int full = natural(*probe);
  // Rounded up to a whole pixel, because the label widths are fractional and allocations are not.
  const int shortWidth = int(std::ceil(probe->naturalWidth(true)));
  // The cases below depend on a gap between the two widths. If they were equal, full - 1 would
  // already be too narrow for the short labels.
  ASSERT_LT(shortWidth, full);

  struct Case {
    const char* what;
    int width;
    bool wantShort;
    bool shrunk;
  };
  // The widths stand on either side of the switch: at full the long labels just fit, at full - 1
  // they no longer do, and 20 px below the short width even the short ones cannot keep their size.
  const Case cases[] = {
      {"full labels that fit stay full though short ones exist", full, false, false},
      {"one pixel short: short labels at their natural widths", full - 1, true, false},
      {"short labels too wide: the buttons shrink and clip", shortWidth - 20, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* row = hvSegmented<Pick>(modes(), Pick::basic, [](const Pick&) {});
    Gtk::Box holder(Gtk::ORIENTATION_HORIZONTAL);
    // The request fixes the width the row is offered, and the assertion on the allocated width
    // below confirms that it was really given.
    holder.set_size_request(c.width, -1);
    holder.pack_start(*row, true, true);
    Shown shown(holder, c.width);
    ASSERT_EQ(row->get_allocated_width(), c.width);
    EXPECT_EQ(row->usingShortLabels(), c.wantShort);
    const auto w = widths(*row);
    // Three buttons have two gaps of 4 px, so 8 px are added to the sum of the widths before it is
    // compared with the whole row.
    const int total = std::accumulate(w.begin(), w.end(), 0) + 2 * 4;
    if (c.shrunk) {
      EXPECT_LE(total, c.width + 2);  // rounding of three shares
    } else if (c.wantShort) {
      EXPECT_NEAR(total, shortWidth, 2);
    } else {
      EXPECT_NEAR(total, full, 2);
    }
    // Layout may ask for sizes many times, but the labels must not be measured again on each pass.
    // Two measurements are enough for one of the full set and one of the short set.
    EXPECT_LE(row->measurements(), 2);
  }
}

// Short of room, a wrapping row keeps every button whole and takes more lines, evened out.
TEST(HvSegmented, AWrappingRowTakesEvenLinesOfWholeButtons) {
  std::vector<HvSegment<int>> rates;
  for (int r : {4800, 9600, 19200, 38400, 57600, 115200}) rates.push_back({r, std::to_string(r)});
  const HvSegmentedLook look{.height = 32, .wrap = true};
  auto* probe = hvSegmented<int>(rates, 9600, [](const int&) {}, look);
  Shown measured(*probe, 900);
  const int full = natural(*probe);
  // Each button's width with room to spare. The wrapped rows have to reproduce these exactly,
  // which proves that no button was narrowed to fit.
  const auto whole = widths(*probe);
  struct Case {
    const char* what;
    int width;
    std::vector<int> perLine;
  };
  // At full - 1, filling each line as far as it goes would leave one button alone on the second,
  // so the row has to balance them three and three. The narrowest case is the width of the last
  // two buttons, the ones with the longest texts, plus the 4 px gap between them.
  const Case cases[] = {
      {"room for all: one line", full, {6}},
      {"a pixel short: three and three, not five and one", full - 1, {3, 3}},
      {"room for two only: three lines", whole[4] + whole[5] + 4, {2, 2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* row = hvSegmented<int>(rates, 9600, [](const int&) {}, look);
    Gtk::Box holder(Gtk::ORIENTATION_VERTICAL);
    holder.set_size_request(c.width, -1);
    holder.pack_start(*row, false, false);
    Shown shown(holder, c.width);
    const int lines = int(c.perLine.size());
    // Lines are 32 px high with 4 px between them: two lines take 68 px and three take 104.
    EXPECT_EQ(row->get_allocated_height(), lines * 32 + (lines - 1) * 4);
    EXPECT_EQ(widths(*row), whole) << "a button shortened";
    // Runs on across the lines, since the row's children are one flat list in reading order.
    std::size_t i = 0;
    const auto buttons = row->get_children();
    for (int line = 0; line < lines; ++line) {
      for (int k = 0; k < c.perLine[std::size_t(line)]; ++k, ++i) {
        Gtk::Allocation a = buttons[i]->get_allocation();
        // Each line starts 36 px below the one before, 32 for the button and 4 for the gap. Both
        // positions are taken from allocations, so the row's own offset is subtracted.
        EXPECT_EQ(a.get_y() - row->get_allocation().get_y(), line * 36) << "button " << i;
        EXPECT_LE(a.get_x() + a.get_width(), row->get_allocation().get_x() + c.width) << "button " << i;
      }
    }
  }
}

// The text is packed to expand and the control is not, so the text takes up the spare room. The
// control must neither be squeezed into short labels by its wrapping neighbour nor be stretched.
TEST(HvSegmented, BesideWrappingTextInARowItGetsItsNaturalWidth) {
  auto* row = hvSegmented<Pick>(modes(), Pick::basic, [](const Pick&) {});
  Gtk::Box line(Gtk::ORIENTATION_HORIZONTAL, 8);
  line.pack_start(*Gtk::make_managed<tk::Text>("A title that wraps when it must", HvText::note(),
                                               tk::TextOptions{.wrap = true}),
                  true, true);
  line.pack_start(*row, false, false);
  Shown shown(line, 900);
  EXPECT_EQ(row->get_allocated_width(), natural(*row));
  EXPECT_FALSE(row->usingShortLabels());
}

TEST(HvSegmented, ASegmentWithoutAShortLabelKeepsItsFullLabel) {
  // The third segment on its own gives the width its button needs for the full label. The selected
  // value is not in this one-segment row, so the button is unselected here just as it is in the
  // full row below.
  auto* alone = hvSegmented<Pick>({modes(false)[2]}, Pick::basic, [](const Pick&) {});
  Shown a(*alone, 600);
  const int fullAlone = natural(*alone);

  // Measured in a window of its own: a holder shown once stays in its first window.
  auto* measured = hvSegmented<Pick>(modes(true, false), Pick::basic, [](const Pick&) {});
  Shown probe(*measured, 900);
  const int full = natural(*measured);
  auto* row = hvSegmented<Pick>(modes(true, false), Pick::basic, [](const Pick&) {});
  Gtk::Box holder(Gtk::ORIENTATION_HORIZONTAL);
  holder.pack_start(*row, true, true);
  // One pixel less than the full labels need, which makes the row go over to short labels and
  // leaves the third button as the exception to check.
  holder.set_size_request(full - 1, -1);
  Shown shown(holder, full - 1);
  ASSERT_TRUE(row->usingShortLabels());
  EXPECT_NEAR(widths(*row)[2], fullAlone, 1);
}

// An expanded row shares its width equally; it takes the short labels only when a share is too
// narrow for a full label, which would otherwise be cut mid-word.
TEST(HvSegmented, ExpandedSharesEquallyAndShortensOnlyWhereAFullLabelWouldBeCut) {
  auto* measured = hvSegmented<Pick>(modes(), Pick::basic, [](const Pick&) {});
  Shown probe(*measured, 900);
  const int full = natural(*measured);
  struct Case {
    const char* what;
    std::vector<HvSegment<Pick>> segments;
    int width;
    bool wantShort;
  };
  // At twice the natural width each of the three shares is about two thirds of the whole row's
  // natural width, ample for one label. At 120 px a share is at most 40 px, too narrow for a full
  // label, yet a row without short labels has to keep the full ones.
  const Case cases[] = {
      {"wide shares keep the full labels", modes(), 2 * full, false},
      {"narrow shares take the short labels", modes(), 120, true},
      {"without short labels the full ones stay", modes(false), 120, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* row = hvSegmented<Pick>(c.segments, Pick::basic, [](const Pick&) {}, {.expand = true});
    Gtk::Box holder(Gtk::ORIENTATION_HORIZONTAL);
    holder.set_size_request(c.width, -1);
    holder.pack_start(*row, true, true);
    Shown shown(holder, c.width);
    EXPECT_EQ(row->usingShortLabels(), c.wantShort);
    EXPECT_LE(row->measurements(), 1);  // the full labels' widths, kept
    const auto w = widths(*row);
    // The shares are equal up to the pixel left over when the width does not divide by three.
    EXPECT_NEAR(w[0], w[2], 1);
  }

  // Inside a horizontal scroller the control gets its natural width.
  auto* free = hvSegmented<Pick>(modes(), Pick::basic, [](const Pick&) {});
  Gtk::ScrolledWindow scroller;
  // With automatic horizontal scrolling the child may be wider than the 100 px view, so the narrow
  // scroller must not be taken for a lack of room.
  scroller.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  scroller.add(*free);
  scroller.set_size_request(100, 40);
  Shown inScroller(scroller, 100);
  EXPECT_FALSE(free->usingShortLabels());
}

// The holder is 5 px wider than the unscaled labels need, so at normal scale they would fit. At
// 1.25 they no longer do, so the choice has to be made from the scaled widths.
TEST(HvSegmented, ALargerTextScaleSwitchesToShortLabelsSooner) {
  auto* plain = hvSegmented<Pick>(modes(), Pick::basic, [](const Pick&) {});
  Shown a(*plain, 900);
  const int full = natural(*plain);
  auto* scaled = hvSegmented<Pick>(modes(), Pick::basic, [](const Pick&) {}, {.textScale = 1.25});
  Gtk::Box holder(Gtk::ORIENTATION_HORIZONTAL);
  holder.set_size_request(full + 5, -1);
  holder.pack_start(*scaled, true, true);
  Shown shown(holder, full + 5);
  EXPECT_GT(natural(*scaled), full);
  EXPECT_TRUE(scaled->usingShortLabels());
}

TEST(HvSegmented, TapsReportTheValueEvenWhenSelectedAndNotWhenDisabled) {
  std::vector<Pick> got;
  auto* row = hvSegmented<Pick>(modes(), Pick::basic, [&](const Pick& p) { got.push_back(p); });
  Shown shown(*row, 600);
  auto kids = row->get_children();
  // The row was built with the second segment selected, so this taps the value already chosen. It
  // must still be reported, and a caller has to cope with getting the same value again.
  static_cast<tk::Surface*>(kids[1])->activate();
  static_cast<tk::Surface*>(kids[2])->activate();
  EXPECT_EQ(got, (std::vector<Pick>{Pick::basic, Pick::advance}));
  EXPECT_EQ(row->get_opacity(), 1.0);

  // Shares the list with the first row, so a size still at 2 shows that none of the three taps got
  // through. An opacity of 0.35 is stored as 89 of 255, about 0.349, hence the small tolerance.
  auto* off = hvSegmented<Pick>(modes(), Pick::basic, [&](const Pick& p) { got.push_back(p); }, {.enabled = false});
  Shown shownOff(*off, 600);
  for (auto* k : off->get_children()) static_cast<tk::Surface*>(k)->activate();
  EXPECT_EQ(got.size(), 2u);
  EXPECT_NEAR(off->get_opacity(), 0.35, 0.005);  // kept as an 8-bit alpha
}

// A tap hands the callback the opposite of the switch's value: the one that is on reports false,
// the one that is off reports true. The third has no callback, so its tap adds nothing to the
// list, yet it is drawn at full opacity and not dimmed.
TEST(HvToggle, TapsAskForTheOppositeAndTheKnobSitsAtTheEndOfItsValue) {
  std::vector<bool> got;
  auto* on = hvToggle({.value = true, .onChanged = [&](bool v) { got.push_back(v); }, .label = "Sound",
                       .width = 44, .height = 26});
  auto* off = hvToggle({.value = false, .onChanged = [&](bool v) { got.push_back(v); }, .label = "Sound",
                        .width = 44, .height = 26});
  auto* inert = hvToggle({.value = true, .label = "Locked", .width = 44, .height = 26});
  auto* box = tk::column(4);
  box->pack_start(*on, false, false);
  box->pack_start(*off, false, false);
  box->pack_start(*inert, false, false);
  Shown shown(*box, 200);
  on->activate();
  off->activate();
  inert->activate();
  EXPECT_EQ(got, (std::vector<bool>{false, true}));
  EXPECT_EQ(inert->get_opacity(), 1.0);

  // The knob (diameter 20) sits 3 px inside the end of its value: sampled at its centre.
  Snapshot onShot(*on), offShot(*off);
  // For a switch 44 wide and 26 high the knob's centre is at x = 44 - 3 - 10 = 31 when on and x =
  // 3 + 10 = 13 when off, with y = 13 as half the height.
  EXPECT_EQ(onShot.at(44 - 3 - 10, 13), HvColors::accent200());
  EXPECT_EQ(offShot.at(3 + 10, 13), HvColors::neutral600());
  EXPECT_NE(onShot.at(3 + 10, 13), HvColors::accent200());
}

// The pages are drawn again on every change: a keyed switch made anew slides from where the old
// one stood, over 150 ms, and a keyed segment's fill fades in the same way.
TEST(HvToggle, DrawnAgainAfterAChangeItSlidesFromWhereItStood) {
  // Has to exist before the controls are drawn again, so that their slides run on the time this
  // test advances and not on the real clock.
  tk::testing::Animated animated;
  auto toggle = [](bool v) {
    return hvToggle({.value = v, .onChanged = [](bool) {}, .label = "Sound", .width = 44, .height = 26,
                     .key = "controls-test/slide"});
  };
  auto segments = [](Pick v) {
    return hvSegmented<Pick>(modes(), v, [](const Pick&) {}, {.key = "controls-test/fade"});
  };
  auto* box = tk::column(4);
  Gtk::Widget* shownToggle = toggle(false);
  Gtk::Widget* shownSegments = segments(Pick::off);
  box->pack_start(*shownToggle, false, false);
  box->pack_start(*shownSegments, false, false);
  Shown shown(*box, 600);
  // Takes the old controls out before making their successors, as a page does when it is drawn
  // again. The two share nothing but their key, so the key is what lets the new one start from the
  // old one's position.
  auto redraw = [&](bool v, Pick pick) {
    box->remove(*shownToggle);
    box->remove(*shownSegments);
    shownToggle = toggle(v);
    shownSegments = segments(pick);
    box->pack_start(*shownToggle, false, false);
    box->pack_start(*shownSegments, false, false);
    // The new widgets join a window that is already on screen, and GTK 3 widgets start out hidden,
    // so they have to be shown before they get a size.
    box->show_all();
    pump();
  };
  redraw(true, Pick::basic);
  // Takes the pointer by reference and a new snapshot on each call, so it reads the current switch
  // even after a redraw has replaced it.
  auto knobAt = [&](int x) { return Snapshot(*shownToggle).at(x, 13); };
  auto basicFill = [&] {
    // The control's key followed by the segment's index finds a single button; 1 is the second,
    // "Basic notifications". The sample 3 px from its left edge shows the fill and not the label.
    auto* basic = tk::findByKey(*shownSegments, "controls-test/fade/1");
    return Snapshot(*basic).at(3, basic->get_allocated_height() / 2);
  };
  EXPECT_EQ(knobAt(3 + 10), HvColors::neutral600()) << "it starts off";
  // Read before any time has passed, while the newly chosen segment still has the fill of an
  // unselected one.
  const Color unselected = basicFill();
  // 60 of the 150 ms: the knob has left the off end but not reached the on end. The 300 ms added
  // below take it well past the finish.
  animated.advance(60);
  EXPECT_NE(knobAt(3 + 10), HvColors::neutral600()) << "and moves";
  EXPECT_NE(knobAt(44 - 3 - 10), HvColors::accent200()) << "without being there yet";
  animated.advance(300);
  EXPECT_EQ(knobAt(44 - 3 - 10), HvColors::accent200());
  EXPECT_NE(basicFill(), unselected) << "the chosen segment's fill came in";
  redraw(true, Pick::basic);  // the same values drawn again: nothing moves
  EXPECT_EQ(knobAt(44 - 3 - 10), HvColors::accent200());
}

TEST(HvSettingsKit, RowFillAndGroupSeparators) {
  EXPECT_EQ(hvRowFill(true).alpha(), 0);
  EXPECT_EQ(hvRowFill(false), HvColors::text().withOpacity(0.01));

  auto line = [](int rows) {
    std::vector<Gtk::Widget*> kids;
    for (int i = 0; i < rows; ++i) {
      // These rows paint nothing, so a line found in the snapshot can only come from the group.
      kids.push_back(Gtk::make_managed<tk::Painted>(tk::Size{200, 30}, [](cairo_t*, double, double) {}));
    }
    return hvSettingsGroup(kids);
  };
  auto* two = line(2);
  Shown shown(*two, 220);
  // The first row covers y = 0 to 29. Its separator is its last pixel line, and y = 28 has to be
  // free of it, so the line is exactly 1 px thick.
  Snapshot b(*two);
  // Row one of two ends with a line; the row above it does not.
  EXPECT_EQ(b.at(100, 29), HvColors::neutral900());
  EXPECT_NE(b.at(100, 28), HvColors::neutral900());

  // A single row is placed as it is, with nothing drawn under it.
  auto* only = Gtk::make_managed<tk::Painted>(tk::Size{200, 30}, [](cairo_t*, double, double) {});
  auto* one = hvSettingsGroup({only});
  // Looks inside the group's single child for the column that holds the rows. Finding the very
  // same pointer there, and nothing else, shows that a lone row gets no wrapper and no separator
  // beside it.
  auto* column = dynamic_cast<Gtk::Container*>(static_cast<Gtk::Bin*>(one)->get_child());
  ASSERT_TRUE(column);
  EXPECT_EQ(column->get_children(), std::vector<Gtk::Widget*>{only});
  // This group was never put into a window, so no parent will destroy it and the test has to.
  delete one;
}

}  // namespace
}  // namespace hv
