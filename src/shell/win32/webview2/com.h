#pragma once

#include <objbase.h>

#include <atomic>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/windows/win32.h"

namespace vorlix::webview2 {

// An owning reference to a COM object: Release on every path out.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already holds.
  static ComPtr adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  // Takes a reference of its own, as for an [in] pointer that is kept.
  static ComPtr retain(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out parameter: drops the current reference first.
  T** put() {
    reset();
    return &p_;
  }
  template <class U>
  ComPtr<U> query() const {
    ComPtr<U> out;
    if (p_) p_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

// A string that a COM callee allocated for us: CoTaskMemFree on every path out.
class CoTaskText {
 public:
  CoTaskText() = default;
  CoTaskText(const CoTaskText&) = delete;
  CoTaskText& operator=(const CoTaskText&) = delete;
  ~CoTaskText() { CoTaskMemFree(p_); }
  LPWSTR* put() {
    CoTaskMemFree(p_);
    p_ = nullptr;
    return &p_;
  }
  std::wstring_view view() const { return p_ ? std::wstring_view(p_) : std::wstring_view(); }

 private:
  LPWSTR p_ = nullptr;
};

// A copy of the text in CoTaskMemAlloc'ed memory, for an out parameter whose
// receiver frees it; E_POINTER / E_OUTOFMEMORY as COM getters answer.
HRESULT co_task_copy(std::wstring_view text, LPWSTR* out);

// IUnknown for objects the program hands to the runtime: answers IUnknown and
// Interface only, counts references atomically (the runtime may
// release from another thread) and deletes itself at zero. Created with one
// reference, which the creator adopts into a ComPtr.
template <class Interface>
class ComObject : public Interface {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != __uuidof(IUnknown) && iid != __uuidof(Interface)) return E_NOINTERFACE;
    *out = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

namespace detail {
template <class Interface, class Invoke>
class Handler;

// Every completion and event handler has one method, Invoke(a, b).
template <class Interface, class A, class B>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(A, B)> final
    : public ComObject<Interface> {
 public:
  explicit Handler(std::function<void(A, B)> on_invoke) : on_invoke_(std::move(on_invoke)) {}
  HRESULT STDMETHODCALLTYPE Invoke(A a, B b) override {
    // Nothing may unwind into the runtime.
    try {
      if (on_invoke_) on_invoke_(a, b);
      return S_OK;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  std::function<void(A, B)> on_invoke_;
};
}  // namespace detail

template <class Interface>
using Handler = detail::Handler<Interface, decltype(&Interface::Invoke)>;

// A handler object for Interface that runs on_invoke with Invoke's arguments.
template <class Interface, class F>
ComPtr<Interface> make_handler(F&& on_invoke) {
  return ComPtr<Interface>::adopt(new Handler<Interface>(std::forward<F>(on_invoke)));
}

}  // namespace vorlix::webview2
