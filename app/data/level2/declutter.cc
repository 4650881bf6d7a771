/*
 * Decides, gate by gate, which codes of a sweep are drawn, using thresholds on the sweep itself
 * and on other moments of the same scan. The GateReader constructor turns the thresholds into
 * integer code limits and maps each drawn gate to a mask gate through prepare. Then codeAt judges
 * a single gate, while readSlot judges a slot through judgeSlot, where markSlot first collects the
 * verdicts of the masks in hidden_ and vector comparisons finish the work. Both paths must give
 * the same answer, so a change to one rule has to be made in each. The despeckle pass is separate
 * and works on finished pixels.
 */
#include "app/data/level2/declutter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <type_traits>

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

// keep and despeckle must be present, while a missing or null threshold means that the rule is
// off, so a list that ends after four items still decodes.
std::optional<Declutter> Declutter::decode(const nlohmann::json& v) {
  if (!v.is_array()) return std::nullopt;
  // Thresholds travel as reals (encode writes them so); an integer means a list of another kind.
  auto real = [&](std::size_t i, const char* name) -> double {
    if (i >= v.size() || !v[i].is_number_float()) {
      throw std::invalid_argument(fmt::format("declutter {} is not a double", name));
    }
    return v[i].get<double>();
  };
  auto optionalReal = [&](std::size_t i, const char* name) -> std::optional<double> {
    if (i >= v.size() || v[i].is_null()) return std::nullopt;
    return real(i, name);
  };
  Declutter d;
  d.cc = optionalReal(0, "cc");
  d.dbz = optionalReal(1, "dbz");
  d.keep = real(2, "keep");
  if (v.size() <= 3 || !v[3].is_boolean()) throw std::invalid_argument("declutter despeckle is not a bool");
  d.despeckle = v[3].get<bool>();
  d.zdr = optionalReal(4, "zdr");
  d.phi = optionalReal(5, "phi");
  return d;
}

std::string Declutter::toString() const {
  if (isOff()) return "Declutter.off";
  auto t = [](const std::optional<double>& v) { return v ? fmt::format("{}", *v) : std::string("-"); };
  return fmt::format("Declutter(cc>={}, zdr<={}, sd(phi)<={}, dbz>={}, keep>={}, despeckle: {})", t(cc), t(zdr),
                     t(phi), t(dbz), keep, despeckle);
}

// Covers the same fields as operator==, so equal settings hash alike. An absent threshold mixes in
// a fixed constant in place of a value.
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

// For each gate, takes the variance of the phase over up to nine gates, four on either side, and
// hides the gate when it exceeds sd squared. Comparing variances avoids a square root per gate.
std::vector<std::uint8_t> phaseTextureMask(const RadarSweep& sweep, double sd) {
  const int gates = sweep.gates;
  std::vector<std::uint8_t> mask(std::size_t(RadarSweep::kSlots) * gates, 1);
  // Without a usable scale the codes give no phase values, so the mask keeps everything.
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
        // Differences from the centre gate are used because phase wraps: 359 and 1 differ by -358,
        // which becomes 2. Subtracting the same centre from each value leaves the variance
        // unchanged.
        double d = value[l] - value[j];
        // Bounded loops: values come from a finite code range, so a few turns at most.
        while (d > 180) d -= 360;
        while (d < -180) d += 360;
        ++n;
        sum += d;
        sq += d * d;
      }
      // The centre gate counts towards n. With fewer than four valid gates the spread is not
      // judged and the gate stays.
      if (n >= 4) {
        const double mean = sum / n;
        // Mean of squares minus square of the mean. Differences 0, 10, 20, 30 give 350 - 225 =
        // 125, so sd 10 (limit 100) hides the gate and sd 12 (limit 144) keeps it.
        if (sq / n - mean * mean > limit) mask[std::size_t(s) * gates + j] = 0;
      }
    }
  }
  return mask;
}

template <typename Pixel>
void despeckleTexture(std::span<Pixel> pixels, int width, int height) {
  if (width < 3 || height < 3 || pixels.size() < std::size_t(width) * height) return;
  // Neighbours are counted in an untouched copy; otherwise a pixel just cleared would lower the
  // count of the next ones and the result would depend on scan order.
  const std::vector<Pixel> copy(pixels.begin(), pixels.begin() + std::size_t(width) * height);
  // The border is skipped, so the eight neighbour reads stay inside the image.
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

// The template body lives in this source file, so each pixel type used elsewhere needs an explicit
// instantiation here.
template void despeckleTexture<std::uint32_t>(std::span<std::uint32_t>, int, int);
template void despeckleTexture<std::uint16_t>(std::span<std::uint16_t>, int, int);

namespace {

// Sixteen bytes of codes of type T, worked on together.
using Bytes = std::uint8_t __attribute__((vector_size(16)));
using Words = std::uint16_t __attribute__((vector_size(16)));
template <typename T>
using Lanes = std::conditional_t<sizeof(T) == 1, Bytes, Words>;
using HalfBytes = std::uint8_t __attribute__((vector_size(8)));

// Codes as stored: bytes, or big-endian 16-bit words.
template <typename T>
Lanes<T> loadCodes(const std::uint8_t* p) {
  Lanes<T> v;
  // memcpy because the codes may start at any address, with no 16-byte alignment.
  std::memcpy(&v, p, sizeof v);
  // Swaps the two bytes of each lane, which turns the stored big-endian words into numbers on a
  // little-endian machine.
  if constexpr (sizeof(T) == 2) v = (v << 8) | (v >> 8);
  return v;
}

// code < limit, lane by lane, for any limit: one beyond the codes' range answers the same for all.
template <typename T>
struct Below {
  Lanes<T> limit, always;
  explicit Below(long l) {
    constexpr long kMax = std::numeric_limits<T>::max();
    // The limit must fit the lane type. For bytes, 300 is clamped to 255 and always becomes all
    // ones, so even code 255 is below it; a negative limit becomes 0 and nothing is below it.
    const T lim = static_cast<T>(std::clamp(l, 0L, kMax)), all = static_cast<T>(l > kMax ? kMax : 0);
    for (std::size_t i = 0; i < 16 / sizeof(T); ++i) {
      limit[i] = lim;
      always[i] = all;
    }
  }
  Lanes<T> operator()(Lanes<T> c) const { return (Lanes<T>)(c < limit) | always; }
};

// A lane's verdict (all ones or zero) per gate as bytes.
template <typename T>
void orInto(std::uint8_t* out, Lanes<T> v) {
  if constexpr (sizeof(T) == 1) {
    Lanes<T> o;
    std::memcpy(&o, out, sizeof o);
    o |= v;
    std::memcpy(out, &o, sizeof o);
  } else {
    HalfBytes o;
    std::memcpy(&o, out, sizeof o);
    // Narrowing keeps the low byte of each lane, so 0xFFFF becomes 0xFF and eight word lanes fill
    // eight gate bytes.
    o |= __builtin_convertvector(v, HalfBytes);
    std::memcpy(out, &o, sizeof o);
  }
}

template <typename T>
Lanes<T> loadHidden(const std::uint8_t* p) {
  if constexpr (sizeof(T) == 1) {
    Lanes<T> v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    HalfBytes v;
    std::memcpy(&v, p, sizeof v);
    // Widening gives 0x00FF, not all ones, so the caller has to compare with zero before using the
    // result as a lane mask.
    return __builtin_convertvector(v, Lanes<T>);
  }
}

// At 16 gates a run fills at least one vector of bytes or two of words.
constexpr int kMinRun = 16;  // shorter runs of mask gates are read gate by gate

}  // namespace

// Keeps a reference to the sweep and pointers to the masks, so they must outlive the reader.
// Without active rules it returns early and the defaults let every code above 1 through.
GateReader::GateReader(const RadarSweep& sweep, const GateLookup& lookup, const std::optional<Declutter>& declutter,
                       const std::map<std::string, const RadarSweep*>& masks)
    : sweep_(sweep) {
  if (!declutter || declutter->isOff()) return;
  active_ = true;
  const bool ref = sweep.moment == "REF";
  const double S = sweep.scale, O = sweep.offset;
  // Rounding up gives the first code at or above the threshold: with scale 2 and offset 66, 10 dBZ
  // becomes 86 and a keep of 35 becomes 136. For other moments weakCode_ stays 0 and keepCode_
  // stays beyond any 16-bit code, so neither has an effect.
  if (ref && declutter->dbz) weakCode_ = static_cast<long>(std::ceil(*declutter->dbz * S + O));
  if (ref && std::isfinite(declutter->keep)) keepCode_ = static_cast<long>(std::ceil(declutter->keep * S + O));
  auto maskFor = [&](const char* name) -> const RadarSweep* {
    auto it = masks.find(name);
    if (it == masks.end() || it->second == nullptr) return nullptr;
    const RadarSweep* m = it->second;
    if (m->moment != name) return nullptr;
    // A mask from another cut is accepted only if its elevation is within 0.1 degrees, since it
    // has to describe the same air.
    if (m->cut != sweep.cut && std::abs(m->elevation() - sweep.elevation()) > 0.1) return nullptr;
    return m;
  };
  if (declutter->cc) {
    prepare(rho_, maskFor("RHO"), lookup, Test::below);
    // Codes below the limit are hidden, so it rounds up: 0.9 with scale 300 and offset -60.5 is
    // 209.5, limit 210, and code 209 is hidden.
    if (rho_.sweep) rho_.limit = static_cast<long>(std::ceil(*declutter->cc * rho_.sweep->scale + rho_.sweep->offset));
  }
  if (declutter->zdr) {
    prepare(zdr_, maskFor("ZDR"), lookup, Test::above);
    // Codes above the limit are hidden, so it rounds down; a code whose value equals the threshold
    // is kept.
    if (zdr_.sweep) zdr_.limit = static_cast<long>(std::floor(*declutter->zdr * zdr_.sweep->scale + zdr_.sweep->offset));
  }
  if (declutter->phi) {
    prepare(phi_, maskFor("PHI"), lookup, Test::texture);
    if (phi_.sweep) phaseMask_ = phaseTextureMask(*phi_.sweep, *declutter->phi);
  }
}

void GateReader::prepare(MaskRule& rule, const RadarSweep* mask, const GateLookup& drawn, Test test) {
  // With no usable mask rule.sweep stays null, which the readers take as a rule that is switched
  // off.
  if (mask == nullptr) return;
  rule.sweep = mask;
  rule.test = test;
  rule.lookup = GateLookup::build(*mask);
  // The mask gate depends only on the drawn gate's centre distance, so it is looked up once per
  // drawn gate instead of once per pixel.
  rule.gateOfDrawnGate.resize(sweep_.gates, -1);
  for (int g = 0; g < sweep_.gates && g < static_cast<int>(drawn.centres.size()); ++g) {
    rule.gateOfDrawnGate[g] = rule.lookup.gateAt(drawn.centres[g]);
  }
  const auto& map = rule.gateOfDrawnGate;
  for (int g = 0; g < sweep_.gates;) {
    if (map[g] < 0) {
      ++g;
      continue;
    }
    // A run grows while the mask gate advances by one per drawn gate. A mask with gates twice as
    // long maps to 0, 0, 1, 1 and so breaks into short pieces that end up in loose.
    int end = g + 1;
    while (end < sweep_.gates && map[end] == map[g] + (end - g)) ++end;
    if (end - g >= kMinRun) {
      rule.runs.push_back({g, end, map[g]});
    } else {
      for (int k = g; k < end; ++k) rule.loose.push_back(k);
    }
    g = end;
  }
}

bool GateReader::hides(const MaskRule& rule, int slot, int maskGate) const {
  if (rule.test == Test::texture) return phaseMask_[std::size_t(slot) * rule.sweep->gates + maskGate] == 0;
  const long m = rule.sweep->code(slot, maskGate);
  // Codes 0 and 1 carry no measurement, so they are no reason to hide the drawn gate.
  if (m <= 1) return false;
  return rule.test == Test::below ? m < rule.limit : m > rule.limit;
}

int GateReader::codeAt(int slot, int gate) const {
  const long code = sweep_.code(slot, gate);
  if (code <= 1) return -1;
  // Tested before the weak limit and the masks, so a strong echo is kept whatever they say.
  // judgeSlot follows the same precedence.
  if (!active_ || code >= keepCode_) return static_cast<int>(code);
  if (code < weakCode_) return -1;
  for (const MaskRule* rule : {&rho_, &zdr_, &phi_}) {
    if (rule->sweep == nullptr) continue;
    const int mg = rule->gateOfDrawnGate[gate];
    if (mg >= 0 && hides(*rule, slot, mg)) return -1;
  }
  return static_cast<int>(code);
}

// Sets hidden_ for the drawn gates whose mask gate in this slot hides them. T: the mask codes'
// width (bytes for the phase texture).
template <typename T>
void GateReader::markSlot(const MaskRule& rule, int slot) const {
  // The phase mask holds one byte per gate whatever the sweep's code width, so a texture rule must
  // be run with T as std::uint8_t.
  const std::uint8_t* row = rule.test == Test::texture ? phaseMask_.data() + std::size_t(slot) * rule.sweep->gates
                                                       : rule.sweep->slotCodes(slot).data();
  auto runs = [&](auto bad) {
    constexpr int kLanes = 16 / sizeof(T);
    for (const MaskRule::Run& run : rule.runs) {
      const std::uint8_t* in = row + std::size_t(run.maskFrom) * sizeof(T);
      int g = run.from;
      // Only full vectors that fit in the run are taken; the rest goes through hides, so nothing
      // outside the run is read or marked.
      for (; g + kLanes <= run.to; g += kLanes) {
        orInto<T>(hidden_.data() + g, bad(loadCodes<T>(in + std::size_t(g - run.from) * sizeof(T))));
      }
      for (; g < run.to; ++g) hidden_[g] |= hides(rule, slot, run.maskFrom + (g - run.from));
    }
  };
  const Lanes<T> one = Lanes<T>{} + 1;
  switch (rule.test) {
    case Test::below: {
      const Below<T> below(rule.limit);
      runs([&](Lanes<T> m) { return (Lanes<T>)(m > one) & below(m); });
      break;
    }
    case Test::above: {
      // m > limit: not below limit + 1.
      const Below<T> atMost(rule.limit + 1);
      runs([&](Lanes<T> m) { return (Lanes<T>)(m > one) & ~atMost(m); });
      break;
    }
    // The phase mask uses 0 for hide, so the comparison with zero is the verdict itself.
    case Test::texture: runs([&](Lanes<T> m) { return (Lanes<T>)(m == Lanes<T>{}); }); break;
  }
  for (int g : rule.loose) hidden_[g] |= hides(rule, slot, rule.gateOfDrawnGate[g]);
}

// codeAt over one slot: the mask rules mark the gates they hide, then each gate is judged with
// lane-wide comparisons. T: the drawn sweep's code width.
template <typename T>
void GateReader::judgeSlot(int slot, T* out) const {
  const int gates = sweep_.gates;
  const bool masked = active_ && (rho_.sweep || zdr_.sweep || phi_.sweep);
  if (masked) {
    // Cleared for each slot because the rules only OR their verdicts in; marks left from the slot
    // before would hide the wrong gates.
    hidden_.assign(std::size_t(gates), 0);
    for (const MaskRule* rule : {&rho_, &zdr_, &phi_}) {
      if (rule->sweep == nullptr) continue;
      if (rule->test != Test::texture && rule->sweep->bits == 16) {
        markSlot<std::uint16_t>(*rule, slot);
      } else {
        markSlot<std::uint8_t>(*rule, slot);
      }
    }
  }
  // Inactive: every code above 1 is kept.
  const long weakCode = active_ ? weakCode_ : 0, keepCode = active_ ? keepCode_ : 0;
  const std::uint8_t* row = sweep_.slotCodes(slot).data();
  constexpr int kLanes = 16 / sizeof(T);
  const Below<T> weak(weakCode), below(keepCode);
  const Lanes<T> one = Lanes<T>{} + 1, zero{};
  int g = 0;
  for (; g + kLanes <= gates; g += kLanes) {
    const Lanes<T> c = loadCodes<T>(row + g * sizeof(T));
    Lanes<T> hide = weak(c);
    if (masked) hide |= (Lanes<T>)(loadHidden<T>(hidden_.data() + g) != zero);
    // Kept when there is a value and it is either strong or neither weak nor masked. The AND that
    // follows turns hidden gates into 0.
    const Lanes<T> keep = (Lanes<T>)(c > one) & (~below(c) | ~hide);
    const Lanes<T> v = c & keep;
    std::memcpy(out + g, &v, sizeof v);
  }
  // The gates that do not fill a vector get the same decision in scalar form; keep the two
  // expressions in step.
  for (; g < gates; ++g) {
    const long c = sweep_.code(slot, g);
    const bool keep = c > 1 && (c >= keepCode || !(c < weakCode || (masked && hidden_[g] != 0)));
    out[g] = keep ? static_cast<T>(c) : 0;
  }
}

void GateReader::readSlot(int slot, std::uint8_t* out) const {
  // judgeSlot reads the row as codes of its output type, so it is used only when the widths agree.
  // Otherwise codeAt judges each gate and its -1 becomes 0.
  if (sweep_.bits == 8) return judgeSlot(slot, out);
  for (int g = 0; g < sweep_.gates; ++g) out[g] = static_cast<std::uint8_t>(std::max(codeAt(slot, g), 0));
}

void GateReader::readSlot(int slot, std::uint16_t* out) const {
  if (sweep_.bits == 16) return judgeSlot(slot, out);
  for (int g = 0; g < sweep_.gates; ++g) out[g] = static_cast<std::uint16_t>(std::max(codeAt(slot, g), 0));
}

}  // namespace hv
