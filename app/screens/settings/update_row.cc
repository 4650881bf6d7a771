/*
 * Turns a snapshot of the update checker into the words, icon and tap of one row, for both looks.
 * hvUpdateRowText alone chooses the words, so the two looks cannot drift apart. A row shows the
 * state from when it was built, while a tap asks the source again.
 */
#include "app/screens/settings/update_row.h"

#include "app/data/endpoints/website.h"
#include "app/models/icon_glyphs.h"
#include "app/refresh/settings_kit.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"

namespace hv {

namespace {

constexpr unsigned kOffer = glyph::download, kVersion = glyph::info;

// Not awaited: the row redraws when the checker tells the console.
void onTap(const HvUpdateSource& source) {
  // Read at the tap and not taken from the drawn row, so an offer that arrived in between still
  // opens its page.
  const auto state = source.state();
  if (state.downloadPage) {
    hvOpenInBrowser(*state.downloadPage);
    return;
  }
  source.check();
}

}  // namespace

// The order of the tests matters. An offer wins even when the last check failed: version 2.0 with
// 2.1 offered gives "Update available: 2.1" and "You have 2.0. ...". After that, a checker that
// has not finished a check says so before any failure is looked at.
std::pair<std::string, std::string> hvUpdateRowText(const HvUpdateRowState& s) {
  if (s.offeredVersion) {
    return {"Update available: " + *s.offeredVersion,
            "You have " + s.version + ". Opens the download page; replace this AppImage with the new one."};
  }
  const std::string title = "Halvane " + s.version;
  if (!s.checked) return {title, "Checking for updates"};
  if (s.failed) return {title, "Could not check for updates. Tap to try again."};
  return {title, "Up to date"};
}

// The tap handler keeps its own copy of `source`, because the row outlives the reference passed
// in.
tk::Surface* hvUpdateRow(const RefreshPalette& p, const HvUpdateSource& source) {
  const auto state = source.state();
  const auto [title, subtitle] = hvUpdateRowText(state);
  return settingsNavRow(p, {.title = title,
                            .icon = state.offeredVersion ? kOffer : kVersion,
                            .subtitle = subtitle,
                            .onTap = [source] { onTap(source); },
                            .chevron = state.offeredVersion.has_value(),
                            .key = "settings-app-version"});
}

tk::Surface* hvUpdateRowClassic(const HvUpdateSource& source, bool compact) {
  const auto state = source.state();
  const auto [title, subtitle] = hvUpdateRowText(state);
  auto* r = tk::row(11);
  auto* icon = Gtk::make_managed<tk::IconGlyph>(state.offeredVersion ? kOffer : kVersion, 18, HvColors::neutral600());
  icon->set_valign(Gtk::ALIGN_START);
  r->pack_start(*icon, false, false);
  auto* texts = tk::column(4);
  texts->pack_start(*Gtk::make_managed<tk::Text>(title, HvText::rowTitle()), false, false);
  texts->pack_start(*Gtk::make_managed<tk::Text>(subtitle, HvText::note(), tk::TextOptions{.wrap = true}), false, false);
  r->pack_start(*texts, true, true);
  auto* row = Gtk::make_managed<tk::Surface>(r);
  row->setPadding({compact ? 13.0 : 15.0, 13, compact ? 13.0 : 15.0, 13});
  row->setLook({.hoverTint = HvColors::text().withOpacity(0.04), .splash = HvColors::text().withOpacity(0.08)});
  row->setOnTap([source] { onTap(source); });
  // The title is the label and the subtitle the hint, so a screen reader also hears how the last
  // check went.
  tk::setSemantics(*row, {.key = "settings-app-version", .label = title, .hint = subtitle, .role = tk::Role::button});
  return row;
}

}  // namespace hv
