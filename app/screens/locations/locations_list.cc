/*
 * Builds the list side of the places screen: a header, the scrolled cards or an empty state, and
 * the closing add button, count and notes. buildList() makes the widgets once per layout and keeps
 * in parts_ those that change later; update() then refreshes them in place through updateList(),
 * so a console notice need not disturb the filter's text or caret. The filtered flag means the
 * wide window, classic_ picks the look, and together they give four arrangements. parts_->filter,
 * cards and noMatch must be set before updateList() runs, because it reads the layout from them.
 */
#include "app/screens/locations/locations_screen.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/scrolledwindow.h>

#include "app/data/settings/settings.h"
#include "app/models/alerts/alert.h"
#include "app/refresh/controls.h"
#include "app/screens/locations/locations_screen_parts.h"
#include "app/screens/locations/place_drag.h"
#include "app/screens/locations/place_forecast.h"
#include "app/screens/locations/place_forecast_sections.h"
#include "app/screens/locations/place_storm_cells.h"
#include "app/screens/locations/refresh_place_blocks.h"
#include "app/state/radar/radar_console.h"
#include "app/state/settings_console/settings_console.h"
#include "app/state/weather/conditions_console.h"
#include "app/theme/text.h"
#include "app/theme/text_fields.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_chrome.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/shell_back.h"
#include "toolkit/kit/style_sheet.h"
#include "toolkit/kit/widgets.h"

namespace hv {

using namespace locations_detail;

namespace {

// The filter draws its own frame around a bare entry: a glyph from the icon font, a border that
// follows the focus. The entry keeps its look's hint, caret and selection.
tk::Surface* filterBox(Gtk::Entry& entry, bool classic, const RefreshPalette& p) {
  entry.set_has_frame(false);
  // One step above application priority, so these rules win over application-level sheets that
  // would give the entry its usual frame and height back.
  tk::addStyleSheet(entry, "entry { background: none; border: none; box-shadow: none; outline: none; padding: 0; min-height: 0; }",
                    "places filter", GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  entry.set_valign(Gtk::ALIGN_CENTER);
  auto* row = tk::row(classic ? 7 : 10);
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(kSearch, classic ? 14 : 18, classic ? HvColors::neutral500() : p.onSurfaceMuted);
  glyph->set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(*glyph, false, false);
  row->pack_start(entry, true, true);
  auto* box = Gtk::make_managed<tk::Surface>(row);
  box->setPadding(classic ? tk::Insets::symmetric(10, 0) : tk::Insets::symmetric(16, 0));
  box->setFixedHeight(classic ? 34 : 44);
  // Read once and copied into the painter below, which keeps running long after this function and
  // its palette reference are gone.
  const HvFieldLook field = hvRefreshFieldLook(p);
  auto paint = [box, classic, field](bool focused) {
    if (classic) {
      box->setLook({.fill = HvColors::well().withOpacity(0.7),
                    .border = focused ? HvColors::accent600() : HvColors::neutral800(),
                    .borderWidth = 1,
                    .corners = tk::Corners::all(8)},
                   false);
    } else {
      box->setLook({.fill = field.fill,
                    .border = focused ? field.focusBorder : field.border,
                    .borderWidth = field.borderWidth,
                    .corners = tk::Corners::all(field.radius)},
                   false);
    }
  };
  // The first look is painted by hand, since the focus signals report changes and not the state at
  // the start.
  paint(entry.has_focus());
  // Connected ahead of the entry's own handler, and returning false passes the event on to it.
  // Returning true would stop it there, and the caret would not follow the focus.
  entry.signal_focus_in_event().connect([paint](GdkEventFocus*) { paint(true); return false; }, false);
  entry.signal_focus_out_event().connect([paint](GdkEventFocus*) { paint(false); return false; }, false);
  tk::setKey(*box, "locations-filter-box");
  return box;
}

}  // namespace

// Makes the list pane for one layout: filtered for the wide window, where the filter sits in the
// header, unfiltered for the phone, which gets the menu and Edit controls instead. The cards box
// starts empty and is filled by updateList() at the end.
Gtk::Widget* LocationsScreen::buildList(bool filtered) {
  const auto& rp = RefreshTheme::of(*this);
  const bool none = in_.places.items().empty();
  // Records which of the two bodies this build made. update() compares it with the live list and
  // lays the screen out again when they differ, as when the first place is saved or the last one
  // removed.
  parts_->builtEmpty = none;
  auto* col = tk::column(0);

  // The title and the count line; the wide refreshed header carries the filter beside or under it.
  auto* titles = tk::column(2);
  const std::string title = classic_ ? "Places" : "My Places";
  // The phone's title is the refreshed header's; the desktop's heads a wider pane.
  const tk::TextStyle titleStyle = classic_   ? classicStyle(18, 600, HvColors::neutral100())
                                   : filtered ? refreshSerif(28, 500, 1.15, rp.onSurface)
                                              : refreshSerif(26, 600, 1.1, rp.onSurface);
  auto* titleText = text(title, titleStyle);
  tk::setSemantics(*titleText, {.key = "locations-title", .label = title, .role = tk::Role::heading});
  titles->pack_start(*titleText, false, false);
  auto countLine = [&] {
    // Cut rather than pushing the header's controls off a tight window.
    return text(in_.places.countLine(), classic_ ? classicStyle(13, 400, HvColors::neutral500()) : refreshSans(14, 400, 1.3, rp.onSurfaceMuted),
                {.ellipsize = true, .shrink = true}, "locations-count");
  };
  // The refreshed phone shows its count line under the list instead.
  if (classic_ || filtered) {
    // Kept so update() can set the new count in place. With the refreshed phone's empty state
    // there is no count text at all, and update() tests for that.
    parts_->count = countLine();
    titles->pack_start(*parts_->count, false, false);
  }

  auto* header = tk::row(12);
  // The classic header sits in a bar of its own (see below); the refreshed one keeps to the page.
  if (!classic_) {
    header->set_margin_start(filtered ? 20 : 12);
    header->set_margin_end(20);
    header->set_margin_top(filtered ? 24 : 52);
    header->set_margin_bottom(10);
  }
  if (!filtered) {
    auto* menu = classic_ ? Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(kMenu, 18, HvColors::neutral300(), 32))
                          : refreshIconButton(rp, {.icon = kMenu, .tooltip = "Menu", .onPressed = in_.onMenu, .key = "locations-menu"});
    // The classic menu is a bare surface around a glyph, so it is given its tap, tooltip and
    // spoken role here; the refreshed button takes its own as arguments.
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
    // The console's query outlives the layout, so a rebuilt entry gets it back. The text is set
    // before the change signal is connected, so restoring it does not send the query to the
    // console again.
    entry->set_text(in_.places.query());
    entry->set_placeholder_text(classic_ ? "Filter saved locations" : "Filter places");
    entry->signal_changed().connect([this, entry] { in_.places.setQuery(entry->get_text()); });
    tk::setKey(*entry, "locations-filter");
    // Also serves as the mark of the wide list: updateList() filters, marks a card and allows
    // dragging when this is set.
    parts_->filter = entry;
    auto* box = filterBox(*entry, classic_, rp);
    box->set_valign(Gtk::ALIGN_CENTER);
    if (classic_) {
      box->set_size_request(230, -1);
      header->pack_start(*box, false, false);
      auto* add = hvAddPlaceButton(in_.onAdd);
      tk::setKey(*add, "locations-add");
      add->set_valign(Gtk::ALIGN_CENTER);
      header->pack_start(*add, false, false);
    } else {
      // Beside the title when the header has room (520 and up), else under it at full width.
      box->set_size_request(260, -1);
      headerColumn = tk::column(8);
      headerColumn->pack_start(*header, false, false);
      header->pack_start(*box, false, false);
      // Must agree with where the box has just been packed, because the first allocation compares
      // against it. At a width of 600 nothing happens; at 519 the box is moved under the title.
      parts_->filterBeside = true;
      // The width is known only at allocation, but moving a widget between containers at that
      // point would upset the layout pass under way, so the move is put off to an idle call. While
      // one is pending, further allocations are ignored; a later one compares afresh.
      headerColumn->signal_size_allocate().connect([this, header, headerColumn, entry, box](Gtk::Allocation& a) {
        const bool beside = a.get_width() >= 520;
        if (beside == parts_->filterBeside || parts_->filterMove) return;
        parts_->filterMove = tk::idle([this, header, headerColumn, entry, box, beside] {
          // Cleared first, so an allocation after this move can schedule the next one.
          parts_->filterMove = {};
          // Taking the box out of its parent drops the keyboard focus, so focus and caret are
          // noted before and put back after. Otherwise resizing the window would interrupt typing.
          const bool hadFocus = entry->has_focus();
          const int caret = entry->get_position();
          // The box is a managed widget whose container holds the reference. Without this extra
          // one, remove() would destroy it, and the entry with it, before it is packed again.
          box->reference();
          static_cast<Gtk::Container*>(box->get_parent())->remove(*box);
          if (beside) {
            box->set_size_request(260, -1);
            box->set_margin_start(0);
            // The side margins go back to zero here, since the header row has its own; under the
            // title the box needs 20 on each side to line up with the header's right edge and the
            // cards.
            box->set_margin_end(0);
            header->pack_start(*box, false, false);
          } else {
            box->set_size_request(-1, -1);
            box->set_margin_start(20);
            box->set_margin_end(20);
            headerColumn->pack_start(*box, false, false);
          }
          box->unreference();
          parts_->filterBeside = beside;
          box->show();
          if (hadFocus) {
            // A plain grab_focus() selects an entry's whole text, and the next key would then
            // replace the query.
            entry->grab_focus_without_selecting();
            entry->set_position(caret);
          }
        }, G_PRIORITY_DEFAULT);
      });
    }
  } else if (!none) {
    // Its own rebuildable piece, so update() can swap label and colours without touching the rest
    // of the header. The tap just toggles the console's state; the chip reads that state when it
    // is built again.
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
    // A key of its own, because the classic phone also has the outlined row under its cards, which
    // carries "locations-add".
    tk::setKey(*add, "locations-add-square");
    add->set_valign(Gtk::ALIGN_CENTER);
    header->pack_start(*add, false, false);
  }
  if (classic_) {
    // The phone's header bar and the desktop's 52-px toolbar, each with a rule under it.
    titles->set_valign(Gtk::ALIGN_CENTER);
    // The desktop bar is held at 52 with no vertical padding; the phone's has no fixed height and
    // grows with its content plus 10 above and below.
    col->pack_start(*classicHeaderBar(header, "locations-header", filtered ? std::optional(52.0) : std::nullopt,
                                      filtered ? tk::Insets{20, 0, 20, 0} : tk::Insets{12, 10, 16, 10}),
                    false, false);
  } else {
    // headerColumn exists just for the refreshed wide list and already contains the header, so the
    // header must not be packed a second time.
    col->pack_start(headerColumn ? static_cast<Gtk::Widget&>(*headerColumn) : *header, false, false);
  }

  auto* body = tk::column(classic_ ? 8 : 12);
  if (classic_) body->set_margin_top(12);
  body->set_margin_start(20);
  body->set_margin_end(20);
  body->set_margin_bottom(40);
  // With no places, parts_->cards stays null, which is how update() and the end of this method
  // know there are no cards to fill.
  if (none) {
    body->pack_start(*buildEmpty(!filtered), false, false);
  } else {
    auto* cards = Gtk::make_managed<tk::KeyedBox>(Gtk::ORIENTATION_VERTICAL, classic_ ? 8 : 12);
    parts_->cards = cards;
    body->pack_start(*cards, false, false);
    if (filtered) {
      parts_->noMatch = classic_ ? text("", classicStyle(14, 400, HvColors::neutral500()), {.wrap = true}, "locations-no-match")
                                 : refreshNote(rp, "");
      tk::setKey(*parts_->noMatch, "locations-no-match");
      // The screen calls show_all() after each layout, which would reveal this text while it is
      // empty. Opting out leaves its visibility to updateList().
      parts_->noMatch->set_no_show_all(true);
      body->pack_start(*parts_->noMatch, false, false);
    }
    // The add button follows the cards, except on the classic desktop where the toolbar has it.
    if (!(classic_ && filtered)) body->pack_start(*addButton(!filtered), false, false);
    // On the refreshed phone the count closes the list; the other three arrangements have it in
    // the header and close with an explanatory note.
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
  // With no horizontal scrolling the pane cannot become narrower than its content's minimum width,
  // so long texts in the body have to wrap or be cut.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  if (filtered) {
    // The wide list keeps to the left, under its header; the phone's is centred.
    auto* limit = Gtk::make_managed<tk::Surface>(body);
    limit->setMaxChildWidth(720);
    auto* left = tk::row(0);
    // The limit does not expand and the empty gap does, so spare width goes to the right of the
    // list.
    left->pack_start(*limit, false, true);
    left->pack_start(*tk::gap(0, 0), true, true);
    scroller->add(*left);
  } else {
    scroller->add(*refreshPlaceColumn(body));
  }
  col->pack_start(*scroller, true, true);
  // Comes last because it needs the filter, the cards box and the no-match text in place; the
  // empty state has no cards and skips it.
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
  // Set last for whichever button was made. buildEmpty() replaces it with a key of its own.
  tk::setKey(*add, "locations-add");
  return add;
}

// Brings the cards in line with the console without a new layout. Items are keyed by place id, so
// a card belongs to its place and not to its position, and a reordered or filtered list still
// names the same cards.
void LocationsScreen::updateList() {
  // The phone lists every place; the wide list follows the filter.
  const bool filtered = parts_->filter != nullptr;
  const auto shown = filtered ? in_.places.visible() : in_.places.items();
  // The same choice the wide detail panel makes, so the marked card is the place shown beside it,
  // even when none has been picked. The phone shows no detail next to its list and marks nothing.
  const auto marked = filtered ? in_.places.selectedOrPrimary() : std::nullopt;
  std::vector<tk::KeyedBox::Item> items;
  for (const auto& place : shown) {
    const bool selected = marked && marked->id == place.id;
    // Holds its own copy of the place, taken on this pass, because the list it came from is gone
    // when this method returns.
    auto fill = [this, place, selected, filtered](Gtk::Widget& w) { fillCard(static_cast<CardRow&>(w), place, selected, filtered); };
    items.push_back({.key = "card-" + std::to_string(place.id),
                     .create =
                         [this, fill, filtered, id = place.id]() -> Gtk::Widget* {
                           auto* row = Gtk::make_managed<CardRow>();
                           auto* slot = &row->slot();
                           tk::setKey(*slot, "place-card-" + std::to_string(id));
                           // Tap and drag are bound once, when the row is made, so they capture
                           // the id alone. The place's other details may change while the card
                           // lives, and those reach it through fill.
                           slot->setOnTap([this, id] { in_.places.open(id); });
                           if (filtered) makePlaceDraggable(*slot, in_.places, id, [slot](bool h) { slot->setHovered(h); });
                           fill(*row);
                           return row;
                         },
                     .update = fill});
  }
  parts_->cards->update(items);
  parts_->cards->show_all();
  if (parts_->noMatch) {
    // Tells a filter without matches from a list without places: three saved places and a query
    // matching none show the line, while no saved places leave it hidden.
    const bool none = filtered && shown.empty() && !in_.places.items().empty();
    const std::string q = in_.places.query();
    // Composed on every pass, shown or not; with an empty query it has empty quotes but stays
    // hidden while there are cards.
    const std::string line = classic_ ? "No saved place matches \u201C" + q + "\u201D." : "No saved place matches \"" + q + "\".";
    parts_->noMatch->set(line, parts_->noMatch->style());
    // The spoken label contains the query, so it has to be renewed together with the visible text.
    tk::setSemantics(*parts_->noMatch, {.key = "locations-no-match", .label = line});
    parts_->noMatch->set_visible(none);
  }
}

// The body shown in place of the cards when nothing is saved. Its column is centred, and the texts
// wrap at 340 on the classic phone and at 400 elsewhere.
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
  // Replaces the key addButton() gave it, since the classic desktop's toolbar already has a
  // "locations-add" on screen at the same time.
  tk::setKey(*add, "locations-empty-add");
  add->set_margin_top(8);
  // Keeps the refreshed button at its own width under the start of the text; by default it would
  // be stretched across the column.
  if (!classic_) add->set_halign(Gtk::ALIGN_START);
  col->pack_start(*add, false, false);
  tk::setKey(*col, "locations-empty");
  return col;
}

}  // namespace hv
