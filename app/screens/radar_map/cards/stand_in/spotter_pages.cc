/*
 * Puts up a plain placeholder page through the navigator above the calling widget, and takes it
 * down again when its close control is tapped.
 */
#include "app/screens/radar_map/cards/stand_in/spotter_pages.h"

#include "app/refresh/controls.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

// A titled page that says plainly it is a placeholder and what the real page will do, with a
// close control that pops it with `result`; in the palette of the page it opens over.
Gtk::Widget* standInPage(Gtk::Widget& from, const std::string& key, const std::string& title,
                         const std::string& purpose, std::function<std::any()> result) {
  auto* col = tk::column(12);
  tk::setKey(*col, key);
  // The palette is looked up from the opening widget because the new page has no place in the
  // widget tree yet.
  const auto& p = RefreshTheme::of(from);
  auto* bg = Gtk::make_managed<tk::Surface>(col);
  bg->setLook({.fill = p.surface});
  bg->setPadding(tk::Insets::all(24));
  auto* heading = Gtk::make_managed<tk::Text>(title, refreshSans(20, 600, 1.2, p.onSurface));
  tk::setSemantics(*heading, {.key = key + "/title", .label = title, .role = tk::Role::heading});
  col->pack_start(*heading, false, false);
  auto* notice = Gtk::make_managed<tk::Text>("Not available yet. " + purpose + " will open here in a later version.",
                                             refreshSans(15, 400, 1.4, p.onSurfaceMuted), tk::TextOptions{.wrap = true});
  tk::setKey(*notice, key + "/notice");
  col->pack_start(*notice, false, false);
  auto* close = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::Text>("Close", refreshSans(15, 600, 1.2, p.primary)));
  close->setPadding(tk::Insets::symmetric(12, 8));
  close->set_halign(Gtk::ALIGN_START);
  tk::setSemantics(*close, {.key = key + "/close", .label = "Close", .role = tk::Role::button});
  // The navigator is looked up at the tap, not while building, as the page joins the tree only
  // once it is pushed. The result is made at that moment too, just before the pop.
  close->setOnTap([close, result] {
    if (auto* nav = tk::Navigator::of(*close)) nav->pop(result());
  });
  col->pack_start(*close, false, false);
  return bg;
}

// An empty value: closing the page reports nothing to whoever opened it.
std::any nothing() { return {}; }

void push(Gtk::Widget& from, Gtk::Widget* page, tk::ResultFn done) {
  // With no navigator above the calling widget nothing is pushed, and done is not handed on to
  // anyone.
  if (auto* nav = tk::Navigator::of(from)) nav->push(page, std::move(done));
}

}  // namespace

void showSpotterWayIn(Gtk::Widget& from, HvSpotterSession&) {
  push(from, standInPage(from, "stand-in/way-in", "Become a Halvane Spotter", "The way to become a spotter", nothing),
       nullptr);
}

}  // namespace hv
