// Small COM helpers of the Windows backend: an owning interface pointer,
// callback objects for the web view runtime's completion and event handlers,
// and strings the callee or caller frees.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "kabuk/os/wide_win32.h"

namespace kabuk::runtime::win32 {

// Owns one reference to a COM object.
template <class T>
class Com {
 public:
  Com() = default;
  Com(const Com& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Com& operator=(Com other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Com() {
    if (p_) p_->Release();
  }
  // Takes over a reference the caller already owns.
  static Com adopt(T* p) {
    Com c;
    c.p_ = p;
    return c;
  }
  // Adds a reference of its own.
  static Com share(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: releases what is held and hands out the slot.
  T** put() {
    *this = Com();
    return &p_;
  }
  template <class U>
  Com<U> query() const {
    Com<U> out;
    if (p_) p_->QueryInterface(U::kIid, reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

// IUnknown for a heap object implementing one interface: Self derives from
// ComObject<Self, Interface> and starts with one reference.
template <class Self, class Interface>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == Interface::kIid) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// A COM object implementing one callback interface whose only own method is
// Invoke(Args...); it forwards to a function object.
template <class Interface, class... Args>
class Callback final : public ComObject<Callback<Interface, Args...>, Interface> {
 public:
  using Function = std::function<HRESULT(Args...)>;
  static Com<Interface> make(Function fn) {
    return Com<Interface>::adopt(new Callback(std::move(fn)));
  }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_ ? fn_(args...) : S_OK; }

 private:
  explicit Callback(Function fn) : fn_(std::move(fn)) {}
  Function fn_;
};

using os::narrow;
using os::widen;

// Takes a string the callee allocated with CoTaskMemAlloc and frees it.
inline std::string take_co_string(LPWSTR s) {
  if (!s) return {};
  std::string out = narrow(s);
  CoTaskMemFree(s);
  return out;
}

// Copies a string into CoTaskMemAlloc memory for a caller that frees it.
inline LPWSTR co_string(std::wstring_view s) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  if (!out) return nullptr;
  s.copy(out, s.size());
  out[s.size()] = L'\0';
  return out;
}

}  // namespace kabuk::runtime::win32
