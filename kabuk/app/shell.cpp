/*
 * Runs the shell. ShellCore holds what build_shell moved out of the builder, owns the windowing
 * runtime as its host, and routes window events and bridge requests to listeners, the gate, the
 * application's command handler and the plug-ins. Handles reach the core through a shared pointer.
 * Calls from other threads go through on_main, which posts to the runtime and waits, while command
 * bodies run on a lazily started worker pool. build_shell comes first, then run_event_loop; stop
 * ends everything once and breaks the cycles that hooks holding handles create.
 */
#include "kabuk/app/shell.h"

#include <algorithm>
#include <source_location>
#include <unordered_map>

#include "kabuk/app/core.h"
#include "kabuk/app/window_plugin.h"
#include "kabuk/base/fatal.h"
#include "kabuk/bridge/invoke_key.h"
#include "kabuk/bridge/protocol.h"
#include "kabuk/os/os.h"
#include "page_scripts.h"

namespace kabuk::app {

using runtime::WindowEvent;
using runtime::WindowEventKind;
using runtime::WindowId;

// ---------------------------------------------------------------- StateMap

struct StateMap::Impl {
  // Mutable so that the const find can lock it.
  mutable std::mutex mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values;
};

StateMap::StateMap() : impl_(std::make_unique<Impl>()) {}
StateMap::StateMap(StateMap&&) noexcept = default;
StateMap& StateMap::operator=(StateMap&&) noexcept = default;
StateMap::~StateMap() = default;

bool StateMap::put(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(impl_->mutex);
  // try_emplace leaves an existing entry in place, so the first value stored for a type wins and
  // later manage calls for that type return false.
  return impl_->values.try_emplace(type, std::move(value)).second;
}

void* StateMap::find(std::type_index type) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->values.find(type);
  // The pointer stays valid until clear, since only clear removes entries.
  return it == impl_->values.end() ? nullptr : it->second.get();
}

void StateMap::clear() {
  std::unordered_map<std::type_index, std::shared_ptr<void>> values;
  {
    std::lock_guard lock(impl_->mutex);
    values.swap(impl_->values);
  }
  // The values are destroyed here, outside the lock: one may hold a handle
  // whose release reaches back into the map.
}

// -------------------------------------------------------------- WorkerPool

void WorkerPool::run(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  // Once stopping, new tasks are discarded without running.
  if (stopping_) return;
  tasks_.push_back(std::move(task));
  // Each call starts at most one thread, up to size_: with size 4 the first four tasks each start
  // a thread, and later tasks reuse them.
  if (threads_.size() < size_) threads_.emplace_back([this] { work(); });
  wake_.notify_one();
}

void WorkerPool::work() {
  // Runs once per thread before the loop, so every task on this thread runs under the guard.
  os::guard_thread_stack(kWorkerThreadName);
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      // Checked before the queue, so tasks still queued at stop are left for stop to discard.
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // A fatal failure ends only its command, whose request stays unanswered.
    try {
      task();
    } catch (const FatalFailure& failure) {
      os::write_fatal_report(kWorkerThreadName, failure.message, failure.location);
    }
  }
}

void WorkerPool::stop() {
  std::vector<std::thread> threads;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // The threads are swapped out under the lock and joined outside it, so exiting workers can
    // still take the lock; a second call finds no threads and returns at once.
    threads.swap(threads_);
    dropped.swap(tasks_);
    wake_.notify_all();
  }
  // The discarded tasks are destroyed after the joins, when this function returns, outside the
  // lock.
  for (auto& t : threads) t.join();
}

// --------------------------------------------------------------- ShellCore

ShellCore::ShellCore() = default;
// stop is idempotent, so destroying a core that ShellApp or run_shell already stopped does nothing
// more.
ShellCore::~ShellCore() { stop(); }

std::vector<ShellWindow> ShellCore::windows() {
  std::lock_guard lock(windows_mutex_);
  std::vector<ShellWindow> out;
  // Each handle takes a shared pointer to this core, so the core must already be owned by a
  // shared_ptr, as build_shell makes it.
  for (const auto& w : windows_) out.emplace_back(shared_from_this(), w.id, w.label);
  return out;
}

std::optional<ShellWindow> ShellCore::find_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  for (const auto& w : windows_)
    if (w.label == label) return ShellWindow(shared_from_this(), w.id, w.label);
  return std::nullopt;
}

bool ShellCore::has_window(WindowId id) {
  std::lock_guard lock(windows_mutex_);
  return std::ranges::any_of(windows_, [&](const WindowEntry& w) { return w.id == id; });
}

std::string ShellCore::label_of(WindowId id) {
  std::lock_guard lock(windows_mutex_);
  for (const auto& w : windows_)
    if (w.id == id) return w.label;
  // An unknown id gives an empty label, and handle_call passes that label on to the gate.
  return {};
}

void ShellCore::add_listener(WindowId id, WindowEventListener listener) {
  std::lock_guard lock(windows_mutex_);
  for (auto& w : windows_)
    if (w.id == id) w.listeners.push_back(std::move(listener));
}

void ShellCore::stop() {
  {
    std::lock_guard lock(calls_mutex_);
    if (stopped_) return;
    stopped_ = true;
    // Wakes every on_main caller, which then sees stopped_ and returns the stopped error instead
    // of waiting for a task that may never run.
    calls_cv_.notify_all();
  }
  // The workers are joined before the plug-ins and state are dropped, so no command body that is
  // still running can reach them.
  workers_.stop();
  // Plug-ins, state and listeners may hold handles to this core; dropping
  // them here ends those cycles. Drop hooks run now, in list order.
  std::vector<ShellPlugin> dropped_plugins = std::move(plugins);
  // The moved-from vector is cleared so that it is known to be empty before the drop hooks run.
  plugins.clear();
  dropped_plugins.clear();
  listeners.clear();
  state.clear();
  {
    std::lock_guard lock(windows_mutex_);
    windows_.clear();
  }
  app_setup = nullptr;
  app_commands = nullptr;
  page_load.reset();
  uri_schemes.clear();
  // The core detaches itself before the runtime is destroyed, so the runtime cannot call back into
  // this half-stopped core.
  if (runtime) runtime->set_host(nullptr);
  runtime.reset();
}

void ShellCore::send_run_event(const RunEvent& event) {
  const ShellHandle handle(shared_from_this());
  // Order: the plug-ins in list order, then the builder's listeners, then the run callback if one
  // is set.
  for (auto& plugin : plugins) plugin.on_event(handle, event);
  for (auto& listener : listeners) listener(handle, event);
  if (callback_ && *callback_) (*callback_)(handle, event);
}

void ShellCore::request_exit(int exit_code) {
  // Only the first request counts; a later exit code is ignored and no second exit_requested event
  // is sent.
  if (exiting_) return;
  exiting_ = true;
  send_run_event(RunEvent{RunEventKind::exit_requested, exit_code});
  // The event goes out before quit, so listeners see exit_requested while the loop still runs.
  runtime->quit(exit_code);
}

namespace {

Result<std::string> resolve_window_url(const WindowUrl& url, const FrontEndSource& front_end) {
  // The base of application paths: the front-end address, or the shell's
  // own protocol for a front-end folder.
  url::Url base;
  if (const auto* address = std::get_if<url::Url>(&front_end)) {
    base = *address;
  } else {
    // A front-end folder has no address of its own, so paths resolve against the shell's own
    // protocol host over http.
    auto own = url::parse_url("http://" + std::string(bridge::kShellProtocolHost) + "/");
    if (!own) return own.error();
    base = std::move(own).value();
  }
  // An absolute window address is used as it stands, whatever the front end is.
  if (const auto* absolute = std::get_if<url::Url>(&url)) return absolute->serialize();
  const std::string& path = std::get<AppPath>(url).path;
  // Exactly "index.html" stands for the front-end address itself.
  if (path == "index.html") return base.serialize();
  // Ordinary relative resolution: "pages/about.html" against a base whose path ends in "/app/"
  // gives that base followed by "pages/about.html".
  auto joined = url::parse_url(path, &base);
  if (!joined) return make_error("The window address \"" + path + "\" cannot be resolved.");
  return joined->serialize();
}

}  // namespace

Result<void> ShellCore::create_configured_window(const MainWindowSpec& spec) {
  const ShellConfig& config = context.shell_config;
  runtime::WindowOptions o;
  o.label = spec.label;
  auto url = resolve_window_url(spec.url, config.front_end);
  if (!url) return url.error();
  o.url = std::move(url).value();
  o.title = spec.title;
  o.user_agent = spec.user_agent;
  o.width = spec.width;
  o.height = spec.height;
  o.min_width = spec.min_width;
  o.min_height = spec.min_height;
  o.max_width = spec.max_width;
  o.max_height = spec.max_height;
  o.x = spec.x;
  o.y = spec.y;
  o.center = spec.center;
  o.decorations = spec.decorations;
  o.resizable = spec.resizable;
  o.maximizable = spec.maximizable;
  o.minimizable = spec.minimizable;
  o.closable = spec.closable;
  o.visible = spec.visible;
  o.focus = spec.focus;
  o.maximized = spec.maximized;
  o.fullscreen = spec.fullscreen;
  o.transparent = spec.transparent;
  o.always_on_top = spec.always_on_top;
  o.always_on_bottom = spec.always_on_bottom;
  o.skip_taskbar = spec.skip_taskbar;
  o.shadow = spec.shadow;
  // Developer tools stay off unless the spec turns them on.
  o.devtools = spec.devtools.value_or(false);
  o.zoom_hotkeys_enabled = spec.zoom_hotkeys_enabled;
  o.general_autofill_enabled = spec.general_autofill_enabled;
  o.incognito = spec.incognito;
  if (spec.background_color) {
    const Color& c = *spec.background_color;
    o.background_color = runtime::Rgba{c.r, c.g, c.b, c.a};
  }
  if (context.default_window_icon) {
    const IconImage& icon = *context.default_window_icon;
    o.icon = runtime::IconPixels{icon.rgba, icon.width, icon.height};
  }
  if (spec.data_directory) {
    o.data_directory = *spec.data_directory;
  } else {
    auto base = os::local_data_dir();
    if (!base) return base.error();
    // Without a directory in the spec, each app gets a folder named after its identifier under the
    // platform's local data directory.
    o.data_directory = *base / config.identifier;
  }
  o.browser_arguments =
      spec.additional_browser_args.value_or(std::string(kDefaultBrowserArguments));

  // The bridge object first (all frames), the bootstrap with the key (main
  // frame only), the core and the drag regions, the plug-ins' scripts, and
  // last the application's global API scripts.
  o.init_scripts.push_back({std::string(bridge::scripts::kBridgeObject), false});
  // The flag marks the script as main-frame only: the bootstrap carries the invoke key, so child
  // frames do not receive it.
  o.init_scripts.push_back({bootstrap_script, true});
  o.init_scripts.push_back({std::string(bridge::scripts::kCore), false});
  o.init_scripts.push_back({std::string(bridge::scripts::kDragRegion), false});
  for (const auto& plugin : plugins) {
    if (auto script = plugin.initialization_script_with_frame())
      o.init_scripts.push_back({script->source, script->main_frame_only});
  }
  if (config.global_api_injected && context.global_api_scripts) {
    for (std::string_view script : context.global_api_scripts->scripts)
      o.init_scripts.push_back({std::string(script), false});
  }
  o.bridge_scheme = std::string(bridge::kBridgeScheme);
  o.max_bridge_body = bridge::kMaxBridgeMessageBytes;

  // The window is registered only after the runtime has created it, so a failed creation leaves no
  // entry.
  auto id = runtime->create_window(o);
  if (!id) return id.error();
  {
    std::lock_guard lock(windows_mutex_);
    windows_.push_back({*id, spec.label, {}});
  }
  const ShellWindow window(shared_from_this(), *id, spec.label);
  // Every plug-in sees window_created before any plug-in sees webview_created.
  for (auto& plugin : plugins) plugin.window_created(window);
  for (auto& plugin : plugins) plugin.webview_created(window);
  return {};
}

Result<void> ShellCore::start_loop() {
  for (const MainWindowSpec& spec : context.shell_config.windows) {
    // Specs marked not to be created are skipped. The first window that fails to be created ends
    // the start, and later windows are not created.
    if (!spec.create) continue;
    if (auto created = create_configured_window(spec); !created) return created;
  }
  if (context.asset_provider) setup_assets(*context.asset_provider);
  // The app's setup hook runs after the configured windows exist and the assets are set up; ready
  // is sent only if the hook succeeds.
  if (auto ok = app_setup(ShellHandle(shared_from_this())); !ok) return ok;
  send_run_event(RunEvent{RunEventKind::ready, 0});
  return {};
}

void ShellCore::fail_fatally(const FatalFailure& failure) {
  // Only the first fatal failure is reported; later ones, while the loop winds down, are ignored.
  if (failed_) return;
  failed_ = true;
  os::write_fatal_report("main", failure.message, failure.location);
  // After stop the runtime may be gone; then only the report is written.
  if (runtime) runtime->quit(101);
}

void ShellCore::guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const FatalFailure& failure) {
    fail_fatally(failure);
  }
}

int ShellCore::run_loop(const RunCallback& callback) {
  // Only the address is kept, so callback must stay alive until run_loop returns; it is cleared on
  // both paths below.
  callback_ = &callback;
  // The closure runs once the loop has started. A setup error becomes a fatal failure, so the
  // process ends with 101 instead of running on without its windows.
  const int code = runtime->run([this] {
    guarded([this] {
      if (auto started = start_loop(); !started) {
        fail_fatally(FatalFailure{"Failed to setup app: " + started.error().description,
                                  std::source_location::current()});
      }
    });
  });
  // A fatal failure ends the process with 101 and no exit event.
  if (failed_) {
    callback_ = nullptr;
    return 101;
  }
  // exit is sent only on a normal end, with the runtime's exit code.
  send_run_event(RunEvent{RunEventKind::exit, code});
  callback_ = nullptr;
  return code;
}

void ShellCore::on_window_event(WindowId id, const WindowEvent& event) {
  // All three runtime callbacks go through guarded, so a FatalFailure thrown by a listener, the
  // gate or a handler quits the loop instead of escaping into the runtime.
  guarded([&] { window_event(id, event); });
}

void ShellCore::on_bridge_http(runtime::BridgeHttpRequest request,
                               runtime::BridgeResponder respond) {
  guarded([&] { bridge_http(std::move(request), std::move(respond)); });
}

void ShellCore::on_bridge_message(runtime::BridgeMessage message) {
  guarded([&] { bridge_message(std::move(message)); });
}

void ShellCore::window_event(WindowId id, const WindowEvent& event) {
  std::vector<WindowEventListener> to_call;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = std::ranges::find(windows_, id, &WindowEntry::id);
    // Events for windows that the shell no longer tracks are ignored.
    if (it == windows_.end()) return;
    // The listeners are copied and called outside the lock, so a listener may add listeners or
    // query windows without deadlocking on windows_mutex_; a listener added during this event
    // first sees the next one.
    to_call = it->listeners;
  }
  for (auto& listener : to_call) listener(event);

  switch (event.kind) {
    case WindowEventKind::close_requested:
      // Nothing keeps a window open: once the listeners have seen the
      // request, the window goes.
      (void)runtime->request(id, runtime::WindowRequest::of(runtime::WindowRequest::Kind::destroy));
      // The result of the destroy request is ignored; the destroyed event that follows removes the
      // entry.
      break;
    case WindowEventKind::destroyed: {
      bool none_left = false;
      {
        std::lock_guard lock(windows_mutex_);
        std::erase_if(windows_, [&](const WindowEntry& w) { return w.id == id; });
        none_left = windows_.empty();
      }
      // Losing the last window asks to exit with code 0; request_exit ignores this if an exit is
      // already under way.
      if (none_left) request_exit(0);
      break;
    }
    default:
      break;
  }
}

void ShellCore::bridge_http(runtime::BridgeHttpRequest request, runtime::BridgeResponder respond) {
  // The reader produces either a response to send at once or a call for the gate to judge.
  auto reading = bridge::read_http_request(request);
  if (auto* immediate = std::get_if<runtime::BridgeHttpResponse>(&reading)) {
    respond(std::move(*immediate));
    return;
  }
  const bool taken = handle_call(
      request.window, std::get<bridge::BridgeCall>(reading),
      [respond](bridge::BridgeReply reply) { respond(bridge::to_http_response(reply)); });
  // A dropped request is ended at once: held open, it would keep its body
  // and the engine's load alive until the web view goes.
  if (!taken) respond(runtime::BridgeHttpResponse::none());
}

void ShellCore::bridge_message(runtime::BridgeMessage message) {
  auto call = bridge::read_channel_message(message);
  if (!call) return;  // without its callback ids it cannot be answered
  const WindowId window = message.window;
  // A reply may arrive after the shell has stopped; the weak pointer then finds no core or
  // runtime, and the reply is dropped.
  std::weak_ptr<ShellCore> weak = weak_from_this();
  handle_call(
      window, *call,
      [weak, window, callback = call->callback, error = call->error](bridge::BridgeReply reply) {
        if (auto core = weak.lock(); core && core->runtime) {
          core->runtime->evaluate_script(window,
                                         bridge::to_callback_script(reply, callback, error));
        }
      });
}

bool ShellCore::handle_call(WindowId window, const bridge::BridgeCall& call,
                            std::function<void(bridge::BridgeReply)> reply) {
  const std::string label = label_of(window);
  // The window's label fills both label fields of the gate inputs.
  const bridge::GateInputs inputs{invoke_key,      &local_rules, &context.command_authority,
                                  &authority_lock, label,        label};
  bridge::GateDecision decision = bridge::judge_bridge_call(inputs, call);
  // A dropped call returns false and reply is never called; bridge_http then ends the request, and
  // bridge_message lets it go.
  if (std::holds_alternative<bridge::DropRequest>(decision)) return false;
  if (auto* refused = std::get_if<bridge::RefuseRequest>(&decision)) {
    reply(bridge::BridgeReply::error_message(refused->text));
    // A refusal is answered at once with the gate's text, and the call counts as taken.
    return true;
  }
  auto& dispatch = std::get<bridge::DispatchRequest>(decision);

  // Replies reach the page from the main thread, whichever thread answers.
  std::weak_ptr<ShellCore> weak = weak_from_this();
  // The responder holds only a weak pointer, so an answer that comes after the core is gone is
  // dropped; off the main thread the reply is moved into a posted task.
  InvokeResponder responder([weak, reply = std::move(reply)](bridge::BridgeReply r) {
    auto core = weak.lock();
    if (!core || !core->runtime) return;
    if (core->runtime->is_main_thread()) {
      reply(std::move(r));
    } else {
      core->runtime->post([reply, r = std::move(r)] { reply(r); });
    }
  });
  Invoke invoke{dispatch.command, call.body, ShellWindow(shared_from_this(), window, label),
                std::move(dispatch.grants), responder};

  if (!dispatch.plugin) {
    // With no plug-in named, the app's handler receives the command, and a refusal names the whole
    // command key.
    if (!app_commands(invoke)) responder.reject(bridge::command_not_found(call.command_key));
    return true;
  }
  // The first plug-in with that name is used; add_plugin keeps names unique.
  auto plugin = std::ranges::find(plugins, *dispatch.plugin, &ShellPlugin::name);
  if (plugin == plugins.end()) {
    responder.reject(bridge::plugin_not_found(*dispatch.plugin));
    return true;
  }
  // Here the not-found message names only the command part, without the plug-in.
  if (!plugin->on_command(invoke)) responder.reject(bridge::command_not_found(dispatch.command));
  return true;
}

// ------------------------------------------------------- handles, windows

const ShellConfig& ShellHandle::config() const { return core_->context.shell_config; }
const AppContext& ShellHandle::context() const { return core_->context; }
StateMap& ShellHandle::state_map() const { return core_->state; }
std::vector<ShellWindow> ShellHandle::windows() const { return core_->windows(); }

std::vector<runtime::Monitor> ShellHandle::monitors() const {
  auto result = core_->on_main<Result<std::vector<runtime::Monitor>>>(
      [core = core_.get()]() -> Result<std::vector<runtime::Monitor>> {
        return core->runtime->monitors();
      });
  // Any error, including a stopped shell, yields an empty list rather than a failure.
  return result ? std::move(result).value() : std::vector<runtime::Monitor>{};
}

runtime::Runtime* ShellHandle::runtime() const { return core_->runtime.get(); }

void ShellHandle::post(std::function<void()> task) const {
  // Before the runtime exists, or after stop, the task is dropped silently.
  if (!core_->runtime) return;
  std::weak_ptr<ShellCore> weak = core_;
  core_->runtime->post([weak, task = std::move(task)] {
    // A task still queued when the core goes away is skipped. One that runs does so under guarded,
    // so a fatal failure in it ends the loop.
    if (auto core = weak.lock()) core->guarded(task);
  });
}
bool ShellHandle::is_main_thread() const {
  return core_->runtime && core_->runtime->is_main_thread();
}
void ShellHandle::run_async(std::function<void()> task) const { core_->run_async(std::move(task)); }

void ShellHandle::exit(int exit_code) const {
  std::weak_ptr<ShellCore> weak = core_;
  auto ask = [weak, exit_code] {
    // The runtime is checked because stop may already have reset it.
    if (auto core = weak.lock(); core && core->runtime) core->request_exit(exit_code);
  };
  if (is_main_thread()) {
    // On the main thread the request is made at once, so the exit_requested event fires before
    // exit returns.
    ask();
  } else {
    post(ask);
  }
}

namespace {

template <class T>
Result<T> query(ShellCore& core, WindowId id, Result<T> (runtime::Runtime::*method)(WindowId)) {
  return core.on_main<Result<T>>([&core, id, method]() -> Result<T> {
    // The window is checked on the main thread right before the runtime call, so a window closed
    // since the handle was made gives an error instead of reaching the runtime with a stale id.
    if (!core.has_window(id)) return make_error("The window is closed.");
    return (core.runtime.get()->*method)(id);
  });
}

}  // namespace

Result<runtime::PhysicalSize> ShellWindow::inner_size() const {
  return query(*core_, id_, &runtime::Runtime::inner_size);
}
Result<runtime::PhysicalPosition> ShellWindow::outer_position() const {
  return query(*core_, id_, &runtime::Runtime::outer_position);
}
Result<bool> ShellWindow::is_maximized() const {
  return query(*core_, id_, &runtime::Runtime::is_maximized);
}
Result<bool> ShellWindow::is_minimized() const {
  return query(*core_, id_, &runtime::Runtime::is_minimized);
}
Result<bool> ShellWindow::is_visible() const {
  return query(*core_, id_, &runtime::Runtime::is_visible);
}
Result<bool> ShellWindow::is_decorated() const {
  return query(*core_, id_, &runtime::Runtime::is_decorated);
}
Result<bool> ShellWindow::is_fullscreen() const {
  return query(*core_, id_, &runtime::Runtime::is_fullscreen);
}
std::vector<runtime::Monitor> ShellWindow::monitors() const { return shell().monitors(); }

void ShellWindow::on_event(WindowEventListener listener) const {
  core_->add_listener(id_, std::move(listener));
}

std::optional<ShellWindow> find_window(const ShellHandle& shell, std::string_view label) {
  return shell.core().find_window(label);
}

Result<void> send_window_request(const ShellWindow& window, const runtime::WindowRequest& request) {
  ShellCore& core = window.shell().core();
  const WindowId id = window.id();
  return core.on_main<Result<void>>([&core, id, request]() -> Result<void> {
    if (!core.has_window(id)) return make_error("The window is closed.");
    return core.runtime->request(id, request);
  });
}

void release_window(std::optional<ShellWindow>& window) { window.reset(); }

// ------------------------------------------------------------ the builder

ShellBuilder new_shell_builder() {
  ShellBuilder builder;
  // Each builder gets its own invoke key, and the bootstrap script is rendered with that key
  // before any window exists.
  builder.invoke_key = bridge::make_invoke_key();
  builder.bootstrap_script = bridge::render_shell_bootstrap(builder.invoke_key);
  return builder;
}

ShellApp::ShellApp(std::shared_ptr<ShellCore> core) : core_(std::move(core)) {}
ShellApp::ShellApp(ShellApp&&) noexcept = default;
ShellApp& ShellApp::operator=(ShellApp&&) noexcept = default;
ShellApp::~ShellApp() {
  // A moved-from app has no core and does nothing.
  if (core_) core_->stop();
}
ShellHandle ShellApp::handle() const { return ShellHandle(core_); }

Result<ShellApp> build_shell(ShellBuilder builder, AppContext context,
                             std::unique_ptr<runtime::Runtime> runtime) {
  if (!runtime) return make_error("The shell needs a windowing backend.");
  auto core = std::make_shared<ShellCore>();
  core->context = std::move(context);
  core->invoke_key = std::move(builder.invoke_key);
  core->bootstrap_script = std::move(builder.bootstrap_script);
  core->app_setup = std::move(builder.setup);
  core->app_commands = std::move(builder.command_handler);
  core->page_load = std::move(builder.page_load);
  core->listeners = std::move(builder.event_listeners);
  core->uri_schemes = std::move(builder.uri_scheme_handlers);
  core->state = std::move(builder.managed_state);
  core->runtime = std::move(runtime);
  // The runtime gets a plain pointer; stop clears it before the runtime is destroyed.
  core->runtime->set_host(core.get());

  // The shell's own plug-in comes first; the builder's keep their order.
  core->plugins.push_back(make_window_plugin());
  for (auto& plugin : builder.plugins) core->plugins.push_back(std::move(plugin));

  auto& rules = core->local_rules;
  // The gate's local rules learn the front-end address only when it is a URL, then every custom
  // scheme of the app and the plug-ins; a scheme registered twice is listed twice.
  if (const auto* front = std::get_if<url::Url>(&core->context.shell_config.front_end))
    rules.front_end = *front;
  for (const auto& [scheme, handler] : core->uri_schemes) rules.custom_schemes.push_back(scheme);
  for (const auto& plugin : core->plugins)
    for (const auto& [scheme, handler] : plugin.uri_scheme_handlers())
      rules.custom_schemes.push_back(scheme);

  // The app is made before the plug-ins are initialized, so when one fails and the error is
  // returned, the app's destructor stops the core and drops every plug-in, running their drop
  // hooks.
  ShellApp app(core);
  const ShellHandle handle(core);
  for (auto& plugin : core->plugins) {
    // Initialization goes in list order and stops at the first failure; later plug-ins are never
    // set up.
    if (auto ok = plugin.initialize(handle); !ok) return ok.error();
  }
  return app;
}

int run_event_loop(ShellApp& app, const RunCallback& callback) {
  return app.handle().core().run_loop(callback);
}

void run_shell(ShellApp app, const RunCallback& callback) {
  const int code = run_event_loop(app, callback);
  // stop runs before exit_process, so drop hooks, state and the runtime are released first.
  app.handle().core().stop();
  os::exit_process(code);
}

}  // namespace kabuk::app
