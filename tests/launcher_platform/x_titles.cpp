/*
 * Reads both titles of an SDL window back from the X server, leaving a string empty when its
 * property can't be read or the window isn't an X11 one.
 */
#include "launcher_platform/x_titles.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

XTitles read_x_titles(SDL_Window* window) {
  XTitles out;
  SDL_SysWMinfo info;
  // SDL checks this version before it fills in the record.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return out;
  Display* d = info.info.x11.display;
  const Window w = info.info.x11.window;
  // Waits until the server has handled earlier requests, such as a title just set.
  XSync(d, False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
      data) {
    out.net_wm_name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  XTextProperty prop{};
  if (XGetWMName(d, w, &prop) && prop.value) {
    char** list = nullptr;
    int n = 0;
    // A positive result counts characters that couldn't be converted; the list is still usable, so
    // only negative values are errors.
    if (Xutf8TextPropertyToTextList(d, &prop, &list, &n) >= Success && n > 0 && list) out.wm_name = list[0];
    if (list) XFreeStringList(list);
    XFree(prop.value);
  }
  return out;
}
