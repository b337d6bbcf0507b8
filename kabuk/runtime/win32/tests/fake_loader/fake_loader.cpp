// A stand-in for WebView2Loader.dll and the runtime behind it, for tests.
//
// It does not include the host's declarations: every object here is a bare
// vtable filled slot by slot from the published slot numbers and interface
// identifiers, typed in again. A host declaration with a method in the wrong
// slot therefore lands on another function here (every slot not listed
// records "unexpected <object> slot <n>"), and a wrong identifier makes a
// QueryInterface fail. Completions arrive later through the thread's
// message loop, as from the real runtime.
#include <eventtoken.h>
#include <objbase.h>
#include <objidl.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fake_loader.h"

namespace {

// --- Identifiers ----------------------------------------------------------

constexpr GUID kUnknown = {
    0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Each of these identifiers is compared in two ways: object_query hands out an object only for an
// identifier in its own list, and answers checks that a host object accepts the identifier of its
// role, recording a line when it does not.
constexpr GUID kEnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
constexpr GUID kEnvironmentCompleted = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
constexpr GUID kControllerCompleted = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
constexpr GUID kAddScriptCompleted = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
constexpr GUID kExecuteScriptCompleted = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
constexpr GUID kResourceHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
constexpr GUID kMessageHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
constexpr GUID kEnvironment = {
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
constexpr GUID kController = {
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
constexpr GUID kController2 = {
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
constexpr GUID kWebView = {
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
constexpr GUID kSettings = {
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
constexpr GUID kSettings2 = {
    0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
constexpr GUID kSettings3 = {
    0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
constexpr GUID kSettings4 = {
    0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
constexpr GUID kResourceArgs = {
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
constexpr GUID kRequest = {
    0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
constexpr GUID kResponse = {
    0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
constexpr GUID kRequestHeaders = {
    0xe86cac0e, 0x5523, 0x465c, {0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60}};
constexpr GUID kHeaderIterator = {
    0x0702fc30, 0xf43b, 0x47bb, {0xab, 0x52, 0xa4, 0x2c, 0xb5, 0x52, 0xad, 0x9f}};
constexpr GUID kDeferral = {
    0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
constexpr GUID kMessageArgs = {
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};

// --- Record ---------------------------------------------------------------

std::vector<std::string> g_log;
// Holds the joined text that fake_wv2_log returns, so the pointer it hands back stays valid until
// the next call rebuilds it.
std::string g_log_text;

// The length that WideCharToMultiByte reports for a -1 input counts the terminator, so the string
// is sized to n - 1 and a failed conversion (n of 0) gives an empty string. A null pointer is
// recorded as the word "(null)".
std::string utf8(const wchar_t* s) {
  if (!s) return "(null)";
  const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// Newlines become the two characters backslash and n, so every record stays one line in the text
// joined by fake_wv2_log.
void record(std::string line) {
  std::string escaped;
  for (char c : line) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  g_log.push_back(std::move(escaped));
}

// Strings handed to the host are allocated with CoTaskMemAlloc, as COM out-strings are, so the
// receiver frees them with CoTaskMemFree; the terminator is written by hand because
// std::wstring::copy does not write one.
LPWSTR co_copy(const std::wstring& s) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  s.copy(out, s.size());
  out[s.size()] = L'\0';
  return out;
}

// --- Later, through the message loop ----------------------------------------

HWND g_pump = nullptr;

// The posted lparam is a heap std::function made by later; this procedure runs it once and then
// deletes it.
LRESULT CALLBACK pump_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_APP) {
    auto* task = reinterpret_cast<std::function<void()>*>(lparam);
    (*task)();
    delete task;
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The message-only window is made on the first call, on the calling thread, so tasks run only when
// that thread's message loop dispatches WM_APP. Posted messages are delivered in order, so tasks
// run in the order they were queued.
void later(std::function<void()> task) {
  if (!g_pump) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = pump_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"FakeWebView2Pump";
    RegisterClassW(&wc);
    g_pump = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             wc.hInstance, nullptr);
  }
  PostMessageW(g_pump, WM_APP, 0,
               reinterpret_cast<LPARAM>(new std::function<void()>(std::move(task))));
}

// --- Bare COM objects -------------------------------------------------------

using Slot = void*;

// The vtable pointer must be the first word: no C++ virtual functions here.
struct Object {
  // Points into a slots vector that each maker keeps in a function-local static, so the table
  // outlives every object built on it.
  const Slot* vtbl = nullptr;
  // Starts at 1 for the reference the maker's caller owns.
  ULONG refs = 1;
  // The identifiers object_query answers with this same object.
  std::vector<const GUID*> iids;
  // Set by make to delete through the concrete type, so the destructors of Controller and Args run
  // when the last reference goes.
  void (*destroy)(Object*) = nullptr;
};

// The object is built with new and a reference count of 1. Only the address of the slots is kept,
// so the vector passed in must outlive the object.
template <class T>
T* make(const std::vector<Slot>& slots, std::initializer_list<const GUID*> iids) {
  auto* o = new T();
  o->vtbl = slots.data();
  o->iids = iids;
  o->destroy = [](Object* p) { delete static_cast<T*>(p); };
  return o;
}

// Calls slot n of a host object.
template <class... Args>
HRESULT call(void* object, int n, Args... args) {
  using Fn = HRESULT(STDMETHODCALLTYPE*)(void*, Args...);
  // Reads the object's first word as its vtable, takes entry n and calls it with the object as the
  // first argument, the COM calling shape.
  return reinterpret_cast<Fn>((*static_cast<Slot**>(object))[n])(object, args...);
}
// Slots 1 and 2 of every COM vtable are AddRef and Release.
ULONG add_ref(void* object) {
  using Fn = ULONG(STDMETHODCALLTYPE*)(void*);
  return reinterpret_cast<Fn>((*static_cast<Slot**>(object))[1])(object);
}
ULONG release(void* object) {
  using Fn = ULONG(STDMETHODCALLTYPE*)(void*);
  return reinterpret_cast<Fn>((*static_cast<Slot**>(object))[2])(object);
}
// The host's object must answer its own identifier, as COM asks.
bool answers(void* object, const GUID& iid) {
  // Slot 0 is QueryInterface. A successful query added a reference, which is given back at once.
  void* out = nullptr;
  if (FAILED(call(object, 0, &iid, &out)) || !out) return false;
  release(out);
  return true;
}

// Every listed identifier yields the same pointer, so the fake needs no per-interface adjustment.
// Each success counts one more reference, and an unknown identifier clears *out and returns
// E_NOINTERFACE.
HRESULT STDMETHODCALLTYPE object_query(Object* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  for (const GUID* g : self->iids) {
    if (iid == *g) {
      *out = self;
      ++self->refs;
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
// Plain counters, not interlocked, because every call arrives on the thread that runs the loop.
ULONG STDMETHODCALLTYPE object_add_ref(Object* self) { return ++self->refs; }
// The object is deleted through its destroy function when the count reaches 0; the returned count
// is the one left after the decrement.
ULONG STDMETHODCALLTYPE object_release(Object* self) {
  const ULONG left = --self->refs;
  if (left == 0) self->destroy(self);
  return left;
}

// The slot numbers of an object kind, for "unexpected" records.
template <int Kind>
struct KindName;

// One instance exists per kind and slot number, so a record such as "unexpected WebView slot 12"
// names exactly the slot the host called.
template <int Kind, int N>
HRESULT STDMETHODCALLTYPE unexpected(void*) {
  record(std::string("unexpected ") + KindName<Kind>::value + " slot " + std::to_string(N));
  return E_NOTIMPL;
}

// Fills all Count slots with the recorder for their own number, then puts the three IUnknown
// methods in slots 0 to 2.
template <int Kind, std::size_t... N>
std::vector<Slot> make_slots(std::index_sequence<N...>) {
  std::vector<Slot> slots{reinterpret_cast<Slot>(&unexpected<Kind, static_cast<int>(N)>)...};
  slots[0] = reinterpret_cast<Slot>(&object_query);
  slots[1] = reinterpret_cast<Slot>(&object_add_ref);
  slots[2] = reinterpret_cast<Slot>(&object_release);
  return slots;
}

// Count is the vtable's length. at writes through std::vector::at, so a slot number at or past
// Count throws while the table is being built.
template <int Kind, std::size_t Count>
struct Vtable {
  std::vector<Slot> slots = make_slots<Kind>(std::make_index_sequence<Count>());
  template <class F>
  Vtable& at(int n, F f) {
    slots.at(static_cast<std::size_t>(n)) = reinterpret_cast<Slot>(f);
    return *this;
  }
};

// Used only as template arguments, to pick the name that unexpected records.
enum Kinds {
  kEnvironmentKind,
  kControllerKind,
  kWebViewKind,
  kSettingsKind,
  kArgsKind,
  kRequestKind,
  kHeadersKind,
  kIteratorKind,
  kDeferralKind,
  kResponseKind,
  kMessageKind
};
// Gives each kind its name for the "unexpected" records.
#define FAKE_KIND(k, name)                     \
  template <>                                  \
  struct KindName<k> {                         \
    static constexpr const char* value = name; \
  };
FAKE_KIND(kEnvironmentKind, "Environment")
FAKE_KIND(kControllerKind, "Controller")
FAKE_KIND(kWebViewKind, "WebView")
FAKE_KIND(kSettingsKind, "Settings")
FAKE_KIND(kArgsKind, "WebResourceRequestedEventArgs")
FAKE_KIND(kRequestKind, "WebResourceRequest")
FAKE_KIND(kHeadersKind, "HttpRequestHeaders")
FAKE_KIND(kIteratorKind, "HttpHeadersCollectionIterator")
FAKE_KIND(kDeferralKind, "Deferral")
FAKE_KIND(kResponseKind, "WebResourceResponse")
FAKE_KIND(kMessageKind, "WebMessageReceivedEventArgs")
#undef FAKE_KIND

template <class T>
T* self_of(void* p) {
  // Objects are handed out as Object pointers, so the cast back to the derived struct goes through
  // Object.
  return static_cast<T*>(static_cast<Object*>(p));
}

// --- State of the one web view ------------------------------------------------

struct Handler {
  // The host's handler, held with a reference of ours, and the token given for it; an empty
  // Handler means none is registered.
  void* object = nullptr;
  INT64 token = 0;
};
// One handler slot per event: a second add replaces the first.
Handler g_resource_handler, g_message_handler;
HWND g_parent = nullptr;
std::wstring g_source = L"about:blank";
// Every script the host added, for the program channel below.
std::vector<std::string> g_added_scripts;
// Declared ahead because web_navigate and web_execute_script use them before their definitions.
void feed_program_messages();
void note_program_script(const std::string& script);
// Set by fake_wv2_reset. A failure either returns from the export at once or is reported later
// through the completion handler, as g_fail_immediately chooses.
HRESULT g_fail_environment = S_OK;
bool g_fail_immediately = false;
INT64 g_next_token = 1;
int g_next_script = 1;

// done stays false for an entry that a lookup creates without an answer, and fake_wv2_response
// then reports nothing.
struct Answer {
  bool done = false;
  int status = 0;
  std::string reason, headers, body;
};
// Keyed by the request number that fake_wv2_feed_request returns.
std::map<int, Answer> g_answers;

// Releases our reference, if any, and resets the token to 0.
void drop_handler(Handler& h) {
  if (h.object) release(h.object);
  h = {};
}

// Response -------------------------------------------------------------------

struct Response : Object {
  int status = 0;
  std::string reason, headers, body;
};

// The caller receives the response with its count of 1 and owns that reference.
HRESULT STDMETHODCALLTYPE env_create_response(void*, IStream* content, int status, LPCWSTR reason,
                                              LPCWSTR headers, void** out) {
  static const std::vector<Slot> slots = Vtable<kResponseKind, 10>().slots;
  auto* r = make<Response>(slots, {&kUnknown, &kResponse});
  r->status = status;
  r->reason = utf8(reason);
  r->headers = utf8(headers);
  // The stream is read in chunks of 4096 until Read fails or returns 0 bytes: a body of 10000
  // bytes comes in as 4096, 4096 and 1808, then a read of 0 ends the loop.
  if (content) {
    char buf[4096];
    ULONG got = 0;
    while (SUCCEEDED(content->Read(buf, sizeof buf, &got)) && got > 0) r->body.append(buf, got);
  }
  *out = r;
  return S_OK;
}

// Settings -------------------------------------------------------------------

template <const char* Name>
HRESULT STDMETHODCALLTYPE put_flag(void*, BOOL on) {
  // Name points at one of the arrays below, which have linkage and so can serve as template
  // arguments; each setter records its property, such as "Settings.IsScriptEnabled=1".
  record(std::string(Name) + "=" + (on ? "1" : "0"));
  return S_OK;
}
// These names are what the log shows, so tests compare against them as they stand.
constexpr char kScriptEnabled[] = "Settings.IsScriptEnabled";
constexpr char kWebMessageEnabled[] = "Settings.IsWebMessageEnabled";
constexpr char kStatusBar[] = "Settings.IsStatusBarEnabled";
constexpr char kDevTools[] = "Settings.AreDevToolsEnabled";
constexpr char kContextMenus[] = "Settings.AreDefaultContextMenusEnabled";
constexpr char kZoomControl[] = "Settings.IsZoomControlEnabled";
constexpr char kPasswordAutosave[] = "Settings4.IsPasswordAutosaveEnabled";
constexpr char kGeneralAutofill[] = "Settings4.IsGeneralAutofillEnabled";
constexpr char kAcceleratorKeys[] = "Settings3.AreBrowserAcceleratorKeysEnabled";

// Slot 22 takes the user agent string, recorded in UTF-8.
HRESULT STDMETHODCALLTYPE put_user_agent(void*, LPCWSTR ua) {
  record("Settings2.UserAgent=" + utf8(ua));
  return S_OK;
}

// A new settings object is made for every get_Settings call, with its count of 1 owned by the
// caller; the slot table alone is shared.
Object* make_settings() {
  static const std::vector<Slot> slots = Vtable<kSettingsKind, 29>()
                                             .at(4, &put_flag<kScriptEnabled>)
                                             .at(6, &put_flag<kWebMessageEnabled>)
                                             .at(10, &put_flag<kStatusBar>)
                                             .at(12, &put_flag<kDevTools>)
                                             .at(14, &put_flag<kContextMenus>)
                                             .at(18, &put_flag<kZoomControl>)
                                             .at(22, &put_user_agent)
                                             .at(24, &put_flag<kAcceleratorKeys>)
                                             .at(26, &put_flag<kPasswordAutosave>)
                                             .at(28, &put_flag<kGeneralAutofill>)
                                             .slots;
  // One object answers all four settings identifiers, so the host may reach any of them from the
  // same pointer.
  auto* s = make<Object>(slots, {&kUnknown, &kSettings, &kSettings2, &kSettings3, &kSettings4});
  return s;
}

// Web view -------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE web_get_settings(void*, void** out) {
  *out = make_settings();
  // The caller owns the settings object's one reference.
  return S_OK;
}
// Returns the last navigated address, or about:blank before any navigation.
HRESULT STDMETHODCALLTYPE web_get_source(void*, LPWSTR* out) {
  *out = co_copy(g_source);
  return S_OK;
}
// A null address is stored as an empty source. Each navigation queues feed_program_messages, which
// delivers its messages at most once per process.
HRESULT STDMETHODCALLTYPE web_navigate(void*, LPCWSTR uri) {
  record("Navigate " + utf8(uri));
  g_source = uri ? uri : L"";
  later(feed_program_messages);
  return S_OK;
}
// The script is kept for invoke_key_of_added_scripts. The handler is referenced until the queued
// completion has run, so the host may drop its own reference as soon as the call returns.
HRESULT STDMETHODCALLTYPE web_add_script(void*, LPCWSTR script, void* handler) {
  record("AddScriptToExecuteOnDocumentCreated " + utf8(script));
  g_added_scripts.push_back(utf8(script));
  if (!answers(handler, kAddScriptCompleted))
    record("AddScript handler does not answer its identifier");
  add_ref(handler);
  // Script ids count up from 1 as decimal strings, captured by value so the pointer passed to the
  // handler stays valid during the call.
  const std::wstring id = std::to_wstring(g_next_script++);
  // Calls slot 3 of the completion handler, its Invoke, with S_OK and the id.
  later([handler, id] {
    call(handler, 3, S_OK, id.c_str());
    release(handler);
  });
  return S_OK;
}
// Every script is also appended to the scripts file when that file is named in the environment.
HRESULT STDMETHODCALLTYPE web_execute_script(void*, LPCWSTR script, void* handler) {
  record("ExecuteScript " + utf8(script));
  note_program_script(utf8(script));
  // The handler may be null; with one, it later receives S_OK and the JSON text null.
  if (handler) {
    if (!answers(handler, kExecuteScriptCompleted))
      record("ExecuteScript handler does not answer its identifier");
    add_ref(handler);
    later([handler] {
      call(handler, 3, S_OK, L"null");
      release(handler);
    });
  }
  return S_OK;
}
// The old handler for the event is dropped before the new one is kept. Tokens count up from 1
// across both events, so no two registrations share a token.
HRESULT add_handler(Handler& slot, void* handler, const GUID& iid, EventRegistrationToken* token,
                    const char* name) {
  record(name);
  if (!answers(handler, iid)) record(std::string(name) + " handler does not answer its identifier");
  // Releases the reference held on any handler added earlier.
  drop_handler(slot);
  add_ref(handler);
  slot.object = handler;
  slot.token = g_next_token++;
  token->value = slot.token;
  return S_OK;
}
// Always records the call and returns S_OK, even for a token that no longer matches.
HRESULT remove_handler(Handler& slot, EventRegistrationToken token, const char* name) {
  record(name);
  // A stale token leaves the current handler in place.
  if (slot.token == token.value) drop_handler(slot);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE web_add_message(void*, void* handler, EventRegistrationToken* token) {
  return add_handler(g_message_handler, handler, kMessageHandler, token, "add_WebMessageReceived");
}
HRESULT STDMETHODCALLTYPE web_remove_message(void*, EventRegistrationToken token) {
  return remove_handler(g_message_handler, token, "remove_WebMessageReceived");
}
HRESULT STDMETHODCALLTYPE web_add_resource(void*, void* handler, EventRegistrationToken* token) {
  return add_handler(g_resource_handler, handler, kResourceHandler, token,
                     "add_WebResourceRequested");
}
HRESULT STDMETHODCALLTYPE web_remove_resource(void*, EventRegistrationToken token) {
  return remove_handler(g_resource_handler, token, "remove_WebResourceRequested");
}
HRESULT STDMETHODCALLTYPE web_add_filter(void*, LPCWSTR uri, int context) {
  record("AddWebResourceRequestedFilter " + utf8(uri) + " " + std::to_string(context));
  return S_OK;
}

// Made once by web_view and never destroyed.
Object* g_web_view = nullptr;

// Every caller gets the same web view, which keeps no per-controller state.
Object* web_view() {
  static const std::vector<Slot> slots = Vtable<kWebViewKind, 61>()
                                             .at(3, &web_get_settings)
                                             .at(4, &web_get_source)
                                             .at(5, &web_navigate)
                                             .at(27, &web_add_script)
                                             .at(29, &web_execute_script)
                                             .at(34, &web_add_message)
                                             .at(35, &web_remove_message)
                                             .at(55, &web_add_resource)
                                             .at(56, &web_remove_resource)
                                             .at(57, &web_add_filter)
                                             .slots;
  // Made on the first request only, so every controller shares the one web view.
  if (!g_web_view) {
    g_web_view = make<Object>(slots, {&kUnknown, &kWebView});
    g_web_view->refs = 1000000;  // lives as long as the process
  }
  return g_web_view;
}

// Controller -----------------------------------------------------------------

// The controller's window, as the runtime makes it: a child of the host's
// window, placed by put_Bounds and shown by put_IsVisible. It answers every
// hit test over it itself (HTCLIENT), sets its own cursor and takes the
// mouse on a press, so the host's window sees no mouse message there, not
// even WM_NCHITTEST.
LRESULT CALLBACK page_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The calls to the host's window use SW_SHOWNA and SWP_NOACTIVATE, so this window's own handling
  // decides activation on a click.
  switch (message) {
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_IBEAM)));
      return TRUE;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_LBUTTONDOWN:
      SetCapture(hwnd);
      record("Page.LButtonDown " + std::to_string(static_cast<short>(LOWORD(lparam))) + "," +
             std::to_string(static_cast<short>(HIWORD(lparam))));
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      return 1;
    }
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// Read by fake_wv2_page, so a test can send mouse input straight to the page window.
HWND g_page = nullptr;  // the window of the last controller made

// The page starts at zero size and visible, and stays so until put_Bounds places it.
HWND make_page(HWND parent) {
  // The class is registered once, on first use, and later windows are made by its atom.
  static const ATOM page_class = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = page_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"FakeWebView2Page";
    return RegisterClassW(&wc);
  }();
  // WS_CLIPSIBLINGS keeps this child from drawing over sibling windows of the host's window.
  return CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(page_class)), L"",
                         WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// page is destroyed either by Close or, if still a window, when the last reference goes.
struct Controller : Object {
  HWND page = nullptr;
  // IsWindow guards against a page already destroyed by Close or by its parent's destruction.
  ~Controller() {
    if (IsWindow(page)) DestroyWindow(page);
  }
};

// Records the flag and shows the page without activating it, or hides it.
HRESULT STDMETHODCALLTYPE ctl_put_visible(void* p, BOOL on) {
  record(std::string("Controller.IsVisible=") + (on ? "1" : "0"));
  ShowWindow(self_of<Controller>(p)->page, on ? SW_SHOWNA : SW_HIDE);
  return S_OK;
}
// RECT edges become a position and size: {10, 20, 810, 620} places the page at 10,20 with size 800
// by 600.
HRESULT STDMETHODCALLTYPE ctl_put_bounds(void* p, RECT r) {
  record("Controller.Bounds=" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom));
  // SWP_NOZORDER keeps the page's place among its siblings.
  SetWindowPos(self_of<Controller>(p)->page, nullptr, r.left, r.top, r.right - r.left,
               r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE ctl_move_focus(void*, int reason) {
  record("Controller.MoveFocus " + std::to_string(reason));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE ctl_notify_moved(void*) { return S_OK; }
// Both event handlers are released, as the runtime drops them on close, and the page goes. The
// controller object itself lives until its last reference is released.
HRESULT STDMETHODCALLTYPE ctl_close(void* p) {
  record("Controller.Close");
  drop_handler(g_resource_handler);
  drop_handler(g_message_handler);
  HWND& page = self_of<Controller>(p)->page;
  if (IsWindow(page)) DestroyWindow(page);
  page = nullptr;
  return S_OK;
}
// Every call adds a reference to the shared web view for the caller.
HRESULT STDMETHODCALLTYPE ctl_get_web_view(void*, void** out) {
  Object* w = web_view();
  ++w->refs;
  *out = w;
  return S_OK;
}
// The colour is passed by value as four bytes in this field order.
struct FakeColor {
  BYTE a, r, g, b;
};
// Records the bytes in hex, alpha first: opaque white shows as "FF,FF,FF,FF", and white with alpha
// 0 as "00,FF,FF,FF".
HRESULT STDMETHODCALLTYPE ctl_put_background(void*, FakeColor c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Controller2.DefaultBackgroundColor=%02X,%02X,%02X,%02X", c.a, c.r,
                c.g, c.b);
  record(buf);
  return S_OK;
}

// Each controller gets its own page window, and g_page follows the most recently made one.
Object* make_controller(HWND parent) {
  static const std::vector<Slot> slots = Vtable<kControllerKind, 28>()
                                             .at(4, &ctl_put_visible)
                                             .at(6, &ctl_put_bounds)
                                             .at(12, &ctl_move_focus)
                                             .at(23, &ctl_notify_moved)
                                             .at(24, &ctl_close)
                                             .at(25, &ctl_get_web_view)
                                             .at(27, &ctl_put_background)
                                             .slots;
  auto* c = make<Controller>(slots, {&kUnknown, &kController, &kController2});
  // The page is made inside the queued task, so it is created on the loop thread just before the
  // host's handler sees the controller.
  c->page = g_page = make_page(parent);
  return c;
}

// Environment ----------------------------------------------------------------

HRESULT STDMETHODCALLTYPE env_create_controller(void*, HWND parent, void* handler) {
  // Records the call, checks the handler's identifier and keeps the parent, then makes the
  // controller later on the loop thread.
  record("CreateCoreWebView2Controller");
  if (!answers(handler, kControllerCompleted))
    record("controller handler does not answer its identifier");
  // Kept now, before the controller exists, so fake_wv2_parent returns it even while creation is
  // pending.
  g_parent = parent;
  add_ref(handler);
  // The handler is referenced until the task runs, so it outlives the host dropping its own
  // reference.
  later([handler, parent] {
    Object* c = make_controller(parent);
    call(handler, 3, S_OK, static_cast<void*>(c));
    // Drops the creation reference after Invoke, so the controller lives only as long as the host
    // holds a reference.
    release(c);
    release(handler);
  });
  return S_OK;
}

// Slot 3 creates a controller and slot 4 a response; the other slots record themselves as
// unexpected.
Object* make_environment() {
  static const std::vector<Slot> slots =
      Vtable<kEnvironmentKind, 8>().at(3, &env_create_controller).at(4, &env_create_response).slots;
  auto* e = make<Object>(slots, {&kUnknown, &kEnvironment});
  return e;
}

// Web-resource request ---------------------------------------------------------

struct Iterator : Object {
  // A copy of the headers taken when the iterator is made, walked by index.
  std::vector<std::pair<std::wstring, std::wstring>> headers;
  std::size_t at = 0;
};
// Past the end it returns E_FAIL and leaves both out pointers unwritten.
HRESULT STDMETHODCALLTYPE it_current(void* p, LPWSTR* name, LPWSTR* value) {
  auto* it = self_of<Iterator>(p);
  // at equals headers.size() once the walk is over, and for an empty list from the start.
  if (it->at >= it->headers.size()) return E_FAIL;
  *name = co_copy(it->headers[it->at].first);
  *value = co_copy(it->headers[it->at].second);
  return S_OK;
}
// Reports whether at still points inside the headers.
HRESULT STDMETHODCALLTYPE it_has_current(void* p, BOOL* has) {
  auto* it = self_of<Iterator>(p);
  *has = it->at < it->headers.size();
  return S_OK;
}
// Stops at the end instead of moving past it, then reports whether a current header remains: with
// two headers, the first call moves to index 1 and answers TRUE, the second moves to 2 and answers
// FALSE.
HRESULT STDMETHODCALLTYPE it_move_next(void* p, BOOL* has) {
  auto* it = self_of<Iterator>(p);
  if (it->at < it->headers.size()) ++it->at;
  *has = it->at < it->headers.size();
  return S_OK;
}

struct Headers : Object {
  // Copied from the request when the host asks for its headers.
  std::vector<std::pair<std::wstring, std::wstring>> headers;
};
// Each call makes a new iterator positioned at the first header.
HRESULT STDMETHODCALLTYPE headers_iterator(void* p, void** out) {
  static const std::vector<Slot> slots = Vtable<kIteratorKind, 6>()
                                             .at(3, &it_current)
                                             .at(4, &it_has_current)
                                             .at(5, &it_move_next)
                                             .slots;
  auto* it = make<Iterator>(slots, {&kUnknown, &kHeaderIterator});
  // Later iterators are unaffected by this iterator's position.
  it->headers = self_of<Headers>(p)->headers;
  *out = it;
  return S_OK;
}

// Filled by fake_wv2_feed_request from the test's arguments.
struct Request : Object {
  std::wstring uri, method;
  std::string body;
  std::vector<std::pair<std::wstring, std::wstring>> headers;
};
HRESULT STDMETHODCALLTYPE req_uri(void* p, LPWSTR* out) {
  *out = co_copy(self_of<Request>(p)->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE req_method(void* p, LPWSTR* out) {
  *out = co_copy(self_of<Request>(p)->method);
  return S_OK;
}
// An empty body gives a null stream with S_OK, not an empty stream.
HRESULT STDMETHODCALLTYPE req_content(void* p, IStream** out) {
  const std::string& body = self_of<Request>(p)->body;
  *out = body.empty() ? nullptr
                      : SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                          static_cast<UINT>(body.size()));
  return S_OK;
}
// Slot 8 is the only headers method; the other slots record themselves as unexpected.
HRESULT STDMETHODCALLTYPE req_headers(void* p, void** out) {
  static const std::vector<Slot> slots = Vtable<kHeadersKind, 9>().at(8, &headers_iterator).slots;
  auto* h = make<Headers>(slots, {&kUnknown, &kRequestHeaders});
  h->headers = self_of<Request>(p)->headers;
  *out = h;
  return S_OK;
}

struct Deferral : Object {
  // The number of the request whose arguments this deferral completes.
  int n = 0;
};
// n is the request number, deferred says the host took a deferral, and request and response are
// each held with a reference that the destructor gives back.
struct Args : Object {
  int n = 0;
  Request* request = nullptr;
  Response* response = nullptr;
  bool deferred = false;
  // Runs when the last reference goes, so the request and any response live as long as the
  // arguments do.
  ~Args() {
    if (request) release(request);
    if (response) release(response);
  }
};
// Copies the response, so the answer outlives the response object.
Answer answer_of(const Response* r) {
  Answer a;
  a.done = true;
  a.status = r->status;
  a.reason = r->reason;
  a.headers = r->headers;
  a.body = r->body;
  return a;
}
// Each entry holds a reference on its arguments until Deferral.Complete.
std::map<int, Args*> g_deferred;

// Records the call, then moves the request's answer into g_answers and releases the reference the
// deferral held.
HRESULT STDMETHODCALLTYPE deferral_complete(void* p) {
  const int n = self_of<Deferral>(p)->n;
  record("Deferral.Complete " + std::to_string(n));
  auto it = g_deferred.find(n);
  // An unknown number, or a second Complete for the same request, finds nothing and returns
  // E_UNEXPECTED.
  if (it == g_deferred.end()) return E_UNEXPECTED;
  Args* args = it->second;
  g_deferred.erase(it);
  // A response set after the handler returned still counts, because it is read only now.
  if (args->response)
    g_answers[n] = answer_of(args->response);
  else
    g_answers[n] = Answer{true, 0, "", "", ""};  // completed without a response
  release(args);
  return S_OK;
}
// The caller receives its own reference to the request.
HRESULT STDMETHODCALLTYPE args_request(void* p, void** out) {
  Request* r = self_of<Args>(p)->request;
  add_ref(r);
  *out = r;
  return S_OK;
}
// Replaces any earlier response and accepts null, which clears it. The new response gets a
// reference of ours, released with the arguments.
HRESULT STDMETHODCALLTYPE args_put_response(void* p, void* response) {
  auto* args = self_of<Args>(p);
  if (args->response) release(args->response);
  args->response = static_cast<Response*>(static_cast<Object*>(response));
  if (response) add_ref(response);
  return S_OK;
}
// Marks the request deferred, so fake_wv2_feed_request records no answer for it, and holds the
// arguments until Complete.
HRESULT STDMETHODCALLTYPE args_deferral(void* p, void** out) {
  static const std::vector<Slot> slots = Vtable<kDeferralKind, 4>().at(3, &deferral_complete).slots;
  auto* args = self_of<Args>(p);
  // Read by fake_wv2_feed_request right after the handler returns.
  args->deferred = true;
  add_ref(args);
  g_deferred[args->n] = args;
  auto* d = make<Deferral>(slots, {&kUnknown, &kDeferral});
  d->n = args->n;
  *out = d;
  return S_OK;
}

// Web message ------------------------------------------------------------------

struct Message : Object {
  // is_text chooses how text reads: as a string, or as JSON itself.
  std::wstring text;
  bool is_text = true;
};
HRESULT STDMETHODCALLTYPE msg_source(void*, LPWSTR* out) {
  *out = co_copy(g_source);
  return S_OK;
}
// A text message is wrapped in double quotes as it stands, so hi becomes "hi"; other text is
// returned as the JSON unchanged.
HRESULT STDMETHODCALLTYPE msg_json(void* p, LPWSTR* out) {
  auto* m = self_of<Message>(p);
  *out = co_copy(m->is_text ? L"\"" + m->text + L"\"" : m->text);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE msg_text(void* p, LPWSTR* out) {
  auto* m = self_of<Message>(p);
  // Only a text message has a string form.
  if (!m->is_text) {
    *out = nullptr;
    return E_INVALIDARG;
  }
  *out = co_copy(m->text);
  return S_OK;
}

// Makes one message, delivers it synchronously to the registered handler with the web view as
// sender, and releases it.
void feed_message(const std::wstring& message, bool as_text) {
  // Without a registered handler the message is dropped.
  if (!g_message_handler.object) return;
  static const std::vector<Slot> slots =
      Vtable<kMessageKind, 6>().at(3, &msg_source).at(4, &msg_json).at(5, &msg_text).slots;
  auto* m = make<Message>(slots, {&kUnknown, &kMessageArgs});
  m->text = message;
  m->is_text = as_text;
  // Slot 3 of the handler is its Invoke.
  call(g_message_handler.object, 3, static_cast<void*>(web_view()), static_cast<void*>(m));
  // A handler that keeps the arguments keeps them through its own reference.
  release(m);
}

// --- The message channel of a program under test ----------------------------
// A test that runs a whole program beside this stand-in reaches its page
// through two files named in the environment. Once the page is opened, each
// line of KABUK_FAKE_WV2_MESSAGES is posted as a text message of the page,
// with "@KEY@" replaced by the invocation key of the bootstrap script that
// the host added; every script the host then runs in the page is appended,
// one line each, to KABUK_FAKE_WV2_SCRIPTS.

std::wstring widen_utf8(const std::string& s) {
  // The length is passed explicitly, so no terminator is counted and the wide string is exactly n
  // characters.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// The key the bootstrap script holds: const invokeKey = JSON.parse('"..."').
std::string invoke_key_of_added_scripts() {
  // The first added script that holds the marker decides the key; with none, the key is empty.
  const std::string marker = "invokeKey = JSON.parse('\"";
  for (const std::string& script : g_added_scripts) {
    const std::size_t at = script.find(marker);
    if (at == std::string::npos) continue;
    const std::size_t start = at + marker.size();
    // The key runs from after the marker to the next double quote: for a script holding invokeKey
    // = JSON.parse('"abc"') the key is abc.
    return script.substr(start, script.find('"', start) - start);
  }
  return {};
}

// Runs on the first navigation. Nothing happens when KABUK_FAKE_WV2_MESSAGES is unset or empty,
// and the lines go only to a handler registered by then.
void feed_program_messages() {
  // Set on the first call that finds the variable, so a later navigation does not repeat the
  // messages.
  static bool fed = false;
  const char* path = std::getenv("KABUK_FAKE_WV2_MESSAGES");
  if (fed || !path || !*path) return;
  fed = true;
  std::ifstream in(path, std::ios::binary);
  const std::string key = invoke_key_of_added_scripts();
  for (std::string line; std::getline(in, line);) {
    // Every "@KEY@" in the line, five characters, is replaced by the key.
    for (std::size_t at; (at = line.find("@KEY@")) != std::string::npos;) line.replace(at, 5, key);
    feed_message(widen_utf8(line), true);
  }
}

// Does nothing unless KABUK_FAKE_WV2_SCRIPTS names a file.
void note_program_script(const std::string& script) {
  const char* path = std::getenv("KABUK_FAKE_WV2_SCRIPTS");
  if (!path || !*path) return;
  // The file is reopened in append mode for each script, so every script lands as its own line, in
  // the order run.
  std::ofstream(path, std::ios::binary | std::ios::app) << script << "\n";
}

}  // namespace

// --- The loader's export ---------------------------------------------------------

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                             void* options, void* handler) {
  // Records both folders, "(null)" where none is given.
  record("CreateCoreWebView2EnvironmentWithOptions browser_folder=" + utf8(browser_folder) +
         " user_data_folder=" + utf8(user_data_folder));
  // The options are read through their interface: slots 3, 5 and 7 give strings and slot 9 a flag,
  // each recorded.
  if (options) {
    void* o = nullptr;
    // An options object that refuses the options identifier is recorded as such and not read.
    if (FAILED(call(options, 0, &kEnvironmentOptions, &o)) || !o) {
      record("options do not answer their identifier");
    } else {
      LPWSTR value = nullptr;
      call(o, 3, &value);
      record("options.AdditionalBrowserArguments=" + utf8(value));
      CoTaskMemFree(value);
      value = nullptr;
      call(o, 5, &value);
      record("options.Language=" + utf8(value));
      CoTaskMemFree(value);
      value = nullptr;
      call(o, 7, &value);
      record("options.TargetCompatibleBrowserVersion=" + utf8(value));
      CoTaskMemFree(value);
      // Starts TRUE, so a getter that writes nothing records 1.
      BOOL sso = TRUE;
      call(o, 9, &sso);
      record(std::string("options.AllowSingleSignOnUsingOSPrimaryAccount=") + (sso ? "1" : "0"));
      release(o);
    }
  }
  if (!answers(handler, kEnvironmentCompleted))
    record("environment handler does not answer its identifier");
  // An immediate failure returns the error before any reference is taken, and the handler is never
  // called.
  if (FAILED(g_fail_environment) && g_fail_immediately) return g_fail_environment;
  add_ref(handler);
  const HRESULT fail = g_fail_environment;
  // A deferred failure reaches the handler with the error and a null environment; success gives a
  // new environment whose creation reference is dropped after Invoke.
  later([handler, fail] {
    if (FAILED(fail)) {
      call(handler, 3, fail, static_cast<void*>(nullptr));
    } else {
      Object* e = make_environment();
      call(handler, 3, S_OK, static_cast<void*>(e));
      release(e);
    }
    release(handler);
  });
  return S_OK;
}

// --- The test's side -------------------------------------------------------------

extern "C" __declspec(dllexport) const char* fake_wv2_log() {
  // Rebuilds the joined text on each call; the returned pointer is valid until the next call.
  g_log_text.clear();
  for (const std::string& line : g_log) g_log_text += line + "\n";
  return g_log_text.c_str();
}

// Clears the log and sets how the next environment creation fails. Handlers, answers, the source
// and the counters are left as they are.
extern "C" __declspec(dllexport) void fake_wv2_reset(HRESULT fail_environment, int immediate) {
  g_log.clear();
  g_fail_environment = fail_environment;
  g_fail_immediately = immediate != 0;
}

extern "C" __declspec(dllexport) int fake_wv2_feed_request(const wchar_t* uri,
                                                           const wchar_t* method,
                                                           const wchar_t* headers, const char* body,
                                                           int body_length) {
  // Returns -1 when no resource handler is registered; otherwise the request's number, counted
  // from 1.
  if (!g_resource_handler.object) return -1;
  static const std::vector<Slot> request_slots = Vtable<kRequestKind, 10>()
                                                     .at(3, &req_uri)
                                                     .at(5, &req_method)
                                                     .at(7, &req_content)
                                                     .at(9, &req_headers)
                                                     .slots;
  static const std::vector<Slot> args_slots = Vtable<kArgsKind, 8>()
                                                  .at(3, &args_request)
                                                  .at(5, &args_put_response)
                                                  .at(6, &args_deferral)
                                                  .slots;
  // Request numbers keep rising across resets, so every request has its own entry in g_answers.
  static int next = 1;
  auto* request = make<Request>(request_slots, {&kUnknown, &kRequest});
  request->uri = uri;
  request->method = method;
  // body_length is used only with a non-null body; a null body gives an empty one.
  request->body.assign(body ? body : "", body ? static_cast<std::size_t>(body_length) : 0);
  std::wstring lines = headers ? headers : L"";
  // Headers arrive as lines split on a newline, each "Name: value": "Accept: text/html\nX-A: 1"
  // gives two pairs. A line without ": " is skipped, and a carriage return stays part of the
  // value.
  for (std::size_t start = 0; start < lines.size();) {
    std::size_t end = lines.find(L'\n', start);
    if (end == std::wstring::npos) end = lines.size();
    const std::wstring line = lines.substr(start, end - start);
    // The split is at the first colon followed by a space, so a value may itself contain ": ".
    if (const std::size_t colon = line.find(L": "); colon != std::wstring::npos)
      request->headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    start = end + 1;
  }
  auto* args = make<Args>(args_slots, {&kUnknown, &kResourceArgs});
  args->n = next++;
  args->request = request;
  const int n = args->n;
  // The handler is called synchronously; it may set a response or take a deferral before
  // returning.
  call(g_resource_handler.object, 3, static_cast<void*>(web_view()), static_cast<void*>(args));
  // Without a deferral the answer is whatever the handler set.
  if (!args->deferred)
    g_answers[n] = args->response ? answer_of(args->response) : Answer{true, 0, "", "", ""};
  // Drops the creation reference; a deferral holds its own until Complete.
  release(args);
  return n;
}

extern "C" __declspec(dllexport) int fake_wv2_response(int n, int* status, const char** reason,
                                                       const char** headers, const char** body,
                                                       int* body_length) {
  // Returns 0 when no answer is ready, so a test can poll until a deferred request completes. The
  // strings it hands out belong to the entry.
  auto it = g_answers.find(n);
  if (it == g_answers.end() || !it->second.done) return 0;
  *status = it->second.status;
  *reason = it->second.reason.c_str();
  *headers = it->second.headers.c_str();
  *body = it->second.body.data();
  *body_length = static_cast<int>(it->second.body.size());
  return 1;
}

// Returns -1 without a handler, else delivers the message synchronously and returns 0.
extern "C" __declspec(dllexport) int fake_wv2_feed_message(const wchar_t* message, int as_text) {
  if (!g_message_handler.object) return -1;
  feed_message(message, as_text != 0);
  return 0;
}

// The parent given to the most recent controller creation, or null before any.
extern "C" __declspec(dllexport) HWND fake_wv2_parent() { return g_parent; }

// The window of the most recently made controller; it may already be destroyed by Close.
extern "C" __declspec(dllexport) HWND fake_wv2_page() { return g_page; }
