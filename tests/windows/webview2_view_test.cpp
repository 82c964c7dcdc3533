// The WebView2 view against stand-ins for the runtime's controller, web view
// and event arguments: what it sets up, what it does with each event, and
// what it leaves when it goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/win32/webview2/webview2_view.h"
#include "webview2_runtime_stubs.h"

namespace vorlix {
namespace {

using ::testing::ElementsAre;
using webview2::co_task_copy;
using webview2::ComPtr;
using webview2::WebView2View;

// Each fake is built with new and handed to ComPtr::adopt, the form this file uses for objects it
// has just created; objects already held elsewhere go through retain instead.
template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
  return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

// Everything the view asked of the runtime.
struct Record {
  // Every put_Bounds the controller receives, in order; attach is expected to add exactly one,
  // covering the whole 460 by 760 parent.
  std::vector<RECT> bounds;
  // Every put_IsVisible call, in order; attach is expected to leave one TRUE, and set_visible
  // appends after it.
  std::vector<BOOL> visible;
  // Stays empty until put_DefaultBackgroundColor is called, so a test can tell "never set" apart
  // from any colour.
  std::optional<COREWEBVIEW2_COLOR> background;
  // Counts only MoveFocus calls with the programmatic reason, because FakeController ignores every
  // other reason.
  int focus_moves = 0;
  int parent_moves = 0;
  int closed = 0;
  std::vector<std::wstring> filters;
  // These lists hold the text passed to the web view, one entry per call and in call order, so
  // tests can compare them with ElementsAre.
  std::vector<std::wstring> init_scripts;
  std::vector<std::wstring> navigations;
  std::vector<std::wstring> scripts;
  std::vector<std::wstring> json_posts;
  std::vector<std::wstring> string_posts;
  // When true, PostWebMessageAsJson fails with E_INVALIDARG and records nothing, so a test can see
  // whether the view then posts the same text with PostWebMessageAsString.
  bool reject_json = false;
  // The add_ methods fill these slots through keep, and tests call Invoke on them to fire events.
  // The slots keep the handlers alive after the view removes its subscription, which is how the
  // last test fires late events.
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> web_message;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> web_resource;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed;
  // Token values passed to the remove_ methods. Each add_ hands out a fixed value, 1 for
  // navigation starting through 5 for web resources, so the set of removed values shows which
  // subscriptions were undone.
  std::vector<__int64> removed;
  // One response the environment was asked to create. The body is read out of the stream, and "(no
  // content)" marks a call made with no stream at all.
  struct Response {
    int status;
    std::wstring reason;
    std::wstring headers;
    std::string body;
  };
  std::vector<Response> responses;
  // What a packaged view turns off, as "setting value".
  std::vector<std::string> settings;
  // Set only through put_AllowExternalDrop on the controller; when controller4 is false, the
  // expected value stays empty.
  std::optional<BOOL> external_drop;
  bool controller4 = true;  // false: a runtime that predates it
  // A failure here makes get_Settings return it without creating a settings object.
  HRESULT settings_answer = S_OK;
  // Returned by every put_ on the settings object, after the value has already been recorded.
  HRESULT setting_answer = S_OK;
  int refused_responses = 0;  // the next n responses cannot be made
  // Counts every CreateWebResourceResponse call, refused or not, so a test can count how many
  // times the view tried.
  int response_attempts = 0;
};

// Stores the handler with retain, because the caller keeps its own reference, and gives the view a
// fixed token so that each removal can be matched to its event.
template <class Handler>
HRESULT keep(ComPtr<Handler>& slot, Handler* handler, EventRegistrationToken* token,
             __int64 value) {
  slot = ComPtr<Handler>::retain(handler);
  token->value = value;
  return S_OK;
}

// Records each setting as "name value" with the BOOL printed as a number, so turning devtools off
// appears as "devtools 0".
struct FakeSettings : testing::StubSettings {
  explicit FakeSettings(Record& r) : record(r) {}
  Record& record;
  // Records the setting before answering, so even refused settings appear in record.settings; the
  // "every setting refused" case relies on this.
  HRESULT set(const char* name, BOOL value) {
    record.settings.push_back(std::string(name) + " " + std::to_string(value));
    return record.setting_answer;
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
    return set("status bar", value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    return set("devtools", value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
    return set("context menus", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
    return set("zoom", value);
  }
};

// Every call lands in the shared Record. The five add_ methods hand out tokens 1 to 5, and all
// remove_ methods log into the same removed list.
struct FakeWebView : testing::StubWebView {
  explicit FakeWebView(Record& r) : record(r) {}
  Record& record;

  // Fails with record.settings_answer before *out is written; on success it hands the caller a new
  // FakeSettings bound to the same Record.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    if (FAILED(record.settings_answer)) return record.settings_answer;
    *out = new FakeSettings(record);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record.navigations.push_back(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return keep(record.navigation_starting, h, token, 1);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    record.removed.push_back(token.value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* token) override {
    return keep(record.process_failed, h, token, 2);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    record.removed.push_back(token.value);
    return S_OK;
  }
  // Completes synchronously: the completion handler runs inside this call with S_OK and id L"1",
  // before AddScriptToExecuteOnDocumentCreated returns.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    record.init_scripts.push_back(script);
    if (handler) handler->Invoke(S_OK, L"1");
    return S_OK;
  }
  // Like the init script call, this completes synchronously, handing the handler the result
  // L"null" before returning.
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    record.scripts.push_back(script);
    if (handler) handler->Invoke(S_OK, L"null");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (record.reject_json) return E_INVALIDARG;
    record.json_posts.push_back(json);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    record.string_posts.push_back(text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return keep(record.web_message, h, token, 3);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    record.removed.push_back(token.value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return keep(record.new_window, h, token, 4);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    record.removed.push_back(token.value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* token) override {
    return keep(record.web_resource, h, token, 5);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
    record.removed.push_back(token.value);
    return S_OK;
  }
  // std::to_wstring turns the context enum into its number, which is why the first test expects "
  // 0" after the pattern.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    record.filters.push_back(std::wstring(uri) + L" " + std::to_wstring(context));
    return S_OK;
  }
};

// Shares the Record with the web view. It returns the web view it was built with and can act as a
// runtime that lacks the newer controller interfaces.
struct FakeController : testing::StubController {
  FakeController(Record& r, ComPtr<ICoreWebView2> w) : record(r), webview(std::move(w)) {}
  Record& record;
  ComPtr<ICoreWebView2> webview;

  // When controller4 is false, asking for Controller3 or Controller4 fails with E_NOINTERFACE and
  // a null out-pointer. Every other interface goes to the stub.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!record.controller4 &&
        (iid == __uuidof(ICoreWebView2Controller3) || iid == __uuidof(ICoreWebView2Controller4))) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return StubController::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
    record.external_drop = value;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    record.visible.push_back(visible);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record.bounds.push_back(bounds);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    if (reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC) ++record.focus_moves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    ++record.parent_moves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    ++record.closed;
    return S_OK;
  }
  // The caller owns what a COM getter returns, so a reference is added before the pointer is
  // handed out.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    webview->AddRef();
    *out = webview.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    record.background = color;
    return S_OK;
  }
};

struct FakeEnvironment : testing::StubEnvironment {
  explicit FakeEnvironment(Record& r) : record(r) {}
  Record& record;

  // Refuses calls while refused_responses is above zero, counting down and returning E_OUTOFMEMORY
  // each time. With 2, the first two calls fail and the third succeeds, and all three count in
  // response_attempts.
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    ++record.response_attempts;
    if (record.refused_responses > 0) {
      --record.refused_responses;
      return E_OUTOFMEMORY;
    }
    // A null stream records "(no content)" and a readable empty stream records "". This lets the
    // tests tell apart the view's two last fallbacks.
    std::string body = content ? "" : "(no content)";
    char buffer[256];
    ULONG got = 0;
    // Reads 256 bytes at a time until Read fails or yields 0 bytes; the three-byte body "<p>"
    // takes one pass plus the final empty read.
    while (content && SUCCEEDED(content->Read(buffer, sizeof(buffer), &got)) && got > 0) {
      body.append(buffer, got);
    }
    record.responses.push_back({status, reason, headers, body});
    *response = new testing::StubWebResourceResponse;
    return S_OK;
  }
};

// cancel stays empty unless put_Cancel is called, so a test can tell "left alone" apart from
// "cancel set to FALSE".
struct NavigationArgs : testing::StubNavigationStartingEventArgs {
  explicit NavigationArgs(std::wstring u) : uri(std::move(u)) {}
  std::wstring uri;
  std::optional<BOOL> cancel;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return co_task_copy(uri, out); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
};

// Always reports the same address; handled records whatever the view passes to put_Handled.
struct NewWindowArgs : testing::StubNewWindowRequestedEventArgs {
  std::optional<BOOL> handled;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    return co_task_copy(L"https://example.com/", out);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
};

// get_WebMessageAsJson always answers a fixed object. Since that object never shows up in the
// fixture's messages, the tests show that the view reads TryGetWebMessageAsString.
struct MessageArgs : testing::StubWebMessageReceivedEventArgs {
  MessageArgs(std::wstring s, std::optional<std::wstring> m)
      : source(std::move(s)), message(std::move(m)) {}
  std::wstring source;
  std::optional<std::wstring> message;  // none: the page posted something else than text
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return co_task_copy(source, out); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    return co_task_copy(L"{\"a\":1}", out);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    // A failure here is how a test poses a message that is not text; the view is expected to drop
    // that message.
    if (!message) return E_INVALIDARG;
    return co_task_copy(*message, out);
  }
};

// get_Uri fails with E_FAIL when no address is given, which covers the "address cannot be read"
// case.
struct ResourceRequest : testing::StubWebResourceRequest {
  explicit ResourceRequest(std::optional<std::wstring> u) : uri(std::move(u)) {}
  std::optional<std::wstring> uri;  // none: the address cannot be read
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    return uri ? co_task_copy(*uri, out) : E_FAIL;
  }
};

// request_unreadable makes get_Request fail before the request is touched; response keeps whatever
// the view puts, so tests can check that an answer was set.
struct ResourceArgs : testing::StubWebResourceRequestedEventArgs {
  explicit ResourceArgs(std::optional<std::wstring> uri)
      : request(make<ResourceRequest>(std::move(uri))) {}
  ComPtr<ResourceRequest> request;
  bool request_unreadable = false;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    if (request_unreadable) return E_FAIL;
    // Out-parameter ownership again: the caller gets its own reference.
    request->AddRef();
    *out = request.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    response = ComPtr<ICoreWebView2WebResourceResponse>::retain(value);
    return S_OK;
  }
};

// The kind is stored as a plain int and cast on the way out, so tests can feed raw kind values,
// including ones the view is expected to ignore.
struct FailedArgs : testing::StubProcessFailedEventArgs {
  explicit FailedArgs(int k) : kind(k) {}
  int kind;
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    *out = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind);
    return S_OK;
  }
};

class WebView2ViewTest : public ::testing::Test {
 protected:
  // Gives the spec a dark opaque background, turns focus taking off, and sets four callbacks that
  // log into the fixture's vectors for the tests to inspect.
  WebView2ViewTest() {
    spec.parent = parent;
    spec.background = Rgba{24, 24, 24, 255};
    spec.take_focus = false;
    // Refuses any url containing "example.com" and allows the rest; every url asked about is
    // logged, whatever the answer.
    spec.events.allow_navigation = [this](std::string_view url) {
      asked.emplace_back(url);
      return url.find("example.com") == std::string_view::npos;
    };
    // Answers every url with two headers and the body "<p>"; no status is set here.
    spec.events.serve = [this](std::string_view url) {
      served.emplace_back(url);
      WebResponse response;
      response.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}};
      response.body = {'<', 'p', '>'};
      return response;
    };
    spec.events.on_message = [this](std::string_view source, std::string_view message) {
      messages.push_back(std::string(source) + " | " + std::string(message));
    };
    spec.events.on_process_failed = [this](ProcessLoss loss) { failures.push_back(loss); };
  }
  // Locals of the test body are gone by now, so no view outlives the parent window destroyed here.
  ~WebView2ViewTest() override { DestroyWindow(parent); }

  // Builds a fresh web view and controller over the same Record, so a second attach in one test
  // overwrites the handler slots, and events fired afterwards reach the newest view. The web view
  // and controller are passed with retain because the locals keep their own references; the
  // environment is new and adopted.
  std::unique_ptr<WebView2View> attach() {
    auto webview = make<FakeWebView>(record);
    auto controller = make<FakeController>(record, ComPtr<ICoreWebView2>::retain(webview.get()));
    auto attached =
        WebView2View::attach(ComPtr<ICoreWebView2Environment>::adopt(new FakeEnvironment(record)),
                             ComPtr<ICoreWebView2Controller>::retain(controller.get()), spec,
                             "https://vorlix.localhost");
    EXPECT_EQ(attached.error, S_OK);
    return std::move(attached.view);
  }

  Record record;  // first in, last out: the fakes refer to it
  // A popup with no border has no frame, so its client area is the full 460 by 760 that the first
  // test expects as the view's bounds.
  HWND parent = CreateWindowExW(0, L"STATIC", L"parent", WS_POPUP, 0, 0, 460, 760, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  WebViewSpec spec;
  std::vector<std::string> asked;
  std::vector<std::string> served;
  std::vector<std::string> messages;
  std::vector<ProcessLoss> failures;
};

// Expected after attach: the background copied channel for channel, one bounds call over the whole
// parent, one visibility call, no focus move, one filter for the origin, and all five handlers
// registered.
TEST_F(WebView2ViewTest, StandsOverTheWholeParentInItsBackgroundAndServesOnlyTheProgramsOrigin) {
  auto view = attach();
  ASSERT_TRUE(view);
  ASSERT_TRUE(record.background);
  EXPECT_EQ(record.background->A, 255);
  EXPECT_EQ(record.background->R, 24);
  EXPECT_EQ(record.background->G, 24);
  EXPECT_EQ(record.background->B, 24);
  ASSERT_EQ(record.bounds.size(), 1u);
  EXPECT_EQ(record.bounds[0].left, 0);
  EXPECT_EQ(record.bounds[0].top, 0);
  EXPECT_EQ(record.bounds[0].right, 460);
  EXPECT_EQ(record.bounds[0].bottom, 760);
  EXPECT_THAT(record.visible, ElementsAre(TRUE));
  EXPECT_EQ(record.focus_moves, 0);  // take_focus false
  EXPECT_THAT(record.filters, ElementsAre(L"https://vorlix.localhost/* 0"));
  EXPECT_TRUE(record.navigation_starting && record.new_window && record.web_message &&
              record.web_resource && record.process_failed);
}

TEST_F(WebView2ViewTest, CancelsTheNavigationsTheFilterRefusesAndEveryNewWindow) {
  auto view = attach();
  auto away = make<NavigationArgs>(L"https://example.com/");
  auto own = make<NavigationArgs>(L"https://vorlix.localhost/index.html");
  // The sender is passed as nullptr; the view is expected to work from the args alone.
  record.navigation_starting->Invoke(nullptr, away.get());
  record.navigation_starting->Invoke(nullptr, own.get());
  EXPECT_EQ(away->cancel, TRUE);
  // The allowed navigation is not touched at all: cancel stays empty rather than becoming FALSE.
  EXPECT_EQ(own->cancel, std::nullopt);
  EXPECT_THAT(asked, ElementsAre("https://example.com/", "https://vorlix.localhost/index.html"));

  auto window = make<NewWindowArgs>();
  record.new_window->Invoke(nullptr, window.get());
  EXPECT_EQ(window->handled, TRUE);  // handled, and no window given: none opens

  // The spec is changed before the second attach, which takes over record.navigation_starting
  // while the first view still lives.
  spec.events.allow_navigation = nullptr;  // no filter (the host window): everything goes
  auto unfiltered = attach();
  auto anywhere = make<NavigationArgs>(L"https://example.com/");
  record.navigation_starting->Invoke(nullptr, anywhere.get());
  EXPECT_EQ(anywhere->cancel, std::nullopt);
}

// The text message passes the address and the text to on_message joined by " | ", and the
// non-ASCII character must arrive unchanged in the narrow string; the message that is not text
// produces no entry.
TEST_F(WebView2ViewTest, HandsOnTextMessagesWithTheirDocumentsAddress) {
  auto view = attach();
  auto text =
      make<MessageArgs>(L"https://vorlix.localhost/index.html", L"{\"id\":1,\"cmd\":\"ü\"}");
  auto object = make<MessageArgs>(L"https://vorlix.localhost/index.html", std::nullopt);
  record.web_message->Invoke(nullptr, text.get());
  record.web_message->Invoke(nullptr, object.get());
  EXPECT_THAT(messages,
              ElementsAre("https://vorlix.localhost/index.html | {\"id\":1,\"cmd\":\"ü\"}"));
}

TEST_F(WebView2ViewTest, AnswersPageRequestsWithTheServedStatusHeadersAndBody) {
  auto view = attach();
  auto request = make<ResourceArgs>(L"https://vorlix.localhost/index.html");
  record.web_resource->Invoke(nullptr, request.get());
  EXPECT_THAT(served, ElementsAre("https://vorlix.localhost/index.html"));
  ASSERT_EQ(record.responses.size(), 1u);
  EXPECT_EQ(record.responses[0].status, 200);
  EXPECT_EQ(record.responses[0].reason, L"OK");
  // Headers are expected as "Name: value" pairs in served order, joined by CRLF, with no trailing
  // CRLF.
  EXPECT_EQ(record.responses[0].headers, L"Content-Type: text/html\r\nCache-Control: no-store");
  EXPECT_EQ(record.responses[0].body, "<p>");
  EXPECT_TRUE(request->response);

  // Without a server nothing of the origin reaches the network: 500.
  spec.events.serve = nullptr;
  // This view's handler replaces the first view's in record.web_resource, so the next event goes
  // to the view with no server.
  auto unserved_view = attach();
  auto unserved = make<ResourceArgs>(L"https://vorlix.localhost/x");
  record.web_resource->Invoke(nullptr, unserved.get());
  ASSERT_EQ(record.responses.size(), 2u);
  EXPECT_EQ(record.responses[1].status, 500);
  // An empty body here means an empty stream was given, not a missing one, which would record "(no
  // content)".
  EXPECT_EQ(record.responses[1].body, "");
  EXPECT_TRUE(unserved->response);
}

// Nothing of the origin may go on to the network (*.localhost is this PC,
// where anything may listen): what cannot be served is a 500 without a body.
TEST_F(WebView2ViewTest, AnswersTheOwnOriginWithA500WhenTheAnswerCannotBeBuilt) {
  // The server is either the fixture's, absent, or one that throws.
  enum class Server { serves, missing, throws };
  // attempts is the expected number of CreateWebResourceResponse calls, and body is what the one
  // accepted call recorded.
  struct Case {
    const char* fault;
    Server server;
    bool request_unreadable;
    std::optional<std::wstring> uri;
    int refused_responses;
    int attempts;
    std::string body;
  };
  const std::wstring page = L"https://vorlix.localhost/index.html";
  // A worked case: with refused_responses 2, the served answer is refused, then the empty-stream
  // 500 is refused, and the third call, with no stream, is accepted. It records "(no content)"
  // after 3 attempts. A lone 0xD800 is an unpaired surrogate, which has no UTF-8 form.
  const Case cases[] = {
      {"no server", Server::missing, false, page, 0, 1, ""},
      {"the server fails", Server::throws, false, page, 0, 1, ""},
      {"the request cannot be read", Server::serves, true, page, 0, 1, ""},
      {"the address cannot be read", Server::serves, false, std::nullopt, 0, 1, ""},
      {"the address is no Unicode", Server::serves, false, L"https://vorlix.localhost/\xD800", 0, 1,
       ""},
      // A second try with an empty stream, a third with none.
      {"the answer is refused", Server::serves, false, page, 1, 2, ""},
      {"the empty answer is refused", Server::serves, false, page, 2, 3, "(no content)"},
  };
  // Kept so each case can restore the fixture's server after an earlier case replaced it.
  const auto serves = spec.events.serve;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    spec.events.serve = c.server == Server::serves ? serves : nullptr;
    if (c.server == Server::throws) {
      spec.events.serve = [](std::string_view) -> WebResponse { throw std::runtime_error("x"); };
    }
    // Each case attaches its own view, which takes over the handler slot and is destroyed at the
    // end of the iteration.
    auto view = attach();
    // The counters are reset after attach and before the event, so nothing from earlier cases
    // leaks into the counts.
    record.responses.clear();
    record.response_attempts = 0;
    record.refused_responses = c.refused_responses;
    auto request = make<ResourceArgs>(c.uri);
    request->request_unreadable = c.request_unreadable;
    record.web_resource->Invoke(nullptr, request.get());

    EXPECT_EQ(record.response_attempts, c.attempts);
    ASSERT_EQ(record.responses.size(), 1u);
    EXPECT_EQ(record.responses[0].status, 500);
    EXPECT_EQ(record.responses[0].reason, L"Internal Server Error");
    EXPECT_EQ(record.responses[0].headers, L"");
    EXPECT_EQ(record.responses[0].body, c.body);
    EXPECT_TRUE(request->response);
  }
}

// When the runtime cannot take even an empty answer, the request would go on
// unanswered: the program ends instead, as it does for exhausted memory.
using WebView2ViewDeathTest = WebView2ViewTest;
// Three refusals cover the served answer, the empty-stream 500 and the stream-less 500. The
// expected message carries the HRESULT the fake returns, E_OUTOFMEMORY. EXPECT_DEATH runs the
// statement in a child process, so the fixture here is left as it was.
TEST_F(WebView2ViewDeathTest, EndsTheProgramRatherThanLeaveItsOriginToTheNetwork) {
  auto view = attach();
  record.refused_responses = 3;
  auto request = make<ResourceArgs>(L"https://vorlix.localhost/index.html");
  EXPECT_DEATH(record.web_resource->Invoke(nullptr, request.get()),
               "a page request cannot be answered: 0x8007000E");
}

// Both windows, on every runtime: the browser's own features a packaged
// program does not show are off, and no refusal of the runtime's fails the view.
TEST_F(WebView2ViewTest, TurnsOffTheBrowsersOwnFeaturesAsFarAsTheRuntimeLets) {
  // settings_made says whether the four settings should be recorded; external_drop is the expected
  // put_AllowExternalDrop value, empty when it is never called.
  struct Case {
    const char* runtime;
    bool controller4;
    HRESULT settings_answer;
    HRESULT setting_answer;
    bool settings_made;
    std::optional<BOOL> external_drop;
  };
  // Only the older runtime leaves external drop unset. A failed settings object or refused
  // settings still let attach succeed.
  const Case cases[] = {
      {"current", true, S_OK, S_OK, true, FALSE},
      {"older, without Controller4", false, S_OK, S_OK, true, std::nullopt},
      {"no settings object", true, E_FAIL, S_OK, false, FALSE},
      {"every setting refused", true, S_OK, E_FAIL, true, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runtime);
    // The Record lives across the loop, so every field a case reads is reset or overwritten first.
    record.settings.clear();
    record.external_drop.reset();
    record.controller4 = c.controller4;
    record.settings_answer = c.settings_answer;
    record.setting_answer = c.setting_answer;
    auto view = attach();
    EXPECT_TRUE(view);
    // The order of the setting calls is not fixed by the test; all four must be turned off.
    if (c.settings_made) {
      EXPECT_THAT(record.settings, ::testing::UnorderedElementsAre("devtools 0", "context menus 0",
                                                                   "status bar 0", "zoom 0"));
    } else {
      EXPECT_THAT(record.settings, ::testing::IsEmpty());
    }
    EXPECT_EQ(record.external_drop, c.external_drop);
  }
}

// Kinds 0, 1 and 2 are expected to map, in that order, to the three losses; kinds 3, 4 and 6 must
// report nothing.
TEST_F(WebView2ViewTest, ReportsByKindTheProcessFailuresThatConcernThePage) {
  auto view = attach();
  for (const int kind : {0, 1, 2, 3, 4, 6}) {
    auto args = make<FailedArgs>(kind);
    record.process_failed->Invoke(nullptr, args.get());
  }
  EXPECT_THAT(failures, ElementsAre(ProcessLoss::browser_exited, ProcessLoss::renderer_exited,
                                    ProcessLoss::renderer_unresponsive));
}

TEST_F(WebView2ViewTest, PassesScriptsNavigationsAndAnswersOn) {
  auto view = attach();
  // The init script is expected to reach the runtime quoted as a string literal inside (0,
  // eval)(...), behind a check that the window is the top window.
  view->add_init_script("window.x = 1;");
  view->navigate("https://vorlix.localhost/index.html");
  view->eval_script("H.frame('a');");
  view->post_message("{\"id\":1,\"ok\":true,\"value\":null}");
  // The first post goes out as JSON; after this the same call is refused, and the view is expected
  // to resend "not json" as a string.
  record.reject_json = true;
  view->post_message("not json");
  RECT bounds{0, 0, 64, 64};
  view->set_bounds(bounds);
  view->set_visible(false);
  view->notify_parent_moved();
  view->move_focus_in();

  // Main frame only, as its own global code.
  EXPECT_THAT(record.init_scripts,
              ElementsAre(L"if (window === window.top) (0, eval)(\"window.x = 1;\");"));
  EXPECT_THAT(record.navigations, ElementsAre(L"https://vorlix.localhost/index.html"));
  EXPECT_THAT(record.scripts, ElementsAre(L"H.frame('a');"));
  EXPECT_THAT(record.json_posts, ElementsAre(L"{\"id\":1,\"ok\":true,\"value\":null}"));
  EXPECT_THAT(record.string_posts, ElementsAre(L"not json"));
  ASSERT_EQ(record.bounds.size(), 2u);
  EXPECT_EQ(record.bounds[1].right, 64);
  // TRUE comes from attach and FALSE from set_visible(false).
  EXPECT_THAT(record.visible, ElementsAre(TRUE, FALSE));
  EXPECT_EQ(record.parent_moves, 1);
  // One move, from move_focus_in, because take_focus is false during attach.
  EXPECT_EQ(record.focus_moves, 1);
}

// Destroying the view is expected to remove all five subscriptions and close the controller
// exactly once.
TEST_F(WebView2ViewTest, GoesWithItsSubscriptionsAndControllerAndLateEventsFindNothing) {
  auto view = attach();
  view.reset();
  EXPECT_THAT(record.removed, ::testing::UnorderedElementsAre(1, 2, 3, 4, 5));
  EXPECT_EQ(record.closed, 1);

  auto message = make<MessageArgs>(L"https://vorlix.localhost/index.html", L"late");
  // The slots still hold the old handlers; firing them must reach neither on_message nor
  // on_process_failed.
  record.web_message->Invoke(nullptr, message.get());
  auto failed = make<FailedArgs>(1);
  record.process_failed->Invoke(nullptr, failed.get());
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(failures.empty());
}

}  // namespace
}  // namespace vorlix
