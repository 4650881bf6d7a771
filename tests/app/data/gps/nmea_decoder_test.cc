#include "app/data/gps/nmea_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace hv {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The receiver's bytes as a serial port would deliver them: without the capture's comment lines.
std::vector<std::string> dataLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) lf = text.size();
    std::string line = text.substr(start, lf - start + 1);
    if (line.front() != '#') out.push_back(line);
    start = lf + 1;
  }
  return out;
}

std::string withChecksum(const std::string& payload) {
  unsigned sum = 0;
  for (unsigned char c : payload) sum ^= c;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", sum);
  return "$" + payload + "*" + hex;
}

struct LogCase {
  const char* file;
  std::int64_t sentences, rejected, fixes;
  int firstFixLine;  // data line (1-based) that completes the first fix; 0 = never
  HvLatLng first;
  int lastFixLine;
  HvLatLng last;
  // Stretches of data lines (first, last) of ten lines or more in which no fix arrives.
  std::vector<std::pair<int, int>> noFix;
};

// Each expectation is read off the log itself: the hemispheres and ddmm.mmmm values of the first
// and last fixing sentence, and where the receiver reports no position (GGA quality 0, RMC "V").
const LogCase kLogs[] = {
    // Moscow, GLONASS + GPS: fix until 08:14:19, then lost ("GGA ...,0,0" and "RMC ...,V") to the end.
    {"bu353-glonass.log", 112, 0, 17, 3, {55 + 41.1955 / 60, 37 + 37.2872 / 60}, 49,
     {55 + 41.1973 / 60, 37 + 37.2934 / 60}, {{50, 112}}},
    // Hamilton NZ (south, east): every GGA and RMC has a fix.
    {"bu353s4.log", 90, 0, 50, 1, {-(37 + 47.0873 / 60), 175 + 18.8938 / 60}, 90,
     {-(37 + 47.0877 / 60), 175 + 18.8941 / 60}, {}},
    // Cold boot on a hostile line: two GGA and one RMC with a fix before the restart marker, then
    // void fixes, overrun and merged sentences. A line holding several run-together sentences is
    // one line with one (wrong) checksum, so it counts once as rejected.
    {"gp-320fw-2019-04-07-coldboot.log", 86, 41, 3, 2, {48 + 8.9993 / 60, 11 + 35.0798 / 60}, 11,
     {48 + 8.9993 / 60, 11 + 35.0798 / 60}, {{12, 134}}},
    // Brussels: searching (empty fields) for 249 lines, then a steady fix to the end.
    {"telit-he910.log", 1558, 0, 374, 250, {50 + 50.4122 / 60, 4 + 20.8266 / 60}, 1557,
     {50 + 50.4126 / 60, 4 + 20.8228 / 60}, {{1, 249}}},
    // Indoors: GGA quality 0 at 0,0 and RMC "V" throughout.
    {"tn200.log", 63, 0, 0, 0, {}, 0, {}, {{1, 63}}},
};

class RealLogs : public testing::TestWithParam<LogCase> {};

TEST_P(RealLogs, FixesNoFixStretchesAndRejects) {
  const LogCase& c = GetParam();
  const auto lines = dataLines(readFile(std::string(HV_TEST_DATA_DIR) + "/nmea/" + c.file));
  ASSERT_FALSE(lines.empty());

  HvNmeaDecoder d;
  int firstLine = 0, lastLine = 0;
  std::optional<HvNmeaFix> first, last;
  std::vector<std::pair<int, int>> noFix;
  int runStart = 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    auto fixes = d.addBytes(lines[i]);
    ASSERT_LE(fixes.size(), 1u);
    if (!fixes.empty()) {
      if (!first) first = fixes[0], firstLine = n;
      last = fixes[0], lastLine = n;
      if (n - runStart >= 10) noFix.emplace_back(runStart, n - 1);
      runStart = n + 1;
    }
  }
  const int end = static_cast<int>(lines.size());
  if (end - runStart + 1 >= 10) noFix.emplace_back(runStart, end);

  EXPECT_EQ(d.stats().sentences, c.sentences);
  EXPECT_EQ(d.stats().checksumRejected, c.rejected);
  EXPECT_EQ(d.stats().fixes, c.fixes);
  EXPECT_EQ(firstLine, c.firstFixLine);
  EXPECT_EQ(lastLine, c.lastFixLine);
  if (first) {
    EXPECT_NEAR(first->point.latitude, c.first.latitude, 1e-9);
    EXPECT_NEAR(first->point.longitude, c.first.longitude, 1e-9);
    EXPECT_NEAR(last->point.latitude, c.last.latitude, 1e-9);
    EXPECT_NEAR(last->point.longitude, c.last.longitude, 1e-9);
  }
  EXPECT_EQ(noFix, c.noFix);

  // The same bytes cut anywhere give the same fixes and counters.
  std::string all;
  for (auto& l : lines) all += l;
  for (std::size_t chunk : {1u, 7u, 64u, 1024u}) {
    HvNmeaDecoder cut;
    std::vector<HvNmeaFix> fixes;
    for (std::size_t at = 0; at < all.size(); at += chunk) {
      auto got = cut.addBytes(std::string_view(all).substr(at, chunk));
      fixes.insert(fixes.end(), got.begin(), got.end());
    }
    EXPECT_EQ(cut.stats(), d.stats()) << "chunk " << chunk;
    ASSERT_EQ(static_cast<std::int64_t>(fixes.size()), c.fixes);
    if (first) {
      EXPECT_EQ(fixes.front(), *first);
      EXPECT_EQ(fixes.back(), *last);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Nmea, RealLogs, testing::ValuesIn(kLogs),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(NmeaDecoder, CarriesFieldsBetweenSentenceTypesOnARealLog) {
  // Brussels: the first fix is a GGA (4 satellites, HDOP 2.25, 109.44 m); the RMC that follows
  // brings speed 0.14 kn and course 303.60 and keeps the GGA's values.
  const auto lines = dataLines(readFile(std::string(HV_TEST_DATA_DIR) + "/nmea/telit-he910.log"));
  HvNmeaDecoder d;
  std::vector<HvNmeaFix> fixes;
  for (auto& l : lines) {
    auto got = d.addBytes(l);
    fixes.insert(fixes.end(), got.begin(), got.end());
    if (fixes.size() == 2) break;
  }
  ASSERT_EQ(fixes.size(), 2u);
  EXPECT_EQ(fixes[0].sats, 4);
  EXPECT_DOUBLE_EQ(*fixes[0].accuracyM, 11.25);
  EXPECT_DOUBLE_EQ(*fixes[0].altitudeM, 109.44);
  EXPECT_FALSE(fixes[0].speedKnots);
  EXPECT_FALSE(fixes[0].courseDeg);
  EXPECT_EQ(fixes[1].sats, 4);
  EXPECT_DOUBLE_EQ(*fixes[1].accuracyM, 11.25);
  EXPECT_DOUBLE_EQ(*fixes[1].altitudeM, 109.44);
  EXPECT_DOUBLE_EQ(*fixes[1].speedKnots, 0.14);
  EXPECT_DOUBLE_EQ(*fixes[1].courseDeg, 303.60);
}

const std::string kGga = withChecksum("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
const std::string kRmc = withChecksum("GPRMC,123520,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");

struct LineCase {
  const char* name;
  std::string line;
  bool fix;
  std::int64_t sentences, rejected;
};

TEST(NmeaDecoder, SentenceRules) {
  std::string lowerHex = kRmc;
  lowerHex[lowerHex.size() - 2] = static_cast<char>(tolower(lowerHex[lowerHex.size() - 2]));
  lowerHex[lowerHex.size() - 1] = static_cast<char>(tolower(lowerHex[lowerHex.size() - 1]));
  std::string wrong = kGga;
  wrong.back() = wrong.back() == '0' ? '1' : '0';

  const LineCase cases[] = {
      {"gga", kGga, true, 1, 0},
      {"rmc", kRmc, true, 1, 0},
      {"noise before $ and CR after", "\x01\xff junk" + kGga + "\r", true, 1, 0},
      {"lower-case checksum digits", lowerHex, true, 1, 0},
      {"anything after the two digits", kGga + "XYZ", true, 1, 0},
      {"GNGGA talker", withChecksum("GNGGA,1,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), true, 1, 0},
      {"bare GGA address", withChecksum("GGA,1,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), true, 1, 0},
      {"GSV counted, no fix", withChecksum("GPGSV,3,1,12,20,76,058,40,11,73,252,,06,41,274,,14,41,185,"), false, 1, 0},
      {"GGA quality 0", withChecksum("GPGGA,1,4807.038,N,01131.000,E,0,08,0.9,545.4,M,46.9,M,,"), false, 1, 0},
      {"GGA unreadable quality", withChecksum("GPGGA,1,4807.038,N,01131.000,E,x,08,0.9,545.4,M,46.9,M,,"), false, 1, 0},
      {"GGA quality 6 accepted", withChecksum("GPGGA,1,4807.038,N,01131.000,E,6,08,0.9,545.4,M,46.9,M,,"), true, 1, 0},
      {"RMC status V", withChecksum("GPRMC,1,V,4807.038,N,01131.000,E,0,0,230394,,"), false, 1, 0},
      {"RMC status lower a", withChecksum("GPRMC,1,a,4807.038,N,01131.000,E,0,0,230394,,"), false, 1, 0},
      {"RMC nine fields", withChecksum("GPRMC,1,A,4807.038,N,01131.000,E,0,0"), false, 1, 0},
      {"position 0,0", withChecksum("GPGGA,1,0000.000,N,00000.000,E,1,08,0.9,545.4,M,46.9,M,,"), false, 1, 0},
      {"60 minutes", withChecksum("GPGGA,1,4860.000,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), false, 1, 0},
      {"latitude over 90", withChecksum("GPGGA,1,9100.000,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), false, 1, 0},
      {"longitude over 180", withChecksum("GPGGA,1,4807.038,N,18100.000,E,1,08,0.9,545.4,M,46.9,M,,"), false, 1, 0},
      {"too few degree digits", withChecksum("GPGGA,1,07.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), false, 1, 0},
      {"empty latitude", withChecksum("GPGGA,1,,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), false, 1, 0},
      {"wrong checksum", wrong, false, 0, 1},
      {"non-hex checksum", kGga.substr(0, kGga.size() - 2) + "G1", false, 0, 1},
      {"no star", "$GPGGA,1,4807.038,N", false, 0, 0},
      {"one digit after star", kGga.substr(0, kGga.size() - 1), false, 0, 0},
      {"no dollar", kGga.substr(1), false, 0, 0},
      {"trailing space after one digit is trimmed", kGga.substr(0, kGga.size() - 1) + " ", false, 0, 0},
  };
  for (const auto& c : cases) {
    HvNmeaDecoder d;
    auto fix = d.addLine(c.line);
    EXPECT_EQ(fix.has_value(), c.fix) << c.name;
    EXPECT_EQ(d.stats().sentences, c.sentences) << c.name;
    EXPECT_EQ(d.stats().checksumRejected, c.rejected) << c.name;
    EXPECT_EQ(d.stats().fixes, c.fix ? 1 : 0) << c.name;
  }
}

TEST(NmeaDecoder, FieldValues) {
  HvNmeaDecoder d;
  auto gga = d.addLine(kGga);
  ASSERT_TRUE(gga);
  EXPECT_NEAR(gga->point.latitude, 48.1173, 1e-12);
  EXPECT_NEAR(gga->point.longitude, 11.516666666666667, 1e-12);
  EXPECT_DOUBLE_EQ(*gga->accuracyM, 4.5);  // HDOP 0.9
  EXPECT_EQ(gga->sats, 8);
  EXPECT_DOUBLE_EQ(*gga->altitudeM, 545.4);
  EXPECT_EQ(gga->toString(), "HvNmeaFix(48.1173, 11.516666666666667, sats: 8)");

  auto rmc = d.addLine(kRmc);
  ASSERT_TRUE(rmc);
  EXPECT_DOUBLE_EQ(*rmc->speedKnots, 22.4);
  EXPECT_DOUBLE_EQ(*rmc->courseDeg, 84.4);
  EXPECT_EQ(rmc->sats, 8);  // carried from the GGA

  // Unreadable optional fields become none; the fix still stands.
  HvNmeaDecoder e;
  auto bare = e.addLine(withChecksum("GPRMC,1,A,4807.038,S,01131.000,W,,x,230394,,"));
  ASSERT_TRUE(bare);
  EXPECT_NEAR(bare->point.latitude, -48.1173, 1e-12);
  EXPECT_NEAR(bare->point.longitude, -11.516666666666667, 1e-12);
  EXPECT_FALSE(bare->speedKnots);
  EXPECT_FALSE(bare->courseDeg);
  EXPECT_FALSE(bare->sats);
  EXPECT_TRUE(bare->toString().ends_with(", sats: null)")) << bare->toString();

  struct Coord {
    const char *number, *hemi;
    char neg;
    std::optional<double> want;
  } coords[] = {
      {"4807.038", "N", 'S', 48.1173},   {"4807.038", "S", 'S', -48.1173},
      {"4807.038", "s", 'S', 48.1173},   {"4807.038", "", 'S', 48.1173},
      {"01131.000", "W", 'W', -(11 + 31.0 / 60)}, {"4807", "N", 'S', 48 + 7.0 / 60},
      {"", "N", 'S', std::nullopt},      {"48x7.038", "N", 'S', std::nullopt},
      {"4860.000", "N", 'S', std::nullopt}, {"7.038", "N", 'S', std::nullopt},
      {"inf07.0", "N", 'S', std::nullopt}, {"nan07.0", "N", 'S', std::nullopt},
  };
  for (const auto& c : coords) {
    auto got = nmeaCoordinate(c.number, c.hemi, c.neg);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.number;
    if (got) {
      EXPECT_NEAR(*got, *c.want, 1e-12) << c.number;
    }
  }
}

TEST(NmeaDecoder, ChunkingAndBufferCap) {
  HvNmeaDecoder d;
  // A sentence split over three chunks is decoded once, when its line feed arrives.
  const std::string line = kGga + "\r\n";
  EXPECT_TRUE(d.addBytes(line.substr(0, 10)).empty());
  EXPECT_TRUE(d.addBytes(line.substr(10, 20)).empty());
  EXPECT_EQ(d.addBytes(line.substr(30)).size(), 1u);
  // Two sentences in one chunk give two fixes, in order.
  auto two = d.addBytes(kRmc + "\n" + kGga + "\n");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_TRUE(two[0].speedKnots);
  EXPECT_DOUBLE_EQ(*two[1].speedKnots, 22.4);  // the GGA carries the RMC's speed
  EXPECT_EQ(d.stats().bytes, static_cast<std::int64_t>(line.size() + kRmc.size() + kGga.size() + 2));

  // 5,000 bytes without a line feed leave the last 128; a sentence starting inside them survives.
  HvNmeaDecoder n;
  std::string noise(5000 - 60, 'x');
  noise += kGga.substr(0, 60);
  n.addBytes(noise);
  EXPECT_EQ(n.pending(), std::string_view(noise).substr(noise.size() - 128));
  EXPECT_EQ(n.addBytes(kGga.substr(60) + "\n").size(), 1u);

  // The same when the noise arrives in small pieces.
  HvNmeaDecoder m;
  for (std::size_t at = 0; at < noise.size(); at += 100) m.addBytes(std::string_view(noise).substr(at, 100));
  EXPECT_LE(m.pending().size(), HvNmeaDecoder::kMaxLine);
  EXPECT_EQ(m.addBytes(kGga.substr(60) + "\n").size(), 1u);

  // A carriage return is not a separator.
  HvNmeaDecoder r;
  EXPECT_TRUE(r.addBytes(kGga + "\r").empty());
  EXPECT_EQ(r.addBytes("\n").size(), 1u);
}

}  // namespace
}  // namespace hv
