#pragma once
// Mesa's DRI driver keeps a few blocks (56 bytes each) reachable only from its own globals. Each
// probe initialises and terminates EGL, which unloads the driver; the leak check at exit then finds
// those blocks unreachable and, the driver's code being gone, cannot even name who allocated them.
// Pinning whatever DRI driver EGL loads for the life of the process keeps them reachable, which
// they are while the driver is in use: with it pinned the sanitizer build reports nothing, so no
// suppression is needed (and none could match an unloaded module's frames).
#include <dlfcn.h>
#include <epoxy/egl.h>
#include <link.h>

#include <string>
#include <string_view>

namespace hv::inspect {

inline void pinEglDriver() {
  // Without a vendor libepoxy aborts on the first entry point past the client extensions.
  if (!epoxy_has_egl()) return;
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!client || std::string_view(client).find("EGL_MESA_platform_surfaceless") == std::string_view::npos) return;
  EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.ends_with("_dri.so")) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
  eglTerminate(display);
  eglReleaseThread();
}

}  // namespace hv::inspect
