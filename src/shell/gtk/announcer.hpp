#pragma once
// Speaks a window's news to assistive technology without moving focus: an accessible object of
// the notification role beside the window's own, which a screen reader presents each time it is
// shown. It needs no widget, so it is heard while the window is hidden too. The web engine does
// not report its pages' live regions; the window feeds them in here (see live_regions.hpp).
// Main thread only.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "shell/gtk/glib_ptr.hpp"

namespace quarn::shell::gtk {

class Announcer {
 public:
  // `window` is the toplevel whose accessible object becomes the announcement's parent.
  explicit Announcer(GtkWidget* window);
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;

  // One announcement of `texts` (empty ones left out), read as one: the first as its name, the
  // rest as its description. A new announcement interrupts one still being read, so texts that
  // change together go in together.
  void announce(const std::vector<std::string>& texts);

 private:
  ObjectPtr<AtkObject> object_;
};

}  // namespace quarn::shell::gtk
