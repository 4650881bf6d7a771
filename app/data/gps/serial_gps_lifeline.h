#pragma once
// Completion callbacks of the receiver and the device position can outlive their owner (a port
// closes on its own thread, a timer fires late): wrapped ones do nothing once the owner is gone.
#include <memory>
#include <utility>

namespace hv {

class HvLifeline {
 public:
  template <typename F>
  auto wrap(F fn) const {
    return [weak = std::weak_ptr<const bool>(token_), fn = std::move(fn)](auto&&... args) mutable {
      if (weak.lock()) fn(std::forward<decltype(args)>(args)...);
    };
  }
  // Ends every wrapped callback now (also done on destruction).
  void cut() { token_.reset(); }

 private:
  std::shared_ptr<const bool> token_ = std::make_shared<const bool>(true);
};

}  // namespace hv
