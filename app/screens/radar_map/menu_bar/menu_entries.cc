/*
 * Builds what the menu bar shows from the saved keys and splits it by the width at hand. A key
 * becomes an entry carrying its label, glyph, state, spoken text and tap action, or nothing when
 * its source is absent. The fitting step then measures the labels and cuts the list where the room
 * ends. State is read while an entry is built, so entries must be resolved again to show a change,
 * whereas the tap actions work on the live objects.
 */
#include "app/screens/radar_map/menu_bar/menu_entries.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <map>

#include "app/data/chase/chase_mode.h"
#include "app/refresh/controls.h"
#include "app/state/radar/radar_console.h"
#include "app/widgets/map/follow_location_button.h"
#include "toolkit/runtime/task.h"

namespace hv {

namespace {

std::function<Gtk::Widget*(tk::Color)> shellGlyphOf(ShellIcon icon) {
  return [icon](tk::Color c) -> Gtk::Widget* { return shellGlyph(icon, 22, c); };
}

std::string onOff(const std::string& head, bool on) { return head + (on ? ", on" : ", off"); }

// Waiting drafts go before unread messages: with 2 waiting and 5 unread, only the 2 are spoken.
std::string reportSpoken(const MenuReport& r) {
  if (r.waiting >= 1) return "File a spotter report. " + std::to_string(r.waiting) + " waiting to send";
  if (r.unread >= 1) return "File a spotter report. " + std::to_string(r.unread) + " unread in My reports";
  return "File a spotter report";
}

}  // namespace

// The radar is deliberately absent here: it can be on like a layer, and the count of hidden active
// entries relies on that.
bool isMenuShortcut(std::string_view key) {
  return key == "layers" || key == "forecast" || key == "conditions" || key == "follow" || key == "chase" ||
         key == "report";
}

// The fixed keys are tested before the layer table, so a table row under one of those names is
// never reached. The tap actions refer to the console, follow and chase objects directly, and
// these must outlive the entry.
std::optional<MenuEntry> resolveMenuEntry(const MenuSources& s, const std::string& key) {
  RadarConsole& console = s.console;
  MenuEntry e{.key = key};
  if (key == "layers") {
    e.label = "Layers", e.glyph = shellGlyphOf(ShellIcon::layers), e.onTap = s.onLayers, e.on = false;
    e.spoken = "Map layers";
    return e;
  }
  if (key == "forecast") {
    e.label = "Forecast", e.glyph = shellGlyphOf(ShellIcon::forecast), e.on = false;
    e.onTap = [&console] { console.openForecast(); };
    e.spoken = "Forecast for your place";
    return e;
  }
  if (key == "conditions") {
    e.label = "Conditions", e.glyph = shellGlyphOf(ShellIcon::thermometer), e.on = false;
    e.onTap = [&console] { console.go(HvDestination::conditions); };
    return e;
  }
  if (key == "follow") {
    if (!s.follow) return std::nullopt;
    FollowState* f = s.follow;
    e.label = "Follow", e.glyph = shellGlyphOf(ShellIcon::follow);
    e.onTap = [f] { f->toggle(); };
    // Starting counts as on, so the tile lights up before following is fully engaged.
    e.on = f->engaged() || f->starting();
    e.spoken = followSpoken(*f);
    // The follow button around the tile shows the follow state's notices.
    e.tileBuilder = [f, &console](const std::function<Gtk::Widget*()>& standard) -> Gtk::Widget* {
      return Gtk::make_managed<FollowLocationButton>(
          *f, 36, [&console] { console.openReceiverSettings(); },
          [standard](FollowState&) -> Gtk::Widget* { return standard(); });
    };
    return e;
  }
  if (key == "chase") {
    if (!s.chase) return std::nullopt;
    HvChaseMode* chase = s.chase;
    e.label = "Chase", e.glyph = shellGlyphOf(ShellIcon::chase);
    // A second tap while the first change still runs would turn it straight back.
    e.onTap = [chase] {
      if (chase->busy()) return;
      // The target is worked out at the tap, not when the entry was built. Detaching lets the
      // change run on after the handler returns.
      auto t = chase->setActive(!chase->active());
      std::move(t).detach("chase from the menu bar");
    };
    e.on = chase->active();
    e.spoken = onOff("Chase mode", chase->active());
    return e;
  }
  if (key == "report") {
    if (!s.report) return std::nullopt;
    // Copied so that the tap action does not depend on the sources, which may be gone by then.
    const MenuReport r = *s.report;
    e.label = "Report", e.glyph = shellGlyphOf(ShellIcon::report), e.on = false;
    e.onTap = [r, &console] {
      // The map centre is read at the tap; a console without one gives a default-constructed
      // point.
      if (r.open) r.open(console.viewCenter().value_or(HvLatLng{}));
    };
    e.spoken = reportSpoken(r);
    // Same precedence as the spoken text, so badge and speech give the same number.
    e.badge = r.waiting >= 1 ? r.waiting : r.unread;
    return e;
  }
  if (key == "radar") {
    e.label = "Radar", e.glyph = shellGlyphOf(ShellIcon::radar);
    e.onTap = [&console] { console.toggleRadar(); };
    e.on = console.radarOn();
    e.spoken = onOff("Radar", console.radarOn());
    return e;
  }
  if (!s.layers || !s.layers->find) return std::nullopt;
  const auto layer = s.layers->find(key);
  // A table without `shownIn` counts every layer it finds as shown.
  if (!layer || (s.layers->shownIn && !s.layers->shownIn(key, console))) return std::nullopt;
  const bool on = s.layers->isOn && s.layers->isOn(key, console);
  e.label = layer->shortLabel;
  e.glyph = [g = layer->glyph](tk::Color c) -> Gtk::Widget* { return barGlyphIcon(g, 22, c); };
  // Holds its own copy of the table, so the action stays valid if the table it came from goes
  // away.
  e.onTap = [table = *s.layers, key, &console] {
    if (table.toggle) table.toggle(key, console);
  };
  e.on = on;
  e.spoken = onOff(layer->longLabel, on);
  return e;
}

std::vector<MenuEntry> resolveMenuEntries(const MenuSources& s, const std::vector<std::string>& keys) {
  std::vector<MenuEntry> out;
  out.reserve(keys.size());
  for (const auto& k : keys)
    if (auto e = resolveMenuEntry(s, k)) out.push_back(std::move(*e));
  return out;
}

std::string menuLabel(std::string_view key, const MenuLayerTable* layers) {
  static const std::map<std::string_view, const char*> fixed{
      {"layers", "Layers"}, {"forecast", "Forecast"},     {"follow", "Follow"}, {"chase", "Chase"},
      {"report", "Report"}, {"conditions", "Conditions"}, {"radar", "Radar"}};
  if (auto it = fixed.find(key); it != fixed.end()) return it->second;
  if (layers && layers->find)
    if (auto l = layers->find(key)) return l->shortLabel;
  // An unknown key is shown as it stands, so a toast or ghost still has some text.
  return std::string(key);
}

double tileWidthFor(double labelWidth) {
  const double w = labelWidth + 6;
  // Rounded up so the label is not cut: 48.3 becomes 54.3 and then 55, while 40 stays at the
  // minimum of 54.
  return w > 54 ? std::ceil(w) : 54;
}

double menuTileWidth(const std::string& label, double textScale) {
  // Fitting runs on every rebuild of the map; a label's width only changes with the scale.
  static std::map<std::pair<std::string, double>, double> cache;
  // The cache and the Pango context are shared without a lock, so calls must stay on one thread.
  const auto key = std::make_pair(label, textScale);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  static PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  const auto style = refreshSans(10.75 * textScale, 400, 1.2, Color(0xFF000000));
  auto layout = tk::makeTextLayout(context, label, style);
  PangoRectangle logical{};
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  // Pango measures in 1024ths of a unit: a logical width of 51200 is 50 px, which makes a 56 px
  // tile.
  const double width = tileWidthFor(double(logical.width) / PANGO_SCALE);
  cache.emplace(key, width);
  return width;
}

int MenuFit::hiddenOn() const {
  int n = 0;
  for (const auto& e : hidden)
    if (e.isOn() && !isMenuShortcut(e.key)) ++n;
  return n;
}

// Keeps a prefix of the list: the first entry that does not fit hides itself and all after it,
// even a narrower one. With one reserved tile, three 54 px entries and 170 px, the total runs 56,
// 112, 168, 224, so two are shown and one is hidden.
MenuFit fitMenuEntries(std::vector<MenuEntry> entries, int reserved, double available,
                       const std::function<double(const MenuEntry&)>& widthOf) {
  double total = reserved * 56.0;
  std::size_t stop = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A 2 px gap precedes each entry, except the first when nothing is reserved ahead of it.
    if (i > 0 || reserved > 0) total += 2;
    total += widthOf(entries[i]);
    if (total > available) {
      stop = i;
      break;
    }
  }
  MenuFit fit;
  // The tail is moved out before the resize, which would destroy it.
  fit.hidden.assign(std::make_move_iterator(entries.begin() + stop), std::make_move_iterator(entries.end()));
  entries.resize(stop);
  fit.shown = std::move(entries);
  return fit;
}

MenuFit fitMenuEntries(std::vector<MenuEntry> entries, int reserved, double available, double textScale) {
  return fitMenuEntries(std::move(entries), reserved, available,
                        [textScale](const MenuEntry& e) { return menuTileWidth(e.label, textScale); });
}

}  // namespace hv
