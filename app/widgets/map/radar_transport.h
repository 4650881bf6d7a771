#pragma once
// The classic strip for the radar loop: play and pause, a slider over the frames, the time of
// the frame shown (or "Now") with the loop's span, and the replay note while the map shows a
// past moment. It reads and drives the loop through RadarLoopDriver; its owner calls update()
// whenever the console notifies, and the strip changes in place.
#include <optional>
#include <string>

#include "app/widgets/map/loop_controls.h"
#include "toolkit/kit/widgets.h"

namespace hv {

// "21:05Z" in UTC; empty without a time.
std::string transportClock(std::optional<tk::TimePoint> t);
// "Loading 3/12…" while an open loop is still loading, else "last 60 min".
std::string transportSpan(const RadarLoopStatus& s);

class RadarTransport : public tk::Surface {
 public:
  RadarTransport(RadarLoopDriver& loop, bool compact);
  void update();

  // What the strip shows (for tests and the accessible tree).
  int sliderValue() const { return slider_->value(); }
  int sliderMax() const { return slider_->max(); }
  bool sliderEnabled() const { return slider_->enabled(); }
  std::string timeText() const;
  std::string spanText() const;
  std::string replayText() const;

 private:
  RadarLoopDriver& loop_;
  LoopPlayButton* play_ = nullptr;
  LoopSlider* slider_ = nullptr;
  tk::Text* time_ = nullptr;
  tk::Text* span_ = nullptr;
  tk::Text* replay_ = nullptr;
};

}  // namespace hv
