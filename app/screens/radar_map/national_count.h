#pragma once
// The national count of active alerts under the refreshed map's titles: a dot and a line that
// says when the alerts in view have stopped updating. Changed in place on every notify.
#include <gtkmm/box.h>

#include <optional>

#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"

namespace hv {

class NationalCount : public Gtk::Box {
 public:
  explicit NationalCount(const RefreshPalette& p);
  // The count (none until known) and whether the last load of alerts in view went through.
  void set(std::optional<long long> count, bool updating);
  std::string text() const { return text_->text(); }
  Color dot() const { return dot_; }

 private:
  RefreshPalette palette_;
  Color dot_;
  tk::Painted* dotView_;
  tk::Text* text_;
};

}  // namespace hv
