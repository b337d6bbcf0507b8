/*
 * Hosts one Microsoft Edge WebView2 view inside a window and bridges its page to the shell. Loader
 * loads WebView2Loader.dll and resolves its creation export once, keeping the module for its own
 * lifetime. WebViewHost::create then goes through environment, controller, settings, page scripts,
 * bridge handlers and navigation strictly in order, pumping the thread's messages after each
 * asynchronous step until the runtime's completion callback marks shared state done. Afterwards,
 * requests under the bridge endpoint become BridgeHttpRequest values answered through a
 * PendingResponse that holds the runtime's deferral, and text web messages become BridgeMessage
 * values. close(), also run by the destructor, detaches both handlers and releases the runtime
 * objects.
 */
#include "kabuk/runtime/win32/webview_host.h"

#include <shlwapi.h>

#include <cstdio>
#include <utility>

namespace kabuk::runtime::win32 {

namespace {

// Handles the runtime's calls for the browser arguments of the environment.
class EnvironmentOptionsImpl final
    : public ComObject<EnvironmentOptionsImpl, wv2::EnvironmentOptions> {
 public:
  // Only the browser arguments come from the host; the language is left unset and the other fields
  // start at their defaults below.
  explicit EnvironmentOptionsImpl(std::wstring arguments) : arguments_(std::move(arguments)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return get(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return put(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return get(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return put(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return get(version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return put(version_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    // Rejecting a null out-pointer with E_POINTER, as get does, keeps the getters from writing
    // through it.
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  // An empty value is "not set": the runtime gets null, as from its own helper.
  static HRESULT get(const std::wstring& s, LPWSTR* value) {
    // *value is nulled before any other work, so every return leaves it either null or a fresh
    // copy, never a stale pointer the runtime might free.
    if (!value) return E_POINTER;
    *value = nullptr;
    if (s.empty()) return S_OK;
    *value = co_string(s);
    // A null copy from co_string is reported as E_OUTOFMEMORY rather than as an unset value.
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT put(std::wstring& s, LPCWSTR value) {
    // A null value from the runtime resets the field to empty, which get then reports as not set.
    s = value ? value : L"";
    return S_OK;
  }

  std::wstring arguments_;
  std::wstring language_;
  // The oldest runtime whose interfaces the host needs.
  std::wstring version_ = L"86.0.616.0";
  // Single sign-on stays off unless the runtime sets it through the put above.
  BOOL single_sign_on_ = FALSE;
};

// Formats the code as eight uppercase hex digits, e.g. E_POINTER gives "0x80004003". The cast to
// unsigned long prints a negative HRESULT as its bit pattern.
std::string hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
  return buf;
}

Error runtime_failure(HRESULT hr, const char* step) {
  // A missing runtime gets its own message. Any other code is spliced in with step, e.g. "could
  // not create its environment (error 0x80004003)."
  if (hr == wv2::kRuntimeNotFound)
    return make_error(
        "The Microsoft Edge WebView2 Runtime is needed, but it is not installed on this computer.");
  return make_error(std::string("The Microsoft Edge WebView2 Runtime could not ") + step +
                    " (error " + hex(hr) + ").");
}

Error quit_while_starting() {
  return make_error("The program was asked to quit while the web view started.");
}

// Runs the thread's messages until done() holds. Returns false when the loop
// was asked to quit meanwhile; the quit request is queued again for the
// outer loop.
bool pump_until(const std::function<bool()>& done) {
  MSG msg;
  // done() is checked before each wait, so a completion already recorded returns at once without
  // taking a message.
  while (!done()) {
    // GetMessageW returns 0 for WM_QUIT and -1 on error. Either ends the wait, and create reports
    // both as a quit.
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT has been taken off the queue here, so it is posted again with its exit code for
      // the outer loop to see.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (got < 0) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

// The stream's bytes, at most limit of them: false (and nothing kept) when
// it holds more.
bool read_stream(IStream* stream, std::size_t limit, std::string& out) {
  out.clear();
  if (!stream) return true;
  LARGE_INTEGER zero{};
  // Rewinds first, because the stream's position is not known to be at the start. The seek's
  // result is ignored.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  char buf[65536];
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(buf, sizeof buf, &got);
    // Compares against the room left, which cannot underflow because out never exceeds limit. With
    // limit 100000, a first read of 65536 fits, then a second read of 65536 exceeds the 34464
    // left, so everything is discarded.
    if (got > limit - out.size()) {
      // Swapping with an empty string releases the buffer's memory, which clear alone would keep.
      std::string().swap(out);
      return false;
    }
    out.append(buf, got);
    // Bytes from a last short read are appended before stopping on failure, a zero count or
    // S_FALSE.
    if (FAILED(hr) || got == 0 || hr == S_FALSE) break;
  }
  return true;
}

// Codes not listed get an empty phrase; the status itself is still sent.
const wchar_t* reason_phrase(int status) {
  switch (status) {
    case 200:
      return L"OK";
    case 204:
      return L"No Content";
    case 400:
      return L"Bad Request";
    case 403:
      return L"Forbidden";
    case 404:
      return L"Not Found";
    case 500:
      return L"Internal Server Error";
    default:
      return L"";
  }
}

// One pending web-resource request: the runtime holds it open through the
// deferral until the shell answers. Answered at most once; a request whose
// responder is dropped unanswered is never completed, so nothing is sent on
// to the network in its place.
struct PendingResponse {
  // Kept because only the environment can create the response object.
  Com<wv2::Environment> environment;
  Com<wv2::WebResourceRequestedArgs> args;
  Com<wv2::Deferral> deferral;

  void answer(const BridgeHttpResponse& response) {
    // args is cleared once finish has run, so any later call returns here and a request is
    // answered at most once.
    if (!args) return;
    // A dropped request still gets a response, or the runtime would send it
    // on to the network: one without a body and without the CORS headers,
    // which the page's cross-origin fetch cannot read (it fails as a network
    // error).
    if (response.unanswered) return finish(403, L"");
    // Stays null for an empty body, so the reply carries no content stream.
    Com<IStream> body;
    if (!response.body.empty())
      body =
          Com<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                                static_cast<UINT>(response.body.size())));
    std::wstring headers;
    for (const auto& [name, value] : response.headers) {
      // The separator goes only between entries, e.g. {"A","1"},{"B","2"} gives "A: 1\nB: 2".
      if (!headers.empty()) headers += L'\n';
      headers += widen(name) + L": " + widen(value);
    }
    finish(response.status, headers, body.get());
  }

 private:
  void finish(int status, const std::wstring& headers, IStream* body = nullptr) {
    Com<wv2::WebResourceResponse> reply;
    // If the response cannot be created, no reply is set, but the deferral is still completed
    // below so the request does not stay open.
    if (SUCCEEDED(environment->CreateWebResourceResponse(body, status, reason_phrase(status),
                                                         headers.c_str(), reply.put())))
      args->put_Response(reply.get());
    // The deferral is null when GetDeferral failed, and then nothing is completed.
    if (deferral) deferral->Complete();
    // Dropping both references marks the request answered and releases the runtime's objects.
    args = {};
    deferral = {};
  }
};

}  // namespace

Loader::~Loader() {
  // entry_ points into this module, so it is invalid after this call.
  if (module_) FreeLibrary(module_);
}

Result<wv2::CreateEnvironmentWithOptions> Loader::entry() {
  // After the first success, the module and export are not looked up again.
  if (entry_) return entry_;
  if (!module_) {
    wchar_t exe[MAX_PATH];
    // A return of MAX_PATH means the path was cut short, so only n < MAX_PATH gives a usable path.
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      std::wstring path(exe, n);
      // Keeps the directory and its trailing separator, e.g. C:\app\kabuk.exe becomes C:\app\.
      // With no separator, npos + 1 wraps to 0 and the path is empty.
      path.resize(path.find_last_of(L"\\/") + 1);
      module_ =
          LoadLibraryExW((path + wv2::kLoaderDll).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    if (!module_)
      module_ = LoadLibraryExW(wv2::kLoaderDll, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!module_)
      return make_error(
          "The Microsoft Edge WebView2 Runtime is needed, but its loader WebView2Loader.dll could "
          "not be loaded.");
  }
  // The cast goes through void*, because GetProcAddress returns FARPROC, a different
  // function-pointer type.
  entry_ = reinterpret_cast<wv2::CreateEnvironmentWithOptions>(
      reinterpret_cast<void*>(GetProcAddress(module_, wv2::kCreateEnvironmentExport)));
  // The module stays loaded when the export is missing, so a later call only repeats the lookup.
  if (!entry_)
    return make_error(
        "The Microsoft Edge WebView2 Runtime is needed, but WebView2Loader.dll lacks " +
        std::string(wv2::kCreateEnvironmentExport) + ".");
  return entry_;
}

std::string injected_source(const InitScript& script) {
  // The newlines around the source keep a trailing line comment in it from hiding the closing
  // brace, e.g. "x()" becomes "if (window === window.top) {\nx()\n}\n".
  if (!script.main_frame_only) return script.source;
  return "if (window === window.top) {\n" + script.source + "\n}\n";
}

Result<std::unique_ptr<WebViewHost>> WebViewHost::create(Loader& loader, HWND parent,
                                                         const RECT& bounds,
                                                         const WindowOptions& options,
                                                         WebViewEvents events) {
  auto create_environment = loader.entry();
  if (!create_environment) return create_environment.error();
  // Built before any runtime call so that the bridge handlers can capture its address. An early
  // error return destroys it, which runs close().
  std::unique_ptr<WebViewHost> host(new WebViewHost());
  host->events_ = std::move(events);
  host->endpoint_prefix_ = L"http://" + widen(options.bridge_scheme) + L".localhost/";
  host->max_bridge_body_ = options.max_bridge_body;

  // 1. The environment: profile folder and browser arguments. The runtime
  // answers later, on this thread; the shared state outlives an early return.
  struct Creation {
    bool done = false;
    HRESULT result = S_OK;
    Com<wv2::Environment> environment;
    Com<wv2::Controller> controller;
  };
  auto state = std::make_shared<Creation>();
  auto environment_done = Callback<wv2::EnvironmentCompleted, HRESULT, wv2::Environment*>::make(
      [state](HRESULT hr, wv2::Environment* environment) {
        state->result = hr;
        // share adds a reference of the host's own, because the runtime only lends environment for
        // the call.
        state->environment = Com<wv2::Environment>::share(environment);
        state->done = true;
        return S_OK;
      });
  auto environment_options = Com<wv2::EnvironmentOptions>::adopt(
      new EnvironmentOptionsImpl(widen(options.browser_arguments)));
  const std::wstring folder = options.data_directory.wstring();
  // With a null browser folder, the loader chooses the installed runtime itself.
  HRESULT hr = (*create_environment)(nullptr, folder.c_str(), environment_options.get(),
                                     environment_done.get());
  if (FAILED(hr)) return runtime_failure(hr, "create its environment");
  if (!pump_until([&] { return state->done; })) return quit_while_starting();
  // A success that brings no environment is reported with E_POINTER rather than accepted.
  if (FAILED(state->result) || !state->environment)
    return runtime_failure(FAILED(state->result) ? state->result : E_POINTER,
                           "create its environment");
  host->environment_ = state->environment;

  // 2. The controller on the window.
  state->done = false;
  // The same state serves this step because done was reset just above; without the reset, the pump
  // would return at once.
  auto controller_done = Callback<wv2::ControllerCompleted, HRESULT, wv2::Controller*>::make(
      [state](HRESULT hr, wv2::Controller* controller) {
        state->result = hr;
        state->controller = Com<wv2::Controller>::share(controller);
        state->done = true;
        return S_OK;
      });
  hr = host->environment_->CreateCoreWebView2Controller(parent, controller_done.get());
  if (FAILED(hr)) return runtime_failure(hr, "create the web view");
  if (!pump_until([&] { return state->done; })) return quit_while_starting();
  if (FAILED(state->result) || !state->controller)
    return runtime_failure(FAILED(state->result) ? state->result : E_POINTER,
                           "create the web view");
  host->controller_ = state->controller;
  // Any failure here is reported as E_NOINTERFACE, because the call's own code is not kept.
  if (FAILED(host->controller_->get_CoreWebView2(host->web_view_.put())) || !host->web_view_)
    return runtime_failure(E_NOINTERFACE, "hand out the web view");
  // The reference stays valid while host->web_view_ holds the object, which is until close().
  wv2::WebView& web = *host->web_view_.get();

  // 3. Settings. The runtime is never private here: the profile folder keeps
  // the pages' cookies and storage.
  Com<wv2::Settings> settings;
  if (SUCCEEDED(web.get_Settings(settings.put())) && settings) {
    // The results of the setting calls are ignored, so a setting the runtime refuses does not stop
    // creation.
    settings->put_AreDevToolsEnabled(options.devtools);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(options.zoom_hotkeys_enabled);
    settings->put_AreDefaultContextMenusEnabled(TRUE);
    // query yields nothing on runtimes without Settings4, and autofill is then left as the runtime
    // has it.
    if (auto settings4 = settings.query<wv2::Settings4>())
      settings4->put_IsGeneralAutofillEnabled(options.general_autofill_enabled);
    if (options.user_agent) {
      if (auto settings2 = settings.query<wv2::Settings2>())
        settings2->put_UserAgent(widen(*options.user_agent).c_str());
    }
  }
  if (options.background_color) {
    if (auto controller2 = host->controller_.query<wv2::Controller2>()) {
      const Rgba c = *options.background_color;
      // The runtime takes only fully opaque or fully transparent colours.
      controller2->put_DefaultBackgroundColor(
          wv2::Color{options.transparent ? BYTE(0) : BYTE(0xFF), c.r, c.g, c.b});
    }
  }

  // 4. Page scripts, in order; wait until the runtime has taken them all.
  struct Scripts {
    std::size_t pending = 0;
    HRESULT result = S_OK;
  };
  auto scripts = std::make_shared<Scripts>();
  // The counter starts at the script count, so with no scripts the pump below returns without
  // waiting.
  scripts->pending = options.init_scripts.size();
  auto script_added =
      Callback<wv2::AddScriptCompleted, HRESULT, LPCWSTR>::make([scripts](HRESULT hr, LPCWSTR) {
        if (FAILED(hr)) scripts->result = hr;
        // The guard keeps an unexpected extra completion from wrapping the unsigned counter.
        if (scripts->pending > 0) --scripts->pending;
        return S_OK;
      });
  for (const InitScript& script : options.init_scripts) {
    hr = web.AddScriptToExecuteOnDocumentCreated(widen(injected_source(script)).c_str(),
                                                 script_added.get());
    // After an early return, completions for scripts already added still find the counter, because
    // their callback holds the shared state.
    if (FAILED(hr)) return runtime_failure(hr, "take a page script");
  }
  if (!pump_until([&] { return scripts->pending == 0; })) return quit_while_starting();
  // Any failed completion fails creation; scripts->result holds the last failure recorded.
  if (FAILED(scripts->result)) return runtime_failure(scripts->result, "take a page script");

  // 5. The bridge: the endpoint's requests and the message channel.
  WebViewHost* self = host.get();
  hr = web.AddWebResourceRequestedFilter((host->endpoint_prefix_ + L"*").c_str(),
                                         wv2::ResourceContext::all);
  if (FAILED(hr)) return runtime_failure(hr, "serve the bridge endpoint");
  auto on_resource =
      Callback<wv2::WebResourceRequestedHandler, wv2::WebView*,
               wv2::WebResourceRequestedArgs*>::make([self](wv2::WebView*,
                                                            wv2::WebResourceRequestedArgs* args) {
        self->on_resource_requested(args);
        return S_OK;
      });
  auto on_message =
      Callback<wv2::WebMessageReceivedHandler, wv2::WebView*, wv2::WebMessageReceivedArgs*>::make(
          [self](wv2::WebView* sender, wv2::WebMessageReceivedArgs* args) {
            self->on_message_received(sender, args);
            return S_OK;
          });
  if (FAILED(hr = web.add_WebResourceRequested(on_resource.get(), &host->resource_token_)))
    return runtime_failure(hr, "serve the bridge endpoint");
  if (FAILED(hr = web.add_WebMessageReceived(on_message.get(), &host->message_token_))) {
    // Removed here because handlers_attached_ stays false on this path, and close() would
    // otherwise leave this handler attached.
    web.remove_WebResourceRequested(host->resource_token_);
    return runtime_failure(hr, "open the message channel");
  }
  // Set only once both handlers are registered, so close() removes both tokens or neither.
  host->handlers_attached_ = true;

  // 6. Take its place in the window and open the address.
  host->controller_->put_Bounds(bounds);
  host->controller_->put_IsVisible(TRUE);
  // Navigation comes after the handlers are attached, so requests from the first page already
  // reach them.
  if (FAILED(hr = web.Navigate(widen(options.url).c_str())))
    return runtime_failure(hr, "open the address");
  return host;
}

// Also runs when create returns an error, undoing whatever steps had succeeded.
WebViewHost::~WebViewHost() { close(); }

void WebViewHost::close() {
  // A second close finds every pointer null, so repeated calls do nothing.
  if (web_view_ && handlers_attached_) {
    web_view_->remove_WebResourceRequested(resource_token_);
    web_view_->remove_WebMessageReceived(message_token_);
  }
  handlers_attached_ = false;
  if (controller_) controller_->Close();
  web_view_ = {};
  controller_ = {};
  environment_ = {};
}

void WebViewHost::set_bounds(const RECT& bounds) {
  // Like the other setters below, this does nothing once close() has released the controller.
  if (controller_) controller_->put_Bounds(bounds);
}

void WebViewHost::set_visible(bool visible) {
  if (controller_) controller_->put_IsVisible(visible);
}

void WebViewHost::notify_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebViewHost::focus() {
  if (controller_) controller_->MoveFocus(wv2::MoveFocusReason::programmatic);
}

void WebViewHost::evaluate(const std::string& script) {
  if (!web_view_) return;
  // The completion handler does nothing, so the script's result and any failure are dropped.
  auto ignore = Callback<wv2::ExecuteScriptCompleted, HRESULT, LPCWSTR>::make({});
  web_view_->ExecuteScript(widen(script).c_str(), ignore.get());
}

void WebViewHost::on_resource_requested(wv2::WebResourceRequestedArgs* args) {
  Com<wv2::WebResourceRequest> request;
  // Without a request there is nothing to forward, and the runtime handles the event itself.
  if (!args || FAILED(args->get_Request(request.put())) || !request) return;
  LPWSTR uri = nullptr;
  request->get_Uri(&uri);
  BridgeHttpRequest out;
  out.url = take_co_string(uri);
  // The filter already limits the event to the endpoint; anything else is
  // left to the runtime.
  if (widen(out.url).rfind(endpoint_prefix_, 0) != 0) return;
  LPWSTR method = nullptr;
  request->get_Method(&method);
  out.method = take_co_string(method);
  Com<wv2::RequestHeaders> headers;
  Com<wv2::HeaderIterator> it;
  if (SUCCEEDED(request->get_Headers(headers.put())) && headers &&
      SUCCEEDED(headers->GetIterator(it.put())) && it) {
    BOOL has = FALSE;
    // Reads the current header and then advances; the loop ends when MoveNext fails or reports no
    // next header.
    while (SUCCEEDED(it->get_HasCurrentHeader(&has)) && has) {
      LPWSTR name = nullptr, value = nullptr;
      if (SUCCEEDED(it->GetCurrentHeader(&name, &value)))
        out.headers.emplace_back(take_co_string(name), take_co_string(value));
      BOOL next = FALSE;
      if (FAILED(it->MoveNext(&next)) || !next) break;
    }
  }
  Com<IStream> content;
  // If get_Content fails, the body stays empty and body_too_large stays false.
  if (SUCCEEDED(request->get_Content(content.put())))
    out.body_too_large = !read_stream(content.get(), max_bridge_body_, out.body);

  auto pending = std::make_shared<PendingResponse>();
  pending->environment = environment_;
  pending->args = Com<wv2::WebResourceRequestedArgs>::share(args);
  // The deferral is taken before the shell sees the request, so the runtime keeps it open past
  // this return.
  args->GetDeferral(pending->deferral.put());
  if (!events_.on_http) return;
  // The responder captures pending by shared_ptr, so the shell may answer after this method has
  // returned.
  events_.on_http(std::move(out),
                  [pending](BridgeHttpResponse response) { pending->answer(response); });
}

void WebViewHost::on_message_received(wv2::WebView* sender, wv2::WebMessageReceivedArgs* args) {
  LPWSTR text = nullptr;
  // Only text messages belong to the bridge; anything else is dropped.
  if (!args || FAILED(args->TryGetWebMessageAsString(&text)) || !text) return;
  BridgeMessage message;
  message.body = take_co_string(text);
  LPWSTR source = nullptr;
  // origin_url is the sender's current source address, left empty when it cannot be read.
  if (sender && SUCCEEDED(sender->get_Source(&source))) message.origin_url = take_co_string(source);
  if (events_.on_message) events_.on_message(std::move(message));
}

}  // namespace kabuk::runtime::win32
