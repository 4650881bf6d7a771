#pragma once
// The map's overlay feeds of storm cells, storm reports and convective outlooks. Each holds one
// cancel token for its request in flight: a new load cancels the old, and a reply is applied only
// while its load is current, the feed enabled and alive. UI thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/api/api.h"
#include "app/models/storms/lsr_report.h"
#include "app/models/storms/outlook.h"
#include "app/models/storms/storm_scan.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

// What every feed shares: listeners, the request in flight, and a flag that outlives the feed so a
// reply arriving after its destruction touches nothing.
class OverlayFeedBase {
 public:
  OverlayFeedBase() = default;
  OverlayFeedBase(const OverlayFeedBase&) = delete;
  OverlayFeedBase& operator=(const OverlayFeedBase&) = delete;
  virtual ~OverlayFeedBase() { *alive_ = false; cancelLoad(); }

  tk::Notifier& changes() { return changes_; }
  bool enabled() const { return enabled_; }
  bool disposed() const { return disposed_; }

 protected:
  tk::CancelToken freshLoad() {
    cancelLoad();
    load_ = tk::CancelToken();
    return *load_;
  }
  void cancelLoad() {
    if (load_) load_->cancel();
    load_.reset();
  }
  void notify() {
    if (!disposed_) changes_.notify();
  }
  // A change of the switch: turning off drops the load in flight and runs `dropHeld`; either way
  // the listeners hear of it. Nothing happens when the switch is already there.
  void switchTo(bool on, const std::function<void()>& dropHeld = nullptr) {
    if (on == enabled_) return;
    enabled_ = on;
    if (!on) {
      cancelLoad();
      if (dropHeld) dropHeld();
    }
    notify();
  }
  void disposeBase() {
    disposed_ = true;
    cancelLoad();
  }

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool enabled_ = false;
  bool disposed_ = false;
  std::optional<tk::CancelToken> load_;
  tk::Notifier changes_;
};

class StormFeed : public OverlayFeedBase {
 public:
  explicit StormFeed(HvApi& api) : api_(api) {}

  void setEnabled(bool on);
  tk::Task<void> load(GeoBounds bounds);
  void setLead(int minutes);
  void dispose() { disposeBase(); }

  bool failed() const { return failed_; }
  const HvStormScan& scan() const { return scan_; }
  int lead() const { return lead_; }
  const HvStormCell* byId(std::optional<std::int64_t> id) const;
  std::size_t count() const { return scan_.cells.size(); }
  std::size_t alerted() const;
  std::size_t severe() const;
  std::size_t rotations() const { return scan_.coupletShapes.size(); }
  bool stale() const { return scan_.feedAgeSeconds && *scan_.feedAgeSeconds > 900; }
  std::vector<HvStormCell> ranked() const;
  std::string note() const;

 private:
  HvApi& api_;
  bool failed_ = false;
  HvStormScan scan_;
  int lead_ = 30;
};

class LsrFeed : public OverlayFeedBase {
 public:
  explicit LsrFeed(HvApi& api) : api_(api) {}

  void setEnabled(bool on);
  tk::Task<void> load(GeoBounds bounds);
  void dispose() { disposeBase(); }

  int hours() const { return hours_; }
  const std::vector<HvLsrReport>& reports() const { return reports_; }
  std::vector<HvLsrReport> drawn() const;
  const HvLsrReport* byId(std::optional<std::int64_t> id) const;

 private:
  HvApi& api_;
  int hours_ = 6;
  std::vector<HvLsrReport> reports_;
};

class OutlookFeed : public OverlayFeedBase {
 public:
  // `clock24` tells, when the note is written, whether the issue time is on the 24-hour clock
  // (none: the 12-hour one).
  OutlookFeed(HvApi& api, tk::Clock& clock, std::function<bool()> clock24 = nullptr)
      : api_(api), clock_(clock), clock24_(std::move(clock24)) {}
  ~OutlookFeed() override { *alive_ = false; if (catalogToken_) catalogToken_->cancel(); }

  void setEnabled(bool on);
  void setProduct(const std::string& product);
  tk::Task<void> load();
  tk::Task<void> refresh();
  bool due() const;
  void dispose();

  bool failed() const { return failed_; }
  bool catalogLoaded() const { return catalogLoaded_; }
  bool catalogFailed() const { return catalogFailed_; }
  const std::vector<HvOutlookSummary>& catalog() const { return catalog_; }
  const std::optional<HvOutlookSummary>& summary() const { return summary_; }
  const std::vector<HvOutlookArea>& areas() const { return areas_; }
  const std::string& product() const { return product_; }
  std::optional<tk::TimePoint> fetchedAt() const { return fetchedAt_; }
  std::vector<HvOutlookArea> legend() const { return outlookLegendRows(areas_); }
  std::string note() const;
  std::optional<std::string> status() const;

 private:
  tk::Task<void> loadCatalog();
  void startCatalog();

  HvApi& api_;
  tk::Clock& clock_;
  std::function<bool()> clock24_;
  bool failed_ = false;
  bool catalogLoaded_ = false, catalogFailed_ = false;
  std::vector<HvOutlookSummary> catalog_;
  std::optional<HvOutlookSummary> summary_;
  std::vector<HvOutlookArea> areas_;
  std::string product_ = "day1-categorical";
  std::string requestedProduct_;
  std::optional<tk::CancelToken> catalogToken_;
  std::optional<tk::TimePoint> fetchedAt_;
  bool catalogRequested_ = false;
};

}  // namespace hv
