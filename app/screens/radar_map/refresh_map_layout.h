#pragma once
// The radar map in the refreshed look, one state for both width classes: the wide form with
// its list panel and the narrow form with the list as a sheet over the map. The state (sheets,
// layers panel, status sheet, toast) outlives a crossing of the breakpoint.
#include <memory>
#include <optional>
#include <string>

#include "app/screens/radar_map/dark_map.h"
#include "app/screens/radar_map/map_layout_base.h"
#include "app/screens/radar_map/national_count.h"
#include "app/screens/radar_map/sheet_motion.h"
#include "app/screens/radar_map/sheet_states.h"
#include "app/widgets/map/shell_transport.h"
#include "toolkit/kit/shell_back.h"

namespace hv {

struct HvChaseScope;

struct RefreshMapState {
  bool layersOpen = false;
  std::optional<std::string> layersFocus;
  bool statusExpanded = false;
  std::optional<std::int64_t> lastWarningId;
  ListSheetState list;
  std::optional<std::string> toast;
  tk::Timer toastTimer;
  // The toast's time runs out whichever layout shows it then.
  tk::Notifier toastGone;
};

class RefreshMapLayout : public MapLayoutBase {
 public:
  RefreshMapLayout(const MapLayoutInputs& in, const MapLayoutParts& parts, std::shared_ptr<RefreshMapState> state);
  ~RefreshMapLayout() override;

  RefreshMapState& state() { return *state_; }
  KeyedStack& stack() { return *stack_; }
  void openList();
  void closeList();
  void openLayers(std::optional<std::string> focus = std::nullopt);
  void closeLayers();
  void showToast(std::string text);
  // A new top warning at the user's places opens the status sheet once.
  void noteWarning();
  ListHeights listHeights() const;

 protected:
  void sync() override;
  void restyle() override;
  Gtk::Widget& measured() override { return *stack_; }

 private:
  std::vector<Placed> wideElements(const RefreshPalette& p);
  std::vector<Placed> phoneElements(const RefreshPalette& p);
  void common(std::vector<Placed>& out, const RefreshPalette& p, double barHeight, tk::Position layersAt,
              tk::Insets pickerRoom = {});
  Placed menuBar(const RefreshPalette& p, double height);
  // The status sheet (at `sheetHeight`, 0 when unchanged) or the report button was laid out: the
  // button moves after this layout when it no longer stands clear above the sheet.
  void placeReportLater(double sheetHeight);
  tk::Position reportAt() const;
  Placed transport(const RefreshPalette& p, tk::Position at);
  Placed listSheet(const RefreshPalette& p, double height);
  Placed editStrip(const RefreshPalette& p, tk::Position at);
  void bindArranger();
  // Shares the warned place's warning: "<event> at <place> until <time>." and what to do.
  void tellFamily(const MapPlaceStatus& status, const HvAlert& alert);
  void noteNear();
  void syncBack();
  // Follows the chase scope above the layout once it is in the window.
  void watchChase();

  std::shared_ptr<RefreshMapState> state_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  DarkMap* dark_ = nullptr;
  tk::Surface* ground_ = nullptr;
  Gtk::Box* panelHead_ = nullptr;
  KeyedStack* stack_ = nullptr;
  NationalCount* panelCount_ = nullptr;
  NationalCount* sheetCount_ = nullptr;
  MapAlertPill* pill_ = nullptr;
  ShellTransport* transport_ = nullptr;
  SheetMotion listMotion_;
  std::unique_ptr<ShellBackGuard> layersBack_, listBack_, statusBack_;
  tk::Subscription menuSub_, placesSub_, darkSub_, arrangeSub_, toastSub_;
  tk::SourcePtr nearPending_;
  // The chase chip comes and goes with chase mode, not only at the next update.
  sigc::connection hierarchy_;
  HvChaseScope* chaseScope_ = nullptr;
  tk::Subscription chaseSub_;
  tk::SourcePtr chasePending_;
  bool chasePlaced_ = false;
  // The status sheet's height as last laid out (0: not yet): its content may need more than the
  // height reserved for it, and the report button stands above what it takes.
  double statusShown_ = 0;
  tk::SourcePtr statusPending_;
  // Where the report button goes above the sheet, from the last build.
  double reportBase_ = 0, reportGap_ = 0, reportReserved_ = 0, locateBottom_ = 0;
  tk::Position reportShownAt_;
};

}  // namespace hv
