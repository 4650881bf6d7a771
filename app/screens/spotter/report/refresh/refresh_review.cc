#include "app/screens/spotter/report/refresh/refresh_review.h"

#include <gtkmm/scrolledwindow.h>

#include "app/screens/spotter/report/refresh/refresh_parts.h"
#include "app/screens/spotter/report/texts/report_texts.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr unsigned kPublicIcon = 0xE2CE, kInjuryIcon = 0xE4E0;

std::string stepWord(HvReportStep s) {
  static constexpr const char* kWords[] = {"Who", "What", "Details", "Where", "Photos", "Review"};
  return kWords[static_cast<int>(s)];
}

Gtk::Widget* rowView(const RefreshPalette& p, const HvReportRow& r, HvReportWizard& w) {
  auto* texts = tk::column(2);
  const Color muted = p.onSurfaceMuted;
  texts->pack_start(*Gtk::make_managed<tk::Text>(r.label, refreshSans(13, 400, 1.3, muted)), false, false);
  texts->pack_start(*Gtk::make_managed<tk::Text>(r.value, refreshSans(15, 600, 1.35, p.onPrimaryContainer),
                                                 tk::TextOptions{.maxLines = 3, .ellipsize = true, .wrap = true}),
                    false, false);
  if (r.detail && !r.detail->empty())
    texts->pack_start(*Gtk::make_managed<tk::Text>(*r.detail, refreshSans(13, 400, 1.3, muted),
                                                   tk::TextOptions{.wrap = true}),
                      false, false);
  texts->set_valign(Gtk::ALIGN_CENTER);
  auto* line = tk::row(12);
  line->pack_start(*texts, true, true);
  auto* edit = Gtk::make_managed<tk::Text>("Edit", refreshSans(13, 600, 1.3, p.primary));
  edit->set_valign(Gtk::ALIGN_CENTER);
  line->pack_start(*edit, false, false);
  auto* s = Gtk::make_managed<tk::Surface>(line);
  s->setLook({.fill = p.primaryContainer, .splash = p.onPrimaryContainer.withOpacity(0.1)}, false);
  s->setPadding(tk::Insets::symmetric(20, 10));
  s->setMinSize(0, 64);
  const auto target = r.target;
  if (target) s->setOnTap([&w, target] { w.goTo(*target); });
  tk::setSemantics(*s, {.key = "wizard-review-row-" + r.key, .label = r.label + ": " + r.value + ". Edit",
                        .role = tk::Role::button});
  return s;
}

}  // namespace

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
  followRefreshTheme(*this, themeSub_, [this] {
    // A new palette changes every colour: start the list afresh.
    list_->update({});
    update();
  });
}

void RefreshReviewStep::update() {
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
  if (const auto first = w.firstIncompleteStep(); first && *first != HvReportStep::send) {
    const std::string body = stepWord(*first) + " still needs " + hvReportBlockerText(w, *first) + ".";
    const auto step = *first;
    items.push_back({"missing\n" + body, [&p, &w, body, step] {
                       return refreshAlertCard(p, {.title = "Something is still needed", .body = body,
                                                   .actionLabel = "Fix it", .onAction = [&w, step] { w.goTo(step); },
                                                   .key = "wizard-review-missing"});
                     }});
  }
  // Each row is keyed by what it shows: a key in the notes makes the notes row again, not the group.
  std::vector<tk::KeyedBox::Item> rowItems;
  for (const auto& r : hvReviewRows(w, clock_.now()))
    rowItems.push_back({r.label + "\t" + r.value + "\t" + r.detail.value_or(""), [&p, &w, r] { return rowView(p, r, w); }});
  items.push_back({"rows",
                   [rowItems] {
                     auto* group = Gtk::make_managed<tk::KeyedBox>(Gtk::ORIENTATION_VERTICAL, 2);
                     group->update(rowItems);
                     auto* clip = Gtk::make_managed<tk::Surface>(group);
                     clip->setLook({.corners = tk::Corners::all(24)}, false);
                     clip->setClipChild(true);
                     tk::setKey(*clip, "wizard-review-rows");
                     return clip;
                   },
                   [rowItems](Gtk::Widget& clip) {
                     if (auto* group = dynamic_cast<tk::KeyedBox*>(static_cast<tk::Surface&>(clip).get_child()))
                       group->update(rowItems);
                   }});
  if ((!w.notesProblems().empty() || w.refusalMessage()) && notesEditor_) {
    items.push_back({"notes", [this] { return notesEditor_(); }});
  }
  const std::string narrative = w.narrative();
  items.push_back({"narrative\n" + narrative, [&p, narrative] {
                     auto* col = tk::column(8);
                     col->pack_start(*refreshEyebrow(p, "What forecasters will read", p.onPrimaryContainer), false, false);
                     auto* t = Gtk::make_managed<tk::Text>(narrative, refreshSans(15, 400, 1.45, p.onPrimaryContainer),
                                                           tk::TextOptions{.wrap = true});
                     tk::setKey(*t, "wizard-review-narrative");
                     col->pack_start(*t, false, false);
                     return refreshCard(p, {.child = col, .tone = RefreshCardTone::container, .radius = 24});
                   }});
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
  items.push_back({"filing\n" + chip + note, [&p, chip, note] {
                     // Looks selected and tappable, but the mode is fixed when the report is opened.
                     auto* c = refreshFilterChip(p, chip, true, [] {});
                     c->set_halign(Gtk::ALIGN_START);
                     tk::setKey(*c, "wizard-filing-as");
                     return refreshGroup(p, {.title = "Filing as", .child = c, .note = note});
                   }});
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
  list_->update(items);
}

}  // namespace hv
