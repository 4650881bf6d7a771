#pragma once
// The map's place search: a field that asks the backend after a pause in typing and drops its
// matches down under itself; a pick (or Enter for the first) hands a point and a zoom to the
// caller. The classic field also offers one position fix from the desktop. Only the reply to the
// latest request counts, and only while the field still holds that text with the focus.
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/api/api.h"
#include "app/data/geoclue/position_source.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/handles.h"

namespace tk {
class OverlayHost;
}

namespace hv {

class ShellBackGuard;

struct LocationSearchArgs {
  bool mapChrome = false;  // the refreshed pill; else the classic field
  HvApi& api;
  tk::Clock& clock;
  std::function<void(HvLatLng point, double zoom)> onPick;
  std::function<void()> onFocus;
  // "Use my location" (classic field only); none leaves the control out.
  PositionSource* position = nullptr;
};

class LocationSearch : public Gtk::Box {
 public:
  static constexpr auto kDebounce = std::chrono::milliseconds(220);
  static constexpr auto kMessageTime = std::chrono::seconds(6);
  static constexpr auto kFixLimit = std::chrono::seconds(20);
  static constexpr double kFixZoom = 9;

  // The colours follow the refreshed theme above the widget once it hangs in one.
  explicit LocationSearch(LocationSearchArgs args);
  ~LocationSearch() override;

  Gtk::Entry& field() { return *field_; }
  const std::vector<HvLocation>& results() const { return results_; }
  const std::optional<std::string>& message() const { return message_; }
  bool busy() const { return busy_; }
  bool dropDownShown() const;
  Gtk::Widget* dropDown() const { return dropDown_.get(); }

  void pick(const HvLocation& place);
  void clear();
  void useMyLocation();

 private:
  void typed();
  void search(std::string text);
  void say(std::string sentence);
  void showDropDown();
  void hideDropDown();
  void place();
  void rebuildDropDown();
  // The trailing control changes from inside its own tap (clear, "Use my location"): the widget
  // is replaced on a later loop turn, never under the event that reached it.
  void rebuildTrailing();
  void buildTrailing();
  void applyTheme();
  // Below a refreshed theme (not the classic look) the plain field takes the refreshed field look.
  bool refreshedField() const;
  tk::Color mutedInk() const;
  tk::Task<void> takeFix(std::shared_ptr<bool> alive);

  RefreshPalette palette_;
  LocationSearchArgs args_;
  Gtk::Entry* field_ = nullptr;
  tk::Surface* frame_ = nullptr;
  Gtk::Box* trailing_ = nullptr;
  Gtk::Box* leading_ = nullptr;
  Glib::RefPtr<Gtk::CssProvider> fieldStyle_;
  tk::Subscription themeWatch_;
  tk::SourcePtr trailingPending_;
  // Owned here and lent to the overlay host while shown.
  std::unique_ptr<tk::Surface> dropDown_;
  tk::OverlayHost* host_ = nullptr;
  // The back action closes the list while it is shown, before anything under it.
  std::unique_ptr<ShellBackGuard> back_;

  std::vector<HvLocation> results_;
  std::optional<std::string> message_;
  bool busy_ = false;
  bool picking_ = false;  // the text set by a pick or a fix is no query
  int seq_ = 0;
  tk::Timer debounce_, messageTimer_;
  tk::CancelToken request_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<sigc::connection> connections_;
};

}  // namespace hv
