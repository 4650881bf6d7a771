/*
 * Builds the layers sheet as a widget tree that is thrown away and made again: rebuild() empties
 * the panel, then adds a head and either the layer list or one pane, as pane_ decides. Rows read
 * the console and menu while they are built, so a change shows once the listeners' request leads
 * to another rebuild. Each unlocked layer row with a key owns a RowDrag, which turns a long press
 * into begin, move and end calls on the menu hooks. A rebuild asked for during a drag waits for
 * its end, since it would remove the row that receives the pointer events.
 */
#include "app/screens/radar_map/layers/refresh_layers_panel.h"

#include "app/models/icon_glyphs.h"
#include "app/widgets/map/pane_route.h"


#include <cmath>
#include <memory>

#include "app/data/map_menu/map_menu.h"
#include "app/refresh/controls.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_icon.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/wrap.h"

namespace hv {

namespace {

constexpr unsigned kPanelCaretLeft = glyph::caretLeft, kPanelCaretRight = glyph::caretRight, kPanelClose = glyph::close, kLock = glyph::lock;

// Subtitles by layer key, built on first use and returned by reference. list() reads the radar
// entry with at(), which throws on a missing key, so that entry has to stay. The other layers are
// looked up with find() and fall back to their own note.
const std::map<std::string, std::string>& descriptions() {
  static const std::map<std::string, std::string> d{
      {"radar", "Where rain, hail and snow are falling now"},
      {"polygons", "Warnings, watches and advisories, by area"},
      {"outlook", "Where severe storms are possible today and ahead"},
      {"storms", "Strong cells and where they are heading"},
      {"radarSites", "Each radar and whether it is reporting"},
      {"satellite", "GOES cloud imagery by day, city lights at night"},
      {"lightning", "GOES lightning flashes in the last few minutes"},
      {"stations", "Surface weather station readings"},
      {"buoys", "Buoys and sea state offshore"},
      {"temperature", "Air temperature across the map"},
      {"rainfall", "How much rain has fallen"},
      {"wind", "Wind speed and direction, as moving lines"},
      {"gust", "The strongest recent gusts"},
      {"pressure", "Air pressure, highs and lows"},
      {"lsr", "Official storm reports. Already happened"},
      {"spotters", "Reports from Halvane spotters. Unofficial"},
      {"spotterPositions", "Spotters sharing where they are"},
      {"places", "Your saved places and their alert areas"},
  };
  return d;
}

// Second lines for the menu entries that are not layers. menuItemRow() shows an empty line for a
// key that is not listed.
const std::map<std::string, std::string>& entrySubtitles() {
  static const std::map<std::string, std::string> d{
      {"forecast", "The forecast for your place"},
      {"conditions", "What it is like out there now"},
      {"follow", "Keep the map on your position"},
      {"chase", "Chase mode, with your position shared"},
      {"report", "File a spotter report"},
  };
  return d;
}

// Whole milliseconds, with the fraction dropped. The start, move and end of a fling all take their
// times from here, so its speed is worked out on one time base.
std::int64_t millis(tk::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

// The switch of a row the user may not use yet: a muted track with the knob resting left.
tk::Surface* lockedTrack(const RefreshPalette& p, std::function<void()> onTap) {
  // The palette is captured by value because the painter runs after this function has returned. A
  // 24 px knob in a 32 px track is centred by an inset of 4: 4 + 24 + 4.
  auto* track = Gtk::make_managed<tk::Painted>(tk::Size{52, 32}, [p](cairo_t* cr, double, double) {
    tk::fillRounded(cr, 0, 0, 52, 32, tk::Corners::all(16), p.trackOff);
    tk::strokeRounded(cr, 0, 0, 52, 32, tk::Corners::all(16), 2, p.outline);
    tk::fillRounded(cr, 4, 4, 24, 24, tk::Corners::stadium(), p.outline);
  });
  track->set_halign(Gtk::ALIGN_CENTER), track->set_valign(Gtk::ALIGN_CENTER);
  auto* hit = Gtk::make_managed<tk::Surface>(track);
  // The tap area is taller than the track it holds: 48 px against 32, which leaves 8 px above and
  // below the centred track.
  hit->setFixedWidth(52), hit->setFixedHeight(48);
  hit->setOnTap(std::move(onTap));
  // Announced as disabled, although a tap still runs onTap. The key and label are fixed, which
  // holds as long as Level II is the one row that can be locked.
  tk::setSemantics(*hit, {.key = "map-layers/locked-track", .label = "Level II, locked", .role = tk::Role::toggle,
                          .checked = false, .enabled = false});
  return hit;
}

}  // namespace

// The hold callback captures this, so a RowDrag has to stay at one address; layerRow() keeps it in
// a shared_ptr for that reason.
RowDrag::RowDrag(tk::Clock& clock, std::string key, MenuDragHooks hooks)
    : key_(std::move(key)), hooks_(std::move(hooks)), hold_(clock, [this] {
        // A move past the slop or a release clears pressAt_, and then a late callback starts
        // nothing.
        if (!pressAt_) return;
        dragging_ = true;
        // The panel is told before the arranger, so rebuilds are already being put off when begin
        // changes the menu. The drag starts from the point of the press, not from where the
        // pointer has drifted since.
        if (onDragging) onDragging(true);
        if (hooks_.begin) hooks_.begin(key_, *pressAt_, true);
      }, kHoldMs, kSlop) {}

// A press of another button, or of the primary one while another is held, is ignored and leaves a
// running countdown as it was.
void RowDrag::down(int button, bool otherButtons, MenuPoint at) {
  if (button != 1 || otherButtons) return;
  pressAt_ = at;
  hold_.release();
  hold_.press(1, at.x, at.y);
}

// While dragging, moves go straight to the arranger and distance no longer matters. Before that,
// the distance from the press decides: 5 px across and 6 down is about 7.8 and keeps the
// countdown, 6 and 6 is about 8.5 and ends it. Coming back within the slop does not restart it;
// that takes a new press.
void RowDrag::move(MenuPoint at) {
  if (dragging_) {
    if (hooks_.move) hooks_.move(at);
    return;
  }
  if (!pressAt_) return;
  if (std::hypot(at.x - pressAt_->x, at.y - pressAt_->y) > kSlop) {
    hold_.release();
    pressAt_.reset();
  }
}

// A press that never became a drag ends here without any hook being called. For a drag, the
// arranger's end runs first and onDragging(false) last, because the latter may rebuild the panel
// and remove the row this drag belongs to.
void RowDrag::up(bool cancelled) {
  hold_.release();
  pressAt_.reset();
  if (!dragging_) return;
  dragging_ = false;
  if (hooks_.end) hooks_.end(cancelled);
  if (onDragging) onDragging(false);
}

// The members are initialised in the order the class declares them, so args_ is filled before
// clock_ and pane_ read from it. Moving args_ below them in the header would break that.
RefreshLayersPanel::RefreshLayersPanel(RadarConsole& console, LayersPanelArgs args, std::function<void()> close)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      console_(console),
      args_(std::move(args)),
      close_(std::move(close)),
      clock_(args_.clock ? *args_.clock : tk::Clock::system()),
      pane_(args_.pane) {
  tk::setSemantics(*this, {.key = "map-layers", .label = "Map layers", .role = tk::Role::group});
  providePaneRoute(*this, [this] { this->close(); });
  hold_ = std::make_unique<PressHold>(*this, [this] { rebuild(); });
  // Console and menu changes ask hold_ for a rebuild instead of calling rebuild() directly, while
  // drill() and showPane() do call it directly.
  subs_.push_back(console_.listen([this] { hold_->request(); }));
  if (args_.menu) subs_.push_back(args_.menu->listen([this] { hold_->request(); }));
  // The palette and the panes are looked up from where the panel hangs.
  signal_hierarchy_changed().connect([this](Gtk::Widget*) {
    // get_toplevel() returns the topmost ancestor even when that is not a window, hence the second
    // test. built_ limits this to the first build, so moving the panel later does not rebuild it
    // from here.
    if (!built_ && get_toplevel() && get_toplevel()->get_is_toplevel()) rebuild();
  });
}

RefreshLayersPanel::~RefreshLayersPanel() = default;

void RefreshLayersPanel::close() {
  if (close_) close_();
}

// Rebuilds even when the key is already the open pane. During a drag pane_ changes at once, but
// the new content appears only after the drag.
void RefreshLayersPanel::drill(const std::string& key) {
  console_.layersSection = key;
  pane_ = key;
  rebuild();
}

// Unlike drill(), this leaves console_.layersSection alone and does nothing when the requested
// pane is already open. The back button comes through here with no key, which brings back the
// list.
void RefreshLayersPanel::showPane(std::optional<std::string> key) {
  if (key == pane_) return;
  pane_ = std::move(key);
  rebuild();
}

void RefreshLayersPanel::rebuild() {
  // A drag in progress keeps its row: the list is made again once it ends.
  if (dragging_) {
    // Several requests during one drag collapse into this single flag, so one rebuild follows,
    // reading the state as it is by then.
    rebuildAfterDrag_ = true;
    return;
  }
  built_ = true;
  takeOutChildren(*this);
  pack_start(*head(), false, false);
  pack_start(*(pane_ ? paneView() : list()), true, true);
  // GTK widgets start out hidden, so the new children need this after every rebuild.
  show_all();
}

// A downward fling on the head closes the sheet. The head's buttons stand beside the parts that
// follow the fling, never inside them, so a press on a button stays the button's.
void RefreshLayersPanel::followFling(tk::Surface& part) {
  // Motion is asked for only while button 1 is down. The handlers run before the default ones and
  // return false, so the events still travel on. Root coordinates keep the path steady even if the
  // widget itself moves under the pointer. The handle and the title share fling_, as a single
  // pointer drags one of them at a time.
  part.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
  part.signal_button_press_event().connect(
      [this](GdkEventButton* e) {
        if (e->button == 1) fling_.start(e->x_root, e->y_root, millis(clock_));
        return false;
      },
      false);
  part.signal_motion_notify_event().connect(
      [this](GdkEventMotion* e) {
        if (fling_.active()) fling_.move(e->x_root, e->y_root, millis(clock_));
        return false;
      },
      false);
  part.signal_button_release_event().connect(
      [this](GdkEventButton* e) {
        if (e->button != 1 || !fling_.active()) return false;
        const double down = fling_.end(e->x_root, e->y_root, millis(clock_)).second;
        // Only the vertical speed counts, and it has to exceed the limit: 300 px/s downward closes
        // the sheet, exactly 250 does not, and an upward fling is negative.
        if (down > kLayersFlingClose) close();
        return false;
      },
      false);
}

Gtk::Widget* RefreshLayersPanel::head() {
  const RefreshPalette& p = RefreshTheme::of(*this);
  auto* col = tk::column(0);
  auto* handle = Gtk::make_managed<tk::Surface>(refreshGrabHandle(p));
  // Off the sheet's rounded top edge as the list sheet's handle is, and 6 px above the row.
  handle->setPadding({0, 8, 0, 6});
  tk::setKey(*handle, "map-layers/head");
  followFling(*handle);
  col->pack_start(*handle, false, false);
  auto* r = tk::row(0);
  if (pane_) {
    r->pack_start(*refreshIconButton(p, {.icon = kPanelCaretLeft, .tooltip = "Back to all layers",
                                         .onPressed = [this] { showPane(std::nullopt); }, .diameter = 48,
                                         .iconSize = 22, .key = "map-layers/back"}),
                  false, false);
    r->pack_start(*tk::gap(8, 0), false, false);
  } else {
    r->pack_start(*tk::gap(12, 0), false, false);
  }
  std::string title = "Map layers";
  if (pane_) {
    const MapLayer* layer = mapLayer(*pane_);
    // Radar is named here without consulting its layer entry. A key that matches no layer still
    // gets a heading, "Layer".
    title = *pane_ == "radar" ? "Radar" : layer ? layer->label : "Layer";
  }
  auto* t = Gtk::make_managed<tk::Text>(title, refreshSerif(24, 600, 1.2, p.onSurface));
  t->set_valign(Gtk::ALIGN_CENTER);
  tk::setSemantics(*t, {.key = "map-layers/title", .label = title, .role = tk::Role::heading});
  auto* titlePart = Gtk::make_managed<tk::Surface>(t);
  followFling(*titlePart);
  r->pack_start(*titlePart, true, true);
  r->pack_start(*refreshIconButton(p, {.icon = kPanelClose, .tooltip = "Close map layers", .onPressed = [this] { close(); },
                                       .diameter = 48, .iconSize = 20, .key = "map-layers/close"}),
                false, false);
  col->pack_start(*r, false, false);
  return col;
}

// Lays out one layer as text, optional settings button and switch. A row without a key is Level
// II: it gets the id "level2", no menu actions and no drag. The text and the switch run the same
// toggle, so either can be pressed to the same effect.
Gtk::Widget* RefreshLayersPanel::layerRow(const LayerRowArgs& a) {
  const RefreshPalette& p = RefreshTheme::of(*this);
  const bool inMenu = a.key && args_.menu && args_.menu->contains(*a.key);

  auto* labelLine = Gtk::make_managed<tk::Wrap>(8, 4);
  labelLine->append(*Gtk::make_managed<tk::Text>(a.label, refreshSans(16, 500, 1.25, p.onSurface)));
  if (a.locked) labelLine->append(*refreshStatusChip(p, "Sign in", RefreshStatusTone::tonal, kLock));
  if (inMenu) labelLine->append(*refreshStatusChip(p, "In menu bar", RefreshStatusTone::tonal));
  auto* text = tk::column(0);
  text->set_valign(Gtk::ALIGN_CENTER);
  text->pack_start(*labelLine, false, false);
  text->pack_start(*tk::gap(0, 3), false, false);
  text->pack_start(*Gtk::make_managed<tk::Text>(a.subtitle, refreshSans(13, 400, 1.25, p.onSurfaceMuted),
                                                tk::TextOptions{.wrap = true}),
                   false, false);
  // The text is the row's button; the settings button and the switch stand beside it.
  auto* row = Gtk::make_managed<tk::Surface>(text);
  row->setLook({.corners = tk::Corners::all(20)}, false);
  row->setPadding(tk::Insets::all(4));
  row->setMinSize(0, 60);
  row->setOnTap(a.toggle);
  auto* r = tk::row(0);
  r->pack_start(*row, true, true);
  const std::string id = a.key ? *a.key : "level2";
  if (a.openSettings) {
    auto* caret = refreshIconButton(p, {.icon = kPanelCaretRight, .tooltip = a.label + " settings",
                                        .onPressed = a.openSettings, .diameter = 44, .iconSize = 18,
                                        .key = "map-layers/settings/" + id});
    caret->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*caret, false, false);
  }
  r->pack_start(*tk::gap(4, 0), false, false);
  Gtk::Widget* control = a.locked ? static_cast<Gtk::Widget*>(lockedTrack(p, a.toggle))
                                     : refreshSwitch(p, a.on, [t = a.toggle](bool) { t(); }, a.label,
                                                     "map-layers/switch/" + id);
  control->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*control, false, false);
  r->set_margin_end(4);
  if (a.locked) r->set_opacity(0.62);
  tk::Semantics sem{.key = "map-layers/row/" + id, .label = a.label,
                    .hint = a.locked ? "Sign in to use it. Opens the radar settings" : "",
                    .role = tk::Role::button};
  if (a.key && args_.menu) {
    // These actions offer by name what the drag does by pointer. Adding appends: with four entries
    // in the order, the layer is placed at index 4. A locked layer cannot be added, and a pinned
    // one is never offered for removal.
    HvMapMenu* menu = args_.menu;
    const std::string key = *a.key;
    if (!a.locked && !inMenu)
      sem.actions.push_back({"Add to menu bar", [menu, key] { menu->place(key, int(menu->order().size())); }});
    if (inMenu && !HvMapMenu::isPinned(key))
      sem.actions.push_back({"Remove from menu bar", [menu, key] { menu->remove(key); }});
  }
  tk::setSemantics(*row, std::move(sem));

  if (a.key && !a.locked) {
    // The signal handlers below share ownership of the drag, so it lives as long as the row's
    // connections do.
    auto drag = std::make_shared<RowDrag>(clock_, *a.key, args_.hooks);
    drag->onDragging = [this](bool on) {
      // dragging_ has to be cleared before rebuild() is called, or the rebuild would only be put
      // off again. The flag is reset first too, so a request is not carried over to the next drag.
      dragging_ = on;
      if (!on && rebuildAfterDrag_) {
        rebuildAfterDrag_ = false;
        rebuild();
      }
    };
    row->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
    row->signal_button_press_event().connect(
        [drag](GdkEventButton* e) {
          // GDK reports the button state from just before the event, so the button now being
          // pressed is not in it and any bit found here belongs to another button.
          const unsigned others = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK |
                                  GDK_BUTTON5_MASK;
          drag->down(int(e->button), (e->state & others) != 0, {e->x_root, e->y_root});
          return false;
        },
        false);
    row->signal_motion_notify_event().connect(
        [drag](GdkEventMotion* e) {
          drag->move({e->x_root, e->y_root});
          // False until the hold has fired, so ordinary movement still reaches the other handlers;
          // true during a drag, which keeps the motion from them.
          return drag->dragging();
        },
        false);
    // The release that ends a drag is not also a tap on the row.
    row->signal_button_release_event().connect(
        [drag](GdkEventButton*) {
          // Read before up(), which clears the flag.
          const bool was = drag->dragging();
          drag->up(false);
          return was;
        },
        false);
    // When the pointer grab is lost no release may arrive, so the drag is ended as cancelled here.
    // Otherwise dragging_ would stay set and hold back every later rebuild.
    row->signal_grab_broken_event().connect([drag](GdkEventGrabBroken*) {
      drag->up(true);
      return false;
    });
  }
  return r;
}

// Its toggle does not switch anything: it opens the radar pane, where the product is chosen. The
// switch shows on only when the radar is on and a Level II product is selected. Signed out, the
// row is locked and has no settings button, but tapping it leads to the same pane.
Gtk::Widget* RefreshLayersPanel::level2Row() {
  const bool signedIn = console_.level2SignedIn;
  LayerRowArgs r;
  r.label = "Level II";
  r.subtitle = signedIn ? "Full resolution radar from one site. Choose it in Radar"
                        : "Full resolution radar from one site. Sign in to use it";
  r.on = console_.radarOn() && console_.level2Product().has_value();
  r.toggle = [this] { drill("radar"); };
  if (signedIn) r.openSettings = r.toggle;
  r.locked = !signedIn;
  return layerRow(r);
}

// A menu entry that did not fit on the bar, as a plain button: no switch, no drag, and an "On"
// chip when the entry is active.
Gtk::Widget* RefreshLayersPanel::menuItemRow(const MenuEntry& e) {
  const RefreshPalette& p = RefreshTheme::of(*this);
  auto* labelLine = Gtk::make_managed<tk::Wrap>(8, 4);
  labelLine->append(*Gtk::make_managed<tk::Text>(e.label, refreshSans(16, 500, 1.25, p.onSurface)));
  if (e.isOn()) labelLine->append(*refreshStatusChip(p, "On", RefreshStatusTone::tonal));
  auto* text = tk::column(0);
  text->set_valign(Gtk::ALIGN_CENTER);
  text->pack_start(*labelLine, false, false);
  auto sub = entrySubtitles().find(e.key);
  text->pack_start(*Gtk::make_managed<tk::Text>(sub == entrySubtitles().end() ? "" : sub->second,
                                                refreshSans(13, 400, 1.25, p.onSurfaceMuted),
                                                tk::TextOptions{.wrap = true}),
                   false, false);
  auto* r = tk::row(0);
  r->pack_start(*text, true, true);
  r->pack_start(*Gtk::make_managed<tk::IconGlyph>(kPanelCaretRight, 18, p.onSurfaceMuted, 44), false, false);
  auto* row = Gtk::make_managed<tk::Surface>(r);
  row->setLook({.corners = tk::Corners::all(20)}, false);
  row->setPadding(tk::Insets::all(4));
  row->setMinSize(0, 60);
  // Key and action are copied into the handler, so it does not refer back to the entry. For other
  // keys the sheet is closed before the action runs.
  row->setOnTap([this, key = e.key, action = e.onTap] {
    // Following and chasing keep the sheet open so their state shows here.
    if (key != "follow" && key != "chase") close();
    if (action) action();
  });
  tk::setSemantics(*row, {.key = "menu-item/" + e.key, .label = e.spokenText(), .role = tk::Role::button});
  return row;
}

Gtk::Widget* RefreshLayersPanel::list() {
  const RefreshPalette& p = RefreshTheme::of(*this);
  auto* col = tk::column(0);
  col->set_margin_start(20), col->set_margin_top(4), col->set_margin_end(16), col->set_margin_bottom(24);
  auto heading = [&](const std::string& text) {
    auto* h = refreshEyebrow(p, text);
    h->set_margin_top(12), h->set_margin_bottom(6);
    tk::setSemantics(*h, {.label = text, .role = tk::Role::heading});
    col->pack_start(*h, false, false);
  };

  // Layers, the radar included, get full rows further down, so their overflow entries are left out
  // here. The pointers refer into args_.overflow and are used only during this call.
  std::vector<const MenuEntry*> more;
  for (const MenuEntry& e : args_.overflow) {
    if (e.key != "radar" && e.key != "layers" && !mapLayer(e.key)) more.push_back(&e);
  }
  if (!more.empty()) {
    heading("More from the menu bar");
    for (const MenuEntry* e : more) col->pack_start(*menuItemRow(*e), false, false);
  }
  for (const LayerGroup& g : shownGroupsFor(console_)) {
    heading(g.title);
    for (const auto& key : g.keys) {
      if (key == "radar") {
        col->pack_start(*layerRow({.key = std::string("radar"),
                                   .label = "Radar",
                                   .subtitle = descriptions().at("radar") + ". " + radarSourceLabel(console_),
                                   .on = console_.radarOn(),
                                   .toggle = [c = &console_] { c->toggleRadar(); },
                                   .openSettings = [this] { drill("radar"); }}),
                        false, false);
        // Level II always follows the radar row directly and is not a key of its own in the
        // groups.
        col->pack_start(*level2Row(), false, false);
        continue;
      }
      const MapLayer* layer = mapLayer(key);
      // A key in a group that matches no layer is skipped without leaving a gap.
      if (!layer) continue;
      auto d = descriptions().find(key);
      // The subtitle comes from the table above, else from the layer's note, else it is empty. The
      // toggle keeps the layer pointer, so the layer has to outlive the row.
      LayerRowArgs r{.key = key,
                     .label = layer->label,
                     .subtitle = d != descriptions().end() ? d->second : layer->note.value_or(""),
                     .on = layer->isOn(console_),
                     .toggle = [c = &console_, layer] { layer->toggle(*c); }};
      // Only a layer that provides a pane gets a settings button; the rest have just the switch.
      if (layer->pane(LayerPanes::of(*this))) r.openSettings = [this, key] { drill(key); };
      col->pack_start(*layerRow(r), false, false);
    }
  }
  col->pack_start(*tk::gap(0, 20), false, false);
  if (args_.menu) {
    col->pack_start(*refreshSwitchRow(p, "Dark map", "Radar and warnings are easiest to read on dark. Turn off to match the app.",
                                      args_.menu->darkMap(), [m = args_.menu](bool v) { m->setDarkMap(v); },
                                      "map-layers/dark-map"),
                    false, false);
    col->pack_start(*tk::gap(0, 20), false, false);
  }
  auto* hint = tk::row(12);
  hint->pack_start(*shellGlyph(ShellIcon::grip, 22, p.onSurfaceMuted), false, false);
  hint->pack_start(*Gtk::make_managed<tk::Text>("Press and hold a layer, then drag it onto the menu bar to pin it.",
                                                refreshSans(13, 400, 1.35, p.onSurfaceMuted),
                                                tk::TextOptions{.wrap = true}),
                   true, true);
  auto* hintBox = Gtk::make_managed<tk::Surface>(hint);
  hintBox->setLook({.fill = p.primaryContainer.withOpacity(0.5), .corners = tk::Corners::all(20)}, false);
  hintBox->setPadding(tk::Insets::all(16));
  col->pack_start(*hintBox, false, false);

  return scrolls_.view(*col, "map-layers/list");
}

// Called only with pane_ set, as rebuild() checks; it is dereferenced without a test.
Gtk::Widget* RefreshLayersPanel::paneView() {
  const RefreshPalette& p = RefreshTheme::of(*this);
  auto* col = tk::column(0);
  col->set_margin_start(20), col->set_margin_end(20), col->set_margin_top(8), col->set_margin_bottom(24);
  const std::string key = *pane_;
  const PaneInk ink = PaneInk::of(*this);
  if (key == "radar") {
    // With the radar off the loop row gets an empty callback, so it has nothing to run. The choice
    // is made at build time and changes with the next rebuild.
    const bool radarOn = console_.radarOn();
    col->pack_start(*refreshSwitchRow(p, "Radar loop", "Show the play button and time slider over the map",
                                      !console_.transportHidden(),
                                      radarOn ? std::function<void(bool)>([c = &console_](bool) { c->togglePlayback(); })
                                              : std::function<void(bool)>(),
                                      "map-layers/radar-loop"),
                    false, false);
    col->pack_start(*tk::gap(0, 16), false, false);
  }
  col->pack_start(*layerPaneFor(key, console_, LayerPanes::of(*this), ink), false, false);
  // Each pane has its own storage key, such as "refresh-layers-pane-radar", so its scroll position
  // is kept apart from the list's and from other panes'.
  return scrolls_.view(*col, "refresh-layers-pane-" + key);
}

// The panel is managed, so the container it is added to takes care of deleting it.
Gtk::Widget* buildLayersPanel(const MapSlotArgs& a, LayersPanelArgs args) {
  return Gtk::make_managed<RefreshLayersPanel>(a.console, std::move(args), a.close);
}

}  // namespace hv
