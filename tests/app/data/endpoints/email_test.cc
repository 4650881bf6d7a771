// Composing an e-mail: through a stand-in of the desktop's e-mail portal on the test's session
// bus when it is there, else as a mailto: address to the launcher.
#include "app/data/endpoints/email.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/pump_until.h"

namespace hv {
namespace {

// GDBus checks the arguments of a call against this description before the handler runs, so the
// types here must match what the handler unpacks: a string and an a{sv} dictionary in, an object
// path out.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Email">
    <method name="ComposeEmail">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)";

// Owns the portal's name and answers ComposeEmail, keeping what it was given.
struct PortalStandIn {
  // The session connection is shared within the process, so the destructor gives back one
  // reference and does not close it.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  guint object = 0, name = 0;
  bool owned = false;
  // An option missing from the call leaves its field empty, which lets a test tell "not sent" from
  // "sent as an empty string".
  std::optional<std::string> subject, body, address;

  PortalStandIn() {
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
           GDBusMethodInvocation* call, gpointer data) {
          auto* self = static_cast<PortalStandIn*>(data);
          const gchar* parent = nullptr;
          GVariant* options = nullptr;
          // "&s" lends a pointer into the message, while "@a{sv}" hands over a new reference that
          // has to be released. The option strings are borrowed as well, so they are copied into
          // the fields before that release.
          g_variant_get(params, "(&s@a{sv})", &parent, &options);
          const gchar* s = nullptr;
          if (g_variant_lookup(options, "subject", "&s", &s)) self->subject = s;
          if (g_variant_lookup(options, "body", "&s", &s)) self->body = s;
          if (g_variant_lookup(options, "address", "&s", &s)) self->address = s;
          g_variant_unref(options);
          g_dbus_method_invocation_return_value(call, g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1_1/t"));
        },
        nullptr, nullptr, {}};
    // The object is registered before the name is requested, so whoever sees the name owned also
    // finds the interface behind it.
    object = g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable,
                                               this, nullptr, nullptr);
    name = g_bus_own_name_on_connection(
        bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) { static_cast<PortalStandIn*>(data)->owned = true; }, nullptr,
        this, nullptr);
    // The name arrives through a main loop callback. Without this wait a test could compose before
    // the portal has an owner and get the mailto fallback.
    EXPECT_TRUE(testing::pumpUntil([this] { return owned; }));
  }
  ~PortalStandIn() {
    // Set-up is undone in reverse: the name goes first, so it is not left pointing at a removed
    // object.
    g_bus_unown_name(name);
    g_dbus_connection_unregister_object(bus, object);
    g_dbus_node_info_unref(info);
    g_object_unref(bus);
  }
};

// Reserved characters inside the values are percent-encoded, or the "&" in the body would start a
// new field and the "#" would end the address. A newline becomes %0A and a space %20, not "+".
TEST(ComposeEmail, MailtoAddressEncodesSubjectAndBody) {
  EXPECT_EQ(hvMailtoAddress("Tornado Warning at Home", "Take cover now & stay low?\nhttps://x/a#b"),
            "mailto:?subject=Tornado%20Warning%20at%20Home&body=Take%20cover%20now%20%26%20stay%20low%3F%0Ahttps%3A%2F%2Fx%2Fa%23b");
}

TEST(ComposeEmail, ThePortalGetsSubjectAndBody) {
  std::vector<std::string> opened;
  // Records any mailto address, so the test can prove that the launcher was not used alongside the
  // portal.
  hvInstallMailOpener([&](const std::string& a) {
    opened.push_back(a);
    return true;
  });
  PortalStandIn portal;
  // Stays empty until the callback runs, which keeps "not answered yet" apart from an answer of
  // false.
  std::optional<bool> done;
  hvComposeEmail("Tornado Warning at Home", "Take cover now.", [&](bool ok) { done = ok; });
  ASSERT_TRUE(testing::pumpUntil([&] { return done.has_value(); }));
  EXPECT_TRUE(*done);
  EXPECT_EQ(portal.subject, "Tornado Warning at Home");
  EXPECT_EQ(portal.body, "Take cover now.");
  EXPECT_FALSE(portal.address);  // no recipient
  EXPECT_TRUE(opened.empty());
  hvInstallMailOpener(nullptr);
}

TEST(ComposeEmail, WithoutAPortalTheLauncherGetsAMailtoAddress) {
  std::vector<std::string> opened;
  hvInstallMailOpener([&](const std::string& a) {
    opened.push_back(a);
    return true;
  });
  std::optional<bool> done;
  hvComposeEmail("Hail at Work", "Move inside.", [&](bool ok) { done = ok; });
  // The wait is given as 15 s here instead of pumpUntil's default.
  ASSERT_TRUE(testing::pumpUntil([&] { return done.has_value(); }, std::chrono::milliseconds(15000)));
  EXPECT_TRUE(*done);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "mailto:?subject=Hail%20at%20Work&body=Move%20inside.");
  // The opener refers to the local vector, so it is taken out before that goes away.
  hvInstallMailOpener(nullptr);
}

}  // namespace
}  // namespace hv
