/*
 * Answers preference reads from memory while one writer thread merges changes into a JSON file
 * that several instances may share. A change updates values_ at once and queues a function in
 * pending_; the writer gathers a burst, applies the functions to what the file holds now under a
 * file lock, and replaces the file by a rename. mutex_ guards the state shared by callers and
 * writer and is released while the file is written. Progress is kept in counters: requested_
 * numbers the changes, attempted_ is how far batches have got, stored_ how far they succeeded, and
 * flush and persisted wait on them.
 */
#include "toolkit/platform/file_preference_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "toolkit/platform/directories.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/thread_pool.h"

namespace tk {

namespace {

using json = nlohmann::json;
constexpr std::uintmax_t kMaxFileBytes = 256u << 20;

// Holds an exclusive flock on "<file>.lock" for its lifetime.
class FileLock {
 public:
  // Blocks until the lock is free. The lock sits on a separate file because the preference file is
  // replaced by rename, and a lock on it would stay with the old file. On failure held() is false.
  explicit FileLock(const std::filesystem::path& file) {
    const std::string path = file.string() + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// None for null, objects, mixed arrays and integers above INT64_MAX. valuesOf then hides the key
// from readers, but the writer edits the document itself, so such entries survive a rewrite.
std::optional<PrefValue> fromJson(const json& v) {
  switch (v.type()) {
    case json::value_t::boolean: return PrefValue(v.get<bool>());
    case json::value_t::number_integer: return PrefValue(v.get<std::int64_t>());
    // The parser gives non-negative integers this type, so a stored 5 arrives here and becomes a
    // signed 5.
    case json::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return PrefValue(static_cast<std::int64_t>(u));
    }
    case json::value_t::number_float: return PrefValue(v.get<double>());
    case json::value_t::string: return PrefValue(v.get<std::string>());
    case json::value_t::array: {
      std::vector<std::string> list;
      for (const auto& item : v) {
        if (!item.is_string()) return std::nullopt;
        list.push_back(item.get<std::string>());
      }
      return PrefValue(std::move(list));
    }
    default: return std::nullopt;
  }
}

json toJson(const PrefValue& v) {
  return std::visit([](const auto& x) { return json(x); }, v);
}

std::map<std::string, PrefValue> valuesOf(const json& doc) {
  std::map<std::string, PrefValue> out;
  for (const auto& [k, v] : doc.items()) {
    if (auto p = fromJson(v)) out.emplace(k, std::move(*p));
  }
  return out;
}

// The file's whole text; nothing when there is no file (`absent`) or it cannot be read (why goes
// to `problem`).
std::optional<std::string> readText(const std::filesystem::path& file, std::string& problem, bool& absent) {
  struct Fd {
    int value;
    ~Fd() {
      if (value >= 0) ::close(value);
    }
    int get() const { return value; }
  };
  absent = false;
  const Fd fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (fd.get() < 0) {
    // errno must be read before another call can change it. problem is filled for a missing file
    // too, so callers test absent.
    absent = errno == ENOENT;
    problem = std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  // Checked before the buffer is allocated, and again in the loop in case the file grows while
  // being read.
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes) {
    problem = fmt::format("{} bytes is too large", st.st_size);
    return std::nullopt;
  }
  std::string text;
  // One byte more than its size, so that a file grown meanwhile still reads to its end.
  text.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t done = 0;
  for (;;) {
    // A full buffer means the file outgrew the size fstat gave. An unchanged file of 100 bytes has
    // a buffer of 101, so the read that returns 0 comes without any doubling.
    if (done == text.size()) {
      if (text.size() > kMaxFileBytes) {
        problem = "too large";
        return std::nullopt;
      }
      text.resize(text.size() * 2);
    }
    const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      problem = std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  return text;
}

// With exceptions off, a syntax error yields a discarded value. Valid JSON of another kind, such
// as an array, is refused too, since preferences are looked up by key.
std::optional<json> parseDocument(const std::string& text, std::string& problem) {
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    problem = "not JSON";
    return std::nullopt;
  }
  if (!doc.is_object()) {
    problem = "not a JSON object";
    return std::nullopt;
  }
  return doc;
}

// The document in the file: an empty object when there is no file; nothing when the file
// cannot be read (why goes to `problem`).
std::optional<json> readDocument(const std::filesystem::path& file, std::string& problem) {
  bool absent = false;
  auto text = readText(file, problem, absent);
  if (!text) return absent ? std::optional<json>(json::object()) : std::nullopt;
  return parseDocument(*text, problem);
}

// Renames an unreadable file out of the way so that nothing overwrites it.
void setAside(const std::filesystem::path& file, const std::string& problem) {
  const auto now = std::chrono::system_clock::now();
  // The UTC time and process id keep files set aside by different instances apart.
  const std::string aside = fmt::format("{}.unreadable-{:%Y%m%dT%H%M%S}-{}", file.string(),
                                        fmt::gmtime(std::chrono::system_clock::to_time_t(now)), getpid());
  if (::rename(file.c_str(), aside.c_str()) == 0) {
    log::warning("Preference file {} could not be read ({}); kept aside as {}, starting empty", file.string(),
                 problem, aside);
  } else {
    log::warning("Preference file {} could not be read ({}) nor set aside: {}", file.string(), problem,
                 std::strerror(errno));
  }
}

// write may take only part of the bytes, so the loop goes on from where it stopped and retries
// after an interruption.
bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Temporary file in the same directory, fdatasync, rename, fsync of the directory. fdatasync
// carries the length with the bytes, all a reader of the new file needs; the directory's sync
// makes the rename itself last.
bool writeAtomically(const std::filesystem::path& file, const std::string& bytes) {
  const auto dir = file.parent_path();
  // A rename replaces the target in one step only within a file system, which the shared directory
  // ensures.
  std::string tmp = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    log::warning("Cannot write preferences in {}: {}", dir.string(), std::strerror(errno));
    return false;
  }
  bool ok = writeAll(fd, bytes) && fdatasync(fd) == 0;
  // close comes first in the expression, so the descriptor is closed even when writing failed, and
  // a failing close still counts as an error.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) {
    log::warning("Cannot write preferences to {}: {}", file.string(), std::strerror(errno));
    ::unlink(tmp.c_str());
    return false;
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place here, so a failure to open or sync the directory does not
  // change the answer.
  if (dfd >= 0) {
    fsync(dfd);
    ::close(dfd);
  }
  return true;
}

// The length is passed explicitly, so text with a zero byte inside is refused rather than cut
// short.
bool isText(const std::string& s) { return g_utf8_validate_len(s.data(), s.size(), nullptr); }

// Values JSON can hold: finite numbers, text that is UTF-8.
bool storable(const PrefValue& v) {
  // NaN and infinity have no JSON form; the library would write them as null.
  if (const auto* d = std::get_if<double>(&v)) return std::isfinite(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return isText(*s);
  if (const auto* l = std::get_if<std::vector<std::string>>(&v)) {
    for (const auto& s : *l) {
      if (!isText(s)) return false;
    }
  }
  return true;
}

// fn's answer over `now`. The writer must go on when a merge cannot read what another instance
// stored: a throwing fn leaves the value as it is.
std::optional<PrefValue> applied(const PreferenceStore::Update& fn, const std::optional<PrefValue>& now,
                                 const std::string& key) {
  try {
    return fn(now);
  } catch (const std::exception& e) {
    log::warning("Preference {} not updated: {}", key, e.what());
    return now;
  }
}

}  // namespace

// What the writer last wrote to the file, and its document.
struct FilePreferenceStore::LastSeen {
  std::string bytes;
  json doc;
};

// One caller awaiting a write; touched only on its own main context once created.
struct FilePreferenceStore::WriteWait {
  // The context of the thread that creates the wait, so the caller is resumed there and not on the
  // writer thread.
  MainContextPtr context{g_main_context_ref_thread_default()};
  std::coroutine_handle<> waiter;
  bool done = false;
  bool ok = false;

  // Called on the writer thread, but touches the fields only in the posted function, which is why
  // they need no lock. The handle is cleared before resuming so that it is resumed only once.
  static void finish(const std::shared_ptr<WriteWait>& w, bool ok) {
    post([w, ok] {
      w->done = true;
      w->ok = ok;
      if (auto h = std::exchange(w->waiter, {})) h.resume();
    }, w->context.get());
  }

  struct Awaiter {
    std::shared_ptr<WriteWait> w;
    // A coroutine destroyed while it waits takes its handle away, so a result posted later finds
    // nothing to resume.
    ~Awaiter() { w->waiter = {}; }
    bool await_ready() const { return w->done; }
    void await_suspend(std::coroutine_handle<> h) { w->waiter = h; }
    bool await_resume() const { return w->ok; }
  };
};

FilePreferenceStore::FilePreferenceStore(const std::string& appId) : FilePreferenceStore(fileOf(appId), FromFile{}) {}

std::filesystem::path FilePreferenceStore::fileOf(const std::string& appId) {
  return Directories::forApp(appId).data / "preferences.json";
}

// The file is read before the thread starts, so the values are there when the constructor returns
// and the writer never runs alongside this first load.
FilePreferenceStore::FilePreferenceStore(std::filesystem::path file, FromFile) : file_(std::move(file)) {
  reload();
  writer_ = std::thread([this] { writerLoop(); });
}

// stopping_ is set under the mutex so that the writer cannot miss it between its test and its
// wait. join then waits for a last attempt at what is pending; if that fails it is not repeated.
FilePreferenceStore::~FilePreferenceStore() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  writer_.join();
}

std::unique_ptr<FilePreferenceStore> FilePreferenceStore::inFile(std::filesystem::path file) {
  return std::unique_ptr<FilePreferenceStore>(new FilePreferenceStore(std::move(file), FromFile{}));
}

Task<std::unique_ptr<FilePreferenceStore>> FilePreferenceStore::open(std::filesystem::path file) {
  // The constructor reads the file and may wait for its lock, so it runs on a pool thread.
  auto reading = ThreadPool::shared().run([file] { return inFile(file); });
  co_return co_await reading;
}

void FilePreferenceStore::reload() {
  std::string problem;
  auto doc = readDocument(file_, problem);
  if (!doc) {
    // Look again under the lock: another instance may have just replaced the file.
    FileLock lock(file_);
    problem.clear();
    doc = readDocument(file_, problem);
    if (!doc) {
      setAside(file_, problem);
      doc = json::object();
    }
  }
  auto values = valuesOf(*doc);
  std::lock_guard lock(mutex_);
  // Changes not yet written are laid over the file's values, or a reload would make them vanish
  // from get() until the next write.
  values_ = withPending(std::move(values), pending_);
}

std::optional<PrefValue> FilePreferenceStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> FilePreferenceStore::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(values_.size());
  for (const auto& [k, v] : values_) out.push_back(k);
  return out;
}

// True means accepted, not stored: get() sees the value at once, and flush() or persisted() tell
// whether it reached the file.
bool FilePreferenceStore::set(const std::string& key, PrefValue value) {
  if (!isText(key) || !storable(value)) return false;
  {
    std::lock_guard lock(mutex_);
    values_[key] = value;
  }
  // The queued function ignores its input, which lets it replace whatever was pending for the key.
  queue(key, [v = std::move(value)](std::optional<PrefValue>) -> std::optional<PrefValue> { return v; }, true,
        std::nullopt);
  return true;
}

bool FilePreferenceStore::remove(const std::string& key) {
  if (!isText(key)) return false;
  {
    std::lock_guard lock(mutex_);
    values_.erase(key);
  }
  queue(key, [](std::optional<PrefValue>) -> std::optional<PrefValue> { return std::nullopt; }, true, std::nullopt);
  return true;
}

// fn runs here and may run again on the writer thread when the file holds another value, at times
// with mutex_ held. It must therefore not call this store or refer to anything that may be gone by
// then.
bool FilePreferenceStore::update(const std::string& key, const Update& fn) {
  // fn runs outside the lock so that a slow merge never holds up the writer.
  if (!isText(key)) return false;
  // Records what fn was given and what it answered, so the writer can reuse the answer when the
  // file still holds the same value.
  Memo memo{get(key), std::nullopt};
  memo.out = fn(memo.in);
  if (memo.out && !storable(*memo.out)) return false;
  {
    std::lock_guard lock(mutex_);
    if (memo.out) {
      values_[key] = *memo.out;
    } else {
      values_.erase(key);
    }
  }
  queue(key, fn, false, std::move(memo));
  return true;
}

// Every key and answer is checked before anything changes, so one refusal leaves the store as it
// was. Each function sees the values from before the call, not the results of earlier entries in
// the list.
bool FilePreferenceStore::updateAll(const Updates& changes) {
  std::vector<Memo> memos;
  for (const auto& [key, fn] : changes) {
    if (!isText(key)) return false;
    auto& memo = memos.emplace_back(Memo{get(key), std::nullopt});
    memo.out = fn(memo.in);
    if (memo.out && !storable(*memo.out)) return false;
  }
  {
    // One hold of the lock: the writer takes all of them into the same batch, hence the same
    // replacement of the file.
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < changes.size(); ++i) {
      if (memos[i].out) {
        values_[changes[i].first] = *memos[i].out;
      } else {
        values_.erase(changes[i].first);
      }
      queueLocked(changes[i].first, changes[i].second, false, std::move(memos[i]));
    }
  }
  wake_.notify_all();
  return true;
}

void FilePreferenceStore::queue(const std::string& key, Update fn, bool replaces, std::optional<Memo> memo) {
  {
    std::lock_guard lock(mutex_);
    queueLocked(key, std::move(fn), replaces, std::move(memo));
  }
  wake_.notify_all();
}

// Call with mutex_ held. A replacing change drops the earlier functions for its key, as their
// result no longer matters; others are chained behind them.
void FilePreferenceStore::queueLocked(const std::string& key, Update fn, bool replaces, std::optional<Memo> memo) {
  auto it = pending_.find(key);
  if (it == pending_.end() || replaces) {
    pending_[key] = Pending{std::move(fn), std::move(memo)};
  } else {
    // The chain's answer is known only when this update ran on what the earlier ones answered.
    auto& before = it->second;
    std::optional<Memo> chained;
    // Two increments from 1 have the memos 1 to 2 and 2 to 3, which join as 1 to 3. If the file
    // holds 1, the writer stores 3 directly; if it holds 5, the memo does not apply and both
    // functions run, giving 7.
    if (before.memo && memo && before.memo->out == memo->in) chained = Memo{std::move(before.memo->in), std::move(memo->out)};
    before = Pending{[first = std::move(before.fn), fn = std::move(fn)](std::optional<PrefValue> v) {
                       return fn(first(std::move(v)));
                     },
                     std::move(chained)};
  }
  // Only the first change after everything was attempted sets the deadline. Later ones do not move
  // it, so a steady stream of changes cannot put off the write.
  if (requested_ == attempted_) dueAt_ = std::chrono::steady_clock::now() + kGatherTime;
  ++requested_;
}

// Call with mutex_ held. Raising urgent_ above attempted_ ends the writer's gathering time; the
// returned number is the one to wait for.
std::uint64_t FilePreferenceStore::requestWrite() {
  // After a failed write nothing new may be pending: ask for another attempt.
  if (requested_ == attempted_) ++requested_;
  urgent_ = requested_;
  wake_.notify_all();
  return requested_;
}

bool FilePreferenceStore::flush() {
  std::unique_lock lock(mutex_);
  if (stored_ >= requested_) return true;
  const auto target = requestWrite();
  // Waits for the attempt rather than for success, so a failed write ends the wait with false.
  // With requested_ and attempted_ at 7 and stored_ at 5, the target becomes 8.
  written_.wait(lock, [&] { return attempted_ >= target; });
  return stored_ >= target;
}

// Not a coroutine itself, so the write is requested at the call, even before the returned task is
// awaited.
Task<bool> FilePreferenceStore::persisted() {
  auto wait = std::make_shared<WriteWait>();
  {
    std::lock_guard lock(mutex_);
    if (stored_ >= requested_) {
      wait->done = wait->ok = true;
    } else {
      waiters_.push_back({requestWrite(), wait});
    }
  }
  return awaitWrite(std::move(wait));
}

Task<bool> FilePreferenceStore::awaitWrite(std::shared_ptr<WriteWait> wait) {
  WriteWait::Awaiter written{std::move(wait)};
  co_return co_await written;
}

// Reuses the remembered answer only when the present value equals the one the function saw;
// otherwise the function runs again.
std::optional<PrefValue> FilePreferenceStore::answer(const Pending& p, const std::optional<PrefValue>& now,
                                                     const std::string& key) {
  if (p.memo && p.memo->in == now) return p.memo->out;
  return applied(p.fn, now, key);
}

// Lays pending changes over values read from the file. None erases the key, and an answer JSON
// cannot hold leaves the value as it was.
std::map<std::string, PrefValue> FilePreferenceStore::withPending(std::map<std::string, PrefValue> values,
                                                                 const std::map<std::string, Pending>& pending) {
  for (const auto& [key, p] : pending) {
    std::optional<PrefValue> now;
    if (auto it = values.find(key); it != values.end()) now = it->second;
    auto next = answer(p, now, key);
    if (!next) {
      values.erase(key);
    } else if (storable(*next)) {
      values[key] = std::move(*next);
    }
  }
  return values;
}

// Runs on the writer thread without mutex_. Returns the values now in the file, other instances'
// changes included, or none when nothing was stored.
std::optional<std::map<std::string, PrefValue>> FilePreferenceStore::writeBatch(const std::map<std::string, Pending>& batch) {
  if (!Directories::ensure(file_.parent_path())) {
    log::warning("Cannot create the preference directory {}", file_.parent_path().string());
    return std::nullopt;
  }
  // Held from the read to the rename, so a change another instance makes cannot slip in between
  // and be overwritten. The directory has to exist first, because the lock file is created in it.
  FileLock lock(file_);
  if (!lock.held()) {
    log::warning("Cannot lock {}: {}", file_.string(), std::strerror(errno));
    return std::nullopt;
  }
  std::string problem;
  bool absent = false;
  std::optional<json> doc;
  // Reading the bytes is cheap; parsing them is not, and is needless when they are what this
  // writer last saw there.
  auto last = std::exchange(lastSeen_, nullptr);
  if (auto text = readText(file_, problem, absent)) {
    // The remembered document is moved out and edited below, so lastSeen_ was emptied first: if
    // this batch fails, the next one parses the file afresh instead of trusting a half-changed
    // copy.
    doc = last && last->bytes == *text ? std::move(last->doc) : parseDocument(*text, problem);
  } else if (absent) {
    doc = json::object();
  }
  if (!doc) {
    setAside(file_, problem);
    doc = json::object();
  }
  for (const auto& [key, p] : batch) {
    std::optional<PrefValue> now;
    // An entry of an unsupported type looks like a missing key to the function.
    if (auto it = doc->find(key); it != doc->end()) now = fromJson(*it);
    auto next = answer(p, now, key);
    if (!next) {
      doc->erase(key);
    } else if (storable(*next)) {
      (*doc)[key] = toJson(*next);
    } else {
      log::warning("Preference {} not stored: not a value JSON can hold", key);
    }
  }
  std::string bytes;
  try {
    bytes = doc->dump(1);
  } catch (const json::exception& e) {  // another instance's text that is not UTF-8
    log::warning("Preferences not stored: {}", e.what());
    return std::nullopt;
  }
  bytes.push_back('\n');
  if (!writeAtomically(file_, bytes)) return std::nullopt;
  // Must come before the next line, which moves the document away.
  auto values = valuesOf(*doc);
  lastSeen_ = std::make_unique<LastSeen>(LastSeen{std::move(bytes), std::move(*doc)});
  return values;
}

// mutex_ is held throughout except during the waits and writeBatch, so callers can go on making
// changes while the file is written.
void FilePreferenceStore::writerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || requested_ > attempted_; });
    if (requested_ == attempted_) return;  // stopping with nothing left
    // Gather a burst; a waiting caller or the end of the store cuts it short.
    wake_.wait_until(lock, dueAt_, [&] { return stopping_ || urgent_ > attempted_; });
    // The batch and its number are taken under one hold of the lock, so changes up to upTo are in
    // it and later ones collect in a fresh pending_.
    auto batch = std::exchange(pending_, {});
    const auto upTo = requested_;
    lock.unlock();
    auto values = writeBatch(batch);
    lock.lock();
    // Advanced after a failure as well; otherwise the loop would retry without rest. The next
    // attempt comes with a new change or a flush() or persisted() call.
    attempted_ = upTo;
    if (values) {
      stored_ = upTo;
      // The file may have brought in other instances' values, and changes made during the write
      // must stay visible on top of them.
      values_ = withPending(std::move(*values), pending_);
    } else {
      // Keep the changes for the next attempt, under any made since.
      for (auto& [key, p] : batch) {
        auto it = pending_.find(key);
        if (it == pending_.end()) {
          pending_.emplace(key, std::move(p));
        } else {
          // The failed change runs first and the newer one on its result. No memo is kept, so the
          // pair is run again on whatever the file then holds.
          it->second = Pending{[before = std::move(p.fn), after = std::move(it->second.fn)](std::optional<PrefValue> v) {
                                 return after(before(std::move(v)));
                               },
                               std::nullopt};
        }
      }
    }
    // Waits numbered above upTo stay for a later batch. With upTo at 7, a wait for 6 ends true
    // when stored_ reached 7, and false when the write failed and stored_ is still 4.
    std::erase_if(waiters_, [&](const Waiter& w) {
      if (w.seq > upTo) return false;
      WriteWait::finish(w.wait, stored_ >= w.seq);
      return true;
    });
    written_.notify_all();
  }
}

}  // namespace tk
