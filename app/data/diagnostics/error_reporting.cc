/*
 * Owns the process's one reporting client and connects the scrubbing to it. Events pass the
 * tile-noise test and then the full scrub, feedback the scrub alone, and breadcrumbs a lighter
 * pass without the secrets. The binding, tile and feedback functions fetch the client through
 * hvSentry() and do nothing without one, so hvStartSentry has to come first.
 */
#include "app/data/diagnostics/error_reporting.h"

#include <gio/gio.h>

#include <memory>

#include "app/data/diagnostics/scrub.h"
#include "app/data/endpoints/endpoints.h"
#include "toolkit/platform/directories.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

std::unique_ptr<tk::ErrorReporter>& reporter() {
  static std::unique_ptr<tk::ErrorReporter> r;
  return r;
}

std::function<std::vector<tk::Secret>()>& secretSource() {
  static std::function<std::vector<tk::Secret>()> s;
  return s;
}

// Asked afresh for each event, so the source can hand over tokens renewed since the start; without
// a source the list is empty.
std::vector<tk::Secret> currentSecrets() {
  auto& source = secretSource();
  return source ? source() : std::vector<tk::Secret>{};
}

}  // namespace

tk::Task<bool> hvStartSentry(HvSentryOptions options) {
  const std::string text = options.dsn ? *options.dsn : endpoints::address(endpoints::Service::sentryDsn);
  auto dsn = tk::Dsn::parse(text);
  if (!dsn) {
    tk::log::info("Error reporting did not start: {}", text.empty() ? "no DSN in this build" : "the DSN is malformed");
    co_return false;
  }
  tk::ErrorReporterOptions o;
  o.dsn = *dsn;
  o.release = options.release;
  o.clock = options.clock;
  o.beforeSend = [](nlohmann::json& event) {
    if (hvIsTileNoise(event)) return false;
    hvScrubEvent(event, currentSecrets());
    return true;
  };
  o.beforeFeedback = [](nlohmann::json& item) { hvScrubEvent(item, currentSecrets()); };
  o.beforeBreadcrumb = [](nlohmann::json& crumb) {
    hvScrubCrumb(crumb);
    return true;
  };
  auto& r = reporter();
  r = std::make_unique<tk::ErrorReporter>(std::move(o));
  r->setTag("surface", "app");
  r->attachToProcess();
  std::string marker;
  if (options.crashMarker) {
    // An empty path given here turns the crash marker off.
    marker = *options.crashMarker;
  } else {
    GApplication* app = g_application_get_default();
    const char* id = app != nullptr ? g_application_get_application_id(app) : nullptr;
    const auto dirs = tk::Directories::forApp(id != nullptr ? id : (g_get_prgname() ? g_get_prgname() : "application"));
    if (tk::Directories::ensure(dirs.data)) marker = (dirs.data / "crash-marker").string();
  }
  if (!marker.empty()) {
    // The old marker is taken before the new one is set up, since both use the same path.
    if (auto previous = tk::takeCrashMarker(marker)) r->capture(tk::crashEvent(*previous));
    if (!tk::installCrashMarker(marker)) tk::log::info("Crash marker could not be set up");
  }
  co_return true;
}

tk::ErrorReporter* hvSentry() { return reporter().get(); }

void hvStopSentry() { reporter().reset(); }

void hvSetSentrySecretSource(std::function<std::vector<tk::Secret>()> source) { secretSource() = std::move(source); }

tk::Subscription hvBindSentryUser(HvDiagnostics& diagnostics) {
  if (hvSentry() == nullptr) return {};
  // Shared so that the direct call and the listener's copy compare against the same last id.
  auto last = std::make_shared<std::optional<std::string>>();
  auto apply = [&diagnostics, last] {
    auto* r = hvSentry();
    if (r == nullptr) return;
    auto id = diagnostics.id();
    // Asking the client as well means that one restarted in the meantime, whose user differs,
    // still gets the id.
    if (id == *last && id == r->user()) return;
    *last = id;
    r->setUser(id);
  };
  // The listener hears only later changes, so the present id is set at once.
  apply();
  return diagnostics.changed().listen(apply);
}

void hvReportTileFailure(const tk::vector::TileFailure& failure) {
  if (auto* r = hvSentry()) r->capture(hvTileFailureEvent(failure));
}

bool hvSendFeedback(const std::string& message, const std::string& email) {
  auto* r = hvSentry();
  return r != nullptr && !r->sendFeedback(message, email).empty();
}

}  // namespace hv
