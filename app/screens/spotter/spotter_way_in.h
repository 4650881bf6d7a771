#pragma once
// The way in for someone who wants to report without the standing for it: a sheet that explains
// how to become a spotter, renew a lapsed certification or get EOC access, with a button that
// opens the right page of the website.
#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>

#include "app/data/spotter/spotter_session.h"
#include "toolkit/runtime/task.h"

namespace hv {

// Shows the become-spotter sheet above `from` and completes when it is closed; its button opens
// the page after the sheet has gone.
tk::Task<void> showBecomeSpotterSheet(Gtk::Widget& from, std::optional<HvCertificate> certificate,
                                      std::optional<std::string> reason);

// When the service has read nothing yet, a notice and a refresh (no sheet); otherwise the sheet
// for the certificate the service holds. `done` runs once the sheet is closed (or at once after
// the notice).
void showSpotterWayIn(Gtk::Widget& from, HvSpotterSession& session, std::function<void()> done = nullptr);

// The sheet for a filing the server refused for the user's standing (`reason` its code, which
// picks the variant before the certificate does); `done` runs once it is closed.
void showStandingRefusalSheet(Gtk::Widget& from, HvSpotterSession& session, const std::string& reason,
                              std::function<void()> done);

}  // namespace hv
