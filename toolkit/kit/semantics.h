#pragma once
// Accessibility and test identity for kit widgets: a name, a role, states (selected, checked,
// enabled) reported through ATK, and an identity key by which tests find and click a control.
#include <gtkmm/widget.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

enum class Role { none, button, toggle, heading, headingButton, image, group, liveRegion, scrollArea };

struct Semantics {
  std::string key;    // identity key; empty = none
  std::string label;  // accessible name
  std::string hint;   // accessible description
  Role role = Role::none;
  std::optional<bool> selected;
  std::optional<bool> checked;
  bool enabled = true;
};

// Kit widget classes call this in their constructor: their accessible objects then report the
// states below (selected, checked, enabled) and the identity key as the "id" attribute.
void useKitAccessible(Gtk::Widget& w);
// Stores the semantics on the widget and applies them to its accessible object.
void setSemantics(Gtk::Widget& w, Semantics s);
const Semantics* semanticsOf(const Gtk::Widget& w);
// A widget's identity key alone (also usable on widgets without other semantics).
void setKey(Gtk::Widget& w, std::string key);

// Depth-first search of the widget tree (internal children included) for an identity key.
Gtk::Widget* findByKey(Gtk::Widget& root, std::string_view key);
std::vector<Gtk::Widget*> findAllWithKeyPrefix(Gtk::Widget& root, std::string_view prefix);

}  // namespace tk
