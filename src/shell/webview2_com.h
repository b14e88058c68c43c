#pragma once
// The little COM the WebView2 backend needs, without WRL (which mingw-w64
// lacks): an owning interface pointer, and handler objects that forward
// Invoke to a function.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>

#include <WebView2.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace rookbook::shell::webview2 {

// Owns one reference to an interface.
template <typename T>
class Com {
 public:
  Com() = default;
  explicit Com(T* adopted) : p_(adopted) {}
  Com(const Com& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Com& operator=(Com other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Com() { reset(); }

  // A new reference to `p`, which the caller keeps its own.
  static Com share(T* p) {
    if (p != nullptr) p->AddRef();
    return Com(p);
  }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // For an out-parameter: drops what is held and gives the slot.
  T** put() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // The same object's interface U, when it has one.
  template <typename U>
  Com<U> as(REFIID iid) const {
    Com<U> out;
    if (p_ != nullptr) p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

// A string the component allocated with CoTaskMemAlloc, freed with it.
class CoString {
 public:
  CoString() = default;
  CoString(const CoString&) = delete;
  CoString& operator=(const CoString&) = delete;
  ~CoString() { CoTaskMemFree(p_); }
  LPWSTR* put() {
    CoTaskMemFree(std::exchange(p_, nullptr));
    return &p_;
  }
  std::wstring_view view() const { return p_ == nullptr ? std::wstring_view() : std::wstring_view(p_); }

 private:
  LPWSTR p_ = nullptr;
};

// IUnknown for an object of one interface `Interface` (its IID `Iid`): made
// with one reference, which the caller hands on with Com; it deletes itself
// at its last Release.
template <typename Interface, const IID& Iid>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, Iid) || IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> count_{1};
};

// A handler object for interface `Interface` (its IID `Iid`) whose Invoke
// takes `Args`: the callback runs on the thread the engine calls it on, the
// window's.
template <typename Interface, const IID& Iid, typename... Args>
class Handler final : public ComObject<Interface, Iid> {
 public:
  using Function = std::function<HRESULT(Args...)>;

  static Com<Interface> make(Function function) { return Com<Interface>(new Handler(std::move(function))); }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    // No C++ exception may cross into the engine.
    try {
      return function_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  explicit Handler(Function function) : function_(std::move(function)) {}
  Function function_;
};

using EnvironmentCompleted =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerCompleted =
    Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using ScriptAdded =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ResourceRequested =
    Handler<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler,
            ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting =
    Handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
            ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested =
    Handler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
            ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using MessageReceived =
    Handler<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler,
            ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using ProcessFailed =
    Handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
            ICoreWebView2ProcessFailedEventArgs*>;

// The engine's start options: only its extra switches are ours; the rest are
// the SDK's defaults, as its own options class gives them.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions> {
 public:
  static Com<ICoreWebView2EnvironmentOptions> make(std::wstring arguments) {
    return Com<ICoreWebView2EnvironmentOptions>(new EnvironmentOptions(std::move(arguments)));
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return copy(arguments_, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return set(arguments_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return set(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return set(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  explicit EnvironmentOptions(std::wstring arguments) : arguments_(std::move(arguments)) {}

  static HRESULT copy(const std::wstring& from, LPWSTR* to) {
    if (to == nullptr) return E_POINTER;
    const std::size_t bytes = (from.size() + 1) * sizeof(wchar_t);
    *to = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*to == nullptr) return E_OUTOFMEMORY;
    std::copy(from.c_str(), from.c_str() + from.size() + 1, *to);
    return S_OK;
  }
  static HRESULT set(std::wstring& to, LPCWSTR from) {
    to = from == nullptr ? std::wstring() : std::wstring(from);
    return S_OK;
  }

  std::wstring arguments_;
  std::wstring language_;
  // The runtime the SDK was made for, as the SDK's own options class asks for it.
  std::wstring target_version_ = ROOKBOOK_WEBVIEW2_TARGET_VERSION;
  BOOL single_sign_on_ = FALSE;
};

}  // namespace rookbook::shell::webview2
