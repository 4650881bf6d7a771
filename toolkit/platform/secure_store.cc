#include "toolkit/platform/secure_store.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include "toolkit/runtime/gio_call.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/time_limit.h"

namespace tk {

namespace {

// Owns the attribute table handed to libsecret for one call.
struct Attributes {
  GHashTable* table;
  explicit Attributes(const std::string& key) : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
    g_hash_table_insert(table, g_strdup("key"), g_strdup(key.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

Error failure(GError* error, const char* what) {
  Error e = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
                ? makeError(ErrorKind::Cancelled, fmt::format("secret {} cancelled", what))
                : makeError(ErrorKind::Unavailable, fmt::format("secret {} failed: {}", what, error->message));
  g_error_free(error);
  return e;
}

// The calls below take what they need by value and touch nothing of the store after they
// resume: under a time limit they may outlive it.

Task<Result<std::optional<Secret>>> lookupNow(SecretSchema* schema, std::string key, CancelToken token) {
  Attributes attrs(key);
  GioCall call([&](GAsyncReadyCallback cb, gpointer data) {
    secret_password_lookupv(schema, attrs.table, token.gcancellable(), cb, data);
  });
  auto res = co_await call;
  GError* error = nullptr;
  gchar* value = secret_password_lookup_finish(res.get(), &error);
  if (error) co_return failure(error, "lookup");
  if (value == nullptr) co_return std::optional<Secret>();
  Secret secret{std::string(value)};
  secret_password_free(value);  // wipes
  co_return std::optional<Secret>(std::move(secret));
}

Task<Result<void>> storeNow(SecretSchema* schema, std::string label, std::string key, Secret value, CancelToken token) {
  Attributes attrs(key);
  GioCall call([&](GAsyncReadyCallback cb, gpointer data) {
    secret_password_storev(schema, attrs.table, SECRET_COLLECTION_DEFAULT, label.c_str(), value.reveal().c_str(),
                           token.gcancellable(), cb, data);
  });
  auto res = co_await call;
  GError* error = nullptr;
  secret_password_store_finish(res.get(), &error);
  if (error) co_return failure(error, "store");
  co_return Result<void>();
}

Task<Result<void>> clearNow(SecretSchema* schema, std::string key, CancelToken token) {
  Attributes attrs(key);
  GioCall call([&](GAsyncReadyCallback cb, gpointer data) {
    secret_password_clearv(schema, attrs.table, token.gcancellable(), cb, data);
  });
  auto res = co_await call;
  GError* error = nullptr;
  secret_password_clear_finish(res.get(), &error);
  if (error) co_return failure(error, "clear");
  co_return Result<void>();
}

// Keeps the schema alive for a call that may outlive the store.
struct SchemaRef {
  SecretSchema* schema;
  explicit SchemaRef(SecretSchema* s) : schema(secret_schema_ref(s)) {}
  SchemaRef(const SchemaRef& o) : schema(secret_schema_ref(o.schema)) {}
  SchemaRef& operator=(const SchemaRef&) = delete;
  ~SchemaRef() { secret_schema_unref(schema); }
};

}  // namespace

struct LibsecretStore::Schema {
  SecretSchema* schema;
};

LibsecretStore::LibsecretStore(const std::string& appId, SecureStoreOptions options)
    : appId_(appId),
      options_(options),
      schema_(std::make_unique<Schema>(Schema{
          secret_schema_new(appId.c_str(), SECRET_SCHEMA_NONE, "key", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr)})) {
  if (options_.clock == nullptr) options_.clock = &Clock::system();
}

LibsecretStore::~LibsecretStore() { secret_schema_unref(schema_->schema); }

Task<Result<std::optional<Secret>>> LibsecretStore::lookup(std::string key, CancelToken token) {
  // Built outside the co_await: g++ 12 may destroy temporaries of a co_await expression twice.
  auto limited = withTimeout(*options_.clock, options_.timeLimit, token,
                             [schema = SchemaRef(schema_->schema), key](CancelToken t) { return lookupNow(schema.schema, key, t); });
  auto r = co_await std::move(limited);
  if (!r) log::debug("Secure store: lookup of {} failed: {}", key, r.error().describe());
  co_return r;
}

Task<Result<void>> LibsecretStore::store(std::string key, Secret value, CancelToken token) {
  auto limited = withTimeout(*options_.clock, options_.timeLimit, token,
                             [schema = SchemaRef(schema_->schema), label = fmt::format("{}: {}", appId_, key), key,
                              value = std::move(value)](CancelToken t) {
                               return storeNow(schema.schema, label, key, value, t);
                             });
  auto r = co_await std::move(limited);
  if (!r) log::debug("Secure store: storing {} failed: {}", key, r.error().describe());
  co_return r;
}

Task<Result<void>> LibsecretStore::clear(std::string key, CancelToken token) {
  auto limited = withTimeout(*options_.clock, options_.timeLimit, token,
                             [schema = SchemaRef(schema_->schema), key](CancelToken t) { return clearNow(schema.schema, key, t); });
  auto r = co_await std::move(limited);
  if (!r) log::debug("Secure store: clearing {} failed: {}", key, r.error().describe());
  co_return r;
}

Task<Result<std::optional<Secret>>> MemorySecureStore::lookup(std::string key, CancelToken) {
  if (unavailable) co_return makeError(ErrorKind::Unavailable, "no secret service");
  auto it = values_.find(key);
  if (it == values_.end()) co_return std::optional<Secret>();
  co_return std::optional<Secret>(it->second);
}

Task<Result<void>> MemorySecureStore::store(std::string key, Secret value, CancelToken) {
  if (unavailable) co_return makeError(ErrorKind::Unavailable, "no secret service");
  values_[key] = std::move(value);
  co_return Result<void>();
}

Task<Result<void>> MemorySecureStore::clear(std::string key, CancelToken) {
  if (unavailable) co_return makeError(ErrorKind::Unavailable, "no secret service");
  values_.erase(key);
  co_return Result<void>();
}

}  // namespace tk
