// The single instance on Windows: a named mutex marks the running instance,
// and an invisible top-level window receives a later launch's WM_COPYDATA.
#include <windows.h>

#include <string>

#include "kabuk/os/wide_win32.h"
#include "kabuk/plugins/single_instance/instance.h"

namespace kabuk::single_instance {

namespace {

using os::widen;

LRESULT CALLBACK handover_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return 0;
    }
    case WM_COPYDATA: {
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      auto* context = reinterpret_cast<HandoverContext*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (copy == nullptr || copy->dwData != kSecondInstanceDataTag || context == nullptr)
        return TRUE;
      const std::span data(static_cast<const std::uint8_t*>(copy->lpData),
                           copy->lpData != nullptr ? copy->cbData : 0);
      Handover handover = parse_handover_text(data);
      context->callback(context->shell, std::move(handover.args), std::move(handover.cwd));
      return TRUE;
    }
    case WM_DESTROY: {
      // Releases the shell handle and the callback with the context.
      delete reinterpret_cast<HandoverContext*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

Result<std::uint64_t> send_handover(const InstanceNames& names, std::uint64_t tag,
                                    std::span<const std::uint8_t> data) {
  const std::wstring class_name = widen(names.window_class);
  const std::wstring window_name = widen(names.window);
  HWND window = FindWindowW(class_name.c_str(), window_name.c_str());
  if (window == nullptr) return make_error("No running instance has a hand-over window.");
  COPYDATASTRUCT copy{};
  copy.dwData = static_cast<ULONG_PTR>(tag);
  copy.cbData = static_cast<DWORD>(data.size());
  copy.lpData = const_cast<std::uint8_t*>(data.data());
  // Returns once the running instance's window procedure has handled it.
  const LRESULT result = SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
  return static_cast<std::uint64_t>(result);
}

Claim claim_instance(const InstanceNames& names, std::unique_ptr<HandoverContext> context,
                     runtime::Runtime*) {
  const std::wstring mutex_name = widen(names.mutex);
  const std::wstring class_name = widen(names.window_class);
  const std::wstring window_name = widen(names.window);

  HANDLE mutex = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    // The open handle stays with this process until it ends, as the handed
    // over and the stand-alone launch never release the mutex.
    context.reset();
    // No window even after waiting: the running instance has none. The
    // result of the send itself is not examined.
    const bool sent = hand_over_this_launch(names);
    return Claim{sent ? ClaimResult::handed_over : ClaimResult::stand_alone, 0, 0};
  }

  // Every other outcome, a failed creation included, is the first instance.
  Claim claim{ClaimResult::primary, reinterpret_cast<std::uintptr_t>(mutex), 0};
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = 0;
  window_class.lpfnWndProc = handover_window_proc;
  window_class.hInstance = module;
  window_class.lpszClassName = class_name.c_str();
  RegisterClassExW(&window_class);
  // An ordinary top-level window, since FindWindowW searches those; at zero
  // size, layered, transparent to the mouse, without a taskbar button and
  // never activated, it is never seen.
  HWND window = CreateWindowExW(
      WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT, class_name.c_str(),
      window_name.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr, module, context.get());
  if (window == nullptr) return claim;  // WM_CREATE never ran: the context is freed here
  context.release();                    // the window owns it until WM_DESTROY
  SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
  claim.window = reinterpret_cast<std::uintptr_t>(window);
  return claim;
}

void release_instance(std::uintptr_t& mutex, std::uintptr_t& window) {
  if (mutex != 0) {
    HANDLE handle = reinterpret_cast<HANDLE>(mutex);
    ReleaseMutex(handle);
    CloseHandle(handle);
    mutex = 0;
  }
  if (window != 0) {
    DestroyWindow(reinterpret_cast<HWND>(window));  // its WM_DESTROY frees the context
    window = 0;
  }
}

}  // namespace kabuk::single_instance
