#pragma once
// The map's lightning: each flash a small bolt that pops when it is first heard (growing, then
// settling), glows white-hot for the first part of the pop and fades over the feed's lifetime.
// During replay the flashes heard up to the replay moment are drawn without the pop. Bolt and
// glow are sprites (the glow pre-blurred) made from one bolt path built once.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/data/feeds/lightning/lightning_feed.h"
#include "toolkit/map/painter_layer.h"
#include "toolkit/map/sprites.h"

namespace hv {

struct BoltPop {
  double scale = 1;  // k
  double glow = 0;   // g
  bool hot() const { return glow > 0.6; }
};
// The pop of a flash heard `sinceHeard` ago; none (scale 1, no glow) from 900 ms on.
BoltPop boltPop(std::chrono::milliseconds sinceHeard);

class LightningLayer : public tk::map::AnimatedPainterLayer {
 public:
  static constexpr double kCull = 30;  // px outside the view a flash may lie and still be drawn
  static constexpr std::chrono::milliseconds kPop{900};

  // The feed outlives the layer. The clock gives "now" while live.
  explicit LightningLayer(const LightningFeed& feed, tk::Clock& clock = tk::Clock::system());
  ~LightningLayer() override;
  // None while live.
  void setReplayAt(std::optional<tk::TimePoint> at);
  std::optional<tk::TimePoint> replayAt() const { return replayAt_; }
  // Flashes the last paint drew (for tests).
  int drawn() const { return drawn_; }

 protected:
  void frame(std::int64_t elapsedUs) override;
  void screenChanged() override;

 private:
  void draw(cairo_t* cr, const tk::map::Camera& camera);

  const LightningFeed& feed_;
  tk::Clock& clock_;
  std::optional<tk::TimePoint> replayAt_;
  tk::Subscription feedWatch_;
  std::vector<const HvFlash*> order_;  // reused each paint
  static constexpr std::size_t kSprites = 1024;
  tk::map::SpriteCache sprites_{kSprites};  // glowing bolts by size, blur and heat
  std::pair<std::uint32_t, std::uint32_t> spriteColours_{0, 0};
  std::int64_t lastRepaintUs_ = -1;
  int drawn_ = 0;
};

}  // namespace hv
