#pragma once
// Change notices, with or without a payload (tk::Notifier, tk::NotifierOf<const Camera&, bool>):
// listeners may add or remove listeners (themselves included) while a notice is being
// dispatched; a listener removed during dispatch is not called afterwards.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tk {

// Removes its listener when destroyed or reset.
class Subscription {
 public:
  Subscription() = default;
  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      remove_ = std::move(o.remove_);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }
  void reset() {
    if (remove_) {
      auto r = std::move(remove_);
      remove_ = nullptr;
      r();
    }
  }
  explicit Subscription(std::function<void()> remove) : remove_(std::move(remove)) {}

 private:
  std::function<void()> remove_;
};

template <typename... Args>
class NotifierOf {
 public:
  using Fn = std::function<void(Args...)>;
  NotifierOf() : listeners_(std::make_shared<std::vector<Listener>>()) {}
  NotifierOf(const NotifierOf&) = delete;
  NotifierOf& operator=(const NotifierOf&) = delete;

  [[nodiscard]] Subscription listen(Fn fn) {
    const std::uint64_t id = ++next_;
    listeners_->push_back({id, std::make_shared<Fn>(std::move(fn))});
    std::weak_ptr<std::vector<Listener>> weak = listeners_;
    return Subscription([weak, id] {
      if (auto list = weak.lock()) {
        for (auto it = list->begin(); it != list->end(); ++it) {
          if (it->id == id) {
            *it->fn = nullptr;  // a dispatch already holding it skips it
            list->erase(it);
            break;
          }
        }
      }
    });
  }

  void notify(Args... args) const {
    // A snapshot, so listeners added during dispatch wait for the next notice.
    auto snapshot = *listeners_;
    for (auto& l : snapshot) {
      auto fn = l.fn;
      if (*fn) (*fn)(args...);
    }
  }

  std::size_t listenerCount() const { return listeners_->size(); }

 private:
  struct Listener {
    std::uint64_t id;
    std::shared_ptr<Fn> fn;
  };
  std::shared_ptr<std::vector<Listener>> listeners_;
  std::uint64_t next_ = 0;
};

using Notifier = NotifierOf<>;

}  // namespace tk
