#pragma once
// GLib allocates the first block of its quark table (16 KB) when it is loaded and, once a process
// has made more than 2048 quarks (type, signal and property names: a few hundred GTK widgets'
// worth), moves the table to a larger block and drops the first one without freeing it, since a
// reader without the lock may still be reading it. LeakSanitizer reports that block; its stack
// ends in g_malloc, so no suppression could tell it from a leak of our own. Sanitizer builds
// find the block while GLib still points at it and tell the leak checker to leave it alone.
#if defined(__SANITIZE_ADDRESS__)
#define HV_KEEP_GLIB_QUARK_BLOCK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HV_KEEP_GLIB_QUARK_BLOCK 1
#endif
#endif

#ifdef HV_KEEP_GLIB_QUARK_BLOCK
#include <glib.h>
#include <link.h>
#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// The sanitizer runtime's allocator queries (GCC ships no header for them).
extern "C" int __sanitizer_get_ownership(const volatile void* p);
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace tk::leakcheck {

// Runs once, while the process has made few quarks: during static initialisation of any program
// that includes this header (the tests' GTK support, the inspect tool; see below).
inline void keepGlibQuarkBlock() {
#ifdef HV_KEEP_GLIB_QUARK_BLOCK
  static bool done = false;
  if (done) return;
  done = true;
  // The table's slot 1 holds the first quark's string: a live 16 KB heap block, pointed at from
  // GLib's own data, whose second word is that string, is the table.
  const char* first = g_quark_to_string(1);
  if (!first) return;
  auto visit = [](dl_phdr_info* info, size_t, void* data) -> int {
    if (!info->dlpi_name || !std::strstr(info->dlpi_name, "libglib-2.0.so")) return 0;
    const char* firstQuark = static_cast<const char*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
      const ElfW(Phdr)& ph = info->dlpi_phdr[i];
      if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_W)) continue;
      const uintptr_t align = sizeof(void*);
      const uintptr_t begin = (info->dlpi_addr + ph.p_vaddr + align - 1) & ~(align - 1);
      const uintptr_t end = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
      for (uintptr_t at = begin; at + sizeof(void*) <= end; at += sizeof(void*)) {
        void* block = *reinterpret_cast<void* const*>(at);
        if (!block || !__sanitizer_get_ownership(block) || __sanitizer_get_allocated_size(block) != 2048 * sizeof(char*))
          continue;
        if (static_cast<const char* const*>(block)[1] == firstQuark) {
          __lsan_ignore_object(block);
          return 1;
        }
      }
    }
    return 1;
  };
  dl_iterate_phdr(visit, const_cast<char*>(first));
#endif
}

// Before main, hence before any test or command sets GTK up; GLib's own initialisation has run by then.
[[maybe_unused]] inline const bool kGlibQuarkBlockKept = (keepGlibQuarkBlock(), true);

}  // namespace tk::leakcheck
