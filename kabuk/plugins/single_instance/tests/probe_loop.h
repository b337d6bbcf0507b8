// The main loop the probe runs on: the runtime's own loop on Linux (the GTK
// backend, or a poll(2) loop for machines without a display), a plain
// message loop on Windows.
#pragma once

#include <memory>

#include "kabuk/runtime/runtime.h"

namespace kabuk::single_instance::probe {

class Loop {
 public:
  virtual ~Loop() = default;
  // What claim_instance serves the hand-over with (nullptr on Windows).
  virtual runtime::Runtime* runtime() = 0;
  virtual int run() = 0;
  // Called on the loop's thread, from inside a hand-over.
  virtual void quit() = 0;
};

// kind: "poll" or "gtk" on Linux; ignored on Windows. nullptr when the kind
// is not in this build.
std::unique_ptr<Loop> make_loop(const char* kind);

}  // namespace kabuk::single_instance::probe
