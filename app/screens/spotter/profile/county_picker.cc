/*
 * Lets a spotter find counties by name and keep a few of them on the profile form. Typing starts a
 * delayed search, the answer fills the results or a message, and a tap on a result adds that
 * county to a list the form owns. These steps change the state and ask the form to rebuild, and
 * view() then draws from that state. A generation number, raised by each search and each pick,
 * decides whether an answer may still be used.
 */
#include "app/screens/spotter/profile/spotter_profile_form.h"

#include <glibmm/main.h>
#include <gtkmm/flowbox.h>

#include <glib.h>
#include <algorithm>

#include "app/data/spotter/spotter_session.h"
#include "app/models/icon_glyphs.h"
#include "app/models/spotter_notes/notes_checker.h"
#include "app/screens/spotter/profile/profile_controls.h"
#include "app/screens/spotter/profile/profile_form_parts.h"
#include "app/screens/spotter/profile/profile_tasks.h"
#include "app/screens/spotter/spotter_inbox_screen.h"
#include "app/theme/text.h"
#include "app/widgets/settings/settings_controls.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {

using profile_form_detail::note;

namespace {

constexpr unsigned kAddIcon = glyph::plus;

}  // namespace

// `chosen` points at a member of the form, so one class serves both the primary and the secondary
// list and keeps no copy that could fall out of step.
CountyPicker::CountyPicker(SpotterProfileFormScreen& form, std::string label, std::string note, int most,
                           std::string key, std::vector<HvCounty> SpotterProfileFormScreen::*chosen)
    : form_(form), label_(std::move(label)), note_(std::move(note)), key_(std::move(key)), most_(most), chosen_(chosen) {
  search_.set_placeholder_text("County name");
  search_.set_icon_from_icon_name("edit-find-symbolic");
  search_.set_hexpand(true);
  changedConn_ = search_.signal_changed().connect([this] { changed(); });
}

// A search still waiting holds its own copy of alive_, so the flag goes false first and the answer
// then leaves this object alone. The entry is a member, so it is taken out of its parent before it
// ends.
CountyPicker::~CountyPicker() {
  *alive_ = false;
  changedConn_.disconnect();
  timer_.cancel();
  if (auto* p = search_.get_parent()) p->remove(search_);
}

void CountyPicker::changed() {
  timer_.cancel();
  const std::string text = search_.get_text();
  // Counted as the user sees letters: "ñ" is one, typed whole or as "n" and a combining tilde.
  if (hvGraphemeCount(hvUtf16(profile_form_detail::trimmed(text))) < 2) {
    // Cleared at once; an earlier search still on its way is let through, as only a search or a pick counts.
    const bool had = !results_.empty() || message_;
    results_.clear();
    message_.reset();
    if (had) form_.rebuild();
    return;
  }
  // Every edit cancels the timer before, so only a pause of 300 ms asks the service. Trimming
  // serves the length test alone; the text is sent on as typed.
  timer_ = form_.clock().after(std::chrono::milliseconds(300), [this, text] { run(text); });
}

void CountyPicker::run(std::string text) {
  // The number is taken before the request leaves. If search 4 is on its way and a pick raises the
  // counter to 5, answer 4 no longer matches and is dropped.
  const int mine = ++generation_;
  auto asking = form_.api().counties(std::move(text));
  profileLaunch(
      [this, alive = alive_, formAlive = form_.alive_, mine,
       asking = std::make_shared<tk::Task<HvSpotterResult<std::vector<HvCounty>>>>(std::move(asking))]() -> tk::Task<void> {
        auto r = co_await profileGuarded(std::move(*asking), "county search failed");
        // The order matters: generation_ belongs to the picker and may be read only once `alive`
        // shows that the picker still exists.
        if (!*alive || !*formAlive || generation_ != mine) co_return;
        if (!r.value) {
          // A failed search also removes the older results, so the message never stands above rows
          // from another search.
          results_.clear();
          message_ = r.failed ? "Could not reach the server."
                              : r.message.value_or("The county search is not available right now.");
        } else {
          results_ = *r.value;
          message_ = results_.empty() ? std::optional<std::string>("No county by that name.") : std::nullopt;
        }
        form_.rebuild();
      },
      "spotter profile: counties");
}

void CountyPicker::pick(HvCounty c) {
  timer_.cancel();
  ++generation_;  // an answer still on its way is dropped
  // Emptying the entry would otherwise call changed(), as if the user had deleted the text.
  changedConn_.block();
  search_.set_text("");
  changedConn_.unblock();
  results_.clear();
  message_.reset();
  // Neither the limit nor duplicates are tested here: view() offers the search only below the
  // limit and gives a tap only to counties not yet chosen.
  auto list = chosen();
  list.push_back(std::move(c));
  chosen() = std::move(list);
  form_.rebuild();
}

Gtk::Widget* CountyPicker::view() {
  const bool locked = form_.locked_;
  auto* col = tk::column(8);
  tk::setKey(*col, key_);
  col->pack_start(*profileText(label_ + " (up to " + std::to_string(most_) + ")", HvText::body()), false, false);
  col->pack_start(*profileText(note_, HvText::note()), false, false);
  if (!chosen().empty()) {
    auto* chips = Gtk::make_managed<Gtk::FlowBox>();
    chips->set_selection_mode(Gtk::SELECTION_NONE);
    chips->set_column_spacing(6), chips->set_row_spacing(6);
    for (const auto& c : chosen()) {
      auto* chip = tk::row(6);
      chip->pack_start(*profileText(c.label(), HvText::note().withColor(HvColors::text())), false, false);
      const std::string ugc = c.ugc;
      // An empty function is what disables the button. The code is captured by value, as the
      // loop's county belongs to a list that the tap replaces.
      auto* del = profileButton("×", false, locked ? std::function<void()>() : [this, ugc] {
        auto list = chosen();
        std::erase_if(list, [&ugc](const HvCounty& k) { return k.ugc == ugc; });
        chosen() = std::move(list);
        form_.rebuild();
      }, key_ + "-remove-" + ugc);
      del->setMinSize(28, 28);
      del->setPadding(tk::Insets::symmetric(6, 0));
      chip->pack_start(*del, false, false);
      auto* box = Gtk::make_managed<tk::Surface>(chip);
      box->setLook({.fill = HvColors::accentChip(), .corners = tk::Corners::all(14)});
      box->setPadding({10, 2, 4, 2});
      tk::setKey(*box, key_ + "-chip-" + ugc);
      chips->add(*box);
    }
    col->pack_start(*chips, false, false);
  }
  // With a limit of 3 the search shows for zero to two counties, and removing one from a full list
  // brings it back.
  if (!locked && static_cast<int>(chosen().size()) < most_) {
    std::string lower = label_;
    for (auto& ch : lower) ch = static_cast<char>(g_ascii_tolower(ch));
    col->pack_start(*profileField(search_, {.label = "Search " + lower, .key = key_ + "-search"}), false, false);
    if (message_) col->pack_start(*profileText(*message_, HvText::note(), key_ + "-message"), false, false);
    // Both lists are joined, so a primary county cannot be picked as a secondary one, or the
    // reverse.
    std::vector<HvCounty> taken = form_.primary_;
    taken.insert(taken.end(), form_.secondary_.begin(), form_.secondary_.end());
    for (const auto& c : results_) {
      const bool already = std::find(taken.begin(), taken.end(), c) != taken.end();
      auto* r = tk::row(8);
      auto* lines = tk::column(2);
      lines->pack_start(*profileText(c.label(), HvText::body()), false, false);
      if (c.cwa) lines->pack_start(*profileText("NWS office " + *c.cwa, HvText::note()), false, false);
      r->pack_start(*lines, true, true);
      if (already) {
        r->pack_end(*profileText("Already chosen", HvText::note(), key_ + "-taken-" + c.ugc), false, false);
      } else {
        r->pack_end(*Gtk::make_managed<tk::IconGlyph>(kAddIcon, 20, HvColors::accent300()), false, false);
      }
      auto* row = Gtk::make_managed<tk::Surface>(r);
      row->setPadding(tk::Insets::symmetric(8, 6));
      row->setLook({.corners = tk::Corners::all(8), .splash = HvColors::text().withOpacity(0.1)});
      row->setDimWhenDisabled(true);
      tk::setSemantics(*row, {.key = key_ + "-result-" + c.ugc, .label = c.label(), .role = tk::Role::button,
                              .enabled = !already});
      // The row keeps its own copy of the county, because pick() clears results_ while the tap is
      // still running.
      if (!already) row->setOnTap([this, c] { pick(c); });
      col->pack_start(*row, false, false);
    }
  }
  return col;
}

}  // namespace hv
