/*
 * Lays visible children out from left to right and spreads a shortage of width among them. The
 * height query and the allocation both take their widths from widths(), so heights are measured at
 * the widths the children then get.
 */
#include "toolkit/kit/fit_row.h"

#include <algorithm>
#include <cmath>

namespace tk {

FitRow::FitRow() : Glib::ObjectBase("TkFitRow") {}

void FitRow::get_preferred_width_vfunc(int& min, int& nat) const {
  min = nat = 0;
  for (auto* c : children_) {
    if (!c->get_visible()) continue;
    int cm = 0, cn = 0;
    c->get_preferred_width(cm, cn);
    min += cm, nat += cn;
  }
}

std::vector<int> FitRow::widths(int width) const {
  std::vector<int> mins, nats;
  int minSum = 0, natSum = 0;
  for (auto* c : children_) {
    int cm = 0, cn = 0;
    // A hidden child keeps a slot of 0, so indexes still match children_.
    if (c->get_visible()) c->get_preferred_width(cm, cn);
    mins.push_back(cm), nats.push_back(cn);
    minSum += cm, natSum += cn;
  }
  std::vector<int> out(children_.size());
  const int spare = natSum - minSum;
  const double share = width >= natSum || spare <= 0 ? 1.0 : std::max(0, width - minSum) / double(spare);
  // Minimums 40 and 60, naturals 100 and 80, in 140: the share is 40 / 80 = 0.5, giving 70 and 70.
  // Rounding down keeps the sum within the width unless the minimums alone exceed it.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = mins[i] + int(std::floor((nats[i] - mins[i]) * share));
  return out;
}

void FitRow::get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const {
  min = nat = 0;
  const auto w = widths(width);
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (!children_[i]->get_visible()) continue;
    int hm = 0, hn = 0;
    children_[i]->get_preferred_height_for_width(w[i], hm, hn);
    min = std::max(min, hm), nat = std::max(nat, hn);
  }
}

void FitRow::on_size_allocate(Gtk::Allocation& a) {
  set_allocation(a);
  const auto w = widths(a.get_width());
  int x = a.get_x();
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (!children_[i]->get_visible()) continue;
    children_[i]->size_allocate(Gtk::Allocation(x, a.get_y(), w[i], a.get_height()));
    x += w[i];
  }
}

}  // namespace tk
