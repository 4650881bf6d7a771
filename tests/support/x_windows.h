#pragma once
// Reading the X server's top-level windows from outside the process that owns them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace hv::testing {

// Windows come and go while we look (other programs run at the same time): an X error about a
// window that has just gone is expected, not fatal.
inline int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// A window property of one 32-bit item (a number or a window), when the window has it.
inline std::optional<unsigned long> oneItem(Display* d, Window w, const char* name, Atom type) {
  Atom atom = XInternAtom(d, name, True);
  if (atom == None) return std::nullopt;
  Atom actual;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::optional<unsigned long> item;
  if (XGetWindowProperty(d, w, atom, 0, 1, False, type, &actual, &format, &n, &after, &data) == Success &&
      data != nullptr && n > 0) {
    item = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return item;
}

// The process id a window names (_NET_WM_PID), when it names one.
inline std::optional<unsigned long> windowPid(Display* d, Window w) { return oneItem(d, w, "_NET_WM_PID", XA_CARDINAL); }

// The children of the root window that name process pid.
inline std::vector<Window> topLevelsOf(Display* d, unsigned long pid) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned int n = 0;
  std::vector<Window> out;
  if (XQueryTree(d, root, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; ++i) {
      if (windowPid(d, children[i]) == pid) out.push_back(children[i]);
    }
    if (children) XFree(children);
  }
  return out;
}

}  // namespace hv::testing
