#pragma once
// Stand-ins until the spotter screens exist: the profile and outbox pages the settings open are
// titled pages that say what will be there.
namespace Gtk {
class Widget;
}

namespace hv {

Gtk::Widget* spotterProfileStandIn();
Gtk::Widget* spotterOutboxStandIn();

}  // namespace hv
