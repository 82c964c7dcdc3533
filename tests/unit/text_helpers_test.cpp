/*
 * Checks the text helpers against fixed tables: base64 in the standard and URL-safe alphabets,
 * JSON string escaping and compact serialization, UTF-8 validation, trimming of Unicode white
 * space, and cutting a string to a count of code points. Each row pairs an input with the exact
 * expected output. The expected value, or the escaped input, is streamed on failure so that the
 * failing row can be found.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base64.h"
#include "core/json_text.h"
#include "core/unicode.h"

namespace vorlix {
namespace {

// Turns a test string into the byte vector the encoders take; embedded NUL bytes survive because
// the string_view carries its length.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesTheRfcVectorsInBothAlphabets) {
  struct Case {
    std::string in, standard, url;
  };
  // The URL alphabet drops the '=' padding and writes '-' and '_' where the standard alphabet
  // writes '+' and '/'. The row whose expected output is "+/+/" exercises those two characters.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/", "-_-_"},
      {std::string("\0\xFF", 2), "AP8=", "AP8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_standard(bytes_of(c.in)), c.standard) << c.standard;
    EXPECT_EQ(base64_url(bytes_of(c.in)), c.url) << c.url;
  }
}

TEST(JsString, EscapesLikeTheJsonWriter) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", R"("")"},
      // a " b \ c LF U+0001 ü: 18 characters
      {"a\"b\\c\n\x01\xC3\xBC", "\"a\\\"b\\\\c\\n\\u0001\xC3\xBC\""},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\x1B\x1F\x0B", R"("\u001b\u001f\u000b")"},
      {"/\x7F\xE2\x80\xA8\xE2\x80\xA9", "\"/\x7F\xE2\x80\xA8\xE2\x80\xA9\""},  // raw
      {std::string("\0", 1), R"("\u0000")"},
      {"\xC3\x28", R"("")"},  // invalid UTF-8: the writer fails
  };
  for (const auto& c : cases) EXPECT_EQ(js_string(c.in), c.out) << c.out;
  EXPECT_EQ(js_string("a\"b\\c\n\x01\xC3\xBC").size(), 18u + 1);  // ü is two bytes
}

TEST(CompactJson, NoWhiteSpaceMembersByNameAndEmptyOnWriterError) {
  const Json value = {{"b", 1}, {"a", {true, nullptr, "x"}}, {"B", Json::object()}};
  // Members come out ordered by name with upper case first, so "B" precedes "a" and "b", and there
  // is no space between tokens.
  EXPECT_EQ(compact_json(value), R"({"B":{},"a":[true,null,"x"],"b":1})");
  // One string that is not UTF-8 empties the whole output, not just that member.
  EXPECT_EQ(compact_json(Json{{"a", "\xFF"}}), "");
}

TEST(Utf8, AcceptsOnlyWellFormedSequences) {
  struct Case {
    std::string in;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // ü € 😀
      {"\xF4\x8F\xBF\xBF", true},                      // U+10FFFF
      {"\xC3", false},                                 // cut short
      {"\xC0\x80", false},                             // overlong NUL
      {"\xE0\x9F\xBF", false},                         // overlong
      {"\xED\xA0\x80", false},                         // surrogate
      {"\xF4\x90\x80\x80", false},                     // above U+10FFFF
      {"\x80", false},                                 // lone continuation
      {"\xFF", false},
      {"a\xE2\x82", false},
  };
  // PrintToString shows the input with its bytes escaped, so a failing row stays readable even
  // when it is not valid UTF-8.
  for (const auto& c : cases)
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << testing::PrintToString(c.in);
}

// White space is removed only from the two ends; inner spaces and characters outside the
// white-space list are kept.
TEST(TrimUnicodeWhitespace, RemovesTheWhiteSpaceListAtBothEndsOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  B\xC3\xBCro-PC  ", "B\xC3\xBCro-PC"},
      {"\t\n\v\f\r x \xC2\x85\xC2\xA0", "x"},
      {"\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F"
       "\xE3\x80\x80y",
       "y"},
      {"a b", "a b"},
      {"\xE2\x80\x8B"
       "z",
       "\xE2\x80\x8B"
       "z"},                     // U+200B is no white space
      {"\xC2\xA1", "\xC2\xA1"},  // shares its lead byte with U+00A0
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.out;
}

TEST(TakeCodePoints, CountsCharactersNotBytes) {
  // The count is of code points: "B" plus the two-byte ü gives three bytes, and a four-byte
  // character counts as one.
  EXPECT_EQ(take_code_points("B\xC3\xBCro", 2), "B\xC3\xBC");
  EXPECT_EQ(take_code_points("\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(take_code_points("abc", 0), "");
  // A count past the end returns the whole string, and zero returns an empty one.
  EXPECT_EQ(take_code_points("abc", 60), "abc");
}

}  // namespace
}  // namespace vorlix
