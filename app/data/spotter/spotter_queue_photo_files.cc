#include "app/data/spotter/spotter_queue.h"

#include <filesystem>
#include <mutex>
#include <set>

#include "app/data/spotter/spotter_queue_internals.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {

using namespace outbox_detail;

namespace outbox_detail {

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

}  // namespace outbox_detail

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

}  // namespace hv
