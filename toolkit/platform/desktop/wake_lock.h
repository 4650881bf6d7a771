#pragma once
// Keeping the screen from locking while the application wants it on.
#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/runtime/completion.h"
#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/task.h"

namespace tk::desktop {

class WakeLock {
 public:
  virtual ~WakeLock() = default;
  // Takes (on) or releases (off) the lock; none when done, else why not. Taking a held lock or
  // releasing a free one does nothing. A call made while another is under way waits for it, so
  // the last call decides.
  virtual Task<std::optional<std::string>> set(bool on) = 0;
  virtual bool held() const = 0;
};

// The desktop portal's idle inhibitor, else the session's screen saver service, on the session
// bus. The lock is given back when this object goes.
class DBusWakeLock final : public WakeLock {
 public:
  explicit DBusWakeLock(std::string reason = "Chase mode keeps the screen on");
  ~DBusWakeLock() override;
  DBusWakeLock(const DBusWakeLock&) = delete;
  DBusWakeLock& operator=(const DBusWakeLock&) = delete;

  Task<std::optional<std::string>> set(bool on) override;
  bool held() const override { return via_ != Via::none; }

 private:
  enum class Via { none, portal, screenSaver };
  Task<std::optional<std::string>> take();
  Task<std::optional<std::string>> release();
  Task<GVariant*> call(const char* name, const char* path, const char* interface, const char* method,
                       GVariant* parameters, const GVariantType* replyType, std::string& error);

  std::string reason_;
  GObjectPtr<GDBusConnection> bus_;
  Via via_ = Via::none;
  std::string portalRequest_;  // the portal's handle for the inhibition
  std::uint32_t cookie_ = 0;   // the screen saver's
  bool switching_ = false;
  Completion switched_;
};

}  // namespace tk::desktop
