/*
 * Decides whether a spotter is told that location sharing and location alerts disagree, and puts
 * up that dialog. The settings hold both the alert choice and the record of notices already seen,
 * so the check reads what the display step writes, and each of the two notices is remembered
 * separately. The dialog is one column of heading, text and button on a rounded surface, handed to
 * the overlay host, which reports its closing back.
 */
#include "app/widgets/location_notice.h"

#include "app/theme/text.h"

namespace hv {

std::optional<HvLocationNotice> LocationPurposeNotice::due(const HvSettings& settings,
                                                          std::optional<Standing> standing) {
  if (!standing || !standing->hasHandle) return std::nullopt;
  // Both on or both off is consistent, so nothing is due; past this line exactly one of the two is
  // on.
  if (standing->sharesLocation == settings.locationSharing()) return std::nullopt;
  // Since the two differ here, one flag settles the case: sharing on means alerts are off, giving
  // mapWithoutAlerts, and sharing off means alerts are on.
  const auto notice =
      standing->sharesLocation ? HvLocationNotice::mapWithoutAlerts : HvLocationNotice::alertsWithoutMap;
  if (settings.sawLocationNotice(notice)) return std::nullopt;
  return notice;
}

void LocationPurposeNotice::show(tk::OverlayHost* host, HvLocationNotice notice, HvSettings& settings,
                                 std::function<void(bool)> done) {
  // Comes before the host check, so a call without a host uses up the notice too.
  settings.markLocationNoticeSeen(notice);
  if (!host) {
    if (done) done(false);
    return;
  }
  const bool map = notice == HvLocationNotice::mapWithoutAlerts;
  const std::string title = map ? "Alerts will not follow you" : "You are not on the spotter map";
  const std::string body =
      map ? "Other spotters will see roughly where you are while the app is open.\n\n"
            "Warnings will still reach you for your saved places, but not for wherever you happen to be. "
            "Turn on \"Alert me where I am\" if you want both."
          : "Warnings will follow wherever you are.\n\n"
            "You will not appear on the public spotter map, so other spotters cannot see that you are out. "
            "Turn on \"Show me on the spotter map\" in your spotter profile if you want both.";
  auto* col = tk::column(12);
  auto* t = Gtk::make_managed<tk::Text>(title, HvText::panelTitle(), tk::TextOptions{.wrap = true});
  tk::setSemantics(*t, {.label = title, .role = tk::Role::heading});
  col->pack_start(*t, false, false);
  col->pack_start(*Gtk::make_managed<tk::Text>(body, HvText::body(), tk::TextOptions{.wrap = true, .maxWidth = 380}),
                  false, false);
  const HvButtonStyle style = HvButtonStyles(HvColors::palette()).text();
  auto* label = Gtk::make_managed<tk::Text>("Got it", style.label);
  label->set_halign(Gtk::ALIGN_CENTER);
  label->set_valign(Gtk::ALIGN_CENTER);
  auto* ok = Gtk::make_managed<tk::Surface>(label);
  ok->setLook({.corners = tk::Corners::all(style.radius), .hoverTint = style.foreground.withOpacity(0.08)});
  ok->setPadding(tk::Insets::symmetric(style.padH, style.padV));
  ok->setMinSize(int(style.minWidth), int(style.minHeight));
  ok->set_halign(Gtk::ALIGN_END);
  tk::setSemantics(*ok, {.key = "location-notice/ok", .label = "Got it", .role = tk::Role::button});
  col->pack_start(*ok, false, false);
  auto* dialog = Gtk::make_managed<tk::Surface>(col);
  dialog->setLook({.fill = HvColors::neutral900(), .corners = tk::Corners::all(16), .shadows = HvShadow::lg()});
  dialog->setPadding({24, 22, 16, 12});
  // The dialog's result is ignored, so `done` hears the same answer however the dialog closes.
  const int id = host->showDialog(dialog, {.scrim = HvColors::scrim()}, [done](std::any) {
    if (done) done(false);
  });
  // Set only now because the tap needs the id that showDialog returns.
  ok->setOnTap([host, id] { host->close(id, false); });
}

}  // namespace hv
