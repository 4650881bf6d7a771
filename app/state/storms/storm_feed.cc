/*
 * Holds what the map overlays draw for storm cells, storm reports and convective outlooks, and
 * words the notes beside them. A load takes a fresh token, which cancels the one before, and after
 * the wait it applies its reply only if it is still current. The outlook feed also fetches a
 * catalog of products under a separate token, and that catalog can change the chosen product and
 * start another load. refresh() is the timed way in and loads only when due() says so.
 */
#include "app/state/storms/storm_feed.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace hv {

// Nothing is passed to drop, so the last scan stays held while the feed is off.
void StormFeed::setEnabled(bool on) { switchTo(on); }

tk::Task<void> StormFeed::load(GeoBounds bounds) {
  if (!enabled_ || disposed_) co_return;
  auto alive = alive_;
  const tk::CancelToken token = freshLoad();
  auto pending = api_.storms(bounds, lead_, token);
  auto scan = co_await pending;
  // Switching off and disposing both cancel the load in flight, so the token alone covers those
  // cases here.
  if (!*alive || token.cancelled()) co_return;
  load_.reset();
  // A reply the reader rejects changes nothing and tells nobody; no reply is a failure.
  if (!scan) co_return;
  // On failure the last scan is kept and only the flag changes, which note() looks at first.
  failed_ = !*scan;
  if (*scan) scan_ = std::move(**scan);
  notify();
}

// A value outside the five accepted ones is ignored without notice. The change starts no request,
// and the next load sends the new lead.
void StormFeed::setLead(int minutes) {
  if (minutes == lead_) return;
  if (minutes != 10 && minutes != 20 && minutes != 30 && minutes != 45 && minutes != 60) return;
  lead_ = minutes;
  notify();
}

const HvStormCell* StormFeed::byId(std::optional<std::int64_t> id) const {
  if (!id) return nullptr;
  for (const auto& c : scan_.cells) {
    if (c.stormId == *id) return &c;
  }
  return nullptr;
}

std::size_t StormFeed::alerted() const {
  return std::count_if(scan_.cells.begin(), scan_.cells.end(), [](const auto& c) { return c.alerted; });
}

std::size_t StormFeed::severe() const {
  return std::count_if(scan_.cells.begin(), scan_.cells.end(),
                       [](const auto& c) { return c.probSevere.value_or(0) >= 70; });
}

// An alerted cell gets 1000 points, which puts it above cells that are not. With severe 10 and
// tornado 40 it scores 1000 + 20 + 40 = 1060, against 240 for an unalerted cell with 90 and 60.
// The stable sort keeps the scan's order among equals, and the cut to 120 comes after sorting so
// that the lowest scores go.
std::vector<HvStormCell> StormFeed::ranked() const {
  auto score = [](const HvStormCell& c) {
    return (c.alerted ? 1000.0 : 0.0) + 2 * c.probSevere.value_or(0) + c.probTor.value_or(0);
  };
  auto cells = scan_.cells;
  std::stable_sort(cells.begin(), cells.end(), [&](const auto& a, const auto& b) { return score(a) > score(b); });
  if (cells.size() > 120) cells.resize(120);
  return cells;
}

std::string StormFeed::note() const {
  if (failed_) return "Storm-cell service unreachable. Retrying on the next refresh.";
  const std::string age = stormScanAge(scan_.feedAgeSeconds);
  if (stale()) return "Storm cell feed is stale. Last scan " + age + ". What is drawn is not current.";
  if (scan_.cells.empty()) return "No storm cells in this view. Last scan " + age + ".";
  const std::size_t n = count(), a = alerted();
  std::string out = fmt::format("{} {}", n, n == 1 ? "cell" : "cells");
  out += a == 0 ? ". None over the tornado threshold." : fmt::format(", {} with a tornado likely.", a);
  // Signed on purpose: with 2 severe and 3 alerted cells the difference is -1 and the sentence is
  // left out, where unsigned counts would wrap to a huge number.
  const long d = static_cast<long>(severe()) - static_cast<long>(a);
  if (d >= 1) out += fmt::format(" {} over 70% for severe wind or hail.", d);
  if (rotations() > 0) out += fmt::format(" {} tracked rotation{}.", rotations(), rotations() == 1 ? "" : "s");
  out += fmt::format(" Cones are {}-minute uncertainty.", lead_);
  return out;
}

void LsrFeed::setEnabled(bool on) {
  switchTo(on, [this] { reports_.clear(); });
}

tk::Task<void> LsrFeed::load(GeoBounds bounds) {
  if (!enabled_ || disposed_) co_return;
  auto alive = alive_;
  const tk::CancelToken token = freshLoad();
  auto pending = api_.lsrReports(bounds, hours_, token);
  auto reply = co_await pending;
  if (!*alive || token.cancelled() || !enabled_ || disposed_) co_return;
  load_.reset();
  // A reply the reader rejects leaves the reports as they were and tells nobody; no reply keeps
  // them too, but is told.
  if (!reply) co_return;
  if (*reply) reports_ = std::move(**reply);
  notify();
}

// Only the first 250 reports are drawn, in the order received, while byId() still searches the
// whole list.
std::vector<HvLsrReport> LsrFeed::drawn() const {
  if (reports_.size() <= 250) return reports_;
  return {reports_.begin(), reports_.begin() + 250};
}

const HvLsrReport* LsrFeed::byId(std::optional<std::int64_t> id) const {
  if (!id) return nullptr;
  for (const auto& r : reports_) {
    if (r.id == *id) return &r;
  }
  return nullptr;
}

void OutlookFeed::setEnabled(bool on) {
  switchTo(on, [this] {
    // Without a fetch time due() is true as soon as the feed is on again, so the cleared areas are
    // fetched anew.
    fetchedAt_.reset();
    areas_.clear();
  });
}

// Drops what belonged to the former product and takes the new summary from the catalog if it is
// listed there. It starts no load itself, but clearing the fetch time makes the next refresh() do
// so.
void OutlookFeed::setProduct(const std::string& product) {
  if (product == product_) return;
  product_ = product;
  areas_.clear();
  fetchedAt_.reset();
  summary_.reset();
  for (const auto& s : catalog_) {
    if (s.product == product) {
      summary_ = s;
      break;
    }
  }
  notify();
}

void OutlookFeed::startCatalog() {
  if (catalogRequested_ || disposed_) return;
  // Detached, so the outlook does not wait for the catalog. loadCatalog() sets the requested flag
  // before it first waits, which stops a second request.
  loadCatalog().detach("outlook catalog");
}

tk::Task<void> OutlookFeed::load() {
  if (!enabled_ || disposed_) co_return;
  auto alive = alive_;
  startCatalog();
  const tk::CancelToken token = freshLoad();
  requestedProduct_ = product_;
  const std::string asked = product_;
  auto pending = api_.outlook(asked, token);
  auto reply = co_await pending;
  if (!*alive || disposed_ || token.cancelled() || asked != requestedProduct_ || !enabled_) co_return;
  load_.reset();
  // A reply the reader rejects leaves every field as it was and tells nobody; the failure goes on
  // to the caller as an unexpected one.
  if (!reply) throw std::runtime_error(reply.error().describe());
  auto& outlook = *reply;
  if (!outlook) {
    failed_ = true;
  } else {
    failed_ = false;
    summary_ = std::move(outlook->outlook);
    areas_ = std::move(outlook->areas);
    // Stamped only on success, so a failed load does not push back the next refresh.
    fetchedAt_ = clock_.now();
  }
  notify();
}

tk::Task<void> OutlookFeed::loadCatalog() {
  auto alive = alive_;
  catalogRequested_ = true;
  // The catalog has its own token because freshLoad() cancels the outlook's on every load.
  // Switching the feed off does not stop this request either; dispose() and the destructor do.
  const tk::CancelToken token;
  catalogToken_ = token;
  auto pending = api_.outlooks(token);
  auto reply = co_await pending;
  if (!*alive || disposed_ || token.cancelled()) co_return;
  // A reply the reader rejects leaves the catalog unloaded, still checking; it is asked again at
  // the next load, as a failed one is.
  if (!reply) {
    catalogRequested_ = false;
    throw std::runtime_error(reply.error().describe());
  }
  auto& catalog = *reply;
  catalogLoaded_ = true;
  catalogFailed_ = !catalog;
  // A failed catalog is asked for again at the next load rather than never.
  if (!catalog) catalogRequested_ = false;
  if (catalog) {
    catalog_ = std::move(*catalog);
    auto has = [&](const std::string& p) {
      return std::any_of(catalog_.begin(), catalog_.end(), [&](const auto& s) { return s.product == p; });
    };
    // The chosen product may not be published. The day 1 categorical one then takes its place, or
    // the first entry if that is missing too, and an enabled feed loads it at once.
    if (!catalog_.empty() && !has(product_)) {
      product_ = has("day1-categorical") ? "day1-categorical" : catalog_.front().product;
      fetchedAt_.reset();
      if (enabled_) load().detach("outlook after the catalog");
    }
    // Starting that load can run other code, so the flag is read again before any member is used.
    if (!*alive) co_return;
    // Fills the summary only when there is none, so one that came with a loaded outlook is not
    // replaced by the catalog's.
    if (!summary_) {
      for (const auto& s : catalog_) {
        if (s.product == product_) {
          summary_ = s;
          break;
        }
      }
    }
  }
  notify();
}

tk::Task<void> OutlookFeed::refresh() {
  if (!due()) co_return;
  auto pending = load();
  co_await pending;
}

bool OutlookFeed::due() const {
  if (!enabled_) return false;
  // True when nothing has been fetched yet or the last fetch is 300 seconds old or more, so 299
  // seconds is still too soon.
  return !fetchedAt_ || clock_.now() - *fetchedAt_ >= std::chrono::seconds(300);
}

void OutlookFeed::dispose() {
  disposeBase();
  if (catalogToken_) catalogToken_->cancel();
}

// The order sets what is told: an expired outlook is named as such even if the last refresh failed
// as well, and the areas matter only when the outlook is current.
std::string OutlookFeed::note() const {
  if (!summary_) return failed_ ? "Outlook service unreachable. Retrying shortly." : "Loading the SPC outlook…";
  const std::string head = summary_->label + ", " + summary_->issuedLabel(clock24_ && clock24_());
  if (summary_->expired) return head + ". Its valid period has ended and no newer one has been published yet.";
  if (failed_ || summary_->stale) return head + ". Could not refresh it, so this may not be the current issuance.";
  if (!areas_.empty()) return head + ".";
  return head + ". " + summary_->emptyLabel.value_or("No areas") + ".";
}

// Gives none when there is nothing to explain. A failed load is mentioned only if no areas are
// held, since otherwise there is still something to draw and note() carries the warning.
std::optional<std::string> OutlookFeed::status() const {
  if (catalog_.empty()) {
    if (catalogLoaded_ && catalogFailed_) return "Outlook service unreachable.";
    if (catalogLoaded_) return "This API build does not publish outlooks yet.";
    return "Checking which outlooks are published…";
  }
  if (failed_ && areas_.empty()) return "Could not load this outlook. Retrying shortly.";
  return std::nullopt;
}

}  // namespace hv
