// The shell on Windows: a Win32 window with a WebView2 web view on the
// embedded page, served from memory on the app's own origin
// (https://rookbook.localhost, a name that never leaves the machine), and the
// command bridge over the web view's messages. WebView2Loader.dll, shipped
// beside the program, is loaded only here, when a window opens.

#include "shell/shell.h"

// windows.h (through it) before the headers that build on it.
#include "shell/webview2_com.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/text_windows.h"
#include "shell/bridge_messages.h"
#include "shell/page_files.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // this module's own handle

namespace rookbook::shell {
namespace {

using webview2::Com;
using webview2::CoString;

constexpr std::string_view kOrigin = "https://rookbook.localhost";
constexpr wchar_t kOriginFilter[] = L"https://rookbook.localhost/*";
constexpr wchar_t kWindowClass[] = L"RookbookWindow";
constexpr wchar_t kLoaderName[] = L"WebView2Loader.dll";
constexpr char kRuntimeSite[] = "https://developer.microsoft.com/microsoft-edge/webview2/";
// Messages for the page are waiting in the outgoing queue.
constexpr UINT kWakeMessage = WM_APP + 1;
// A message box nobody answers (a session left alone) closes after this.
constexpr DWORD kMessageBoxBound = 10 * 60 * 1000;

using CreateEnvironmentFunction = decltype(&CreateCoreWebView2EnvironmentWithOptions);
using BrowserVersionFunction = decltype(&GetAvailableCoreWebView2BrowserVersionString);

std::string hresult_text(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// A window station that is not visible (a service's) has no one to answer a box.
bool desktop_visible() {
  USEROBJECTFLAGS flags{};
  return GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, nullptr) &&
         (flags.dwFlags & WSF_VISIBLE) != 0;
}

// The box, closed by itself after a while where user32 can (its
// MessageBoxTimeoutW, exported since Windows XP though not in its headers).
void show_error_box(const std::wstring& title, const std::wstring& text) {
  if (!desktop_visible()) return;
  using TimedBox = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT, WORD, DWORD);
  const UINT style = MB_OK | MB_ICONERROR | MB_SETFOREGROUND;
  if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
    if (auto timed = reinterpret_cast<TimedBox>(reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxTimeoutW")))) {
      timed(nullptr, text.c_str(), title.c_str(), style, 0, kMessageBoxBound);
      return;
    }
  }
  MessageBoxW(nullptr, text.c_str(), title.c_str(), style);
}

// The client size `width` x `height` (in 96-dpi pixels) as the window's
// outer size at `dpi`.
SIZE outer_size(int width, int height, UINT dpi) {
  RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), 96), MulDiv(height, static_cast<int>(dpi), 96)};
  AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// What the window procedure calls: the shell's parts, which are its own.
struct WindowOwner {
  HWND hwnd = nullptr;
  virtual LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) = 0;

 protected:
  ~WindowOwner() = default;
};

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* owner = static_cast<WindowOwner*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    owner->hwnd = hwnd;
  }
  auto* owner = reinterpret_cast<WindowOwner*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (owner == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return owner->handle(message, wparam, lparam);
}

}  // namespace

struct Shell::Parts final : WindowOwner {
  Config config;
  CommandHandler handler;
  std::optional<PageFiles> page;
  std::string bridge_script;
  std::string failure;  // why no window can open; empty when one can

  HMODULE loader = nullptr;
  CreateEnvironmentFunction create_environment = nullptr;
  bool com_ready = false;
  int status = 0;
  bool closing = false;  // the window is going: what the web view does now is no news

  Com<ICoreWebView2Environment> environment;
  Com<ICoreWebView2Controller> controller;
  Com<ICoreWebView2> webview;

  // Answers and events for the page, from any thread; the window's thread
  // sends them when woken.
  std::mutex outgoing_mutex;
  std::deque<std::string> outgoing;
  HWND wake = nullptr;  // the window while it takes messages

  std::optional<TaskPool> pool;  // reset first when the shell goes: no task outlives the rest

  Parts(const Config& c, CommandHandler h) : config(c), handler(std::move(h)) {}

  void fail(std::string why) {
    if (failure.empty()) failure = std::move(why);
  }

  void report_failure() const {
    if (config.prepare_error_output) config.prepare_error_output();
    const std::string text = config.identity.product_name + " could not be run: " + failure;
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    show_error_box(widen(config.identity.product_name), widen(text));
  }

  void check_runtime();
  void make_window();
  void start_web_view();
  void web_view_ready(ICoreWebView2Controller* made);
  void answer_resource(ICoreWebView2WebResourceRequestedEventArgs* args) const;
  void receive(ICoreWebView2WebMessageReceivedEventArgs* args);
  void send(std::string message);
  void flush_outgoing();
  void end_with(std::string why);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) override;
};

// The loader beside the program, and a runtime it finds: without either the
// web view cannot start, and the user is told where to get the runtime.
void Shell::Parts::check_runtime() {
  loader = LoadLibraryExW(kLoaderName, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (loader == nullptr) {
    fail("its web view loader " + narrow(kLoaderName) + " is missing beside it or could not be loaded (error " +
         std::to_string(GetLastError()) + "); install " + config.identity.product_name + " again");
    return;
  }
  create_environment = reinterpret_cast<CreateEnvironmentFunction>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  auto browser_version = reinterpret_cast<BrowserVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  if (create_environment == nullptr || browser_version == nullptr) {
    fail("its web view loader " + narrow(kLoaderName) + " is not one it can use; install " +
         config.identity.product_name + " again");
    return;
  }
  CoString version;
  const HRESULT hr = browser_version(nullptr, version.put());
  if (FAILED(hr) || version.view().empty()) {
    fail(std::string("the Microsoft Edge WebView2 Runtime is missing. Install it from ") + kRuntimeSite +
         " and start the program again.");
  }
}

void Shell::Parts::make_window() {
  const HINSTANCE instance = reinterpret_cast<HINSTANCE>(&__ImageBase);
  // The program's icon, when the installer gave rookbook.exe one (resource 1).
  const HINSTANCE program = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW, in its wide form
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  window_class.hIcon = static_cast<HICON>(
      LoadImageW(program, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  window_class.hIconSm = static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                       LR_SHARED));
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    fail("its window could not be made (error " + std::to_string(GetLastError()) + ")");
    return;
  }
  const SIZE size = outer_size(config.window.width, config.window.height, GetDpiForSystem());
  CreateWindowExW(0, kWindowClass, widen(config.window.title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                  CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr, instance, static_cast<WindowOwner*>(this));
  if (hwnd == nullptr) {
    fail("its window could not be made (error " + std::to_string(GetLastError()) + ")");
    return;
  }
  // Sized again for the monitor it opened on.
  const SIZE scaled = outer_size(config.window.width, config.window.height, GetDpiForWindow(hwnd));
  SetWindowPos(hwnd, nullptr, 0, 0, scaled.cx, scaled.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  std::lock_guard lock(outgoing_mutex);
  wake = hwnd;
}

void Shell::Parts::start_web_view() {
  // The engine's profile lives in the program's data folder, not beside the program.
  std::wstring user_data;
  if (!config.data_dir.empty()) user_data = widen(config.data_dir + "\\WebView2");
  // The DevTools port opens only through the explicit setting, never from an
  // inherited variable: from it any local process could drive every command.
  SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", nullptr);
  std::wstring arguments;
  if (config.devtools_port) arguments = L"--remote-debugging-port=" + std::to_wstring(*config.devtools_port);
  auto options = webview2::EnvironmentOptions::make(std::move(arguments));

  auto created = webview2::EnvironmentCompleted::make([this](HRESULT hr, ICoreWebView2Environment* made) -> HRESULT {
    if (FAILED(hr) || made == nullptr) {
      end_with("the web view could not start (" + hresult_text(hr) + ")");
      return S_OK;
    }
    environment = Com<ICoreWebView2Environment>::share(made);
    auto controller_made = webview2::ControllerCompleted::make(
        [this](HRESULT result, ICoreWebView2Controller* controller_) -> HRESULT {
          if (FAILED(result) || controller_ == nullptr) {
            end_with("the web view could not be made (" + hresult_text(result) + ")");
            return S_OK;
          }
          web_view_ready(controller_);
          return S_OK;
        });
    const HRESULT asked = environment->CreateCoreWebView2Controller(hwnd, controller_made.get());
    if (FAILED(asked)) end_with("the web view could not be made (" + hresult_text(asked) + ")");
    return S_OK;
  });
  const HRESULT hr =
      create_environment(nullptr, user_data.empty() ? nullptr : user_data.c_str(), options.get(), created.get());
  if (FAILED(hr)) end_with("the web view could not start (" + hresult_text(hr) + ")");
}

void Shell::Parts::web_view_ready(ICoreWebView2Controller* made) {
  controller = Com<ICoreWebView2Controller>::share(made);
  if (FAILED(controller->get_CoreWebView2(webview.put())) || !webview) {
    end_with("the web view could not be made");
    return;
  }

  // DevTools, the engine's context menus and its own keys (reload, find,
  // print, zoom) only in a DevTools session.
  const BOOL tools = config.devtools_port ? TRUE : FALSE;
  Com<ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview->get_Settings(settings.put())) && settings) {
    settings->put_AreDevToolsEnabled(tools);
    settings->put_AreDefaultContextMenusEnabled(tools);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
    if (auto keys = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
      keys->put_AreBrowserAcceleratorKeysEnabled(tools);
    }
  }

  EventRegistrationToken token{};
  webview->AddWebResourceRequestedFilter(kOriginFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  webview->add_WebResourceRequested(
      webview2::ResourceRequested::make([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        answer_resource(args);
        return S_OK;
      }).get(),
      &token);
  // Nothing but the page is ever loaded inside the window; its external
  // links go through the bridge's opener.
  webview->add_NavigationStarting(
      webview2::NavigationStarting::make([](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        CoString uri;
        if (FAILED(args->get_Uri(uri.put())) || !page_path(narrow(uri.view()), kOrigin)) args->put_Cancel(TRUE);
        return S_OK;
      }).get(),
      &token);
  webview->add_NewWindowRequested(
      webview2::NewWindowRequested::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);  // handled with no window given: none opens
        return S_OK;
      }).get(),
      &token);
  webview->add_WebMessageReceived(
      webview2::MessageReceived::make([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        receive(args);
        return S_OK;
      }).get(),
      &token);
  webview->add_ProcessFailed(
      webview2::ProcessFailed::make([this](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        args->get_ProcessFailedKind(&kind);
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
          end_with("the web view's browser process ended");
        } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                   kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
          std::fprintf(stderr, "page process ended unexpectedly; reloading\n");
          sender->Reload();
        }
        return S_OK;
      }).get(),
      &token);

  RECT bounds{};
  GetClientRect(hwnd, &bounds);
  controller->put_Bounds(bounds);
  controller->put_IsVisible(TRUE);
  if (GetFocus() == hwnd) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);

  // The bridge is in place before the page's first script runs: the page is
  // opened once the script is registered.
  webview->AddScriptToExecuteOnDocumentCreated(
      widen(bridge_script).c_str(), webview2::ScriptAdded::make([this](HRESULT hr, LPCWSTR) -> HRESULT {
                                      if (FAILED(hr)) {
                                        end_with("the page's bridge could not be added (" + hresult_text(hr) + ")");
                                        return S_OK;
                                      }
                                      if (webview) {
                                        const std::string start = std::string(kOrigin) + "/" + config.window.start_page;
                                        webview->Navigate(widen(start).c_str());
                                      }
                                      return S_OK;
                                    }).get());
}

void Shell::Parts::answer_resource(ICoreWebView2WebResourceRequestedEventArgs* args) const {
  Com<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return;
  CoString uri;
  CoString method;
  request->get_Uri(uri.put());
  request->get_Method(method.put());
  PageAnswer answer;
  answer.reason = "Not Found";
  if (const auto path = page_path(narrow(uri.view()), kOrigin)) answer = page->answer(narrow(method.view()), *path);

  Com<IStream> body;
  if (!answer.body.empty()) {
    body = Com<IStream>(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                          static_cast<UINT>(answer.body.size())));
  }
  std::string headers = answer.headers;
  if (headers.size() >= 2) headers.resize(headers.size() - 2);  // lines between CRLFs, none after the last
  Com<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment->CreateWebResourceResponse(body.get(), answer.status, widen(answer.reason).c_str(),
                                                       widen(headers).c_str(), response.put()))) {
    args->put_Response(response.get());
  }
}

void Shell::Parts::receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
  // Only the page on its own origin speaks to the bridge.
  CoString source;
  if (FAILED(args->get_Source(source.put())) || !page_path(narrow(source.view()), kOrigin)) return;
  CoString text;
  if (FAILED(args->TryGetWebMessageAsString(text.put()))) {
    std::fprintf(stderr, "The page's message was refused: it is not a string\n");
    return;
  }
  PageMessage message = read_page_message(narrow(text.view()));
  if (auto* call = std::get_if<CommandCall>(&message)) {
    pool->submit([this, call = std::move(*call)](std::stop_token stop) {
      send(run_call(call, handler, std::move(stop)));
    });
  } else if (auto* open = std::get_if<OpenUrl>(&message)) {
    if (is_openable_url(open->url)) {
      ShellExecuteW(hwnd, L"open", widen(open->url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
  } else if (auto* refused = std::get_if<RefusedMessage>(&message)) {
    std::fprintf(stderr, "%s\n", refused->reason.c_str());
    if (refused->id) send(answer_message(*refused->id, CommandOutput::failure(ErrorKind::kArgument, refused->reason)));
  }
}

// From any thread: queued, and the window woken once for a batch.
void Shell::Parts::send(std::string message) {
  std::lock_guard lock(outgoing_mutex);
  if (wake == nullptr) return;  // the window is gone: nobody to tell
  const bool was_empty = outgoing.empty();
  outgoing.push_back(std::move(message));
  if (was_empty) PostMessageW(wake, kWakeMessage, 0, 0);
}

void Shell::Parts::flush_outgoing() {
  std::deque<std::string> batch;
  {
    std::lock_guard lock(outgoing_mutex);
    batch.swap(outgoing);
  }
  if (!webview) return;
  for (const std::string& message : batch) webview->PostWebMessageAsJson(widen(message).c_str());
}

// A failure once the window is up: said, and the window closed with status 1.
void Shell::Parts::end_with(std::string why) {
  if (closing) return;  // said once; and a web view closed with its window is no failure
  closing = true;
  fail(std::move(why));
  status = 1;
  report_failure();
  if (hwnd != nullptr) DestroyWindow(hwnd);
}

LRESULT Shell::Parts::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kWakeMessage:
      flush_outgoing();
      return 0;
    case WM_SIZE:
      if (controller) {
        RECT bounds{};
        GetClientRect(hwnd, &bounds);
        controller->put_Bounds(bounds);
      }
      return 0;
    case WM_MOVE:
      if (controller) controller->NotifyParentWindowPositionChanged();
      return 0;
    case WM_GETMINMAXINFO: {
      const SIZE least = outer_size(config.window.min_width, config.window.min_height, GetDpiForWindow(hwnd));
      reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {least.cx, least.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS:
      // Keys go to the page, not to the empty frame around it.
      if (controller) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_DESTROY: {
      closing = true;
      {
        std::lock_guard lock(outgoing_mutex);
        wake = nullptr;
        outgoing.clear();
      }
      if (controller) controller->Close();
      webview.reset();
      controller.reset();
      PostQuitMessage(status);
      return 0;
    }
    case WM_NCDESTROY:
      hwnd = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void register_scheme() {}  // the page's origin is answered by the web view's request filter

Shell::Shell(int, char**, const Config& config, CommandHandler handler)
    : parts_(std::make_unique<Parts>(config, std::move(handler))) {
  Parts& p = *parts_;
  p.pool.emplace(config.task_threads, config.when_quiet);
  auto page = PageFiles::build(embedded_page(), config.page);
  p.bridge_script = std::string(embedded_shell_script("/bridge.js"));
  if (!page.ok() || p.bridge_script.empty()) {
    p.fail("its page is incomplete: " + (page.ok() ? std::string("bridge.js is missing") : page.error()));
    return;
  }
  p.page.emplace(std::move(page).value());
  p.check_runtime();
  if (!p.failure.empty()) return;
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  p.com_ready = SUCCEEDED(com);
  if (!p.com_ready) {
    p.fail("COM could not be started (" + hresult_text(com) + ")");
    return;
  }
  p.make_window();
}

Shell::~Shell() {
  Parts& p = *parts_;
  p.pool.reset();  // asks the tasks to stop and joins them: none sends after this
  if (p.hwnd != nullptr) DestroyWindow(p.hwnd);
  p.webview.reset();
  p.controller.reset();
  p.environment.reset();
  if (p.com_ready) CoUninitialize();
  // The loader stays mapped: the engine's threads may still be in it.
}

void Shell::spawn(TaskPool::Task task) {
  // A shell that cannot open its window runs nothing for it.
  if (parts_->failure.empty()) parts_->pool->submit(std::move(task));
}

EventSink Shell::events() {
  Parts* parts = parts_.get();
  return [parts](std::string_view name, std::string payload) { parts->send(event_message(name, payload)); };
}

int Shell::exec() {
  Parts& p = *parts_;
  if (!p.failure.empty()) {
    p.report_failure();
    return 1;
  }
  ShowWindow(p.hwnd, SW_SHOWNORMAL);
  UpdateWindow(p.hwnd);
  p.start_web_view();
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
    if (got == -1) return 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace rookbook::shell
