#include "app/data/spotter/spotter_queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "app/data/account/auth.h"
#include "app/data/settings/settings.h"
#include "app/models/local_time.h"
#include "toolkit/platform/directories.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {

struct HvSpotterQueue::ListRows {
  std::mutex mutex;
  std::string text;
  std::vector<std::pair<std::string, std::string>> rows;  // submission key, row text
};

namespace {

using J = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr auto kLifetime = std::chrono::duration_cast<tk::TimePoint::duration>(kSpotterDraftLifetime);
// Marks a stored report the wizard is filing; its filing lock tells whether that is still so.
constexpr const char* kInFlight = "in_flight_since";
constexpr const char* kPhotoNotSent = "That photo could not be attached.";

tk::Duration backoff(std::int64_t serverErrors) {
  switch (serverErrors) {
    case 1: return 60s;
    case 2: return 300s;
    case 3: return 900s;
    case 4: return 1800s;
    default: return 3600s;
  }
}

// Holds the send lock without waiting for it: when another instance holds it, that instance is
// sending and this one leaves the report alone.
class SendLock {
 public:
  explicit SendLock(const std::filesystem::path& file) {
    if (!tk::Directories::ensure(file.parent_path())) return;
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~SendLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  SendLock(const SendLock&) = delete;
  SendLock& operator=(const SendLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::optional<std::string> textOf(const std::optional<tk::PrefValue>& v) {
  if (!v) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&*v)) return *s;
  return std::nullopt;
}

// The key of a stored row: a draft's submission key, a refusal's draft's, a photo job's "key".
std::string rowKey(const J& row, const char* kind) {
  const J* holder = &row;
  if (std::string_view(kind) == "refused") {
    if (!row.is_object() || !row.contains("draft")) return {};
    holder = &row["draft"];
  }
  const char* field = std::string_view(kind) == "photos" ? "key" : "submission_key";
  if (!holder->is_object() || !holder->contains(field) || !(*holder)[field].is_string()) return {};
  return (*holder)[field].get<std::string>();
}

bool readableRow(const J& row, const char* kind) {
  if (std::string_view(kind) == "outbox") return HvSpotterDraft::fromStored(row).has_value();
  if (std::string_view(kind) == "refused") return HvOutboxRefusal::fromStored(row).has_value();
  return !rowKey(row, kind).empty();
}

// This instance's changes of one list key over what the file holds now, by submission key. Rows
// that cannot be read were set aside at load and are not written again. `known` holds the keys
// whose stored row this instance read or wrote itself: those rows are not read a second time.
// With `rows`, a text this instance merged last is taken from there instead of parsed, and rows
// no change touches keep their text.
tk::PreferenceStore::Update mergeList(std::vector<std::pair<std::string, std::optional<J>>> changes,
                                      const char* kind, std::set<std::string> known = {},
                                      std::shared_ptr<HvSpotterQueue::ListRows> rows = nullptr) {
  return [changes = std::move(changes), kind, known = std::move(known), rows = std::move(rows)](
             std::optional<tk::PrefValue> now) -> std::optional<tk::PrefValue> {
    auto change = [&changes](const std::string& key) {
      for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        if (it->first == key) return &*it;
      }
      return static_cast<const std::pair<std::string, std::optional<J>>*>(nullptr);
    };
    // The stored rows, key and text (a row a change replaces needs no text).
    std::vector<std::pair<std::string, std::string>> list;
    const auto text = textOf(now);
    bool remembered = false;
    if (rows && text) {
      std::lock_guard lock(rows->mutex);
      if (rows->text == *text) {
        list = rows->rows;
        remembered = true;
      }
    }
    if (text && !remembered) {
      J doc = J::parse(*text, nullptr, false);
      if (doc.is_array()) {
        for (const auto& row : doc) {
          std::string key = rowKey(row, kind);
          if (key.empty()) continue;
          if (change(key)) {
            list.emplace_back(std::move(key), std::string());
          } else if (known.count(key) || readableRow(row, kind)) {
            list.emplace_back(std::move(key), row.dump());
          }
        }
      }
    }
    std::vector<std::pair<std::string, std::string>> out;
    std::set<std::string> done;
    for (auto& [key, rowText] : list) {
      const auto* c = change(key);
      if (!c) {
        out.emplace_back(std::move(key), std::move(rowText));
        continue;
      }
      if (!done.insert(key).second) continue;
      if (c->second) out.emplace_back(key, c->second->dump());
    }
    for (const auto& [key, row] : changes) {
      if (done.count(key) || !change(key)->second) continue;
      done.insert(key);
      out.emplace_back(key, change(key)->second->dump());
    }
    if (out.empty()) return std::nullopt;
    // What J::dump() writes for an array of these rows.
    std::size_t size = 1 + out.size();
    for (const auto& [key, rowText] : out) size += rowText.size();
    std::string merged;
    merged.reserve(size);
    merged.push_back('[');
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i > 0) merged.push_back(',');
      merged += out[i].second;
    }
    merged.push_back(']');
    if (rows) {
      std::lock_guard lock(rows->mutex);
      rows->text = merged;
      rows->rows = std::move(out);
    }
    return tk::PrefValue(std::move(merged));
  };
}

tk::PreferenceStore::Update mergeObject(std::vector<std::pair<std::string, std::optional<J>>> changes) {
  return [changes = std::move(changes)](std::optional<tk::PrefValue> now) -> std::optional<tk::PrefValue> {
    J doc = J::object();
    if (auto text = textOf(now)) {
      J parsed = J::parse(*text, nullptr, false);
      if (parsed.is_object()) doc = std::move(parsed);
    }
    for (const auto& [key, row] : changes) {
      if (row) {
        doc[key] = *row;
      } else {
        doc.erase(key);
      }
    }
    if (doc.empty()) return std::nullopt;
    return tk::PrefValue(doc.dump());
  };
}

tk::PreferenceStore::Update appendTexts(std::vector<std::string> texts) {
  return [texts = std::move(texts)](std::optional<tk::PrefValue> now) -> std::optional<tk::PrefValue> {
    J list = J::array();
    if (auto text = textOf(now)) {
      J parsed = J::parse(*text, nullptr, false);
      if (parsed.is_array()) list = std::move(parsed);
    }
    for (const auto& t : texts) {
      if (std::find(list.begin(), list.end(), J(t)) == list.end()) list.push_back(t);
    }
    return tk::PrefValue(list.dump());
  };
}

std::optional<tk::TimePoint> storedTime(const J& obj, const char* key) {
  if (!obj.is_object() || !obj.contains(key) || !obj[key].is_string()) return std::nullopt;
  return parseSpotterTime(obj[key].get<std::string>());
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(first, last - first + 1));
}

// UTF-16 code units of a UTF-8 text, for the server's spans.
std::u16string utf16(const std::string& s) {
  glong n = 0;
  gunichar2* w = g_utf8_to_utf16(s.c_str(), static_cast<glong>(s.size()), nullptr, &n, nullptr);
  if (!w) return {};
  std::u16string out(reinterpret_cast<char16_t*>(w), static_cast<std::size_t>(n));
  g_free(w);
  return out;
}

std::string utf8(const std::u16string& s) {
  gchar* c = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(s.data()), static_cast<glong>(s.size()), nullptr,
                             nullptr, nullptr);
  if (!c) return {};
  std::string out(c);
  g_free(c);
  return out;
}

// Files only: links and folders are left alone, never followed.
void removePhotoCopies(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (it->is_symlink(e) || !it->is_regular_file(e)) continue;
    if (!fs::remove(it->path(), e) && e) tk::log::debug("spotter outbox: photo not deleted: {}", e.message());
  }
}

}  // namespace

struct HvSpotterQueue::PhotoJob {
  std::string key, ref;
  HvSpotterDraft draft;
  std::vector<int> left;  // 0 the main photo, 1 and 2 the first two extra ones
  tk::TimePoint createdAt{};
  HvOutboxDelivery delivery;          // of the uploads that got no answer
  std::vector<std::string> dropped;   // the photos that will not go: why, until dismissed

  bool kept() const { return !left.empty() || !dropped.empty(); }
  bool due(tk::TimePoint now) const { return !delivery.nextTryAt || *delivery.nextTryAt <= now; }
  HvOutboxPhotos view() const { return {draft, static_cast<int>(left.size()), dropped, delivery}; }

  J toStored() const {
    return J{{"key", key},          {"ref", ref},   {"created_at", formatSpotterTime(createdAt)},
             {"draft", draft.toStored()}, {"left", left}, {"delivery", delivery.toStored()},
             {"dropped", dropped}};
  }
  static std::shared_ptr<PhotoJob> fromStored(const J& row) {
    if (!row.is_object() || !row.contains("ref") || !row["ref"].is_string() || !row.contains("draft")) return nullptr;
    auto draft = HvSpotterDraft::fromStored(row["draft"]);
    auto created = storedTime(row, "created_at");
    if (!draft || !created || !row.contains("left") || !row["left"].is_array()) return nullptr;
    auto job = std::make_shared<PhotoJob>();
    job->key = draft->submissionKey;
    job->ref = row["ref"].get<std::string>();
    job->draft = std::move(*draft);
    job->createdAt = *created;
    for (const auto& i : row["left"]) {
      if (i.is_number_integer() && i.get<std::int64_t>() >= 0 && i.get<std::int64_t>() <= 2) job->left.push_back(i.get<int>());
    }
    if (row.contains("delivery") && row["delivery"].is_object()) {
      job->delivery = HvOutboxDelivery::fromStored(nlohmann::json::parse(row["delivery"].dump()));
    }
    if (row.contains("dropped") && row["dropped"].is_array()) {
      for (const auto& why : row["dropped"]) {
        if (why.is_string()) job->dropped.push_back(why.get<std::string>());
      }
    }
    return job;
  }
};

// A lock on one report's key, held by the instance filing it from the wizard until storage says
// what became of it. The file is named by a digest of the key, so no stored text names a path.
struct HvSpotterQueue::FilingLock {
  std::filesystem::path file;
  int fd = -1;

  static std::filesystem::path fileFor(const std::filesystem::path& dir, const std::string& key) {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.c_str(), static_cast<gssize>(key.size()));
    const std::string name = digest ? digest : "";
    g_free(digest);
    return dir / (name + ".lock");
  }
  FilingLock(const std::filesystem::path& dir, const std::string& key) : file(fileFor(dir, key)) {
    if (!tk::Directories::ensure(dir)) return;
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Waits at most for a reader's look at it: no other instance files the same key.
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~FilingLock() {
    if (fd < 0) return;
    std::error_code ec;
    std::filesystem::remove(file, ec);
    ::close(fd);
  }
  FilingLock(const FilingLock&) = delete;
  FilingLock& operator=(const FilingLock&) = delete;

  // Whether a running instance is filing that report now.
  static bool heldElsewhere(const std::filesystem::path& dir, const std::string& key) {
    const int f = ::open(fileFor(dir, key).c_str(), O_RDONLY | O_CLOEXEC);
    if (f < 0) return false;
    const bool held = flock(f, LOCK_SH | LOCK_NB) != 0;
    ::close(f);
    return held;
  }
};

void HvSpotterQueue::Changes::mark(const std::string& key, std::optional<J> row) {
  std::erase_if(rows, [&key](const auto& c) { return c.first == key; });
  rows.emplace_back(key, std::move(row));
}

HvOutboxDelivery HvOutboxDelivery::afterFailure(HvSendFailure kind, tk::TimePoint at) const {
  HvOutboxDelivery d = *this;
  ++d.attempts;
  d.lastFailure = kind;
  d.lastTriedAt = at;
  if (kind == HvSendFailure::serverError) {
    ++d.serverErrors;
    d.nextTryAt = d.serverErrors < kSpotterServerRetryLimit ? std::optional(at + backoff(d.serverErrors)) : std::nullopt;
  } else {
    d.nextTryAt.reset();
  }
  return d;
}

J HvOutboxDelivery::toStored() const {
  auto time = [](const std::optional<tk::TimePoint>& t) { return t ? J(formatSpotterTime(*t)) : J(nullptr); };
  return J{{"attempts", attempts},
           {"server_errors", serverErrors},
           {"last_failure", lastFailure ? J(sendFailureName(*lastFailure)) : J(nullptr)},
           {"last_tried_at", time(lastTriedAt)},
           {"next_try_at", time(nextTryAt)},
           {"noticed", noticed}};
}

HvOutboxDelivery HvOutboxDelivery::fromStored(const nlohmann::json& v) {
  HvOutboxDelivery d;
  auto count = [&v](const char* key) -> std::int64_t {
    if (!v.contains(key) || !v[key].is_number()) return 0;
    const double x = v[key].get<double>();
    return x > 0 && x < 1e9 ? static_cast<std::int64_t>(x) : 0;
  };
  d.attempts = count("attempts");
  d.serverErrors = count("server_errors");
  if (v.contains("last_failure") && v["last_failure"].is_string()) {
    d.lastFailure = sendFailureByName(v["last_failure"].get<std::string>());
  }
  J o = J::parse(v.dump());
  d.lastTriedAt = storedTime(o, "last_tried_at");
  d.nextTryAt = storedTime(o, "next_try_at");
  d.noticed = v.contains("noticed") && v["noticed"] == true;
  return d;
}

std::string HvOutboxRefusal::sentRemarks() const { return draft.remarks ? trimmed(*draft.remarks) : std::string(); }

namespace {
// "hail report from 3:05 PM"
std::string reportFrom(const HvSpotterDraft& draft) {
  std::string type(eventLabel(draft.eventType));
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
  return type + " report from " + hvClock(HvTimeZone::local().timeOfDay(draft.occurredAt));
}

std::string photosOf(const HvSpotterDraft& draft, std::size_t n) {
  return (n == 1 ? std::string("A photo") : std::to_string(n) + " photos") + " of your " + reportFrom(draft);
}
}  // namespace

std::string HvOutboxRefusal::headline() const { return "Your " + reportFrom(draft) + " was not sent."; }

std::string HvOutboxPhotos::waitingLine() const {
  const auto n = static_cast<std::size_t>(std::max(waiting, 0));
  return photosOf(draft, n) + (n == 1 ? " is" : " are") + " waiting to be sent.";
}

std::string HvOutboxPhotos::droppedLine() const {
  std::string line = photosOf(draft, dropped.size()) + (dropped.size() == 1 ? " was" : " were") + " not attached.";
  std::vector<std::string> said;
  for (const auto& why : dropped) {
    if (why.empty() || std::find(said.begin(), said.end(), why) != said.end()) continue;
    said.push_back(why);
    line += " " + why;
  }
  return line;
}

std::string HvOutboxRefusal::explanation() const {
  const std::u16string text = utf16(sentRemarks());
  std::vector<std::string> words;
  for (const auto& p : problems) {
    if (p.code == "too_long" || p.code == "all_caps") continue;
    if (p.start < 0 || p.start >= p.end || p.end > static_cast<std::int64_t>(text.size())) continue;
    words.push_back("\"" + utf8(text.substr(static_cast<std::size_t>(p.start), static_cast<std::size_t>(p.end - p.start))) + "\"");
  }
  if (words.empty()) return message;
  std::string out = message + " The words it refused: ";
  for (std::size_t i = 0; i < words.size(); ++i) out += (i ? ", " : "") + words[i];
  return out + ".";
}

J HvOutboxRefusal::toStored() const {
  J list = J::array();
  for (const auto& p : problems) list.push_back(p.toJson());
  return J{{"draft", draft.toStored()},          {"message", message}, {"reason", reason ? J(*reason) : J(nullptr)},
           {"problems", list},                   {"refused_at", formatSpotterTime(refusedAt)},
           {"seen", seen}};
}

std::optional<HvOutboxRefusal> HvOutboxRefusal::fromStored(const nlohmann::json& v) {
  if (!v.is_object() || !v.contains("draft")) return std::nullopt;
  auto draft = HvSpotterDraft::fromStored(v["draft"]);
  auto at = storedTime(J::parse(v.dump()), "refused_at");
  if (!draft || !at) return std::nullopt;
  HvOutboxRefusal r;
  r.draft = std::move(*draft);
  r.refusedAt = *at;
  r.message = v.contains("message") && v["message"].is_string() ? v["message"].get<std::string>()
                                                                 : "The server would not take it.";
  if (v.contains("reason") && v["reason"].is_string()) r.reason = v["reason"].get<std::string>();
  if (v.contains("problems") && v["problems"].is_array()) {
    for (const auto& p : v["problems"]) {
      if (auto problem = HvRemarksProblem::fromJson(p)) r.problems.push_back(std::move(*problem));
    }
  }
  r.seen = v.contains("seen") && v["seen"] == true;
  return r;
}

HvSpotterQueue::HvSpotterQueue(HvSpotterApi& api, HvAuth& auth, tk::PreferenceStore& prefs, Options options)
    : api_(api),
      auth_(auth),
      prefs_(prefs),
      clock_(options.clock ? options.clock : &tk::Clock::system()),
      sendLock_(options.sendLock.empty() ? api.photoDir().parent_path() / "send.lock" : options.sendLock),
      outboxRows_(std::make_shared<ListRows>()),
      refusedRows_(std::make_shared<ListRows>()),
      photoRows_(std::make_shared<ListRows>()) {}

HvSpotterQueue::~HvSpotterQueue() { dispose(); }

void HvSpotterQueue::dispose() {
  disposed_ = true;
  retry_.cancel();
}

void HvSpotterQueue::run(tk::Task<void> task) {
  std::erase_if(tasks_, [](const tk::Task<void>& t) { return t.done(); });
  tasks_.push_back(std::move(task));
  tasks_.back().start();
}

// What the stored keys hold, decoded on a pool thread: plain values only, handed back whole.
struct HvSpotterQueue::Stored {
  std::vector<HvSpotterDraft> waiting, expired;
  std::vector<HvOutboxRefusal> refusals;
  std::map<std::string, HvOutboxDelivery> deliveries;
  std::vector<std::shared_ptr<PhotoJob>> photoJobs;
  std::vector<std::string> unreadable, agedRefusals, orphanDeliveries;
  // Keys whose every stored row reads.
  std::set<std::string> readOutbox, readRefused;
  std::vector<std::string> notes;  // debug lines, written once it lands
  bool changed = false;
};

HvSpotterQueue::Stored HvSpotterQueue::decode(std::vector<std::optional<std::string>> texts, tk::TimePoint t,
                                              std::filesystem::path filingLocks) {
  Stored out;
  auto readList = [&out](const std::optional<std::string>& text, const char* what) -> J {
    if (!text) return J::array();
    J doc = J::parse(*text, nullptr, false);
    if (doc.is_discarded()) {
      out.notes.push_back(fmt::format("spotter outbox{} unreadable, discarding: not JSON", what));
      out.unreadable.push_back(*text);
      out.changed = true;
      return J::array();
    }
    return doc;
  };

  std::set<std::string> badOutbox, badRefused;
  J refused = readList(texts[0], " refusals");
  if (refused.is_array()) {
    for (const auto& row : refused) {
      if (!row.is_object()) continue;
      auto r = HvOutboxRefusal::fromStored(row);
      if (!r) {
        badRefused.insert(rowKey(row, "refused"));
        out.unreadable.push_back(row.dump());
        out.changed = true;
        continue;
      }
      out.readRefused.insert(r->draft.submissionKey);
      // Unseen refusals stay until the spotter has seen them; seen ones for a day.
      if (!r->seen || t - r->refusedAt <= kLifetime) {
        out.refusals.push_back(std::move(*r));
      } else {
        out.agedRefusals.push_back(r->draft.submissionKey);
        out.changed = true;
      }
    }
  }
  J delivery = readList(texts[1], " delivery");
  if (delivery.is_object()) {
    for (const auto& [key, value] : delivery.items()) {
      if (value.is_object()) out.deliveries[key] = HvOutboxDelivery::fromStored(nlohmann::json::parse(value.dump()));
    }
  }
  J outbox = readList(texts[2], "");
  if (outbox.is_array()) {
    for (const auto& row : outbox) {
      if (!row.is_object()) continue;
      auto d = HvSpotterDraft::fromStored(row);
      if (!d) {
        badOutbox.insert(rowKey(row, "outbox"));
        out.notes.push_back("spotter outbox: dropped an unreadable row");
        out.unreadable.push_back(row.dump());
        out.changed = true;
        continue;
      }
      out.readOutbox.insert(d->submissionKey);
      // Being filed by a running instance: its own to show. Nobody filing it: the filing
      // crashed, and it is an ordinary waiting report.
      if (row.contains(kInFlight) && FilingLock::heldElsewhere(filingLocks, d->submissionKey)) continue;
      std::erase_if(out.waiting, [&d](const HvSpotterDraft& w) { return w.submissionKey == d->submissionKey; });
      if (d->expired(t)) {
        out.expired.push_back(std::move(*d));
        out.changed = true;
        continue;
      }
      out.waiting.push_back(std::move(*d));
    }
  }
  for (const auto& key : badOutbox) out.readOutbox.erase(key);
  for (const auto& key : badRefused) out.readRefused.erase(key);
  J photos = readList(texts[3], " photos");
  if (photos.is_array()) {
    for (const auto& row : photos) {
      if (auto job = PhotoJob::fromStored(row)) out.photoJobs.push_back(std::move(job));
    }
  }
  for (auto it = out.deliveries.begin(); it != out.deliveries.end();) {
    const bool held = std::any_of(out.waiting.begin(), out.waiting.end(),
                                  [&it](const HvSpotterDraft& d) { return d.submissionKey == it->first; });
    if (!held) {
      out.orphanDeliveries.push_back(it->first);
      it = out.deliveries.erase(it);
      out.changed = true;
    } else {
      ++it;
    }
  }
  return out;
}

void HvSpotterQueue::startLoad() {
  if (loaded_ || loading_) return;
  loading_.emplace();
  // Copying the texts is cheap; decoding them is what the UI thread must not pay for.
  std::vector<std::optional<std::string>> texts;
  for (const char* key : {outboxkeys::kRefused, outboxkeys::kDelivery, outboxkeys::kOutbox, outboxkeys::kPhotos}) {
    texts.push_back(prefs_.getString(key));
  }
  // Every text that can name a photo, unreadable rows included: a file named anywhere stays.
  for (const auto& text : {texts[0], texts[2], texts[3], prefs_.getString(outboxkeys::kUnreadable)}) {
    sweepTexts_ += text.value_or("");
  }
  run([](HvSpotterQueue* q, std::vector<std::optional<std::string>> texts, tk::TimePoint t) -> tk::Task<void> {
    Stored stored;
    try {
      auto decoding = tk::ThreadPool::shared().run(
          [texts = std::move(texts), t, locks = q->filingLocks()] { return decode(texts, t, locks); });
      stored = co_await decoding;
    } catch (const std::exception& e) {
      // What it could not decode stays in storage untouched; the outbox must still open.
      tk::log::warning("spotter outbox not read: {}", e.what());
    }
    q->land(std::move(stored));
  }(this, std::move(texts), now()));
}

tk::Task<void> HvSpotterQueue::load() {
  startLoad();
  if (loaded_) co_return;
  auto landing = loading_->wait();
  co_await landing;
}

void HvSpotterQueue::land(Stored stored) {
  for (const auto& note : stored.notes) tk::log::debug("{}", note);
  waiting_ = std::move(stored.waiting);
  refusals_ = std::move(stored.refusals);
  deliveries_ = std::move(stored.deliveries);
  photoJobs_ = std::move(stored.photoJobs);
  unreadable_ = std::move(stored.unreadable);
  readOutbox_ = std::move(stored.readOutbox);
  readRefused_ = std::move(stored.readRefused);
  for (const auto& key : stored.agedRefusals) dirtyRefused_.mark(key, std::nullopt);
  for (const auto& key : stored.orphanDeliveries) dirtyDelivery_.mark(key, std::nullopt);
  for (const auto& d : stored.expired) expire(d);
  loaded_ = true;
  if (stored.changed) {
    run([](HvSpotterQueue* q) -> tk::Task<void> {
      auto p = q->persist();
      co_await std::move(p);
    }(this));
  }
  schedule();
  loading_->finish();
  notify();
}

void HvSpotterQueue::removeWaiting(const std::string& key) {
  std::erase_if(waiting_, [&key](const HvSpotterDraft& d) { return d.submissionKey == key; });
  std::erase_if(held_, [&key](const HvSpotterDraft& d) { return d.submissionKey == key; });
  dirtyOutbox_.mark(key, std::nullopt);
}

void HvSpotterQueue::setDelivery(const std::string& key, std::optional<HvOutboxDelivery> d) {
  if (d) {
    deliveries_[key] = *d;
    dirtyDelivery_.mark(key, d->toStored());
  } else {
    deliveries_.erase(key);
    dirtyDelivery_.mark(key, std::nullopt);
  }
}

void HvSpotterQueue::putRefusal(HvOutboxRefusal r) {
  const std::string key = r.draft.submissionKey;
  std::erase_if(refusals_, [&key](const HvOutboxRefusal& x) { return x.draft.submissionKey == key; });
  dirtyRefused_.mark(key, r.toStored());
  refusals_.push_back(std::move(r));
}

void HvSpotterQueue::expire(const HvSpotterDraft& draft) {
  removeWaiting(draft.submissionKey);
  setDelivery(draft.submissionKey, std::nullopt);
  putRefusal({draft, "It could not be sent within a day, so it was dropped. A report that old would not be taken.",
              "outbox_expired", {}, now(), false});
  tk::log::debug("spotter outbox: dropped an expired report");
}

tk::Task<bool> HvSpotterQueue::persist() {
  if (dirtyOutbox_.empty() && dirtyDelivery_.empty() && dirtyRefused_.empty() && dirtyPhotos_.empty() &&
      unreadable_.empty()) {
    co_return true;
  }
  tk::PreferenceStore::Updates updates;
  if (!unreadable_.empty()) updates.emplace_back(outboxkeys::kUnreadable, appendTexts(std::exchange(unreadable_, {})));
  // The keys this write settles: once it is on disk, their rows are the ones written here.
  auto settled = [](const Changes& c) {
    std::vector<std::pair<std::string, bool>> keys;
    for (const auto& [key, row] : c.rows) keys.emplace_back(key, row.has_value());
    return keys;
  };
  const auto settledRefused = settled(dirtyRefused_), settledOutbox = settled(dirtyOutbox_);
  if (!dirtyRefused_.empty()) {
    updates.emplace_back(outboxkeys::kRefused,
                         mergeList(std::exchange(dirtyRefused_.rows, {}), "refused", readRefused_, refusedRows_));
  }
  if (!dirtyDelivery_.empty()) updates.emplace_back(outboxkeys::kDelivery, mergeObject(std::exchange(dirtyDelivery_.rows, {})));
  if (!dirtyOutbox_.empty()) {
    updates.emplace_back(outboxkeys::kOutbox,
                         mergeList(std::exchange(dirtyOutbox_.rows, {}), "outbox", readOutbox_, outboxRows_));
  }
  if (!dirtyPhotos_.empty()) {
    updates.emplace_back(outboxkeys::kPhotos, mergeList(std::exchange(dirtyPhotos_.rows, {}), "photos", {}, photoRows_));
  }
  const bool queued = prefs_.updateAll(updates);
  auto writing = prefs_.persisted();
  const bool stored = co_await std::move(writing);
  if (!queued || !stored) {
    tk::log::warning("spotter outbox: could not be stored on this computer");
    co_return false;
  }
  for (const auto& [settledKeys, known] : {std::pair{&settledRefused, &readRefused_}, std::pair{&settledOutbox, &readOutbox_}}) {
    for (const auto& [key, written] : *settledKeys) {
      if (written) {
        known->insert(key);
      } else {
        known->erase(key);
      }
    }
  }
  co_return true;
}

void HvSpotterQueue::schedule() {
  retry_.cancel();
  if (disposed_) return;
  std::optional<tk::TimePoint> earliest;
  for (const auto& d : waiting_) {
    const HvOutboxDelivery r = deliveryOf(d.submissionKey);
    if (r.serverErrors < kSpotterServerRetryLimit && r.nextTryAt && (!earliest || *r.nextTryAt < *earliest)) {
      earliest = r.nextTryAt;
    }
  }
  // Photos that got no answer go on the same back-off.
  for (const auto& j : photoJobs_) {
    const auto& next = j->delivery.nextTryAt;
    if (!j->left.empty() && next && (!earliest || *next < *earliest)) earliest = next;
  }
  if (!earliest) return;
  const auto wait = std::max(tk::Duration(0), std::chrono::duration_cast<tk::Duration>(*earliest - now()));
  retry_ = clock_->after(wait, [this] {
    run([](HvSpotterQueue* q) -> tk::Task<void> {
      auto f = q->flush();
      co_await std::move(f);
    }(this));
  });
}

tk::Task<bool> HvSpotterQueue::add(HvSpotterDraft draft, std::optional<HvSendFailure> failure) {
  spare(draft);
  auto loading = load();
  co_await std::move(loading);
  if (!draft.queuedAt) draft = draft.copyWith(now());
  const std::string key = draft.submissionKey;
  // A report with the same key is the same report: the newer one replaces it.
  std::erase_if(held_, [&key](const HvSpotterDraft& d) { return d.submissionKey == key; });
  auto same = std::find_if(waiting_.begin(), waiting_.end(), [&key](const HvSpotterDraft& d) { return d.submissionKey == key; });
  if (same != waiting_.end()) {
    *same = draft;
  } else {
    waiting_.push_back(draft);
  }
  dirtyOutbox_.mark(key, draft.toStored());
  if (failure) setDelivery(key, HvOutboxDelivery{}.afterFailure(*failure, now()));
  auto writing = persist();
  const bool ok = co_await std::move(writing);
  if (!ok) {
    removeWaiting(key);
    setDelivery(key, std::nullopt);
  }
  releaseFiling(key);
  schedule();
  notify();
  co_return ok;
}

tk::Task<bool> HvSpotterQueue::hold(const HvSpotterDraft& draft) {
  spare(draft);
  auto loading = load();
  co_await std::move(loading);
  // Taken before the report is stored, so no other instance takes the report as its own.
  filing_[draft.submissionKey] = std::make_unique<FilingLock>(filingLocks(), draft.submissionKey);
  J row = draft.copyWith(draft.queuedAt.value_or(now())).toStored();
  row[kInFlight] = formatSpotterTime(now());
  held_.push_back(draft);
  dirtyOutbox_.mark(draft.submissionKey, std::move(row));
  auto writing = persist();
  const bool ok = co_await std::move(writing);
  if (!ok) {
    std::erase_if(held_, [&draft](const HvSpotterDraft& d) { return d.submissionKey == draft.submissionKey; });
    releaseFiling(draft.submissionKey);
  }
  co_return ok;
}

void HvSpotterQueue::releaseFiling(const std::string& key) { filing_.erase(key); }

tk::Task<bool> HvSpotterQueue::settle(const std::string& key) {
  auto loading = load();
  co_await std::move(loading);
  removeWaiting(key);
  auto writing = persist();
  const bool ok = co_await std::move(writing);
  releaseFiling(key);
  co_return ok;
}

bool HvSpotterQueue::stillStored(const std::string& key) {
  prefs_.reload();
  auto text = prefs_.getString(outboxkeys::kOutbox);
  if (!text) return false;
  J doc = J::parse(*text, nullptr, false);
  if (!doc.is_array()) return false;
  return std::any_of(doc.begin(), doc.end(), [&key](const J& row) { return rowKey(row, "outbox") == key; });
}

void HvSpotterQueue::adoptStored() {
  prefs_.reload();
  auto text = prefs_.getString(outboxkeys::kOutbox);
  if (!text) return;
  J doc = J::parse(*text, nullptr, false);
  if (!doc.is_array()) return;
  J delivery = J::parse(prefs_.getString(outboxkeys::kDelivery).value_or("{}"), nullptr, false);
  bool any = false;
  for (const auto& row : doc) {
    auto d = HvSpotterDraft::fromStored(row);
    if (!d) continue;
    const std::string key = d->submissionKey;
    auto known = [&key](const std::vector<HvSpotterDraft>& list) {
      return std::any_of(list.begin(), list.end(), [&key](const HvSpotterDraft& x) { return x.submissionKey == key; });
    };
    if (known(waiting_) || known(held_)) continue;
    if (row.contains(kInFlight) && FilingLock::heldElsewhere(filingLocks(), key)) continue;
    if (delivery.is_object() && delivery.contains(key) && delivery[key].is_object()) {
      deliveries_[key] = HvOutboxDelivery::fromStored(nlohmann::json::parse(delivery[key].dump()));
    }
    waiting_.push_back(std::move(*d));
    any = true;
  }
  if (any) notify();
}

tk::Task<HvOutboxSend> HvSpotterQueue::sendOne(HvSpotterDraft draft, std::string token) {
  const std::string key = draft.submissionKey;
  SendLock lock(sendLock_);
  if (!lock.held()) co_return HvOutboxSend::beingSent;
  if (!stillStored(key)) {
    // Filed, refused or discarded by another instance since this one read it.
    std::erase_if(waiting_, [&key](const HvSpotterDraft& d) { return d.submissionKey == key; });
    deliveries_.erase(key);
    notify();
    co_return HvOutboxSend::gone;
  }
  auto filing = api_.file(draft, token);
  auto result = co_await std::move(filing);
  if (result.failed) {
    const HvSendFailure f = result.failure.value_or(HvSendFailure::offline);
    setDelivery(key, deliveryOf(key).afterFailure(f, now()));
    auto writing = persist();
    co_await std::move(writing);
    switch (f) {
      case HvSendFailure::serverError: co_return HvOutboxSend::serverError;
      case HvSendFailure::signedOut: co_return HvOutboxSend::signedOut;
      case HvSendFailure::offline: break;
    }
    co_return HvOutboxSend::offline;
  }
  removeWaiting(key);
  setDelivery(key, std::nullopt);
  if (result.value) {
    auto attaching = attachPhotos(draft, result.value->ref, token);
    co_await std::move(attaching);
    co_return HvOutboxSend::sent;
  }
  std::string message;
  if (result.reason == "spotter_required") {
    message = *hvStandingExplanation(result.reason, std::nullopt);
  } else if (result.reason == "eoc_required") {
    message = *hvStandingExplanation(result.reason, std::nullopt);
  } else {
    message = result.message.value_or("The server would not take it.");
  }
  putRefusal({draft, message, result.reason, result.problems, now(), false});
  auto writing = persist();
  co_await std::move(writing);
  co_return HvOutboxSend::refused;
}

tk::Task<HvPhotoOutcome> HvSpotterQueue::attachPhotos(HvSpotterDraft draft, std::string ref, std::string token) {
  spare(draft);
  auto loading = load();
  co_await std::move(loading);
  auto job = std::make_shared<PhotoJob>();
  job->key = draft.submissionKey;
  job->ref = ref;
  job->createdAt = now();
  if (draft.photoPath) job->left.push_back(0);
  for (int i = 0; i < static_cast<int>(std::min<std::size_t>(draft.extraPhotos.size(), 2)); ++i) job->left.push_back(i + 1);
  job->draft = std::move(draft);
  // The report leaves storage together with the record of its photos, before any upload.
  removeWaiting(job->key);
  if (!job->left.empty()) {
    std::erase_if(photoJobs_, [&job](const auto& j) { return j->key == job->key; });
    photoJobs_.push_back(job);
    dirtyPhotos_.mark(job->key, job->toStored());
  }
  auto writing = persist();
  co_await std::move(writing);
  releaseFiling(job->key);
  if (job->left.empty()) co_return HvPhotoOutcome::none;
  auto uploading = uploadLeft(job, token);
  const auto results = co_await std::move(uploading);
  schedule();
  co_return hvPhotoOutcome(results);
}

tk::Task<std::vector<HvSpotterResult<std::string>>> HvSpotterQueue::uploadLeft(std::shared_ptr<PhotoJob> job,
                                                                              std::string token) {
  std::vector<HvSpotterResult<std::string>> results;
  while (!job->left.empty()) {
    const int which = job->left.front();
    HvSpotterResult<std::string> r;
    if (which > static_cast<int>(job->draft.extraPhotos.size())) {
      r = HvSpotterResult<std::string>::refused("No photo to send.");
    } else {
      auto uploading = which == 0 ? api_.attachPhoto(job->draft, job->ref, token)
                                  : api_.attachPhoto(job->draft, job->ref, token, job->draft.extraPhotos[which - 1]);
      r = co_await std::move(uploading);
    }
    results.push_back(r);
    if (r.failed) {
      // No answer: it waits for the back-off or the next flush.
      job->delivery = job->delivery.afterFailure(r.failure.value_or(HvSendFailure::offline), now());
    } else {
      if (!r.value) {
        tk::log::debug("spotter outbox: photo not attached: {}", r.message.value_or(""));
        job->dropped.push_back(r.message.value_or(kPhotoNotSent));
      }
      job->left.erase(job->left.begin());
    }
    dirtyPhotos_.mark(job->key, job->kept() ? std::optional(job->toStored()) : std::nullopt);
    auto saving = persist();
    co_await std::move(saving);
    if (r.failed) break;
  }
  if (!job->kept()) std::erase(photoJobs_, job);
  notify();
  co_return results;
}

void HvSpotterQueue::dropPhotos(PhotoJob& job, const std::string& why) {
  tk::log::debug("spotter outbox: photos dropped: {}", why);
  for (std::size_t i = 0; i < job.left.size(); ++i) job.dropped.push_back(why);
  job.left.clear();
  dirtyPhotos_.mark(job.key, job.toStored());
}

tk::Task<std::optional<HvSendFailure>> HvSpotterQueue::uploadJob(std::string key, std::string token) {
  auto it = std::find_if(photoJobs_.begin(), photoJobs_.end(), [&key](const auto& j) { return j->key == key; });
  if (it == photoJobs_.end()) co_return std::nullopt;
  auto job = *it;
  // One sender across instances here too, from what storage says is left: another instance may
  // have sent some or all of these photos since this one read them.
  SendLock lock(sendLock_);
  if (!lock.held()) co_return std::nullopt;
  prefs_.reload();
  std::shared_ptr<PhotoJob> stored;
  J rows = J::parse(prefs_.getString(outboxkeys::kPhotos).value_or("[]"), nullptr, false);
  if (rows.is_array()) {
    for (const auto& row : rows) {
      if (rowKey(row, "photos") == key) stored = PhotoJob::fromStored(row);
    }
  }
  if (!stored) {
    std::erase(photoJobs_, job);
    notify();
    co_return std::nullopt;
  }
  job->left = stored->left;
  job->delivery = stored->delivery;
  job->dropped = stored->dropped;
  if (!job->left.empty() && now() - job->createdAt > kLifetime) {
    dropPhotos(*job, "It could not be sent within a day.");
    auto saving = persist();
    co_await std::move(saving);
    notify();
    co_return std::nullopt;
  }
  if (job->left.empty() || !job->due(now())) co_return std::nullopt;
  auto uploading = uploadLeft(job, token);
  const auto results = co_await std::move(uploading);
  if (!results.empty() && results.back().failed) co_return results.back().failure.value_or(HvSendFailure::offline);
  co_return std::nullopt;
}

tk::Task<void> HvSpotterQueue::exclusive(std::function<tk::Task<void>()> op) {
  while (running_) {
    tk::Completion c = *running_;
    auto w = c.wait();
    co_await w;
  }
  running_.emplace();
  sending_ = true;
  notify();
  std::exception_ptr error;
  try {
    auto work = op();
    co_await std::move(work);
  } catch (...) {
    error = std::current_exception();
  }
  tk::Completion c = *running_;
  running_.reset();
  sending_ = false;
  c.finish();
  schedule();
  notify();
  if (error) std::rethrow_exception(error);
}

tk::Task<int> HvSpotterQueue::flush() {
  if (sending_) co_return 0;
  auto loading = load();
  co_await std::move(loading);
  const auto idle = [this] { return waiting_.empty() && photosLeft() == 0; };
  if (idle()) adoptStored();
  if (idle()) co_return 0;
  auto asking = auth_.accessToken();
  auto token = co_await std::move(asking);
  if (!token) co_return 0;
  if (sending_) co_return 0;
  int count = 0;
  auto pass = [this, &count, &token]() -> tk::Task<void> {
    adoptStored();
    // Photos left by earlier filings; a filing of this pass has just tried its own.
    std::vector<std::string> photoKeys;
    for (const auto& j : photoJobs_) photoKeys.push_back(j->key);
    const auto copy = waiting_;
    bool stop = false;
    for (const auto& d : copy) {
      const std::string& key = d.submissionKey;
      // A report discarded during the pass is not sent.
      if (std::none_of(waiting_.begin(), waiting_.end(), [&key](const HvSpotterDraft& w) { return w.submissionKey == key; })) {
        continue;
      }
      if (d.expired(now())) {
        expire(d);
        continue;
      }
      const HvOutboxDelivery r = deliveryOf(key);
      if (r.serverErrors >= kSpotterServerRetryLimit || (r.nextTryAt && *r.nextTryAt > now())) continue;
      auto sending = sendOne(d, *token);
      const HvOutboxSend outcome = co_await std::move(sending);
      if (outcome == HvOutboxSend::sent) ++count;
      if (outcome == HvOutboxSend::offline || outcome == HvOutboxSend::signedOut) {
        stop = true;
        break;
      }
    }
    if (!stop) {
      for (const auto& k : photoKeys) {
        auto uploading = uploadJob(k, *token);
        const auto failure = co_await std::move(uploading);
        if (failure == HvSendFailure::offline || failure == HvSendFailure::signedOut) break;
      }
    }
    auto writing = persist();
    co_await std::move(writing);
  };
  auto running = exclusive(pass);
  co_await std::move(running);
  co_return count;
}

tk::Task<HvOutboxSend> HvSpotterQueue::sendNow(std::string key) {
  auto loading = load();
  co_await std::move(loading);
  auto asking = auth_.accessToken();
  auto token = co_await std::move(asking);
  if (!token) co_return HvOutboxSend::signedOut;
  HvOutboxSend outcome = HvOutboxSend::gone;
  auto op = [this, &key, &token, &outcome]() -> tk::Task<void> {
    auto it = std::find_if(waiting_.begin(), waiting_.end(), [&key](const HvSpotterDraft& d) { return d.submissionKey == key; });
    if (it == waiting_.end()) co_return;
    const HvSpotterDraft d = *it;
    if (d.expired(now())) {
      expire(d);
      auto writing = persist();
      co_await std::move(writing);
      outcome = HvOutboxSend::refused;
      co_return;
    }
    auto sending = sendOne(d, *token);
    outcome = co_await std::move(sending);
  };
  auto running = exclusive(op);
  co_await std::move(running);
  co_return outcome;
}

tk::Task<void> HvSpotterQueue::discard(std::string key) {
  auto loading = load();
  co_await std::move(loading);
  std::vector<HvSpotterDraft> gone;
  for (const auto& d : waiting_) {
    if (d.submissionKey == key) gone.push_back(d);
  }
  removeWaiting(key);
  setDelivery(key, std::nullopt);
  auto writing = persist();
  co_await std::move(writing);
  schedule();
  notify();
  for (const auto& d : gone) deleteOwnedPhotos(d);
}

tk::Task<void> HvSpotterQueue::keepRefused(HvSpotterDraft draft, std::string message, std::optional<std::string> reason) {
  spare(draft);
  auto loading = load();
  co_await std::move(loading);
  putRefusal({std::move(draft), std::move(message), std::move(reason), {}, now(), true});
  auto writing = persist();
  co_await std::move(writing);
  notify();
}

tk::Task<void> HvSpotterQueue::dismissRefusal(std::string key) {
  auto loading = load();
  co_await std::move(loading);
  const auto before = refusals_.size();
  std::erase_if(refusals_, [&key](const HvOutboxRefusal& r) { return r.draft.submissionKey == key; });
  if (refusals_.size() == before) co_return;
  dirtyRefused_.mark(key, std::nullopt);
  auto writing = persist();
  co_await std::move(writing);
  notify();
}

tk::Task<bool> HvSpotterQueue::requeueRefused(HvSpotterDraft draft, tk::TimePoint refusedAt) {
  spare(draft);
  auto loading = load();
  co_await std::move(loading);
  if (!draft.queuedAt) draft = draft.copyWith(now());
  const std::string key = draft.submissionKey;
  const auto before = refusals_;
  const auto waitingBefore = waiting_;
  std::erase_if(refusals_, [&](const HvOutboxRefusal& r) { return r.draft.submissionKey == key && r.refusedAt == refusedAt; });
  const bool refusalGone = refusals_.size() != before.size();
  auto same = std::find_if(waiting_.begin(), waiting_.end(), [&key](const HvSpotterDraft& d) { return d.submissionKey == key; });
  if (same != waiting_.end()) *same = draft;
  else waiting_.push_back(draft);
  dirtyOutbox_.mark(key, draft.toStored());
  if (refusalGone) dirtyRefused_.mark(key, std::nullopt);
  auto writing = persist();
  const bool ok = co_await std::move(writing);
  if (!ok) {
    auto was = std::find_if(waitingBefore.begin(), waitingBefore.end(),
                            [&key](const HvSpotterDraft& d) { return d.submissionKey == key; });
    if (was == waitingBefore.end()) {
      removeWaiting(key);
    } else {
      waiting_ = waitingBefore;
      dirtyOutbox_.mark(key, was->toStored());
    }
    if (refusalGone) {
      refusals_ = before;
      for (const auto& r : refusals_)
        if (r.draft.submissionKey == key) dirtyRefused_.mark(key, r.toStored());
    }
  }
  schedule();
  notify();
  co_return ok;
}

tk::Task<void> HvSpotterQueue::markRefusalSeen(std::string key) {
  auto loading = load();
  co_await std::move(loading);
  bool changed = false;
  for (auto& r : refusals_) {
    if (r.draft.submissionKey == key && !r.seen) {
      r.seen = true;
      dirtyRefused_.mark(key, r.toStored());
      changed = true;
    }
  }
  if (!changed) co_return;
  auto writing = persist();
  co_await std::move(writing);
  notify();
}

tk::Task<void> HvSpotterQueue::markStuckNoticed(std::string key) {
  auto loading = load();
  co_await std::move(loading);
  auto it = deliveries_.find(key);
  if (it == deliveries_.end() || it->second.noticed) co_return;
  HvOutboxDelivery d = it->second;
  d.noticed = true;
  setDelivery(key, d);
  auto writing = persist();
  co_await std::move(writing);
  notify();
}

tk::Task<bool> HvSpotterQueue::forgetAll() {
  auto loading = load();
  co_await std::move(loading);
  bool stored = false;
  auto op = [this, &stored]() -> tk::Task<void> {
    waiting_.clear();
    refusals_.clear();
    deliveries_.clear();
    photoJobs_.clear();
    unreadable_.clear();
    readOutbox_.clear();
    readRefused_.clear();
    dirtyOutbox_ = {};
    dirtyDelivery_ = {};
    dirtyRefused_ = {};
    dirtyPhotos_ = {};
    // Another instance's rows go too, and the rows kept aside unread: the account is gone.
    tk::PreferenceStore::Updates all;
    for (const char* k : {outboxkeys::kRefused, outboxkeys::kDelivery, outboxkeys::kOutbox, outboxkeys::kPhotos,
                          outboxkeys::kUnreadable}) {
      all.emplace_back(k, [](std::optional<tk::PrefValue>) -> std::optional<tk::PrefValue> { return std::nullopt; });
    }
    const bool queued = prefs_.updateAll(all);
    auto writing = prefs_.persisted();
    stored = co_await std::move(writing) && queued;
  };
  auto running = exclusive(op);
  co_await std::move(running);
  // Every copy the application made of the account's photos, sent or not.
  auto deleting = tk::ThreadPool::shared().run([dir = api_.photoDir()] { removePhotoCopies(dir); });
  co_await std::move(deleting);
  if (!stored) tk::log::warning("spotter outbox: could not be cleared on this computer");
  notify();
  co_return stored;
}

tk::Task<void> HvSpotterQueue::dismissPhotos(std::string key) {
  auto loading = load();
  co_await std::move(loading);
  auto it = std::find_if(photoJobs_.begin(), photoJobs_.end(), [&key](const auto& j) { return j->key == key; });
  if (it == photoJobs_.end() || (*it)->dropped.empty()) co_return;
  auto job = *it;
  job->dropped.clear();
  dirtyPhotos_.mark(key, job->kept() ? std::optional(job->toStored()) : std::nullopt);
  if (!job->kept()) photoJobs_.erase(it);
  auto writing = persist();
  co_await std::move(writing);
  notify();
}

void HvSpotterQueue::deleteOwnedPhotos(const HvSpotterDraft& d) const {
  std::set<std::string> named;
  const auto name = [&named](const HvSpotterDraft& x) {
    if (x.photoPath) named.insert(*x.photoPath);
    for (const auto& p : x.extraPhotos) named.insert(p.path);
  };
  for (const auto& x : waiting_) name(x);
  for (const auto& x : held_) name(x);
  for (const auto& r : refusals_) name(r.draft);
  for (const auto& j : photoJobs_) name(j->draft);
  std::vector<std::string> paths;
  if (d.photoPath) paths.push_back(*d.photoPath);
  for (const auto& p : d.extraPhotos) paths.push_back(p.path);
  std::error_code ec;
  const auto dir = std::filesystem::canonical(api_.photoDir(), ec);
  if (ec) return;
  for (const auto& path : paths) {
    if (path.empty() || named.count(path)) continue;
    // Only the application's own copies, in its photo folder, whatever a stored row names; a
    // photo the user picked stays where it was.
    const auto real = std::filesystem::weakly_canonical(path, ec);
    if (ec || real.parent_path() != dir) continue;
    if (!std::filesystem::exists(real, ec)) continue;
    if (!std::filesystem::remove(real, ec) && ec) tk::log::debug("spotter outbox: photo not deleted: {}", ec.message());
  }
}

// The names a running sweep must leave; the sweep checks them under the lock just before each
// delete, so a report taken in before that keeps its photo.
struct HvSpotterQueue::Sweep {
  std::mutex lock;
  std::set<std::string> spared;
};

void HvSpotterQueue::spare(const HvSpotterDraft& d) {
  if (!sweep_) return;
  std::lock_guard guard(sweep_->lock);
  if (d.photoPath) sweep_->spared.insert(std::filesystem::path(*d.photoPath).filename().string());
  for (const auto& p : d.extraPhotos) sweep_->spared.insert(std::filesystem::path(p.path).filename().string());
}

namespace {
void sweepPhotos(const std::filesystem::path& dir, const std::string& stored, std::mutex& lock,
                 const std::set<std::string>& spared) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return;
  const auto oldest = fs::file_time_type::clock::now() - kLifetime;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Symbolic links and folders are left alone, never followed.
    std::error_code e;
    if (it->is_symlink(e) || !it->is_regular_file(e)) continue;
    const std::string name = it->path().filename().string();
    if (stored.find(name) != std::string::npos) continue;
    const auto changed = it->last_write_time(e);
    if (e || changed > oldest) continue;
    std::lock_guard guard(lock);
    if (spared.count(name)) continue;
    std::error_code removing;
    if (!fs::remove(it->path(), removing)) tk::log::debug("spotter outbox: photo not deleted: {}", removing.message());
  }
}
}  // namespace

tk::Task<void> HvSpotterQueue::removeUnreferencedPhotos() {
  // Taken before the body first runs, so a report added while it waits is spared.
  if (!sweep_) sweep_ = std::make_shared<Sweep>();
  return [](HvSpotterQueue* q, std::shared_ptr<Sweep> sweep) -> tk::Task<void> {
    auto loading = q->load();
    co_await std::move(loading);
    auto sweeping = tk::ThreadPool::shared().run(
        [dir = q->api_.photoDir(), texts = std::exchange(q->sweepTexts_, {}), sweep] { sweepPhotos(dir, texts, sweep->lock, sweep->spared); });
    co_await std::move(sweeping);
    if (q->sweep_ == sweep) q->sweep_.reset();
  }(this, sweep_);
}

std::vector<HvSpotterDraft> HvSpotterQueue::stuck() const {
  std::vector<HvSpotterDraft> out;
  for (const auto& d : waiting_) {
    if (deliveryOf(d.submissionKey).serverErrors >= kSpotterServerRetryLimit) out.push_back(d);
  }
  return out;
}

std::vector<HvSpotterDraft> HvSpotterQueue::unnoticedStuck() const {
  std::vector<HvSpotterDraft> out;
  for (const auto& d : stuck()) {
    if (!deliveryOf(d.submissionKey).noticed) out.push_back(d);
  }
  return out;
}

std::vector<HvOutboxRefusal> HvSpotterQueue::unseenRefusals() const {
  std::vector<HvOutboxRefusal> out;
  for (const auto& r : refusals_) {
    if (!r.seen) out.push_back(r);
  }
  return out;
}

HvOutboxDelivery HvSpotterQueue::deliveryOf(const std::string& key) const {
  auto it = deliveries_.find(key);
  return it == deliveries_.end() ? HvOutboxDelivery{} : it->second;
}

std::vector<HvOutboxPhotos> HvSpotterQueue::photosWaiting() const {
  std::vector<HvOutboxPhotos> out;
  for (const auto& j : photoJobs_) {
    if (!j->left.empty()) out.push_back(j->view());
  }
  return out;
}

std::vector<HvOutboxPhotos> HvSpotterQueue::photosDropped() const {
  std::vector<HvOutboxPhotos> out;
  for (const auto& j : photoJobs_) {
    if (!j->dropped.empty()) out.push_back(j->view());
  }
  return out;
}

std::size_t HvSpotterQueue::photosLeft() const {
  std::size_t n = 0;
  for (const auto& j : photoJobs_) n += j->left.size();
  return n;
}

}  // namespace hv
