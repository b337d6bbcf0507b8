// Our own declarations of the few COM interfaces of the Microsoft Edge
// WebView2 runtime that the web view host uses, written from the published
// interface identifiers and method orders (no SDK header is used).
//
// Each struct below is one COM interface: an abstract class whose virtual
// functions are its vtable slots in order, IUnknown's three first. Slots that
// the host never calls are declared without parameters (`unused_*`); only
// their position matters. Every method returns HRESULT and uses the COM
// calling convention; out strings are allocated with CoTaskMemAlloc and
// freed by the caller with CoTaskMemFree.
#pragma once

#include <eventtoken.h>
#include <objidl.h>
#include <unknwn.h>
#include <windows.h>

#include <cstdint>

namespace kabuk::runtime::wv2 {

// Declares one pure virtual slot that returns HRESULT and uses the COM calling convention. The
// variadic arguments become its parameter list, so an empty list (as in Close or Complete) gives a
// slot that takes only the implicit this pointer.
#define KABUK_WV2_METHOD(name, ...) virtual HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) = 0
// The unused_ prefix keeps a placeholder from clashing with a real method name. Nothing calls
// these slots, so their empty parameter lists never have to match the runtime's. Deleting one
// would move every later slot down by one, and each later call would land on the wrong runtime
// function.
#define KABUK_WV2_UNUSED(name) virtual HRESULT STDMETHODCALLTYPE unused_##name() = 0

// Four bytes in the order alpha, red, green, blue; passed by value.
struct Color {
  // Field order is the byte order the runtime reads. For example, {0xFF, r, g, b} is an opaque
  // colour; with a moved to the end, the 0xFF would be taken as blue.
  BYTE a, r, g, b;
};
// Any padding would change the size of a value passed by value to put_DefaultBackgroundColor, so
// the build stops if the four bytes stop being four.
static_assert(sizeof(Color) == 4);

// Which resources a web-resource filter covers; 0 is every kind.
enum class ResourceContext : std::int32_t { all = 0 };
// Only the value that focus() passes is named. The fixed 32-bit underlying type, as with
// ResourceContext above, keeps the parameter the width the slot expects.
enum class MoveFocusReason : std::int32_t { programmatic = 0 };

// HRESULT of a loader that finds no installed runtime.
inline constexpr HRESULT kRuntimeNotFound =
    HRESULT(0x80070002);  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)

// These forward declarations let the completion handlers and event handlers below name runtime
// interfaces in their Invoke parameters before those structs are defined further down.
struct Environment;
struct Controller;
struct WebView;
struct Settings;
struct WebResourceRequest;
struct WebResourceResponse;
struct WebResourceRequestedArgs;
struct WebMessageReceivedArgs;
struct RequestHeaders;
struct HeaderIterator;
struct Deferral;

// --- Interfaces the host implements and the runtime calls ---------------

// ICoreWebView2EnvironmentOptions
struct EnvironmentOptions : IUnknown {
  // The interface identifier for this exact slot layout. An object returned by QueryInterface for
  // it must offer these slots in this order, so the GUID and the layout change together or not at
  // all.
  static constexpr GUID kIid = {
      0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
  // The trailing numbers count slots from 0, with IUnknown's QueryInterface, AddRef and Release at
  // 0 to 2, so the first own method is 3. The runtime calls into this object, so all eight slots
  // are real methods and none is an unused placeholder.
  KABUK_WV2_METHOD(get_AdditionalBrowserArguments, LPWSTR* value);            // 3
  KABUK_WV2_METHOD(put_AdditionalBrowserArguments, LPCWSTR value);            // 4
  KABUK_WV2_METHOD(get_Language, LPWSTR* value);                              // 5
  KABUK_WV2_METHOD(put_Language, LPCWSTR value);                              // 6
  KABUK_WV2_METHOD(get_TargetCompatibleBrowserVersion, LPWSTR* value);        // 7
  KABUK_WV2_METHOD(put_TargetCompatibleBrowserVersion, LPCWSTR value);        // 8
  // BOOL is the four-byte Win32 integer, not bool, so the parameter keeps the width the runtime
  // passes.
  KABUK_WV2_METHOD(get_AllowSingleSignOnUsingOSPrimaryAccount, BOOL* allow);  // 9
  KABUK_WV2_METHOD(put_AllowSingleSignOnUsingOSPrimaryAccount, BOOL allow);   // 10
};

// ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler
struct EnvironmentCompleted : IUnknown {
  // The runtime calls this handler when environment creation finishes. The host treats either a
  // failed error or a null environment as failure.
  static constexpr GUID kIid = {
      0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
  // Invoke at slot 3 is the handler's only method beyond IUnknown.
  KABUK_WV2_METHOD(Invoke, HRESULT error, Environment* environment);  // 3
};

// ICoreWebView2CreateCoreWebView2ControllerCompletedHandler
struct ControllerCompleted : IUnknown {
  // The runtime calls this handler when the controller for a window is ready or has failed. The
  // outcome is in error, and the host checks the pointer as well.
  static constexpr GUID kIid = {
      0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
  KABUK_WV2_METHOD(Invoke, HRESULT error, Controller* controller);  // 3
};

// ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler
struct AddScriptCompleted : IUnknown {
  static constexpr GUID kIid = {
      0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
  // script_id names the script the runtime stored. The host's handler ignores it and only counts
  // completions.
  KABUK_WV2_METHOD(Invoke, HRESULT error, LPCWSTR script_id);  // 3
};

// ICoreWebView2ExecuteScriptCompletedHandler
struct ExecuteScriptCompleted : IUnknown {
  static constexpr GUID kIid = {
      0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
  // result_json carries the script's result as JSON text. The handler evaluate passes discards it.
  KABUK_WV2_METHOD(Invoke, HRESULT error, LPCWSTR result_json);  // 3
};

// ICoreWebView2WebResourceRequestedEventHandler
struct WebResourceRequestedHandler : IUnknown {
  static constexpr GUID kIid = {
      0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
  // sender is the web view raising the event, and args carry both the request and the means to
  // answer or defer it.
  KABUK_WV2_METHOD(Invoke, WebView* sender, WebResourceRequestedArgs* args);  // 3
};

// ICoreWebView2WebMessageReceivedEventHandler
struct WebMessageReceivedHandler : IUnknown {
  static constexpr GUID kIid = {
      0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
  // Each received web message arrives here with its sender, so the host can read the sender's
  // current address.
  KABUK_WV2_METHOD(Invoke, WebView* sender, WebMessageReceivedArgs* args);  // 3
};

// --- Interfaces the runtime implements and the host calls ---------------

// ICoreWebView2Environment
struct Environment : IUnknown {
  // The runtime object from which controllers and responses are made. The host keeps one reference
  // for its whole life.
  static constexpr GUID kIid = {
      0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
  // The controller is not returned here: it arrives later through the handler's Invoke on the same
  // thread.
  KABUK_WV2_METHOD(CreateCoreWebView2Controller, HWND parent, ControllerCompleted* handler);  // 3
  // headers is one string of "Name: value" lines joined by newlines, as PendingResponse::answer
  // composes them. content may be null for a reply without a body.
  KABUK_WV2_METHOD(CreateWebResourceResponse, IStream* content, int status, LPCWSTR reason,
                   LPCWSTR headers,
                   WebResourceResponse** response);     // 4
  // These three come after the last called slot, so they affect no called slot's position; they
  // only complete the published layout.
  KABUK_WV2_UNUSED(get_BrowserVersionString);           // 5
  KABUK_WV2_UNUSED(add_NewBrowserVersionAvailable);     // 6
  KABUK_WV2_UNUSED(remove_NewBrowserVersionAvailable);  // 7
};

// ICoreWebView2Controller
struct Controller : IUnknown {
  // Places the web view inside a parent window and controls its size, visibility and focus.
  static constexpr GUID kIid = {
      0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
  KABUK_WV2_UNUSED(get_IsVisible);                         // 3
  // Takes a Win32 BOOL; the host passes TRUE after setting the bounds.
  KABUK_WV2_METHOD(put_IsVisible, BOOL visible);           // 4
  KABUK_WV2_UNUSED(get_Bounds);                            // 5
  // The RECT is passed by value, so its four LONG fields are part of the call itself.
  KABUK_WV2_METHOD(put_Bounds, RECT bounds);               // 6
  KABUK_WV2_UNUSED(get_ZoomFactor);                        // 7
  KABUK_WV2_UNUSED(put_ZoomFactor);                        // 8
  KABUK_WV2_UNUSED(add_ZoomFactorChanged);                 // 9
  KABUK_WV2_UNUSED(remove_ZoomFactorChanged);              // 10
  KABUK_WV2_UNUSED(SetBoundsAndZoomFactor);                // 11
  // Five unused slots sit between put_Bounds and this method; only that count puts MoveFocus at
  // 12.
  KABUK_WV2_METHOD(MoveFocus, MoveFocusReason reason);     // 12
  KABUK_WV2_UNUSED(add_MoveFocusRequested);                // 13
  KABUK_WV2_UNUSED(remove_MoveFocusRequested);             // 14
  KABUK_WV2_UNUSED(add_GotFocus);                          // 15
  KABUK_WV2_UNUSED(remove_GotFocus);                       // 16
  KABUK_WV2_UNUSED(add_LostFocus);                         // 17
  KABUK_WV2_UNUSED(remove_LostFocus);                      // 18
  KABUK_WV2_UNUSED(add_AcceleratorKeyPressed);             // 19
  KABUK_WV2_UNUSED(remove_AcceleratorKeyPressed);          // 20
  KABUK_WV2_UNUSED(get_ParentWindow);                      // 21
  KABUK_WV2_UNUSED(put_ParentWindow);                      // 22
  // Takes no arguments; the host calls it when its window moves (notify_moved).
  KABUK_WV2_METHOD(NotifyParentWindowPositionChanged);     // 23
  // The host calls Close before dropping its controller, web view and environment references.
  KABUK_WV2_METHOD(Close);                                 // 24
  // Hands out the WebView with a reference the caller owns and must release, as for any COM
  // out-interface.
  KABUK_WV2_METHOD(get_CoreWebView2, WebView** web_view);  // 25
};

// ICoreWebView2Controller2
struct Controller2 : Controller {
  // Derives from Controller, so its own slots continue at 26 after Controller's last one. It is
  // reached only by QueryInterface with this identifier, and the host skips the colour when that
  // query fails.
  static constexpr GUID kIid = {
      0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
  KABUK_WV2_UNUSED(get_DefaultBackgroundColor);               // 26
  // Color is passed by value in the four-byte alpha, red, green, blue layout.
  KABUK_WV2_METHOD(put_DefaultBackgroundColor, Color color);  // 27
};

// ICoreWebView2
struct WebView : IUnknown {
  // The page-level object: settings, navigation, scripts, messages and the resource-request event
  // all go through these slots.
  static constexpr GUID kIid = {
      0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
  // Returns the base Settings interface; Settings2 and Settings4 are obtained from it by query.
  KABUK_WV2_METHOD(get_Settings, Settings** settings);  // 3
  KABUK_WV2_METHOD(get_Source, LPWSTR* uri);            // 4
  // Starts navigation to an absolute URI and returns without waiting for the page to load.
  KABUK_WV2_METHOD(Navigate, LPCWSTR uri);              // 5
  KABUK_WV2_UNUSED(NavigateToString);                   // 6
  KABUK_WV2_UNUSED(add_NavigationStarting);             // 7
  KABUK_WV2_UNUSED(remove_NavigationStarting);          // 8
  KABUK_WV2_UNUSED(add_ContentLoading);                 // 9
  KABUK_WV2_UNUSED(remove_ContentLoading);              // 10
  KABUK_WV2_UNUSED(add_SourceChanged);                  // 11
  KABUK_WV2_UNUSED(remove_SourceChanged);               // 12
  KABUK_WV2_UNUSED(add_HistoryChanged);                 // 13
  KABUK_WV2_UNUSED(remove_HistoryChanged);              // 14
  KABUK_WV2_UNUSED(add_NavigationCompleted);            // 15
  KABUK_WV2_UNUSED(remove_NavigationCompleted);         // 16
  KABUK_WV2_UNUSED(add_FrameNavigationStarting);        // 17
  KABUK_WV2_UNUSED(remove_FrameNavigationStarting);     // 18
  KABUK_WV2_UNUSED(add_FrameNavigationCompleted);       // 19
  KABUK_WV2_UNUSED(remove_FrameNavigationCompleted);    // 20
  KABUK_WV2_UNUSED(add_ScriptDialogOpening);            // 21
  KABUK_WV2_UNUSED(remove_ScriptDialogOpening);         // 22
  KABUK_WV2_UNUSED(add_PermissionRequested);            // 23
  KABUK_WV2_UNUSED(remove_PermissionRequested);         // 24
  KABUK_WV2_UNUSED(add_ProcessFailed);                  // 25
  KABUK_WV2_UNUSED(remove_ProcessFailed);               // 26
  // Completes through the handler rather than at return, which is why WebViewHost::create counts
  // outstanding completions before it moves on.
  KABUK_WV2_METHOD(AddScriptToExecuteOnDocumentCreated, LPCWSTR script,
                   AddScriptCompleted* handler);                                     // 27
  KABUK_WV2_UNUSED(RemoveScriptToExecuteOnDocumentCreated);                          // 28
  // The result comes back later through the handler; the host does not wait for it.
  KABUK_WV2_METHOD(ExecuteScript, LPCWSTR script, ExecuteScriptCompleted* handler);  // 29
  KABUK_WV2_UNUSED(CapturePreview);                                                  // 30
  KABUK_WV2_UNUSED(Reload);                                                          // 31
  KABUK_WV2_UNUSED(PostWebMessageAsJson);                                            // 32
  KABUK_WV2_UNUSED(PostWebMessageAsString);                                          // 33
  // Fills token, which remove_WebMessageReceived needs later; the host keeps it in message_token_.
  KABUK_WV2_METHOD(add_WebMessageReceived, WebMessageReceivedHandler* handler,
                   EventRegistrationToken* token);                            // 34
  KABUK_WV2_METHOD(remove_WebMessageReceived, EventRegistrationToken token);  // 35
  KABUK_WV2_UNUSED(CallDevToolsProtocolMethod);                               // 36
  KABUK_WV2_UNUSED(get_BrowserProcessId);                                     // 37
  KABUK_WV2_UNUSED(get_CanGoBack);                                            // 38
  KABUK_WV2_UNUSED(get_CanGoForward);                                         // 39
  KABUK_WV2_UNUSED(GoBack);                                                   // 40
  KABUK_WV2_UNUSED(GoForward);                                                // 41
  KABUK_WV2_UNUSED(GetDevToolsProtocolEventReceiver);                         // 42
  KABUK_WV2_UNUSED(Stop);                                                     // 43
  KABUK_WV2_UNUSED(add_NewWindowRequested);                                   // 44
  KABUK_WV2_UNUSED(remove_NewWindowRequested);                                // 45
  KABUK_WV2_UNUSED(add_DocumentTitleChanged);                                 // 46
  KABUK_WV2_UNUSED(remove_DocumentTitleChanged);                              // 47
  KABUK_WV2_UNUSED(get_DocumentTitle);                                        // 48
  KABUK_WV2_UNUSED(AddHostObjectToScript);                                    // 49
  KABUK_WV2_UNUSED(RemoveHostObjectFromScript);                               // 50
  KABUK_WV2_UNUSED(OpenDevToolsWindow);                                       // 51
  KABUK_WV2_UNUSED(add_ContainsFullScreenElementChanged);                     // 52
  KABUK_WV2_UNUSED(remove_ContainsFullScreenElementChanged);                  // 53
  KABUK_WV2_UNUSED(get_ContainsFullScreenElement);                            // 54
  // The event fires only for URIs that match a filter added with AddWebResourceRequestedFilter at
  // slot 57. The token filled here is what slot 56 takes to detach the handler.
  KABUK_WV2_METHOD(add_WebResourceRequested, WebResourceRequestedHandler* handler,
                   EventRegistrationToken* token);                                        // 55
  KABUK_WV2_METHOD(remove_WebResourceRequested, EventRegistrationToken token);            // 56
  // uri is a pattern in which '*' matches any rest of the address; the host passes its endpoint
  // prefix followed by "*".
  KABUK_WV2_METHOD(AddWebResourceRequestedFilter, LPCWSTR uri, ResourceContext context);  // 57
  KABUK_WV2_UNUSED(RemoveWebResourceRequestedFilter);                                     // 58
  KABUK_WV2_UNUSED(add_WindowCloseRequested);                                             // 59
  KABUK_WV2_UNUSED(remove_WindowCloseRequested);                                          // 60
};

// ICoreWebView2Settings
struct Settings : IUnknown {
  // The base settings interface. Every later SettingsN extends it in a line, so their slot numbers
  // keep counting on from 20.
  static constexpr GUID kIid = {
      0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
  KABUK_WV2_UNUSED(get_IsScriptEnabled);                         // 3
  // Each put takes a Win32 BOOL. The host never reads the matching getters, which are therefore
  // placeholders.
  KABUK_WV2_METHOD(put_IsScriptEnabled, BOOL on);                // 4
  KABUK_WV2_UNUSED(get_IsWebMessageEnabled);                     // 5
  KABUK_WV2_METHOD(put_IsWebMessageEnabled, BOOL on);            // 6
  KABUK_WV2_UNUSED(get_AreDefaultScriptDialogsEnabled);          // 7
  KABUK_WV2_UNUSED(put_AreDefaultScriptDialogsEnabled);          // 8
  KABUK_WV2_UNUSED(get_IsStatusBarEnabled);                      // 9
  KABUK_WV2_METHOD(put_IsStatusBarEnabled, BOOL on);             // 10
  KABUK_WV2_UNUSED(get_AreDevToolsEnabled);                      // 11
  KABUK_WV2_METHOD(put_AreDevToolsEnabled, BOOL on);             // 12
  KABUK_WV2_UNUSED(get_AreDefaultContextMenusEnabled);           // 13
  KABUK_WV2_METHOD(put_AreDefaultContextMenusEnabled, BOOL on);  // 14
  KABUK_WV2_UNUSED(get_AreHostObjectsAllowed);                   // 15
  KABUK_WV2_UNUSED(put_AreHostObjectsAllowed);                   // 16
  KABUK_WV2_UNUSED(get_IsZoomControlEnabled);                    // 17
  KABUK_WV2_METHOD(put_IsZoomControlEnabled, BOOL on);           // 18
  KABUK_WV2_UNUSED(get_IsBuiltInErrorPageEnabled);               // 19
  KABUK_WV2_UNUSED(put_IsBuiltInErrorPageEnabled);               // 20
};

// ICoreWebView2Settings2
struct Settings2 : Settings {
  // Slots continue at 21 after Settings' last one. Obtained by query, and used only when a user
  // agent is given.
  static constexpr GUID kIid = {
      0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
  KABUK_WV2_UNUSED(get_UserAgent);                      // 21
  KABUK_WV2_METHOD(put_UserAgent, LPCWSTR user_agent);  // 22
};

// ICoreWebView2Settings3 (only present as the base of Settings4)
struct Settings3 : Settings2 {
  // Declared so that Settings4's own slots start at 25. None of its own slots is called.
  static constexpr GUID kIid = {
      0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
  KABUK_WV2_UNUSED(get_AreBrowserAcceleratorKeysEnabled);  // 23
  KABUK_WV2_UNUSED(put_AreBrowserAcceleratorKeysEnabled);  // 24
};

// ICoreWebView2Settings4
struct Settings4 : Settings3 {
  // Obtained by query. On a runtime without it, the host skips put_IsGeneralAutofillEnabled and
  // goes on.
  static constexpr GUID kIid = {
      0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
  KABUK_WV2_UNUSED(get_IsPasswordAutosaveEnabled);          // 25
  KABUK_WV2_UNUSED(put_IsPasswordAutosaveEnabled);          // 26
  KABUK_WV2_UNUSED(get_IsGeneralAutofillEnabled);           // 27
  KABUK_WV2_METHOD(put_IsGeneralAutofillEnabled, BOOL on);  // 28
};

// ICoreWebView2WebResourceRequestedEventArgs
struct WebResourceRequestedArgs : IUnknown {
  // Passed to the resource handler. The host keeps a reference to it until the shell's answer
  // arrives.
  static constexpr GUID kIid = {
      0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
  // Returns the request with a reference the caller owns.
  KABUK_WV2_METHOD(get_Request, WebResourceRequest** request);    // 3
  KABUK_WV2_UNUSED(get_Response);                                 // 4
  // Sets the reply the runtime uses for the request; the host calls it just before completing the
  // deferral.
  KABUK_WV2_METHOD(put_Response, WebResourceResponse* response);  // 5
  // The deferral lets the handler return before answering; the request stays open until Complete
  // is called on it.
  KABUK_WV2_METHOD(GetDeferral, Deferral** deferral);             // 6
  KABUK_WV2_UNUSED(get_ResourceContext);                          // 7
};

// ICoreWebView2WebResourceRequest
struct WebResourceRequest : IUnknown {
  // Read-only use: the host reads the address, method, body and headers, and never writes them
  // back.
  static constexpr GUID kIid = {
      0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
  // The URI arrives as a CoTaskMem string the caller takes over.
  KABUK_WV2_METHOD(get_Uri, LPWSTR* uri);                   // 3
  KABUK_WV2_UNUSED(put_Uri);                                // 4
  KABUK_WV2_METHOD(get_Method, LPWSTR* method);             // 5
  KABUK_WV2_UNUSED(put_Method);                             // 6
  // The host's read_stream treats a null stream as an empty body.
  KABUK_WV2_METHOD(get_Content, IStream** content);         // 7
  KABUK_WV2_UNUSED(put_Content);                            // 8
  // Headers are read only through the iterator at slot 8 of RequestHeaders.
  KABUK_WV2_METHOD(get_Headers, RequestHeaders** headers);  // 9
};

// ICoreWebView2WebResourceResponse (made by the environment; not called)
struct WebResourceResponse : IUnknown {
  // No slots past IUnknown are declared, because the host only creates this object and passes it
  // to put_Response.
  static constexpr GUID kIid = {
      0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
};

// ICoreWebView2HttpRequestHeaders
struct RequestHeaders : IUnknown {
  // Only GetIterator is called; the five slots before it only keep it at 8.
  static constexpr GUID kIid = {
      0xe86cac0e, 0x5523, 0x465c, {0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60}};
  KABUK_WV2_UNUSED(GetHeader);                               // 3
  KABUK_WV2_UNUSED(GetHeaders);                              // 4
  KABUK_WV2_UNUSED(Contains);                                // 5
  KABUK_WV2_UNUSED(SetHeader);                               // 6
  KABUK_WV2_UNUSED(RemoveHeader);                            // 7
  // Returns an iterator positioned on the first header, if there is one.
  KABUK_WV2_METHOD(GetIterator, HeaderIterator** iterator);  // 8
};

// ICoreWebView2HttpHeadersCollectionIterator
struct HeaderIterator : IUnknown {
  // Walked with get_HasCurrentHeader, GetCurrentHeader and MoveNext, in that order, until MoveNext
  // reports no next header.
  static constexpr GUID kIid = {
      0x0702fc30, 0xf43b, 0x47bb, {0xab, 0x52, 0xa4, 0x2c, 0xb5, 0x52, 0xad, 0x9f}};
  // Both strings are CoTaskMem allocations the caller takes over.
  KABUK_WV2_METHOD(GetCurrentHeader, LPWSTR* name, LPWSTR* value);  // 3
  // has_current is FALSE when the collection is empty, so the host's loop reads nothing.
  KABUK_WV2_METHOD(get_HasCurrentHeader, BOOL* has_current);        // 4
  // Advances the iterator; has_next reports whether a header is current after the move.
  KABUK_WV2_METHOD(MoveNext, BOOL* has_next);                       // 5
};

// ICoreWebView2Deferral
struct Deferral : IUnknown {
  // Held by PendingResponse from the event until the shell answers.
  static constexpr GUID kIid = {
      0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
  // Releases the held request so the runtime goes on with whatever response has been set.
  KABUK_WV2_METHOD(Complete);  // 3
};

// ICoreWebView2WebMessageReceivedEventArgs
struct WebMessageReceivedArgs : IUnknown {
  // Passed to the message handler; only the text form of the message is read.
  static constexpr GUID kIid = {
      0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
  KABUK_WV2_UNUSED(get_Source);                              // 3
  KABUK_WV2_UNUSED(get_WebMessageAsJson);                    // 4
  // Fails for messages that were not posted as strings, which the host then drops.
  KABUK_WV2_METHOD(TryGetWebMessageAsString, LPWSTR* text);  // 5
};

#undef KABUK_WV2_METHOD
#undef KABUK_WV2_UNUSED

// The loader's entry point (exported undecorated; stdcall on x86).
using CreateEnvironmentWithOptions = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder,
                                                              PCWSTR user_data_folder,
                                                              EnvironmentOptions* options,
                                                              EnvironmentCompleted* handler);
// A narrow string, because GetProcAddress takes ANSI export names.
inline constexpr char kCreateEnvironmentExport[] = "CreateCoreWebView2EnvironmentWithOptions";
// Wide, for LoadLibraryExW. Loader tries the executable's own directory first, then the default
// search directories.
inline constexpr wchar_t kLoaderDll[] = L"WebView2Loader.dll";

}  // namespace kabuk::runtime::wv2
