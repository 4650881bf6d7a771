/*
 * Keeps secrets under string keys, either in the desktop's secret service through libsecret or in
 * a map in memory. Each LibsecretStore method wraps one of the free coroutines lookupNow, storeNow
 * and clearNow in withTimeout, using the store's clock and time limit, then logs a failure by key
 * and passes the result on. Those coroutines find an item by a one-entry attribute table and turn
 * a GError into a typed error. A missing key is no error in either store: lookup answers an empty
 * optional and clear succeeds.
 */
#include "toolkit/platform/secure_store.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include "toolkit/runtime/gio_call.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/time_limit.h"

namespace tk {

namespace {

using SchemaPtr = Handle<SecretSchema, secret_schema_unref>;
using PasswordPtr = Handle<gchar, secret_password_free>;  // wipes before freeing

// The attribute table handed to libsecret for one call.
HashTablePtr attributesOf(const std::string& key) {
  // The table frees both keys and values with g_free, so even the literal "key" must go in as a
  // g_strdup copy. That name must match the attribute declared in the schema.
  HashTablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup("key"), g_strdup(key.c_str()));
  return table;
}

// Another reference for a call that may outlive the store.
SchemaPtr share(const SchemaPtr& schema) { return SchemaPtr(secret_schema_ref(schema.get())); }

// Needs a set error, since it reads the message. Only GIO's cancelled code becomes Cancelled;
// everything else, such as no service answering, becomes Unavailable.
Error failure(const ErrorPtr& error, const char* what) {
  return g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)
             ? makeError(ErrorKind::Cancelled, fmt::format("secret {} cancelled", what))
             : makeError(ErrorKind::Unavailable, fmt::format("secret {} failed: {}", what, error.get()->message));
}

// The calls below take what they need by value and touch nothing of the store after they
// resume: under a time limit they may outlive it.

Task<Result<std::optional<Secret>>> lookupNow(SecretSchema* schema, std::string key, CancelToken token) {
  // Held in the coroutine frame, so the table is still there while the call is suspended.
  const HashTablePtr attrs = attributesOf(key);
  GioCall call([&](GAsyncReadyCallback cb, gpointer data) {
    secret_password_lookupv(schema, attrs.get(), token.gcancellable(), cb, data);
  });
  auto res = co_await call;
  ErrorPtr error;
  const PasswordPtr value(secret_password_lookup_finish(res.get(), error.out()));
  if (error) co_return failure(error, "lookup");
  // Null without an error means that no item matches the key. Testing the error first keeps "not
  // stored" apart from "could not look".
  if (!value) co_return std::optional<Secret>();
  co_return std::optional<Secret>(Secret{std::string(value.get())});
}

Task<Result<void>> storeNow(SecretSchema* schema, std::string label, std::string key, Secret value, CancelToken token) {
  const HashTablePtr attrs = attributesOf(key);
  GioCall call([&](GAsyncReadyCallback cb, gpointer data) {
    // The attributes identify the item and the label is only for display, so storing the same key
    // again replaces the earlier secret.
    secret_password_storev(schema, attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.reveal().c_str(),
                           token.gcancellable(), cb, data);
  });
  auto res = co_await call;
  ErrorPtr error;
  secret_password_store_finish(res.get(), error.out());
  if (error) co_return failure(error, "store");
  co_return Result<void>();
}

Task<Result<void>> clearNow(SecretSchema* schema, std::string key, CancelToken token) {
  const HashTablePtr attrs = attributesOf(key);
  GioCall call([&](GAsyncReadyCallback cb, gpointer data) {
    secret_password_clearv(schema, attrs.get(), token.gcancellable(), cb, data);
  });
  auto res = co_await call;
  ErrorPtr error;
  // The returned boolean is also false when nothing matched, so only the error decides: clearing
  // an absent key succeeds.
  secret_password_clear_finish(res.get(), error.out());
  if (error) co_return failure(error, "clear");
  co_return Result<void>();
}

}  // namespace

struct LibsecretStore::Schema {
  SchemaPtr schema;
};

// The schema is named after appId and has one string attribute, "key". Lookups match on the schema
// name too, so two stores with different appIds can use the same key without meeting. A null clock
// is replaced here because each call dereferences it.
LibsecretStore::LibsecretStore(const std::string& appId, SecureStoreOptions options)
    : appId_(appId),
      options_(options),
      schema_(std::make_unique<Schema>(Schema{SchemaPtr(
          secret_schema_new(appId.c_str(), SECRET_SCHEMA_NONE, "key", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr))})) {
  if (options_.clock == nullptr) options_.clock = &Clock::system();
}

// Defined here, where Schema is a complete type, because deleting it through the unique_ptr
// requires that.
LibsecretStore::~LibsecretStore() = default;

Task<Result<std::optional<Secret>>> LibsecretStore::lookup(std::string key, CancelToken token) {
  // Built outside the co_await: g++ 12 may destroy temporaries of a co_await expression twice.
  auto limited = withTimeout(*options_.clock, options_.timeLimit, token,
                             [schema = share(schema_->schema), key](CancelToken t) { return lookupNow(schema.get(), key, t); });
  auto r = co_await std::move(limited);
  if (!r) log::debug("Secure store: lookup of {} failed: {}", key, r.error().describe());
  co_return r;
}

Task<Result<void>> LibsecretStore::store(std::string key, Secret value, CancelToken token) {
  // The closure owns copies of all it needs, including a schema reference, as storeNow receives
  // the schema as a raw pointer. For appId "demo" and key "token" the label is "demo: token".
  auto limited = withTimeout(*options_.clock, options_.timeLimit, token,
                             [schema = share(schema_->schema), label = fmt::format("{}: {}", appId_, key), key,
                              value = std::move(value)](CancelToken t) {
                               return storeNow(schema.get(), label, key, value, t);
                             });
  auto r = co_await std::move(limited);
  // The log line names the key and the error, never the value.
  if (!r) log::debug("Secure store: storing {} failed: {}", key, r.error().describe());
  co_return r;
}

Task<Result<void>> LibsecretStore::clear(std::string key, CancelToken token) {
  auto limited = withTimeout(*options_.clock, options_.timeLimit, token,
                             [schema = share(schema_->schema), key](CancelToken t) { return clearNow(schema.get(), key, t); });
  auto r = co_await std::move(limited);
  if (!r) log::debug("Secure store: clearing {} failed: {}", key, r.error().describe());
  co_return r;
}

Task<Result<std::optional<Secret>>> MemorySecureStore::lookup(std::string key, CancelToken) {
  // While unavailable is set, each method fails before touching the map, so stored values reappear
  // once it is reset.
  if (unavailable) co_return makeError(ErrorKind::Unavailable, "no secret service");
  auto it = values_.find(key);
  if (it == values_.end()) co_return std::optional<Secret>();
  co_return std::optional<Secret>(it->second);
}

Task<Result<void>> MemorySecureStore::store(std::string key, Secret value, CancelToken) {
  if (unavailable) co_return makeError(ErrorKind::Unavailable, "no secret service");
  // Overwrites any earlier value of the key, as the libsecret store does.
  values_[key] = std::move(value);
  co_return Result<void>();
}

Task<Result<void>> MemorySecureStore::clear(std::string key, CancelToken) {
  if (unavailable) co_return makeError(ErrorKind::Unavailable, "no secret service");
  // Erasing a missing key does nothing and still counts as success, matching clearNow.
  values_.erase(key);
  co_return Result<void>();
}

}  // namespace tk
