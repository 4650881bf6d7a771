#include "app/widgets/screen_frame.h"
#include "app/screens/locations/locations_screen.h"

#include <gtkmm/entry.h>
#include <gtkmm/scrolledwindow.h>


#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/data/settings/settings.h"
#include "app/models/alerts/alert.h"
#include "app/models/alerts/alert_tone.h"
#include "app/models/ascii_text.h"
#include "app/models/icon_glyphs.h"
#include "app/models/local_time.h"
#include "app/models/place_view/place_view.h"
#include "app/refresh/controls.h"
#include "app/refresh/settings_kit.h"
#include "app/screens/locations/location_map_preview.h"
#include "app/screens/locations/place_drag.h"
#include "app/screens/locations/place_forecast.h"
#include "app/screens/locations/place_forecast_sections.h"
#include "app/screens/locations/place_notifications.h"
#include "app/screens/locations/place_storm_cells.h"
#include "app/screens/locations/refresh_place_blocks.h"
#include "app/screens/locations/storm_cells/storm_cell_row.h"
#include "app/screens/settings/classic_sections.h"
#include "app/state/radar/radar_console.h"
#include "app/state/settings_console/settings_console.h"
#include "app/state/weather/conditions_console.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_chrome.h"
#include "app/widgets/shell_icon.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/shell_back.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"

namespace hv {

namespace {

constexpr unsigned kCheck = glyph::check, kTrash = glyph::trash, kStar = glyph::star, kWarningGlyph = glyph::warning, kCalm = glyph::checkCircle, kBack = glyph::caretLeft, kMenu = glyph::menu,
                   kPlus = glyph::plus, kSearch = glyph::search, kGrip = glyph::grip;
constexpr Color kAlarmRed{HvSignificance::warningRed};

std::optional<SavedLocation> placeById(const LocationsConsole& places, std::int64_t id) {
  for (const auto& p : places.items()) {
    if (p.id == id) return p;
  }
  return std::nullopt;
}

std::vector<ScopedAlert> alertsOf(const AlertsConsole& alerts, const SavedLocation& p) {
  return alerts.alertsFor(p.id);
}

// "Tornado Warning · until 6:00 PM (+1 more)".
std::string topAlertLine(const std::vector<ScopedAlert>& list) {
  const HvAlert& top = list.front().alert;
  std::string line = top.event;
  const auto end = top.ends ? top.ends : top.expires;
  if (end) line += " · until " + hvClock(HvTimeZone::local().timeOfDay(*end));
  if (list.size() >= 2) line += " (+" + std::to_string(list.size() - 1) + " more)";
  return line;
}

tk::Text* text(const std::string& s, tk::TextStyle style, tk::TextOptions o = {}, std::string key = {}) {
  auto* t = Gtk::make_managed<tk::Text>(s, std::move(style), o);
  t->set_halign(Gtk::ALIGN_START);
  // Named by what it shows, so a text set again later is read out as it now stands.
  if (!key.empty()) tk::setKey(*t, std::move(key));
  return t;
}

tk::Text* refreshNoteKeyed(const RefreshPalette& p, const std::string& s, std::string key) {
  auto* note = refreshNote(p, s);
  tk::setSemantics(*note, {.key = std::move(key), .label = s});
  return note;
}

tk::TextStyle classicStyle(double size, int weight, Color c) {
  return HvText::body().withSize(size).withWeight(weight).withColor(c);
}

}  // namespace

struct LocationsScreen::Parts {
  // The detail's place and what follows it in place while it stays shown.
  std::optional<std::int64_t> detailId;
  std::vector<tk::Rebuild*> sections;
  PlaceStormCells* cells = nullptr;
  std::vector<LocationMapPreview*> previews;
  std::optional<std::string> forecastLine;
  std::shared_ptr<PlaceRequests> placeRequests = std::make_shared<PlaceRequests>();
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  Gtk::Entry* filter = nullptr;
  tk::Text* count = nullptr;
  tk::KeyedBox* cards = nullptr;
  tk::Text* noMatch = nullptr;
  tk::Rebuild* detail = nullptr;
  tk::Rebuild* editChip = nullptr;
  // Whether the list was built for an empty saved list (its empty state replaces the list).
  bool builtEmpty = false;
  bool filterBeside = true;
  tk::SourcePtr filterMove;
};

// One place's card: the same widget while its place stays in the list (so a drag that started on
// it survives the notices the drag itself causes), its look and content renewed on every notice.
class LocationsScreen::CardSlot : public tk::Surface {
 public:
  CardSlot() : Glib::ObjectBase("HvPlaceCard") {}
  void hold(Gtk::Widget* content) {
    // The old content's own button may be what asked for the new one.
    if (auto* old = get_child()) {
      remove();
      tk::disposeLater(old);
    }
    add(*content);
    show_all();
  }
  // The stripe and, while a drag hovers, the outline.
  void setEdges(std::function<void(cairo_t*, double, double)> stripe, Color outline, double outlineWidth, double radius) {
    stripe_ = std::move(stripe);
    outline_ = outline;
    outlineWidth_ = outlineWidth;
    radius_ = radius;
    paintEdges();
  }
  void setHovered(bool h) {
    hovered_ = h;
    paintEdges();
  }
  bool hovered() const { return hovered_; }
  // Whether what the card is to show differs from what it shows; remembers it when it does.
  bool changes(const std::string& shown) {
    if (shown == shown_) return false;
    shown_ = shown;
    return true;
  }

 private:
  void paintEdges() {
    setPaintOver([stripe = stripe_, hovered = hovered_, c = outline_, w = outlineWidth_, r = radius_](cairo_t* cr, double width,
                                                                                                      double height) {
      if (stripe) stripe(cr, width, height);
      if (hovered) tk::strokeRounded(cr, 0, 0, width, height, tk::Corners::all(r), w, c);
    });
  }
  std::function<void(cairo_t*, double, double)> stripe_;
  Color outline_;
  double outlineWidth_ = 1, radius_ = 8;
  bool hovered_ = false;
  std::string shown_;
};

bool LocationsScreen::wideFor(double width, double height) {
  return isWideWindow(width, height);
}

LocationsScreen::LocationsScreen(LocationsScreenInputs in)
    : Glib::ObjectBase("HvLocationsScreen"), in_(std::move(in)),
      parts_(std::make_unique<Parts>()) {
  set_can_focus(true);
  tk::setKey(*this, "locations-screen");
  consoleSub_ = in_.places.listen([this] { update(); });
  if (in_.conditions) conditionsSub_ = in_.conditions->listen([this] { update(); });
  followRefreshTheme(*this, themeSub_, [this] {
    const bool classic = RefreshTheme::classicOf(*this);
    if (laidOut_ && classic == classic_) return;
    classic_ = classic;
    relayout();
  });
}

LocationsScreen::~LocationsScreen() { backGuard_.reset(); }

void LocationsScreen::relayout() {
  // A tap inside the old layout (a card, Back, removing the last place) may be what swaps it.
  for (auto* c : get_children()) {
    remove(*c);
    tk::disposeLater(c);
  }
  settingsSub_ = {};
  *parts_ = Parts{};
  laidOut_ = true;
  ++layouts_;
  phoneDetail_ = !wide_ && in_.places.selected().has_value();
  auto* w = buildLayout();
  pack_start(*w, true, true);
  show_all();
  if (!backGuard_) {
    backGuard_ = std::make_unique<ShellBackGuard>(*this, phoneDetail_, 0, [this] { in_.places.close(); });
  } else {
    backGuard_->update(phoneDetail_, 0, [this] { in_.places.close(); });
  }
}

void LocationsScreen::update() {
  // The phone swaps list and detail; everything else is brought up to date where it stands, so
  // the filter keeps its text, focus and caret.
  if (!laidOut_) return;
  if (!wide_ && in_.places.selected().has_value() != phoneDetail_) {
    relayout();
    return;
  }
  // The first place saved or the last removed swaps the list and the empty state.
  if (!phoneDetail_ && in_.places.items().empty() != parts_->builtEmpty) {
    relayout();
    return;
  }
  if (parts_->editChip) parts_->editChip->rebuild();
  if (parts_->count) parts_->count->set(in_.places.countLine(), parts_->count->style());
  if (parts_->cards) updateList();
  if (parts_->detail) {
    // The same place stays where it is (its map, forecast and cells keep their state); another
    // place gets a new page.
    const auto place = wide_ ? in_.places.selectedOrPrimary() : in_.places.selected();
    if (place && parts_->detailId == place->id) {
      refreshDetail(*place);
    } else {
      parts_->detail->rebuild();
    }
  }
}

Gtk::Widget* LocationsScreen::buildLayout() {
  const auto& rp = RefreshTheme::of(*this);
  const Color bg = classic_ ? HvColors::bg() : rp.surface;
  auto* frame = Gtk::make_managed<tk::Surface>();
  frame->setLook({.fill = bg});
  tk::setKey(*frame, std::string(wide_ ? "locations-wide" : "locations-phone") + (classic_ ? "-classic" : "-refreshed"));

  if (!wide_ && phoneDetail_) {
    auto* detail = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild&) -> Gtk::Widget* {
      const auto place = in_.places.selected();
      parts_->detailId.reset();
      return place ? buildDetail(*place, true) : Gtk::make_managed<tk::Painted>();
    });
    parts_->detail = detail;
    frame->add(*detail);
    return frame;
  }
  if (!wide_) {
    frame->add(*buildList(false));
    return frame;
  }
  auto* split = tk::row(0);
  split->pack_start(*buildList(true), true, true);
  auto* panel = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild&) -> Gtk::Widget* {
    const auto place = in_.places.selectedOrPrimary();
    parts_->detailId.reset();
    parts_->sections.clear();
    if (!place) {
      const auto& p = RefreshTheme::of(*this);
      auto* none = text("Select a place",
                        classic_ ? classicStyle(14, 400, HvColors::neutral500()) : refreshSans(15, 400, 1.3, p.onSurfaceMuted),
                        {}, "place-detail-empty");
      none->set_halign(Gtk::ALIGN_CENTER);
      none->set_valign(Gtk::ALIGN_CENTER);
      return none;
    }
    return buildDetail(*place, false);
  });
  parts_->detail = panel;
  auto* panelBox = Gtk::make_managed<tk::Surface>(panel);
  const Color line = classic_ ? HvColors::neutral800() : rp.outlineVariant;
  panelBox->setPaintOver([line](cairo_t* cr, double, double h) {
    tk::setColor(cr, line);
    cairo_rectangle(cr, 0, 0, 1, h);
    cairo_fill(cr);
  });
  panelBox->setFixedWidth(classic_ ? 392 : 420);
  // Its width is fixed: a control inside that asks to expand must not take the list's room.
  panelBox->set_hexpand(false);
  split->pack_start(*panelBox, false, false);
  frame->add(*split);
  return frame;
}

Gtk::Widget* LocationsScreen::buildList(bool filtered) {
  const auto& rp = RefreshTheme::of(*this);
  const bool none = in_.places.items().empty();
  parts_->builtEmpty = none;
  auto* col = tk::column(0);

  // The title and the count line; the wide refreshed header carries the filter beside or under it.
  auto* titles = tk::column(2);
  const std::string title = classic_ ? "Places" : "My Places";
  auto* titleText = text(title, classic_ ? classicStyle(18, 600, HvColors::neutral100()) : refreshSerif(28, 500, 1.15, rp.onSurface));
  tk::setSemantics(*titleText, {.label = title, .role = tk::Role::heading});
  titles->pack_start(*titleText, false, false);
  auto countLine = [&] {
    // Cut rather than pushing the header's controls off a tight window.
    return text(in_.places.countLine(), classic_ ? classicStyle(13, 400, HvColors::neutral500()) : refreshSans(14, 400, 1.3, rp.onSurfaceMuted),
                {.ellipsize = true, .shrink = true}, "locations-count");
  };
  // The refreshed phone shows its count line under the list instead.
  if (classic_ || filtered) {
    parts_->count = countLine();
    titles->pack_start(*parts_->count, false, false);
  }

  auto* header = tk::row(12);
  header->set_margin_start(classic_ || filtered ? 20 : 12);
  header->set_margin_end(20);
  header->set_margin_top(classic_ ? 10 : (filtered ? 24 : 52));
  header->set_margin_bottom(10);
  if (!filtered) {
    auto* menu = classic_ ? Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(kMenu, 18, HvColors::neutral300(), 32))
                          : refreshIconButton(rp, {.icon = kMenu, .tooltip = "Menu", .onPressed = in_.onMenu, .key = "locations-menu"});
    if (classic_) {
      menu->setOnTap(in_.onMenu);
      menu->setTooltip("Menu");
      tk::setSemantics(*menu, {.key = "locations-menu", .label = "Menu", .role = tk::Role::button});
    }
    menu->set_valign(Gtk::ALIGN_CENTER);
    header->pack_start(*menu, false, false);
  }
  header->pack_start(*titles, true, true);
  Gtk::Box* headerColumn = nullptr;
  if (filtered) {
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    entry->set_text(in_.places.query());
    entry->set_placeholder_text(classic_ ? "Filter saved locations" : "Filter places");
    entry->set_icon_from_icon_name("edit-find-symbolic");
    entry->signal_changed().connect([this, entry] { in_.places.setQuery(entry->get_text()); });
    tk::setKey(*entry, "locations-filter");
    entry->set_valign(Gtk::ALIGN_CENTER);
    parts_->filter = entry;
    if (classic_) {
      entry->set_size_request(230, -1);
      header->pack_start(*entry, false, false);
      auto* add = hvAddPlaceButton(in_.onAdd);
      tk::setKey(*add, "locations-add");
      header->pack_start(*add, false, false);
    } else {
      // Beside the title when the header has room (520 and up), else under it at full width.
      entry->set_size_request(260, -1);
      headerColumn = tk::column(8);
      headerColumn->pack_start(*header, false, false);
      header->pack_start(*entry, false, false);
      parts_->filterBeside = true;
      headerColumn->signal_size_allocate().connect([this, header, headerColumn, entry](Gtk::Allocation& a) {
        const bool beside = a.get_width() >= 520;
        if (beside == parts_->filterBeside || parts_->filterMove) return;
        parts_->filterMove = tk::idle([this, header, headerColumn, entry, beside] {
          parts_->filterMove = {};
          const bool hadFocus = entry->has_focus();
          const int caret = entry->get_position();
          entry->reference();
          static_cast<Gtk::Container*>(entry->get_parent())->remove(*entry);
          if (beside) {
            entry->set_size_request(260, -1);
            entry->set_margin_start(0);
            entry->set_margin_end(0);
            header->pack_start(*entry, false, false);
          } else {
            entry->set_size_request(-1, -1);
            entry->set_margin_start(20);
            entry->set_margin_end(20);
            headerColumn->pack_start(*entry, false, false);
          }
          entry->unreference();
          parts_->filterBeside = beside;
          entry->show();
          if (hadFocus) {
            entry->grab_focus_without_selecting();
            entry->set_position(caret);
          }
        }, G_PRIORITY_DEFAULT);
      });
    }
  } else if (!none) {
    auto* edit = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild&) -> Gtk::Widget* {
      const bool editing = in_.places.editing();
      const std::string label = editing ? "Done" : "Edit";
      tk::Surface* chip = nullptr;
      if (classic_) {
        chip = Gtk::make_managed<tk::Surface>(text(label, classicStyle(13, 600, editing ? HvColors::accent200() : HvColors::neutral200())));
        chip->setPadding(tk::Insets::symmetric(12, 6));
        chip->setLook({.fill = editing ? HvColors::accent().withOpacity(0.16) : tk::kTransparent,
                       .border = editing ? HvColors::accent600() : HvColors::neutral800(),
                       .borderWidth = 1,
                       .corners = tk::Corners::all(8)});
        chip->setOnTap([this] { in_.places.toggleEditing(); });
      } else {
        chip = refreshFilterChip(RefreshTheme::of(*this), label, editing, [this] { in_.places.toggleEditing(); });
      }
      tk::setSemantics(*chip, {.key = "locations-edit", .label = label, .role = tk::Role::button, .selected = editing});
      chip->set_valign(Gtk::ALIGN_CENTER);
      return chip;
    });
    edit->set_valign(Gtk::ALIGN_CENTER);
    parts_->editChip = edit;
    header->pack_start(*edit, false, false);
  }
  if (!filtered && classic_) {
    auto* add = hvAddPlaceSquareButton(in_.onAdd, 32);
    tk::setKey(*add, "locations-add-square");
    add->set_valign(Gtk::ALIGN_CENTER);
    header->pack_start(*add, false, false);
  }
  col->pack_start(headerColumn ? static_cast<Gtk::Widget&>(*headerColumn) : *header, false, false);

  auto* body = tk::column(classic_ ? 8 : 12);
  body->set_margin_start(20);
  body->set_margin_end(20);
  body->set_margin_bottom(40);
  if (none) {
    body->pack_start(*buildEmpty(!filtered), false, false);
  } else {
    auto* cards = Gtk::make_managed<tk::KeyedBox>(Gtk::ORIENTATION_VERTICAL, classic_ ? 8 : 12);
    parts_->cards = cards;
    body->pack_start(*cards, false, false);
    if (filtered) {
      parts_->noMatch = text("", classic_ ? classicStyle(14, 400, HvColors::neutral500()) : refreshSans(14, 400, 1.4, rp.onSurfaceMuted),
                             {.wrap = true}, "locations-no-match");
      parts_->noMatch->set_no_show_all(true);
      body->pack_start(*parts_->noMatch, false, false);
    }
    // The add button follows the cards, except on the classic desktop where the toolbar has it.
    if (!(classic_ && filtered)) body->pack_start(*addButton(!filtered), false, false);
    if (!classic_ && !filtered) {
      parts_->count = countLine();
      parts_->count->set_halign(Gtk::ALIGN_CENTER);
      body->pack_start(*parts_->count, false, false);
    } else {
      const std::string note =
          filtered ? (classic_ ? "Saved places live on this device. Order is yours to set (drag a card by its grip) and it decides which "
                                 "place a product covering two of them is listed under. The star is separate: it is the place the "
                                 "lightning dashboard opens on."
                               : "Drag a card onto another to change the order. The order decides which place an alert covering two of "
                                 "them is listed under. The primary place is where the lightning dashboard opens.")
                   : "Saved places live on this device. The starred one is where the lightning dashboard opens; the alerts "
                     "tab watches all of them.";
      body->pack_start(*text(note, classic_ ? classicStyle(13, 400, HvColors::neutral600()) : refreshSans(13, 400, 1.4, rp.onSurfaceMuted),
                             {.wrap = true, .maxWidth = 640}, "locations-note"),
                       false, false);
    }
  }
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  if (filtered) {
    // The wide list keeps to the left, under its header; the phone's is centred.
    auto* limit = Gtk::make_managed<tk::Surface>(body);
    limit->setMaxChildWidth(720);
    auto* left = tk::row(0);
    left->pack_start(*limit, false, true);
    left->pack_start(*tk::gap(0, 0), true, true);
    scroller->add(*left);
  } else {
    scroller->add(*refreshPlaceColumn(body));
  }
  col->pack_start(*scroller, true, true);
  if (parts_->cards) updateList();
  return col;
}

// The add-a-place control under a list or in an empty state: the classic phone's outlined row,
// the classic desktop's button, the refreshed primary button.
Gtk::Widget* LocationsScreen::addButton(bool phone) {
  tk::Surface* add = nullptr;
  if (!classic_) {
    add = refreshAddPlaceButton(RefreshTheme::of(*this), in_.onAdd);
  } else if (!phone) {
    add = hvAddPlaceButton(in_.onAdd);
  } else {
    auto* r = tk::row(8);
    r->set_halign(Gtk::ALIGN_CENTER);
    r->pack_start(*Gtk::make_managed<tk::IconGlyph>(kPlus, 15, HvColors::accent200()), false, false);
    r->pack_start(*text("Add a place", classicStyle(14, 600, HvColors::accent200())), false, false);
    add = Gtk::make_managed<tk::Surface>(r);
    add->setFixedHeight(44);
    add->setLook({.border = HvColors::neutral800(), .borderWidth = 1, .corners = tk::Corners::all(8),
                  .hoverTint = HvColors::text().withOpacity(0.04)});
    add->setOnTap(in_.onAdd);
    tk::setSemantics(*add, {.label = "Add a place", .role = tk::Role::button});
  }
  tk::setKey(*add, "locations-add");
  return add;
}

void LocationsScreen::updateList() {
  // The phone lists every place; the wide list follows the filter.
  const bool filtered = parts_->filter != nullptr;
  const auto shown = filtered ? in_.places.visible() : in_.places.items();
  const auto marked = filtered ? in_.places.selectedOrPrimary() : std::nullopt;
  std::vector<tk::KeyedBox::Item> items;
  for (const auto& place : shown) {
    const bool selected = marked && marked->id == place.id;
    auto fill = [this, place, selected, filtered](Gtk::Widget& w) { fillCard(static_cast<CardSlot&>(w), place, selected, filtered); };
    items.push_back({.key = "card-" + std::to_string(place.id),
                     .create =
                         [this, fill, filtered, id = place.id]() -> Gtk::Widget* {
                           auto* slot = Gtk::make_managed<CardSlot>();
                           tk::setKey(*slot, "place-card-" + std::to_string(id));
                           slot->setOnTap([this, id] { in_.places.open(id); });
                           if (filtered) makePlaceDraggable(*slot, in_.places, id, [slot](bool h) { slot->setHovered(h); });
                           fill(*slot);
                           return slot;
                         },
                     .update = fill});
  }
  parts_->cards->update(items);
  parts_->cards->show_all();
  if (parts_->noMatch) {
    const bool none = filtered && shown.empty() && !in_.places.items().empty();
    const std::string q = in_.places.query();
    const std::string line = classic_ ? "No saved place matches \u201C" + q + "\u201D." : "No saved place matches \"" + q + "\".";
    parts_->noMatch->set(line, parts_->noMatch->style());
    tk::setSemantics(*parts_->noMatch, {.key = "locations-no-match", .label = line});
    parts_->noMatch->set_visible(none);
  }
}

void LocationsScreen::fillCard(CardSlot& slot, const SavedLocation& place, bool selected, bool dense) {
  const auto alerts = alertsOf(in_.alerts, place);
  // A notice that changed nothing this card shows leaves it as it is.
  std::string shown = fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", place.id, place.name, place.displayName, place.kind,
                                  place.primary, place.alertRadiusMi, place.point.latitude, place.point.longitude, selected, dense,
                                  in_.places.editing(), classic_, in_.places.awayLine(place));
  if (!alerts.empty()) shown += "|" + topAlertLine(alerts);
  if (const auto c = conditionsOf(place.id)) shown += "|" + c->temperatureShort().value_or("");
  for (const auto& a : alerts) shown += "|" + a.alert.significance.value_or("") + a.alert.severity.value_or("");
  if (!slot.changes(shown)) return;
  const bool alerted = !alerts.empty();
  const bool grip = dense;
  std::function<void()> removeAction;
  if (!dense && in_.places.editing()) {
    removeAction = [this, id = place.id] { in_.places.removeNow(id); };
  }
  auto* outer = tk::row(10);
  if (removeAction) {
    const Color red = kAlarmRed;
    auto* remove = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(glyph::minus, 16, classic_ ? red : RefreshTheme::of(*this).onSurface, 30));
    remove->setLook({.fill = classic_ ? red.withOpacity(0.10) : RefreshTheme::of(*this).card,
                     .border = classic_ ? red.withOpacity(0.35) : RefreshTheme::of(*this).outline,
                     .borderWidth = 1,
                     .corners = classic_ ? tk::Corners::all(8) : tk::Corners::stadium()});
    remove->setFixedWidth(30);
    remove->setFixedHeight(30);
    remove->set_valign(Gtk::ALIGN_CENTER);
    remove->setOnTap(removeAction);
    tk::setSemantics(*remove, {.key = "place-remove-" + std::to_string(place.id), .label = "Remove " + place.name, .role = tk::Role::button});
    outer->pack_start(*remove, false, false);
  }
  auto* lines = tk::column(3);
  outer->pack_start(*lines, true, true);

  if (classic_) {
    const Color stripeColour = alerted ? kAlarmRed : place.primary ? HvColors::accent() : HvColors::neutral800();
    slot.setLook({.fill = alerted ? kAlarmRed.withOpacity(0.06) : selected ? HvColors::accent().withOpacity(0.10) : HvColors::text().withOpacity(0.02),
                  .border = alerted ? kAlarmRed.withOpacity(0.28) : selected ? HvColors::accent700() : HvColors::neutral900(),
                  .borderWidth = 1,
                  .corners = tk::Corners::all(8),
                  .hoverTint = HvColors::text().withOpacity(0.04)},
                 false);
    const double stripeX = grip ? 26 : 0;
    slot.setEdges(
        [stripeColour, stripeX, grip](cairo_t* cr, double, double h) {
          tk::fillRounded(cr, stripeX + 1, 2, 3, h - 4, tk::Corners::all(2), stripeColour);
          if (grip) {
            // The grip: two columns of three dots.
            tk::setColor(cr, HvColors::neutral700());
            for (int i = 0; i < 3; ++i) {
              for (int j = 0; j < 2; ++j) {
                cairo_arc(cr, 10 + j * 5, h / 2 - 5 + i * 5, 1.3, 0, 2 * M_PI);
                cairo_fill(cr);
              }
            }
          }
        },
        HvColors::accent400(), 1, 8);
    slot.setPadding({grip ? 40.0 : 14.0, 10, 12, 10});
    auto* nameRow = tk::row(6);
    nameRow->pack_start(*text(place.name, classicStyle(dense ? 15 : 16, 600, HvColors::neutral100()), {.ellipsize = true, .shrink = true}), false, true);
    if (place.primary) nameRow->pack_start(*Gtk::make_managed<tk::IconGlyph>(kStar, 12, HvColors::accent300()), false, false);
    auto* chip = Gtk::make_managed<tk::Surface>(text(asciiUpper(place.kind), classicStyle(11, 600, HvColors::neutral400())));
    chip->setPadding(tk::Insets::symmetric(5, 1));
    chip->setLook({.fill = HvColors::text().withOpacity(0.05), .border = HvColors::neutral800(), .borderWidth = 1, .corners = tk::Corners::all(4)});
    nameRow->pack_start(*chip, false, false);
    lines->pack_start(*nameRow, false, false);
    std::string meta = place.displayName + " · " + in_.places.awayLine(place);
    if (dense) meta += " · " + place_view::coordsLine(place.point, 3);
    lines->pack_start(*text(meta, classicStyle(13, 400, HvColors::neutral500()), {.ellipsize = true, .shrink = true}, "place-card-meta-" + std::to_string(place.id)), false, false);
    auto* alertRow = tk::row(6);
    const Color ink = alerted ? HvColors::palette().warningInk : HvColors::neutral500();
    alertRow->pack_start(*Gtk::make_managed<tk::IconGlyph>(alerted ? kWarningGlyph : kCalm, 13, ink), false, false);
    const std::string alertText = alerted ? alerts.front().alert.event : "No active alerts";
    alertRow->pack_start(*text(alertText, classicStyle(13, alerted ? 600 : 400, ink), {.ellipsize = true, .shrink = true}, "place-card-alert-" + std::to_string(place.id)), false, true);
    alertRow->pack_start(*text("· " + std::to_string(place.alertRadiusMi) + " mi", classicStyle(13, 400, HvColors::neutral500())), false, false);
    lines->pack_start(*alertRow, false, false);
  } else {
    const auto& p = RefreshTheme::of(*this);
    std::vector<HvAlert> plain;
    for (const auto& a : alerts) plain.push_back(a.alert);
    const AlertTone tone = alerted ? alertToneOfAll(plain) : AlertTone::quiet;
    Color fill = p.card, ink = p.onSurface, secondary = p.onSurfaceMuted, border = tk::kTransparent;
    double borderWidth = 0;
    switch (tone) {
      case AlertTone::tornado:
        fill = Color(0xFF7F1D1D), ink = Color(0xFFFFFFFF), secondary = Color(0xFFFDE2E2), border = Color(0xFFFCA5A5), borderWidth = 3;
        break;
      case AlertTone::warning:
        fill = Color(0xFFB3261E), ink = Color(0xFFFFFFFF), secondary = Color(0xFFFDE7E5);
        break;
      case AlertTone::watch:
        fill = Color(0xFFF59E0B), ink = Color(0xFF1C1917), secondary = Color(0xFF2E2416);
        break;
      case AlertTone::quiet:
        break;
    }
    if (selected) border = p.primary, borderWidth = 2;
    slot.setLook({.fill = fill, .border = border, .borderWidth = borderWidth, .corners = tk::Corners::all(28)}, false);
    slot.setEdges(nullptr, p.primary, 2, 30);
    slot.setPadding({grip ? 16.0 : 22.0, 18, 22, 18});
    auto* top = tk::row(10);
    if (grip) top->pack_start(*Gtk::make_managed<tk::IconGlyph>(kGrip, 18, secondary), false, false);
    auto* names = tk::column(2);
    auto* nameRow = tk::row(6);
    nameRow->pack_start(*text(place.name, refreshSerif(20, 500, 1.2, ink), {.ellipsize = true, .shrink = true}), false, true);
    if (place.primary) nameRow->pack_start(*Gtk::make_managed<tk::IconGlyph>(kStar, 16, ink), false, false);
    names->pack_start(*nameRow, false, false);
    names->pack_start(*text(place.displayName, refreshSans(13, 400, 1.3, secondary), {.ellipsize = true, .shrink = true}), false, false);
    top->pack_start(*names, true, true);
    if (const auto c = conditionsOf(place.id); c && c->temperatureShort()) {
      auto* temp = text(*c->temperatureShort(), refreshSerif(30, 500, 1.0, ink), {}, "place-card-temp-" + std::to_string(place.id));
      temp->set_valign(Gtk::ALIGN_START);
      top->pack_start(*temp, false, false);
    }
    lines->pack_start(*top, false, false);
    auto* bottom = tk::row(10);
    if (alerted) {
      auto* mark = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(tone == AlertTone::tornado ? glyph::tornado : kWarningGlyph, 16, fill, 28));
      mark->setLook({.fill = ink, .corners = tk::Corners::stadium()});
      mark->setFixedWidth(28);
      mark->setFixedHeight(28);
      bottom->pack_start(*mark, false, false);
    }
    const std::string line = alerted ? topAlertLine(alerts) : "No active alerts";
    auto* lineText = text(line, refreshSans(15, alerted ? 600 : 400, 1.3, alerted ? ink : secondary), {.ellipsize = true, .shrink = true},
                          "place-card-alert-" + std::to_string(place.id));
    lineText->set_valign(Gtk::ALIGN_CENTER);
    bottom->pack_start(*lineText, true, true);
    bottom->set_margin_top(8);
    lines->pack_start(*bottom, false, false);
  }
  tk::setSemantics(slot, {.key = "place-card-" + std::to_string(place.id), .label = place.name, .hint = "Opens this place",
                          .role = tk::Role::button, .selected = selected});
  slot.hold(outer);
}

Gtk::Widget* LocationsScreen::buildEmpty(bool phone) {
  const auto& p = RefreshTheme::of(*this);
  auto* col = tk::column(10);
  col->set_halign(Gtk::ALIGN_CENTER);
  col->set_margin_top(40);
  const int width = classic_ && phone ? 340 : 400;
  auto* heading = text("No places saved yet", classic_ ? classicStyle(18, 600, HvColors::neutral100()) : refreshSerif(24, 500, 1.2, p.onSurface),
                       {.wrap = true, .maxWidth = width});
  tk::setSemantics(*heading, {.label = "No places saved yet", .role = tk::Role::heading});
  col->pack_start(*heading, false, false);
  col->pack_start(*text("A saved place is what the alerts tab watches and what the lightning dashboard measures from. Add one and both "
                        "start answering for it.",
                        classic_ ? classicStyle(14, 400, HvColors::neutral400()) : refreshSans(15, 400, 1.4, p.onSurfaceMuted),
                        {.wrap = true, .maxWidth = width}),
                   false, false);
  auto* add = addButton(phone);
  tk::setKey(*add, "locations-empty-add");
  add->set_margin_top(8);
  if (!classic_) add->set_halign(Gtk::ALIGN_START);
  col->pack_start(*add, false, false);
  tk::setKey(*col, "locations-empty");
  return col;
}

Gtk::Widget* LocationsScreen::buildDetail(const SavedLocation& shown, bool phone) {
  const auto& p = RefreshTheme::of(*this);
  const bool classic = classic_;
  parts_->detailId = shown.id;
  parts_->sections.clear();
  parts_->cells = nullptr;
  parts_->previews.clear();
  parts_->forecastLine.reset();
  auto* page = tk::column(0);
  tk::setKey(*page, "place-detail-" + std::to_string(shown.id));
  if (phone) {
    auto* bar = tk::row(10);
    bar->set_margin_start(12);
    bar->set_margin_top(classic ? 8 : 52);
    bar->set_margin_bottom(8);
    tk::Surface* back = nullptr;
    if (classic) {
      back = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(kBack, 16, HvColors::neutral300(), 30));
      back->setLook({.border = HvColors::neutral800(), .borderWidth = 1, .corners = tk::Corners::all(8)});
      back->setOnTap([this] { in_.places.close(); });
      back->setTooltip("Back");
      tk::setSemantics(*back, {.key = "place-back", .label = "Back", .role = tk::Role::button});
    } else {
      back = refreshBackButton(p, [this] { in_.places.close(); }, "Back to places");
      tk::setKey(*back, "place-back");
    }
    bar->pack_start(*back, false, false);
    page->pack_start(*bar, false, false);
  }
  auto* column = tk::column(0);
  // The classic panel opens on the map of the place, edge to edge.
  if (classic) {
    auto* preview = Gtk::make_managed<LocationMapPreview>(
        LocationMapPreviewArgs{.place = shown, .height = phone ? 170.0 : 168.0, .basemap = in_.basemap});
    parts_->previews.push_back(preview);
    column->pack_start(*preview, false, false);
  }
  auto* body = tk::column(0);
  body->set_margin_start(20);
  body->set_margin_end(20);
  body->set_margin_top(classic ? 16 : (phone ? 4 : 24));
  body->set_margin_bottom(classic ? 24 : 40);
  column->pack_start(*body, false, false);
  const std::int64_t id = shown.id;
  // A part that follows the console: built again in place on each notice, the place read afresh.
  auto section = [this, id](std::function<Gtk::Widget*(const SavedLocation&)> build, double top) {
    auto* r = Gtk::make_managed<tk::Rebuild>([this, id, build, top](tk::Rebuild&) -> Gtk::Widget* {
      const auto place = placeById(in_.places, id);
      Gtk::Widget* w = place ? build(*place) : nullptr;
      if (!w) return Gtk::make_managed<tk::Painted>();
      w->set_margin_top(top);
      return w;
    });
    parts_->sections.push_back(r);
    return r;
  };

  body->pack_start(*section([this, classic, p](const SavedLocation& place) -> Gtk::Widget* {
    auto ts = [&](double size, int weight, Color classicColour, Color refreshColour) {
      return classic ? classicStyle(size, weight, classicColour) : refreshSans(size, weight, 1.3, refreshColour);
    };
    auto* head = tk::column(18);
    // Header: name, where it lies, the primary toggle.
    auto* header = tk::row(10);
    auto* names = tk::column(2);
    names->pack_start(*text(place.name, classic ? classicStyle(18, 600, HvColors::neutral100()) : refreshSerif(28, 500, 1.15, p.onSurface),
                            {.ellipsize = true, .shrink = true}, "place-detail-name"),
                      false, false);
    names->pack_start(*text(place.displayName + " · " + in_.places.awayLine(place), ts(14, 400, HvColors::neutral500(), p.onSurfaceMuted),
                            {.ellipsize = true, .shrink = true}, "place-detail-away"),
                      false, false);
    header->pack_start(*names, true, true);
    head->pack_start(*header, false, false);
    if (classic) {
    const std::string primaryLabel = place.primary ? "Primary" : "Make primary";
    auto* primary = Gtk::make_managed<tk::Surface>(text(primaryLabel, ts(13, 600, place.primary ? HvColors::accent200() : HvColors::neutral400(), p.onSurface)));
    primary->setPadding(tk::Insets::symmetric(10, 5));
    primary->setLook({.fill = place.primary ? HvColors::accent().withOpacity(0.16) : tk::kTransparent,
                      .border = place.primary ? HvColors::accent600() : HvColors::neutral800(),
                      .borderWidth = 1,
                      .corners = tk::Corners::all(8)});
    primary->setTooltip(place.primary ? "The lightning dashboard centers here" : "Center the lightning dashboard here");
    if (!place.primary) primary->setOnTap([this, id = place.id] { in_.places.setPrimary(id); });
    tk::setSemantics(*primary, {.key = "place-primary", .label = primaryLabel, .role = tk::Role::button});
    primary->set_valign(Gtk::ALIGN_START);
    header->pack_start(*primary, false, false);
    }

    // Alerts in effect.
    const auto alerts = alertsOf(in_.alerts, place);
    if (!alerts.empty()) {
      auto* rows = tk::column(classic ? 7 : 8);
      int i = 0;
      for (const auto& a : alerts) {
        const std::string index = std::to_string(i++);
        if (!classic) {
          rows->pack_start(*refreshPlaceAlertRow(p, a, index), false, false);
          continue;
        }
        const Color colour(HvSignificance::of(a.alert.severity, a.alert.significance));
        const bool warning = a.alert.significance && *a.alert.significance == "W";
        const Color ink = warning ? HvColors::palette().warningInk : colour;
        auto* r = tk::row(8);
        r->pack_start(*Gtk::make_managed<tk::IconGlyph>(kWarningGlyph, 15, colour), false, false);
        auto* words = tk::column(2);
        words->set_valign(Gtk::ALIGN_CENTER);
        words->pack_start(*text(a.alert.event + " in effect", classicStyle(14, 500, ink), {.maxLines = 2, .ellipsize = true, .wrap = true},
                                "place-alert-" + index),
                          false, false);
        r->pack_start(*words, true, true);
        auto* box = Gtk::make_managed<tk::Surface>(r);
        box->setPadding(tk::Insets::symmetric(10, 8));
        box->setLook({.fill = colour.withOpacity(0.09), .border = colour.withOpacity(0.35), .borderWidth = 1, .corners = tk::Corners::all(8)});
        rows->pack_start(*box, false, false);
      }
      head->pack_start(*rows, false, false);
    } else if (!classic) {
      head->pack_start(*text("No active alerts for this place", refreshSans(15, 400, 1.3, p.onSurfaceMuted), {}, "place-no-alerts"), false, false);
    }

      return head;
    }, 0), false, false);

  if (!classic && in_.radar) {
    auto* cells = Gtk::make_managed<PlaceStormCells>(
        in_.radar->api(), shown, [radar = in_.radar](const StormMapRequest& r) { stormShowOnRadar(*radar, r); },
        PlaceStormCells::kPeriod, in_.clock ? *in_.clock : tk::Clock::system());
    parts_->cells = cells;
    body->pack_start(*cells, false, false);
  }
  if (in_.conditions) {
    body->pack_start(*section([this](const SavedLocation& place) { return classic_ ? buildConditions(place) : buildRefreshedNow(place); },
                              classic ? 18 : 28),
                     false, false);
  }
  if (classic && in_.settings) {
    auto* card = Gtk::make_managed<tk::Rebuild>([this, id](tk::Rebuild&) -> Gtk::Widget* {
      const auto place = placeById(in_.places, id);
      if (!place) return Gtk::make_managed<tk::Painted>();
      // Compact in every size: the classic detail is a narrow column, where the wide card's level
      // choice beside its words left them a few letters a line.
      auto* w = placeAlertCard(*in_.settings, *place, true, false, parts_->placeRequests);
      w->set_margin_top(18);
      tk::setKey(*w, "place-alert-card");
      return w;
    });
    settingsSub_ = in_.settings->listen([card] { card->rebuild(); });
    parts_->sections.push_back(card);
    body->pack_start(*card, false, false);
  }
  if (!classic && in_.radar) {
    auto* scope = Gtk::make_managed<PlaceForecastScope>(
        in_.radar->api(), shown,
        [this, p](const PlaceForecastData& data) -> Gtk::Widget* {
          const auto now = in_.clock ? in_.clock->now() : tk::Clock::system().now();
          auto* col = tk::column(0);
          if (data.forecast) {
            if (auto* w = placeHourByHour(p, *data.forecast, now)) col->pack_start(*w, false, false);
            if (auto* w = placeSevenDay(p, *data.forecast)) col->pack_start(*w, false, false);
          }
          if (data.sky && !data.sky->empty()) {
            if (auto* w = placeSunCard(p, *data.sky, now)) col->pack_start(*w, false, false);
          }
          const auto line = data.forecast ? data.forecast->placeLine() : std::nullopt;
          if (line != parts_->forecastLine) {
            parts_->forecastLine = line;
            // The caption and the facts follow the forecast's place, once the page is built.
            tk::post([this, alive = std::weak_ptr<bool>(parts_->alive)] {
              if (alive.expired()) return;
              for (auto* r : parts_->sections) r->rebuild();
              for (auto* m : parts_->previews) m->setLabel(parts_->forecastLine);
            });
          }
          return col;
        },
        PlaceForecastScope::kPeriod, in_.clock ? *in_.clock : tk::Clock::system());
    tk::setKey(*scope, "place-forecast");
    body->pack_start(*scope, false, false);
    auto* card = buildMapCard(shown);
    card->set_margin_top(28);
    body->pack_start(*card, false, false);
  }
  body->pack_start(*section([this, p, classic, phone](const SavedLocation& place) -> Gtk::Widget* {
    auto ts = [&](double size, int weight, Color classicColour, Color refreshColour) {
      return classic ? classicStyle(size, weight, classicColour) : refreshSans(size, weight, 1.3, refreshColour);
    };
    auto* thisPlace = tk::column(18);
    if (!classic) {
      if (in_.settings) {
        const auto mode = in_.settings->settings().modeFor(place.id);
        auto* row = settingsNavRow(p, {.title = "Notifications for this place",
                                       .icon = glyph::bell,
                                       .subtitle = in_.settings->skyShownFor(place) ? "Alert level, muted hazards, sunrise and sunset"
                                                                                    : "Alert level and muted hazards",
                                       .value = std::string(texts(mode).label),
                                       .onTap =
                                           [this, place] {
                                             openPlaceNotificationsPage(*this, *in_.settings, place).detach("place notifications page");
                                           },
                                       .key = "place-notifications"});
        thisPlace->pack_start(*row, false, false);
      }
      thisPlace->pack_start(*settingsSectionLabel(p, "This place", 10), false, false);
      // The primary place says so; any other offers to become it.
      auto* primary = place.primary
                          ? settingsNavRow(p, {.title = "Primary", .icon = kStar, .subtitle = "The lightning dashboard centers here",
                                               .chevron = false, .trailing = Gtk::make_managed<tk::IconGlyph>(kCheck, 20, p.primary)})
                          : settingsNavRow(p, {.title = "Make primary", .icon = kStar, .subtitle = "Center the lightning dashboard here",
                                               .onTap = [this, id = place.id] { in_.places.setPrimary(id); }});
      const std::string primaryLabel = place.primary ? "Primary" : "Make primary";
      tk::setSemantics(*primary, {.key = "place-primary", .label = primaryLabel, .role = tk::Role::button});
      thisPlace->pack_start(*primary, false, false);
    }
    const std::optional<std::string> placeLine = classic ? std::nullopt : parts_->forecastLine;
    // Alert radius: the classic label and line side by side, the refreshed title over its line.
    auto* radius = tk::column(8);
    auto* radiusLine = text(place_view::radiusLine(place.alertRadiusMi), classic ? HvText::mono() : refreshSans(13, 400, 1.35, p.onSurfaceMuted),
                            {}, "place-radius-line");
    if (classic) {
      auto* radiusHead = tk::row(8);
      radiusHead->pack_start(*text("ALERT RADIUS", ts(12, 600, HvColors::neutral600(), p.onSurfaceMuted)), true, true);
      radiusHead->pack_start(*radiusLine, false, false);
      radius->pack_start(*radiusHead, false, false);
    } else {
      auto* head = tk::column(3);
      head->pack_start(*text("Alert radius", refreshSans(16, 500, 1.3, p.onSurface), {}, "place-radius-title"), false, false);
      head->pack_start(*radiusLine, false, false);
      radius->pack_start(*head, false, false);
    }
    auto* choices = tk::row(classic ? 5 : 8);
    choices->set_homogeneous(true);
    const auto marked = place_view::markedRadius(place.alertRadiusMi);
    for (int i = 0; i < 3; ++i) {
      const int miles = place_view::kOfferedRadii[i];
      const bool on = marked == i;
      auto* b = Gtk::make_managed<tk::Surface>(text(std::to_string(miles) + " mi", ts(14, 600, on ? HvColors::accent200() : HvColors::neutral300(),
                                                                                       on ? p.onPrimary : p.onPrimaryContainer)));
      b->get_child()->set_halign(Gtk::ALIGN_CENTER);
      b->setFixedHeight(classic ? 34 : 40);
      b->setLook({.fill = on ? (classic ? HvColors::accent().withOpacity(0.18) : p.primary) : (classic ? tk::kTransparent : p.primaryContainer),
                  .border = on ? (classic ? HvColors::accent600() : p.primary) : (classic ? HvColors::neutral800() : tk::kTransparent),
                  .borderWidth = classic ? 1.0 : 0.0,
                  .corners = classic ? tk::Corners::all(8) : tk::Corners::stadium()});
      b->setOnTap([this, id = place.id, miles] { in_.places.setRadius(id, miles); });
      tk::setSemantics(*b, {.key = "place-radius-" + std::to_string(miles), .label = std::to_string(miles) + " mi", .role = tk::Role::button, .selected = on});
      choices->pack_start(*b, true, true);
    }
    radius->pack_start(*choices, false, false);
    thisPlace->pack_start(*radius, false, false);
    const std::string radiusNote =
        std::string("The lightning dashboard raises its alarm when ") + (classic ? "a GLM flash" : "a flash") +
        " lands inside this radius, and stands down thirty minutes after the last one. Alerts for this place are matched to the point "
        "itself, so the radius does not widen them.";
    thisPlace->pack_start(*(classic ? text(radiusNote, ts(13, 400, HvColors::neutral500(), p.onSurfaceMuted), {.wrap = true}, "place-radius-note")
                                    : text(radiusNote, refreshSans(13, 400, 1.4, p.onSurfaceMuted), {.wrap = true}, "place-radius-note")),
                          false, false);

    // Facts: the classic pair of labelled values, the refreshed value lines.
    std::string kind = place.kind;
    if (!kind.empty()) kind[0] = char(std::toupper(static_cast<unsigned char>(kind[0])));
    const std::string whereLabel = placeLine ? "Location" : "Coordinates";
    const std::string whereValue = placeLine ? *placeLine : place_view::coordsLine(place.point, 4);
    const std::string whereKey = placeLine ? "place-location" : "place-coords";
    if (classic) {
      auto* facts = tk::row(16);
      facts->set_homogeneous(true);
      auto fact = [&](const std::string& label, const std::string& value, const std::string& key) {
        auto* c = tk::column(3);
        c->pack_start(*text(asciiUpper(label), ts(12, 600, HvColors::neutral600(), p.onSurfaceMuted)), false, false);
        c->pack_start(*text(value, ts(14, 400, HvColors::neutral300(), p.onSurface), {}, key), false, false);
        tk::setSemantics(*c, {.label = label + ", " + value});
        return c;
      };
      facts->pack_start(*fact(whereLabel, whereValue, whereKey), true, true);
      facts->pack_start(*fact("Kind", kind, "place-kind"), true, true);
      thisPlace->pack_start(*facts, false, false);
    } else {
      auto* facts = tk::column(6);
      auto line = [&](const std::string& label, const std::string& value, const std::string& key) {
        auto* r = tk::row(12);
        r->pack_start(*text(label, refreshSans(15, 400, 1.45, p.onSurface), {}, key + "-label"), true, true);
        auto* v = text(value, refreshSans(15, 400, 1.45, p.onSurface), {.wrap = true, .align = PANGO_ALIGN_RIGHT}, key);
        v->set_valign(Gtk::ALIGN_START);
        r->pack_start(*v, false, false);
        tk::setSemantics(*r, {.label = label + ", " + value});
        return r;
      };
      facts->pack_start(*line(whereLabel, whereValue, whereKey), false, false);
      facts->pack_start(*line("Kind", kind, "place-kind"), false, false);
      thisPlace->pack_start(*facts, false, false);
    }

    // Actions.
    auto* actions = tk::column(8);
    actions->set_margin_top(2);
    if (classic) {
      auto* show = Gtk::make_managed<tk::Surface>(text("Show on map", ts(14, 600, HvColors::onAccent(), p.onPrimary)));
      show->get_child()->set_halign(Gtk::ALIGN_CENTER);
      show->setPadding(tk::Insets::symmetric(12, 10));
      show->setLook({.fill = HvColors::accent(), .corners = tk::Corners::all(8)});
      show->setOnTap([this, place] {
        if (in_.showOnMap) in_.showOnMap(place);
      });
      tk::setSemantics(*show, {.key = "place-show-on-map", .label = "Show on map", .role = tk::Role::button});
      actions->pack_start(*show, false, false);
    }
    const bool armed = in_.places.removeArmed();
    const Color red = kAlarmRed;
    const std::string removeLabel = armed ? "Confirm remove" : (classic ? "Remove location" : "Remove place");
    auto onRemove = [this, id = place.id, phone] {
      if (in_.places.remove(id) && phone) in_.places.close();
    };
    tk::Surface* remove = nullptr;
    if (classic) {
      remove = Gtk::make_managed<tk::Surface>(
          text(removeLabel, ts(14, 600, armed ? HvColors::palette().warningInk : HvColors::neutral300(), armed ? red : p.onSurface)));
      remove->get_child()->set_halign(Gtk::ALIGN_CENTER);
      remove->setPadding(tk::Insets::symmetric(12, 10));
      remove->setLook({.fill = armed ? red.withOpacity(0.08) : tk::kTransparent,
                       .border = armed ? red.withOpacity(0.60) : HvColors::neutral800(),
                       .borderWidth = 1,
                       .corners = tk::Corners::all(8)});
      remove->setOnTap(onRemove);
    } else {
      remove = refreshButton(p, {.label = removeLabel, .onPressed = onRemove, .variant = RefreshButtonVariant::outline, .icon = kTrash,
                                 .expand = true});
    }
    tk::setSemantics(*remove, {.key = "place-remove", .label = removeLabel, .role = tk::Role::button});
    actions->pack_start(*remove, false, false);
    if (armed && !classic) {
      actions->pack_start(*refreshNoteKeyed(p, "Tap again to remove this place. Its radius and notification settings go with it.",
                                            "place-remove-note"),
                          false, false);
    }
    thisPlace->pack_start(*actions, false, false);

      return thisPlace;
    }, classic ? 18 : 28), false, false);
  if (!classic && in_.settings) settingsSub_ = in_.settings->listen([this] {
    for (auto* r : parts_->sections) r->rebuild();
  });

  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->add(*column);
  page->pack_start(*scroller, true, true);
  return page;
}

std::optional<HvConditions> LocationsScreen::conditionsOf(std::int64_t id) const {
  if (auto c = in_.places.conditionsFor(id)) return c;
  return in_.conditions ? in_.conditions->conditionsFor(id) : std::nullopt;
}

void LocationsScreen::refreshDetail(const SavedLocation& place) {
  for (auto* r : parts_->sections) r->rebuild();
  if (parts_->cells) parts_->cells->show(place);
  for (auto* m : parts_->previews) m->setRadius(place.alertRadiusMi);
}


Gtk::Widget* LocationsScreen::buildConditions(const SavedLocation& place) {
  const auto c = conditionsOf(place.id);
  if (!c) return nullptr;
  const auto now = in_.conditions->now();
  const bool stale = c->staleAt(now);
  auto* col = tk::column(8);
  tk::setKey(*col, "place-conditions");
  col->pack_start(*text("CURRENT CONDITIONS", classicStyle(12, 600, HvColors::neutral600())), false, false);
  auto* row = tk::row(10);
  if (const auto g = weatherGlyph(c->icon)) {
    row->pack_start(*Gtk::make_managed<tk::IconGlyph>(*g, 26, stale ? HvColors::neutral600() : HvColors::neutral300()), false, false);
  }
  auto* lines = tk::column(2);
  auto* first = tk::row(10);
  if (const auto t = c->temperatureLong()) {
    first->pack_start(*text(*t, HvText::body().withSize(22).withWeight(600).withColor(stale ? HvColors::neutral500() : HvColors::neutral100()),
                            {}, "place-conditions-temp"),
                      false, false);
  }
  if (c->sky) {
    auto* sky = text(*c->sky, classicStyle(15, 400, HvColors::neutral400()), {.ellipsize = true, .shrink = true});
    sky->set_valign(Gtk::ALIGN_END);
    first->pack_start(*sky, false, true);
  }
  lines->pack_start(*first, false, false);
  if (const auto wind = c->windLineLong()) lines->pack_start(*text(*wind, classicStyle(14, 400, HvColors::neutral500())), false, false);
  row->pack_start(*lines, true, true);
  col->pack_start(*row, false, false);
  if (c->station) {
    col->pack_start(*text(placeStationLine(*c, now), classicStyle(13, 400, stale ? HvColors::neutral600() : HvColors::neutral500()),
                          {.ellipsize = true, .shrink = true}, "place-conditions-station"),
                    false, false);
  }
  col->pack_start(*text("Measured at that station. The phrase and the picture are not: no station reports how much of the sky is "
                        "covered, so those come from the forecast hour nearest now.",
                        classicStyle(13, 400, HvColors::neutral600()), {.wrap = true}),
                  false, false);
  return col;
}

Gtk::Widget* LocationsScreen::buildRefreshedNow(const SavedLocation& place) {
  const auto c = conditionsOf(place.id);
  if (!c) return nullptr;
  return refreshPlaceNow(RefreshTheme::of(*this), *c, in_.conditions->now());
}

Gtk::Widget* LocationsScreen::buildMapCard(const SavedLocation& place) {
  std::optional<PreviewRadar> radar;
  if (in_.radar) radar = previewRadarOf(*in_.radar, (in_.clock ? *in_.clock : tk::Clock::system()).now());
  auto card = refreshPlaceMapCard(RefreshTheme::of(*this), {.place = place,
                                                            .onOpen =
                                                                [this, id = place.id] {
                                                                  const auto now = placeById(in_.places, id);
                                                                  if (now && in_.showOnMap) in_.showOnMap(*now);
                                                                },
                                                            .radar = radar,
                                                            .caption = parts_->forecastLine,
                                                            .basemap = in_.basemap});
  parts_->previews.push_back(card.preview);
  return card.widget;
}

PreviewRadar previewRadarOf(const RadarConsole& radar, tk::TimePoint now) {
  // A single site's product gives way to the base reflectivity mosaic: the card is about the area.
  RadarProduct product = radar.product();
  if (product.isSite()) {
    if (const auto* mosaic = radar.catalog().product("n0q")) {
      product = *mosaic;
    } else {
      product.slug = "n0q";
      product.label = "Base reflectivity";
      product.shape = RadarShape::mosaic;
    }
  }
  const auto scan = radar.catalog().liveScan(now);
  return {radar.radarTilesBase() + radarTileUrl(product, nullptr), {{"s", std::to_string(scan)}}};
}

Gtk::Widget* buildLocationsScreen(LocationsScreenInputs in) { return Gtk::make_managed<LocationsScreen>(std::move(in)); }

}  // namespace hv
