#pragma once
// The refreshed look's where map: the map moves under a fixed crosshair and the point being
// placed sits where the crosshair is. Around it an instruction, zoom buttons, "Back to my
// location" in own reports, a place card naming the point and the state of the spotter's own
// position, for relays a bar with the place search and the placing choice, and on wide layouts
// a typed-coordinates entry under the map. Every change of the report goes through the wizard.
#include <gtkmm/box.h>
#include <gtkmm/entry.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/screens/spotter/report/where/coordinate_fields.h"
#include "app/screens/spotter/report/where/where_placer.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// The typed-coordinates entry: its fields follow the placed point except while either holds the
// keyboard focus; a valid submission calls `typed`.
class RefreshCoordinateEntry : public Gtk::Box {
 public:
  RefreshCoordinateEntry(const RefreshPalette& p, HvReportWizard& wizard, std::function<void(HvLatLng)> typed);
  Gtk::Entry& latitude() { return fields_.latitude(); }
  Gtk::Entry& longitude() { return fields_.longitude(); }
  const std::string& error() const { return fields_.error(); }
  void submit() { fields_.submit(); }

 private:
  void shown();
  tk::Text* caption_ = nullptr;
  tk::Text* errorText_ = nullptr;
  WhereCoordinateFields fields_;
};

class RefreshWhereMap : public Gtk::Box {
 public:
  RefreshWhereMap(const RefreshPalette& p, HvReportWizard& wizard, HvApi* api, bool wide, std::function<void()> moved,
                  std::function<void()> direction, WhereMapServices services = {});
  ~RefreshWhereMap() override;

  WherePlacer& placer() { return *placer_; }
  tk::map::MapView& map() { return placer_->map(); }
  // Shown only on wide layouts at least 420 high; none before the first such layout.
  RefreshCoordinateEntry* entry() const { return entry_; }

 protected:
  void on_size_allocate(Gtk::Allocation& a) override;

 private:
  Gtk::Widget* buildRelayChips();
  Gtk::Widget* buildInstruction();
  Gtk::Widget* buildCard();
  void paintMarks(cairo_t* cr, const tk::map::Camera& camera);
  void runLocate();

  RefreshPalette palette_;
  HvReportWizard& wizard_;
  HvApi* api_;
  bool wide_;
  std::function<void()> moved_, direction_;
  WhereMapServices services_;
  std::unique_ptr<WherePlacer> placer_;
  tk::Notifier wizardChanged_;
  tk::Subscription wizardSub_;
  RefreshCoordinateEntry* entry_ = nullptr;
  bool entryWanted_ = false;
  tk::SourcePtr entryIdle_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hv
