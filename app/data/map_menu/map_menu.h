#pragma once
// The refreshed look's map menu bar: which entries it shows in which order, where a removed entry
// used to be, where the bar sits, the drawer's side and the dark basemap. Every change is stored
// at once as one JSON object.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/named_enum.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

enum class HvMenuPosition { top, bottom, left, right };
enum class HvMenuDrawerSide { left, right };

template <>
struct EnumNames<HvMenuPosition> {
  static constexpr std::string_view type = "HvMenuPosition";
  static constexpr std::array<std::string_view, 4> names{"top", "bottom", "left", "right"};
};
template <>
struct EnumNames<HvMenuDrawerSide> {
  static constexpr std::string_view type = "HvDrawerSide";
  static constexpr std::array<std::string_view, 2> names{"left", "right"};
};

class HvMapMenu {
 public:
  static constexpr const char* kKey = "hv.map_menu.v2";
  static const std::vector<std::string>& defaultOrder();

  // No store: the shared one of the process. Nothing is read until load().
  explicit HvMapMenu(tk::PreferenceStore* prefs = nullptr);
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

  void load();
  std::vector<std::string> order() const { return order_; }
  const std::map<std::string, int>& removedAt() const { return removedAt_; }
  HvMenuPosition position() const { return position_; }
  HvMenuDrawerSide drawerSide() const { return drawerSide_; }
  bool darkMap() const { return darkMap_; }
  bool contains(const std::string& key) const;
  static bool isPinned(std::string_view key) { return key == "layers" || key == "follow"; }

  void place(const std::string& key, int index);
  bool remove(const std::string& key);
  void nudge(const std::string& key, int delta);
  void reset();
  void setDarkMap(bool value);
  void dispose() { disposed_ = true; }

 private:
  void save();
  void notify();
  tk::PreferenceStore& store() const;

  tk::PreferenceStore* prefs_;
  std::vector<std::string> order_;
  std::map<std::string, int> removedAt_;
  HvMenuPosition position_ = HvMenuPosition::bottom;
  HvMenuDrawerSide drawerSide_ = HvMenuDrawerSide::left;
  bool darkMap_ = true;
  bool disposed_ = false;
  tk::Notifier notifier_;
};

}  // namespace hv
