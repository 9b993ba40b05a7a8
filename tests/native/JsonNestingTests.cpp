#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <string>

namespace
{
juce::String nested (int depth, const std::string& open, const std::string& close, const std::string& inner = "1")
{
    std::string text;
    text.reserve ((std::size_t) depth * (open.size() + close.size()) + inner.size());
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return juce::String (text);
}
} // namespace

// The web view hands every page message to the framework's JSON parser before
// any of our code sees it, so the parser itself must survive hostile nesting.
TEST (JsonNesting, DeeplyNestedPageMessagesAreRefusedNotFollowedDown)
{
    for (int depth : { 1001, 100000 })
    {
        const auto arrays = nested (depth, "[", "]");
        const auto objects = nested (depth, "{\"a\":", "}");
        const auto message = "{\"eventId\":\"ksToNative\",\"payload\":" + arrays + "}";

        for (const auto& text : { arrays, objects, message })
        {
            EXPECT_TRUE (juce::JSON::fromString (text).isVoid()) << depth;
            juce::var result;
            EXPECT_TRUE (juce::JSON::parse (text, result).failed()) << depth;
        }
    }
}

TEST (JsonNesting, OrdinaryNestingStillParses)
{
    // Far deeper than any message the page sends, within the parser's bound.
    const auto arrays = juce::JSON::fromString (nested (999, "[", "]"));
    ASSERT_TRUE (arrays.isArray());
    auto v = arrays;
    int depth = 0;
    while (v.isArray())
    {
        v = v[0];
        ++depth;
    }
    EXPECT_EQ (depth, 999);
    EXPECT_EQ ((int) v, 1);

    const auto message = juce::JSON::fromString (R"({"eventId":"ksToNative","payload":{"type":"uiState","state":{"gains":[1,2,{"x":[[]]}]}}})");
    EXPECT_EQ (message["payload"]["state"]["gains"][2]["x"].size(), 1);

    // Depth is counted per branch: many shallow siblings are fine.
    juce::String wide ("[");
    for (int i = 0; i < 5000; ++i)
        wide << (i > 0 ? "," : "") << "[[1]]";
    wide << "]";
    EXPECT_EQ (juce::JSON::fromString (wide).size(), 5000);
}

// The writer sends plain runs of a string in one piece; every character that
// needs escaping, and every one outside ASCII, must come out as it always has.
TEST (JsonText, StringsAreWrittenExactlyWhateverTheirCharacters)
{
    using juce::JSON;
    struct Case { const char* utf8; const char* utf8Json; const char* asciiJson; };
    const Case cases[] = {
        { "", "\"\"", "\"\"" },
        { "QUJD+/==", "\"QUJD+/==\"", "\"QUJD+/==\"" },
        { "a\"b\\c", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\"" },
        { "tab\there\nline\r\b\f", "\"tab\\there\\nline\\r\\b\\f\"", "\"tab\\there\\nline\\r\\b\\f\"" },
        { "\x01x\x1f\x7f", "\"\\u0001x\\u001f\x7f\"", "\"\\u0001x\\u001f\x7f\"" },
        { "DAW capture 1 \xc2\xb7 4 bars", "\"DAW capture 1 \xc2\xb7 4 bars\"", "\"DAW capture 1 \\u00b7 4 bars\"" },
        { "\xf0\x9f\xa5\x81!", "\"\xf0\x9f\xa5\x81!\"", "\"\\ud83e\\udd41!\"" },
    };
    for (const auto& c : cases)
    {
        const juce::var value (juce::String (juce::CharPointer_UTF8 (c.utf8)));
        const auto utf8 = JSON::toString (value, JSON::FormatOptions{}.withSpacing (JSON::Spacing::none));
        const auto ascii = JSON::toString (value, JSON::FormatOptions{}.withSpacing (JSON::Spacing::none).withEncoding (JSON::Encoding::ascii));
        EXPECT_EQ (utf8, juce::String (juce::CharPointer_UTF8 (c.utf8Json))) << c.utf8Json;
        EXPECT_EQ (ascii, juce::String (juce::CharPointer_UTF8 (c.asciiJson))) << c.asciiJson;
        EXPECT_EQ (JSON::fromString (utf8).toString(), value.toString());
    }
}
