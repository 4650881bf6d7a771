/*
 * Keeps plugins in a vector searched by name. Asking for a registrar reserves an entry with a null
 * plugin, and registering through it fills that entry.
 */
#include "toolkit/engine/plugin_registry.h"

namespace tk::engine {

void PluginRegistrar::registerPlugin(std::shared_ptr<Plugin> plugin) { registry_.set(name_, std::move(plugin)); }

std::shared_ptr<PluginRegistrar> PluginRegistry::registrarFor(const std::string& name) {
  bool known = false;
  for (const auto& e : entries_) known = known || e.name == name;
  if (!known) entries_.push_back({name, nullptr});
  return std::make_shared<PluginRegistrar>(*this, name);
}

void PluginRegistry::set(const std::string& name, std::shared_ptr<Plugin> plugin) {
  for (auto& e : entries_) {
    if (e.name == name) {
      // A second registration under the same name replaces the plugin and keeps the entry's
      // position.
      e.plugin = std::move(plugin);
      return;
    }
  }
  entries_.push_back({name, std::move(plugin)});
}

std::vector<std::string> PluginRegistry::names() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.name);
  return out;
}

}  // namespace tk::engine
