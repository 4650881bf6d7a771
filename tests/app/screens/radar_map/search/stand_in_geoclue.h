/*
 * Registers a manager, a client and a location object on one bus connection and answers calls on
 * them from fields that a test sets or reads. The expected path is GetClient on the manager,
 * property writes and Start on the client it names, then a LocationUpdated signal leading to the
 * location's coordinates. Construction connects and registers; serve() must follow before the
 * well-known name leads here. GDBus runs the callbacks on the main context in force at
 * construction, so that loop has to turn for a reply to go out.
 */
#pragma once
// A stand-in GeoClue 2 service on a private bus that the test program takes as its system bus
// (DBUS_SYSTEM_BUS_ADDRESS): the manager, one client and one location, with the refusals and
// silences the real service can give played on demand.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

namespace hv::testing {

class StandInGeoClue {
 public:
  // The modes part at different steps: broken at GetClient, blocked and declined at Start, silent
  // after Start's reply. With off, GetClient and Start still succeed; only AvailableAccuracyLevel
  // reads 0, and no signal follows.
  enum class Mode {
    fix,       // a location right after Start
    off,       // no accuracy level available: location is switched off
    blocked,   // Start refused by the service's configuration
    declined,  // Start refused at the agent's prompt
    silent,    // Start accepted, no location ever
    broken,    // GetClient fails
  };

  // The bus address to serve on; the name is owned only once serve() is called.
  explicit StandInGeoClue(const std::string& address) {
    GError* e = nullptr;
    // A private connection, not the shared one from g_bus_get, so the destructor can close it. The
    // message bus flag makes GDBus say Hello and get a unique name, which a bus requires before
    // other traffic.
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
    // A constructor can't use ASSERT macros, so it records the failure and returns; bus_ stays
    // null, which the destructor checks.
    if (!bus_) {
      ADD_FAILURE() << e->message;
      g_error_free(e);
      return;
    }
    node_ = g_dbus_node_info_new_for_xml(kXml, &e);
    if (!node_) {
      ADD_FAILURE() << e->message;
      g_error_free(e);
      return;
    }
    static const GDBusInterfaceVTable vtable{&StandInGeoClue::method, &StandInGeoClue::getProperty,
                                             &StandInGeoClue::setProperty, {}};
    // The index picks both the interface in kXml and the slot in ids_, so the order of interfaces
    // in the XML must stay manager, client, location.
    for (const auto& [path, index] : {std::pair(kManager, 0), std::pair(kClient, 1), std::pair(kLocation, 2)}) {
      ids_[index] = g_dbus_connection_register_object(bus_, path, node_->interfaces[index], &vtable, this, nullptr, &e);
      if (!ids_[index]) {
        ADD_FAILURE() << e->message;
        // Also sets e back to null, as GLib requires before the next round passes it again.
        g_clear_error(&e);
      }
    }
  }
  // Objects are unregistered first because the callbacks hold a raw pointer to this instance.
  // Closing the connection then makes the bus release the name.
  ~StandInGeoClue() {
    if (!bus_) return;
    for (auto id : ids_) {
      if (id) g_dbus_connection_unregister_object(bus_, id);
    }
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    if (node_) g_dbus_node_info_unref(node_);
  }

  // Owns the service's name (a test that leaves it out has no service at all).
  void serve() {
    // Blocks until the bus replies. A failed assertion leaves only this function, not the test
    // that called it.
    GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.GeoClue2", 4u), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    g_variant_unref(r);
  }

  Mode mode = Mode::fix;
  double latitude = 41.2586, longitude = -95.9378;
  // Refused starts count too, but a GetClient that fails in broken mode does not.
  int clients = 0, starts = 0;
  std::string desktopId;
  unsigned requestedLevel = 0;

 private:
  static constexpr const char* kManager = "/org/freedesktop/GeoClue2/Manager";
  static constexpr const char* kClient = "/org/freedesktop/GeoClue2/Client/1";
  static constexpr const char* kLocation = "/org/freedesktop/GeoClue2/Location/1";
  // GDBus checks member names, argument types and property access against this XML before calling
  // back, so the callbacks don't repeat those checks.
  static constexpr const char* kXml = R"(
<node>
  <interface name="org.freedesktop.GeoClue2.Manager">
    <method name="GetClient"><arg name="client" type="o" direction="out"/></method>
    <property name="InUse" type="b" access="read"/>
    <property name="AvailableAccuracyLevel" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Client">
    <method name="Start"/>
    <method name="Stop"/>
    <property name="Location" type="o" access="read"/>
    <property name="DistanceThreshold" type="u" access="readwrite"/>
    <property name="TimeThreshold" type="u" access="readwrite"/>
    <property name="DesktopId" type="s" access="readwrite"/>
    <property name="RequestedAccuracyLevel" type="u" access="readwrite"/>
    <property name="Active" type="b" access="read"/>
    <signal name="LocationUpdated"><arg name="old" type="o"/><arg name="new" type="o"/></signal>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Location">
    <property name="Latitude" type="d" access="read"/>
    <property name="Longitude" type="d" access="read"/>
    <property name="Accuracy" type="d" access="read"/>
    <property name="Altitude" type="d" access="read"/>
    <property name="Speed" type="d" access="read"/>
    <property name="Heading" type="d" access="read"/>
    <property name="Description" type="s" access="read"/>
  </interface>
</node>)";

  // Serves all three interfaces by member name alone, so names must not clash between them. Each
  // path must answer the invocation exactly once, or the caller waits for its timeout.
  static void method(GDBusConnection* bus, const char*, const char*, const char*, const char* name, GVariant*,
                     GDBusMethodInvocation* call, gpointer data) {
    auto* self = static_cast<StandInGeoClue*>(data);
    const std::string m = name;
    if (m == "GetClient") {
      if (self->mode == Mode::broken) {
        g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.Failed", "no sources");
        return;
      }
      ++self->clients;
      g_dbus_method_invocation_return_value(call, g_variant_new("(o)", kClient));
    } else if (m == "Start") {
      ++self->starts;
      // Both refusals carry the same error name; only the message differs. With desktopId "hv"
      // this one begins "'hv' disallowed", the other "Agent rejected 'hv'".
      if (self->mode == Mode::blocked) {
        g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.AccessDenied",
                                                   ("'" + self->desktopId + "' disallowed by configuration for UID 0").c_str());
        return;
      }
      if (self->mode == Mode::declined) {
        g_dbus_method_invocation_return_dbus_error(
            call, "org.freedesktop.DBus.Error.AccessDenied",
            ("Agent rejected '" + self->desktopId + "' for user '0'.").c_str());
        return;
      }
      // The reply goes out before the signal, so the caller sees Start succeed first.
      g_dbus_method_invocation_return_value(call, nullptr);
      if (self->mode == Mode::fix) {
        g_dbus_connection_emit_signal(bus, nullptr, kClient, "org.freedesktop.GeoClue2.Client", "LocationUpdated",
                                      g_variant_new("(oo)", "/", kLocation), nullptr);
      }
    } else {
      g_dbus_method_invocation_return_value(call, nullptr);
    }
  }

  static GVariant* getProperty(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                               gpointer data) {
    auto* self = static_cast<StandInGeoClue*>(data);
    const std::string p = name;
    if (p == "AvailableAccuracyLevel") return g_variant_new_uint32(self->mode == Mode::off ? 0 : 8);
    if (p == "InUse" || p == "Active") return g_variant_new_boolean(self->starts > 0);
    if (p == "Location") return g_variant_new_object_path(self->starts > 0 ? kLocation : "/");
    if (p == "DesktopId") return g_variant_new_string(self->desktopId.c_str());
    if (p == "RequestedAccuracyLevel") return g_variant_new_uint32(self->requestedLevel);
    if (p == "DistanceThreshold" || p == "TimeThreshold") return g_variant_new_uint32(0);
    if (p == "Latitude") return g_variant_new_double(self->latitude);
    if (p == "Longitude") return g_variant_new_double(self->longitude);
    if (p == "Accuracy") return g_variant_new_double(300);
    if (p == "Description") return g_variant_new_string("");
    // Fits Altitude, Speed and Heading, declared as doubles; a property of another type needs its
    // own line above.
    return g_variant_new_double(0);
  }

  static gboolean setProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                              GVariant* value, GError**, gpointer data) {
    auto* self = static_cast<StandInGeoClue*>(data);
    const std::string p = name;
    if (p == "DesktopId") self->desktopId = g_variant_get_string(value, nullptr);
    if (p == "RequestedAccuracyLevel") self->requestedLevel = g_variant_get_uint32(value);
    // Threshold writes are accepted but not kept: they still read as 0.
    return TRUE;
  }

  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint ids_[3] = {0, 0, 0};
};

}  // namespace hv::testing
