/*
 * Lays out the step where the reporter picks what was seen and when. The constructor makes the
 * lasting frame once: the scroller, the search field on the wide form and an empty body_.
 * rebuild() then refills body_ from the wizard, and runs on a wizard change, a theme change, a
 * search edit or a press on a time chip. A tile's tap just writes to the wizard; the wizard's
 * notice comes back through the subscription and redraws the selection.
 */
#include "app/screens/spotter/report/refresh/refresh_what_step.h"

#include <gtkmm/scrolledwindow.h>

#include "app/screens/spotter/report/refresh/refresh_parts.h"
#include "app/screens/spotter/report/texts/report_texts.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

// The limit is strict and tested once, in the constructor: a report seen 300 s ago opens on
// "Happening now", one seen 301 s ago on "Earlier". After that the two chips alone change the
// choice.
constexpr auto kEarlierAfter = std::chrono::seconds(300);

std::string typeKey(HvEventType t) { return "wizard-type-" + std::string(eventSlug(t)); }

}  // namespace

RefreshWhatStep::RefreshWhatStep(HvReportWizard& wizard, tk::Insets insets, bool wide, tk::Clock& clock,
                                 std::function<void()> pickTime)
    : Glib::ObjectBase("HvRefreshWhatStep"),
      Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      wizard_(wizard),
      wide_(wide),
      clock_(clock),
      pickTime_(std::move(pickTime)),
      earlier_(wizard.occurredAgo() > kEarlierAfter) {
  tk::setKey(*this, "wizard-step-what");
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* col = tk::column(16);
  col->set_margin_start(int(insets.left)), col->set_margin_top(int(insets.top));
  col->set_margin_end(int(insets.right)), col->set_margin_bottom(int(insets.bottom));
  if (wide_) {
    // Kept across rebuilds, so typing and focus survive every change of the wizard.
    search_ = Gtk::make_managed<Gtk::Entry>();
    search_->set_placeholder_text("Search all " + std::to_string(wizard_.typeOrder().size()) + " types");
    search_->set_icon_from_icon_name("edit-find-symbolic");
    search_->set_input_purpose(Gtk::INPUT_PURPOSE_FREE_FORM);
    search_->signal_changed().connect([this] { rebuild(); });
    search_->signal_activate().connect([this] { takeFirstMatch(); });
    tk::setKey(*search_, "wizard-what-search");
    col->pack_start(*search_, false, false);
  }
  body_ = tk::column(22);
  col->pack_start(*body_, false, false);
  scroll->add(*col);
  pack_start(*scroll, true, true);
  wizardSub_ = wizard_.listen([this] { rebuild(); });
  followRefreshTheme(*this, themeSub_, [this] { rebuild(); });
}

void RefreshWhatStep::takeFirstMatch() {
  // Enter takes the first entry of the same list that rebuild() shows under "Matching types"; with
  // no match the answer stays as it was.
  const auto matches = hvMatchingTypes(wizard_.typeOrder(), search_ ? std::string(search_->get_text()) : "");
  if (!matches.empty()) wizard_.setType(matches.front());
}

void RefreshWhatStep::rebuild() {
  // The palette is looked up from this widget, so nothing is built while it has no parent.
  if (!get_parent()) return;
  const auto& p = RefreshTheme::of(*this);
  // A chip calls rebuild() from its own press handler, so old children are taken out now but
  // destroyed later; deleting them here would free the chip whose handler is still running.
  for (auto* c : body_->get_children()) body_->remove(*c), tk::disposeLater(c);
  const auto chosen = wizard_.type();
  auto tiles = [&](const std::vector<HvEventType>& types) {
    std::vector<Gtk::Widget*> cells;
    for (const auto t : types) {
      // t is captured by value because the tap comes long after the loop has ended. With no type
      // chosen yet, chosen == t is false for each tile.
      cells.push_back(Gtk::make_managed<RefreshChoiceTile>(
          p, RefreshChoiceTileArgs{.label = std::string(eventLabel(t)), .selected = chosen == t,
                                   .onTap = [this, t] { wizard_.setType(t); }, .radio = true, .minHeight = 56,
                                   .key = typeKey(t)}));
    }
    return Gtk::make_managed<RefreshGrid>(2, cells, 8);
  };
  const std::string query = search_ ? std::string(search_->get_text()) : "";
  if (hvShowsTypeSearch(wide_, query)) {
    const auto matches = hvMatchingTypes(wizard_.typeOrder(), query);
    Gtk::Widget* content = nullptr;
    if (matches.empty()) content = refreshNote(p, "No type by that name. Something else covers anything the list does not.");
    else content = tiles(matches);
    body_->pack_start(*refreshGroup(p, {.title = "Matching types", .child = content,
                                        .aside = std::to_string(matches.size()), .key = "wizard-what-matches"}),
                      false, false);
  } else {
    body_->pack_start(*refreshGroup(p, {.title = "Most reported", .child = tiles(wizard_.priorityTypes())}), false,
                      false);
    body_->pack_start(*refreshGroup(p, {.title = "More types", .child = tiles(wizard_.moreTypes())}), false, false);
  }
  // Held back until the step has been attempted, so a fresh form does not open with a complaint.
  if (wizard_.attempted(HvReportStep::what) && !chosen) {
    auto* line = Gtk::make_managed<tk::Text>("Pick what you saw to go on.", refreshSans(14, 600, 1.4, refreshAlertRed(p)));
    tk::setKey(*line, "wizard-what-pick-line");
    body_->pack_start(*line, false, false);
  }
  auto* when = tk::column(12);
  auto* chips = tk::row(8);
  auto* now = refreshFilterChip(p, "Happening now", !earlier_, [this] {
    // earlier_ is cleared before the wizard is written, because the change leads back into
    // rebuild(), which reads it. The time is reset just when leaving "Earlier": a press while
    // already on "Happening now" keeps a time of, say, 200 s ago.
    const bool was = earlier_;
    earlier_ = false;
    if (was) wizard_.setOccurredAt(clock_.now());
    else rebuild();
  });
  tk::setKey(*now, "wizard-when-now");
  auto* earlier = refreshFilterChip(p, "Earlier", earlier_, [this] {
    // Leaves the stored time alone and reveals the time row; a new time comes through pickTime_.
    earlier_ = true;
    rebuild();
  });
  tk::setKey(*earlier, "wizard-when-earlier");
  chips->pack_start(*now, false, false);
  chips->pack_start(*earlier, false, false);
  when->pack_start(*chips, false, false);
  if (earlier_) {
    const std::string time = hvReportOccurredClock(wizard_);
    auto* r = tk::row(12);
    r->pack_start(*Gtk::make_managed<tk::Text>("Time observed", refreshSans(15, 500, 1.3, p.onPrimaryContainer)), true, true);
    auto* value = Gtk::make_managed<tk::Text>(time, refreshSans(15, 600, 1.3, p.onPrimaryContainer));
    tk::setKey(*value, "wizard-time-value");
    r->pack_end(*value, false, false);
    r->set_valign(Gtk::ALIGN_CENTER);
    auto* row = refreshCard(p, {.child = r, .tone = RefreshCardTone::container, .radius = 18,
                                .padding = tk::Insets::symmetric(16, 0), .onTap = [this] {
                                  if (pickTime_) pickTime_();
                                }});
    row->setMinSize(0, 56);
    tk::setSemantics(*row, {.key = "wizard-time-row", .label = "Time observed, " + time + ". Change",
                            .role = tk::Role::button});
    when->pack_start(*row, false, false);
  }
  body_->pack_start(*refreshGroup(p, {.title = "When", .child = when}), false, false);
  body_->show_all();
}

}  // namespace hv
