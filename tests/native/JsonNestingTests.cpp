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
