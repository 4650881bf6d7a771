/*
 * Builds the page of one saved place and keeps it current while it is shown. buildDetail lays the
 * page out once and records in parts_ the pieces that must follow later changes: sections that
 * rebuild themselves, the storm cells, the forecast and the map previews. refreshDetail then
 * renews those in place, so the page, its scroller and its maps stay. Sections look their place up
 * by id on each build. In the refreshed look the forecast's answer also brings a line naming the
 * place, which is stored and passed back to the sections and the map's caption.
 */
#include "app/screens/locations/locations_screen.h"

#include <gtkmm/scrolledwindow.h>

#include "app/data/settings/settings.h"
#include "app/models/alerts/alert.h"
#include "app/models/ascii_text.h"
#include "app/models/icon_glyphs.h"
#include "app/models/place_view/place_view.h"
#include "app/refresh/controls.h"
#include "app/refresh/settings_kit.h"
#include "app/screens/locations/location_map_preview.h"
#include "app/screens/locations/locations_screen_parts.h"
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
#include "app/widgets/shell_icon.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/shell_back.h"
#include "toolkit/kit/widgets.h"

namespace hv {

using namespace locations_detail;

namespace {

// Names the parts of the refreshed radius field as the classic ones are named: its title, its
// line and a chip per radius.
void keyRadiusField(Gtk::Widget& w, const std::string& line) {
  // Parts are found by the words they show, so the title here must match the one given to
  // settingsChoiceField, and line must be the same radiusLine text. If either wording drifts
  // apart, the key is simply not set.
  if (auto* t = dynamic_cast<tk::Text*>(&w)) {
    if (t->text() == "Alert radius") tk::setKey(*t, "place-radius-title");
    if (t->text() == line) tk::setKey(*t, "place-radius-line");
  }
  // A chip labelled "25 mi" has 5 characters; less the last 3 that leaves "25", so its key is
  // place-radius-25, the form the classic buttons use. The ending test also ensures there are 3
  // characters to take off, and the Surface test keeps other labelled widgets from getting the
  // key.
  if (const tk::Semantics* s = tk::semanticsOf(w); s && dynamic_cast<tk::Surface*>(&w) && s->label.ends_with(" mi")) {
    tk::setKey(w, "place-radius-" + s->label.substr(0, s->label.size() - 3));
  }
  // The field is a tree of boxes and surfaces, so the search goes down through every container it
  // meets.
  if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
    for (auto* child : c->get_children()) keyRadiusField(*child, line);
  }
}

}  // namespace

// The place passed in serves for the first build and for the parts that are not sections. It is a
// reference, so whatever runs later keeps the id or a copy.
Gtk::Widget* LocationsScreen::buildDetail(const SavedLocation& shown, bool phone) {
  const auto& p = RefreshTheme::of(*this);
  const bool classic = classic_;
  // parts_ holds bare pointers into the page built before this one. They have to be dropped before
  // new parts register, or the next notice would rebuild widgets that no longer belong to the
  // shown page. The forecast line goes too, since it names the previous place.
  parts_->detailId = shown.id;
  parts_->sections.clear();
  parts_->cells = nullptr;
  parts_->forecast = nullptr;
  parts_->previews.clear();
  parts_->forecastLine.reset();
  auto* page = tk::column(0);
  tk::setKey(*page, "place-detail-" + std::to_string(shown.id));
  const std::int64_t id = shown.id;
  // A part that follows the console: built again in place on each notice, the place read afresh.
  auto section = [this, id](std::function<Gtk::Widget*(const SavedLocation&)> build, double top) {
    auto* r = Gtk::make_managed<tk::Rebuild>([this, id, build, top](tk::Rebuild&) -> Gtk::Widget* {
      // The place may have been removed since the last build; the section then turns into an empty
      // widget.
      const auto place = placeById(in_.places, id);
      Gtk::Widget* w = place ? build(*place) : nullptr;
      if (!w) return Gtk::make_managed<tk::Painted>();
      // The margin belongs to the content and not to the Rebuild around it, so it has to be set on
      // each build.
      w->set_margin_top(top);
      return w;
    });
    // Being in this list is what makes a part follow: refreshDetail, a new forecast line and
    // settings changes all go through it.
    parts_->sections.push_back(r);
    return r;
  };
  // The classic look on a wide window gets no bar here: its name stands in the scrolling body
  // instead.
  if (classic && phone) {
    // The phone's bar: back, and the place's name over its description.
    page->pack_start(*section([this](const SavedLocation& place) -> Gtk::Widget* {
      auto* bar = tk::row(10);
      auto* back = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(kBack, 16, HvColors::neutral300(), 30));
      back->setLook({.border = HvColors::neutral800(), .borderWidth = 1, .corners = tk::Corners::all(8)});
      back->setOnTap([this] { in_.places.close(); });
      back->setTooltip("Back");
      back->set_valign(Gtk::ALIGN_CENTER);
      tk::setSemantics(*back, {.key = "place-back", .label = "Back", .role = tk::Role::button});
      bar->pack_start(*back, false, false);
      auto* names = tk::column(1);
      names->set_valign(Gtk::ALIGN_CENTER);
      names->pack_start(*text(place.name, classicSerif(16, 600, HvColors::neutral100()), {.ellipsize = true, .shrink = true},
                              "place-bar-name"),
                        false, false);
      names->pack_start(*text(place.displayName, classicStyle(13, 400, HvColors::neutral500()), {.ellipsize = true, .shrink = true},
                              "place-bar-display"),
                        false, false);
      bar->pack_start(*names, true, true);
      return classicHeaderBar(bar, "place-bar");
    }, 0), false, false);
  } else if (!classic) {
    // The name and where it lies stay above the scrolling body, with the back button on the phone.
    page->pack_start(*section([this, p, phone](const SavedLocation& place) -> Gtk::Widget* {
      // This header takes the palette by copy, as the other refreshed sections do, because it is
      // built again after buildDetail has returned.
      auto* header = tk::row(10);
      header->set_margin_start(phone ? 12 : 20);
      header->set_margin_end(20);
      header->set_margin_bottom(8);
      if (phone) {
        auto* back = refreshBackButton(p, [this] { in_.places.close(); }, "Back to places");
        // The same key as the classic bar's button, so the way back is found under one name in
        // both looks.
        tk::setKey(*back, "place-back");
        back->set_valign(Gtk::ALIGN_START);
        header->pack_start(*back, false, false);
      }
      auto* names = tk::column(2);
      auto* name = text(place.name, refreshSerif(22, 600, 1.25, p.onSurface), {.ellipsize = true, .shrink = true});
      tk::setSemantics(*name, {.key = "place-detail-name", .label = place.name, .role = tk::Role::heading});
      names->pack_start(*name, false, false);
      names->pack_start(*text(place.displayName + " · " + in_.places.awayLine(place), refreshSans(14, 400, 1.3, p.onSurfaceMuted),
                              {.ellipsize = true, .shrink = true}, "place-detail-away"),
                        false, false);
      names->set_valign(Gtk::ALIGN_CENTER);
      header->pack_start(*names, true, true);
      return header;
    }, phone ? 52 : 24), false, false);
  }
  // Everything from here on goes into the scroller at the end; only what was packed into page
  // before this stays fixed above it.
  auto* column = tk::column(0);
  // The classic panel opens on the map of the place, edge to edge.
  if (classic) {
    // The map is not a section: rebuilding it on every notice would throw away a live widget. It
    // is kept in previews, and refreshDetail tells it to follow the place instead.
    auto* preview = Gtk::make_managed<LocationMapPreview>(
        LocationMapPreviewArgs{.place = shown, .height = phone ? 170.0 : 168.0, .basemap = in_.basemap});
    parts_->previews.push_back(preview);
    column->pack_start(*preview, false, false);
    // The sections stand behind a rule under the map.
    auto* rule = tk::rule(HvColors::border());
    tk::setKey(*rule, "place-detail-rule");
    column->pack_start(*rule, false, false);
  }
  // The side margins are on this inner column, so the sections are inset while the map above runs
  // to the edges.
  auto* body = tk::column(0);
  body->set_margin_start(20);
  body->set_margin_end(20);
  body->set_margin_top(classic ? 16 : 4);
  body->set_margin_bottom(classic ? 24 : 40);
  column->pack_start(*body, false, false);

  body->pack_start(*section([this, classic, p](const SavedLocation& place) -> Gtk::Widget* {
    // Captures by reference, which holds because it is used only while this one build runs.
    auto ts = [&](double size, int weight, Color classicColour, Color refreshColour) {
      return classic ? classicStyle(size, weight, classicColour) : refreshSans(size, weight, 1.3, refreshColour);
    };
    auto* head = tk::column(18);
    if (classic) {
      // Name, where it lies, and the primary toggle.
      auto* header = tk::row(10);
      auto* names = tk::column(2);
      names->pack_start(*text(place.name, HvText::panelTitle().withColor(HvColors::neutral100()), {.ellipsize = true, .shrink = true},
                              "place-detail-name"),
                        false, false);
      names->pack_start(*text(place.displayName + " · " + in_.places.awayLine(place), ts(14, 400, HvColors::neutral500(), p.onSurfaceMuted),
                              {.ellipsize = true, .shrink = true}, "place-detail-away"),
                        false, false);
      header->pack_start(*names, true, true);
      const std::string primaryLabel = place.primary ? "Primary" : "Make primary";
      const Color ink = place.primary ? HvColors::accent200() : HvColors::neutral400();
      auto* content = tk::row(5);
      content->set_valign(Gtk::ALIGN_CENTER);
      content->pack_start(*Gtk::make_managed<tk::IconGlyph>(kStar, 13, ink), false, false);
      content->pack_start(*text(primaryLabel, classicStyle(13, 600, ink)), false, false);
      auto* primary = Gtk::make_managed<tk::Surface>(content);
      primary->setPadding(tk::Insets::symmetric(10, 0));
      primary->setFixedHeight(30);
      primary->setLook({.fill = place.primary ? HvColors::accent().withOpacity(0.16) : tk::kTransparent,
                        .border = place.primary ? HvColors::accent600() : HvColors::neutral800(),
                        .borderWidth = 1,
                        .corners = tk::Corners::all(8)});
      primary->setTooltip(place.primary ? "The lightning dashboard centers here" : "Center the lightning dashboard here");
      // The place that is already primary gets no tap action; its button just states the fact.
      if (!place.primary) primary->setOnTap([this, id = place.id] { in_.places.setPrimary(id); });
      tk::setSemantics(*primary, {.key = "place-primary", .label = primaryLabel, .role = tk::Role::button});
      primary->set_valign(Gtk::ALIGN_START);
      header->pack_start(*primary, false, false);
      head->pack_start(*header, false, false);
    }

    // Alerts in effect.
    const auto alerts = alertsOf(in_.alerts, place);
    // The classic look shows nothing here when there are no alerts; the refreshed one says so in
    // words.
    if (!alerts.empty()) {
      auto* rows = tk::column(classic ? 7 : 8);
      int i = 0;
      for (const auto& a : alerts) {
        // Counted before the looks part ways, so the first alert is number 0 in both and the keys
        // follow the list's order.
        const std::string index = std::to_string(i++);
        if (!classic) {
          rows->pack_start(*refreshPlaceAlertRow(p, a, index), false, false);
          continue;
        }
        const Color colour(HvSignificance::of(a.alert.severity, a.alert.significance));
        const bool warning = a.alert.significance && *a.alert.significance == "W";
        // For a warning only the words take the theme's warning ink; the glyph, the fill and the
        // border keep the significance colour.
        const Color ink = warning ? HvColors::palette().warningInk : colour;
        auto* r = tk::row(8);
        r->pack_start(*Gtk::make_managed<tk::IconGlyph>(kWarningGlyph, 15, colour), false, false);
        auto* words = tk::column(2);
        words->set_valign(Gtk::ALIGN_CENTER);
        words->pack_start(*text(a.alert.event + " in effect", classicSerif(14, 500, ink), {.maxLines = 2, .ellipsize = true, .wrap = true},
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
      auto* none = tk::row(10);
      none->pack_start(*Gtk::make_managed<tk::IconGlyph>(kCalm, 20, p.onSurfaceMuted), false, false);
      auto* words = text("No active alerts for this place", refreshSans(15, 400, 1.3, p.onSurfaceMuted), {}, "place-no-alerts");
      words->set_valign(Gtk::ALIGN_CENTER);
      none->pack_start(*words, true, true);
      head->pack_start(*none, false, false);
    }

      return head;
    }, 0), false, false);

  // The storm cells and the forecast further down fetch through the radar console's api, so
  // without that console the page leaves both out.
  if (!classic && in_.radar) {
    auto* cells = Gtk::make_managed<PlaceStormCells>(
        in_.radar->api(), shown, [radar = in_.radar](const StormMapRequest& r) { stormShowOnRadar(*radar, r); },
        PlaceStormCells::kPeriod, in_.clock ? *in_.clock : tk::Clock::system());
    // Kept so that refreshDetail can point it at the place again when the place moves.
    parts_->cells = cells;
    body->pack_start(*cells, false, false);
  }
  // Both builders return null while there is no reading, and the section then takes no room. Once
  // a reading comes, the next rebuild fills it in.
  if (in_.conditions) {
    body->pack_start(*section([this](const SavedLocation& place) { return classic_ ? buildConditions(place) : buildRefreshedNow(place); },
                              classic ? 18 : 28),
                     false, false);
  }
  if (classic && in_.settings) {
    // The card's sunrise preview and outlook answers draw it again when they come.
    parts_->placeRequests->redraw = [this, alive = std::weak_ptr<bool>(parts_->alive)] {
      if (alive.expired()) return;
      for (auto* r : parts_->sections) r->rebuild();
    };
    // A section in all but name: it looks its place up, stands empty when the place is gone and
    // sets its own top margin, because it does not pass through the section helper.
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
    // In the classic look a settings change redraws this card alone. The callback holds a bare
    // pointer to the card, so the subscription must not outlast it.
    settingsSub_ = in_.settings->listen([card] { card->rebuild(); });
    parts_->sections.push_back(card);
    body->pack_start(*card, false, false);
  }
  if (!classic && in_.radar) {
    auto* scope = Gtk::make_managed<PlaceForecastScope>(
        in_.radar->api(), shown,
        [this, p](const PlaceForecastData& data) -> Gtk::Widget* {
          // Read on each build, so the hours and the sun card are drawn for the current time and
          // not for when the page was opened.
          const auto now = in_.clock ? in_.clock->now() : tk::Clock::system().now();
          auto* col = tk::column(0);
          // The forecast and the sky come separately and either may be missing; what is there is
          // shown, and a builder that returns null is skipped.
          if (data.forecast) {
            if (auto* w = placeHourByHour(p, *data.forecast, now)) col->pack_start(*w, false, false);
            if (auto* w = placeSevenDay(p, *data.forecast)) col->pack_start(*w, false, false);
          }
          if (data.sky && !data.sky->empty()) {
            // Without a forecast there is no offset from UTC to pass on, and the sun card is still
            // built with none.
            const auto offset = data.forecast ? data.forecast->utcOffset() : std::nullopt;
            if (auto* w = placeSunCard(p, *data.sky, now, offset)) col->pack_start(*w, false, false);
          }
          const auto line = data.forecast ? data.forecast->placeLine() : std::nullopt;
          // The line is stored before the rebuild is posted, so the next build with the same line
          // posts nothing. Without the comparison every forecast build would rebuild all the
          // sections.
          if (line != parts_->forecastLine) {
            parts_->forecastLine = line;
            // The caption and the facts follow the forecast's place, once the page is built.
            tk::post([this, alive = std::weak_ptr<bool>(parts_->alive)] {
              if (alive.expired()) return;
              for (auto* r : parts_->sections) r->rebuild();
              // Reads the stored line when the task runs, so if two changes were posted close
              // together both set the newest one.
              for (auto* m : parts_->previews) m->setLabel(parts_->forecastLine);
            });
          }
          return col;
        },
        PlaceForecastScope::kPeriod, in_.clock ? *in_.clock : tk::Clock::system());
    tk::setKey(*scope, "place-forecast");
    parts_->forecast = scope;
    body->pack_start(*scope, false, false);
    // Built once from the place as it is now. Later moves and captions reach its preview through
    // parts_->previews, where buildMapCard puts it.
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
        // Read from the settings on each build, so the value in the row follows a change made on
        // the notifications page.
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
    // Nothing sets a forecast line in the classic look, which has no forecast part. The explicit
    // empty value makes the facts below show coordinates there.
    const std::optional<std::string> placeLine = classic ? std::nullopt : parts_->forecastLine;
    if (classic) {
      // The label and the line side by side over three buttons.
      auto* radius = tk::column(8);
      auto* radiusHead = tk::row(8);
      radiusHead->pack_start(*text("ALERT RADIUS", classicStyle(12, 600, HvColors::neutral600())), true, true);
      radiusHead->pack_start(*text(place_view::radiusLine(place.alertRadiusMi), HvText::mono(), {}, "place-radius-line"), false, false);
      radius->pack_start(*radiusHead, false, false);
      auto* choices = tk::row(5);
      choices->set_homogeneous(true);
      // Compared with the index of the offered radius and not with the miles: a result of 1 marks
      // the second button, whatever distance that one stands for.
      const auto marked = place_view::markedRadius(place.alertRadiusMi);
      // Runs over the three entries of kOfferedRadii; a change in their number has to be made here
      // too, while the refreshed look's loop adapts by itself.
      for (int i = 0; i < 3; ++i) {
        const int miles = place_view::kOfferedRadii[i];
        const bool on = marked == i;
        auto style = classicStyle(14, 600, on ? HvColors::accent200() : HvColors::neutral300());
        style.tabular = true;
        auto* b = Gtk::make_managed<tk::Surface>(text(std::to_string(miles) + " mi", style));
        b->get_child()->set_halign(Gtk::ALIGN_CENTER);
        b->setFixedHeight(34);
        b->setLook({.fill = on ? HvColors::accent().withOpacity(0.18) : tk::kTransparent,
                    .border = on ? HvColors::accent600() : HvColors::neutral800(),
                    .borderWidth = 1.0,
                    .corners = tk::Corners::all(8)});
        // The id and the miles are copied, since both the place and the loop variable are gone by
        // the time of a tap.
        b->setOnTap([this, id = place.id, miles] { in_.places.setRadius(id, miles); });
        tk::setSemantics(*b, {.key = "place-radius-" + std::to_string(miles), .label = std::to_string(miles) + " mi",
                              .role = tk::Role::button, .selected = on});
        choices->pack_start(*b, true, true);
      }
      radius->pack_start(*choices, false, false);
      thisPlace->pack_start(*radius, false, false);
    } else {
      std::vector<ChipOption<int>> options;
      for (int miles : place_view::kOfferedRadii) options.push_back({miles, std::to_string(miles) + " mi"});
      auto* field = settingsChoiceField<int>(p, "Alert radius", place_view::radiusLine(place.alertRadiusMi), options, place.alertRadiusMi,
                                             [this, id = place.id](const int& miles) { in_.places.setRadius(id, miles); });
      // Has to come after the field is built, and with the very text given to it as its line,
      // because that text is what the search compares.
      keyRadiusField(*field, place_view::radiusLine(place.alertRadiusMi));
      thisPlace->pack_start(*field, false, false);
    }
    const std::string radiusNote =
        std::string("The lightning dashboard raises its alarm when ") + (classic ? "a GLM flash" : "a flash") +
        " lands inside this radius, and stands down thirty minutes after the last one. Alerts for this place are matched to the point "
        "itself, so the radius does not widen them.";
    thisPlace->pack_start(*(classic ? text(radiusNote, ts(13, 400, HvColors::neutral500(), p.onSurfaceMuted), {.wrap = true}, "place-radius-note")
                                    : text(radiusNote, refreshSans(13, 400, 1.4, p.onSurfaceMuted), {.wrap = true}, "place-radius-note")),
                          false, false);

    // Facts: the classic pair of labelled values, the refreshed value lines.
    std::string kind = place.kind;
    // "home" becomes "Home"; an empty kind stays empty. The cast matters because toupper is
    // undefined for negative values, which a plain char can hold.
    if (!kind.empty()) kind[0] = char(std::toupper(static_cast<unsigned char>(kind[0])));
    // Until a forecast has named the place, the refreshed look shows coordinates to 4 decimals;
    // after that it shows the name. The label, the value and the key switch together, so the key
    // tells which of the two is on screen.
    const std::string whereLabel = placeLine ? "Location" : "Coordinates";
    const std::string whereValue = placeLine ? *placeLine : place_view::coordsLine(place.point, 4);
    const std::string whereKey = placeLine ? "place-location" : "place-coords";
    if (classic) {
      auto* facts = tk::row(16);
      facts->set_homogeneous(true);
      auto fact = [&](const std::string& label, const std::string& value, const std::string& key, bool mono) {
        auto* c = tk::column(3);
        auto labelStyle = HvText::sectionLabel().withSize(14).withColor(HvColors::neutral600());
        labelStyle.letterSpacing = 0.76;
        c->pack_start(*text(asciiUpper(label), labelStyle), false, false);
        c->pack_start(*text(value, mono ? HvText::mono({.size = 14, .weight = 400, .color = HvColors::neutral300()})
                                        : classicStyle(14, 400, HvColors::neutral300()),
                            {.ellipsize = true, .shrink = true}, key),
                      false, false);
        // Gives the pair one spoken label, such as "Kind, Home", in place of two loose words.
        tk::setSemantics(*c, {.label = label + ", " + value});
        return c;
      };
      // Coordinates are set in the monospaced face, a place's name would not be. In this look
      // placeLine is empty, so the face is monospaced here.
      facts->pack_start(*fact(whereLabel, whereValue, whereKey, !placeLine), true, true);
      facts->pack_start(*fact("Kind", kind, "place-kind", false), true, true);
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
    // The refreshed look has no such button in this list: tapping its map card does the same.
    if (classic) {
      auto* show = Gtk::make_managed<tk::Surface>(text("Show on map", ts(14, 600, HvColors::onAccent(), p.onPrimary)));
      show->get_child()->set_halign(Gtk::ALIGN_CENTER);
      show->setPadding(tk::Insets::symmetric(12, 10));
      show->setLook({.fill = HvColors::accent(), .corners = tk::Corners::all(8)});
      // A copy of the place is enough, because each notice builds a new button with the place as
      // it then is.
      show->setOnTap([this, place] {
        if (in_.showOnMap) in_.showOnMap(place);
      });
      tk::setSemantics(*show, {.key = "place-show-on-map", .label = "Show on map", .role = tk::Role::button});
      actions->pack_start(*show, false, false);
    }
    // The armed state lives in the console and not in the button: the button is replaced on every
    // rebuild and would forget it between the two taps.
    const bool armed = in_.places.removeArmed();
    const Color red = kAlarmRed;
    const std::string removeLabel = armed ? "Confirm remove" : (classic ? "Remove location" : "Remove place");
    auto onRemove = [this, id = place.id, phone] {
      // The answer of remove decides: the detail closes only when it is true, and only on the
      // phone, where the detail has a page of its own with a way back.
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
    // Only the refreshed look explains the second tap in words; the classic one relies on the
    // changed label and the red edge.
    if (armed && !classic) {
      actions->pack_start(*refreshNoteKeyed(p, "Tap again to remove this place. Its radius and notification settings go with it.",
                                            "place-remove-note"),
                          false, false);
    }
    thisPlace->pack_start(*actions, false, false);

      return thisPlace;
    }, classic ? 18 : 28), false, false);
  // The other use of settingsSub_, for the look that has no alert card: the notifications row
  // shows settings, so all sections are rebuilt. The two conditions exclude each other, so one
  // page makes one subscription at most.
  if (!classic && in_.settings) settingsSub_ = in_.settings->listen([this] {
    for (auto* r : parts_->sections) r->rebuild();
  });

  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  // With horizontal scrolling off, the scroller asks for the full minimum width of its content. A
  // text that can neither wrap nor shrink would therefore widen the whole page.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->add(*column);
  page->pack_start(*scroller, true, true);
  return page;
}

// A reading held by the places console wins over the one from the conditions console. The list's
// cards ask here too, so card and detail show the same reading.
std::optional<HvConditions> LocationsScreen::conditionsOf(std::int64_t id) const {
  if (auto c = in_.places.conditionsFor(id)) return c;
  return in_.conditions ? in_.conditions->conditionsFor(id) : std::nullopt;
}

// The conditions console's own time comes first, then the clock passed in, then the system's.
// Cards and detail judge staleness by this one time, so they dim together.
tk::TimePoint LocationsScreen::conditionsNow() const {
  if (in_.conditions) return in_.conditions->now();
  return (in_.clock ? *in_.clock : tk::Clock::system()).now();
}

// Expects the place the page was built for: its id is not checked against detailId, and the
// sections look up that earlier id by themselves.
void LocationsScreen::refreshDetail(const SavedLocation& place) {
  for (auto* r : parts_->sections) r->rebuild();
  // A place can move under the same id (an account sync): what is measured from its point follows.
  if (parts_->cells) parts_->cells->show(place);
  // The api is asked of the radar console again on each call and not remembered from when the page
  // was built.
  if (parts_->forecast && in_.radar) parts_->forecast->show(in_.radar->api(), place);
  for (auto* m : parts_->previews) m->follow(place);
}

Gtk::Widget* LocationsScreen::buildConditions(const SavedLocation& place) {
  const auto c = conditionsOf(place.id);
  // The section around this turns the null into an empty widget.
  if (!c) return nullptr;
  const auto now = conditionsNow();
  // Worked out once with the same time that the station line gets, so the dimming and the words
  // about the reading agree.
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
  // The temperature, the sky, the wind and the station are each optional; one that is missing is
  // left out and the rest close up.
  if (const auto t = c->temperatureLong()) {
    first->pack_start(*text(*t, classicSerif(22, 600, stale ? HvColors::neutral500() : HvColors::neutral100(), true),
                            {}, "place-conditions-temp"),
                      false, false);
  }
  if (c->sky) {
    auto* sky = text(*c->sky, classicStyle(15, 400, HvColors::neutral400()), {.ellipsize = true, .shrink = true});
    // Puts the smaller sky words level with the foot of the large temperature and not with its
    // middle.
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
  return refreshPlaceNow(RefreshTheme::of(*this), *c, conditionsNow());
}

Gtk::Widget* LocationsScreen::buildMapCard(const SavedLocation& place) {
  // Stays empty without a radar console; the card is then built with no radar layer passed to it.
  std::optional<PreviewRadar> radar;
  if (in_.radar) radar = previewRadarOf(*in_.radar, (in_.clock ? *in_.clock : tk::Clock::system()).now());
  auto card = refreshPlaceMapCard(RefreshTheme::of(*this), {.place = place,
                                                            .onOpen =
                                                                [this, id = place.id] {
                                                                  // The card is built once and can outlast changes to
                                                                  // its place, so a tap looks the place up afresh. If
                                                                  // it has been removed, the tap does nothing.
                                                                  const auto now = placeById(in_.places, id);
                                                                  if (now && in_.showOnMap) in_.showOnMap(*now);
                                                                },
                                                            .radar = radar,
                                                            .caption = parts_->forecastLine,
                                                            .basemap = in_.basemap});
  // Registered so that later moves and captions reach the map inside the card.
  parts_->previews.push_back(card.preview);
  return card.widget;
}

PreviewRadar previewRadarOf(const RadarConsole& radar, tk::TimePoint now) {
  // A single site's product gives way to the base reflectivity mosaic: the card is about the area.
  RadarProduct product = radar.product();
  // The product is a copy, so swapping it here leaves the radar screen's own choice as it is. A
  // product that is already a mosaic is kept.
  if (product.isSite()) {
    if (const auto* mosaic = radar.catalog().product("n0q")) {
      product = *mosaic;
    } else {
      // Used when the catalog has no entry for the mosaic: the copy is given the mosaic's slug,
      // label and shape by hand, so a tile address can still be formed.
      product.slug = "n0q";
      product.label = "Base reflectivity";
      product.shape = RadarShape::mosaic;
    }
  }
  // Worked out from the time passed in, so the preview gets the scan that was live when its card
  // was built.
  const auto scan = radar.catalog().liveScan(now);
  return {radar.radarTilesBase() + radarTileUrl(product, nullptr), {{"s", std::to_string(scan)}}};
}

}  // namespace hv
