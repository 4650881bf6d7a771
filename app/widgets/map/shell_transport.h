#pragma once
// The refreshed look's floating loop transport: play and pause, the frame slider and the time
// of the frame (or "Now", or how many frames have loaded), with the replay note under it. Its
// owner calls update() when the console notifies; the strip changes in place.
#include <optional>
#include <string>

#include "app/models/local_time.h"
#include "app/theme/refresh_palette.h"
#include "app/widgets/map/loop_controls.h"

namespace hv {

// "Loading 3 of 12" while an open loop loads, "Now" at the newest frame, else the frame's local
// time in the clock style (empty without one).
std::string shellTransportLabel(const RadarLoopStatus& s, bool clock24, const HvTimeZone& zone);

class ShellTransport : public Gtk::Box {
 public:
  // `clock24` none: the 24-hour setting as the settings publish it, read on every update.
  // `behind`: the map the transport floats over, blurred under its glass.
  ShellTransport(const RefreshPalette& p, RadarLoopDriver& loop, std::optional<bool> clock24 = std::nullopt,
                 HvTimeZone zone = HvTimeZone::local(), GtkWidget* behind = nullptr);
  void update();

  std::string label() const { return label_; }
  int sliderValue() const { return slider_->value(); }
  int sliderMax() const { return slider_->max(); }
  bool sliderEnabled() const { return slider_->enabled(); }
  std::string noteText() const;

 private:
  RefreshPalette palette_;
  RadarLoopDriver& loop_;
  std::optional<bool> clock24_;
  HvTimeZone zone_;
  std::string label_;
  LoopPlayButton* play_ = nullptr;
  LoopSlider* slider_ = nullptr;
  tk::Text* time_ = nullptr;
  tk::Text* note_ = nullptr;
};

}  // namespace hv
