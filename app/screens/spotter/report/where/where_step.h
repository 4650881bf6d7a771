#pragma once
// The classic where step: the point is always placed on a map that moves under a fixed amber
// crosshair, in own and relayed reports alike, with the same placing rules as the refreshed where
// map. Around it the instruction pill, the square map buttons, the place card, for relays the
// relay bar, and on wide layouts tall enough the typed-coordinates entry. A short wide map area
// puts the card in a column at its left and the buttons in a row, without the pill.
#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <string>

#include "app/screens/spotter/report/where/coordinate_fields.h"
#include "app/screens/spotter/report/where/where_placer.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// The classic relay mark's letters: the first three characters of the name, in capitals.
std::string relayMarkLetters(const std::string& spotterName);

class ReportCoordinateEntry : public Gtk::Box {
 public:
  ReportCoordinateEntry(HvReportWizard& wizard, std::function<void(HvLatLng)> typed);
  Gtk::Entry& latitude() { return fields_.latitude(); }
  Gtk::Entry& longitude() { return fields_.longitude(); }
  const std::string& error() const { return fields_.error(); }
  void submit() { fields_.submit(); }

 private:
  void shown();
  tk::Text* caption_ = nullptr;
  tk::Text* help_ = nullptr;
  tk::Text* errorText_ = nullptr;
  WhereCoordinateFields fields_;
};

class WhereStep : public Gtk::Box {
 public:
  static constexpr int kEntryMinHeight = 420;  // the step's height for the entry
  static constexpr int kRowMinWidth = 480;     // relay bar in one row; side arrangement
  static constexpr int kSideMaxHeight = 320;   // map areas at most this high go side by side

  WhereStep(HvReportWizard& wizard, HvApi* api, bool wide, WhereMapServices services = {});
  ~WhereStep() override;

  WherePlacer& placer() { return *placer_; }
  tk::map::MapView& map() { return placer_->map(); }
  ReportCoordinateEntry* entry() const { return entry_; }
  bool sideArrangement() const { return side_; }
  bool relayRow() const { return relayRow_; }

 protected:
  void on_size_allocate(Gtk::Allocation& a) override;

 private:
  Gtk::Widget* buildToggle();
  Gtk::Widget* buildCard();
  void arrange();
  void paintMarks(cairo_t* cr, const tk::map::Camera& camera);

  HvReportWizard& wizard_;
  HvApi* api_;
  bool wide_;
  WhereMapServices services_;
  std::unique_ptr<WherePlacer> placer_;
  tk::Notifier wizardChanged_;
  tk::Subscription wizardSub_;
  Gtk::Box* relayBar_ = nullptr;
  Gtk::Overlay* stack_ = nullptr;
  Gtk::Widget* pill_ = nullptr;
  Gtk::Box* buttons_ = nullptr;
  Gtk::Widget* cardHolder_ = nullptr;
  ReportCoordinateEntry* entry_ = nullptr;
  bool side_ = false, relayRow_ = false, entryWanted_ = false;
  int cardWidth_ = -1;
  tk::SourcePtr arrangeIdle_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hv
