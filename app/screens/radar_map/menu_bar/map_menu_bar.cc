/*
 * Keeps a row of menu tiles in step with the entries and with the arranger's drag, and turns
 * pointer events into taps or drags. Every change runs through refresh, which works out the items
 * to show, compares a text signature with the last one and calls build only on a difference. Build
 * reuses tiles whose look is unchanged and lets tileOf make the others. A press is remembered by
 * key and screen position; a hold, or movement while arranging, passes it to the arranger, whose
 * notification comes back as another refresh. The arranger is held by reference and must outlive
 * the bar.
 */
#include "app/screens/radar_map/menu_bar/map_menu_bar.h"

#include <cmath>

#include "app/screens/radar_map/menu_bar/menu_entries.h"
#include "app/theme/hv_theme.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_chrome.h"

namespace hv {

namespace {

constexpr double kSlop = 8;

// Follow and chase are switches although they may count as shortcuts; beyond those two, a key that
// is not a shortcut counts as a switch.
bool isToggle(std::string_view key) {
  return key == "follow" || key == "chase" || !isMenuShortcut(key);
}

// Joins what a tile shows or speaks, with a separator so that neighbouring fields cannot run
// together. A missing badge and a badge of 0 give the same text, which fits the tile, as it draws
// none for either. Anything new that a tile shows must be added here, or a change in it will not
// rebuild the row.
std::string signatureOf(const MenuEntry& e) {
  return e.key + '\x1f' + e.label + '\x1f' + (e.isOn() ? '1' : '0') + '\x1f' + std::to_string(e.badge.value_or(0)) +
         '\x1f' + e.spokenText();
}

// Where the widget's top left corner is on the screen.
std::optional<MenuPoint> rootOrigin(Gtk::Widget& w) {
  // Goes by way of the toplevel: the widget's offset inside it plus the toplevel window's place on
  // the screen. Before the toplevel is realized there is no window to ask, so the result is empty
  // and keyAt skips the tile.
  auto* top = w.get_toplevel();
  if (!top || !top->get_realized()) return std::nullopt;
  int x = 0, y = 0, ox = 0, oy = 0;
  if (!w.translate_coordinates(*top, 0, 0, x, y)) return std::nullopt;
  top->get_window()->get_origin(ox, oy);
  return MenuPoint{double(x + ox), double(y + oy)};
}

}  // namespace

// The closures hold the key and tap by value but the arranger and its menu by pointer, so both
// must outlive the tile. The moves depend on the position: of 3 tiles, index 0 gets no "Move
// earlier" and index 2 no "Move later". Pinned entries get no removal.
std::vector<tk::CustomAction> tileActions(MenuArranger& arranger, const MenuEntry& e, std::size_t index,
                                          std::size_t count) {
  std::vector<tk::CustomAction> actions;
  HvMapMenu* m = &arranger.menu();
  const std::string key = e.key;
  // The first action is the one a screen reader's activation runs: the tile's own tap, which
  // (as a pointer's tap) does nothing while the bar is being arranged.
  if (e.onTap) {
    actions.push_back({"click", [a = &arranger, tap = e.onTap] {
                         if (!a->arranging()) tap();
                       }});
  }
  if (index > 0) actions.push_back({"Move earlier", [m, key] { m->nudge(key, -1); }});
  if (index + 1 < count) actions.push_back({"Move later", [m, key] { m->nudge(key, +1); }});
  if (!e.pinned()) actions.push_back({"Remove from menu bar", [m, key] { m->remove(key); }});
  return actions;
}

// The hold detector's callback starts the drag from the point of the press. It checks pressedKey_
// and down_ first because forget() clears both when a press is given up.
MapMenuBar::MapMenuBar(MenuArranger& arranger, tk::Clock& clock)
    : Glib::ObjectBase("HvMapMenuBar"), arranger_(arranger), hold_(clock, [this] {
        if (pressedKey_ && down_) startDrag(*down_);
      }, 380, kSlop) {
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
  row_ = tk::row(2);
  row_->set_halign(Gtk::ALIGN_START);
  row_->set_margin_start(8), row_->set_margin_end(8);
  tk::setKey(*row_, "menu-bar/row");
  frame_ = Gtk::make_managed<tk::Surface>(row_);
  add(*frame_);
  tk::setSemantics(*this, {.key = "menu-bar", .label = "Menu bar", .role = tk::Role::group});
  arrangerSub_ = arranger_.listen([this] { refresh(); });
  signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
    cancel();
    return false;
  });
  // Tiles carry the palette's colours from construction, and the signature does not include the
  // palette. Without dropping them first, refresh would find nothing changed and keep the old
  // colours.
  followRefreshTheme(*this, themeWatch_, [this] {
    dropTiles();
    refresh();
  });
  refresh();
}

MapMenuBar::~MapMenuBar() { hold_.release(); }

void MapMenuBar::setEntries(std::vector<MenuEntry> entries) {
  entries_ = std::move(entries);
  refresh();
}

// The pointer leads into entries_, so it is good only until setEntries replaces them.
const MenuEntry* MapMenuBar::entryOf(const std::string& key) const {
  for (const auto& e : entries_)
    if (e.key == key) return &e;
  return nullptr;
}

bool MapMenuBar::showTooltip(const std::string& key) const {
  MapBarTile* tile = tileFor(key);
  return tile && hvShowTooltip(*tile);
}

// Searches by the semantics key "menu/...", which tileOf gives to standard tiles but not to
// placeholders or ghosts. Searching under the row's widget also covers a tile that an entry's
// builder has wrapped.
MapBarTile* MapMenuBar::tileFor(const std::string& key) const {
  for (const auto& [k, w] : tiles_)
    if (k == key) return dynamic_cast<MapBarTile*>(tk::findByKey(*w, "menu/" + key));
  return nullptr;
}

// Without a drag these are the entries in order. During one, the dragged key is taken out and put
// back as a placeholder at the slot, so the slot counts places in the row without it: with a, b, c
// and a dragged to slot 2, the rest is b, c and the result b, c, a.
std::vector<MapMenuBar::Item> MapMenuBar::items() const {
  std::vector<Item> out;
  const auto& drag = arranger_.drag();
  if (!drag) {
    for (const auto& e : entries_) out.push_back({e.key});
    return out;
  }
  for (const auto& e : entries_)
    if (e.key != drag->key) out.push_back({e.key});
  const bool onBar = entryOf(drag->key) != nullptr;
  // A key already on the bar keeps its placeholder unless the drop would remove it. A key not on
  // the bar gets one only when it comes from the layers panel and is over the bar.
  const bool show = (!drag->willRemove() && onBar) || (drag->fromLayers && drag->overBar && !onBar);
  if (drag->slot && show) {
    // The entries can have shrunk since the slot was worked out, so it is clamped to a valid
    // insert position.
    const int at = std::clamp(*drag->slot, 0, int(out.size()));
    out.insert(out.begin() + at, Item{drag->key, true});
  }
  return out;
}

void MapMenuBar::refresh() {
  arranger_.setBar(this, row_);
  const auto list = items();
  const auto& drag = arranger_.drag();
  const bool outlined = drag && drag->fromLayers && drag->overBar;
  // The signature holds the mode, the outline and each item in order, placeholder mark included,
  // so a mere change of order also rebuilds the row.
  std::string sig = std::string(arranger_.arranging() ? "A" : "-") + (outlined ? "O" : "-");
  for (const auto& it : list) {
    sig += '\x1e';
    sig += it.placeholder ? "P" : "";
    const MenuEntry* e = entryOf(it.key);
    sig += e ? signatureOf(*e) : it.key;
  }
  if (sig == shown_) return;
  shown_ = std::move(sig);
  build(list);
}

Gtk::Widget* MapMenuBar::tileOf(const Item& item, const RefreshPalette& p, std::size_t index, std::size_t count) {
  const MenuEntry* e = entryOf(item.key);
  const bool arranging = arranger_.arranging();
  if (!e) {
    // A layer on its way in from the layers panel.
    auto* ghost = shellMenuTile(p, {.label = menuLabel(item.key, arranger_.layers()),
                                    .glyph = [](Color c) -> Gtk::Widget* { return shellGlyph(ShellIcon::layers, 22, c); },
                                    .width = 58});
    ghost->set_opacity(0.3);
    tk::setKey(*ghost, "menu-ghost/" + item.key);
    return ghost;
  }
  // The opacity below 1 does more than fade the tile: keyAt skips such widgets, so the placeholder
  // cannot be pressed.
  if (item.placeholder) {
    auto* tile = Gtk::make_managed<MapBarTile>(p, MapBarTileArgs{.key = e->key, .label = e->label, .glyph = e->glyph,
                                                                 .on = e->isOn(), .arranging = arranging,
                                                                 .badge = e->badge});
    tile->set_opacity(0.3);
    return tile;
  }
  // A copy: a wrapper may ask for the tile again after the entries were replaced.
  MenuEntry entry = *e;
  entry.tileBuilder = nullptr;
  MenuArranger* arranger = &arranger_;
  auto standard = [entry, p, arranging, index, count, arranger]() -> Gtk::Widget* {
    auto* tile = Gtk::make_managed<MapBarTile>(p, MapBarTileArgs{.key = entry.key, .label = entry.label,
                                                                 .glyph = entry.glyph, .on = entry.isOn(),
                                                                 .arranging = arranging, .badge = entry.badge});
    tk::Semantics s{.key = "menu/" + entry.key, .label = entry.spokenText(),
                    .role = isToggle(entry.key) ? tk::Role::toggle : tk::Role::button};
    // Checked is set for switches only; a plain button leaves it unset.
    if (isToggle(entry.key)) s.checked = entry.isOn();
    if (arranging && entry.pinned()) s.hint = "Pinned. Can be moved, not removed";
    s.actions = tileActions(*arranger, entry, index, count);
    tk::setSemantics(*tile, std::move(s));
    hvTooltipOnDemand(*tile, entry.spokenText());
    return tile;
  };
  if (!e->tileBuilder) return standard();
  // A builder may return null to decline; the standard tile is then used unwrapped.
  Gtk::Widget* wrapped = e->tileBuilder(standard);
  return wrapped ? wrapped : standard();
}

// Runs through the wanted items in order, moving a kept widget or making a new one, and deletes
// what was not claimed. All the lists about the row are refilled here, so they stay in step with
// each other.
void MapMenuBar::build(const std::vector<Item>& list) {
  ++builds_;
  const RefreshPalette& p = RefreshTheme::of(*this);
  const bool arranging = arranger_.arranging();
  // A drag moves the same tiles about: a tile whose look is unchanged is kept and only moved.
  std::map<std::string, Kept> next;
  tiles_.clear();
  rowKeys_.clear();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Item& item = list[i];
    const MenuEntry* e = entryOf(item.key);
    // The prefix keeps a placeholder and the real tile of the same key apart; otherwise one could
    // be reused as the other when a drag starts or ends.
    const std::string id = (item.placeholder ? "P:" : "") + item.key;
    const std::string look = std::string(arranging ? "A" : "-") + (e ? signatureOf(*e) : "ghost");
    Gtk::Widget* w = nullptr;
    if (auto it = kept_.find(id); it != kept_.end() && it->second.look == look) {
      w = it->second.widget;
      // Claimed widgets leave kept_, so whatever remains after the loop is no longer wanted.
      kept_.erase(it);
      // The look does not cover the position, but the move actions do depend on it. A kept tile
      // therefore gets fresh actions for its new index.
      if (e && !item.placeholder)
        if (auto* tile = dynamic_cast<MapBarTile*>(tk::findByKey(*w, "menu/" + item.key)))
          tile->setActions(tileActions(arranger_, *e, i, list.size()));
    } else {
      w = tileOf(item, p, i, list.size());
      row_->pack_start(*w, false, false);
    }
    row_->reorder_child(*w, int(i));
    next[id] = {look, w};
    tiles_.emplace_back(item.key, w);
    rowKeys_.push_back(item.key);
  }
  // Taking a managed widget out of its container does not free it in gtkmm, so the delete follows
  // the removal.
  for (auto& [id, k] : kept_) row_->remove(*k.widget), delete k.widget;
  kept_ = std::move(next);
  const auto& drag = arranger_.drag();
  if (drag && drag->fromLayers && drag->overBar) {
    const Color primary = p.primary;
    frame_->setPaintOver([primary](cairo_t* cr, double w, double h) {
      tk::strokeRounded(cr, 0, 0, w, h, tk::Corners::all(0), 2, primary);
    });
  } else {
    frame_->setPaintOver(nullptr);
  }
  tk::setSemantics(*this, {.key = "menu-bar", .label = arranging ? "Menu bar, arranging" : "Menu bar",
                           .role = tk::Role::group});
  row_->show_all();
}

// Clearing shown_ matters as much as removing the widgets: it makes the next refresh build instead
// of returning early. Call refresh afterwards, or the row stays empty.
void MapMenuBar::dropTiles() {
  for (auto& [id, k] : kept_) row_->remove(*k.widget), delete k.widget;
  kept_.clear();
  tiles_.clear();
  shown_.clear();
}

std::optional<std::string> MapMenuBar::keyAt(double rootX, double rootY) const {
  for (const auto& [key, w] : tiles_) {
    if (w->get_opacity() < 1) continue;  // placeholders and ghosts ignore the pointer
    const auto o = rootOrigin(*w);
    if (!o) continue;
    // The right and bottom edges are excluded. A tile at x 100 that is 54 wide takes 100 up to but
    // not including 154, and a press in the gap between tiles finds no key.
    if (rootX >= o->x && rootX < o->x + w->get_allocated_width() && rootY >= o->y &&
        rootY < o->y + w->get_allocated_height())
      return key;
  }
  return std::nullopt;
}

void MapMenuBar::startDrag(MenuPoint at) {
  if (!pressedKey_) return;
  dragging_ = true;
  arranger_.begin(*pressedKey_, at);
}

void MapMenuBar::forget() {
  hold_.release();
  pressedKey_.reset();
  down_.reset();
}

bool MapMenuBar::on_button_press_event(GdkEventButton* e) {
  // The extra events GTK sends for double and triple clicks have other types and are ignored here.
  if (e->type != GDK_BUTTON_PRESS || e->button != 1) return false;
  forget();
  dragging_ = false;
  pressedKey_ = keyAt(e->x_root, e->y_root);
  if (!pressedKey_) return false;
  down_ = MenuPoint{e->x_root, e->y_root};
  // While arranging no hold is needed, since moving past the slop starts the drag by itself.
  if (!arranger_.arranging()) hold_.press(1, e->x_root, e->y_root);
  return true;
}

bool MapMenuBar::on_motion_notify_event(GdkEventMotion* e) {
  if (!down_) return false;
  const MenuPoint at{e->x_root, e->y_root};
  if (dragging_) {
    arranger_.move(at);
    return true;
  }
  // The distance is straight-line and the limit belongs to the tap: a move of (5, 6) is about 7.8
  // and still counts as resting, (6, 6) is about 8.5 and does not.
  if (std::hypot(at.x - down_->x, at.y - down_->y) <= kSlop) return true;
  if (arranger_.arranging()) {
    startDrag(at);
  } else {
    // Moved off before the hold: neither a tap nor a drag any more.
    forget();
  }
  return true;
}

bool MapMenuBar::on_button_release_event(GdkEventButton* e) {
  if (e->button != 1) return false;
  // Both are read before forget() clears them.
  const auto key = pressedKey_;
  const bool wasDown = down_.has_value();
  forget();
  if (dragging_) {
    // Cleared before the arranger is told, so a cancel arriving during that call does not end the
    // drag a second time.
    dragging_ = false;
    arranger_.end();
    return true;
  }
  if (!wasDown || !key || arranger_.arranging()) return wasDown;
  // The tap counts only when the pointer is released over the tile it was pressed on.
  if (keyAt(e->x_root, e->y_root) != key) return true;
  if (const MenuEntry* entry = entryOf(*key); entry && entry->onTap) {
    // The action may replace the entries: keep the action alive while it runs.
    auto tap = entry->onTap;
    tap();
  }
  return true;
}

// Passing true to end marks the drag as cancelled, unlike the plain end of a release. Without a
// drag, only the remembered press is dropped.
void MapMenuBar::cancel() {
  forget();
  if (dragging_) {
    dragging_ = false;
    arranger_.end(true);
  }
}

}  // namespace hv
