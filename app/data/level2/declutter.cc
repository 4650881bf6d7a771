#include "app/data/level2/declutter.h"

#include <cmath>
#include <functional>
#include <stdexcept>

#include <fmt/format.h>

#include "app/data/level2/radar_sweep.h"

namespace hv {

std::vector<std::string> Declutter::maskMoments() const {
  std::vector<std::string> out;
  if (cc) out.emplace_back("RHO");
  if (zdr) out.emplace_back("ZDR");
  if (phi) out.emplace_back("PHI");
  return out;
}

nlohmann::json Declutter::encode() const {
  auto opt = [](const std::optional<double>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
  return nlohmann::json::array({opt(cc), opt(dbz), keep, despeckle, opt(zdr), opt(phi)});
}

std::optional<Declutter> Declutter::decode(const nlohmann::json& v) {
  if (!v.is_array()) return std::nullopt;
  auto number = [&](std::size_t i) -> std::optional<double> {
    if (i >= v.size() || v[i].is_null()) return std::nullopt;
    if (!v[i].is_number()) throw std::invalid_argument(fmt::format("declutter item {} is not a number", i));
    return v[i].get<double>();
  };
  Declutter d;
  d.cc = number(0);
  d.dbz = number(1);
  auto keep = number(2);
  if (!keep) throw std::invalid_argument("declutter keep is missing");
  d.keep = *keep;
  if (v.size() <= 3 || !v[3].is_boolean()) throw std::invalid_argument("declutter despeckle is not a bool");
  d.despeckle = v[3].get<bool>();
  d.zdr = v.size() >= 5 ? number(4) : std::nullopt;
  d.phi = v.size() >= 6 ? number(5) : std::nullopt;
  return d;
}

std::string Declutter::toString() const {
  if (isOff()) return "Declutter.off";
  auto t = [](const std::optional<double>& v) { return v ? fmt::format("{}", *v) : std::string("-"); };
  return fmt::format("Declutter(cc>={}, zdr<={}, sd(phi)<={}, dbz>={}, keep>={}, despeckle: {})", t(cc), t(zdr),
                     t(phi), t(dbz), keep, despeckle);
}

std::size_t DeclutterHash::operator()(const Declutter& d) const {
  std::size_t h = 17;
  auto mix = [&h](std::size_t v) { h = h * 31 + v; };
  auto opt = [&](const std::optional<double>& v) { mix(v ? std::hash<double>()(*v) : 0x9e3779b9u); };
  opt(d.cc);
  opt(d.zdr);
  opt(d.phi);
  opt(d.dbz);
  mix(std::hash<double>()(d.keep));
  mix(d.despeckle);
  return h;
}

std::vector<std::uint8_t> phaseTextureMask(const RadarSweep& sweep, double sd) {
  const int gates = sweep.gates;
  std::vector<std::uint8_t> mask(std::size_t(RadarSweep::kSlots) * gates, 1);
  if (sweep.scale == 0 || !std::isfinite(sweep.scale)) return mask;
  const double limit = sd * sd;
  std::vector<double> value(gates);
  std::vector<std::uint8_t> valid(gates);
  for (int s = 0; s < RadarSweep::kSlots; ++s) {
    for (int g = 0; g < gates; ++g) {
      const unsigned c = sweep.code(s, g);
      valid[g] = c > 1;
      value[g] = valid[g] ? sweep.value(c) : 0.0;
    }
    for (int j = 0; j < gates; ++j) {
      if (!valid[j]) continue;
      int n = 0;
      double sum = 0, sq = 0;
      for (int l = std::max(0, j - 4); l <= std::min(j + 4, gates - 1); ++l) {
        if (!valid[l]) continue;
        double d = value[l] - value[j];
        // Bounded loops: values come from a finite code range, so a few turns at most.
        while (d > 180) d -= 360;
        while (d < -180) d += 360;
        ++n;
        sum += d;
        sq += d * d;
      }
      if (n >= 4) {
        const double mean = sum / n;
        if (sq / n - mean * mean > limit) mask[std::size_t(s) * gates + j] = 0;
      }
    }
  }
  return mask;
}

template <typename Pixel>
void despeckleTexture(std::span<Pixel> pixels, int width, int height) {
  if (width < 3 || height < 3 || pixels.size() < std::size_t(width) * height) return;
  const std::vector<Pixel> copy(pixels.begin(), pixels.begin() + std::size_t(width) * height);
  for (int y = 1; y < height - 1; ++y) {
    for (int x = 1; x < width - 1; ++x) {
      const std::size_t i = std::size_t(y) * width + x;
      if (copy[i] == 0) continue;
      int n = 0;
      for (int dy = -1; dy <= 1 && n < 2; ++dy) {
        for (int dx = -1; dx <= 1 && n < 2; ++dx) {
          if ((dx != 0 || dy != 0) && copy[i + std::ptrdiff_t(dy) * width + dx] != 0) ++n;
        }
      }
      if (n < 2) pixels[i] = 0;
    }
  }
}

template void despeckleTexture<std::uint32_t>(std::span<std::uint32_t>, int, int);
template void despeckleTexture<std::uint16_t>(std::span<std::uint16_t>, int, int);

GateReader::GateReader(const RadarSweep& sweep, const GateLookup& lookup, const std::optional<Declutter>& declutter,
                       const std::map<std::string, const RadarSweep*>& masks)
    : sweep_(sweep) {
  if (!declutter || declutter->isOff()) return;
  active_ = true;
  const bool ref = sweep.moment == "REF";
  const double S = sweep.scale, O = sweep.offset;
  if (ref && declutter->dbz) weakCode_ = static_cast<long>(std::ceil(*declutter->dbz * S + O));
  if (ref && std::isfinite(declutter->keep)) keepCode_ = static_cast<long>(std::ceil(declutter->keep * S + O));
  auto maskFor = [&](const char* name) -> const RadarSweep* {
    auto it = masks.find(name);
    if (it == masks.end() || it->second == nullptr) return nullptr;
    const RadarSweep* m = it->second;
    if (m->moment != name) return nullptr;
    if (m->cut != sweep.cut && std::abs(m->elevation() - sweep.elevation()) > 0.1) return nullptr;
    return m;
  };
  if (declutter->cc) {
    prepare(rho_, maskFor("RHO"), lookup);
    if (rho_.sweep) rho_.limit = static_cast<long>(std::ceil(*declutter->cc * rho_.sweep->scale + rho_.sweep->offset));
  }
  if (declutter->zdr) {
    prepare(zdr_, maskFor("ZDR"), lookup);
    if (zdr_.sweep) zdr_.limit = static_cast<long>(std::floor(*declutter->zdr * zdr_.sweep->scale + zdr_.sweep->offset));
  }
  if (declutter->phi) {
    prepare(phi_, maskFor("PHI"), lookup);
    if (phi_.sweep) phaseMask_ = phaseTextureMask(*phi_.sweep, *declutter->phi);
  }
}

void GateReader::prepare(MaskRule& rule, const RadarSweep* mask, const GateLookup& drawn) {
  if (mask == nullptr) return;
  rule.sweep = mask;
  rule.lookup = GateLookup::build(*mask);
  // The mask gate depends only on the drawn gate's centre distance, so it is looked up once per
  // drawn gate instead of once per pixel.
  rule.gateOfDrawnGate.resize(sweep_.gates, -1);
  for (int g = 0; g < sweep_.gates && g < static_cast<int>(drawn.centres.size()); ++g) {
    rule.gateOfDrawnGate[g] = rule.lookup.gateAt(drawn.centres[g]);
  }
}

int GateReader::codeAt(int slot, int gate) const {
  const long code = sweep_.code(slot, gate);
  if (code <= 1) return -1;
  if (!active_ || code >= keepCode_) return static_cast<int>(code);
  if (code < weakCode_) return -1;
  if (rho_.sweep) {
    const int mg = rho_.gateOfDrawnGate[gate];
    if (mg >= 0) {
      const long m = rho_.sweep->code(slot, mg);
      if (m > 1 && m < rho_.limit) return -1;
    }
  }
  if (zdr_.sweep) {
    const int mg = zdr_.gateOfDrawnGate[gate];
    if (mg >= 0) {
      const long m = zdr_.sweep->code(slot, mg);
      if (m > 1 && m > zdr_.limit) return -1;
    }
  }
  if (phi_.sweep) {
    const int mg = phi_.gateOfDrawnGate[gate];
    if (mg >= 0 && phaseMask_[std::size_t(slot) * phi_.sweep->gates + mg] == 0) return -1;
  }
  return static_cast<int>(code);
}

}  // namespace hv
