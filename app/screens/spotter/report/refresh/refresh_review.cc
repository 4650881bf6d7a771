/*
 * Shows the whole report for a last look before sending and keeps it in step with the wizard. Each
 * change in the wizard leads to a fresh list of keyed items, and the keyed box compares it with
 * what it holds: a new key builds a widget, a known key keeps its widget and runs the item's
 * updater if it has one. Parts that change rarely carry their text in the key and are replaced,
 * while the rows and the narrative have fixed keys and take new texts in place. Taps go back to
 * the wizard through goTo, whose change comes round again as an update.
 */
#include "app/screens/spotter/report/refresh/refresh_review.h"

#include <gtkmm/scrolledwindow.h>

#include "app/models/icon_glyphs.h"
#include "app/screens/spotter/report/refresh/refresh_parts.h"
#include "app/screens/spotter/report/texts/report_texts.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr unsigned kPublicIcon = glyph::info, kInjuryIcon = glyph::warning;

// The step's number is the index into the words, without a range check. The enum must therefore
// count from 0 in this order, and a step added to it needs a word at the same place here.
std::string stepWord(HvReportStep s) {
  static constexpr const char* kWords[] = {"Who", "What", "Details", "Where", "Photos", "Review"};
  return kWords[static_cast<int>(s)];
}

// A review row: label, value and an optional detail over "Edit". A row of the same identity is
// brought up to date in place, so a key in the notes changes a text instead of making a row.
class ReviewRow : public tk::Surface {
 public:
  // Makes the widgets and their styles once, then leaves the rest to update(), so a new row and a
  // kept one go through the same code for the target, the spoken label and the empty detail.
  ReviewRow(const RefreshPalette& p, const HvReportRow& r, HvReportWizard& w) : Glib::ObjectBase("HvReviewRow"), wizard_(w) {
    auto* texts = tk::column(2);
    const Color muted = p.onSurfaceMuted;
    label_ = Gtk::make_managed<tk::Text>(r.label, refreshSans(13, 400, 1.3, muted));
    texts->pack_start(*label_, false, false);
    value_ = Gtk::make_managed<tk::Text>(r.value, refreshSans(15, 600, 1.35, p.onPrimaryContainer),
                                         tk::TextOptions{.maxLines = 3, .ellipsize = true, .wrap = true});
    texts->pack_start(*value_, false, false);
    detail_ = Gtk::make_managed<tk::Text>(r.detail.value_or(""), refreshSans(13, 400, 1.3, muted), tk::TextOptions{.wrap = true});
    texts->pack_start(*detail_, false, false);
    texts->set_valign(Gtk::ALIGN_CENTER);
    auto* line = tk::row(12);
    line->pack_start(*texts, true, true);
    auto* edit = Gtk::make_managed<tk::Text>("Edit", refreshSans(13, 600, 1.3, p.primary));
    edit->set_valign(Gtk::ALIGN_CENTER);
    line->pack_start(*edit, false, false);
    add(*line);
    setLook({.fill = p.primaryContainer, .splash = p.onPrimaryContainer.withOpacity(0.1)}, false);
    setPadding(tk::Insets::symmetric(20, 10));
    setMinSize(0, 64);
    update(r);
  }

  // Each text is compared before it is set, so a wizard change that does not touch this row leaves
  // its labels alone. The style passed back is the label's own, which keeps the colours the row
  // was built with.
  void update(const HvReportRow& r) {
    if (label_->text() != r.label) label_->set(r.label, label_->style());
    if (value_->text() != r.value) value_->set(r.value, value_->style());
    const std::string detail = r.detail.value_or("");
    if (detail_->text() != detail) detail_->set(detail, detail_->style());
    // An empty detail must also be shut out of show_all, or a later show_all on a parent would
    // bring back a blank line. Both settings are reversed as soon as a detail arrives.
    detail_->set_no_show_all(detail.empty());
    detail_->set_visible(!detail.empty());
    // A new row starts with no target, so a row that has none skips this and never gets a tap
    // action. The action holds the step by value and is replaced only when the step changes.
    if (r.target != target_) {
      target_ = r.target;
      if (target_) {
        setOnTap([w = &wizard_, step = *target_] { w->goTo(step); });
      } else {
        setOnTap(nullptr);
      }
    }
    // For label "Where" and value "Elm Road" this gives "Where: Elm Road. Edit". It is never
    // empty, so the first call always differs from the empty spoken_ and sets the key and the role
    // too.
    std::string spoken = r.label + ": " + r.value + ". Edit";
    if (spoken != spoken_) {
      spoken_ = spoken;
      tk::setSemantics(*this, {.key = "wizard-review-row-" + r.key, .label = std::move(spoken), .role = tk::Role::button});
    }
  }

 private:
  HvReportWizard& wizard_;
  tk::Text *label_, *value_, *detail_;
  std::optional<HvReportStep> target_;
  std::string spoken_;
};

}  // namespace

// The clock is kept by reference and read at each update, so it has to outlive this widget, as
// does the wizard. The notes editor comes as a factory because it is made only when the page needs
// it, and it may be empty.
RefreshReviewStep::RefreshReviewStep(HvReportWizard& wizard, tk::Insets insets, tk::Clock& clock,
                                     std::function<Gtk::Widget*()> notesEditor)
    : Glib::ObjectBase("HvRefreshReviewStep"),
      Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      wizard_(wizard),
      clock_(clock),
      notesEditor_(std::move(notesEditor)) {
  tk::setKey(*this, "wizard-step-send");
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  list_ = Gtk::make_managed<tk::KeyedBox>(Gtk::ORIENTATION_VERTICAL, 20);
  list_->set_margin_start(int(insets.left)), list_->set_margin_top(int(insets.top));
  list_->set_margin_end(int(insets.right)), list_->set_margin_bottom(int(insets.bottom));
  scroll->add(*list_);
  pack_start(*scroll, true, true);
  wizardSub_ = wizard_.listen([this] { update(); });
  // Clearing the list is needed because keys such as "rows", "narrative" and "offline" are the
  // same under each palette; without it those parts would be kept in the old colours.
  followRefreshTheme(*this, themeSub_, [this] {
    // A new palette changes every colour: start the list afresh.
    list_->update({});
    update();
  });
}

// Describes the full page from the wizard's state and lets the keyed box find the differences. The
// order of the pushes is the order on the page.
void RefreshReviewStep::update() {
  // The palette is looked up from this widget's place in the tree, so nothing is built before it
  // has a parent.
  if (!get_parent()) return;
  const auto& p = RefreshTheme::of(*this);
  auto& w = wizard_;
  std::vector<tk::KeyedBox::Item> items;
  // A part's key carries what it shows, so a part whose text changed is built anew and the others stay.
  if (const auto& refusal = w.refusalMessage()) {
    items.push_back({"refusal\n" + *refusal, [&p, text = *refusal] {
                       return refreshAlertCard(p, {.title = "Not sent", .body = text, .key = "wizard-review-refusal"});
                     }});
  }
  // The last step is left out because it is this page: a card whose button leads back here would
  // be of no use. Only the first incomplete step is named, and the next one takes its place when
  // that is filled in.
  if (const auto first = w.firstIncompleteStep(); first && *first != HvReportStep::send) {
    const std::string body = stepWord(*first) + " still needs " + hvReportBlockerText(w, *first) + ".";
    const auto step = *first;
    items.push_back({"missing\n" + body, [&p, &w, body, step] {
                       return refreshAlertCard(p, {.title = "Something is still needed", .body = body,
                                                   .actionLabel = "Fix it", .onAction = [&w, step] { w.goTo(step); },
                                                   .key = "wizard-review-missing"});
                     }});
  }
  // Each row keeps its widgets and takes its new texts: a key in the notes changes one text.
  std::vector<tk::KeyedBox::Item> rowItems;
  // The row's data is copied into both functions, one for a new row and one for a kept row. The
  // cast in the second holds because the widgets in this box all come from the first.
  for (const auto& r : hvReviewRows(w, clock_.now()))
    rowItems.push_back({r.key, [&p, &w, r] { return Gtk::make_managed<ReviewRow>(p, r, w); },
                        [r](Gtk::Widget& row) { static_cast<ReviewRow&>(row).update(r); }});
  items.push_back({"rows",
                   [rowItems] {
                     // The rows sit in a keyed box of their own, so one row can come or go without
                     // the others being rebuilt. The surface around it clips them, which rounds
                     // the outer corners of the block while the rows themselves are square.
                     auto* group = Gtk::make_managed<tk::KeyedBox>(Gtk::ORIENTATION_VERTICAL, 2);
                     group->update(rowItems);
                     auto* clip = Gtk::make_managed<tk::Surface>(group);
                     clip->setLook({.corners = tk::Corners::all(24)}, false);
                     clip->setClipChild(true);
                     tk::setKey(*clip, "wizard-review-rows");
                     return clip;
                   },
                   [rowItems](Gtk::Widget& clip) {
                     // Goes down the same structure the builder made, surface first and then the
                     // box inside. If another widget is put between the two, the cast gives null
                     // and the rows no longer change.
                     if (auto* group = dynamic_cast<tk::KeyedBox*>(static_cast<tk::Surface&>(clip).get_child()))
                       group->update(rowItems);
                   }});
  // The editor appears while there are findings in the notes or the report was refused. Its key is
  // fixed and it has no updater, so typing in it, which changes the wizard, does not replace the
  // field under the cursor.
  if ((!w.notesProblems().empty() || w.refusalMessage()) && notesEditor_) {
    items.push_back({"notes", [this] { return notesEditor_(); }});
  }
  // The narrative follows the answers: its card stays and its text changes.
  const std::string narrative = w.narrative();
  // The updater finds the text by the key the builder gives it, so the two must stay the same.
  items.push_back({"narrative",
                   [&p, narrative] {
                     auto* col = tk::column(8);
                     col->pack_start(*refreshEyebrow(p, "What forecasters will read", p.onPrimaryContainer), false, false);
                     auto* t = Gtk::make_managed<tk::Text>(narrative, refreshSans(15, 400, 1.45, p.onPrimaryContainer),
                                                           tk::TextOptions{.wrap = true});
                     tk::setKey(*t, "wizard-review-narrative");
                     col->pack_start(*t, false, false);
                     return refreshCard(p, {.child = col, .tone = RefreshCardTone::container, .radius = 24});
                   },
                   [narrative](Gtk::Widget& card) {
                     if (auto* t = dynamic_cast<tk::Text*>(tk::findByKey(card, "wizard-review-narrative"));
                         t && t->text() != narrative)
                       t->set(narrative, t->style());
                   }});
  // Three cases: the report is a relay, the user could relay but is reporting as themselves, or
  // the user may not relay. The name of the organization falls back to a general wording when
  // there is none.
  std::string chip, note;
  const auto org = w.relayOrg();
  if (w.relay()) {
    chip = "Relaying for someone";
    note = "Relaying for " + (org ? org->name : std::string("your organization")) +
           ". Who saw it is on the first screen; their contact details stay private.";
  } else if (w.standing() && w.standing()->mayRelay()) {
    const auto orgs = w.standing()->relayOrgs();
    chip = "Myself";
    note = "Your name and callsign come from your profile and are only shared with the forecast office. To relay for " +
           (orgs.empty() ? std::string("your EOC") : orgs.front().name) + ", start a relay from the map's report button.";
  } else {
    chip = "Myself";
    note = "Your name and callsign come from your profile and are only shared with the forecast office. Relaying is for "
           "verified EOC operators.";
  }
  // The chip and note texts are part of the key, so the group is rebuilt when the organization's
  // name or the standing changes.
  items.push_back({"filing\n" + chip + note, [&p, chip, note] {
                     // Looks selected and tappable, but the mode is fixed when the report is opened.
                     auto* c = refreshFilterChip(p, chip, true, [] {});
                     c->set_halign(Gtk::ALIGN_START);
                     tk::setKey(*c, "wizard-filing-as");
                     return refreshGroup(p, {.title = "Filing as", .child = c, .note = note});
                   }});
  // Either injuries or fatalities are enough. The two keys make the card switch as soon as the
  // answer changes, while the widget key stays "wizard-review-public" for both.
  const bool hurt = w.injuries() || w.fatalities();
  items.push_back({hurt ? "public\nhurt" : "public\nmap", [&p, hurt] {
                     return hurt ? refreshIconNote(p, kInjuryIcon,
                                                   "A report with injuries stays off the public map until it is "
                                                   "confirmed. Forecasters see it as soon as you send it.",
                                                   "wizard-review-public")
                                 : refreshIconNote(p, kPublicIcon,
                                                   "Goes on the public map and the forecaster placefile as soon as you "
                                                   "send it.",
                                                   "wizard-review-public");
                   }});
  items.push_back({"offline", [&p] {
                     return refreshNote(p, "No signal? It waits in your outbox and sends when you are back online, "
                                           "with the time you saw it.");
                   }});
  // The items take effect here: parts whose key is no longer listed, such as a refusal that has
  // been cleared, leave the page.
  list_->update(items);
}

}  // namespace hv
