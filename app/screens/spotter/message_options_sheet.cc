/*
 * Opens a sheet for one message of a report thread, offers to mute its forecaster or report the
 * message, and finishes once the sheet closes. One shared State holds the step, the answers and
 * the progress of a request; handlers change it and call redraw, which rebuilds the content from
 * it. The mute and flag actions run as tasks of their own and may answer after the sheet has gone,
 * so they hold State weakly and check holder before touching widgets. An action signals failure
 * through the error text it returns, and success by returning none.
 */
#include "app/screens/spotter/report_thread_screen.h"

#include <gtkmm/textview.h>

#include "app/models/icon_glyphs.h"
#include "app/refresh/refresh_sheet.h"
#include "app/screens/spotter/report_texts.h"
#include "app/screens/spotter/report_thread_kit.h"
#include "app/theme/hv_theme.h"
#include "app/theme/text_fields.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/stack.h"
#include "toolkit/runtime/finalized.h"

namespace hv {

using namespace report_thread_detail;

// The actions have to know their target already: flag gets just a reason and a note, mute just the
// wanted state, and message only supplies authorLabel for the sheet. Arguments taken by value live
// in the coroutine frame across the waits, whereas context is a reference.
tk::Task<void> showSpotterMessageOptions(Gtk::Widget& context, HvThreadMessage message, bool muted,
                                         SpotterFlagAction flag, SpotterMuteAction mute) {
  // Runs forward only: menu to report on a tap, report to done once flag returns no error.
  enum class Step { menu, report, done };
  struct State {
    Step step = Step::menu;
    bool busy = false;
    std::string reason = "harassment";
    std::string note;
    std::optional<std::string> error;
    bool muted = false;
    Gtk::Box* holder = nullptr;  // the sheet's content, redrawn in place
    std::function<void()> redraw;
  };
  auto st = std::make_shared<State>();
  st->muted = muted;
  SheetBuilder builder = [st, message, flag, mute](Gtk::Widget& ctx) -> Gtk::Widget* {
    const RefreshPalette p = RefreshTheme::of(ctx);
    auto* holder = tk::column(0);
    st->holder = holder;
    // Weak because State owns redraw, and a strong pointer inside it would form a cycle that keeps
    // State alive.
    std::weak_ptr<State> weak = st;
    st->redraw = [weak, p, message, flag, mute] {
      auto st = weak.lock();
      if (!st || !st->holder) return;
      for (auto* c : st->holder->get_children()) st->holder->remove(*c), delete c;
      std::vector<Gtk::Widget*> parts;
      const bool busy = st->busy;
      if (st->step == Step::menu) {
        auto toggle = [weak, mute] {
          auto st = weak.lock();
          if (!st || st->busy) return;
          // Set before the redraw so that the rows are rebuilt without a tap handler; the check
          // above covers a tap that still gets through.
          st->busy = true, st->error.reset();
          st->redraw();
          // Asks for the opposite of the current state, so an unmuted forecaster gives mute(true).
          // muted itself flips only when no error comes back, and until then the row keeps its old
          // wording.
          spotterStart(
              [weak, mute, wanted = !st->muted]() -> tk::Task<void> {
                auto asking = mute(wanted);
                auto error = co_await std::move(asking);
                auto st = weak.lock();
                // The sheet may have closed during the wait; the answer is then dropped, as there
                // is nothing left to redraw.
                if (!st || !st->holder) co_return;
                st->busy = false;
                st->error = error;
                if (!error) st->muted = !st->muted;
                st->redraw();
              },
              "options: mute");
        };
        auto* muteRow = refreshActionRow(
            p, {.title = st->muted ? "Unmute this forecaster" : "Mute this forecaster",
                .subtitle = st->muted ? "They can ask questions on this report again."
                                      : "Their open question is withdrawn and they cannot ask again on this report. Other "
                                        "forecasters are not affected.",
                .icon = glyph::speakerOff,
                .onTap = busy ? Callback() : Callback(toggle)});
        tk::setKey(*muteRow, "spotter-options-mute");
        auto* reportRow = refreshActionRow(
            p, {.title = "Report this message",
                .subtitle = "Sends it to Halvane staff. The forecaster is not told who reported it.",
                .icon = glyph::flag,
                .onTap = busy ? Callback() : Callback([weak] {
                  auto st = weak.lock();
                  if (!st) return;
                  st->error.reset();
                  st->step = Step::report;
                  st->redraw();
                })});
        tk::setKey(*reportRow, "spotter-options-report");
        parts = {muteRow, reportRow};
      } else if (st->step == Step::report) {
        parts.push_back(spotterText("What is wrong with it?", refreshSans(14, 600, 1.3, p.onSurface)));
        std::vector<Gtk::Widget*> chips;
        for (const auto& r : hvFlagReasons()) {
          auto* chip = refreshFilterChip(p, r.refreshed, st->reason == r.slug, busy ? Callback() : Callback([weak, slug = std::string(r.slug)] {
            auto st = weak.lock();
            if (!st) return;
            st->reason = slug;
            st->redraw();
          }));
          tk::setKey(*chip, std::string("spotter-options-reason-") + r.slug);
          chips.push_back(chip);
        }
        auto* group = refreshChipWrap(chips);
        tk::setSemantics(*group, {.key = "spotter-options-reasons", .label = "What is wrong with it?"});
        parts.push_back(group);
        auto* noteCol = tk::column(4);
        noteCol->pack_start(*spotterText("Anything staff should know (optional)", refreshSans(13, 600, 1.3, p.onSurfaceMuted)),
                            false, false);
        auto* field = Gtk::make_managed<Gtk::TextView>();
        field->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
        // The text view is new on each redraw, so the note typed so far is put back from State,
        // which the limitText callback below updates.
        field->get_buffer()->set_text(st->note);
        field->set_sensitive(!busy);
        tk::setKey(*field, "spotter-options-note");
        limitText(*field, 1000, [weak](const std::string& text) {
          if (auto st = weak.lock()) st->note = text;
        });
        const HvFieldLook look = hvRefreshFieldLook(p);
        auto* noteField = hintedLinesField(*field, 3, 6, "Optional", refreshSans(look.fontSize, 400, 1.3, look.hint));
        tk::setKey(*noteField, "spotter-options-note-scroll");
        noteCol->pack_start(*noteField, false, false);
        parts.push_back(noteCol);
        parts.push_back(refreshButton(
            p, {.label = busy ? "Sending" : "Send to Halvane staff",
                .onPressed = busy ? Callback() : Callback([weak, flag] {
                  auto st = weak.lock();
                  if (!st || st->busy) return;
                  st->busy = true, st->error.reset();
                  std::optional<std::string> note = threadTrimmed(st->note);
                  // A note left empty by trimming goes out as no note at all, not as an empty
                  // string.
                  if (note->empty()) note.reset();
                  st->redraw();
                  // The task carries copies of the reason and the note, so it needs nothing from
                  // State until the answer is in.
                  spotterStart(
                      [weak, flag, reason = st->reason, note]() -> tk::Task<void> {
                        auto sending = flag(reason, note);
                        auto error = co_await std::move(sending);
                        auto st = weak.lock();
                        if (!st || !st->holder) co_return;
                        st->busy = false;
                        st->error = error;
                        // On an error the step stays at report with the reason and note kept, so
                        // sending can be tried again.
                        if (!error) st->step = Step::done;
                        st->redraw();
                      },
                      "options: report");
                }),
                .expand = true,
                .key = "spotter-options-send"}));
      } else {
        parts.push_back(spotterText("Thanks. Staff will review it. You can keep using the conversation, or mute this forecaster.",
                                    refreshSans(15, 400, 1.45, p.onSurface), "spotter-options-done"));
      }
      if (st->error) parts.push_back(spotterText(*st->error, refreshSans(13, 500, 1.3, Color(0xFFD32A2D)), "spotter-options-error"));
      auto* close = refreshButton(p, {.label = "Close", .variant = RefreshButtonVariant::text, .key = "spotter-options-close"});
      // Connected after creation because the handler needs the button's own pointer to pass to
      // closeRefreshSheet.
      close->setOnTap([close] { closeRefreshSheet(*close, std::any()); });
      close->set_halign(Gtk::ALIGN_CENTER);
      parts.push_back(close);
      const std::string title = st->step == Step::menu ? "Message options" : st->step == Step::report ? "Report this message" : "Report sent";
      auto* sheet = refreshSheet(p, title, parts, message.authorLabel);
      tk::setKey(*sheet, "spotter-message-options");
      st->holder->pack_start(*sheet, true, true);
      st->holder->show_all();
    };
    st->redraw();
    // The widget can be destroyed before the coroutine resumes; clearing holder here stops a late
    // redraw from using a dead pointer.
    tk::onFinalized(G_OBJECT(holder->gobj()), [weak] {
      if (auto st = weak.lock()) st->holder = nullptr;
    });
    return holder;
  };
  auto opening = showRefreshSheet<bool>(context, std::move(builder));
  co_await std::move(opening);
  // A late answer that still finds State alive sees a null holder and stops before it would call
  // the emptied redraw.
  st->holder = nullptr;
  st->redraw = nullptr;
}

}  // namespace hv
