/*
 * Builds the become-spotter sheet and runs it as a task from two entry points, one for a user who
 * asks to report and one for a refused filing. Each button closes the sheet with a value, either a
 * page address or nothing, and the waiting coroutine opens the browser only if an address came
 * back. The entry points differ in whether they pass a refusal reason, and both call `done` after
 * the sheet has closed.
 */
#include "app/screens/spotter/spotter_way_in.h"

#include <memory>

#include "app/data/endpoints/website.h"
#include "app/refresh/controls.h"
#include "app/refresh/refresh_sheet.h"
#include "app/screens/spotter/spotter_page_kit.h"
#include "app/screens/spotter/spotter_texts.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

// A numbered step: the number in a filled circle beside the text, read as one item.
Gtk::Widget* stepRow(const RefreshPalette& p, int n, const std::string& text) {
  auto* number = Gtk::make_managed<tk::Text>(std::to_string(n), refreshSans(13, 600, 1.0, p.onPrimary));
  number->set_halign(Gtk::ALIGN_CENTER), number->set_valign(Gtk::ALIGN_CENTER);
  auto* circle = Gtk::make_managed<tk::Surface>(number);
  // A corner radius of 14 on a 28 by 28 surface makes the circle. It is aligned to the top, so it
  // stays beside the first line when the step's text wraps.
  circle->setLook({.fill = p.primary, .corners = tk::Corners::all(14)});
  circle->setFixedWidth(28), circle->setFixedHeight(28);
  circle->set_valign(Gtk::ALIGN_START);
  auto* row = tk::row(12);
  row->pack_start(*circle, false, false);
  row->pack_start(*Gtk::make_managed<tk::Text>(text, refreshSans(15, 400, 1.45, p.onSurface), tk::TextOptions{.wrap = true}),
                  true, true);
  tk::setSemantics(*row, {.key = "spotter-become-step-" + std::to_string(n),
                          .label = "Step " + std::to_string(n) + ". " + text});
  return row;
}

// A sheet button that closes the sheet it sits in with `value`.
tk::Surface* closingButton(const RefreshPalette& p, RefreshButtonArgs args, std::any value) {
  // The press handler is needed to create the button, yet must name that button to find its sheet.
  // The shared slot breaks the circle: the handler holds the slot, and the slot is filled once the
  // button exists.
  auto self = std::make_shared<Gtk::Widget*>(nullptr);
  args.onPressed = [self, value] {
    if (*self) closeRefreshSheet(**self, value);
  };
  auto* b = refreshButton(p, args);
  *self = b;
  return b;
}

}  // namespace

tk::Task<void> showBecomeSpotterSheet(Gtk::Widget& from, std::optional<HvCertificate> certificate,
                                      std::optional<std::string> reason) {
  // Chosen once, before the sheet opens, and copied into the builder, so a change in the session
  // while the sheet is up does not alter it.
  const BecomeSpotterVariant variant = becomeSpotterVariant(reason, certificate);
  const BecomeSpotterContent content = becomeSpotterContent(variant, certificate);
  SheetBuilder builder = [content, variant](Gtk::Widget& ctx) -> Gtk::Widget* {
    const auto& p = RefreshTheme::of(ctx);
    std::vector<Gtk::Widget*> items;
    auto* text = Gtk::make_managed<tk::Text>(content.text, refreshSans(15, 400, 1.45, p.onSurface),
                                             tk::TextOptions{.wrap = true});
    tk::setKey(*text, "spotter-become-text");
    items.push_back(text);
    // Numbers start at 1. EOC access has no steps, so there the button directly follows the text.
    for (std::size_t i = 0; i < content.steps.size(); ++i) items.push_back(stepRow(p, int(i) + 1, content.steps[i]));
    // Closes with a std::string because that is the type showRefreshSheet is asked for below;
    // std::any matches exact types, so a plain character pointer would not be read as one.
    items.push_back(closingButton(p, {.label = content.button, .expand = true, .key = "spotter-become-open"},
                                  std::string(content.page)));
    // An empty value means no page was chosen, so nothing opens afterwards.
    auto* notNow = closingButton(p, {.label = "Not now", .variant = RefreshButtonVariant::text, .key = "spotter-become-not-now"},
                                 std::any());
    notNow->set_halign(Gtk::ALIGN_CENTER);
    items.push_back(notNow);
    auto* sheet = refreshSheet(p, content.title, items, "Spotter Zone", 16);
    // Each variant has a key of its own, so a lookup by key also tells which one is showing.
    tk::setKey(*sheet, variant == BecomeSpotterVariant::eocAccess ? "spotter-become-sheet-eoc"
                       : variant == BecomeSpotterVariant::renew   ? "spotter-become-sheet-renew"
                                                                  : "spotter-become-sheet");
    return sheet;
  };
  auto asking = showRefreshSheet<std::string>(from, std::move(builder));
  // The page opens once the sheet has gone; a failure to open is only logged.
  if (auto page = co_await std::move(asking)) hvOpenInBrowser(*page);
}

void showSpotterWayIn(Gtk::Widget& from, HvSpotterSession& session, std::function<void()> done) {
  // Either an account or a standing is enough to go on. With neither, a missing certificate could
  // just mean that nothing has been read, and the sheet might wrongly tell a certified spotter to
  // start over.
  if (!session.account() && !session.standing()) {
    spotterSay(from, "We couldn't check your spotter certification. Check your signal and try again.");
    // Detached, so nobody waits for it: the sheet does not appear when the refresh ends, and the
    // user has to ask again.
    std::move(session.refresh()).detach("way in: refresh");
    if (done) done();
    return;
  }
  // The certificate is read now and kept in the closure. `done` is read from that closure after
  // the wait, so the closure has to last until the sheet is closed; `from` is held by reference
  // and must still exist when the task starts. No reason is passed, so the certificate alone picks
  // between renewing and becoming.
  spotterStart(
      [&from, certificate = session.credential(), done]() -> tk::Task<void> {
        auto sheet = showBecomeSpotterSheet(from, certificate, std::nullopt);
        co_await std::move(sheet);
        if (done) done();
      },
      "way in: sheet");
}

void showStandingRefusalSheet(Gtk::Widget& from, HvSpotterSession& session, const std::string& reason,
                              std::function<void()> done) {
  // `reason` is copied because the task outlives this call. There is no check for an unread
  // session here: the refusal itself is cause enough to show the sheet, and without a certificate
  // or an EOC reason it explains how to become a spotter.
  spotterStart(
      [&from, certificate = session.credential(), reason, done]() -> tk::Task<void> {
        auto sheet = showBecomeSpotterSheet(from, certificate, reason);
        co_await std::move(sheet);
        if (done) done();
      },
      "standing refusal: sheet");
}

}  // namespace hv
