// The test-only stand-in for WebView2Loader.dll: the functions a test finds
// in it with GetProcAddress, besides the loader's own entry point.
#pragma once

#include <windows.h>

extern "C" {
// Every call the host made, one line each, newlines inside values as "\n".
using FakeLog = const char* (*)();
// Forgets the log; the next environment creation fails with hr (S_OK: no
// failure), returned at once when immediate, else through the handler.
using FakeReset = void (*)(HRESULT fail_environment, int immediate);
// Raises the web-resource event. headers: "Name: value" lines joined by
// "\n". Returns the request's number, or -1 when nobody listens.
using FakeFeedRequest = int (*)(const wchar_t* uri, const wchar_t* method, const wchar_t* headers,
                                const char* body, int body_length);
// 1 once the host has answered request n (response set, deferral done):
// status, reason, headers (lines joined by "\n") and body, owned by the DLL.
using FakeResponse = int (*)(int n, int* status, const char** reason, const char** headers,
                             const char** body, int* body_length);
// Raises the web-message event with a text (as_text 1) or a JSON message.
using FakeFeedMessage = int (*)(const wchar_t* message, int as_text);
// The window the controller was created on.
using FakeParent = HWND (*)();
// The controller's own child window, where the page is.
using FakePage = HWND (*)();
}
