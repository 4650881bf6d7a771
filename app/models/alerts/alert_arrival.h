#pragma once
// One announced alert waiting for the arrival dialog, and what the dialog reads and does of the
// queue that holds it.
#include <functional>
#include <optional>
#include <string>

#include "app/models/alerts/alert.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

// Only sweeps of the feed make arrivals here; an arrival of another source never leaves the
// queue for being absent from the feed.
enum class ArrivalSource { sweep, other };

struct AlertArrival {
  HvAlert alert;
  ArrivalSource source = ArrivalSource::sweep;
  std::optional<std::string> placeLabel;
};

// The alert's id in decimal, ":" and its significance letter: a watch upgraded to a warning under
// the same id is a new key.
inline std::string arrivalKey(const HvAlert& alert) {
  return std::to_string(alert.id) + ":" + alert.significance.value_or("");
}

class ArrivalQueue {
 public:
  virtual ~ArrivalQueue() = default;
  [[nodiscard]] virtual tk::Subscription listen(std::function<void()> fn) = 0;
  // The head, shown in the dialog; none when the queue is empty.
  virtual const AlertArrival* current() const = 0;
  // How many wait behind the head.
  virtual int waiting() const = 0;
  virtual bool hasEnded(const AlertArrival& arrival) const = 0;
  // Removes the head.
  virtual void dismiss() = 0;
};

}  // namespace hv
