/*
 * Loads the chosen winter map and publishes its areas through notify(). show() and setEnabled()
 * both lead to load(), which works on copies of the query and token and, after the wait, compares
 * them with the members before it settles the feed's state.
 */
#include "app/state/storms/winter_map_feed.h"

#include "app/state/storms/versioned_get.h"
#include "toolkit/runtime/log.h"

namespace hv {

WinterMapFeed::WinterMapFeed(std::string base, tk::Clock& clock)
    : base_(std::move(base)), client_(signedInReadLimits(clock)) {
  renewRefusedTokens(client_);
}

tk::Task<void> WinterMapFeed::show(WinterMapQuery query) {
  if (!query_ || !(*query_ == query)) areas_.clear();
  query_ = std::move(query);
  enabled_ = true;
  notify();
  auto pending = load();
  co_await pending;
}

void WinterMapFeed::setEnabled(bool on) {
  enabled_ = on && query_.has_value();
  notify();
  if (enabled_ && areas_.empty()) load().detach("winter map");
}

tk::Task<void> WinterMapFeed::load() {
  if (!query_ || !enabled_ || disposed_) co_return;
  // Held by the coroutine itself, so it can be read after the wait even if the feed is gone.
  auto alive = alive_;
  const tk::CancelToken token = freshLoad();
  const WinterMapQuery asked = *query_;
  notify();
  // True while load_ still holds this call's token. An overtaken load must leave load_ alone, or
  // loading() would turn false during the newer one.
  auto current = [&] { return load_ && !load_->cancelled() && load_->gcancellable() == token.gcancellable(); };
  auto pending = versionedGet(client_, base_, asked.path, asked.params, token);
  auto reply = co_await pending;
  if (!*alive) co_return;
  if (reply) {
    if (!disposed_ && query_ && *query_ == asked) {
      try {
        areas_ = winterAreasFrom(*reply);
        failed_ = false;
      } catch (const std::exception& e) {
        // A feature's mistyped member: the map is unreadable, and what was shown stays.
        tk::log::debug("winter map unreadable: {}", e.what());
      }
    }
  } else if (!reply.error().is(tk::ErrorKind::Cancelled) && !disposed_) {
    if (query_ && *query_ == asked) failed_ = true;
  }
  if (current()) load_.reset();
  notify();
}

}  // namespace hv
