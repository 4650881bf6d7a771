/*
 * Sends the photos of a report the server has accepted, and keeps a stored job for those not yet
 * settled. A first try right after filing and later tries both end in one upload loop, which works
 * from the front of the job's list. A job is changed in memory first, then marked in dirtyPhotos_
 * and written by persist. It lasts until no photo is left to send and no reason for a dropped one
 * is waiting to be dismissed.
 */
#include "app/data/spotter/spotter_queue.h"

#include <algorithm>

#include "app/data/spotter/spotter_queue_internals.h"
#include "toolkit/runtime/log.h"

namespace hv {

using namespace outbox_detail;

namespace {

constexpr const char* kPhotoNotSent = "That photo could not be attached.";

}  // namespace

tk::Task<HvPhotoOutcome> HvSpotterQueue::attachPhotos(HvSpotterDraft draft, std::string ref, std::string token) {
  // Ahead of the load, so a sweep running meanwhile finds these file names spared.
  spare(draft);
  auto loading = load();
  co_await std::move(loading);
  auto job = std::make_shared<PhotoJob>();
  job->key = draft.submissionKey;
  job->ref = ref;
  job->createdAt = now();
  if (draft.photoPath) job->left.push_back(0);
  // Extra photos are numbered from 1 because 0 is the main one: a main photo and three extras give
  // 0, 1, 2, and the third extra is not sent.
  for (int i = 0; i < static_cast<int>(std::min<std::size_t>(draft.extraPhotos.size(), 2)); ++i) job->left.push_back(i + 1);
  job->draft = std::move(draft);
  // The report leaves storage together with the record of its photos, before any upload.
  removeWaiting(job->key);
  if (!job->left.empty()) {
    // Keeps one job per key, as the searches by key stop at the first match.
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
    // A stored number can exceed the draft's extras, such as 2 with a single extra; it is answered
    // here without a request, before it could index past the end.
    if (which > static_cast<int>(job->draft.extraPhotos.size())) {
      r = HvSpotterResult<std::string>::refused("No photo to send.");
    } else {
      auto uploading = which == 0 ? api_.attachPhoto(job->draft, job->ref, token)
                                  : api_.attachPhoto(job->draft, job->ref, token, job->draft.extraPhotos[which - 1]);
      r = co_await std::move(uploading);
    }
    results.push_back(r);
    // With 0, 1, 2 left, if 0 is accepted, 1 refused and 2 gets no answer, the job keeps 2 and one
    // reason, and the failure is the last result.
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
    // Written after each photo, so a restart does not repeat those already answered. An empty mark
    // takes the row out of storage.
    dirtyPhotos_.mark(job->key, job->kept() ? std::optional(job->toStored()) : std::nullopt);
    auto saving = persist();
    co_await std::move(saving);
    if (r.failed) break;
  }
  if (!job->kept()) std::erase(photoJobs_, job);
  notify();
  co_return results;
}

// Records the reason once per photo and only marks the job; the caller has to persist it.
void HvSpotterQueue::dropPhotos(PhotoJob& job, const std::string& why) {
  tk::log::debug("spotter outbox: photos dropped: {}", why);
  for (std::size_t i = 0; i < job.left.size(); ++i) job.dropped.push_back(why);
  job.left.clear();
  dirtyPhotos_.mark(job.key, job.toStored());
}

// Returns a failure only when an upload got no answer. Flush ends its pass on offline or
// signedOut, but goes on to the next job after a server error.
tk::Task<std::optional<HvSendFailure>> HvSpotterQueue::uploadJob(std::string key, std::string token) {
  auto it = std::find_if(photoJobs_.begin(), photoJobs_.end(), [&key](const auto& j) { return j->key == key; });
  if (it == photoJobs_.end()) co_return std::nullopt;
  auto job = *it;
  // One sender across instances here too, from what storage says is left: another instance may
  // have sent some or all of these photos since this one read them.
  SendLock lock(sendLock_);
  if (!lock.held()) {
    otherInstanceSends();
    co_return std::nullopt;
  }
  sendLockTaken();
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
  // Updates the object photoJobs_ already points to. Taking the stored back-off before the due
  // check makes this instance respect another's failed try.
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

tk::Task<void> HvSpotterQueue::dismissPhotos(std::string key) {
  auto loading = load();
  co_await std::move(loading);
  auto it = std::find_if(photoJobs_.begin(), photoJobs_.end(), [&key](const auto& j) { return j->key == key; });
  if (it == photoJobs_.end() || (*it)->dropped.empty()) co_return;
  auto job = *it;
  job->dropped.clear();
  dirtyPhotos_.mark(key, job->kept() ? std::optional(job->toStored()) : std::nullopt);
  // The iterator still holds because nothing suspends between the search and this erase.
  if (!job->kept()) photoJobs_.erase(it);
  auto writing = persist();
  co_await std::move(writing);
  notify();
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

// Counts photos rather than jobs, leaving out dropped ones, so reasons awaiting dismissal alone do
// not make flush start a pass.
std::size_t HvSpotterQueue::photosLeft() const {
  std::size_t n = 0;
  for (const auto& j : photoJobs_) n += j->left.size();
  return n;
}

}  // namespace hv
