#pragma once
// A row that shrinks its children alike when it is given less than their natural widths (texts
// that fit, TextOptions::fit, are drawn smaller inside them).
#include <vector>

#include "toolkit/kit/wrap.h"

namespace tk {

// Children side by side at their natural widths. Given less, every child gives up the same share
// of what it can spare (its natural width less its minimum), so children whose text is drawn
// smaller to fit shrink alike.
class FitRow : public ChildList {
 public:
  FitRow();

 protected:
  void get_preferred_width_vfunc(int& min, int& nat) const override;
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override;
  void on_size_allocate(Gtk::Allocation& a) override;

 private:
  // The children's widths in `width`.
  std::vector<int> widths(int width) const;
};

}  // namespace tk
