#pragma once
// The selected storm cell: name, motion, how long it has been tracked, the chance of each hazard
// now and, once the track has come, how each chance moved over the last hour. Both looks; the
// card follows the theme above it.
#include <gtkmm/box.h>

#include <functional>
#include <optional>
#include <string>

#include "app/data/api/api.h"
#include "app/models/settings/settings_values.h"
#include "app/screens/radar_map/cards/storm_history.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// One probability row: the label, a bar (no bins) or 30 columns (bins), and the value.
struct ProbRowArgs {
  std::string label;
  std::optional<double> value;
  double maximum = 100;
  tk::Color color;
  const RefreshPalette* palette = nullptr;  // none in the classic look
  std::optional<HistoryBins> bins;
};
Gtk::Widget* probRow(const ProbRowArgs& a);
// "35%", else "–" (classic) or "None" (refreshed).
std::string probText(std::optional<double> value, bool classic);

// The painters, drawn into a box of w × h: the bar's track and fill, and the histogram's columns.
void paintProbBar(cairo_t* cr, double w, double h, std::optional<double> value, double maximum, tk::Color fill,
                  tk::Color track);
void paintHistogram(cairo_t* cr, double w, double h, const HistoryBins& bins, double maximum, tk::Color fill,
                    tk::Color track);
// How tall a column of that value draws: value / maximum of 20 px, at least 1.5.
double histogramColumnHeight(double value, double maximum);

// "Rotation, and …" when alerted, else the severe sentence at 70 % or more, else none.
std::optional<std::string> stormHazardSentence(const HvStormCell& cell);
// Whole minutes since first seen; none without a first-seen time.
std::optional<long long> trackedMinutes(const HvStormCell& cell, tk::TimePoint now);

class StormCard : public Gtk::Box {
 public:
  StormCard(HvStormCell cell, HvApi& api, std::function<void()> close, double width = 300,
            tk::Clock& clock = tk::Clock::system());
  ~StormCard() override;

  // A newer copy of the same storm keeps the history; another storm clears it and loads again.
  void setCell(HvStormCell cell);
  const HvStormCell& cell() const { return cell_; }
  const StormHistoryLoader& history() const { return loader_; }

 private:
  void rebuild();
  Gtk::Widget* buildRefreshed(const RefreshPalette& p);
  Gtk::Widget* buildClassic();
  std::vector<ProbRowArgs> rows(const RefreshPalette* p) const;
  Gtk::Widget* rowsBlock(const RefreshPalette* p) const;

  HvStormCell cell_;
  std::function<void()> close_;
  double width_;
  tk::Clock& clock_;
  StormHistoryLoader loader_;
  tk::Subscription theme_;
  Gtk::Widget* shown_ = nullptr;
};

}  // namespace hv
