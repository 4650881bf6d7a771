/*
 * Runs the tray plugin against a real session bus and GTK loop, with the presence of a fake
 * StatusNotifierWatcher deciding which backend it takes. Without one it falls back to a GTK status
 * icon, and the tests inspect the menu widgets directly. With one it exports an indicator, and the
 * helpers read its properties and menu back over D-Bus as a tray host would. The choice arrives
 * through the main loop, so the tests wait with runUntil after setIcon before they look at the
 * backend.
 */
#include <atomic>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/tray_plugin.h"
#include "tests/plugins/fake_bus_service.h"
#include "tests/plugins/plugin_fixture.h"

namespace {

using hv::plugins::TrayBackend;
using hv::plugins::TrayPlugin;
using hv::plugins::testing::FakeBusService;
using hv::plugins::testing::registerPlugin;
using hv::plugins::testing::runUntil;
using tk::desktop::TrayMenuItem;
using tk::desktop::TrayResult;
namespace fs = std::filesystem;

// Gives each test its own temporary folder with a real PNG in it, a fresh registry and a newly
// registered tray, so no icon or backend carries over from one test to the next.
class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hv::plugins::testing::initGtk();
    gchar* tmp = g_dir_make_tmp("hv-tray-test-XXXXXX", nullptr);
    dir_ = tmp;
    g_free(tmp);
    icon_ = (dir_ / "tray-0.png").string();
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 64, 64);
    gdk_pixbuf_fill(pixbuf, 0xf04a46ff);
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, icon_.c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);
    tray_ = registerPlugin<TrayPlugin>(registry_, TrayPlugin::kName, tray_plugin_register_with_registrar);
    ASSERT_NE(tray_, nullptr);
  }
  // The order matters: the tray reference is dropped first, then the loop runs briefly so work
  // already queued can finish while the icon files still exist, and the folder goes last.
  void TearDown() override {
    tray_.reset();
    hv::plugins::testing::settle(std::chrono::milliseconds(20));
    fs::remove_all(dir_);
  }

  // Builds five rows: a disabled line, a separator, a warning, a separator and a quit entry. Rows
  // 2 and 4 carry actions that write through the given pointers, so both counters must outlive any
  // activation of those entries.
  std::vector<TrayMenuItem> menu(int* opened, int* quit) {
    std::vector<TrayMenuItem> items;
    items.push_back({"Home  72°", "", false, false, nullptr});
    items.push_back(TrayMenuItem::separatorItem());
    items.push_back({"Tornado Warning · Home", "Take shelter now", true, false, [opened] { ++*opened; }});
    items.push_back(TrayMenuItem::separatorItem());
    items.push_back({"Quit Halvane", "", true, false, [quit] { ++*quit; }});
    return items;
  }

  fs::path dir_;
  std::string icon_;
  tk::engine::PluginRegistry registry_;
  std::shared_ptr<TrayPlugin> tray_;
};

// The caller frees the list cells but not the widgets, which belong to the menu. The returned
// pointers are good only while that menu content stands, so fetch them again after setMenu.
std::vector<GtkWidget*> children(GtkMenu* menu) {
  std::vector<GtkWidget*> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = list; l != nullptr; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return out;
}

TEST_F(TrayTest, WithoutAWatcherAStatusIconCarriesTheIconAndTheMenuHoldsTheItems) {
  int opened = 0, quit = 0;
  EXPECT_EQ(tray_->backend(), TrayBackend::none);
  EXPECT_EQ(tray_->setMenu(menu(&opened, &quit)), TrayResult::ok);
  // An icon file that does not exist is refused at once, and the failure must leave the backend
  // undecided.
  EXPECT_EQ(tray_->setIcon((dir_ / "missing.png").string()), TrayResult::failed);
  EXPECT_EQ(tray_->backend(), TrayBackend::none);
  ASSERT_EQ(tray_->setIcon(icon_), TrayResult::ok);
  ASSERT_TRUE(runUntil([&] { return tray_->backend() != TrayBackend::none; }));
  EXPECT_EQ(tray_->backend(), TrayBackend::statusIcon);
  EXPECT_EQ(tray_->setTooltip("Home · 72°\n1 warning in effect"), TrayResult::ok);
  EXPECT_EQ(tray_->setTitle("72°"), TrayResult::ok);
  tray_->setVisible(false);
  tray_->setVisible(true);

  auto items = children(tray_->menu());
  ASSERT_EQ(items.size(), 5u);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[0])), "Home  72°");
  EXPECT_FALSE(gtk_widget_get_sensitive(items[0]));
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[1]));
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[2])), "Tornado Warning · Home");
  EXPECT_TRUE(gtk_widget_get_sensitive(items[2]));
  // GTK hands back a fresh copy of the tooltip text, so it is freed here.
  gchar* tip = gtk_widget_get_tooltip_text(items[2]);
  EXPECT_STREQ(tip, "Take shelter now");
  g_free(tip);

  // Activation emits the item's signal as a click would, with no need to open the menu on screen.
  gtk_menu_item_activate(GTK_MENU_ITEM(items[2]));
  gtk_menu_item_activate(GTK_MENU_ITEM(items[4]));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(quit, 1);

  // A new menu replaces the old one whole; the old entries' actions are gone with them.
  int later = 0;
  tray_->setMenu({{"Open Halvane", "", true, false, [&] { ++later; }}});
  // The earlier pointers belonged to the replaced menu, so the children are read anew.
  items = children(tray_->menu());
  ASSERT_EQ(items.size(), 1u);
  gtk_menu_item_activate(GTK_MENU_ITEM(items[0]));
  EXPECT_EQ(later, 1);
  EXPECT_EQ(opened, 1);

  // Removal takes the backend back to none, and the next setIcon has to go through the whole
  // decision again.
  tray_->remove();
  EXPECT_EQ(tray_->backend(), TrayBackend::none);
  ASSERT_EQ(tray_->setIcon(icon_), TrayResult::ok);  // shows again
  ASSERT_TRUE(runUntil([&] { return tray_->backend() != TrayBackend::none; }));
  EXPECT_EQ(tray_->backend(), TrayBackend::statusIcon);
}

TEST_F(TrayTest, TheBackendIsChosenWhenTheBusAnswersAndAnAnswerAfterRemoveShowsNothing) {
  // setIcon returns before the bus is asked anything: only the loop brings the answer.
  ASSERT_EQ(tray_->setIcon(icon_), TrayResult::ok);
  EXPECT_EQ(tray_->backend(), TrayBackend::none);
  EXPECT_EQ(tray_->setTooltip("Home · 72°"), TrayResult::ok);  // kept for the icon to come
  ASSERT_TRUE(runUntil([&] { return tray_->backend() != TrayBackend::none; }));
  EXPECT_EQ(tray_->backend(), TrayBackend::statusIcon);

  // Removed while deciding: the answer that comes later puts up nothing.
  tray_->remove();
  ASSERT_EQ(tray_->setIcon(icon_), TrayResult::ok);
  // No loop iteration runs between setIcon and remove, so the bus answer cannot have been handled
  // yet. The settle that follows gives it time to arrive late and be ignored.
  tray_->remove();
  hv::plugins::testing::settle();
  EXPECT_EQ(tray_->backend(), TrayBackend::none);

  // Gone while deciding: nothing is left to call back into (the sanitizer build checks this).
  ASSERT_EQ(tray_->setIcon(icon_), TrayResult::ok);
  // Here the test's reference to the plugin goes while the question is still open, and the loop
  // then runs so that a late reply would reach its callback.
  tray_.reset();
  hv::plugins::testing::settle();
}

// Offers the two registration methods but no property telling whether a host is present, unlike
// kWatcherWithHostXml further down.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg direction="in" type="s"/></method>
    <method name="RegisterStatusNotifierHost"><arg direction="in" type="s"/></method>
  </interface>
</node>)";

// One call to a bus object, waited for on this thread's loop (the object may live on it).
GVariant* callAndWait(const std::string& service, const std::string& path, const char* iface, const char* method,
                      GVariant* args) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  struct Reply {
    bool done = false;
    GVariant* value = nullptr;
  } reply;
  // The call is asynchronous because a blocking one would stop the loop that may have to serve it.
  // The callback writes into reply on this stack frame, so the 5000 ms call timeout must stay
  // below runUntil's default of 10 seconds.
  g_dbus_connection_call(
      bus, service.c_str(), path.c_str(), iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* res, gpointer d) {
        auto* r = static_cast<Reply*>(d);
        // A failed call gives null here, and that null becomes the return value. A non-null result
        // is owned by the caller, who must unref it.
        r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
        r->done = true;
      },
      &reply);
  runUntil([&] { return reply.done; });
  g_object_unref(bus);
  return reply.value;
}

// Properties.Get answers with a tuple holding one variant, "(v)". This unwraps it and returns the
// inner value with a reference the caller must drop, or null if the call failed.
GVariant* itemProperty(const std::string& service, const std::string& path, const char* name) {
  GVariant* reply = callAndWait(service, path, "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// The labels and enabled flags of the exported menu's top level, as a tray host reads them.
std::vector<std::pair<std::string, bool>> exportedMenu(const std::string& service, const std::string& menuPath) {
  std::vector<std::pair<std::string, bool>> out;
  const char* props[] = {"label", "enabled", "type", nullptr};
  // Asks for the root, id 0, and one level below it. In the reply, child 0 is the revision and
  // child 1 the layout, itself made of id, properties and children, hence the indexes 1 and 2
  // below.
  GVariant* reply = callAndWait(service, menuPath, "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii^as)", 0, 1, props));
  if (reply == nullptr) return out;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* kids = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(kids); ++i) {
    GVariant* boxed = g_variant_get_child_value(kids, i);
    GVariant* child = g_variant_get_variant(boxed);
    GVariant* p = g_variant_get_child_value(child, 1);
    // A menu exporter may leave out properties that have their default value, and g_variant_lookup
    // leaves its target untouched when a key is missing. These starting values therefore stand for
    // an absent key: a separator with no enabled flag reads as "---" and true.
    const char* label = "";
    const char* type = "";
    gboolean enabled = TRUE;
    g_variant_lookup(p, "label", "&s", &label);
    g_variant_lookup(p, "type", "&s", &type);
    g_variant_lookup(p, "enabled", "b", &enabled);
    // label and type point into p, so the string has to be copied into out before p is released.
    out.emplace_back(g_strcmp0(type, "separator") == 0 ? "---" : label, enabled);
    g_variant_unref(p);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(kids);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return out;
}

std::string stringProperty(const std::string& service, const std::string& path, const char* name) {
  GVariant* v = itemProperty(service, path, name);
  if (v == nullptr) return "<none>";
  std::string s = g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)
                      ? g_variant_get_string(v, nullptr)
                      : "<other>";
  g_variant_unref(v);
  return s;
}

TEST_F(TrayTest, WithAWatcherTheIconIsAStatusNotifierItem) {
  // The watcher's handler writes sender and item while the test polls them, so both sides take
  // this lock and neither relies on running on the same thread as the other.
  std::mutex mu;
  std::string sender, item;
  FakeBusService watcher("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherXml,
                         [&](const std::string& from, const std::string& method, GVariant* p) -> GVariant* {
                           if (method == "RegisterStatusNotifierItem") {
                             std::lock_guard lock(mu);
                             sender = from;
                             item = g_variant_get_string(g_variant_get_child_value(p, 0), nullptr);
                           }
                           return nullptr;
                         });
  ASSERT_TRUE(watcher.start());

  int opened = 0, quit = 0;
  // Menu and title are set before there is an icon; the checks below show that they reach the item
  // once it is exported.
  tray_->setMenu(menu(&opened, &quit));
  tray_->setTitle("72°");
  ASSERT_EQ(tray_->setIcon(icon_), TrayResult::ok);
  ASSERT_TRUE(runUntil([&] { return tray_->backend() != TrayBackend::none; }));
  EXPECT_EQ(tray_->backend(), TrayBackend::indicator);
  // This backend has no tooltip and no way to open the menu from code, and it has to say so
  // instead of reporting success.
  EXPECT_EQ(tray_->setTooltip("Halvane: no saved places yet"), TrayResult::unsupported);
  EXPECT_EQ(tray_->popUpContextMenu(), TrayResult::unsupported);

  // A chosen backend does not mean the watcher has heard from the item yet, so the registration is
  // waited for separately.
  ASSERT_TRUE(runUntil([&] {
    std::lock_guard lock(mu);
    return !item.empty();
  }));
  std::string service, path;
  {
    std::lock_guard lock(mu);
    // An item may register with an object path or with a bus name. For "/org/example/item" sent by
    // ":1.42" the service is ":1.42" and the path is the argument; for a bus name, the argument is
    // the service and the path is the customary "/StatusNotifierItem".
    service = item.front() == '/' ? sender : item;
    path = item.front() == '/' ? item : "/StatusNotifierItem";
  }
  EXPECT_EQ(stringProperty(service, path, "Title"), "72°");
  // The item names its icon as a theme would: the file name without ".png" here, and its folder in
  // IconThemePath. Together they lead back to tray-0.png.
  EXPECT_EQ(stringProperty(service, path, "IconName"), "tray-0");
  EXPECT_EQ(stringProperty(service, path, "IconThemePath"), dir_.string());
  EXPECT_EQ(stringProperty(service, path, "Status"), "Active");
  const std::string menuPath = stringProperty(service, path, "Menu");
  using Row = std::pair<std::string, bool>;
  const std::vector<Row> expected = {
      {"Home  72°", false}, {"---", true}, {"Tornado Warning · Home", true}, {"---", true}, {"Quit Halvane", true}};
  std::vector<Row> got;
  // The exported menu may lag behind the item, so it is read again until it matches. got keeps the
  // last reading, and the text after << is built only if the check fails.
  EXPECT_TRUE(runUntil([&] { return (got = exportedMenu(service, menuPath)) == expected; })) << [&] {
    std::string s = menuPath + ":";
    for (const auto& [label, enabled] : got) s += " [" + label + (enabled ? "" : " (disabled)") + "]";
    return s;
  }();
  // Each new icon is a new file; the item follows it.
  const std::string next = (dir_ / "tray-1.png").string();
  fs::copy_file(icon_, next);
  ASSERT_EQ(tray_->setIcon(next), TrayResult::ok);
  EXPECT_TRUE(runUntil([&] { return stringProperty(service, path, "IconName") == "tray-1"; }));
  // Hiding leaves the item on the bus, still answering, and only turns its status to Passive.
  tray_->setVisible(false);
  EXPECT_TRUE(runUntil([&] { return stringProperty(service, path, "Status") == "Passive"; }));
}

// Adds the property and the signal through which a plugin can learn whether a host is there to
// draw the icon.
constexpr const char* kWatcherWithHostXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg direction="in" type="s"/></method>
    <method name="RegisterStatusNotifierHost"><arg direction="in" type="s"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

TEST_F(TrayTest, TheIconIsReachableOnlyWhileAWatcherHasAHost) {
  // Atomic because the bus handler reads it while the test changes it.
  std::atomic<bool> host{false};
  FakeBusService watcher("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherWithHostXml,
                         [&](const std::string&, const std::string& method, GVariant*) -> GVariant* {
                           if (method == "Get") return g_variant_new("(v)", g_variant_new_boolean(host.load()));
                           return nullptr;
                         });
  ASSERT_TRUE(watcher.start());
  std::vector<bool> told;
  tray_->setReachabilityHandler([&](bool r) { told.push_back(r); });
  ASSERT_EQ(tray_->setIcon(icon_), TrayResult::ok);
  ASSERT_TRUE(runUntil([&] { return tray_->backend() == TrayBackend::indicator; }));
  // A wrong "reachable" might come a little after the backend is chosen, so the loop gets time to
  // deliver one before the check.
  hv::plugins::testing::settle(std::chrono::milliseconds(100));
  EXPECT_FALSE(tray_->reachable()) << "a watcher without a host shows the icon nowhere";

  // Set before the signal goes out, so a plugin that reads the property again on hearing it finds
  // true.
  host = true;
  watcher.emitSignal("org.kde.StatusNotifierWatcher", "StatusNotifierHostRegistered", nullptr);
  EXPECT_TRUE(runUntil([&] { return tray_->reachable(); }));

  watcher.stop();  // the tray host's session ends
  EXPECT_TRUE(runUntil([&] { return !tray_->reachable(); }));
  // The handler hears changes only: nothing for the unreachable start, one true when the host
  // appears, one false when the watcher goes, and no repeats.
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

}  // namespace
