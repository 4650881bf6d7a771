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

// The process id a window names (_NET_WM_PID), when it names one.
inline std::optional<unsigned long> windowPid(Display* d, Window w) {
  Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
  if (pidAtom == None) return std::nullopt;
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::optional<unsigned long> pid;
  if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
      data != nullptr && n > 0) {
    pid = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return pid;
}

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
