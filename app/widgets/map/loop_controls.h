#pragma once
// What both looks' loop transports share: the loop's status as the console reports it, the
// least the transports need of the console and its loop, where the slider stands, and the
// painted frame slider itself.
#include <gtkmm/eventbox.h>

#include <optional>
#include <string>

#include "app/theme/palette.h"
#include "toolkit/kit/widgets.h"
#include "app/models/radar/loop_status.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// What a transport needs of the radar console and its loop, and no more.
class RadarLoopDriver {
 public:
  virtual ~RadarLoopDriver() = default;
  virtual RadarLoopStatus loopStatus() const = 0;
  // The replay sentence, or none while the map is live.
  virtual std::optional<std::string> replayNote() const = 0;
  // Radar on, one radar, a playable loop, not dismissed.
  virtual bool transportShown() const = 0;
  virtual void engageLoop() = 0;
  virtual void toggleLoop() = 0;
  virtual void seekLoop(int frame) = 0;
};

// A closed loop stands at its last frame and reads as live.
struct LoopPosition {
  int last = 0;      // the slider's maximum
  int position = 0;  // the slider's value
  bool live = true;
};
LoopPosition loopPosition(const RadarLoopStatus& s);

// Once every frame is in and the service lacked some scans: how many the loop plays.
std::optional<int> loopScansKept(const RadarLoopStatus& s);

struct LoopSliderLook {
  Color track, thumb, disabledThumb;
  double thumbRadius = 5.5, trackHeight = 3, halo = 14;
};

// A slider over the loop's frames, one step a frame. Pressing or dragging engages the loop and
// seeks to the frame under the pointer, once per frame crossed; with fewer than two frames it
// is disabled.
class LoopSlider : public Gtk::EventBox {
 public:
  LoopSlider(RadarLoopDriver& loop, LoopSliderLook look);
  void set(int value, int last, const std::string& spokenValue, LoopSliderLook look);
  int value() const { return value_; }
  int max() const { return last_; }
  bool enabled() const { return last_ >= 1; }

 protected:
  bool on_button_press_event(GdkEventButton* e) override;
  bool on_motion_notify_event(GdkEventMotion* e) override;
  bool on_button_release_event(GdkEventButton* e) override;

 private:
  void seekAt(double x);
  RadarLoopDriver& loop_;
  LoopSliderLook look_;
  tk::Painted* paint_;
  int value_ = 0, last_ = 0;
  bool dragging_ = false;
  int lastSeek_ = -1;
};

struct LoopPlayLook {
  double diameter;
  Color fill = tk::kTransparent;
  Color ring = tk::kTransparent;
  double ringWidth = 0;
  Color ink;
  double iconSize;
};

// Play or pause in a circle centred in its tap target. A tap engages the loop, then toggles it;
// announced as a toggle that is on while playing.
class LoopPlayButton : public tk::Surface {
 public:
  LoopPlayButton(RadarLoopDriver& loop, double targetWidth, double targetHeight, std::string key);
  void set(bool playing, LoopPlayLook look, const std::string& label);

 private:
  std::string key_;
  bool playing_ = false;
  LoopPlayLook look_{};
};

}  // namespace hv
