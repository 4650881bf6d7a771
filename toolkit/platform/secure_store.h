#pragma once
// The secure store: string secrets (tokens, device secrets) under a key, kept by the desktop's
// secret service. Every call is asynchronous and answers within its time limit: a locked
// keyring may open an unlock prompt that nobody answers, and a session without a secret
// service must not hold up start-up. Failures are values: ErrorKind::Unavailable (no secret
// service, or it refused), TimedOut, Cancelled. A caller that gets a failure goes on as if
// nothing were stored (signed out).
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/engine/plugin_registry.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/result.h"
#include "toolkit/runtime/secret.h"
#include "toolkit/runtime/task.h"

namespace tk {

class SecureStore {
 public:
  virtual ~SecureStore() = default;
  // The secret stored under key; none when there is none.
  virtual Task<Result<std::optional<Secret>>> lookup(std::string key, CancelToken token = {}) = 0;
  // Stores (or replaces) the secret under key.
  virtual Task<Result<void>> store(std::string key, Secret value, CancelToken token = {}) = 0;
  // Removes the secret under key; no secret there is not a failure.
  virtual Task<Result<void>> clear(std::string key, CancelToken token = {}) = 0;
};

struct SecureStoreOptions {
  // Per call. Long enough to type a keyring password into a prompt, short enough that a
  // hanging service does not stall the program.
  Duration timeLimit = std::chrono::seconds(10);
  Clock* clock = nullptr;  // null: Clock::system()
};

// The store on libsecret. Items carry the schema named by the application id (one attribute,
// "key"), labelled "<app id>: <key>", in the default collection.
class LibsecretStore final : public SecureStore {
 public:
  explicit LibsecretStore(const std::string& appId, SecureStoreOptions options = {});
  ~LibsecretStore() override;
  LibsecretStore(const LibsecretStore&) = delete;
  LibsecretStore& operator=(const LibsecretStore&) = delete;

  Task<Result<std::optional<Secret>>> lookup(std::string key, CancelToken token = {}) override;
  Task<Result<void>> store(std::string key, Secret value, CancelToken token = {}) override;
  Task<Result<void>> clear(std::string key, CancelToken token = {}) override;

 private:
  std::string appId_;
  SecureStoreOptions options_;
  struct Schema;  // the libsecret schema
  std::unique_ptr<Schema> schema_;
};

// In memory, for tests of code that uses a secure store. `unavailable` makes every call fail
// as a missing secret service would.
class MemorySecureStore final : public SecureStore {
 public:
  Task<Result<std::optional<Secret>>> lookup(std::string key, CancelToken token = {}) override;
  Task<Result<void>> store(std::string key, Secret value, CancelToken token = {}) override;
  Task<Result<void>> clear(std::string key, CancelToken token = {}) override;
  bool unavailable = false;

 private:
  std::map<std::string, Secret> values_;
};

// What the runner's secure storage plugin registers (under "secure_storage"): the application
// finds the store through the plugin registry.
class SecureStoragePlugin : public engine::Plugin {
 public:
  explicit SecureStoragePlugin(std::shared_ptr<SecureStore> store) : store_(std::move(store)) {}
  const std::shared_ptr<SecureStore>& store() const { return store_; }

 private:
  std::shared_ptr<SecureStore> store_;
};

}  // namespace tk
