/*
 * Hands a message to the desktop by trying the e-mail portal over the session bus and falling back
 * to a mailto: address. One heap-allocated record carries the subject, body and callback through
 * two asynchronous steps, getting the bus and calling the portal. A missing bus or a failed call
 * goes to the fallback, which uses the installed opener or, without one, GIO's launcher. Both
 * outcomes end in the same function, which reports the result and frees the record.
 */
#include "app/data/endpoints/email.h"

#include <gio/gio.h>

#include "toolkit/runtime/log.h"

namespace hv {

namespace {

HvMailOpener& mailOpener() {
  static HvMailOpener o;
  return o;
}

std::string escaped(const std::string& s) {
  char* e = g_uri_escape_string(s.c_str(), nullptr, FALSE);
  std::string out = e ? e : "";
  g_free(e);
  return out;
}

struct Compose {
  std::string subject, body;
  std::function<void(bool)> done;
};

// The one place that deletes the record, so each path must reach it exactly once and leave c alone
// afterwards. An empty callback is skipped.
void finish(Compose* c, bool ok) {
  if (c->done) c->done(ok);
  delete c;
}

void byMailto(Compose* c) {
  const std::string address = hvMailtoAddress(c->subject, c->body);
  bool ok = false;
  if (mailOpener()) {
    ok = mailOpener()(address);
  } else {
    GError* error = nullptr;
    ok = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
    if (error) tk::log::debug("could not open a mailto address: {}", error->message);
    g_clear_error(&error);
  }
  finish(c, ok);
}

}  // namespace

std::string hvMailtoAddress(const std::string& subject, const std::string& body) {
  return "mailto:?subject=" + escaped(subject) + "&body=" + escaped(body);
}

void hvInstallMailOpener(HvMailOpener o) { mailOpener() = std::move(o); }

void hvComposeEmail(const std::string& subject, const std::string& body, std::function<void(bool)> done) {
  auto* c = new Compose{subject, body, std::move(done)};
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* res, gpointer data) {
        auto* c = static_cast<Compose*>(data);
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(res, &error);
        if (!bus) {
          tk::log::debug("no session bus for the e-mail portal: {}", error ? error->message : "");
          g_clear_error(&error);
          return byMailto(c);
        }
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "subject", g_variant_new_string(c->subject.c_str()));
        g_variant_builder_add(&options, "{sv}", "body", g_variant_new_string(c->body.c_str()));
        // The call waits at most 10000 ms; a timeout arrives as an error and so takes the mailto:
        // path too.
        g_dbus_connection_call(
            bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Email",
            "ComposeEmail", g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"),
            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
            [](GObject* source, GAsyncResult* res, gpointer data) {
              auto* c = static_cast<Compose*>(data);
              GError* error = nullptr;
              GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
              // A reply means the portal took the request. The handle in it is dropped, so what
              // the user then does with the message is not followed.
              if (reply) {
                g_variant_unref(reply);
                return finish(c, true);
              }
              tk::log::debug("e-mail portal not reached, using a mailto address: {}", error ? error->message : "");
              g_clear_error(&error);
              byMailto(c);
            },
            c);
        // The pending call holds its own reference to the connection, so this one can go now.
        g_object_unref(bus);
      },
      c);
}

}  // namespace hv
