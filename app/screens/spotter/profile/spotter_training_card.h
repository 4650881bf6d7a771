#pragma once
// The classic profile form's card for a spotter whose training is missing: before there is a
// profile, or while an existing one is locked until the training is done.
namespace Gtk {
class Widget;
}

namespace hv {

enum class SpotterTrainingNeed { profile, lockedProfile };

// Copying the training address shows "Training link copied." under the nearest overlay host.
Gtk::Widget* SpotterTrainingCard(SpotterTrainingNeed need);

}  // namespace hv
