#pragma once
// The application's error reporting: the client started with the build's DSN, the scrubbing and
// tile-noise hooks, the "surface" tag, the previous run's crash, and the reported user following
// the diagnostic id.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/data/diagnostics/diagnostics.h"
#include "toolkit/platform/error_reporting.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/secret.h"
#include "toolkit/runtime/task.h"
#include "toolkit/vector/tile_provider.h"

namespace hv {

struct HvSentryOptions {
  std::optional<std::string> dsn;         // the build's (or its local override) when unset
  std::optional<std::string> crashMarker;  // under the data directory when unset
  std::string release;
  tk::Clock* clock = nullptr;
};

// Starts the client; false (and a debug line) when the DSN is empty or malformed, and then
// reporting stays off for the run. Sends a crash marker left by the previous run.
tk::Task<bool> hvStartSentry(HvSentryOptions options = {});
// The running client, or null when it did not start.
tk::ErrorReporter* hvSentry();
// Stops the client (tests; the process never does).
void hvStopSentry();

// The secrets the last scrubbing pass replaces (current access and refresh tokens, device
// secret); whoever holds them installs the source.
void hvSetSentrySecretSource(std::function<std::vector<tk::Secret>()> source);

// Nothing when the client did not start; otherwise the reported user follows diagnostics.id()
// for as long as the returned subscription is kept.
[[nodiscard]] tk::Subscription hvBindSentryUser(HvDiagnostics& diagnostics);

// A basemap tile failure as an error event; nothing when the client is off. The event hook drops
// the failures the provider will retry.
void hvReportTileFailure(const tk::vector::TileFailure& failure);

// A written report from the "Report a problem" form; false when the client is off or the
// message is empty or longer than 4096 characters.
bool hvSendFeedback(const std::string& message, const std::string& email);

}  // namespace hv
