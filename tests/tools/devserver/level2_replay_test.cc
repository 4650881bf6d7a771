#include "tools/devserver/level2_replay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "app/data/level2/chunk.h"
#include "app/data/level2/radial.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "tools/devserver/devserver.h"
#include "toolkit/platform/http_client.h"

namespace hv::devserver {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::run;

// Retimes run on worker threads in real time: a generous limit.
bool spinUntil(const std::function<bool()>& done) { return testing::pumpUntil(done, std::chrono::seconds(60)); }

struct Get {
  int status = 0;
  std::string body, type;
};

Get get(const std::string& url, std::optional<std::string> bearer = std::nullopt) {
  // The first request starts the replay and waits for its first volumes, several seconds of
  // work on every recorded set that a loaded machine stretches.
  tk::HttpClient client({.receiveLimit = std::chrono::seconds(60)});
  tk::HttpRequest r;
  r.url = url;
  if (bearer) r.header("Authorization", "Bearer " + *bearer);
  auto res = run(client.send(std::move(r)));
  if (!res) return {};
  return {res->status, res->body, res->header("content-type").value_or("")};
}

// A signed-in user's token: a site's listing and its chunks are served to no one else.
std::string tokenOf(Devserver& ds) { return ds.signIn().mint(4242)["access_token"]; }

nlohmann::json listing(Devserver& ds, const std::string& site) {
  auto g = get(ds.addresses().level2 + "/nexrad/" + site + "/", tokenOf(ds));
  EXPECT_EQ(g.status, 200) << g.body;
  return g.status == 200 ? nlohmann::json::parse(g.body) : nlohmann::json::array();
}

std::vector<std::string> names(const nlohmann::json& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e["name"]);
  return out;
}

std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

DecodedChunk decode(const std::string& bytes) {
  static const std::vector<std::string> wanted = {"REF", "VEL"};
  return decodeBody(inflateChunk(bytesOf(bytes)), wanted);
}

std::string joined(const KeptVolume& v) {
  std::string out;
  for (const auto& c : v.chunks) out += *c;
  return out;
}

tk::TimePoint toPoint(UtcInstant t) { return tk::TimePoint(t.time_since_epoch()); }

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readAll(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::string out;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

TEST(Level2Replay, AListedChunkDecodesToSweepsOfTheLastMinute) {
  tk::ManualClock clock(std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()));
  Devserver ds({.clock = &clock});
  const std::string base = ds.addresses().level2 + "/nexrad/";

  auto dir = get(base);
  ASSERT_EQ(dir.status, 200);
  const std::regex httpDateForm("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT$");
  std::map<std::string, std::string> mtimes;
  for (const auto& e : nlohmann::json::parse(dir.body)) {
    EXPECT_EQ(e["type"], "directory");
    EXPECT_TRUE(std::regex_match(e["mtime"].get<std::string>(), httpDateForm)) << e;
    mtimes[e["name"]] = e["mtime"];
  }
  EXPECT_EQ(mtimes.size(), 4u);
  EXPECT_EQ(mtimes["KILX"], httpDate(clock.now() - 1h));
  // The last chunk out is the S chunk of the volume begun now.
  EXPECT_EQ(mtimes["KLOT"], httpDate(clock.now()));
  EXPECT_TRUE(listing(ds, "KILX").empty());
  // The TDWR set and the archive volume cut into chunks replay alongside.
  EXPECT_EQ(listing(ds, "TORD").size(), 49u + 1);
  EXPECT_EQ(listing(ds, "KDMX").size(), 43u + 1);
  const std::string token = tokenOf(ds);
  EXPECT_EQ(get(base + "KXYZ/", token).status, 404);

  // One whole volume (KLOT's 2019 set comes first) and the start of the next.
  auto list = listing(ds, "KLOT");
  ASSERT_EQ(list.size(), 44u);
  const std::regex volumeOne("^1-[0-9]{8}-[0-9]{6}-0(0[1-9]|[1-5][0-9])-[SIE]$");
  for (std::size_t i = 0; i < 43; ++i) EXPECT_TRUE(std::regex_match(list[i]["name"].get<std::string>(), volumeOne)) << list[i];
  EXPECT_TRUE(list[43]["name"].get<std::string>().starts_with("2-")) << list[43];

  const nlohmann::json& end = list[42];
  ASSERT_TRUE(end["name"].get<std::string>().ends_with("-043-E"));
  auto chunk = get(base + "KLOT/" + end["name"].get<std::string>(), token);
  ASSERT_EQ(chunk.status, 200);
  EXPECT_EQ(chunk.type, "application/octet-stream");
  EXPECT_EQ(chunk.body.size(), end["size"].get<std::size_t>());
  const DecodedChunk decoded = decode(chunk.body);
  EXPECT_TRUE(decoded.ended);
  ASSERT_EQ(decoded.radials.size(), 120u);
  for (const auto& radial : decoded.radials) {
    const auto t = toPoint(radial.time);
    ASSERT_LE(t, clock.now());
    ASSERT_GE(t, clock.now() - 60s);
  }

  // The directory needs no token, though a sent one must be good; a listing and a chunk are
  // refused without a good one.
  EXPECT_EQ(get(base).status, 200);
  EXPECT_EQ(get(base, token).status, 200);
  EXPECT_EQ(get(base, "stale").status, 401);
  for (const std::string& path : {base + "KLOT/", base + "KLOT/" + end["name"].get<std::string>()}) {
    EXPECT_EQ(get(path).status, 401) << path;
    EXPECT_EQ(get(path, "stale").status, 401) << path;
    EXPECT_EQ(get(path, token).status, 200) << path;
  }
}

// Names and sites of the wrong shape are refused before anything is looked up: even a bad
// token, which a well-formed request is refused for, is never read.
TEST(Level2Replay, BadSitesAndNamesAre404BeforeAnyLookup) {
  Devserver ds;
  const std::string base = ds.addresses().level2;
  const char* paths[] = {"/nexrad/klot/",
                         "/nexrad/KLO/",
                         "/nexrad/KLOTX/",
                         "/nexrad/KLOT",
                         "/nexrad/../",
                         "/nexrad/KLOT/1-20260328-201457-001-X",
                         "/nexrad/KLOT/1-20260328-201457-0001-S",
                         "/nexrad/KLOT/1000-20260328-201457-001-S",
                         "/nexrad/KLOT/1-2026032-201457-001-S",
                         "/nexrad/KLOT/1-20260328-201457-001-S/x",
                         "/nexrad/KLOT/..1-20260328-201457-001-S",
                         "/nexrad/KL%2FT/",
                         "/level2/KLOT/"};
  for (const char* p : paths) EXPECT_EQ(get(base + p, "stale").status, 404) << p;
  EXPECT_EQ(get(base + "/nexrad/KLOT/1-20260328-201457-001-S", "stale").status, 401);
  EXPECT_EQ(get(base + "/nexrad/KLOT/999-20260328-201457-001-S", tokenOf(ds)).status, 404);
}

TEST(Level2Replay, AChunkIsReleasedWhenItsLastRadialsTimeHasPassed) {
  tk::ManualClock clock(std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()));
  Devserver ds({.clock = &clock});
  std::vector<ReleasedChunk> notices;
  auto sub = ds.level2Replay().released().listen([&](const ReleasedChunk& c) {
    if (c.site == "KLOT") notices.push_back(c);
  });
  ds.level2Replay().start();
  ASSERT_TRUE(spinUntil([&] { return notices.size() == 44; }));
  const auto kept = ds.level2Replay().kept("KLOT");
  ASSERT_EQ(kept.size(), 2u);
  ASSERT_TRUE(kept[0].complete);

  // When chunk 2 is due follows from the recorded spacing: its last radial against the volume
  // start, both as the recorded set of the second volume (KLOT's 2026 one) carries them.
  const fs::path set = fs::path(ds.dataDir()) / "level2" / "KLOT-20260328-201457";
  const std::string recordedStart = readFile(set / "20260328-201457-001-S");
  const auto first = VolumeHeader::tryRead(bytesOf(recordedStart));
  const auto second = VolumeHeader::tryRead(bytesOf(*kept[1].chunks[0]));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(toPoint(second->time), kept[1].start);
  const auto offset = decode(readFile(set / "20260328-201457-002-I")).radials.back().time - first->time;
  const tk::TimePoint due = toPoint(second->time + offset);
  ASSERT_GT(due, clock.now());

  clock.set(due - 1s);
  EXPECT_EQ(listing(ds, "KLOT").size(), 44u);
  EXPECT_EQ(notices.size(), 44u);
  clock.set(due);
  ASSERT_TRUE(spinUntil([&] { return notices.size() == 45; }));
  const ReleasedChunk& c = notices.back();
  EXPECT_TRUE(c.name.starts_with("2-") && c.name.ends_with("-002-I")) << c.name;
  EXPECT_EQ(c.releasedAt, due);
  const auto list = listing(ds, "KLOT");
  ASSERT_EQ(list.size(), 45u);
  EXPECT_EQ(list.back()["name"], c.name);
  EXPECT_EQ(list.back()["size"], c.bytes);
  EXPECT_EQ(get(c.url, tokenOf(ds)).body.size(), c.bytes);

  // The control interface releases the next one at once.
  tk::HttpClient client;
  tk::HttpRequest post;
  post.method = tk::HttpMethod::Post;
  post.url = ds.addresses().control + "/level2/release?value=KLOT";
  EXPECT_EQ(run(client.send(post))->status, 204);
  post.url = ds.addresses().control + "/level2/release?value=KXYZ";
  EXPECT_EQ(run(client.send(post))->status, 400);
  ASSERT_TRUE(spinUntil([&] { return notices.size() == 46; }));
  const ReleasedChunk& next = notices.back();
  EXPECT_TRUE(next.name.ends_with("-003-I")) << next.name;
  EXPECT_EQ(next.topic(), "V2/NEXRAD/CHUNK/KLOT/" + next.name.substr(2));
  const auto notice = nlohmann::json::parse(next.noticeJson());
  EXPECT_EQ(notice["site"], "KLOT");
  EXPECT_EQ(notice["url"], next.url);
  EXPECT_EQ(notice["chunk"], next.name.substr(2));
  EXPECT_EQ(notice["type"], "I");
  EXPECT_EQ(notice["bytes"], next.bytes);
  EXPECT_EQ(notice["volume"], 2);
  EXPECT_EQ(notice["l2_version"], "V06");
  EXPECT_TRUE(std::regex_match(notice["cached_at"].get<std::string>(),
                               std::regex("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z$")))
      << notice;
}

TEST(Level2Replay, ARetimedVolumeDecodesWholeWithNewTimesAndANewNumberEachLoop) {
  tk::ManualClock clock(std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()));
  Devserver ds({.clock = &clock});
  auto& replay = ds.level2Replay();
  replay.start();
  ASSERT_TRUE(spinUntil([&] { return replay.ready() && replay.kept("KLOT").size() == 2 && replay.kept("KLOT")[0].complete; }));
  // KLOT's first volume is its 2019 set.
  const std::string recorded = readAll(fs::path(ds.dataDir()) / "level2" / "KLOT-20190617-181704");
  const auto original = decode(recorded);
  const auto originalHeader = VolumeHeader::tryRead(bytesOf(recorded));

  const KeptVolume one = replay.kept("KLOT")[0];
  const auto whole = decode(joined(one));
  ASSERT_TRUE(whole.header);
  EXPECT_EQ(whole.header->volume, "001");
  EXPECT_EQ(whole.header->site, "KLOT");
  EXPECT_EQ(toPoint(whole.header->time), one.start);
  EXPECT_TRUE(whole.ended);
  ASSERT_TRUE(whole.vcp);
  EXPECT_EQ(whole.vcp->number, 31);
  ASSERT_EQ(whole.radials.size(), original.radials.size());
  EXPECT_EQ(whole.radials.size(), 5040u);
  // Every radial moved by the same shift, so the recorded spacing stays; the gates are untouched.
  const auto shift = whole.header->time - originalHeader->time;
  for (std::size_t i = 0; i < whole.radials.size(); ++i) {
    ASSERT_EQ(whole.radials[i].time - original.radials[i].time, shift) << i;
    ASSERT_EQ(whole.radials[i].azimuth, original.radials[i].azimuth);
    const auto* a = whole.radials[i].moment("REF");
    const auto* b = original.radials[i].moment("REF");
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a) {
      ASSERT_TRUE(std::equal(a->data.begin(), a->data.end(), b->data.begin(), b->data.end()));
    }
  }
  // Message headers moved by the same shift; padding frames (date 0) stay as they were.
  {
    const auto a = inflateChunk(bytesOf(joined(one)));
    const auto b = inflateChunk(bytesOf(recorded));
    ASSERT_EQ(a.bytes.size(), b.bytes.size());
    MessageWalker wa(a.bytes.span()), wb(b.bytes.span());
    int dated = 0;
    while (auto ma = wa.next()) {
      auto mb = wb.next();
      ASSERT_TRUE(mb && ma->offset == mb->offset && ma->type == mb->type);
      if (!ma->complete) break;
      auto at = [](const ByteBuffer& buf, std::size_t body) {
        const std::uint8_t* h = buf.data() + body - kMessageHeaderBytes;
        return std::make_pair((h[18] << 8) | h[19], julianToUtc((h[18] << 8) | h[19], (std::uint32_t(h[20]) << 24) | (h[21] << 16) | (h[22] << 8) | h[23]));
      };
      const auto [dayA, timeA] = at(a.bytes, ma->offset);
      const auto [dayB, timeB] = at(b.bytes, mb->offset);
      if (dayB == 0) {
        ASSERT_EQ(dayA, 0);
        continue;
      }
      ASSERT_EQ(timeA - timeB, shift) << "message of type " << ma->type << " at " << ma->offset;
      ++dated;
    }
    EXPECT_GT(dated, 5040);
  }
  // Only the last record of the volume ends it.
  for (std::size_t i = 0; i + 1 < one.chunks.size(); ++i) EXPECT_FALSE(decode(*one.chunks[i]).ended) << i;

  // Two loops on, the first volume is gone and the newest carries a number of its own. The sets
  // alternate, each volume starting 5 s after the last radial of the one before.
  auto list = names(listing(ds, "KLOT"));
  const std::string agedOff = list[10];
  auto length = [](const DecodedChunk& whole) { return toPoint(whole.radials.back().time) - toPoint(whole.header->time); };
  const auto later = decode(readAll(fs::path(ds.dataDir()) / "level2" / "KLOT-20260328-201457"));
  ASSERT_TRUE(later.header && !later.radials.empty());
  const tk::TimePoint fourth = replay.kept("KLOT")[1].start + length(later) + 5s + length(original) + 5s;
  clock.set(fourth + 1s);
  ASSERT_TRUE(spinUntil([&] { return replay.kept("KLOT").size() == 3 && replay.kept("KLOT")[0].volume == 2 && !replay.kept("KLOT")[2].chunks.empty(); }));
  const auto kept = replay.kept("KLOT");
  EXPECT_EQ(kept[1].volume, 3);
  EXPECT_EQ(kept[2].volume, 4);
  const auto newest = VolumeHeader::tryRead(bytesOf(*kept[2].chunks[0]));
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->volume, "004");
  EXPECT_EQ(get(ds.addresses().level2 + "/nexrad/KLOT/" + agedOff, tokenOf(ds)).status, 404);
  list = names(listing(ds, "KLOT"));
  EXPECT_TRUE(list.front().starts_with("2-")) << list.front();
  EXPECT_TRUE(list.back().starts_with("4-")) << list.back();
}

// The devserver's own data: KLOT's 2019 set (VCP 31) plays before its 2026 set (VCP 35), so the
// pattern changes between volumes.
TEST(Level2Replay, SetsOfOneSitePlayInNameOrder) {
  tk::ManualClock clock(std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()));
  Devserver ds({.clock = &clock});
  auto& replay = ds.level2Replay();
  replay.start();
  ASSERT_TRUE(spinUntil([&] { return replay.ready() && !replay.kept("KLOT").empty() && replay.kept("KLOT")[0].complete; }));
  EXPECT_EQ(replay.sites(), (std::vector<std::string>{"KDMX", "KLOT", "TORD"}));
  const auto first = decode(joined(replay.kept("KLOT")[0]));
  ASSERT_TRUE(first.vcp);
  EXPECT_EQ(first.vcp->number, 31);
  EXPECT_EQ(first.radials.size(), 5040u);
  clock.advance(std::chrono::minutes(8));
  ASSERT_TRUE(spinUntil([&] { return replay.kept("KLOT").size() >= 2 && replay.kept("KLOT")[1].complete; }));
  const auto second = decode(joined(replay.kept("KLOT")[1]));
  ASSERT_TRUE(second.vcp);
  EXPECT_EQ(second.vcp->number, 35);
  EXPECT_EQ(second.header->volume, "002");
}

}  // namespace
}  // namespace hv::devserver
