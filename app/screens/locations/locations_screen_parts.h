#pragma once
// What the places destination's files share: the parts a layout keeps to update in place, a
// place's card, and the lookups and text styles of the list and the detail.
#include <gtkmm/entry.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/icon_glyphs.h"
#include "app/screens/locations/location_map_preview.h"
#include "app/screens/locations/locations_screen.h"
#include "app/screens/locations/place_forecast.h"
#include "app/screens/locations/place_storm_cells.h"
#include "app/screens/settings/place_sections.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/widgets.h"

namespace hv {

namespace locations_detail {

inline constexpr unsigned kCheck = glyph::check, kTrash = glyph::trash, kStar = glyph::star, kWarningGlyph = glyph::warning, kCalm = glyph::checkCircle, kBack = glyph::caretLeft, kMenu = glyph::menu,
                   kPlus = glyph::plus, kSearch = glyph::search, kGrip = glyph::grip;
inline constexpr Color kAlarmRed{HvSignificance::warningRed};

std::optional<SavedLocation> placeById(const LocationsConsole& places, std::int64_t id);

std::vector<ScopedAlert> alertsOf(const AlertsConsole& alerts, const SavedLocation& p);

// "Tornado Warning · until 6:00 PM (+1 more)".
std::string topAlertLine(const std::vector<ScopedAlert>& list);

tk::Text* text(const std::string& s, tk::TextStyle style, tk::TextOptions o = {}, std::string key = {});

tk::Text* refreshNoteKeyed(const RefreshPalette& p, const std::string& s, std::string key);

tk::TextStyle classicStyle(double size, int weight, Color c);
// A classic header bar: the surface colour with a rule along its bottom; `height` fixes it.
tk::Surface* classicHeaderBar(Gtk::Widget* content, std::string key, std::optional<double> height = std::nullopt,
                              tk::Insets padding = {12, 8, 16, 8});

// The classic look's serif (names, figures).
tk::TextStyle classicSerif(double size, int weight, Color c, bool tabular = false);

}  // namespace locations_detail

struct LocationsScreen::Parts {
  // The detail's place and what follows it in place while it stays shown.
  std::optional<std::int64_t> detailId;
  std::vector<tk::Rebuild*> sections;
  PlaceStormCells* cells = nullptr;
  PlaceForecastScope* forecast = nullptr;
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

// A place's card and, while the list is being edited, its remove button to the left of it.
class LocationsScreen::CardRow : public Gtk::Box {
 public:
  CardRow() : Glib::ObjectBase("HvPlaceCardRow"), Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10) {
    slot_ = Gtk::make_managed<CardSlot>();
    pack_end(*slot_, true, true);
  }
  CardSlot& slot() { return *slot_; }
  // Replaces the button, or takes it away with none.
  void setRemove(Gtk::Widget* remove) {
    if (remove_) {
      // Its own tap may be what asked for the change.
      Gtk::Box::remove(*remove_);
      tk::disposeLater(remove_);
    }
    remove_ = remove;
    if (remove_) {
      pack_start(*remove_, false, false);
      remove_->show_all();
    }
  }

 private:
  CardSlot* slot_ = nullptr;
  Gtk::Widget* remove_ = nullptr;
};

}  // namespace hv
