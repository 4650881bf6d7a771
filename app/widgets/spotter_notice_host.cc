/*
 * Raises the notices due to the user one after another from what the session and its queue hold. A
 * session change, the host being mapped or a notice closing leads to sync(), which takes the first
 * thing due, sets open_ and hands a page to the navigator or a dialog to the overlays. The close
 * callback marks a refusal or stuck report in the queue, clears open_ and looks again, so a
 * backlog drains step by step. OwnReportDialog runs a smaller loop of its own: its first build
 * starts the read, and the end of the read rebuilds it.
 */
#include "app/widgets/spotter_notice_host.h"

#include <gtkmm/box.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <glib.h>

#include "app/data/endpoints/website.h"
#include "app/data/settings/settings.h"
#include "app/models/icon_glyphs.h"
#include "app/models/local_time.h"
#include "app/theme/hv_theme.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "app/widgets/spotter_notice_dialog.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

constexpr Color kAmber{0xFFE79C3C};
constexpr unsigned kWarningIcon = glyph::warning;
constexpr unsigned kReportIcon = glyph::person;  // the person the map's report button shows
constexpr const char* kReportUnread = "The report could not be read just now. Its page is at the link below.";

tk::TextStyle body() { return HvText::note().withSize(14).withLineHeight(1.45).withColor(HvColors::text()); }

tk::Text* line(const std::string& s, tk::TextStyle style) {
  return Gtk::make_managed<tk::Text>(s, style, tk::TextOptions{.wrap = true, .maxWidth = 380});
}

// g_ascii_tolower changes A to Z and leaves other bytes alone whatever the locale, so multi-byte
// UTF-8 in a label comes through whole.
std::string lowerType(HvEventType t) {
  std::string s(eventLabel(t));
  for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
  return s;
}

// Plain text the user can select and copy (what the server sent is never read as markup).
Gtk::Label* selectableLine(const std::string& text, tk::TextStyle style, const std::string& key) {
  auto* l = Gtk::make_managed<Gtk::Label>();
  l->set_use_markup(false);
  l->set_text(text);
  l->set_selectable(true);
  l->set_line_wrap(true);
  // Breaks inside a word when that word alone is wider than the line, as a long link without
  // spaces can be.
  l->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  l->set_xalign(0);
  l->set_halign(Gtk::ALIGN_START);
  Pango::FontDescription font;
  font.set_family(style.familyList());
  // The absolute size is in Pango units, 1024 to the pixel: a size of 14 is passed as 14336 and
  // does not scale with the font resolution.
  font.set_absolute_size(style.size * PANGO_SCALE);
  l->override_font(font);
  Gdk::RGBA ink;
  // Widens 8-bit channels to the 16 bits set_rgba_u takes: 255 * 257 = 65535, and 0 stays 0.
  ink.set_rgba_u(style.color.r() * 257, style.color.g() * 257, style.color.b() * 257, style.color.a() * 257);
  l->override_color(ink);
  tk::setSemantics(*l, {.key = key, .label = text});
  return l;
}

// Runs a write of the outbox and lets it go: a failure is logged by the task.
void run(tk::Task<void> task, const char* what) { std::move(task).detach(what); }

}  // namespace

Gtk::Widget* makeOutboxRefusalDialog(const HvOutboxRefusal& refusal, std::function<void()> close) {
  // Expiry is tested first, so its wording wins even where remarksRejected() holds too.
  const std::string after = refusal.expired() ? "It waited in the outbox and never went. Nothing was published."
                            : refusal.remarksRejected()
                                ? "It waited in the outbox and was checked when it went. Nothing was published. File "
                                  "it again without those words."
                                : "It waited in the outbox and was refused when it went. Nothing was published.";
  std::vector<SpotterNoticeAction> actions;
  // Copied out of `refusal` because the button's action runs after this function has returned,
  // when the caller's refusal (a local of sync()) is gone.
  const std::string notes = refusal.sentRemarks();
  if (!notes.empty())
    actions.push_back({"Copy the notes", "outbox-refusal-copy",
                       [notes, close] {
                         Gtk::Clipboard::get()->set_text(notes);
                         close();
                       },
                       false, HvColors::neutral400()});
  actions.push_back({"OK", "outbox-refusal-ok", close, false, HvColors::text()});
  auto* dialog = Gtk::make_managed<SpotterNoticeDialog>(
      kWarningIcon, kAmber, refusal.headline(),
      std::vector<Gtk::Widget*>{line(refusal.explanation(), body()), line(after, body().withColor(HvColors::neutral400()))},
      std::move(actions));
  tk::setKey(*dialog, "outbox-refusal-dialog");
  return dialog;
}

// Both buttons close the dialog and differ in the bool they pass: it travels through `close` as
// the dialog's result, and sync()'s close callback reads it to decide whether to push the outbox
// page.
Gtk::Widget* makeOutboxStuckDialog(const HvSpotterDraft& draft, const HvOutboxDelivery& delivery,
                                   std::function<void(bool)> close) {
  const std::string title = "Your " + lowerType(draft.eventType) + " report from " +
                            hvClock(HvTimeZone::local().timeOfDay(draft.occurredAt)) + " has not gone";
  auto* dialog = Gtk::make_managed<SpotterNoticeDialog>(
      kWarningIcon, kAmber, title,
      std::vector<Gtk::Widget*>{
          line("The server failed it " + std::to_string(delivery.serverErrors) +
                   " times in a row, so the app has stopped trying on its own. It is still saved on this phone.",
               body()),
          line("Open the outbox to send it again or delete it.", body().withColor(HvColors::neutral400()))},
      std::vector<SpotterNoticeAction>{
          {"Open the outbox", "outbox-stuck-open", [close] { close(true); }, false, HvColors::neutral400()},
          {"OK", "outbox-stuck-ok", [close] { close(false); }, false, HvColors::text()}});
  tk::setKey(*dialog, "outbox-stuck-dialog");
  return dialog;
}

// The builder handed to the base captures `this` before the members are initialised, and build()
// reads them, so it must not run until this constructor has finished.
OwnReportDialog::OwnReportDialog(std::string ref, Loader load, Lines lines, std::function<void()> openInbox,
                                 std::function<void()> close)
    : tk::Rebuild([this](tk::Rebuild&) { return build(); }),
      ref_(std::move(ref)),
      load_(std::move(load)),
      lines_(std::move(lines)),
      openInbox_(std::move(openInbox)),
      close_(std::move(close)) {
  tk::setKey(*this, "own-report-dialog");
}

// Written through the shared flag, of which a read still in flight holds its own pointer, so it
// can be tested after the dialog's memory is gone.
OwnReportDialog::~OwnReportDialog() { *alive_ = false; }

void OwnReportDialog::start() {
  // Counted before the read begins: build() starts a read only at zero, so a rebuild while this
  // one is in flight does not start a second.
  ++reads_;
  // Everything comes in as parameters, which are copied into the coroutine's frame. Captures would
  // live in the lambda object, a temporary that is destroyed at the end of this statement while
  // the coroutine may still be suspended.
  [](OwnReportDialog* self, Loader load, std::shared_ptr<bool> alive) -> tk::Task<void> {
    HvSpotterResult<HvOwnReport> result;
    try {
      result = co_await load();
    } catch (const std::exception& e) {
      // A failed read keeps the dialog and its link; it never takes the application down.
      tk::log::warning("spotter notices: own report read failed: {}", e.what());
      result = {};
      result.failed = true;
    }
    // `self` may dangle if the dialog went away during the wait, so the flag is tested before
    // anything is reached through it; the result is then dropped.
    if (!*alive) co_return;
    self->result_ = std::move(result);
    self->rebuild();
  }(this, load_, alive_)
                .detach("spotter notices: own report");
}

Gtk::Widget* OwnReportDialog::build() {
  if (reads_ == 0) start();
  // Null both while the read is running and after it failed; `result_` alone tells the two apart
  // below.
  const HvOwnReport* report = result_ && result_->value ? &*result_->value : nullptr;
  // The plain title needs a loaded report that was not trimmed; while loading or after a failure
  // the title says the note was shortened.
  const std::string title = report && !report->trimmed() ? "Your report" : "Your report note was shortened";

  auto* col = tk::column(0);
  if (!result_) {
    auto* ring = Gtk::make_managed<Gtk::Spinner>();
    ring->set_size_request(22, 22);
    ring->set_halign(Gtk::ALIGN_START);
    ring->set_margin_top(12), ring->set_margin_bottom(12);
    ring->start();
    tk::setKey(*ring, "own-report-loading");
    col->pack_start(*ring, false, false);
  } else if (report && lines_) {
    col->pack_start(*lines_(*report), false, false);
  } else {
    // A non-null report here means that no `lines_` was given to draw it. Without a report, the
    // result's own message is preferred to the general wording.
    auto* why = line(report ? kReportUnread : result_->message.value_or(kReportUnread), body());
    tk::setKey(*why, "own-report-message");
    col->pack_start(*why, false, false);
  }
  // Built from the reference alone, so the link and its copy action are there while the read runs
  // and after it fails.
  const std::string link = hvReportPage(ref_);
  auto* shown = selectableLine(link, body().withColor(HvColors::neutral400()), "own-report-link");
  shown->set_margin_top(12);
  col->pack_start(*shown, false, false);

  std::vector<SpotterNoticeAction> actions;
  const tk::Color muted = HvColors::neutral400();
  if (openInbox_)
    actions.push_back({"Open in My reports", "own-report-open-inbox",
                       [close = close_, open = openInbox_] {
                         // Both callbacks are the lambda's own copies, so no member of the dialog
                         // is read after close(), which may take the dialog down.
                         close();
                         open();
                       },
                       false, muted});
  // Leaves the dialog open. The confirmation depends on finding an overlay host above the dialog;
  // the link is on the clipboard either way.
  actions.push_back({"Copy link", "own-report-copy-link",
                     [this, link] {
                       Gtk::Clipboard::get()->set_text(link);
                       if (auto* overlay = tk::OverlayHost::of(*this))
                         overlay->showSnackBar(hvSnackBar(HvThemeScope::of(*this), "Link copied."), 4000);
                     },
                     false, muted});
  actions.push_back({"Close", "own-report-close", close_, false, HvColors::text()});
  return Gtk::make_managed<SpotterNoticeDialog>(kReportIcon, HvColors::accent300(), title,
                                                std::vector<Gtk::Widget*>{col}, std::move(actions));
}

SpotterNoticeHost::SpotterNoticeHost(Config config, Gtk::Widget& child) {
  add(child);
  reconfigure(std::move(config));
  // The first look waits for the first frame.
  signal_map().connect([this] { later(); });
}

void SpotterNoticeHost::reconfigure(Config config) {
  // Compared before `config` is moved from. The first call counts as a move even with a null
  // session; later, new page builders with the same session keep the subscription and are picked
  // up at the next sync(), which reads config_ afresh.
  const bool moved = config.session != config_.session || !listening_;
  config_ = std::move(config);
  listening_ = true;
  if (moved)
    sessionSub_ = config_.session ? config_.session->listen([this] { sync(); }) : tk::Subscription{};
}

void SpotterNoticeHost::later() {
  // Several calls before the idle runs share one look.
  if (pending_) return;
  // Below the redraw's priority: runs once the frame being built is laid out and drawn.
  pending_ = tk::idle(
      [this] {
        // Cleared before sync(), which may call later() itself: with pending_ still set that call
        // would return at once and the look would be lost.
        pending_.reset();
        sync();
      },
      G_PRIORITY_LOW);
}

void SpotterNoticeHost::sync() {
  // Nothing is taken while unmapped; the map signal asks for another look.
  if (!get_mapped()) return;
  // Called from inside a build, the look is put off until idle time so that no page or dialog is
  // raised in the middle of it.
  if (tk::buildDepth() > 0) return later();
  // Nothing is lost by returning: the callback that clears open_ calls sync() again or leaves that
  // to the outbox page's return.
  if (open_) return;
  auto* nav = config_.navigator;
  auto* overlays = config_.overlays;
  HvSpotterSession* session = config_.session;
  if (nav == nullptr || overlays == nullptr || session == nullptr) return;

  // Asked while the request is still pending, since the next line takes it.
  const bool toThread = session->reportRequestOpensThread();
  if (auto ref = session->takeReportRequest()) {
    if (toThread && config_.threadPage) {
      // Stays set until the thread page is popped, so no notice is raised over it.
      open_ = true;
      nav->push(config_.threadPage(*ref), [this](std::any) {
        open_ = false;
        sync();
      });
      return;
    }
    // A thread request without a threadPage does not fall back to this dialog: it is logged and
    // dropped, and the look goes on to the refusals.
    if (!toThread && config_.ownReportLines) {
      const std::string reference = *ref;
      // The content and its close action must exist before showDialog() returns the id, so they
      // share this cell. It holds 0, for which close does nothing, until the id is written into
      // it.
      auto id = std::make_shared<int>(0);
      std::function<void()> openInbox;
      // Offered only while My reports is: the request it makes opens the report's thread.
      if (session->inboxAvailable()) openInbox = [session, reference] { session->requestReport(reference); };
      auto* content = Gtk::make_managed<OwnReportDialog>(
          reference, [session, reference] { return session->ownReport(reference); }, config_.ownReportLines,
          std::move(openInbox), [overlays, id] {
            if (*id != 0) overlays->close(*id);
          });
      // Set before showDialog(), so a sync() set off while the dialog goes up returns early.
      open_ = true;
      *id = overlays->showDialog(content, {.scrim = HvColors::scrim()}, [this](std::any) {
        open_ = false;
        sync();
      });
      return;
    }
    tk::log::debug("spotter notices: a report request with no page to show it was dropped");
  }

  // The close callbacks below keep this reference, so the queue has to outlive the dialogs they
  // belong to.
  HvSpotterQueue& queue = session->queue();
  const tk::Color scrim = HvColors::scrim();
  if (const auto refusals = queue.unseenRefusals(); !refusals.empty()) {
    const HvOutboxRefusal refusal = refusals.front();
    const std::string key = refusal.draft.submissionKey;
    auto id = std::make_shared<int>(0);
    auto* content = makeOutboxRefusalDialog(refusal, [overlays, id] {
      if (*id != 0) overlays->close(*id);
    });
    open_ = true;
    *id = overlays->showDialog(content, {.scrim = scrim}, [this, &queue, key](std::any) {
      // Started before the next look, which would otherwise find the same refusal still unseen and
      // raise it again.
      run(queue.markRefusalSeen(key), "spotter notices: refusal seen");
      open_ = false;
      sync();
    });
    return;
  }
  // Reached once no unseen refusal is left, since the branch above returns.
  if (const auto stuck = queue.unnoticedStuck(); !stuck.empty()) {
    const HvSpotterDraft draft = stuck.front();
    const std::string key = draft.submissionKey;
    auto id = std::make_shared<int>(0);
    auto* content = makeOutboxStuckDialog(draft, queue.deliveryOf(key), [overlays, id](bool open) {
      if (*id != 0) overlays->close(*id, open);
    });
    open_ = true;
    *id = overlays->showDialog(content, {.scrim = scrim}, [this, &queue, key, nav](std::any result) {
      run(queue.markStuckNoticed(key), "spotter notices: stuck noticed");
      open_ = false;
      // The pointer form of any_cast gives null, not an exception, when the result is empty or of
      // another type, so closing without a value counts as not opening the outbox.
      const bool* openOutbox = std::any_cast<bool>(&result);
      if (openOutbox && *openOutbox && config_.outboxPage) {
        // The host holds no notice while the outbox is up: one that falls due meanwhile shows over it.
        nav->push(config_.outboxPage(queue), [this](std::any) { sync(); });
        return;
      }
      sync();
    });
  }
}

}  // namespace hv
