/*
 * Merges rasters that share one pixel grid into a single colour image, pixel by pixel. Sources
 * that differ from the first raster in shape or coding are left out, and a lone remaining source
 * is simply coloured. In nearest mode the closest radar with a value wins; otherwise the largest
 * code wins, faded towards the lowest beam when beam profiles are there to judge height. Work
 * stays in codes until the last step, where the first raster's palette table turns them into
 * colours.
 */
#include "app/data/level2/sweep_combine.h"
#include "app/data/level2/sweep_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hv {

namespace {


// Pixels are paired by index and codes compared as bare numbers, so the box, size, scale, offset
// and bits must all be equal. Only `b` is tested for holding codes; the caller has already tested
// the first raster.
bool sameShape(const SweepRaster& a, const SweepRaster& b) {
  return b.isCodes && b.codeData && a.width == b.width && a.height == b.height && a.moment == b.moment &&
         a.scale == b.scale && a.offset == b.offset && a.bits == b.bits && a.north == b.north && a.south == b.south &&
         a.west == b.west && a.east == b.east;
}

// Views into the caller's rasters, valid only during the call. The two factors are rewritten for
// every row.
struct Source {
  const SweepRaster* raster;
  std::span<const std::uint16_t> codes;
  double ns = 0, perLon = 0;  // per row: north-south offset and the longitude factor
};

}  // namespace

std::string_view toString(SweepCombine mode) {
  return mode == SweepCombine::nearest ? "SweepCombine.nearest" : "SweepCombine.strongest";
}

std::optional<SweepRaster> combineSweepRasters(std::span<const SweepRaster> rasters,
                                               std::shared_ptr<std::vector<std::uint32_t>>& buffer,
                                               SweepCombine mode) {
  if (rasters.empty() || !rasters[0].isCodes || !rasters[0].codeData) return std::nullopt;
  const SweepRaster& first = rasters[0];
  const MomentPalette* palette = MomentPalette::forMoment(first.moment);
  if (palette == nullptr) return std::nullopt;
  const auto table = palette->lookup(first.bits, first.offset, first.scale);
  const int width = first.width, height = first.height;
  const std::size_t count = std::size_t(width) * height;
  if (first.codeData->size() < count) return std::nullopt;

  std::vector<Source> sources;
  for (const auto& r : rasters) {
    if (sameShape(first, r) && r.codeData->size() >= count) sources.push_back({&r, *r.codeData});
  }
  if (!buffer || buffer->size() != count) buffer = std::make_shared<std::vector<std::uint32_t>>(count);
  std::uint32_t* out = buffer->data();

  // The first raster's box, moment, elevation, site and times; a colour raster of no one radar.
  SweepRaster result = first;
  result.codeData.reset();
  result.beam.reset();
  result.isCodes = false;
  result.scale = 0;
  result.offset = 0;
  result.bits = 8;
  result.lat = 0;
  result.lon = 0;
  // The result shares the caller's buffer, so another call with the same buffer and size
  // overwrites the colours of this result.
  result.colors = buffer;

  if (sources.size() == 1) {
    for (std::size_t i = 0; i < count; ++i) out[i] = table[sources[0].codes[i]];
    return result;
  }

  const bool nearest = mode == SweepCombine::nearest;
  bool beams = !nearest;
  // Fading compares heights across sources, so one missing or empty beam profile switches the
  // whole image to the plain maximum.
  for (const auto& s : sources) beams = beams && s.raster->beam && s.raster->beam->scale != 0;

  const double yN = mercatorY(first.north), yS = mercatorY(first.south);
  const double e = (first.east - first.west) / width;
  const double metres = geo2::kMetresPerDegree;
  const int tableMax = static_cast<int>(table.size()) - 1;

  for (int k = 0; k < height; ++k) {
    const double phi = latFromMercatorY(yN + (yS - yN) / height * (k + 0.5));
    for (auto& s : sources) {
      const double pm = s.raster->lat;
      // Nearest mode only compares distances and can stay in degrees; the beam profile is indexed
      // by squared metres, so the other mode has to scale.
      s.ns = nearest ? phi - pm : (phi - pm) * metres;
      s.perLon = nearest ? std::cos((pm + phi) / 2 * kRadPerDeg) : std::cos((pm + phi) / 2 * kRadPerDeg) * metres;
    }
    const std::size_t rowStart = std::size_t(k) * width;
    for (int l = 0; l < width; ++l) {
      const std::size_t i = rowStart + l;
      auto dist2 = [&](const Source& s) {
        const double ew = (first.west + e / 2 - s.raster->lon + e * l) * s.perLon;
        return s.ns * s.ns + ew * ew;
      };
      if (nearest) {
        int code = 0;
        double best = 0;
        for (const auto& s : sources) {
          const int c = s.codes[i];
          // Codes 0 and 1 carry no value, so a close radar without a return does not hide a
          // farther one that has it.
          if (c <= 1) continue;
          const double d = dist2(s);
          if (code == 0 || d < best) {
            code = c;
            best = d;
          }
        }
        out[i] = code > 1 ? table[code] : 0;
        continue;
      }
      if (!beams) {
        int code = 0;
        for (const auto& s : sources) code = std::max<int>(code, s.codes[i]);
        out[i] = code > 1 ? table[code] : 0;
        continue;
      }
      // Lowest beam (smallest height) and strongest return (largest code), earlier on ties.
      int lowIdx = -1, strongIdx = -1;
      float lowH = 0, strongH = 0, lowW = 0, strongW = 0;
      int u = 0, v = 0;
      for (std::size_t m = 0; m < sources.size(); ++m) {
        const int c = sources[m].codes[i];
        if (c <= 1) continue;
        const BeamProfile& beam = *sources[m].raster->beam;
        const int step = beam.stepFor(dist2(sources[m]));
        const float h = beam.heights[step], w = beam.widths[step];
        if (lowIdx < 0 || h < lowH) {
          lowIdx = static_cast<int>(m);
          lowH = h;
          lowW = w;
          u = c;
        }
        if (strongIdx < 0 || c > v) {
          strongIdx = static_cast<int>(m);
          strongH = h;
          strongW = w;
          v = c;
        }
      }
      if (lowIdx < 0) {
        out[i] = 0;
        continue;
      }
      int code;
      // No fading is needed when the lowest beam also has the largest code.
      if (lowIdx == strongIdx || u >= v) {
        code = std::max(u, v);
      } else {
        const double delta = double(strongH) - lowH;
        const double W = (double(lowW) + strongW) / 2;
        // W is the mean width of the two beams. Up to one W of height difference the stronger code
        // stands; from two W on, the lower beam's code does.
        if (delta <= W) {
          code = v;
        } else if (W > 0) {
          const double s = (delta - W) / W;
          if (s < 1) {
            // Smooth step between the two: with delta 1500 and W 1000, s is 0.5 and q is 0.5, so
            // codes 100 (strong) and 60 (low) give 80.
            const double q = 1 - s * s * (3 - 2 * s);
            code = std::max(0, static_cast<int>(std::round(v * q + u * (1 - q))));
          } else {
            code = u;
          }
        } else {
          // Without a beam width there is nothing to scale the fade by, so the lower beam wins.
          code = u;
        }
      }
      out[i] = table[std::min(code, tableMax)];
    }
  }
  return result;
}

}  // namespace hv
