/*
 * Shows one radar site and lets the user choose what to draw from it, a tile product or a Level II
 * moment. openRadarSiteDialog decides between a full page and an overlay dialog; both hold the
 * same view. That view rebuilds on console notices and after a tap on a product, which replaces a
 * pick shared between builds. The pick reaches the console when "Draw this radar" is tapped: the
 * dialog closes, then chooseRadarSite applies it. Tilt chips differ, as they act on the console at
 * once.
 */
#include "app/screens/radar_map/panels/radar_site_dialog.h"

#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "app/data/level2/level2_sites.h"
#include "app/models/warning_text/text.h"
#include "app/screens/radar_map/layer_panes/site_marks.h"
#include "app/screens/radar_map/panels/pane_parts.h"
#include "app/screens/radar_map/panels/radar_section.h"
#include "app/theme/text.h"
#include "app/widgets/screen_frame.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/paint.h"

namespace hv {
namespace {

// Compared with the width available: 859 opens a page, 860 a dialog.
constexpr int kFullScreenBelow = 860;
// The full page comes in as the layers page does: from clear, eased out.
constexpr int kPageFadeMs = 300;

// The dialog's frame; as a page it fades in once it is first shown.
class SiteFrame : public tk::Surface {
 public:
  // ObjectBase is a virtual base in gtkmm, so the most derived class has to initialise it; the
  // name given here registers a widget type of its own.
  explicit SiteFrame(Gtk::Widget* content) : Glib::ObjectBase("HvRadarSiteFrame"), tk::Surface(content) {}
  // Call it before the frame is shown: it makes the frame clear at once and relies on the map
  // signal to bring it back, so a frame already mapped would stay invisible.
  void fadeInWhenShown() {
    set_opacity(0);
    signal_map().connect([this] {
      // A widget is mapped again each time it is hidden and shown, and the fade should not repeat
      // then.
      if (faded_) return;
      faded_ = true;
      fade_.start(*this, kPageFadeMs, tk::Curve::easeOut, [this](double t) { set_opacity(t); });
    });
  }

 private:
  bool faded_ = false;
  // A member, so that the tween lasts as long as the frame whose opacity it sets.
  tk::Tween fade_;
};

tk::TextStyle bodyStyle(Color c) {
  tk::TextStyle s;
  s.families = kPlexSans;
  s.size = 14;
  s.lineHeight = 1.4;
  s.color = c;
  return s;
}

// How the dialog is taken down: its overlay layer or its page.
struct Closer {
  // Empty while the view is being created; openRadarSiteDialog fills it in once the frame exists.
  // The buttons hold the shared Closer and look up the function when tapped, so it has to be set
  // before the first tap.
  std::function<void()> close;
};

Gtk::Widget* head(const RadarSite& site, std::shared_ptr<Closer> closer) {
  auto* line = tk::row(8);
  tk::TextStyle title;
  title.families = kNewsreader;
  title.size = 16;
  title.weight = 600;
  title.lineHeight = 1.2;
  title.color = HvColors::text();
  auto* id = paneText(site.id, title, {.ellipsize = true, .shrink = true});
  id->set_valign(Gtk::ALIGN_CENTER);
  line->pack_start(*id, true, true);
  const Color glyph = HvColors::neutral400();
  // Two strokes inset by 2: in the 14 by 14 box they run from (2, 2) to (12, 12) and from (12, 2)
  // to (2, 12).
  auto* cross = Gtk::make_managed<tk::Painted>(tk::Size{14, 14}, [glyph](cairo_t* cr, double w, double h) {
    tk::setColor(cr, glyph);
    cairo_set_line_width(cr, 1.6);
    cairo_move_to(cr, 2, 2);
    cairo_line_to(cr, w - 2, h - 2);
    cairo_move_to(cr, w - 2, 2);
    cairo_line_to(cr, 2, h - 2);
    cairo_stroke(cr);
  });
  cross->set_halign(Gtk::ALIGN_CENTER);
  cross->set_valign(Gtk::ALIGN_CENTER);
  auto* button = Gtk::make_managed<tk::Surface>(cross);
  button->setLook({.border = HvColors::neutral800(), .borderWidth = 1, .corners = tk::Corners::stadium(),
                   .hoverTint = HvColors::text().withOpacity(0.06)});
  button->setFixedWidth(36);
  button->setFixedHeight(36);
  button->setOnTap([closer] { closer->close(); });
  tk::setSemantics(*button, {.key = "radar-site/close", .label = "Close", .role = tk::Role::button});
  line->pack_start(*button, false, false);
  auto* bar = Gtk::make_managed<tk::Surface>(line);
  bar->setPadding({20, 10, 14, 10});
  // Draws a one-pixel rule along the bottom edge, over the content, so it takes up no layout
  // height. The foot does the same along its top edge.
  bar->setPaintOver([edge = HvColors::neutral800()](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, h - 1, w, 1, {}, edge);
  });
  return bar;
}

// Follows the pick for the kind of answer but the console for the list of tilts. A tile pick, and
// an empty one, gets the fixed-elevation note.
Gtk::Widget* tiltSection(RadarConsole& console, const RadarSite& site, const RadarSitePick& pick) {
  const Color muted = HvColors::neutral500();
  if (!pick.level2) {
    auto* t = paneNote("IEM serves one elevation per product, so the product above is the tilt. Level II is where "
                       "the tilt becomes a choice.",
                       bodyStyle(muted));
    tk::setKey(*t, "radar-site/tilt-note");
    return t;
  }
  // The cuts belong to whatever the console is decoding now, so they are shown only when that is
  // this very site over Level II. For another radar the chips would list the wrong volume and
  // change its tilt.
  if (console.radarOn() && console.level2Product() && console.siteSelected(site) && !console.level2Cuts().empty()) {
    return RadarTilts(console, PaneInk());
  }
  auto* t = paneNote("No sweep has been decoded from this radar yet, so there is no list of elevations to pick from. "
                     "It draws whichever the first volume carries, and every cut it has appears in the radar pane as "
                     "it lands.",
                     bodyStyle(muted));
  tk::setKey(*t, "radar-site/tilt-note");
  return t;
}

// The tap handlers keep references to the pick and the view, so both must outlive the rows. The
// pick lives in shared storage held by the view's build function, and the view owns the rows.
Gtk::Widget* body(RadarConsole& console, const RadarSite& site, RadarSitePick& pick, tk::Rebuild& view) {
  const PaneInk ink;  // the classic colours
  const Color muted = HvColors::neutral500();
  auto* col = tk::column(0);
  std::string line = radarInstrument(site) + " · " + site.name;
  // A state made of spaces counts as missing, so the name is not left with a trailing comma.
  if (!wt::trim(site.state).empty()) line += ", " + site.state;
  col->pack_start(*paneNote(line, bodyStyle(muted)), false, false);

  const SiteFeed feed = console.siteFeed(site);
  // An unknown or absent feed is drawn in the muted text colour instead of a status colour. The
  // dot and its text share whichever is chosen.
  const bool plain = feed.state == SiteFeedState::unknown || feed.state == SiteFeedState::none;
  const Color dot = plain ? muted : siteFeedInk(feed.state);
  auto* feedRow = tk::row(7);
  feedRow->set_margin_top(8);
  auto* mark = Gtk::make_managed<tk::Painted>(tk::Size{8, 8}, [dot](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, w, h, tk::Corners::stadium(), dot);
  });
  mark->set_valign(Gtk::ALIGN_CENTER);
  feedRow->pack_start(*mark, false, false);
  auto* feedText = paneNote(feed.text, bodyStyle(dot));
  tk::setKey(*feedText, "radar-site/feed");
  feedRow->pack_start(*feedText, true, true);
  col->pack_start(*feedRow, false, false);

  // Explains why Level II rows are missing here: level2Offered accepts the NEXRAD network alone.
  if (site.network == "TWDR") {
    auto* note = Gtk::make_managed<tk::Surface>(paneNote(
        "A terminal radar does not produce the Archive II stream the Level II feed carries, so only the IEM terminal "
        "products exist here. For raw Level II, pick the WSR-88D covering the same airport.",
        bodyStyle(HvColors::neutral400()).withLineHeight(1.5)));
    note->setLook({.fill = HvColors::text().withOpacity(0.05), .corners = tk::Corners::all(4)});
    note->setPadding(tk::Insets::symmetric(14, 10));
    note->set_margin_top(12);
    tk::setKey(*note, "radar-site/terminal");
    col->pack_start(*note, false, false);
  }

  auto* product = paneText("PRODUCT", HvText::sectionLabel());
  product->set_margin_top(16);
  product->set_margin_bottom(4);
  col->pack_start(*product, false, false);
  const auto products = console.productsFor(site);
  for (const auto& p : products) {
    // These rows use the check box and leave `selected` unset, so the pick shows as a tick without
    // the accent tint.
    col->pack_start(*RadarChoiceRow(ink, {.title = p.label,
                                          .note = p.note,
                                          .tag = wt::upper(p.slug),
                                          .onTap =
                                              [&pick, &view, p] {
                                                // The whole pick is replaced, so a tile and a Level
                                                // II product are not held together. The console
                                                // knows nothing of the pick and sends no notice,
                                                // hence the rebuild by hand; it comes last because
                                                // it reads the new pick and can replace the row
                                                // being tapped.
                                                pick = {std::nullopt, p};
                                                view.rebuild();
                                              },
                                          .checked = pick.tile && pick.tile->slug == p.slug,
                                          .noteLines = 3,
                                          .key = "radar-site/product/" + p.slug}),
                    false, false);
  }
  // Offered decides whether the Level II rows exist, signed in whether they can be tapped. A
  // signed-out user still sees them, with the sign-in text in place of the note.
  const bool offered = level2Offered(console, site);
  const bool signedIn = console.level2SignedIn;
  if (offered) {
    for (const auto& p : Level2Product::all()) {
      col->pack_start(*RadarChoiceRow(ink, {.title = "Level II " + wt::lower(p.label),
                                            .note = signedIn ? p.note : "Sign in to use Level II",
                                            .tag = p.moment,
                                            .enabled = signedIn,
                                            .onTap =
                                                [&pick, &view, p] {
                                                  pick = {p, std::nullopt};
                                                  view.rebuild();
                                                },
                                            .checked = pick.level2 && pick.level2->moment == p.moment,
                                            .noteLines = 3,
                                            .key = "radar-site/level2/" + p.moment}),
                      false, false);
    }
  }
  // Disabled Level II rows count as something to show, so this text needs both no tile products
  // and no Level II offer.
  if (products.empty() && !offered) {
    auto* none = paneNote("The radar Worker is serving no single-site products right now, so there is nothing to draw "
                          "from this radar.",
                          bodyStyle(muted));
    tk::setKey(*none, "radar-site/nothing");
    col->pack_start(*none, false, false);
  }

  auto* tilt = paneText("TILT", HvText::sectionLabel());
  tilt->set_margin_top(16);
  tilt->set_margin_bottom(6);
  col->pack_start(*tilt, false, false);
  col->pack_start(*tiltSection(console, site, pick), false, false);
  return col;
}

Gtk::Widget* foot(RadarConsole& console, const RadarSite& site, const RadarSitePick& pick,
                  std::shared_ptr<Closer> closer) {
  auto* line = tk::row(8);
  tk::TextStyle label = HvText::control().withWeight(600).withColor(HvColors::surface().withOpacity(0.97));
  auto* draw = Gtk::make_managed<tk::Surface>(paneText("Draw this radar", label));
  draw->setLook({.fill = HvColors::accent300(), .corners = tk::Corners::all(8),
                 .hoverTint = HvColors::surface().withOpacity(0.08)});
  draw->setPadding(tk::Insets::symmetric(16, 10));
  draw->setDimWhenDisabled(true);
  // With nothing picked the button has no handler and is dimmed. The foot is rebuilt along with
  // the body, so the first tap on a product enables it.
  if (!pick.empty()) {
    draw->setOnTap([closer, &console, site, pick] {
      // The dialog is gone before the console applies the change and notifies.
      closer->close();
      auto choosing = chooseRadarSite(&console, site, pick);
      std::move(choosing).detach("radar site choice");
    });
  }
  tk::setSemantics(*draw, {.key = "radar-site/draw", .label = "Draw this radar", .role = tk::Role::button,
                           .enabled = !pick.empty()});
  line->pack_start(*draw, false, false);
  auto* cancel = Gtk::make_managed<tk::Surface>(paneText("Cancel", HvText::note().withSize(14).withColor(HvColors::neutral400())));
  cancel->setLook({.corners = tk::Corners::all(6), .hoverTint = HvColors::text().withOpacity(0.06)});
  cancel->setPadding(tk::Insets::symmetric(10, 10));
  cancel->setOnTap([closer] { closer->close(); });
  tk::setSemantics(*cancel, {.key = "radar-site/cancel", .label = "Cancel", .role = tk::Role::button});
  line->pack_start(*cancel, false, false);
  auto* bar = Gtk::make_managed<tk::Surface>(line);
  bar->setPadding({20, 10, 20, 12});
  bar->setPaintOver([edge = HvColors::neutral900()](cairo_t* cr, double w, double) {
    tk::fillRounded(cr, 0, 0, w, 1, {}, edge);
  });
  return bar;
}

}  // namespace


// Belonging to the network is not enough: the site must also have an ICAO code in the Level II
// site list.
bool level2Offered(RadarConsole& console, const RadarSite& site) {
  return site.network == "NEXRAD" && console.level2Sites().icaoFor(site.id).has_value();
}

// Tries in turn what is already drawn from this site, the first tile product, then the first Level
// II moment if the user is signed in. Failing all three the pick is empty and "Draw this radar"
// stays disabled.
RadarSitePick openingPick(RadarConsole& console, const RadarSite& site) {
  if (console.siteSelected(site)) {
    if (console.level2Product()) return {console.level2Product(), std::nullopt};
    return {std::nullopt, console.product()};
  }
  // Tile products come before Level II because they need no sign-in.
  if (auto products = console.productsFor(site); !products.empty()) return {std::nullopt, products.front()};
  if (level2Offered(console, site) && console.level2SignedIn) return {Level2Product::all().front(), std::nullopt};
  return {};
}

// Site and pick are taken by value, so the coroutine keeps its own copies while it waits. The
// console is a bare pointer and must outlive the task.
tk::Task<void> chooseRadarSite(RadarConsole* console, RadarSite site, RadarSitePick pick) {
  // The tile branch (and an empty pick) needs nothing to wait for.
  console->chooseRadarSite(site, pick.tile);
  if (!pick.level2) co_return;
  // Read after the console has taken the new site, so the comparison is with its state from then
  // on. Nothing uses it after the wait below, when the console may hold another product.
  const auto& now = console->level2Product();
  const bool differs = !now || now->moment != pick.level2->moment || now->cut != pick.level2->cut;
  // A new moment, a new cut or a radar that is switched off goes through setting the product. When
  // the same moment and cut are already on, only the site has to change, which followSite does.
  if (differs || !console->radarOn()) {
    auto choosing = console->setLevel2Product(*pick.level2);
    co_await choosing;
    co_return;
  }
  console->followSite();
}

// Returns false, with nothing opened and `done` not called, when there is neither a navigator nor
// an overlay host to show it in.
bool openRadarSiteDialog(Gtk::Widget& anchor, RadarConsole& console, const RadarSite& site,
                         std::function<void()> done) {
  const tk::Size area =
      screenArea(anchor).value_or(tk::Size{anchor.get_allocated_width(), anchor.get_allocated_height()});
  const int width = area.width, height = area.height;
  // A narrow window without a navigator falls back to the dialog form, and a wide one does not
  // look for a navigator.
  tk::Navigator* nav = width < kFullScreenBelow ? tk::Navigator::of(anchor) : nullptr;
  tk::OverlayHost* host = nav ? nullptr : tk::OverlayHost::of(anchor);
  if (!nav && !host) return false;

  // The dialog form is at most (height - 48) high, clamped to 0..560; its body scrolls inside.
  const int maxHeight = std::clamp(height - 48, 0, 560);
  // Head and foot sit outside the scrolled body, so its limit is lower than the dialog's: height
  // 700 gives 560 and then 430, height 400 gives 352 and then 222. A page uses -1, meaning no
  // limit.
  const int bodyLimit = nav ? -1 : std::max(0, maxHeight - 130);
  // Shared so that the choice survives rebuilds; an empty optional means that no build has run
  // yet.
  auto pick = std::make_shared<std::optional<RadarSitePick>>();
  auto closer = std::make_shared<Closer>();
  auto* content = Gtk::make_managed<PaneView>(console, [&console, site, pick, closer, bodyLimit](tk::Rebuild& view) -> Gtk::Widget* {
    // The pick is made from the console as it is when first needed, then only taps change it.
    if (!*pick) *pick = openingPick(console, site);
    auto* col = tk::column(0);
    col->pack_start(*head(site, closer), false, false);
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // Without this the scrolled window would not ask for its content's height, and the dialog
    // would shrink to a sliver. It grows with the body until the limit set next.
    scroll->set_propagate_natural_height(true);
    if (bodyLimit >= 0) scroll->set_max_content_height(bodyLimit);
    auto* inner = body(console, site, **pick, view);
    inner->set_margin_start(20);
    inner->set_margin_end(20);
    inner->set_margin_top(16);
    inner->set_margin_bottom(16);
    scroll->add(*inner);
    col->pack_start(*scroll, true, true);
    col->pack_start(*foot(console, site, **pick, closer), false, false);
    return col;
  });
  auto* frame = Gtk::make_managed<SiteFrame>(content);
  tk::setKey(*frame, "radar-site-dialog");
  if (nav) {
    // The page covers the map: a screen reader names it by the site.
    tk::setSemantics(*frame, {.key = "radar-site-dialog", .label = site.id});
    frame->setLook({.fill = HvColors::surface()});
    // Has to come before the push, so that the handler is in place when the page is first mapped.
    frame->fadeInWhenShown();
    closer->close = [frame] {
      // Pops only while this page is on top, so a second tap, or a page opened above it, does not
      // lose some other page.
      if (auto* n = tk::Navigator::of(*frame); n && n->top() == frame) n->pop();
    };
    nav->push(frame, [done](std::any) {
      if (done) done();
    });
    return true;
  }
  frame->setLook({.fill = HvColors::surface(), .corners = tk::Corners::all(14), .shadows = HvShadow::lg()});
  frame->setClipChild(true);
  // At most 420 wide with 16 free on either side: a width of 1000 gives 420, and 400 gives 368.
  // The -1 leaves the height to the content.
  frame->set_size_request(std::min(420, std::max(0, width - 32)), -1);
  // The layer's id is known only after showDialog returns, while the closer is made before that,
  // so both share an int that is filled in afterwards and read at the tap.
  auto id = std::make_shared<int>(0);
  closer->close = [host, id] { host->close(*id); };
  *id = host->showDialog(frame, {.scrim = HvColors::well().withOpacity(0.72)}, [done](std::any) {
    if (done) done();
  });
  return true;
}

}  // namespace hv
