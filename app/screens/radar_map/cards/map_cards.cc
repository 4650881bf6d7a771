/*
 * Turns the console's current selections into widgets for the map's slots. The card builders look
 * up the selected item when they are called and return null if nothing is selected or the feed no
 * longer holds it. The storm popup and the couplet card then subscribe to the console and take
 * newer copies, while the other cards are handed their data once, at building. What the slot
 * arguments lack, the spotter session and the photos, is captured by factories, and fillCardSlots
 * assigns the whole set.
 */
#include "app/screens/radar_map/cards/map_cards.h"

#include "app/data/settings/settings.h"
#include "app/screens/radar_map/cards/couplet_card.h"
#include "app/screens/radar_map/cards/lsr_card.h"
#include "app/screens/radar_map/cards/spotter_report_button.h"
#include "app/screens/radar_map/cards/spotter_report_card.h"
#include "app/screens/radar_map/cards/station_card.h"
#include "app/screens/radar_map/cards/storm_card.h"
#include "app/screens/radar_map/cards/storm_popup.h"
#include "app/screens/radar_map/menu_bar/map_top_bar.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

// The popup of the console's selected cell: a refresh of the feed hands the card the newer copy,
// and the layout the room left by its chrome.
class ConsoleStormPopup : public StormPopup, public MapRoomWidget {
 public:
  ConsoleStormPopup(RadarConsole& console, tk::map::MapView& map, const HvStormCell& cell, StormCard* card,
                    tk::Insets room)
      : StormPopup(map, cell, card, room), card_(card) {
    // The listener looks up the cell the card already shows, not the console's selection, so
    // selecting another storm cannot turn this popup into that storm's. A cell that has left the
    // feed keeps its last copy on show.
    sub_ = console.listen([this, &console] {
      if (const auto* now = console.storms().byId(card_->cell().stormId)) {
        // Card and popup each take the cell through their own setter, so both need the newer copy.
        // The card's copy also supplies the id for the next lookup.
        card_->setCell(*now);
        setCell(*now);
      }
    });
  }
  void keepWithin(tk::Insets room) override { setInsets(room); }

 private:
  // Not owned here: the managed card is created in buildStormPopup, and this pointer only lets the
  // listener reach it.
  StormCard* card_;
  tk::Subscription sub_;
};

// Opens the couplet's cell, only while the storm feed holds it: opening it selects it, and its
// storm card replaces the couplet's.
std::function<void(std::int64_t)> openCellOf(RadarConsole& console, const HvCouplet& couplet) {
  // An empty function means there is no cell to open, either because the couplet names no storm or
  // because the feed does not hold it.
  if (!couplet.stormId || !console.storms().byId(couplet.stormId)) return nullptr;
  // The console is captured by pointer and used at the tap, so it must outlive the card.
  return [c = &console](std::int64_t id) { c->openCell(id); };
}

// The card of the console's selected couplet: each scan hands it the couplet again, whose cell
// may have changed under the same couplet (a cell merged or split) or left the feed.
class ConsoleCoupletCard : public CoupletCard {
 public:
  ConsoleCoupletCard(RadarConsole& console, const HvCouplet& couplet, std::function<void()> close,
                     std::optional<double> width)
      : CoupletCard(couplet, HvSettings::displayUnits, std::move(close), openCellOf(console, couplet), width),
        key_(couplet.key()) {
    sub_ = console.listen([this, &console] {
      // The opener is worked out again with each accepted couplet, so it appears or goes as the
      // storm feed gains or loses the cell.
      const auto now = console.selectedCouplet();
      // Another selection or none: the layout takes this card away.
      if (now && now->key() == key_) setCouplet(*now, openCellOf(console, *now));
    });
  }

 private:
  // Taken once from the first couplet; it decides which later selections still belong to this
  // card.
  std::string key_;
  tk::Subscription sub_;
};

}  // namespace

Gtk::Widget* buildStormPopup(const MapSlotArgs& a) {
  const auto* cell = a.console.storms().byId(a.console.selectedStormId());
  if (!cell) return nullptr;
  auto* card = Gtk::make_managed<StormCard>(*cell, a.console.api(), a.close, a.width.value_or(300), a.console.clock());
  // The room callback is optional. Without one the popup starts with default insets until
  // keepWithin hands it others.
  return Gtk::make_managed<ConsoleStormPopup>(a.console, a.camera, *cell, card, a.room ? a.room() : tk::Insets{});
}

Gtk::Widget* buildCoupletCard(const MapSlotArgs& a) {
  auto couplet = a.console.selectedCouplet();
  if (!couplet) return nullptr;
  return Gtk::make_managed<ConsoleCoupletCard>(a.console, *couplet, a.close, a.width);
}

Gtk::Widget* buildStationCard(const MapSlotArgs& a) {
  const auto& s = a.console.selectedStation();
  if (!s) return nullptr;
  return Gtk::make_managed<StationCard>(*s, a.console.stationUnitLabel(), a.console.stationUnit(), a.close, a.width,
                                        a.console.stationSpeedUnit());
}

Gtk::Widget* buildLsrCard(const MapSlotArgs& a) {
  const auto* r = a.console.lsr().byId(a.console.selectedLsrId());
  if (!r) return nullptr;
  // The 24-hour choice and the time zone are left to the constructor's defaults: the published
  // setting and the local zone.
  return Gtk::make_managed<LsrCard>(*r, a.close, a.width, a.console.clock());
}

Gtk::Widget* buildSpotterReportCard(const MapSlotArgs& a) {
  const auto* r = a.console.spotterReports().byRef(a.console.selectedReportRef());
  if (!r) return nullptr;
  // The unit system is reduced to a flag here, so a later change of units shows only once the slot
  // is built again.
  return Gtk::make_managed<SpotterReportCard>(*r, a.close, a.width, a.console.clock(),
                                              HvSettings::displayUnits == HvUnitSystem::metric);
}

namespace {

// The card, held for as long as the box lives.
class SpotterPositionCardBox : public Gtk::Box {
 public:
  // The card is an object that exposes a widget, not a widget itself. Packing the widget alone
  // would let the card be destroyed as soon as the factory returned.
  explicit SpotterPositionCardBox(std::unique_ptr<SpotterPositionCard> card) : card_(std::move(card)) {
    pack_start(*Glib::wrap(card_->widget()), true, true);
  }

 private:
  std::unique_ptr<SpotterPositionCard> card_;
};

}  // namespace

MapSlots::Factory spotterPositionCardSlot(std::shared_ptr<SpotterPhotos> photos) {
  return [photos](const MapSlotArgs& a) -> Gtk::Widget* {
    const auto& selected = a.console.selectedSpotter();
    if (!selected) return nullptr;
    return Gtk::make_managed<SpotterPositionCardBox>(
        std::make_unique<SpotterPositionCard>(*selected, a.close, a.width, photos.get(), a.console.clock()));
  };
}

MapSlots::Factory reportButtonSlot(HvSpotterSession* session) {
  return [session](const MapSlotArgs& a) -> Gtk::Widget* {
    // The centre is read at building and stays the button's starting point, unlike the pill's,
    // which is read at the tap.
    const auto centre = a.console.viewCenter().value_or(HvLatLng{});
    return Gtk::make_managed<SpotterReportButton>(session, centre, a.compact);
  };
}

namespace {

// The pill while the session offers filing, nothing otherwise; it follows the session.
class OfferedReportPill : public Gtk::Box {
 public:
  OfferedReportPill(HvSpotterSession& session, RadarConsole& console) : session_(session), console_(console) {
    set_halign(Gtk::ALIGN_END);
    sub_ = session_.listen([this] { sync(); });
    sync();
  }

 private:
  void sync() {
    const bool offered = SpotterReportButton::offeredIn(&session_);
    // Only a change between offered and not offered goes further; other session news leaves the
    // pill alone.
    if (offered == bool(pill_)) return;
    // Taken out of the box at once but disposed of later, as the pill's own tap may have caused
    // this call.
    if (pill_) remove(*pill_), tk::disposeLater(pill_);
    pill_ = nullptr;
    if (offered) {
      pill_ = mapReportButton([this] {
        SpotterReportButton::openFrom(*this, session_, console_.viewCenter().value_or(HvLatLng{}));
      });
      pack_start(*pill_, false, false);
      // The pill can arrive long after the box was first shown, so it has to be shown itself.
      pill_->show_all();
    }
  }
  HvSpotterSession& session_;
  RadarConsole& console_;
  Gtk::Widget* pill_ = nullptr;
  tk::Subscription sub_;
};

}  // namespace

MapSlots::Factory reportPillSlot(HvSpotterSession* session) {
  return [session](const MapSlotArgs& a) -> Gtk::Widget* {
    if (!session) return nullptr;
    return Gtk::make_managed<OfferedReportPill>(*session, a.console);
  };
}

void fillCardSlots(MapSlots& slots, HvSpotterSession* session, std::shared_ptr<SpotterPhotos> photos) {
  slots.stormPopup = buildStormPopup;
  slots.coupletCard = buildCoupletCard;
  slots.stationCard = buildStationCard;
  slots.lsrCard = buildLsrCard;
  slots.spotterReportCard = buildSpotterReportCard;
  slots.spotterPositionCard = spotterPositionCardSlot(std::move(photos));
  // This slot takes the pill; the bar button from reportButtonSlot is not part of the set.
  slots.reportButton = reportPillSlot(session);
}

}  // namespace hv
