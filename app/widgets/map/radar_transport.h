#pragma once
// The classic strip for the radar loop: play and pause, a slider over the frames, the time of
// the frame shown (or "Now") with the loop's span, and the replay note while the map shows a
// past moment. It reads and drives the loop through RadarLoopDriver; its owner calls update()
// whenever the console notifies, and the strip changes in place.
#include <gtkmm/eventbox.h>

#include <optional>
#include <string>

#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/clock.h"

namespace hv {

struct RadarLoopStatus {
  bool open = false;     // the loop is showing
  bool playing = false;
  int index = 0;         // current frame
  int count = 0;         // frames
  int ready = 0;         // frames whose images are loaded
  std::optional<tk::TimePoint> frameTime;  // of the current frame, with at least one frame
  bool atNewest = true;  // live, or on the last frame
  int spanMinutes = 0;   // first to last frame, 0 with fewer than two
};

// What the strip needs of the radar console and its loop, and no more.
class RadarLoopDriver {
 public:
  virtual ~RadarLoopDriver() = default;
  virtual RadarLoopStatus loopStatus() const = 0;
  // The replay sentence, or none while the map is live.
  virtual std::optional<std::string> replayNote() const = 0;
  virtual void engageLoop() = 0;
  virtual void toggleLoop() = 0;
  virtual void seekLoop(int frame) = 0;
};

// "21:05Z" in UTC; empty without a time.
std::string transportClock(std::optional<tk::TimePoint> t);
// "Loading 3/12…" while an open loop is still loading, else "last 60 min".
std::string transportSpan(const RadarLoopStatus& s);

class RadarTransport : public tk::Surface {
 public:
  RadarTransport(RadarLoopDriver& loop, bool compact);
  void update();

  // What the strip shows (for tests and the accessible tree).
  int sliderValue() const { return value_; }
  int sliderMax() const { return last_; }
  bool sliderEnabled() const { return last_ >= 1; }
  std::string timeText() const;
  std::string spanText() const;
  std::string replayText() const;

 private:
  void seekAt(double x);
  RadarLoopDriver& loop_;
  RadarLoopStatus status_;
  int value_ = 0, last_ = 0;
  tk::Surface* play_ = nullptr;
  tk::Painted* slider_ = nullptr;
  Gtk::EventBox* sliderArea_ = nullptr;
  tk::Text* time_ = nullptr;
  tk::Text* span_ = nullptr;
  tk::Text* replay_ = nullptr;
  bool dragging_ = false;
  int lastSeek_ = -1;
};

}  // namespace hv
