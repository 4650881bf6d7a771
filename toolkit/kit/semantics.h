#pragma once
// Accessibility and test identity for kit widgets: a name, a role, states (selected, checked,
// expanded, enabled) and named custom actions reported through ATK, and an identity key by which tests find
// and click a control.
#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

// `hidden`: decoration screen readers pass over (a redundant object), with what it holds.
enum class Role { none, button, toggle, heading, headingButton, image, group, liveRegion, scrollArea, hidden };

// A named action a screen reader offers beside the control's own activation ("Move later").
struct CustomAction {
  std::string name;
  std::function<void()> run;
};

struct Semantics {
  std::string key;    // identity key; empty = none
  std::string label;  // accessible name
  std::string hint;   // accessible description
  Role role = Role::none;
  std::optional<bool> selected;
  std::optional<bool> checked;
  // A control that opens and closes what it heads (a section, a sheet): open or closed.
  std::optional<bool> expanded;
  bool enabled = true;
  // Read out again when its words change (a polite live region), whatever its role: a heading
  // whose text follows the user's choices.
  bool live = false;
  // Offered through AtkAction, in this order; only on widgets with the kit's accessible.
  std::vector<CustomAction> actions;
};

// Kit widget classes call this in their constructor: their accessible objects then report the
// states below (selected, checked, expanded, enabled) and the identity key as the "id" attribute.
void useKitAccessible(Gtk::Widget& w);
// Stores the semantics on the widget and applies them to its accessible object. Semantics with
// actions or an expanded state give the widget's class the kit's accessible first (see
// useKitAccessible).
void setSemantics(Gtk::Widget& w, Semantics s);
const Semantics* semanticsOf(const Gtk::Widget& w);
// Runs the widget's custom action of that name, as a screen reader would; false when it has none.
bool runCustomAction(Gtk::Widget& w, std::string_view name);
// The text a widget shows, which names it to screen readers unless its semantics give a label.
// `text` must live as long as the widget (kit texts pass their own member).
void setAccessibleText(Gtk::Widget& w, const std::string* text);
// Has screen readers read `text` out now, as a live region's new content is read: the announcement
// of the widget's accessible object. Callers announce a change only, not every rebuild.
void announce(Gtk::Widget& w, const std::string& text);
// Leaves a decoration and everything now under it out for screen readers: a line that repeats
// what a labelled neighbour already says.
void hideFromScreenReaders(Gtk::Widget& w);
// A widget's identity key alone (also usable on widgets without other semantics).
void setKey(Gtk::Widget& w, std::string key);

// Depth-first search of the widget tree (internal children included) for an identity key.
Gtk::Widget* findByKey(Gtk::Widget& root, std::string_view key);
std::vector<Gtk::Widget*> findAllWithKeyPrefix(Gtk::Widget& root, std::string_view prefix);

}  // namespace tk
