#include <windows.h>

#include "kabuk/plugins/single_instance/tests/probe_loop.h"

namespace kabuk::single_instance::probe {

namespace {

// A plain message loop: it also delivers the messages other processes send
// to this thread's windows.
class MessageLoop final : public Loop {
 public:
  runtime::Runtime* runtime() override { return nullptr; }
  int run() override {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return 0;
  }
  void quit() override { PostQuitMessage(0); }
};

}  // namespace

std::unique_ptr<Loop> make_loop(const char*) { return std::make_unique<MessageLoop>(); }

}  // namespace kabuk::single_instance::probe
