/*
 * Fills the report's screen with either the classic page or the refreshed detail view, as the
 * theme asks, and swaps one for the other when the look changes.
 */
#include "app/screens/spotter/report_thread_screen.h"

#include "app/theme/theme_host.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/stack.h"

namespace hv {

SpotterReportThreadScreen::SpotterReportThreadScreen(std::string ref, HvSpotterSession* session)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), ref_(std::move(ref)), session_(session) {
  tk::setKey(*this, "spotter-thread-screen");
  followRefreshTheme(*this, themeSub_, [this] { choose(); });
}

void SpotterReportThreadScreen::choose() {
  if (!get_parent()) return;
  const bool classic = RefreshTheme::classicOf(*this);
  // classic_ starts empty, so the first call builds a page; a later theme change within the same
  // look keeps the page and its state.
  if (classic_ == classic) return;
  classic_ = classic;
  for (auto* c : get_children()) remove(*c), delete c;
  Gtk::Widget* page = classic ? static_cast<Gtk::Widget*>(Gtk::make_managed<SpotterReportThreadClassic>(ref_, session_))
                              : Gtk::make_managed<SpotterReportDetailView>(ref_, session_);
  pack_start(*page, true, true);
  show_all();
}

}  // namespace hv
