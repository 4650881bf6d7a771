// The classic cards and product detail, and the alert card's hand-over to the refreshed row.
#include "app/widgets/alerts/alert_cards.h"

#include "app/models/alerts/alert_tone.h"
#include "app/widgets/alerts/alert_product_detail.h"
#include "tests/app/widgets/alerts/alert_view_fixture.h"

namespace hv {
namespace {

using namespace std::chrono;
using testing::at;
using testing::makeAlert;
using testing::near;
using testing::ViewWindow;

// The card on the classic page colour, as the list shows it.
Gtk::Widget* onPage(Gtk::Widget* card) {
  // Managed, so the container the page is put into owns it; callers get a plain pointer and never
  // delete it.
  auto* page = Gtk::make_managed<tk::Surface>(card);
  // The colour is read when the page is built, so a test sets HvColors::current before it calls
  // this.
  page->setLook({.fill = HvColors::bg()}, false);
  return page;
}

// The contrast of the chip's words against the chip as drawn (its fill over the card).
double chipContrast(ViewWindow& win, Gtk::Widget& chip) {
  const auto shot = win.snap();
  const auto [x, y] = win.origin(chip);
  // Taken from the window's pixels, 2 px inside the chip's left edge at mid-height, because the
  // translucent fill only has its final colour once it is drawn over the card.
  const tk::Color ground = shot.at(x + 2, y + chip.get_allocated_height() / 2);
  // The chip must be a Gtk::Bin whose direct child is a tk::Text: a chip of another type throws
  // from the reference cast, and another kind of child gives null.
  auto* words = dynamic_cast<tk::Text*>(dynamic_cast<Gtk::Bin&>(chip).get_child());
  // The ink comes from the text's style, not from pixels, since antialiased glyph edges would give
  // mixed colours.
  const double ink = relativeLuminance(words->style().color.argb), back = relativeLuminance(ground.argb);
  // The WCAG contrast ratio. Max over min makes it at least 1 whether the words are lighter or
  // darker than the ground: luminances 0.50 and 0.05 give 0.55 / 0.10 = 5.5.
  return (std::max(ink, back) + 0.05) / (std::min(ink, back) + 0.05);
}

TEST(AlertCard, BothLooksOfTheOmahaWarning) {
  // The alert was issued at 21:59Z and ends at 23:00Z, so this moment gives both figures checked
  // below: 6 minutes old and 55 minutes left.
  const auto now = at("2024-04-26T22:05:00Z");
  const HvAlert tornado = testing::omahaTornado();
  for (const auto& look : testing::bothBrightnesses()) {
    SCOPED_TRACE(look.name);
    HvColors::current = look.classic;
    // The Chicago clock turns the 23:00Z end into the 6:00 PM that the refreshed row shows, five
    // hours behind UTC in April.
    AlertCardArgs args{.alert = tornado, .placeLabel = "Home", .unread = true, .now = now,
                       .clock = testing::zoneClock("America/Chicago")};
    {
      // The second argument picks the look: true builds the classic card, false the refreshed row,
      // and the two use different widget keys.
      ViewWindow win(onPage(alertCard(*look.refreshed, true, args)), 404, 140);
      auto* chip = win.find("alert-card-chip");
      ASSERT_NE(chip, nullptr);
      EXPECT_TRUE(testing::contains(testing::textsOf(*chip), "ENDS IN 55M"));
      const auto shot = win.snap();
      const auto [x, y] = win.origin(*chip);
      const int my = y + chip->get_allocated_height() / 2;
      // The expected colour is worked out from the card pixel 3 px left of the chip, with the red
      // at alpha 0x29 (41 of 255, about 16 %) blended over it, so the same check holds in both
      // brightnesses.
      EXPECT_TRUE(near(shot.at(x + 2, my), tk::alphaBlend(tk::Color(0x29F04A46), shot.at(x - 3, my)), 3));
      // 4.5 is the WCAG AA minimum for text of normal size.
      EXPECT_GE(chipContrast(win, *chip), 4.5) << "the ENDS IN chip's words on its ground";
      const auto texts = testing::textsOf(win.window);
      EXPECT_TRUE(testing::contains(texts, "Home"));
      EXPECT_TRUE(testing::contains(texts, "Issued 6m ago"));
    }
    {
      ViewWindow win(alertCard(*look.refreshed, false, args), 404, 140);
      ASSERT_NE(win.find("alerts-row-38"), nullptr);
      const auto texts = testing::textsOf(win.window);
      EXPECT_TRUE(testing::contains(texts, "Ends in 55 min"));
      EXPECT_TRUE(testing::contains(texts, "Home \u00b7 until 6:00 PM \u00b7 1.50 in hail"));
    }
  }
}

TEST(AlertCard, PastItsEndTheChipIsPlainAndWatchesNeverUrgent) {
  HvColors::current = &HvPalette::dark();
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::dark);
  const HvAlert tornado = testing::omahaTornado();
  // Two ways to a plain chip: a warning three minutes past its end, and a watch that has no end
  // time. The pairs hold copies that last as long as the loop, so the bound references stay valid.
  for (const auto& [alert, now] : {std::pair{tornado, *tornado.end() + minutes(3)},
                                   std::pair{makeAlert(9, "Tornado Watch", "A"), at("2024-04-26T22:05:00Z")}}) {
    ViewWindow win(onPage(alertCard(p, true, {.alert = alert, .now = now})), 404, 140);
    const auto shot = win.snap();
    auto* chip = win.find("alert-card-chip");
    const auto [x, y] = win.origin(*chip);
    const int my = y + chip->get_allocated_height() / 2;
    // Plain means the text colour at 5 % over the card, in place of the red tint a running warning
    // gets.
    EXPECT_TRUE(near(shot.at(x + 2, my), tk::alphaBlend(HvColors::text().withOpacity(0.05), shot.at(x - 3, my)), 3));
    EXPECT_GE(chipContrast(win, *chip), 4.5);
  }
  // A refreshed card has its status chip only while the alert has an end or expiry time.
  ViewWindow ends(alertCard(p, false, {.alert = tornado, .now = at("2024-04-26T22:05:00Z")}), 404, 140);
  auto* status = ends.find("alerts-row-status");
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(testing::contains(testing::textsOf(*status), "Ends in 55 min"));
  ViewWindow open(alertCard(p, false, {.alert = makeAlert(9, "Tornado Watch", "A"), .now = at("2024-04-26T22:05:00Z")}),
                  404, 140);
  EXPECT_EQ(open.find("alerts-row-status"), nullptr);
}

TEST(ExpiredAlertCard, BothLooks) {
  HvColors::current = &HvPalette::dark();
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::dark);
  const HvAlert tornado = testing::omahaTornado();
  // Twelve minutes past the end, which the classic card words as "Expired 12m ago" and the
  // refreshed row as "Ended 12 min ago".
  const AlertCardArgs args{.alert = tornado, .now = *tornado.end() + minutes(12)};
  {
    ViewWindow win(expiredAlertCard(p, true, args), 404, 120);
    EXPECT_TRUE(testing::contains(testing::textsOf(win.window), "Expired 12m ago"));
    // GTK 3 keeps opacity in 8 bits, so 0.62 reads back as 158/255, about 0.6196; an exact
    // comparison would fail.
    EXPECT_NEAR(win.find("alert-expired-card-38")->get_opacity(), 0.62, 0.005);
  }
  ViewWindow win(expiredAlertCard(p, false, args), 404, 120);
  auto* row = win.find("alerts-expired-row-38");
  ASSERT_NE(row, nullptr);
  // Named by its own texts, with "Expired." after them.
  EXPECT_EQ(tk::semanticsOf(*row)->label, "Tornado Warning. Mills, IA; Pottawattamie, IA. Ended 12 min ago. Expired.");
  EXPECT_TRUE(testing::contains(testing::textsOf(win.window), "Ended 12 min ago"));
}

TEST(ValidWindowCard, WindowTextAndRemaining) {
  HvColors::current = &HvPalette::dark();
  const HvAlert tornado = testing::omahaTornado();
  for (bool compact : {true, false}) {
    ViewWindow win(validWindowCard(tornado, at("2024-04-26T22:05:00Z"), compact), 404, 200);
    const auto texts = testing::textsOf(win.window);
    EXPECT_TRUE(testing::contains(texts, "21:59Z \u2192 23:00Z"));
    EXPECT_TRUE(testing::contains(texts, "Ends in 55m"));
    EXPECT_TRUE(testing::contains(texts, "Moving north at 45 mph"));
    // Comparing with !compact checks both directions: the heading must be there in the full card
    // and absent from the compact one.
    EXPECT_EQ(testing::contains(texts, "Valid window"), !compact);
  }
  ViewWindow bare(validWindowCard(makeAlert(9, "Flood Watch", "A"), at("2024-04-26T22:05:00Z"), true), 404, 200);
  EXPECT_EQ(bare.find("valid-window-span"), nullptr);
  EXPECT_TRUE(testing::contains(testing::textsOf(bare.window), "No end time"));
}

// A long source line in a phone's list: the third line's tag is cut short at least 10 px before
// the age, never run into it.
TEST(AlertCard, TheClassicThirdLineKeepsItsTagApartFromTheAge) {
  HvColors::current = &HvPalette::dark();
  const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  const auto now = at("2024-04-26T22:05:00Z");
  HvAlert a = makeAlert(41, "Tornado Warning", "W");
  a.office = "KOAX";
  a.area = "Pottawattamie, IA";
  a.issued = now - minutes(11);
  a.expires = now + minutes(40);
  a.description = "HAZARD...Tornado.\n\nSOURCE...Radar indicated rotation near the Mills and Pottawattamie county line.\n\n"
                  "IMPACT...Flying debris will be dangerous to those caught without shelter.";
  AlertCardArgs args{.alert = a, .placeLabel = "Underwood", .unread = true, .now = now, .inset = 16,
                     .clock = testing::zoneClock("America/Chicago")};
  ViewWindow win(onPage(alertCard(p, true, args)), 400, 140);
  tk::Text *tag = nullptr, *issued = nullptr;
  // A std::function, because the lambda calls itself to go down through the nested containers.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& x) {
    if (auto* t = dynamic_cast<tk::Text*>(&x)) {
      if (t->text().starts_with("Radar indicated")) tag = t;
      if (t->text() == "Issued 11m ago") issued = t;
    }
    if (auto* c = dynamic_cast<Gtk::Container*>(&x))
      for (auto* child : c->get_children()) walk(*child);
  };
  walk(win.window);
  ASSERT_TRUE(tag && issued);
  int min = 0, nat = 0;
  tag->get_preferred_width(min, nat);
  // The natural width is what the whole text asks for. Were the tag to fit, the gap check below
  // would pass without testing anything, so the test stops here.
  ASSERT_LT(tag->get_allocated_width(), nat) << "the tag is cut short here";
  const auto [tx, ty] = win.origin(*tag);
  const auto [ix, iy] = win.origin(*issued);
  EXPECT_GE(ix - (tx + tag->get_allocated_width()), 10);
  // The window is 400 wide and the inset 16, so the age must end at x = 384.
  EXPECT_EQ(ix + issued->get_allocated_width(), 400 - 16) << "the age keeps the right edge";
}

TEST(ProductDetail, MetaTripletAndRawText) {
  HvColors::current = &HvPalette::dark();
  const HvAlert tornado = testing::omahaTornado();
  EXPECT_EQ(productFactWidth(420, 2), 180);
  {
    ViewWindow win(productMeta(tornado, std::nullopt, at("2024-04-26T22:05:00Z"), 2, 420), 420, 300);
    const auto texts = testing::textsOf(win.window);
    EXPECT_TRUE(testing::contains(texts, "21:59Z \u00b7 6m ago"));
    EXPECT_TRUE(testing::contains(texts, "KOAX \u00b7 Omaha/Valley Nebraska"));
    EXPECT_FALSE(testing::contains(texts, "WATCHED FOR"));
    // Two facts a run, 180 wide and 14 apart, runs 11 apart, with nothing of GTK's own around them.
    auto box = [&](const std::string& label) {
      // EXPECT and an empty rectangle, because gtest's ASSERT macros return without a value and
      // cannot be used in a lambda that returns one.
      auto* f = win.find("product-fact/" + label);
      EXPECT_NE(f, nullptr) << label;
      if (!f) return Gdk::Rectangle();
      const auto [x, y] = win.origin(*f);
      return Gdk::Rectangle(x, y, f->get_allocated_width(), f->get_allocated_height());
    };
    const auto issued = box("Issued"), ends = box("Ends"), office = box("Office");
    EXPECT_EQ(issued.get_width(), 180);
    EXPECT_EQ(ends.get_x() - (issued.get_x() + issued.get_width()), 14);
    EXPECT_EQ(ends.get_y(), issued.get_y());
    EXPECT_EQ(office.get_x(), issued.get_x());
    // The second run starts below the taller of the two facts in the first, so the gap is measured
    // from the larger height.
    EXPECT_EQ(office.get_y() - (issued.get_y() + std::max(issued.get_height(), ends.get_height())), 11);
    // The window made wider: the facts follow its width, not the one they were built for.
    win.window.resize(600, 300);
    // A resize only takes effect as events are handled, so this pumps until the new width arrives,
    // at most 200 times, and once more for the layout that follows.
    for (int i = 0; i < 200 && win.window.get_allocated_width() != 600; ++i) testing::pump();
    testing::pump();
    // The window gained 180 px and each of the two columns takes half of it: 180 + 90 = 270.
    EXPECT_EQ(box("Issued").get_width(), 270);
    EXPECT_EQ(box("Ends").get_x(), box("Issued").get_x() + 270 + 14);
  }
  Gtk::Widget* triplet = hazardTriplet(tornado, 74);
  ASSERT_NE(triplet, nullptr);
  ViewWindow tw(triplet, 420, 300);
  EXPECT_NE(tw.find("hazard-triplet/Hazard"), nullptr);
  EXPECT_NE(tw.find("hazard-triplet/Source"), nullptr);
  // An alert without these details gives null, not an empty widget, so a caller has to check
  // before adding the result.
  EXPECT_EQ(hazardTriplet(makeAlert(9, "Flood Watch", "A"), 74), nullptr);

  auto* raw = Gtk::make_managed<RawProductText>("First\n\n\n\nSecond");
  ViewWindow rw(raw, 420, 400);
  EXPECT_FALSE(rw.find("raw-product-text/box")->get_visible());
  dynamic_cast<tk::Surface*>(rw.find("raw-product-text/head"))->activate();
  EXPECT_TRUE(raw->open());
  EXPECT_TRUE(rw.find("raw-product-text/box")->get_visible());
  // The four line breaks given above come out as one.
  EXPECT_TRUE(testing::contains(testing::textsOf(*raw), "First\nSecond"));
  // The raw text can be selected and copied.
  std::function<Gtk::Label*(Gtk::Widget&)> label = [&](Gtk::Widget& w) -> Gtk::Label* {
    // Depth first, returning the first Gtk::Label found; selecting text needs a real GTK label.
    if (auto* l = dynamic_cast<Gtk::Label*>(&w)) return l;
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (auto* ch : c->get_children())
        if (auto* l = label(*ch)) return l;
    return nullptr;
  };
  ASSERT_NE(label(*raw), nullptr);
  EXPECT_TRUE(label(*raw)->get_selectable());
  // Shown inside its box, not an empty frame.
  testing::pump();
  // Visible is only the widget's own flag, while mapped also needs every parent to be shown, so
  // this catches a label left hidden inside an open box.
  EXPECT_TRUE(label(*raw)->get_mapped());
  EXPECT_GT(label(*raw)->get_allocated_height(), 20);
  // Another alert in the same pane keeps the section open; a blank text hides the head.
  raw->setText("Third");
  EXPECT_TRUE(raw->open());
  EXPECT_TRUE(rw.find("raw-product-text/box")->get_visible());
  // Spaces, tabs and line breaks alone count as blank, and the box is hidden with the head even
  // though the section was open.
  raw->setText("\n \n\t\n");
  testing::pump();
  EXPECT_FALSE(rw.find("raw-product-text/head")->get_visible());
  EXPECT_FALSE(rw.find("raw-product-text/box")->get_visible());
}

}  // namespace
}  // namespace hv
