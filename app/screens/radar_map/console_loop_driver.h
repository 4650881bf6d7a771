#pragma once
// The loop transports drive the console's radar loop through this: playing and seeking go to
// the loop, engaging to the console, which also tells the layouts when either changes.
#include "app/state/radar/radar_console.h"
#include "app/widgets/map/loop_controls.h"

namespace hv {

class ConsoleLoopDriver final : public RadarLoopDriver {
 public:
  explicit ConsoleLoopDriver(RadarConsole& console) : console_(console) {}
  RadarLoopStatus loopStatus() const override { return console_.loop().status(); }
  std::optional<std::string> replayNote() const override { return console_.replayNote(); }
  bool transportShown() const override { return console_.transportShown(); }
  void engageLoop() override { console_.engageLoop(); }
  void toggleLoop() override { console_.loop().toggle(); }
  void seekLoop(int frame) override { console_.loop().seek(frame); }

 private:
  RadarConsole& console_;
};

}  // namespace hv
