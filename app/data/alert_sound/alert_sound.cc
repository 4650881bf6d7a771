/*
 * Copies the bundled warning tone to a private file and plays it with an external program.
 * announce() and test() both lead to play(), which has toneFile() make or reuse the copy on a
 * worker thread and then tries the players in order. One process-wide ToneState holds the asset
 * folder, the throttle stamp and the copy's paths, and its mutex guards them because callers and
 * the worker both touch them. setAssets() has to run before the first copy, or toneFile() answers
 * an error.
 */
#include "app/data/alert_sound/alert_sound.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include "toolkit/platform/process.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

struct ToneState {
  std::mutex mutex;  // the copy is made on a worker
  std::optional<tk::Assets> assets;
  std::optional<std::chrono::microseconds> lastStart;
  std::optional<fs::path> dir;
  std::optional<fs::path> file;
  bool cleanupRegistered = false;
};

ToneState& state() {
  static ToneState s;
  return s;
}

// Runs at exit and from resetForTests. The file goes before its directory because fs::remove
// deletes a directory only when it is empty, and the error code overloads keep a failure from
// throwing.
void removeCopy() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::error_code ec;
  if (s.file) fs::remove(*s.file, ec);
  if (s.dir) fs::remove(*s.dir, ec);
}

tk::Error ioError(std::string what) { return tk::Error{tk::ErrorKind::Io, std::move(what)}; }

// lstat looks at the name itself, so a symlink is rejected even when it points to a regular file
// of this user.
bool isOwnRegularFile(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// A directory only this user can enter, new for this process: nobody else can plant or swap
// the file that the player opens.
tk::Result<fs::path> privateDir() {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  fs::path base = runtime != nullptr && fs::is_directory(runtime, ec) ? fs::path(runtime) : fs::path(g_get_tmp_dir());
  // mkdtemp writes the chosen name over the six X characters in place, so the template has to be a
  // mutable string. It creates the directory with mode 0700.
  std::string templ = (base / "halvane-tone-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return ioError("cannot make a private directory: " + std::string(std::strerror(errno)));
  return fs::path(templ);
}

tk::Result<void> writeExclusive(const fs::path& path, const std::string& bytes) {
  // O_EXCL makes the open fail if the name already exists, so the caller unlinks any earlier file
  // first.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ioError("cannot create " + path.string() + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The error text is taken before close and unlink, since either may change errno.
      const std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return ioError("cannot write " + path.string() + ": " + why);
    }
    // write may accept fewer bytes than asked. With 100 bytes and a first write of 60, the next
    // round starts at offset 60 and asks for 40.
    done += static_cast<std::size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  // close runs even when fsync failed, so the descriptor is released on both paths.
  const bool closed = ::close(fd) == 0;
  if (!synced || !closed) {
    ::unlink(path.c_str());
    return ioError("cannot flush " + path.string());
  }
  return {};
}

}  // namespace

void HvAlertSound::setAssets(std::optional<tk::Assets> assets) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.assets = std::move(assets);
}

std::vector<std::vector<std::string>> HvAlertSound::playersFor(const std::string& path) {
  return {{"paplay", path}, {"pw-play", path}, {"aplay", "-q", path}};
}

std::optional<fs::path> HvAlertSound::tonePath() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.file;
}

void HvAlertSound::resetForTests() {
  // removeCopy takes the same non-recursive mutex and needs the stored paths, so it must finish
  // before the lock below is taken and the paths are reset.
  removeCopy();
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.lastStart.reset();
  s.file.reset();
  s.dir.reset();
}

tk::Result<fs::path> HvAlertSound::toneFile() {
  auto& s = state();
  // Held through the whole copy: a second caller waits here and then finds the finished file.
  std::lock_guard lock(s.mutex);
  // The copy is checked again on each call, so one deleted while the app runs is made anew.
  if (s.file && isOwnRegularFile(*s.file)) return *s.file;
  if (!s.assets) return ioError("no asset folder");
  auto bytes = s.assets->read(kAssetName, 8u << 20);
  if (!bytes) return ioError(bytes.error().describe());
  std::error_code ec;
  if (!s.dir || !fs::is_directory(*s.dir, ec) || fs::is_symlink(*s.dir, ec)) {
    auto dir = privateDir();
    if (!dir) return dir.error();
    s.dir = *dir;
  }
  const fs::path file = *s.dir / kFileName;
  ::unlink(file.c_str());  // whatever stands there in our own directory is not our copy
  if (auto written = writeExclusive(file, *bytes); !written) return written.error();
  s.file = file;
  // One exit handler is enough, because removeCopy reads the current paths when it runs.
  if (!s.cleanupRegistered) {
    s.cleanupRegistered = true;
    std::atexit(removeCopy);
  }
  return file;
}

std::optional<tk::Task<bool>> HvAlertSound::announce(tk::Clock& clock) {
  const auto now = clock.monotonic();
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.lastStart && now - *s.lastStart < kThrottle) return std::nullopt;
    // Stamped before playback is known to work, so a failed attempt holds back later ones too.
    // After a start at 100 s, a call at 107 s is held back and one at 108 s plays.
    s.lastStart = now;
  }
  auto playing = play(clock);
  playing.start();
  return playing;
}

tk::Task<bool> HvAlertSound::test(tk::Clock& clock) {
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Sets the stamp without checking it, which makes the test play at once and silences
    // announce() afterwards.
    s.lastStart = clock.monotonic();
  }
  auto playing = play(clock);
  co_return co_await playing;
}

tk::Task<bool> HvAlertSound::play(tk::Clock& clock) {
  auto copying = tk::ThreadPool::shared().run([] { return toneFile(); });
  tk::Result<fs::path> file = co_await copying;
  if (!file) {
    tk::log::debug("{}{}", kFailed, file.error().message);
    co_return false;
  }
  for (const auto& argv : playersFor(file->string())) {
    auto started = tk::startProcess(argv, {.silence = true});
    if (!started) continue;  // not installed
    // Shared with the timer's callback, so the process object still exists if the limit fires.
    auto process = std::make_shared<tk::Process>(std::move(*started));
    auto limit = clock.after(kPlayerLimit, [process] { process->kill(); });
    auto waiting = process->wait();
    auto status = co_await waiting;
    limit.cancel();
    // A player that starts but exits with another status counts as failed, and the next one is
    // tried.
    if (status && *status == 0) co_return true;
  }
  tk::log::debug("{}", kNoPlayer);
  co_return false;
}

}  // namespace hv
