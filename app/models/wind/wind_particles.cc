/*
 * Moves particles through a wind grid and turns their recent positions into line segments, with a
 * still streamline drawing as the alternative. A grid and a view must both be set before step
 * moves anything, and they may arrive in either order. Positions are kept in world pixels at the
 * view's zoom and become view pixels only while painting, when the origin is taken off, so a pan
 * needs no change to the trails. step advances or respawns particles, and paintInto then reads
 * that state without changing it.
 */
#include "app/models/wind/wind_particles.h"

#include <algorithm>
#include <cmath>

namespace hv {

WindSegments::WindSegments() {
  for (auto& s : slots) s = FloatBuffer(256);
}

void WindSegments::clear() {
  for (auto& s : slots) s.clear();
}

std::size_t WindSegments::segmentCount() const {
  std::size_t n = 0;
  // Four floats make one segment.
  for (const auto& s : slots) n += s.size() / 4;
  return n;
}

const WindStrokeStyle& windStrokeStyle(bool still) {
  static const WindStrokeStyle animated{{0.16, 0.36, 0.62, 0.9}, 1.5};
  static const WindStrokeStyle stillStyle{{0.42, 0.6, 0.78, 0.95}, 1.3};
  return still ? stillStyle : animated;
}

int windParticleCount(double width, double height) {
  // Written as a negated test so that a NaN size also gives 0. An 800 by 600 view gives 480000 /
  // 380, so 1263 particles.
  if (!(width > 0) || !(height > 0)) return 0;
  return static_cast<int>(std::clamp(std::round(width * height / 380), 150.0, 2000.0));
}

// The speed is 2.6 at zoom 4 and grows by 35% per zoom level, so 3.51 at zoom 5, until a bound
// stops it.
double windPixelsPerMs(double zoom) { return std::clamp(2.6 * std::pow(1.35, zoom - 4), 1.2, 24.0); }

WindParticles::WindParticles() : random_(std::random_device{}()) {}

bool WindParticles::read(int i, double x, double y) {
  // sample_ is scratch space shared by all particles. On failure the particle's old wind values
  // stay as they were, so callers must mark it dead.
  if (!grid_ || !view_ || !grid_->sampleInto(sample_, view_->lonAt(x), view_->latAt(y))) return false;
  u_[i] = static_cast<float>(sample_.u);
  v_[i] = static_cast<float>(sample_.v);
  speed_[i] = static_cast<float>(std::hypot(sample_.u, sample_.v));
  return true;
}

void WindParticles::kill() {
  std::fill(alive_.begin(), alive_.end(), 0);
  std::fill(valid_.begin(), valid_.end(), 0);
}

void WindParticles::setGrid(std::shared_ptr<const WindGrid> grid) {
  grid_ = std::move(grid);
  if (!grid_ || !view_) {
    kill();
    return;
  }
  // Rereads the wind under each head at once, so the next paint already bands by the new grid's
  // speeds. Trails survive where the new grid has wind.
  for (int i = 0; i < count_; ++i) {
    if (alive_[i] && !read(i, headX(i), headY(i))) {
      alive_[i] = 0;
      valid_[i] = 0;
    }
  }
}

void WindParticles::resize(int n) {
  if (n == count_) return;
  // Particles below keep stay as they are. Growing from 150 to 200 zeroes positions 1500 to 1999
  // of the ring arrays, and the new particles start dead until step spawns them.
  const std::size_t keep = static_cast<std::size_t>(std::min(n, count_));
  auto fit = [&](auto& v, std::size_t per) {
    v.resize(static_cast<std::size_t>(n) * per);
    std::fill(v.begin() + static_cast<std::ptrdiff_t>(keep * per), v.end(), 0);
  };
  fit(xs_, kTrail), fit(ys_, kTrail);
  fit(head_, 1), fit(valid_, 1), fit(alive_, 1);
  fit(age_, 1), fit(life_, 1), fit(u_, 1), fit(v_, 1), fit(speed_, 1);
  count_ = n;
}

void WindParticles::setView(const WindView& view) {
  const std::optional<WindView> old = view_;
  view_ = view;
  // World pixels double with each zoom level, so going from zoom 5 to 6 gives f = 2. A pan at the
  // same zoom skips this.
  if (old && old->zoom != view.zoom) {
    // Cut every trail to its scaled head, so no trail streaks across the screen.
    const double f = std::exp2(view.zoom - old->zoom);
    for (int i = 0; i < count_; ++i) {
      if (!alive_[i]) continue;
      // Both coordinates are read before head_ is reset, because headX and headY look up the ring
      // through it.
      const float x = static_cast<float>(headX(i) * f), y = static_cast<float>(headY(i) * f);
      head_[i] = 0;
      valid_[i] = 1;
      xs_[i * kTrail] = x;
      ys_[i * kTrail] = y;
    }
  }
  resize(windParticleCount(view.width, view.height));
}

bool WindParticles::placeAt(int i, double x, double y) {
  // The index is tested before read, which would write outside the arrays otherwise.
  if (i < 0 || i >= count_ || !read(i, x, y)) {
    if (i >= 0 && i < count_) alive_[i] = valid_[i] = 0;
    return false;
  }
  head_[i] = 0;
  valid_[i] = 1;
  xs_[i * kTrail] = static_cast<float>(x);
  ys_[i * kTrail] = static_cast<float>(y);
  alive_[i] = 1;
  age_[i] = 0;
  // A random life of 1.2 to 3.6 s keeps particles placed together from expiring together.
  life_[i] = static_cast<float>(1.2 + 2.4 * unit_(random_));
  return true;
}

void WindParticles::spawn(int i) {
  // When ten random points all lack wind, the particle stays dead and step tries again next time.
  for (int t = 0; t < 10; ++t) {
    const double x = view_->originX + unit_(random_) * view_->width;
    const double y = view_->originY + unit_(random_) * view_->height;
    if (placeAt(i, x, y)) return;
  }
}

void WindParticles::step(double dt) {
  if (!grid_ || !view_ || count_ == 0) return;
  dt = std::clamp(dt, 0.0, kMaxStep);
  const double k = windPixelsPerMs(view_->zoom);
  const double x0 = view_->originX - kEdge, x1 = view_->originX + view_->width + kEdge;
  const double y0 = view_->originY - kEdge, y1 = view_->originY + view_->height + kEdge;
  for (int i = 0; i < count_; ++i) {
    if (alive_[i]) {
      age_[i] += static_cast<float>(dt);
      if (age_[i] <= life_[i]) {
        // World y grows down the screen, so v is subtracted. At zoom 4, a u of 10 over 0.033 s
        // moves the head 0.86 px.
        const double x = headX(i) + k * dt * u_[i], y = headY(i) - k * dt * v_[i];
        // read comes last and also stores the wind that the next step will use.
        if (x >= x0 && x <= x1 && y >= y0 && y <= y1 && read(i, x, y)) {
          head_[i] = static_cast<std::uint8_t>((head_[i] + 1) % kTrail);
          valid_[i] = static_cast<std::uint8_t>(std::min<int>(valid_[i] + 1, kTrail));
          xs_[i * kTrail + head_[i]] = static_cast<float>(x);
          ys_[i * kTrail + head_[i]] = static_cast<float>(y);
          continue;
        }
      }
    }
    // Reached by particles that were dead, expired, left the edge or lost the wind; each gets a
    // new start within the same step.
    alive_[i] = valid_[i] = 0;
    spawn(i);
  }
}

int WindParticles::liveCount() const {
  return static_cast<int>(std::count(alive_.begin(), alive_.end(), std::uint8_t{1}));
}

void WindParticles::paintInto(WindSegments& segments) const {
  segments.clear();
  if (!view_) return;
  const double ox = view_->originX, oy = view_->originY;
  for (int i = 0; i < count_; ++i) {
    const int n = valid_[i];
    if (!alive_[i] || n < 2) continue;
    const int band = windBandOf(speed_[i]);
    // Adding kTrail keeps the index from going negative: head 2 with 5 valid points starts at slot
    // 8, then runs 9, 0, 1, 2.
    int at = (head_[i] - (n - 1) + kTrail) % kTrail;  // the oldest
    for (int s = 1; s < n; ++s) {
      const int next = (at + 1) % kTrail;
      // Levels rise towards the head. A full trail runs from 0 to 3, while a trail of 3 points
      // uses level 3 throughout.
      const int level = std::clamp((s - n + 10) * 4 / 10, 0, kWindLevels - 1);
      segments.add(band, level, xs_[i * kTrail + at] - ox, ys_[i * kTrail + at] - oy, xs_[i * kTrail + next] - ox,
                   ys_[i * kTrail + next] - oy);
      at = next;
    }
  }
}

void windStreamlinesInto(WindSegments& segments, const WindGrid* grid, const WindView& view) {
  segments.clear();
  if (!grid) return;
  WindSample s;
  auto sample = [&](double vx, double vy) {
    return grid->sampleInto(s, view.lonAt(view.originX + vx), view.latAt(view.originY + vy));
  };
  for (double sy = 17; sy < view.height; sy += 34) {
    for (double sx = 17; sx < view.width; sx += 34) {
      if (!sample(sx, sy)) continue;
      const double seedSpeed = std::hypot(s.u, s.v);
      const int band = windBandOf(seedSpeed);
      const double len = 2 + 0.1 * std::min(seedSpeed, 20.0);
      double x = sx, y = sy, hx = 0, hy = 0;
      int drawn = 0;
      for (int step = 0; step < 8; ++step) {
        // s holds the wind at the current point, left there by the last successful sample, so the
        // line bends with the field. Near calm ends it before the division by w.
        const double w = std::hypot(s.u, s.v);
        if (w < 0.05) break;
        const double ux = s.u / w, uy = -s.v / w;
        const double nx = x + len * ux, ny = y + len * uy;
        if (!sample(nx, ny)) break;
        segments.add(band, step * 4 / 8, x, y, nx, ny);
        hx = ux, hy = uy;
        x = nx, y = ny;
        ++drawn;
      }
      if (drawn >= 2) {
        // The two barbs are the backward heading turned by 30 degrees to either side, as 0.866 and
        // 0.5 are its cosine and sine.
        constexpr double c = 0.866, sn = 0.5, head = 4.5;
        const double bx = -hx, by = -hy;  // back along the last heading
        for (double turn : {sn, -sn}) {
          const double rx = bx * c - by * turn, ry = bx * turn + by * c;
          segments.add(band, 3, x, y, x + head * rx, y + head * ry);
        }
      }
    }
  }
}

std::optional<double> WindStepThrottle::frame(std::int64_t elapsedUs) {
  // A refused frame leaves lastUs_ alone, so its time counts in the next step: frames at 16, 32
  // and 48 ms give none, none and 0.048 s. A ticker that starts again from zero needs restart
  // first, or the gap is negative.
  if (elapsedUs - lastUs_ < kMinGapUs) return std::nullopt;
  const double dt = static_cast<double>(elapsedUs - lastUs_) / 1e6;
  lastUs_ = elapsedUs;
  return dt;
}

}  // namespace hv
