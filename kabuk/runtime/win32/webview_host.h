// Hosts one WebView2 web view in a window: loads the runtime's loader,
// creates the environment and the controller (waiting for both in a nested
// message loop, so that creation returns a real result), applies the
// settings, page scripts and bridge endpoint, and turns the runtime's
// web-resource and web-message events into bridge requests.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "kabuk/base/result.h"
#include "kabuk/runtime/runtime.h"
#include "kabuk/runtime/win32/com.h"
#include "kabuk/runtime/win32/webview2_abi.h"

namespace kabuk::runtime::win32 {

// WebView2Loader.dll, loaded once: from beside the executable, else from the
// safe default folders (never from the current directory).
class Loader {
 public:
  ~Loader();
  Result<wv2::CreateEnvironmentWithOptions> entry();

 private:
  HMODULE module_ = nullptr;
  wv2::CreateEnvironmentWithOptions entry_ = nullptr;
};

struct WebViewEvents {
  // A request to the bridge endpoint; the window field is left 0.
  std::function<void(BridgeHttpRequest, BridgeResponder)> on_http;
  // A text message over the web view's message channel; window left 0.
  std::function<void(BridgeMessage)> on_message;
};

class WebViewHost {
 public:
  // Creates the web view as a child of parent, at bounds (client
  // coordinates). Fails with a description when the runtime is missing or
  // refuses.
  static Result<std::unique_ptr<WebViewHost>> create(Loader& loader, HWND parent,
                                                     const RECT& bounds,
                                                     const WindowOptions& options,
                                                     WebViewEvents events);
  ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  void set_bounds(const RECT& bounds);
  void set_visible(bool visible);
  void notify_moved();
  void focus();
  void evaluate(const std::string& script);
  // Detaches the event handlers and closes the controller; idempotent.
  void close();

 private:
  WebViewHost() = default;
  void on_resource_requested(wv2::WebResourceRequestedArgs* args);
  void on_message_received(wv2::WebView* sender, wv2::WebMessageReceivedArgs* args);

  WebViewEvents events_;
  std::wstring endpoint_prefix_;  // "http://ipc.localhost/"
  std::size_t max_bridge_body_ = 0;
  Com<wv2::Environment> environment_;
  Com<wv2::Controller> controller_;
  Com<wv2::WebView> web_view_;
  EventRegistrationToken resource_token_{};
  EventRegistrationToken message_token_{};
  bool handlers_attached_ = false;
};

// The source text injected for a script: a main-frame-only script is wrapped
// in `if (window === window.top) { ... }`, since the runtime runs every
// document-creation script in all frames.
std::string injected_source(const InitScript& script);

}  // namespace kabuk::runtime::win32
