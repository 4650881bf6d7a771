/*
 * Turns a warning into a subject and a text, and shows such a pair in a modal card on the nearest
 * overlay host. The card is built in full before it is shown, and its three buttons close it
 * through an id they share, which is filled in once the host has returned it. Copy and E-mail do
 * their work first and then close in the same way as Close.
 */
#include "app/widgets/map/share_dialog.h"

#include <gtkmm/clipboard.h>

#include "app/data/endpoints/email.h"
#include "app/refresh/controls.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/overlay.h"

namespace hv {

ShareRequest warningShare(const std::string& event, const std::string& placeName,
                          const std::optional<std::string>& untilText, const std::string& protectiveAction,
                          const std::optional<std::string>& link) {
  // With event "Flood Warning", place "Springfield" and until "9 PM" the sentence is "Flood
  // Warning at Springfield until 9 PM."; the action and any link follow, each after a space. The
  // subject leaves the time out.
  std::string sentence = event + " at " + placeName;
  if (untilText) sentence += " until " + *untilText;
  sentence += ".";
  std::string text = sentence + " " + protectiveAction;
  if (link) text += " " + *link;
  return {text, event + " at " + placeName};
}

bool showShareDialog(Gtk::Widget& anchor, const ShareRequest& share, std::function<void()> done) {
  auto* host = tk::OverlayHost::of(anchor);
  // Checked before any widget is made, so a false return leaves nothing behind, and done isn't
  // called.
  if (!host) return false;
  const RefreshPalette& p = RefreshTheme::of(anchor);
  auto* col = tk::column(12);
  auto* title = Gtk::make_managed<tk::Text>("Share", refreshSerif(24, 600, 1.2, p.onSurface));
  tk::setSemantics(*title, {.label = "Share", .role = tk::Role::heading});
  col->pack_start(*title, false, false);
  auto* subject = Gtk::make_managed<tk::Text>(share.subject, refreshSans(15, 600, 1.35, p.onSurface),
                                              tk::TextOptions{.wrap = true, .maxWidth = 420});
  tk::setSemantics(*subject, {.key = "share/subject", .label = share.subject});
  col->pack_start(*subject, false, false);
  auto* text = Gtk::make_managed<tk::Text>(share.text, refreshSans(15, 400, 1.45, p.onSurface),
                                           tk::TextOptions{.wrap = true, .maxWidth = 420});
  tk::setSemantics(*text, {.key = "share/text", .label = share.text});
  col->pack_start(*text, false, false);

  auto* buttons = tk::row(8);
  buttons->set_halign(Gtk::ALIGN_END);
  // The button handlers are made before showDialog returns the id, so they hold a shared int that
  // is set afterwards. Capturing a plain int by value would leave them closing 0.
  auto id = std::make_shared<int>(0);
  auto* close = refreshButton(p, {.label = "Close", .onPressed = [host, id] { host->close(*id); },
                                  .variant = RefreshButtonVariant::text, .key = "share/close"});
  // The subject heads the copy, as a mail client would show it.
  const std::string copied = share.subject + "\n\n" + share.text;
  auto* copy = refreshButton(p, {.label = "Copy",
                                 .onPressed = [host, id, copied] {
                                   // Puts the subject, an empty line and the text on the
                                   // clipboard. The string was joined when the dialog was built
                                   // and belongs to the handler.
                                   Gtk::Clipboard::get()->set_text(copied);
                                   host->close(*id);
                                 },
                                 .key = "share/copy"});
  // To the e-mail program, with the subject and the text; no recipient is chosen here.
  auto* email = refreshButton(p, {.label = "E-mail",
                                  .onPressed = [host, id, share] {
                                    // share here is the handler's own copy, so the button works
                                    // after the caller's request has gone.
                                    hvComposeEmail(share.subject, share.text);
                                    host->close(*id);
                                  },
                                  .variant = RefreshButtonVariant::outline,
                                  .key = "share/email"});
  buttons->pack_start(*close, false, false);
  buttons->pack_start(*email, false, false);
  buttons->pack_start(*copy, false, false);
  col->pack_start(*buttons, false, false);

  auto* dialog = Gtk::make_managed<tk::Surface>(col);
  dialog->setLook({.fill = p.surface, .corners = tk::Corners::all(28), .shadows = p.sheetShadow()});
  dialog->setPadding(tk::Insets::all(24));
  tk::setKey(*dialog, "share-dialog");
  *id = host->showDialog(dialog, {.scrim = p.scrim}, [done](std::any) {
    // done may be empty, and calling an empty std::function throws. The dialog's result is
    // dropped, so done can't tell which button closed it.
    if (done) done();
  });
  // Returned once the dialog is up, not when it closes; the caller learns of the closing through
  // done.
  return true;
}

}  // namespace hv
