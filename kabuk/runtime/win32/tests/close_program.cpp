// A program of the shell's shape for the exit-code test: it opens the
// window, asks it to close like the page's close command, destroys it on the
// close request, quits with 0 when it is gone and returns the loop's code.
#include <cstdio>

#include "test_support.h"

namespace {

using namespace kabuk::runtime;

class ClosingHost final : public test::RecordingHost {
 public:
  Runtime* runtime = nullptr;
  void on_window_event(WindowId window, const WindowEvent& event) override {
    RecordingHost::on_window_event(window, event);
    if (event.kind == WindowEventKind::close_requested)
      (void)runtime->request(window, WindowRequest::of(WindowRequest::Kind::destroy));
    if (event.kind == WindowEventKind::destroyed)
      runtime->quit(saw(WindowEventKind::close_requested) ? 0 : 3);
  }
};

}  // namespace

int main() {
  auto runtime = make_platform_runtime();
  ClosingHost host;
  host.runtime = runtime.get();
  runtime->set_host(&host);
  return runtime->run([&] {
    auto window = runtime->create_window(test::main_window_options(test::temp_folder("profile")));
    if (!window) {
      std::fprintf(stderr, "%s\n", window.error().description.c_str());
      runtime->quit(101);
      return;
    }
    runtime->post([&runtime, id = *window] {
      (void)runtime->request(id, WindowRequest::of(WindowRequest::Kind::close));
    });
  });
}
