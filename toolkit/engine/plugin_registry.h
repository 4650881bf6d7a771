#pragma once
// Plugins registered by the host program, typed by interface and found by name.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tk::engine {

// Base of every plugin interface; plugins are owned by the registry.
class Plugin {
 public:
  virtual ~Plugin() = default;
};

class PluginRegistry;

// Handed to a plugin's registration function; a plugin may register nothing.
class PluginRegistrar {
 public:
  PluginRegistrar(PluginRegistry& registry, std::string name) : registry_(registry), name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  void registerPlugin(std::shared_ptr<Plugin> plugin);

 private:
  PluginRegistry& registry_;
  std::string name_;
};

class PluginRegistry {
 public:
  struct Entry {
    std::string name;
    std::shared_ptr<Plugin> plugin;  // null when the registration function registered nothing
  };

  // One registrar per name; asking again for a name returns the same slot.
  std::shared_ptr<PluginRegistrar> registrarFor(const std::string& name);

  void set(const std::string& name, std::shared_ptr<Plugin> plugin);

  // Plugin registered under name. Each name stands for one interface T; the cast is static
  // because the plugins and their callers live in different modules (RTTI is not shared).
  template <typename T>
  std::shared_ptr<T> get(const std::string& name) const {
    for (const auto& e : entries_) {
      if (e.name == name) return std::static_pointer_cast<T>(e.plugin);
    }
    return nullptr;
  }

  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<std::string> names() const;

 private:
  std::vector<Entry> entries_;
};

}  // namespace tk::engine
