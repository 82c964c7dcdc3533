#include <gtest/gtest.h>

#include <string>

#include "shell/page_link/page_invoke.h"
#include "shell/page_link/page_origin.h"
#include "shell/page_link/page_response.h"

namespace vorlix {
namespace {

TEST(PageOrigin, AddressesOfTheProgramsPages) {
  EXPECT_EQ(page_address("index.html"), "https://vorlix.localhost/index.html");
  // The settings window's filter passes it by its host's suffix.
  EXPECT_TRUE(parse_url(page_address("host.html"))->host.ends_with("localhost"));
}

TEST(PageOrigin, ParsesSchemeHostPortAndPath) {
  const auto parts = parse_url("HTTPS://User@Vorlix.LocalHost:8443/a%20b/c.html?x=1#top");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->scheme, "https");
  EXPECT_EQ(parts->userinfo, "User");
  EXPECT_EQ(parts->host, "vorlix.localhost");
  EXPECT_EQ(parts->port, "8443");
  EXPECT_EQ(parts->path, "/a%20b/c.html");

  const auto ipv6 = parse_url("http://[::1]:80/");
  ASSERT_TRUE(ipv6);
  EXPECT_EQ(ipv6->host, "[::1]");
  EXPECT_EQ(ipv6->port, "80");

  const auto blank = parse_url("about:blank");
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->has_authority);
  EXPECT_EQ(blank->host, "");

  EXPECT_FALSE(parse_url("no scheme here"));
  EXPECT_FALSE(parse_url(":empty"));
  EXPECT_FALSE(parse_url(""));
}

TEST(PageOrigin, OwnPageIsAnExactOriginMatch) {
  struct Case {
    const char* url;
    bool own;
  };
  for (const Case& c : {
           Case{"https://vorlix.localhost/index.html", true},
           Case{"https://vorlix.localhost", true},
           Case{"https://VORLIX.localhost:443/host.html?x#y", true},
           Case{"http://vorlix.localhost/index.html", false},
           Case{"https://vorlix.localhost:8443/index.html", false},
           Case{"https://evil@vorlix.localhost/index.html", false},
           Case{"https://vorlix.localhost.example.com/index.html", false},
           Case{"https://xvorlix.localhost/index.html", false},
           Case{"https://localhost/index.html", false},
           Case{"https://example.com/?https://vorlix.localhost/", false},
           Case{"about:blank", false},
           Case{"data:text/html,hi", false},
           Case{"", false},
       }) {
    EXPECT_EQ(is_own_page(c.url), c.own) << c.url;
  }
}

TEST(PageOrigin, DecodesPercentEscapes) {
  EXPECT_EQ(decode_path("/a%20b%2Fc"), "/a b/c");
  EXPECT_EQ(decode_path("/bad%zz%4"), "/bad%zz%4");
}

std::string header(const PageResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

TEST(PageResponse, AnswersTheOwnOriginFromTheTable) {
  const AssetTable table(embedded_asset_data());
  const auto index = table.get("/index.html");
  ASSERT_TRUE(index);

  struct Case {
    const char* url;
    const char* type;
    bool settings_page;
  };
  for (const Case& c : {
           Case{"https://vorlix.localhost/index.html", "text/html", true},
           Case{"https://vorlix.localhost/", "text/html", true},
           Case{"https://vorlix.localhost", "text/html", true},
           Case{"https://vorlix.localhost/missing.png", "text/html", true},
           Case{"https://vorlix.localhost/index?x=1", "text/html", true},
           Case{"https://vorlix.localhost/peerjs.min.js", "text/javascript", false},
           Case{"https://vorlix.localhost/%6Cogo.png", "image/png", false},
           Case{"https://vorlix.localhost/host.html", "text/html", false},
       }) {
    const PageResponse response = answer_page_request(table, c.url);
    EXPECT_EQ(response.status, 200) << c.url;
    EXPECT_EQ(header(response, "Content-Type"), c.type) << c.url;
    EXPECT_FALSE(response.body.empty()) << c.url;
    EXPECT_EQ(response.body == *index, c.settings_page) << c.url;
  }
}

TEST(PageResponse, AnythingOutsideTheOriginIsNotFound) {
  const AssetTable table(embedded_asset_data());
  for (const char* url : {"https://example.com/index.html", "http://vorlix.localhost/index.html",
                          "https://vorlix.localhost:1/index.html", "about:blank", "garbage"}) {
    const PageResponse response = answer_page_request(table, url);
    EXPECT_EQ(response.status, 404) << url;
    EXPECT_EQ(response.reason, "Not Found") << url;
    EXPECT_TRUE(response.body.empty()) << url;
  }
}

TEST(PageInvoke, ParsesCallsAndDropsWhatCannotBeAnswered) {
  const auto call = parse_page_message(R"({"id":7,"cmd":"get_state","args":{"a":1}})");
  ASSERT_TRUE(std::holds_alternative<PageCall>(call));
  EXPECT_EQ(std::get<PageCall>(call).id, 7);
  EXPECT_EQ(std::get<PageCall>(call).command, "get_state");
  EXPECT_EQ(std::get<PageCall>(call).args, Json({{"a", 1}}));

  const auto no_args = parse_page_message(R"({"id":1,"cmd":"x"})");
  ASSERT_TRUE(std::holds_alternative<PageCall>(no_args));
  EXPECT_EQ(std::get<PageCall>(no_args).args, Json::object());

  for (const char* text : {"", "not json", "[1,2]", "\"text\"", "{\"cmd\":\"x\"}",
                           R"({"id":-1,"cmd":"x"})", R"({"id":"1","cmd":"x"})",
                           R"({"id":1.5,"cmd":"x"})", "{\"id\":1,\"cmd\":\"x\"", "\xff\xfe"}) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(parse_page_message(text))) << text;
  }
  for (const char* text : {R"({"id":3})", R"({"id":3,"cmd":5})", R"({"id":3,"cmd":null})"}) {
    const auto error = parse_page_message(text);
    ASSERT_TRUE(std::holds_alternative<PageCallError>(error)) << text;
    EXPECT_EQ(std::get<PageCallError>(error).id, 3);
  }
}

TEST(PageInvoke, RepliesCarryTheCallsId) {
  EXPECT_EQ(Json::parse(reply_value(4, Json{{"x", 1}})),
            Json({{"id", 4}, {"ok", true}, {"value", {{"x", 1}}}}));
  EXPECT_EQ(Json::parse(reply_error(5, "no")), Json({{"id", 5}, {"ok", false}, {"error", "no"}}));
  // Invalid UTF-8 in an error text still gives a readable reply.
  EXPECT_EQ(Json::parse(reply_error(6, "bad \xff"))["ok"], false);
}

TEST(PageInvoke, OnlyTheGrantedWindowsOwnPagesReachTheHandler) {
  const CommandGrant grant{{"host", "main"}};
  std::vector<std::string> calls;
  const InvokeHandler handler = [&](std::string_view command,
                                    const Json& args) -> std::optional<InvokeReply> {
    calls.push_back(std::string(command) + " " + args.dump());
    if (command == "get_state") return InvokeReply{true, Json{{"v", 1}}, ""};
    if (command == "set_name") return InvokeReply{false, {}, "bad name"};
    return std::nullopt;
  };
  const std::string own = "https://vorlix.localhost/index.html";
  const auto answer = [&](std::string_view label, std::string_view source, std::string_view text) {
    const auto reply = answer_page_message(label, source, text, grant, handler);
    return reply ? Json::parse(*reply) : Json();
  };

  EXPECT_EQ(answer("main", own, R"({"id":1,"cmd":"get_state"})"),
            Json({{"id", 1}, {"ok", true}, {"value", {{"v", 1}}}}));
  EXPECT_EQ(answer("host", "https://vorlix.localhost/host.html",
                   R"({"id":2,"cmd":"set_name","args":{"name":"x"}})"),
            Json({{"id", 2}, {"ok", false}, {"error", "bad name"}}));
  const Json unknown = answer("main", own, R"({"id":3,"cmd":"nope"})");
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_EQ(unknown["error"], "command nope not found");
  EXPECT_EQ(calls,
            (std::vector<std::string>{"get_state {}", "set_name {\"name\":\"x\"}", "nope {}"}));

  calls.clear();
  for (const auto& [label, source] : std::vector<std::pair<std::string, std::string>>{
           {"main", "https://example.com/index.html"},
           {"main", "about:blank"},
           {"main", "http://vorlix.localhost/index.html"},
           {"other", own},
       }) {
    const Json refused = answer(label, source, R"({"id":9,"cmd":"get_state"})");
    EXPECT_EQ(refused["id"], 9) << label << " " << source;
    EXPECT_EQ(refused["ok"], false);
    EXPECT_NE(refused["error"].get<std::string>().find("not allowed"), std::string::npos);
  }
  EXPECT_TRUE(calls.empty());

  EXPECT_TRUE(answer("main", own, "garbage").is_null());
  EXPECT_EQ(answer("main", own, R"({"id":8})")["ok"], false);
  EXPECT_TRUE(calls.empty());
}

TEST(PageInvoke, ScriptDefinesTheInvokeCallOverTheMessageChannel) {
  const std::string script = invoke_script();
  EXPECT_NE(script.find("'__shell_invoke'"), std::string::npos);
  EXPECT_NE(script.find("chrome.webview"), std::string::npos);
  EXPECT_NE(script.find("postMessage"), std::string::npos);
}

}  // namespace
}  // namespace vorlix
