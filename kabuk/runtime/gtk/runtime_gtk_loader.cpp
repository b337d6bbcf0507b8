// The Linux runtime as the program links it: GLib's main context alone
// until a window, the loop or the monitors are needed, then the GTK module
// (runtime_gtk_module.h), to which everything but posting and watching
// descriptors is handed from then on. Both run on GLib's default main
// context, so tasks, watches and the module's own events share one loop.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "kabuk/runtime/gtk/glib_loop.h"
#include "kabuk/runtime/gtk/runtime_gtk_module.h"
#include "kabuk/runtime/runtime.h"

namespace kabuk::runtime {

namespace gtk {
namespace {
WebContextHook g_web_context_hook = nullptr;
}
void set_web_context_hook(WebContextHook hook) { g_web_context_hook = hook; }
}  // namespace gtk

namespace {

constexpr const char* kGtkModuleName = KABUK_GTK_MODULE_NAME;

// The module's full path: the folder of the running executable, joined with
// the module's file name. Empty when the executable cannot be found.
std::string gtk_module_path() {
  std::string exe(PATH_MAX, '\0');
  const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= exe.size()) return {};
  exe.resize(static_cast<std::size_t>(n));
  const std::size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  return exe.substr(0, slash + 1) + kGtkModuleName;
}

class LazyGtkRuntime final : public Runtime {
 public:
  LazyGtkRuntime() : main_thread_(std::this_thread::get_id()) {}

  ~LazyGtkRuntime() override { toolkit_.reset(); }

 private:
  // The GTK runtime, loaded and made on the first call; null when the
  // module cannot be loaded (error_ says why).
  Runtime* toolkit() {
    if (tried_) return toolkit_.get();
    tried_ = true;
    // By its full path beside the executable, so that no search path, nor
    // the sanitizers' own dlopen, changes which file is loaded.
    path_ = gtk_module_path();
    if (path_.empty()) {
      error_ = "the program's own folder cannot be read";
      return nullptr;
    }
    void* module = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      error_ = dlerror();
      return nullptr;
    }
    auto entry = reinterpret_cast<GtkModuleEntry>(dlsym(module, kGtkModuleEntry));
    if (entry == nullptr) {
      error_ = dlerror();
      return nullptr;
    }
    // The module stays loaded until the process ends.
    toolkit_.reset(entry(gtk::g_web_context_hook, loop_));
    toolkit_->set_host(host());
    if (quit_requested_) toolkit_->quit(exit_code_);
    return toolkit_.get();
  }

  Error not_loaded() const {
    return make_error("The windowing backend " + (path_.empty() ? kGtkModuleName : path_) +
                      " cannot be loaded: " + error_);
  }

  Result<WindowId> create_window_impl(const WindowOptions& options) override {
    if (Runtime* gtk = toolkit()) return gtk->create_window(options);
    return not_loaded();
  }

  int run_impl(std::function<void()> on_started) override {
    if (quit_requested_ && !toolkit_) return exit_code_;
    if (Runtime* gtk = toolkit()) return gtk->run(std::move(on_started));
    // As without a display: the shell starts, and creating its windows
    // fails through its own failure path.
    if (on_started) on_started();
    return quit_requested_ ? exit_code_ : 1;
  }

  void quit_impl(int exit_code) override {
    if (!is_main_thread_impl()) return post_impl([this, exit_code] { quit_impl(exit_code); });
    if (toolkit_) return toolkit_->quit(exit_code);
    quit_requested_ = true;
    exit_code_ = exit_code;
  }

  void post_impl(std::function<void()> task) override { loop_.tasks.post(std::move(task)); }

  bool is_main_thread_impl() const override { return std::this_thread::get_id() == main_thread_; }

  Result<WatchId> watch_readable_impl(int fd, std::function<void()> on_readable) override {
    return loop_.watches.watch(fd, std::move(on_readable));
  }
  void unwatch_impl(WatchId id) override { loop_.watches.unwatch(id); }

  // Everything about windows exists only once the toolkit does.
  Result<void> request_impl(WindowId window, const WindowRequest& request) override {
    if (Runtime* gtk = toolkit()) return gtk->request(window, request);
    return not_loaded();
  }
  template <class T>
  Result<T> query(WindowId window, Result<T> (Runtime::*method)(WindowId)) {
    if (Runtime* gtk = toolkit()) return (gtk->*method)(window);
    return not_loaded();
  }
  Result<PhysicalSize> inner_size_impl(WindowId w) override {
    return query(w, &Runtime::inner_size);
  }
  Result<PhysicalPosition> outer_position_impl(WindowId w) override {
    return query(w, &Runtime::outer_position);
  }
  Result<bool> is_maximized_impl(WindowId w) override { return query(w, &Runtime::is_maximized); }
  Result<bool> is_minimized_impl(WindowId w) override { return query(w, &Runtime::is_minimized); }
  Result<bool> is_visible_impl(WindowId w) override { return query(w, &Runtime::is_visible); }
  Result<bool> is_decorated_impl(WindowId w) override { return query(w, &Runtime::is_decorated); }
  Result<bool> is_fullscreen_impl(WindowId w) override {
    return query(w, &Runtime::is_fullscreen);
  }
  Result<double> scale_factor_impl(WindowId w) override {
    return query(w, &Runtime::scale_factor);
  }
  std::vector<Monitor> monitors_impl() override {
    if (Runtime* gtk = toolkit()) return gtk->monitors();
    return {};
  }
  void evaluate_script_impl(WindowId window, std::string script) override {
    if (Runtime* gtk = toolkit()) gtk->evaluate_script(window, std::move(script));
  }

  const std::thread::id main_thread_;
  glib::Loop loop_;  // before toolkit_: the module posts into it until it is gone
  bool tried_ = false;
  std::unique_ptr<Runtime> toolkit_;
  std::string path_;
  std::string error_;
  bool quit_requested_ = false;
  int exit_code_ = 0;
};

}  // namespace

std::unique_ptr<Runtime> make_platform_runtime() { return std::make_unique<LazyGtkRuntime>(); }

}  // namespace kabuk::runtime
