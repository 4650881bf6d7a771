/*
 * Replays recorded radar volumes as if they were being taken now, and serves their chunks over
 * HTTP. start() reads the folder on the pool, inspectAll() has each chunk inflated for its radial
 * time, and play() gives each site a finished volume and one under way. After that settle() is the
 * hub: it queues retiming, arms the timer for the site's next release, announces what is released
 * and retimed, and retries held requests. Pool jobs work on their own copies or on shared
 * immutable bytes; their callbacks bring the results back into sites_.
 */
#include "tools/devserver/level2_replay.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "app/data/level2/archive_split.h"
#include "app/data/level2/chunk.h"
#include "tools/devserver/level2_retime.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv::devserver {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A recorded volume as read from the data folder: its chunks and when, counted from the volume
// start, the last radial of each was taken.
struct Level2Replay::Source {
  struct Chunk {
    std::shared_ptr<const std::string> bytes;
    // 'S' for the first chunk when it has a volume header, 'E' for one that ends the volume, 'I'
    // for the rest.
    char kind = 'I';
    // Never less than that of the chunk before; beginVolume() adds it to the new start to get the
    // due time.
    milliseconds offset{0};
  };
  std::string site, name, l2Version;
  UtcInstant start;
  std::vector<Chunk> chunks;
};

// A recorded volume as read, before its radial times are known.
struct Level2Replay::Raw {
  std::string site, name;
  // In volume order and never empty once readRaw() returns it; sourceOf() and play() rely on that
  // for front() and back().
  std::vector<std::shared_ptr<const std::string>> pieces;
};

namespace {

using Raw = Level2Replay::Raw;

// Made up: a site the directory carries that has sent nothing for an hour.
constexpr const char* kSilentSite = "KILX";
// Pause between the release of a volume's last chunk and the start of the next volume.
constexpr auto kVolumeGap = std::chrono::seconds(5);
constexpr std::size_t kKeptVolumes = 3;

const std::regex& siteForm() {
  static const std::regex re("^[A-Z0-9]{4}$");
  return re;
}
const std::regex& nameForm() {
  // Must accept the names beginVolume() builds, such as "7-20240501-120000-003-I"; a format
  // changed in one place only would make serve() answer 404 for chunks it lists.
  static const std::regex re("^[0-9]{1,3}-[0-9]{8}-[0-9]{6}-[0-9]{1,3}-[SIE]$");
  return re;
}

std::tm utcFields(tk::TimePoint t) {
  // Floored to whole seconds first, since to_time_t is free to round up.
  const std::time_t s = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  gmtime_r(&s, &tm);
  return tm;
}

std::string stamp(tk::TimePoint t) {
  const std::tm tm = utcFields(t);
  char out[32];
  std::snprintf(out, sizeof out, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return out;
}

std::span<const std::uint8_t> bytesOf(const std::string& s) {
  // A view without a copy, so the string has to outlive the span.
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string readReplayFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The patterns the reading job matches names with. The job owns them: it runs on a pool thread
// that a program's exit may find mid-read, after function statics are already destroyed.
struct RawForms {
  // The first group is the site: "KTLX-20240501-120000" gives "KTLX".
  std::regex setName{"^([A-Z0-9]{4})-[0-9]{8}-[0-9]{6}$"};
  std::regex site{"^[A-Z0-9]{4}$"};
};

// A chunk-set folder "<SITE>-<YYYYMMDD>-<HHMMSS>" or an archive volume file, cut as the live
// feed would; none for anything else in the folder.
std::optional<Raw> readRaw(const fs::path& path, const RawForms& forms) {
  const std::regex& setName = forms.setName;
  Raw raw;
  raw.name = path.filename().string();
  std::smatch m;
  if (fs::is_directory(path)) {
    if (!std::regex_match(raw.name, m, setName)) return std::nullopt;
    raw.site = m[1];
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(path)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
    // Directory order is unspecified, and the order of pieces is the order of release, so the file
    // names must sort in chunk order.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) raw.pieces.push_back(std::make_shared<const std::string>(readReplayFile(f)));
  } else if (fs::is_regular_file(path)) {
    const std::string file = readReplayFile(path);
    const auto header = VolumeHeader::tryRead(bytesOf(file));
    // The site of an archive file is taken from its header, whatever the file is called.
    if (!header || !std::regex_match(header->site, forms.site)) return std::nullopt;
    raw.site = header->site;
    for (auto piece : splitArchive(bytesOf(file))) {
      // Copied piece by piece, as `file` ends with this branch.
      raw.pieces.push_back(std::make_shared<const std::string>(reinterpret_cast<const char*>(piece.data()), piece.size()));
    }
  }
  // Covers an empty folder as well as an entry that is neither a folder nor a regular file.
  if (raw.pieces.empty()) return std::nullopt;
  return raw;
}

// What one recorded chunk says about its place in the volume; none when it does not read.
struct Inspected {
  // Absent in a chunk that reads well but carries no radial time; an unreadable chunk has no
  // Inspected at all.
  std::optional<UtcInstant> lastRadial;
  bool ended = false;
};

std::optional<Inspected> inspect(const std::string& chunk) {
  try {
    // Either call may throw on damaged data; the exception is turned into an empty result here,
    // which makes sourceOf() drop the volume.
    return Inspected{lastRadialTime(bytesOf(chunk)), inflateChunk(bytesOf(chunk)).ended};
  } catch (const std::exception& e) {
    g_warning("devserver: level2 chunk unreadable: %s", e.what());
    return std::nullopt;
  }
}

std::shared_ptr<const Level2Replay::Source> sourceOf(const Raw& raw, const std::vector<std::optional<Inspected>>& seen) {
  Level2Replay::Source source;
  source.site = raw.site;
  source.name = raw.name;
  // One unreadable chunk drops the whole volume, so there are no gaps in a replay. The code below
  // may then dereference each entry of `seen`.
  if (std::any_of(seen.begin(), seen.end(), [](const auto& s) { return !s; })) return nullptr;
  const auto header = VolumeHeader::tryRead(bytesOf(*raw.pieces.front()));
  // Characters 6 and 7 of the volume header hold the version: "AR2V0006." gives "V06", which is
  // also assumed when there is no header.
  source.l2Version = header ? "V" + raw.pieces.front()->substr(6, 2) : "V06";
  if (header) {
    source.start = header->time;
  } else {
    auto first = std::find_if(seen.begin(), seen.end(), [](const auto& s) { return s->lastRadial.has_value(); });
    if (first == seen.end()) return nullptr;
    // Without a header the first known radial time stands in for the volume start, so that chunk
    // gets offset 0.
    source.start = *(*first)->lastRadial;
  }
  // A chunk without a radial time, or with an earlier one, takes the offset reached so far: times
  // of 10 s, none, 8 s and 20 s after the start give offsets of 10, 10, 10 and 20 s.
  milliseconds offset{0};
  for (std::size_t i = 0; i < raw.pieces.size(); ++i) {
    // Released in order: a chunk never comes before the one ahead of it.
    if (seen[i]->lastRadial) {
      offset = std::max(offset, std::chrono::duration_cast<milliseconds>(*seen[i]->lastRadial - source.start));
    }
    const char kind = i == 0 && header ? 'S' : seen[i]->ended ? 'E' : 'I';
    source.chunks.push_back({raw.pieces[i], kind, offset});
  }
  return std::make_shared<const Level2Replay::Source>(std::move(source));
}

}  // namespace

std::string httpDate(tk::TimePoint t) {
  // Indexed by tm_wday, where 0 is Sunday, and tm_mon, where 0 is January, so the order of both
  // tables matters.
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm tm = utcFields(t);
  char out[40];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday, months[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return out;
}

Level2Replay::Level2Replay(Origin& origin, AccountState& accounts, tk::Clock& clock, std::string dataDir)
    : origin_(origin), accounts_(accounts), clock_(clock), dataDir_(std::move(dataDir)) {
  origin_.otherwise([this](const Request& r) { serve(r); });
}

void Level2Replay::start() {
  if (started_) return;
  // Set before the read is queued, so requests that arrive during the read do not start another.
  started_ = true;
  const fs::path folder = fs::path(dataDir_) / "level2";
  tk::ThreadPool::shared().submit(
      [folder] {
        std::vector<fs::path> entries;
        // A folder that cannot be opened yields no entries; the replay then becomes ready with no
        // sites instead of failing.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) entries.push_back(e.path());
        // This order carries through to each site's sources and so decides which recording is
        // played after which.
        std::sort(entries.begin(), entries.end());
        const RawForms forms;
        std::vector<Raw> raws;
        for (const auto& path : entries) {
          // Caught per entry, so a file that cannot be read costs its own volume and not the
          // others.
          try {
            if (auto r = readRaw(path, forms)) raws.push_back(std::move(*r));
          } catch (const std::exception& e) {
            g_warning("devserver: level2 %s skipped: %s", path.c_str(), e.what());
          }
        }
        return raws;
      },
      [this](std::vector<Raw> read) { inspectAll(std::move(read)); }, cancel_);
}

// Every recorded chunk is inflated once, each on its own worker, to learn its radial times.
void Level2Replay::inspectAll(std::vector<Raw> read) {
  // Shared by the callbacks of one inspection. seen[i][j] belongs to raws[i].pieces[j], and `left`
  // counts the chunks still out; it is a plain number, so the callbacks must not run at the same
  // time.
  struct Pending {
    std::vector<Raw> raws;
    std::vector<std::vector<std::optional<Inspected>>> seen;
    std::size_t left = 0;
  };
  auto p = std::make_shared<Pending>();
  p->raws = std::move(read);
  for (const auto& r : p->raws) {
    p->seen.emplace_back(r.pieces.size());
    p->left += r.pieces.size();
  }
  // With no chunks there is no callback to call play(), and requests held for ready_ would wait
  // forever.
  if (p->left == 0) return play({});
  for (std::size_t i = 0; i < p->raws.size(); ++i) {
    for (std::size_t j = 0; j < p->raws[i].pieces.size(); ++j) {
      tk::ThreadPool::shared().submit(
          [piece = p->raws[i].pieces[j]] { return inspect(*piece); },
          [this, p, i, j](std::optional<Inspected> seen) {
            p->seen[i][j] = seen;
            // Results come back in any order; the last one in builds the sources, going through
            // raws in order to keep them sorted by name.
            if (--p->left > 0) return;
            std::vector<std::shared_ptr<const Source>> sources;
            for (std::size_t k = 0; k < p->raws.size(); ++k) {
              if (auto s = sourceOf(p->raws[k], p->seen[k])) sources.push_back(std::move(s));
              else g_warning("devserver: level2 %s skipped", p->raws[k].name.c_str());
            }
            play(std::move(sources));
          },
          cancel_);
    }
  }
}

Level2Replay::~Level2Replay() {
  cancel_.cancel();
  // The held attempts point at this object, so they are dropped with it and not tried again.
  waiting_.clear();
}

void Level2Replay::play(std::vector<std::shared_ptr<const Source>> sources) {
  for (auto& s : sources) sites_[s->site].sources.push_back(s);  // already in name order
  const tk::TimePoint now = std::chrono::time_point_cast<milliseconds>(clock_.now());
  for (auto& [id, site] : sites_) {
    // One whole volume is out already and the next begins now.
    const milliseconds length = site.sources.front()->chunks.back().offset;
    // With a length of 240 s the volume starts 245 s ago and its last chunk was due 5 s ago.
    // releaseDue() then releases all of it, and release() starts the next volume at that time plus
    // the 5 s gap, which is now.
    beginVolume(id, site, now - kVolumeGap - length);
    // Not settled yet: retimeKept() goes through all sites and can put the released chunks first
    // only when each site has its volumes.
    releaseDue(id, false);
    // Their retiming lands seconds from now; told then, they would reach whoever subscribed
    // meanwhile as a burst of stale notices.
    for (auto& v : site.volumes) {
      for (auto& c : v.chunks) c.history = c.released;
    }
  }
  for (const auto& [id, site] : sites_) settle(id);
  // The settle() calls above retried the held requests while ready_ was still false, so they
  // stayed held; the settleWaiting() below is the one that can answer them.
  ready_ = true;
  readied_.notify();
  settleWaiting();
}

void Level2Replay::beginVolume(const std::string& id, Site& site, tk::TimePoint start) {
  Volume v;
  // The number wraps and can come round again, so a retimed chunk finds its volume by this id,
  // which does not repeat.
  v.id = nextVolumeId_++;
  v.number = site.nextNumber;
  // Runs from 1 to 999 and back to 1: 998 gives 999, and 999 gives 1.
  site.nextNumber = site.nextNumber % 999 + 1;
  v.start = start;
  v.source = site.sources[site.nextSource];
  // Goes round the site's recordings; a single one is replayed over and over.
  site.nextSource = (site.nextSource + 1) % site.sources.size();
  const std::string when = stamp(start);
  int seq = 0;
  for (const auto& c : v.source->chunks) {
    Live l;
    l.seq = ++seq;
    l.kind = c.kind;
    char tail[16];
    std::snprintf(tail, sizeof tail, "-%03d-%c", l.seq, c.kind);
    // Volume 7 with its third chunk in the middle becomes "7-20240501-120000-003-I". The time is
    // that of the replay, not of the recording.
    l.name = std::to_string(v.number) + "-" + when + tail;
    l.original = c.bytes;
    l.due = start + c.offset;
    v.chunks.push_back(std::move(l));
  }
  // release() calls this with references into the volume that has just ended. Pushing to the back
  // of a deque leaves them valid, and what is popped at the front is older than that volume.
  site.volumes.push_back(std::move(v));
  while (site.volumes.size() > kKeptVolumes) site.volumes.pop_front();
  (void)id;
}

void Level2Replay::release(const std::string& id, Site& site, Volume& volume, Live& chunk) {
  chunk.released = true;
  // A late timer still records the due time, so delays do not add up from volume to volume; a
  // chunk released early by releaseNext() gets the present time.
  chunk.releasedAt = std::min<tk::TimePoint>(chunk.due, std::chrono::time_point_cast<milliseconds>(clock_.now()));
  // The last chunk ends the volume; the next one starts after the radar's pause.
  if (&chunk == &volume.chunks.back()) beginVolume(id, site, chunk.releasedAt + kVolumeGap);
}

void Level2Replay::releaseDue(const std::string& id, bool thenSettle) {
  auto& site = sites_.at(id);
  const tk::TimePoint now = clock_.now();
  for (;;) {
    // Looked up again each round, because releasing a last chunk appends a new volume. After a
    // long stall the loop thus catches up through as many volumes as the clock has passed.
    Volume& v = site.volumes.back();
    auto next = std::find_if(v.chunks.begin(), v.chunks.end(), [](const Live& l) { return !l.released; });
    if (next == v.chunks.end() || next->due > now) break;
    release(id, site, v, *next);
  }
  if (thenSettle) settle(id);
}

bool Level2Replay::releaseNext(const std::string& site) {
  // Reading goes on in the background, so a first call that starts it returns false; callers wait
  // for ready().
  start();
  auto it = sites_.find(site);
  if (!ready_ || it == sites_.end()) return false;
  Volume& v = it->second.volumes.back();
  auto next = std::find_if(v.chunks.begin(), v.chunks.end(), [](const Live& l) { return !l.released; });
  if (next == v.chunks.end()) return false;
  // The due time is ignored. Later chunks of this volume keep theirs, but if this is the last one,
  // the next volume starts earlier.
  release(site, it->second, v, *next);
  settle(site);
  return true;
}

void Level2Replay::settle(const std::string& id) {
  // Comes first so that the chunks of a volume just begun are queued for retiming well before they
  // are due.
  retimeKept();
  auto& site = sites_.at(id);
  const Volume& last = site.volumes.back();
  auto next = std::find_if(last.chunks.begin(), last.chunks.end(), [](const Live& l) { return !l.released; });
  if (next != last.chunks.end()) {
    // Rounded up, as a timer firing a fraction early would find nothing due: 2.3 ms left waits 3
    // ms. An overdue chunk gives 0.
    const auto wait = std::max(milliseconds(0), std::chrono::ceil<milliseconds>(next->due - clock_.now()));
    site.timer = clock_.after(wait, [this, id] { releaseDue(id); });
  }
  announce(id);
  settleWaiting();
}

void Level2Replay::retimeKept() {
  // Every kept chunk is retimed ahead of its release; those already out first, whatever the site.
  for (const bool releasedOnly : {true, false}) {
    for (auto& [id, site] : sites_) {
      for (auto& v : site.volumes) {
        // How far the recording is moved: one started at 12:00:00 and replayed from 15:30:00 the
        // same day is shifted by 3 h 30 min.
        const milliseconds shift = std::chrono::duration_cast<milliseconds>(v.start.time_since_epoch()) -
                                   v.source->start.time_since_epoch();
        for (auto& c : v.chunks) {
          // `submitted` is never reset, so although each settle() comes through here, a chunk is
          // queued once.
          if (c.submitted || (releasedOnly && !c.released)) continue;
          c.submitted = true;
          ++retiming_;
          tk::ThreadPool::shared().submit(
              [original = c.original, shift, number = v.number]() -> std::shared_ptr<const std::string> {
                try {
                  return std::make_shared<const std::string>(retimeChunk(bytesOf(*original), shift, number));
                } catch (const std::exception& e) {
                  // The recorded bytes were read whole at start; served as recorded rather than never.
                  g_warning("devserver: level2 chunk not retimed: %s", e.what());
                  return original;
                }
              },
              [this, id = id, volume = v.id, seq = c.seq](std::shared_ptr<const std::string> bytes) {
                retimed(id, volume, seq, std::move(bytes));
              },
              cancel_);
        }
      }
    }
  }
}

void Level2Replay::retimed(const std::string& id, std::uint64_t volume, int seq, std::shared_ptr<const std::string> bytes) {
  // Counted down even if the volume is gone; otherwise retiming() would never get back to 0.
  --retiming_;
  auto& site = sites_.at(id);
  for (auto& v : site.volumes) {
    // seq counts from 1. If no kept volume has this id, the volume has aged off and the bytes are
    // let go.
    if (v.id == volume) v.chunks[std::size_t(seq - 1)].bytes = std::move(bytes);
  }
  // These bytes may be what later chunks were waiting for, so more than one can be announced here.
  announce(id);
  settleWaiting();
}

void Level2Replay::announce(const std::string& id) {
  std::vector<ReleasedChunk> out;
  // Carries over from volume to volume, so one gap holds back all that follows. With chunks 1 to 3
  // released and 2 still being retimed, only 1 is announced; when 2 is back, 2 and 3 go out
  // together.
  bool blocked = false;
  for (auto& v : sites_.at(id).volumes) {
    for (auto& c : v.chunks) {
      // In order: a chunk waits for the ones before it.
      blocked = blocked || !c.released || !c.bytes;
      if (blocked) break;
      if (!c.noticed) {
        c.noticed = true;
        out.push_back(describe(id, v, c));
      }
    }
  }
  // Told after the walk, as a listener may call releaseNext(), which can add and drop volumes.
  // `noticed` is already set by then, so a nested announce() does not repeat a chunk.
  for (const auto& r : out) released_.notify(r);
}

void Level2Replay::settleWaiting() {
  // Taken out before the loop, so a request held meanwhile goes into waiting_ without disturbing
  // the iteration. Those that still cannot be answered are put back in their order.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& w : waiting) {
    if (!w()) waiting_.push_back(std::move(w));
  }
}

ReleasedChunk Level2Replay::describe(const std::string& id, const Volume& volume, const Live& chunk) const {
  ReleasedChunk r;
  r.site = id;
  r.name = chunk.name;
  // The same path that serve() takes apart, so a listener can fetch the chunk from it.
  r.url = origin_.base() + "/nexrad/" + id + "/" + chunk.name;
  r.l2Version = volume.source->l2Version;
  r.volume = volume.number;
  r.type = chunk.kind;
  r.bytes = chunk.bytes ? chunk.bytes->size() : 0;
  r.releasedAt = chunk.releasedAt;
  r.live = !chunk.history;
  return r;
}

std::vector<KeptVolume> Level2Replay::kept(const std::string& site) const {
  std::vector<KeptVolume> out;
  auto it = sites_.find(site);
  if (it == sites_.end()) return out;
  for (const auto& v : it->second.volumes) {
    KeptVolume k;
    k.site = site;
    k.volume = v.number;
    k.start = v.start;
    for (const auto& c : v.chunks) {
      // Stops at the first chunk that is not out or not retimed, so the list is an unbroken run
      // from the volume's start, and `complete` below can be told from the count.
      if (!c.released || !c.bytes) break;
      k.chunks.push_back(c.bytes);
    }
    k.complete = k.chunks.size() == v.chunks.size();
    out.push_back(std::move(k));
  }
  return out;
}

std::vector<std::string> Level2Replay::sites() const {
  std::vector<std::string> out;
  for (const auto& [id, site] : sites_) out.push_back(id);
  return out;
}

void Level2Replay::serve(const Request& r) {
  // Comes before any check, so even a refused request sets the reading off.
  start();
  if (r.method != "GET" && r.method != "HEAD") return reply(r.msg, 405, "");
  static const std::string prefix = "/nexrad/";
  if (r.path.compare(0, prefix.size(), prefix) != 0) return reply(r.msg, 404, R"({"detail":"not found"})");
  const std::string rest = r.path.substr(prefix.size());
  // An empty rest is the directory, "KTLX/" the listing of a site and "KTLX/<name>" a chunk.
  // "KTLX" without the slash is none of these and gets a 404.
  const auto slash = rest.find('/');
  const bool directory = rest.empty();
  const std::string site = directory ? "" : rest.substr(0, slash);
  const std::string name = slash == std::string::npos ? "" : rest.substr(slash + 1);
  // Shapes first: nothing that fails them is ever looked up.
  if (!directory && (slash == std::string::npos || !std::regex_match(site, siteForm()) ||
                     (!name.empty() && !std::regex_match(name, nameForm())))) {
    return reply(r.msg, 404, R"({"detail":"not found"})");
  }
  // The directory is open to anyone, though a token that is sent must be good; a site's listing
  // and its chunks are for signed-in users only.
  const bool tokenGood = r.bearer && accounts_.accountOfAccess(*r.bearer);
  if ((r.bearer || !directory) && !tokenGood) return reply(r.msg, 401, R"({"detail":"bad token"})");

  using Answer = std::optional<std::pair<int, std::shared_ptr<const std::string>>>;
  auto json = [](int status, const nlohmann::json& j) -> Answer {
    return std::make_pair(status, std::make_shared<const std::string>(j.dump()));
  };
  const auto notFound = json(404, {{"detail", "not found"}});
  // An attempt gives the answer, or nothing when it cannot be given yet. It is tried at once below
  // and, if it has to wait, again on each settleWaiting().
  std::function<Answer()> attempt;
  const char* type = "application/json";
  if (directory) {
    attempt = [this, json]() -> Answer {
      if (!ready_) return std::nullopt;
      nlohmann::json out = nlohmann::json::array();
      for (const auto& [id, s] : sites_) {
        // Volumes and chunks are walked oldest first, so the last assignment is the newest
        // release. The bytes are not needed for it, so the directory does not wait for retiming.
        std::optional<tk::TimePoint> last;
        for (const auto& v : s.volumes) {
          for (const auto& c : v.chunks) {
            if (c.released) last = c.releasedAt;
          }
        }
        if (last) out.push_back({{"type", "directory"}, {"name", id}, {"mtime", httpDate(*last)}});
      }
      out.push_back({{"type", "directory"}, {"name", kSilentSite}, {"mtime", httpDate(clock_.now() - std::chrono::hours(1))}});
      return json(200, out);
    };
  } else if (name.empty()) {
    attempt = [this, json, notFound, site]() -> Answer {
      if (!ready_) return std::nullopt;
      // Answered before the lookup, as this site normally has no entry in sites_ and would
      // otherwise get a 404 despite being in the directory.
      if (site == kSilentSite) return json(200, nlohmann::json::array());
      auto it = sites_.find(site);
      if (it == sites_.end()) return notFound;
      nlohmann::json out = nlohmann::json::array();
      for (const auto& v : it->second.volumes) {
        for (const auto& c : v.chunks) {
          if (!c.released) break;
          if (!c.bytes) return std::nullopt;  // its size is not known before it is retimed
          out.push_back({{"type", "file"}, {"name", c.name}, {"size", c.bytes->size()}, {"mtime", httpDate(c.releasedAt)}});
        }
      }
      return json(200, out);
    };
  } else {
    type = "application/octet-stream";
    attempt = [this, notFound, site, name]() -> Answer {
      if (!ready_) return std::nullopt;
      auto it = sites_.find(site);
      if (it == sites_.end()) return notFound;
      for (const auto& v : it->second.volumes) {
        for (const auto& c : v.chunks) {
          if (c.name != name) continue;
          // The names of a whole volume exist from its start, so a chunk still to come is answered
          // as unknown; one that is out but not yet retimed is held instead.
          if (!c.released) return notFound;
          if (!c.bytes) return std::nullopt;
          return std::make_pair(200, c.bytes);
        }
      }
      return notFound;  // aged off, or never replayed
    };
  }
  // `type` describes the success body only; error bodies are JSON on the chunk route too.
  if (auto a = attempt()) return reply(r.msg, a->first, *a->second, a->first == 200 ? type : "application/json");
  auto held = later(r);
  // Keeps its own copies, as the request is gone by the time this runs. Returning true tells
  // settleWaiting() to drop the entry, so each request is answered once.
  waiting_.push_back([held, attempt, type] {
    auto a = attempt();
    if (!a) return false;
    held->reply(a->first, *a->second, a->first == 200 ? type : "application/json");
    return true;
  });
}

}  // namespace hv::devserver
