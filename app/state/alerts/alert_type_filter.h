#pragma once
// Which alerts the live map and its list show: the alert kinds shown and the hazards hidden.
// Every change is saved through the map memory at once and notified.
#include <functional>
#include <string>
#include <vector>

#include "app/data/map_memory/map_memory.h"
#include "app/models/alerts/alert.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

class AlertTypeFilter {
 public:
  explicit AlertTypeFilter(MapMemory& memory);
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

  bool matches(const HvAlert& alert) const;
  bool wide() const;
  bool onlyKind(AlertKind kind) const;
  int shownTypes() const;
  std::string summary() const;
  const std::vector<AlertKind>& shownKinds() const { return kinds_; }
  const std::vector<std::string>& hiddenHazards() const { return hidden_; }

  void toggleKind(AlertKind kind);
  void setKinds(std::vector<AlertKind> kinds);
  void setHazards(const std::vector<std::string>& keys, bool shown);
  void reset();
  // Applies the stored filter; unknown names and keys are dropped. Does not save.
  void restore();
  void dispose() { disposed_ = true; }

 private:
  void saveAndNotify();

  MapMemory& memory_;
  std::vector<AlertKind> kinds_;
  std::vector<std::string> hidden_;
  bool disposed_ = false;
  tk::Notifier notifier_;
};

}  // namespace hv
