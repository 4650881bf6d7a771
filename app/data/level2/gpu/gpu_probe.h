#pragma once
// The GPU probe: draws the synthetic sweep with the probe fragment shader in a surfaceless EGL
// context (GLES 3.0, an RGBA8 framebuffer of 1024²), compares the picture with the CPU
// reference, times both, and keeps the result in the preference store under an identity of the
// software it ran on. Every failure (no EGL, no display, no context, a missing or broken shader)
// is an outcome; nothing here throws or aborts. Only the probe touches the GPU: Level II images
// are always rasterised on the CPU.
#include <filesystem>
#include <optional>
#include <string>

#include "app/data/level2/gpu/gpu_probe_result.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/task.h"

namespace hv {

// The parts of the identity: a change of any of them makes a stored result stale.
struct GpuProbeEnvironment {
  std::string gtk, toolkit, glVendor, glRenderer, glVersion, glib;
  bool newerRenderer = false;  // GTK 3 has no newer renderer
};
// "v1/<gtk>/<toolkit>/<vendor>/<renderer>/<version>/<glib>/linux/vulkan=false".
std::string gpuProbeIdentity(const GpuProbeEnvironment& environment);

struct GpuProbeOptions {
  std::filesystem::path shader;          // the probe fragment shader's file
  tk::PreferenceStore* prefs = nullptr;  // none: nothing is stored and every start probes
  tk::Clock* clock = nullptr;            // the system clock when none
};

// Blocking: reads the GL strings (a context is opened for it) and the library versions. Without
// a usable EGL the GL parts read "no-gl".
GpuProbeEnvironment readGpuProbeEnvironment();

// Blocking; for a one-shot thread. Never throws.
GpuProbeResult runGpuProbe(const std::filesystem::path& shader, tk::TimePoint now);

class GpuProbeMemory {
 public:
  explicit GpuProbeMemory(tk::PreferenceStore* prefs) : prefs_(prefs) {}
  // None without a store, without a stored text, or for anything but the stored form.
  std::optional<GpuProbeResult> load() const;
  // Failures are swallowed.
  void save(const GpuProbeResult& result) const;

 private:
  tk::PreferenceStore* prefs_;
};

class GpuProbe {
 public:
  // The stored result when its identity is today's; otherwise a fresh probe, stored. The GL work
  // runs on a pool thread; the result comes back on the caller's main context.
  static tk::Task<GpuProbeResult> ensure(GpuProbeOptions options);
  // Always probes (on a pool thread); stores nothing.
  static tk::Task<GpuProbeResult> run(GpuProbeOptions options);
};

}  // namespace hv
