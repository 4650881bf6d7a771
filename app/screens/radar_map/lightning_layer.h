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
  // Between pops the fade is repainted as often as it moves by one step of an 8-bit alpha over
  // the feed's time to live (2.35 s for 600 s), and no more often than every 100 ms.
  static tk::Duration fadeStep(tk::Duration ttl);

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
  bool popping(const HvFlash& f, tk::TimePoint now) const;
  bool popping() const;
  // Where a flash is drawn at time t, at the largest its pop makes it; none when it is not drawn.
  std::optional<tk::map::ScreenBox> boxOf(const HvFlash& f, tk::TimePoint t, const tk::map::Camera& camera) const;
  std::vector<tk::map::ScreenBox> boxes(bool poppingOnly) const;
  void damage(const std::vector<tk::map::ScreenBox>& boxes);
  void syncFrames();

  const LightningFeed& feed_;
  tk::Clock& clock_;
  std::optional<tk::TimePoint> replayAt_;
  tk::Subscription feedWatch_;
  std::vector<const HvFlash*> order_;  // reused each paint
  static constexpr std::size_t kSprites = 1024;
  tk::map::SpriteCache sprites_{kSprites};  // glowing bolts by size, blur and heat
  std::pair<std::uint32_t, std::uint32_t> spriteColours_{0, 0};
  static constexpr std::size_t kMostBoxes = 400;
  tk::Timer fadeTimer_;
  std::vector<tk::map::ScreenBox> drawnBoxes_, popBoxes_;  // of the last paint, of the last frame
  int drawn_ = 0;
};

}  // namespace hv
