/*
 * Builds a card that asks a spotter to complete the training, with the course address as text and
 * a button that copies it. The need passed in picks between two wordings and two card keys, while
 * layout and colours are the same for both. The widgets are built once, with the colours of the
 * moment of the call, and nothing here updates them later.
 */
#include "app/screens/spotter/profile/spotter_training_card.h"

#include <gtkmm/clipboard.h>
#include <gtkmm/label.h>

#include "app/data/endpoints/website.h"
#include "app/screens/spotter/profile/profile_controls.h"
#include "app/theme/hv_theme.h"
#include "app/theme/text.h"
#include "toolkit/kit/semantics.h"

namespace hv {

Gtk::Widget* SpotterTrainingCard(SpotterTrainingNeed need) {
  const bool locked = need == SpotterTrainingNeed::lockedProfile;
  auto* col = tk::column(8);
  col->pack_start(*profileSectionLabel("Spotter training"), false, false);
  col->pack_start(*profileText(locked ? "This profile is locked until you complete the spotter training"
                                      : "Complete the spotter training to set up your profile",
                               HvText::body().withWeight(600), "spotter-training-card/title"),
                  false, false);
  col->pack_start(*profileText(locked ? "It is kept as it is and you can still read it below. Pass the exam at the end "
                                        "of the course and it opens again."
                                      : "A spotter profile is what your reports are filed under, so it opens once you "
                                        "have passed the exam at the end of the course. The course is free and self "
                                        "paced, and the exam takes about ninety minutes.",
                               HvText::note()),
                  false, false);
  const std::string address = hvTrainingPage();
  col->pack_start(*profileSelectable(address, HvText::note().withColor(HvColors::accent300()),
                                     "spotter-training-card/address"),
                  false, false);
  // Made with a null action and given its real one below, because that action needs the pointer
  // this call returns.
  auto* copy = profileButton("Copy the training link", false, nullptr, "spotter-training-card/copy");
  copy->set_halign(Gtk::ALIGN_START);
  // Both captures are copies, since the local pointer and string are gone by the time of a click.
  copy->setOnTap([copy, address] {
    Gtk::Clipboard::get()->set_text(address);
    profileSay(*copy, "Training link copied.");
  });
  col->pack_start(*copy, false, false);
  auto* card = Gtk::make_managed<tk::Surface>(col);
  card->setLook({.fill = HvColors::accent().withOpacity(0.10), .border = HvColors::accent800(), .borderWidth = 1,
                 .corners = tk::Corners::all(8)});
  card->setPadding(tk::Insets::all(14));
  // The locked card has a key of its own, while the parts inside it keep the same keys in both
  // cases.
  tk::setKey(*card, locked ? "spotter-training-card-locked" : "spotter-training-card");
  return card;
}

}  // namespace hv
