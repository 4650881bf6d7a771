#include "tools/devserver/http.h"

#include "toolkit/runtime/handles.h"

namespace hv::devserver {

void reply(SoupServerMessage* msg, int status, const std::string& body, const char* type) {
  soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
  soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

void replyError(SoupServerMessage* msg, int status, const std::string& error, const std::string& description) {
  std::string body = "{\"error\":\"" + error + "\",\"error_description\":\"" + description + "\"}";
  reply(msg, status, body);
}

Fields decodeForm(const char* text) {
  Fields out;
  if (text == nullptr) return out;
  GHashTable* t = soup_form_decode(text);
  GHashTableIter it;
  gpointer k, v;
  g_hash_table_iter_init(&it, t);
  while (g_hash_table_iter_next(&it, &k, &v)) out[static_cast<char*>(k)] = static_cast<char*>(v);
  g_hash_table_unref(t);
  return out;
}

Fields Request::form() const { return decodeForm(body.c_str()); }

Origin::~Origin() {
  if (server_) soup_server_disconnect(server_.get());
}

bool Origin::listen(int port, std::vector<LoggedRequest>* log, std::string& error) {
  log_ = log;
  server_ = tk::GObjectPtr<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
  tk::GObjectPtr<GSocketAddress> address = tk::GObjectPtr<GSocketAddress>::adopt(
      g_inet_socket_address_new_from_string("127.0.0.1", static_cast<guint>(port)));
  GError* raw = nullptr;
  if (!soup_server_listen(server_.get(), address.get(), static_cast<SoupServerListenOptions>(0), &raw)) {
    tk::ErrorPtr owned(raw);
    error = raw ? raw->message : "cannot listen";
    soup_server_disconnect(server_.get());
    server_ = {};
    return false;
  }
  GSList* uris = soup_server_get_uris(server_.get());
  port_ = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : port;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  soup_server_add_handler(
      server_.get(), nullptr,
      [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
        static_cast<Origin*>(self)->dispatch(msg);
      },
      this, nullptr);
  return true;
}

void Origin::dispatch(SoupServerMessage* msg) {
  GUri* uri = soup_server_message_get_uri(msg);
  Request r{msg, soup_server_message_get_method(msg), g_uri_get_path(uri), {}, {}, {}};
  const char* query = g_uri_get_query(uri);
  r.query = decodeForm(query);
  tk::BytesPtr bytes(soup_message_body_flatten(soup_server_message_get_request_body(msg)));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  r.body.assign(data ? data : "", size);
  const char* auth = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Authorization");
  if (auth != nullptr && g_ascii_strncasecmp(auth, "Bearer ", 7) == 0) r.bearer = std::string(auth + 7);
  if (log_) log_->push_back({base(), r.method, r.path, query ? query : "", auth != nullptr});

  auto route = routes_.find(r.path);
  if (route != routes_.end()) {
    route->second(r);
  } else if (fallback_) {
    fallback_(r);
  } else {
    reply(msg, 404, R"({"detail":"Not Found"})");
  }
}

}  // namespace hv::devserver
