#pragma once
// The rows of the map's console list that are its own: the classic alert row and the storm-cell
// row of either look. Each keeps its widgets and changes texts and paint in place.
#include <cstdint>
#include <functional>
#include <optional>

#include "app/models/alerts/alert.h"
#include "app/models/storms/storm_scan.h"
#include "app/screens/radar_map/console_list/console_list.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"

namespace hv {

class ClassicAlertRow : public tk::Surface {
 public:
  ClassicAlertRow(const HvAlert& alert, bool selected, bool hovered, tk::TimePoint now, std::function<void()> tap,
                  std::function<void(std::optional<std::int64_t>)> hover);
  void update(const HvAlert& alert, bool selected, bool hovered, tk::TimePoint now);
  void setMarks(bool selected, bool hovered);
  // The minute turned: rewrites the time texts that read differently now. True when one did.
  bool retime(const HvAlert& alert, tk::TimePoint now);

 private:
  std::int64_t id_;
  Color bar_;
  tk::Text *title_, *age_, *area_, *until_, *office_;
};

// Between a storm row's name and motion and its chances, in either look.
inline constexpr double kStormRowColumnGap = 12;

class StormRow : public tk::Surface {
 public:
  StormRow(bool classic, const RefreshPalette& p, const StormRowTexts& texts, const HvStormCell& cell, bool selected,
           std::function<void()> tap);
  void update(const StormRowTexts& texts, const HvStormCell& cell, bool selected, std::function<void()> tap);
  void setSelected(bool selected);
  // The minute turned: the tracked time of the second line, when it reads differently now.
  bool retime(const StormRowTexts& texts);

 private:
  void paintMarks(const HvStormCell& cell);
  Color torInk() const;
  void speak();
  bool classic_;
  RefreshPalette palette_;
  bool selected_ = false;
  bool shown_ = false;  // updated once
  StormRowTexts texts_;
  Color tor_;
  bool severeRing_ = false;
  Gtk::Box* badgeBox_ = nullptr;
  tk::Text *title_, *second_, *severe_, *below_;
  tk::Text* torText_ = nullptr;
  tk::Text* torDot_ = nullptr;
};

}  // namespace hv
