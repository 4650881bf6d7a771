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
  delays_.clear();
  held_.clear();
  if (server_) soup_server_disconnect(server_.get());
}

Later::Later(SoupServerMessage* msg) : msg_(tk::GObjectPtr<SoupServerMessage>::share(msg)) {
  soup_server_message_pause(msg);
}

Later::~Later() {
  if (!answered_) reply(500, R"({"detail":"no answer"})");
}

void Later::reply(int status, const std::string& body, const char* type) { replyBytes(status, body, type); }

void Later::replyBytes(int status, std::string_view bytes, const char* type) {
  if (answered_) return;
  answered_ = true;
  soup_server_message_set_status(msg_.get(), static_cast<guint>(status), nullptr);
  soup_server_message_set_response(msg_.get(), type, SOUP_MEMORY_COPY, bytes.data(), bytes.size());
  soup_server_message_unpause(msg_.get());
}

void Later::release() {
  if (answered_) return;
  answered_ = true;
  if (soup_server_message_get_status(msg_.get()) != 0) soup_server_message_unpause(msg_.get());
}

std::shared_ptr<Later> later(const Request& r) { return std::make_shared<Later>(r.msg); }

std::optional<Fault> Faults::take(const std::string& path) {
  auto it = faults_.find(path);
  if (it == faults_.end()) return std::nullopt;
  Fault f = it->second;
  if (--it->second.count <= 0) faults_.erase(it);
  return f;
}

bool Origin::listen(int port, Shared* shared, std::string& error) {
  shared_ = shared;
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
  if (shared_) shared_->log.push_back({base(), r.method, r.path, query ? query : "", auth != nullptr});
  if (applyFault(r)) route(r);
}

bool Origin::applyFault(const Request& r) {
  std::optional<Fault> fault = shared_ ? shared_->faults.take(r.path) : std::nullopt;
  if (!fault) return true;
  if (fault->close) {
    // Taking the connection from the server and closing it is what a dropped peer looks like.
    tk::GObjectPtr<GIOStream> stream = tk::GObjectPtr<GIOStream>::adopt(soup_server_message_steal_connection(r.msg));
    if (stream) g_io_stream_close(stream.get(), nullptr, nullptr);
    return false;
  }
  if (fault->hang) {
    held_.push_back(later(r));
    return false;
  }
  if (fault->status != 0 || fault->body) {
    reply(r.msg, fault->status != 0 ? fault->status : 200, fault->body.value_or(""));
    return false;
  }
  if (fault->delayMs > 0) {
    auto held = later(r);
    // The request's fields stay valid: the message is held by `held`, the strings are copied.
    Request copy = r;
    auto it = delays_.emplace(delays_.end());
    *it = shared_->clock.after(std::chrono::milliseconds(fault->delayMs), [this, held, copy]() {
      route(copy);
      held->release();
    });
    return false;
  }
  return true;
}

void Origin::route(const Request& r) {
  auto route = routes_.find(r.path);
  if (route != routes_.end()) {
    route->second(r);
    return;
  }
  // Map order puts a longer prefix after the shorter ones it extends, so the last match is the longest.
  const Handler* byPrefix = nullptr;
  for (const auto& [prefix, handler] : prefixes_) {
    if (r.path.starts_with(prefix)) byPrefix = &handler;
  }
  if (byPrefix) {
    (*byPrefix)(r);
  } else if (fallback_) {
    fallback_(r);
  } else {
    reply(r.msg, 404, R"({"detail":"Not Found"})");
  }
}

}  // namespace hv::devserver
