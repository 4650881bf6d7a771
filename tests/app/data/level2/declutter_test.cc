#include "app/data/level2/declutter.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/app/data/level2/sweep_fixtures.h"

namespace hv {
namespace {

using testing::SweepShape;
using testing::syntheticSweep;

TEST(Declutter, EncodesDecodesAndPrints) {
  const Declutter d;
  EXPECT_EQ(d.encode().dump(), "[0.9,10.0,35.0,false,4.0,null]");
  EXPECT_EQ(d.toString(), "Declutter(cc>=0.9, zdr<=4, sd(phi)<=-, dbz>=10, keep>=35, despeckle: false)");
  EXPECT_EQ(Declutter::decode(d.encode()), d);
  EXPECT_EQ(Declutter::off().toString(), "Declutter.off");
  Declutter speckle = Declutter::off();
  speckle.despeckle = true;
  EXPECT_FALSE(speckle.isOff());

  auto four = Declutter::decode(nlohmann::json::parse("[0.8, null, 30.0, true]"));
  ASSERT_TRUE(four);
  EXPECT_FALSE(four->zdr);
  EXPECT_FALSE(four->phi);
  EXPECT_FALSE(four->dbz);
  EXPECT_TRUE(four->despeckle);
  EXPECT_FALSE(Declutter::decode(nlohmann::json::object()));
  EXPECT_THROW(Declutter::decode(nlohmann::json::parse(R"(["x", null, 30, true])")), std::invalid_argument);
  EXPECT_EQ(DeclutterHash()(d), DeclutterHash()(Declutter::defaults()));
  EXPECT_EQ(d.maskMoments(), (std::vector<std::string>{"RHO", "ZDR"}));
}

// Every present item must hold its own type: an integer is not a double, a number not a bool,
// and keep and despeckle may not be null.
TEST(Declutter, DecodeRefusesAPresentItemOfTheWrongType) {
  for (const char* list : {"[1, 10.0, 35.0, false]", "[0.9, 10, 35.0, false]", "[0.9, 10.0, 35, false]",
                           "[0.9, 10.0, 35.0, false, 4]", "[0.9, 10.0, 35.0, false, 4.0, 3]",
                           "[0.9, 10.0, null, false]", "[0.9, 10.0, 35.0, 0]", "[0.9, 10.0, 35.0, null]",
                           "[0.9, 10.0, 35.0, false, \"4\"]", "[0.9, 10.0, 35.0]"}) {
    EXPECT_THROW(Declutter::decode(nlohmann::json::parse(list)), std::invalid_argument) << list;
  }
  auto nones = Declutter::decode(nlohmann::json::parse("[null, null, 35.0, false, null, 12.5]"));
  ASSERT_TRUE(nones);
  EXPECT_FALSE(nones->cc);
  EXPECT_FALSE(nones->zdr);
  EXPECT_EQ(nones->phi, 12.5);
}

// REF codes: (c - 66) / 2 dBZ. RHO codes: value = (c - 5) / 300 (a 16-bit-like encoding in 8 bits).
unsigned refCode(double dbz) { return static_cast<unsigned>(dbz * 2 + 66); }

TEST(Declutter, HidesNonWeatherAndKeepsStrongEchoes) {
  SweepShape refShape;
  auto ref = syntheticSweep(refShape, [](int slot, int) {
    return slot < 100 ? refCode(40) : slot < 200 ? refCode(20) : refCode(8);
  });
  SweepShape rhoShape;
  rhoShape.moment = "RHO";
  rhoShape.scale = 300;
  rhoShape.offset = -60;  // value = (c + 60) / 300: code 150 = 0.7, code 90 = 0.5
  rhoShape.firstGate = 2000;  // another first gate lines up by ground distance
  rhoShape.gateSpacing = 250;
  auto rho = syntheticSweep(rhoShape, [](int slot, int) { return slot < 600 ? 150u : 0u; });
  const GateLookup lookup = GateLookup::build(*ref);
  const std::map<std::string, const RadarSweep*> masks{{"RHO", rho.get()}};
  GateReader reader(*ref, lookup, Declutter(), masks);
  EXPECT_EQ(reader.codeAt(50, 100), int(refCode(40)));  // strong: kept whatever RHO says
  EXPECT_EQ(reader.codeAt(150, 100), -1);              // 20 dBZ with RHO 0.7: hidden
  EXPECT_EQ(reader.codeAt(250, 100), -1);              // 8 dBZ: below the weak-echo floor

  SweepShape velShape;
  velShape.moment = "VEL";
  velShape.offset = 129;
  auto vel = syntheticSweep(velShape, [](int, int) { return 200u; });
  auto rhoLow = syntheticSweep(rhoShape, [](int slot, int) { return slot < 360 ? 90u : 0u; });
  GateReader velReader(*vel, GateLookup::build(*vel), Declutter(), {{"RHO", rhoLow.get()}});
  EXPECT_EQ(velReader.codeAt(10, 100), -1);   // RHO 0.5 hides velocity too
  EXPECT_EQ(velReader.codeAt(400, 100), 200);  // no RHO data there: kept

  SweepShape higher = rhoShape;
  higher.cut = 3;
  higher.elevation = refShape.elevation + 0.3;
  auto rhoHigher = syntheticSweep(higher, [](int, int) { return 150u; });
  GateReader unmatched(*ref, lookup, Declutter(), {{"RHO", rhoHigher.get()}});
  EXPECT_EQ(unmatched.codeAt(150, 100), int(refCode(20)));  // RHO of another tilt is not used
}

// Well-mixed codes below `range`, with 0 and 1 (no value) frequent enough to matter.
std::function<unsigned(int, int)> scrambled(unsigned seed, unsigned range) {
  return [=](int slot, int gate) {
    std::uint64_t x = (std::uint64_t(seed) << 40) ^ (std::uint64_t(slot) << 20) ^ std::uint64_t(gate);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x % 8 == 0 ? unsigned(x >> 8) % 2 : unsigned(x >> 8) % range;
  };
}

// Slots are judged a lane of gates at a time; every gate must come out as codeAt judges it,
// whatever the code widths, mask geometries and thresholds (also ones beyond the code range).
TEST(Declutter, SlotReadsMatchGateReads) {
  // 8-bit REF; not a whole number of lanes of gates.
  auto ref = syntheticSweep({.gates = 1001}, scrambled(1, 256));
  // 16-bit ZDR, value = (c - 418) / 32, also drawn; a whole gate nearer, so its gates run in step
  // with the drawn ones, shifted.
  auto zdr = syntheticSweep({.moment = "ZDR", .gates = 700, .firstGate = 2000, .bits = 16, .scale = 32, .offset = 418},
                            scrambled(2, 1000));
  // RHO, value = (c + 60.5) / 300, from a cut close enough to be used whose gates fall a little
  // differently.
  auto rho = syntheticSweep({.moment = "RHO", .gates = 600, .scale = 300, .offset = -60.5, .elevation = 0.55},
                            scrambled(3, 256));
  // PHI, value = (c - 2) / 2.8361 degrees, with gates twice as long: no runs in step.
  const SweepShape phiShape{.moment = "PHI", .gates = 480, .gateSpacing = 500, .bits = 16, .scale = 2.8361f, .offset = 2};
  auto phi = syntheticSweep(phiShape, [](int slot, int g) {
    return (slot + g) % 7 == 0 ? 0u : g % 50 < 25 ? 200u + g % 3 : 200u + (g * 97 + slot * 31) % 500;
  });
  const std::map<std::string, const RadarSweep*> masks{{"RHO", rho.get()}, {"ZDR", zdr.get()}, {"PHI", phi.get()}};

  auto with = [](std::optional<double> cc, std::optional<double> z, std::optional<double> p, std::optional<double> dbz,
                 double keep) { return Declutter{cc, z, p, dbz, keep, false}; };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::optional<Declutter>> declutters = {
      std::nullopt,
      Declutter(),
      with(0.95, 1.0, 15.0, 5.0, 50.0),
      with(-5.0, 1e3, std::nullopt, -1e3, 1e3),  // limits beyond every code
      with(5.0, -1e3, std::nullopt, 1e3, -1e3),  // and below every code
      with(std::nullopt, std::nullopt, 8.0, 20.0, inf),
  };
  for (const RadarSweep* drawn : {ref.get(), zdr.get()}) {
    const GateLookup lookup = GateLookup::build(*drawn);
    for (std::size_t i = 0; i < declutters.size(); ++i) {
      SCOPED_TRACE(drawn->moment + " with declutter " + std::to_string(i));
      const GateReader reader(*drawn, lookup, declutters[i], masks);
      std::vector<std::uint8_t> bytes(drawn->gates);
      std::vector<std::uint16_t> words(drawn->gates);
      int mismatches = 0, hidden = 0;
      for (int slot = 0; slot < RadarSweep::kSlots; ++slot) {
        reader.readSlot(slot, bytes.data());
        reader.readSlot(slot, words.data());
        for (int g = 0; g < drawn->gates; ++g) {
          const int want = std::max(reader.codeAt(slot, g), 0);
          const int got = drawn->bits == 8 ? bytes[g] : words[g];
          mismatches += got != want;
          hidden += want == 0 && drawn->code(slot, g) > 1;
        }
      }
      EXPECT_EQ(mismatches, 0);
      if (i == 1 || i == 2) {
        EXPECT_GT(hidden, 0);  // the rules do hide something here
      }
    }
  }
}

TEST(Declutter, PhaseTextureWrapsAcrossTheDateLineOfPhase) {
  SweepShape shape;
  shape.moment = "PHI";
  shape.scale = 1;
  shape.offset = 181;  // value = code - 181 degrees: code 360 = 179, code 2 = -179
  shape.gates = 40;
  shape.bits = 16;
  auto smooth = syntheticSweep(shape, [](int, int g) { return g % 2 ? 360u : 2u; });
  auto mask = phaseTextureMask(*smooth, 5);
  for (auto m : mask) ASSERT_EQ(m, 1);
  auto noisy = syntheticSweep(shape, [](int, int g) { return g % 2 ? 271u : 91u; });  // +-90 degrees
  auto noisyMask = phaseTextureMask(*noisy, 5);
  EXPECT_EQ(noisyMask[10], 0);
}

TEST(Declutter, DespeckleClearsLonePixelsOnly) {
  // 5 x 5: a lone pixel with one neighbour at (1,1)-(2,1); a 2x2 block at (2,3)..(3,4) borders.
  std::vector<std::uint32_t> px(25, 0);
  auto at = [&](int x, int y) -> std::uint32_t& { return px[y * 5 + x]; };
  at(1, 1) = 7;
  at(2, 1) = 7;
  at(2, 3) = at(3, 3) = at(2, 4) = at(3, 4) = 9;
  at(4, 0) = 5;  // border: never changed
  despeckleTexture<std::uint32_t>(px, 5, 5);
  EXPECT_EQ(at(1, 1), 0u);
  EXPECT_EQ(at(2, 1), 0u);
  EXPECT_EQ(at(2, 3), 9u);
  EXPECT_EQ(at(3, 3), 9u);
  EXPECT_EQ(at(4, 0), 5u);
}

}  // namespace
}  // namespace hv
