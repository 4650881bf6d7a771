#include "toolkit/runtime/cancel_token.h"

#include "toolkit/runtime/gobject_ptr.h"

namespace tk {

struct CancelToken::State {
  const GObjectPtr<GCancellable> owned = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  GCancellable* const cancellable = owned.get();
  gulong handler = 0;
  Notifier listeners;
  Subscription parent;  // child tokens: the link to the parent

  State() {
    // A plain signal connection (not g_cancellable_connect) so listeners may unsubscribe from
    // inside the handler.
    handler = g_signal_connect(cancellable, "cancelled", G_CALLBACK(+[](GCancellable*, gpointer self) {
                                 static_cast<State*>(self)->listeners.notify();
                               }),
                               this);
  }
  ~State() {
    g_signal_handler_disconnect(cancellable, handler);
  }
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
  // Keep the state alive: a listener may drop the last other copy of this token.
  auto keep = state_;
  g_cancellable_cancel(keep->cancellable);
}

bool CancelToken::cancelled() const { return g_cancellable_is_cancelled(state_->cancellable); }

GCancellable* CancelToken::gcancellable() const { return state_->cancellable; }

Subscription CancelToken::onCancel(std::function<void()> fn) const {
  if (cancelled()) {
    fn();
    return {};
  }
  return state_->listeners.listen(std::move(fn));
}

CancelToken CancelToken::child() const {
  CancelToken c;
  std::weak_ptr<State> weak = c.state_;
  c.state_->parent = onCancel([weak] {
    if (auto s = weak.lock()) g_cancellable_cancel(s->cancellable);
  });
  return c;
}

}  // namespace tk
