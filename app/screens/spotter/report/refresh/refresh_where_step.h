#pragma once
// The refreshed where step. With a fix in an own report the spotter says which way and how far
// the event was from where they stood, over a small preview map; otherwise, or when asked, the
// where map places the point under a crosshair. While a fix is held the spotter can go from one
// to the other and back; the placed point stays until the direction, distance or hail choice
// changes.
#include <gtkmm/box.h>

#include <memory>
#include <optional>

#include "app/models/spotter_wizard/where_entry.h"
#include "app/screens/spotter/report/refresh/refresh_where_map.h"

namespace hv {

// The still map of the direction entry: the fix, the event and a line between, fitted to both.
class WherePreviewMap : public tk::Surface {
 public:
  WherePreviewMap(const RefreshPalette& p, HvReportWizard& wizard, std::shared_ptr<Basemap> basemap);
  ~WherePreviewMap() override;
  tk::map::MapView& map() { return *map_; }
  bool ready() const { return ready_; }
  std::string label() const;
  // Fits the camera to the fix and the event when either changed since the last fit.
  void fit();

 private:
  void paint(cairo_t* cr, const tk::map::Camera& camera);
  RefreshPalette palette_;
  HvReportWizard& wizard_;
  std::unique_ptr<tk::map::MapView> map_;
  std::shared_ptr<tk::map::PainterLayer> marks_;
  bool ready_ = false;
  bool fitted_ = false;
  std::optional<HvLatLng> lastFitted_;
  tk::Text* tag_ = nullptr;
  tk::Subscription readySub_, wizardSub_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class RefreshWhereStep : public Gtk::Box {
 public:
  RefreshWhereStep(const RefreshPalette& p, HvReportWizard& wizard, HvApi* api, bool wide, tk::Insets insets,
                   WhereMapServices services = {});
  ~RefreshWhereStep() override;

  // Which view shows: the direction entry or the where map (each none while the other shows).
  RefreshWhereMap* whereMap() const { return map_; }
  WherePreviewMap* preview() const { return preview_; }
  const HvDirectionEntry& entry() const { return entry_; }
  bool pinChosen() const { return pinChosen_; }

 private:
  bool entryAvailable() const { return !wizard_.relay() && wizard_.deviceFix().has_value(); }
  void show();
  void showLater();
  Gtk::Widget* buildVector();
  Gtk::Widget* buildControls();
  void change();

  RefreshPalette palette_;
  HvReportWizard& wizard_;
  HvApi* api_;
  bool wide_;
  tk::Insets insets_;
  WhereMapServices services_;
  bool pinChosen_ = false;
  HvDirectionEntry entry_;
  std::optional<bool> showingEntry_;
  Gtk::Widget* current_ = nullptr;
  RefreshWhereMap* map_ = nullptr;
  WherePreviewMap* preview_ = nullptr;
  tk::Notifier changed_;
  tk::Subscription wizardSub_;
  tk::SourcePtr showIdle_;
};

}  // namespace hv
