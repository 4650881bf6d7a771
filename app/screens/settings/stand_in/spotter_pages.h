#pragma once
// Stand-in until the spotter profile exists: a titled page that says what will be there.
namespace Gtk {
class Widget;
}

namespace hv {

Gtk::Widget* spotterProfileStandIn();

}  // namespace hv
