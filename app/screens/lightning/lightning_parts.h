#pragma once
// The blocks the lightning layouts are made of, in the classic and the refreshed look. Each block
// is built once per layout and registers how it brings itself up to date with a new snapshot:
// the screen runs those on every notice of the console, so a tick changes texts and repaints
// charts in place instead of building widgets again.
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/models/icon_glyphs.h"
#include "app/models/lightning/lightning_view.h"
#include "app/state/lightning/lightning_console.h"
#include "app/theme/refresh_palette.h"

namespace hv {

class ProximityPlot;

// What one update reads.
struct LightningFrame {
  LightningConsole& console;
  std::shared_ptr<const LightningView> view;
};

// The in-place updates of one layout.
class LightningBinder {
 public:
  using Update = std::function<void(const LightningFrame&)>;
  void add(Update fn) { updates_.push_back(std::move(fn)); }
  void run(const LightningFrame& f) const {
    for (const auto& u : updates_) u(f);
  }

 private:
  std::vector<Update> updates_;
};

using LightningAction = std::function<void()>;

// Icon-font code points of these screens.
namespace lightning_glyph {
inline constexpr unsigned kAlarm = glyph::siren, kCheck = glyph::checkCircle, kUp = glyph::trendUp, kFlat = glyph::minus, kDown = glyph::trendDown,
                          kLive = glyph::pause, kPaused = glyph::play, kClose = glyph::close, kMenu = glyph::menu, kDevice = glyph::crosshair,
                          kPlace = glyph::mapPin, kCaret = glyph::caretDown, kBolt = glyph::lightning;
}

// -- Classic look.
Gtk::Widget* classicAlarmBanner(LightningBinder& b, LightningConsole& c, bool desktop);
Gtk::Widget* classicProximityPanel(LightningBinder& b, LightningConsole& c);
Gtk::Widget* classicNearestPanel(LightningBinder& b, LightningConsole& c);
Gtk::Widget* flashRateChart(LightningBinder& b, int height, bool middleLabel);
Gtk::Widget* energyHistogram(LightningBinder& b, int height);
Gtk::Widget* feedStatus(LightningBinder& b, bool withNote);
Gtk::Widget* cellTable(LightningBinder& b, LightningConsole& c);
Gtk::Widget* cellCards(LightningBinder& b, LightningConsole& c);
Gtk::Widget* livePill(LightningBinder& b, LightningConsole& c, bool glyphForm, int height);
Gtk::Widget* windowPicker(LightningBinder& b, LightningConsole& c, bool stretch, int height);
Gtk::Widget* radiusPicker(LightningBinder& b, LightningConsole& c, int height);
// Shown only while the selected cell is one of the snapshot's cells.
Gtk::Widget* cellFilterChip(LightningBinder& b, LightningConsole& c);
Gtk::Widget* sitePickerButton(LightningBinder& b, LightningConsole& c);
Gtk::Widget* siteBar(LightningBinder& b, LightningConsole& c);
Gtk::Widget* noHomeState(LightningAction onAdd);

// -- Refreshed look.
Gtk::Widget* closestStrikeCard(LightningBinder& b, const RefreshPalette& p);
Gtk::Widget* alarmStatusCard(LightningBinder& b, const RefreshPalette& p);
Gtk::Widget* refreshProximityPanel(LightningBinder& b, const RefreshPalette& p, bool wide);
Gtk::Widget* lightningControls(LightningBinder& b, const RefreshPalette& p, LightningConsole& c);
Gtk::Widget* lightningStats(LightningBinder& b, const RefreshPalette& p);
Gtk::Widget* refreshFlashRate(LightningBinder& b, const RefreshPalette& p, int height);
Gtk::Widget* refreshEnergy(LightningBinder& b, const RefreshPalette& p, int height);
Gtk::Widget* refreshCellList(LightningBinder& b, const RefreshPalette& p, LightningConsole& c);
Gtk::Widget* refreshFeedStatus(LightningBinder& b, const RefreshPalette& p);
Gtk::Widget* changePlaceChip(const RefreshPalette& p, LightningConsole& c);
Gtk::Widget* refreshNoHome(const RefreshPalette& p, LightningAction onAdd);

// The classic phone sheet and the refreshed sheet of places (the desktop's is a popover).
void openSiteSheet(Gtk::Widget& context, LightningConsole& c);
void openRefreshSitePicker(Gtk::Widget& context, LightningConsole& c);

}  // namespace hv
