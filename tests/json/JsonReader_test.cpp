// Reading JSON that came from outside: the caps, the messages, and members
// read without throwing.
#include <gtest/gtest.h>

#include <string>

#include "platform/json/JsonReader.h"

using namespace cv;

namespace {
// Puts all the opening brackets before all the closing ones, so Nested(2) is "[[]]": valid JSON
// that can only be refused for its depth or its size.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }
}  // namespace

TEST(JsonReader, RefusesWhatBreaksTheCapsOrTheSyntaxWithAReason) {
    // The caps are 64 bytes and 4 levels. The padded case is 67 bytes of otherwise valid JSON, so
    // only the size can refuse it; the object case opens five braces, one level too many.
    const JsonLimits small{64, 4};
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {"", "not JSON"},
        {"<html>nope</html>", "not JSON"},
        {R"({"slots": [)", "not JSON"},
        {R"({"a": 1} trailing)", "not JSON"},
        {"{\"a\": \"\xff\xfe\"}", "not JSON"},  // not UTF-8
        {std::string(65, ' ') + "{}", "larger than 64 bytes"},
        {Nested(5), "nested deeper than 4 levels"},
        {R"({"a": {"b": {"c": {"d": {}}}}})", "nested deeper than 4 levels"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        EXPECT_FALSE(ReadJson(c.text, small, &why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_EQ(why.find("[json.exception"), std::string::npos) << "no library tag in the message";
    }
}

TEST(JsonReader, ReadsDocumentsUpToTheCaps) {
    const JsonLimits small{64, 4};
    std::string why;
    // Exactly 4 levels pass while the 5 above fail, so the depth cap is inclusive.
    EXPECT_TRUE(ReadJson(Nested(4), small, &why)) << why;
    auto doc = ReadJson(R"({"slots": [{"slotid": "1a"}]})", small, &why);
    ASSERT_TRUE(doc) << why;
    EXPECT_EQ((*doc)["slots"][0]["slotid"], "1a");
    // A deep document within the default caps, and one past them.
    EXPECT_TRUE(ReadJson(Nested(32), {}, &why)) << why;
    // Only the refusal is checked, not which cap causes it, as this text is also 200,000 bytes
    // long.
    EXPECT_FALSE(ReadJson(Nested(100000), {}, &why));
}

TEST(JsonReader, MembersAreReadWithoutThrowing) {
    const Json doc = Json::parse(R"({"text": "a", "number": 3, "list": [1], "nested": {"text": "b"}})");
    // Asserted rather than expected, because the next line dereferences the pointer.
    ASSERT_NE(JsonText(doc, "text"), nullptr);
    EXPECT_EQ(*JsonText(doc, "text"), "a");
    // A member of the wrong type gives null just as a missing one does, so one null check covers
    // both.
    EXPECT_EQ(JsonText(doc, "number"), nullptr);
    EXPECT_EQ(JsonText(doc, "missing"), nullptr);
    EXPECT_NE(JsonArray(doc, "list"), nullptr);
    EXPECT_EQ(JsonArray(doc, "text"), nullptr);
    EXPECT_NE(JsonMember(doc, "nested"), nullptr);
    const Json notAnObject = Json::parse("[1, 2]");
    EXPECT_EQ(JsonText(notAnObject, "text"), nullptr);
    EXPECT_EQ(JsonArray(Json(), "list"), nullptr);
}
