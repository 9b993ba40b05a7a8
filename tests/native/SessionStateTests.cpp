/*
 * Tests how KestrinProcessor saves and restores a session. getStateInformation writes a ValueTree
 * of type "Kestrin" with six properties in a fixed order, and setStateInformation reads such a
 * blob back into the SourceInfo returned by getSourceInfo. Expected bytes are produced by
 * ValueTree::writeToStream or written field by field, so the framework's own writer and reader
 * serve as the reference. Later tests feed foreign, partial, non-UTF-8, truncated and fuzzed
 * blobs. Each must either leave the session unchanged or restore exactly what the framework reads,
 * with isValidUtf8 deciding which text counts as present.
 */
#include <gtest/gtest.h>

#include "KestrinProcessor.h"
#include "Utf8Check.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace
{
// Builds a block one byte per value, so tests can spell out the raw framework encoding with values
// such as 0xff and 0x7f.
juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock b;
    for (int v : values)
    {
        // The cast keeps the low eight bits, so 0xff is stored as the byte 0xff.
        const auto c = (char) v;
        b.append (&c, 1);
    }
    return b;
}

// Fills a block with bytes from a seeded juce::Random. The same (size, seed) pair always gives
// identical bytes, so a test can rebuild the expected audio independently. A size of 0 gives an
// empty block.
juce::MemoryBlock someWav (int size, int seed)
{
    juce::MemoryBlock b ((size_t) size);
    juce::Random random (seed);
    for (int i = 0; i < size; ++i)
        static_cast<juce::uint8*> (b.getData())[i] = (juce::uint8) random.nextInt (256);
    return b;
}

// Sets the UI state first, then the audio fields. wav is taken by value, so the processor may take
// this copy while the caller keeps its own block for comparison.
void report (KestrinProcessor& p, const juce::String& ui, const juce::String& name, double bpm, bool demo, juce::MemoryBlock wav)
{
    p.setSourceUiState (ui);
    p.setSourceAudio (name, bpm, demo, wav);
}

// Returns a fresh block each call, so two calls can be compared to show that saving does not
// change the state.
juce::MemoryBlock saved (KestrinProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

// readFromData returns an invalid tree when it cannot parse the bytes. Such a tree reports no
// properties.
juce::ValueTree treeOf (const juce::MemoryBlock& b) { return juce::ValueTree::readFromData (b.getData(), b.getSize()); }

juce::MemoryBlock blobOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock b;
    juce::MemoryOutputStream out (b, false);
    tree.writeToStream (out);
    return b;
}

// Compares every SourceInfo field. NaN never equals itself, so two NaN tempos are treated as equal
// explicitly. The wav blocks are compared by size and content.
bool sameInfo (const SourceInfo& a, const SourceInfo& b)
{
    return a.uiState == b.uiState && a.name == b.name && a.demo == b.demo && a.wav == b.wav
        && (a.bpm == b.bpm || (std::isnan (a.bpm) && std::isnan (b.bpm)));
}
} // namespace

TEST (SessionState, SaveThenRestoreReproducesEveryField)
{
    KestrinProcessor a;
    const auto wav = someWav (100000, 1);
    // A name with a three-byte UTF-8 character checks that non-ASCII text survives the round trip.
    const juce::String name (juce::CharPointer_UTF8 ("Brushed take \xe2\x80\x94 2"));
    report (a, "{\"sensitivity\":0.62,\"overrides\":{}}", name, 93.25, false, wav);
    const auto blob = saved (a);

    const auto tree = treeOf (blob);
    EXPECT_EQ (tree.getType().toString(), "Kestrin");
    EXPECT_EQ (tree.getNumChildren(), 0);
    // The framework writes properties in the order they were set, so this pins the order of the
    // save code's setProperty calls.
    const char* order[] = { "version", "uiState", "srcName", "srcBpm", "srcDemo", "srcWav" };
    // ASSERT rather than EXPECT, so the loop below never indexes past the property count.
    ASSERT_EQ (tree.getNumProperties(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (tree.getPropertyName (i).toString(), order[i]);
    // The value types matter as well as the values: a string "2" would fail isInt, and an int
    // tempo would fail isDouble.
    EXPECT_TRUE (tree["version"].isInt());
    EXPECT_EQ ((int) tree["version"], 2);
    EXPECT_TRUE (tree["srcBpm"].isDouble());
    EXPECT_TRUE (tree["srcDemo"].isBool());

    KestrinProcessor b;
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    const auto info = b.getSourceInfo();
    EXPECT_EQ (info.uiState, "{\"sensitivity\":0.62,\"overrides\":{}}");
    EXPECT_EQ (info.name, name);
    EXPECT_EQ (info.bpm, 93.25);
    EXPECT_FALSE (info.demo);
    EXPECT_TRUE (info.wav == wav);

    // Saving what was restored gives the same bytes.
    EXPECT_TRUE (saved (b) == blob);
}

// Saving writes the audio's property once per report, not per save: the bytes
// stay exactly those of the framework writing the whole tree.
TEST (SessionState, SavedBytesAreTheFrameworksTree)
{
    // Each case gives every reported field plus the size of the random audio, which is rebuilt
    // with seed 10 on both sides.
    struct Case { const char* what; const char* ui; juce::String name; double bpm; bool demo; int wavSize; };
    // The cases cover no audio, a starter loop with no bytes, a one-byte loop, a tiny tempo
    // (1e-300) that must survive as a double, and 200000 bytes of audio.
    const Case cases[] = {
        { "empty session", "", {}, 0.0, false, 0 },
        { "dropped loop", "{\"a\":1}", "take", 93.25, false, 70000 },
        { "starter loop", "{}", "Starter 1", 120.0, true, 0 },
        { "wide name", "{}", juce::String (juce::CharPointer_UTF8 ("Brushed \xe2\x80\x94 take")), 1e-300, false, 1 },
        { "large loop", "{}", "big", 100.0, false, 200000 },
    };
    for (const auto& c : cases)
    {
        KestrinProcessor p;
        // Seed 10 here and at the srcWav line below yields identical audio bytes.
        report (p, c.ui, c.name, c.bpm, c.demo, someWav (c.wavSize, 10));
        // The expected tree is built in the same property order the save code uses, so equal bytes
        // also prove equal order.
        juce::ValueTree tree ("Kestrin");
        tree.setProperty ("version", 2, nullptr);
        tree.setProperty ("uiState", c.ui, nullptr);
        tree.setProperty ("srcName", c.name, nullptr);
        tree.setProperty ("srcBpm", c.bpm, nullptr);
        tree.setProperty ("srcDemo", c.demo, nullptr);
        // The rule being checked: srcWav is written only for a non-starter loop with at least one
        // byte of audio.
        if (! c.demo && c.wavSize > 0)
            tree.setProperty ("srcWav", someWav (c.wavSize, 10), nullptr);
        EXPECT_TRUE (saved (p) == blobOf (tree)) << c.what;
        // A second save must give the same bytes, so saving neither consumes nor re-encodes the
        // stored audio.
        EXPECT_TRUE (saved (p) == blobOf (tree)) << c.what << ", saved twice";
    }

    // A restored session saves as it was read; a restored starter drops its bytes.
    juce::ValueTree starter ("Kestrin");
    // The tree has no version, uiState, name or tempo. Restoring takes those as missing, and
    // srcDemo true marks it as a starter.
    starter.setProperty ("srcDemo", true, nullptr);
    starter.setProperty ("srcWav", someWav (64, 2), nullptr);
    const auto blob = blobOf (starter);
    KestrinProcessor r;
    r.setStateInformation (blob.getData(), (int) blob.getSize());
    const auto resaved = treeOf (saved (r));
    EXPECT_FALSE (resaved.hasProperty ("srcWav"));
    EXPECT_TRUE ((bool) resaved["srcDemo"]);
}

TEST (SessionState, StarterLoopsAreSavedWithoutAudio)
{
    // A starter loop reported with no bytes, and one restored from a blob that carried bytes.
    KestrinProcessor a;
    // An empty block as the audio of a starter loop.
    report (a, "{}", "Starter 1", 120.0, true, {});
    EXPECT_FALSE (treeOf (saved (a)).hasProperty ("srcWav"));

    juce::ValueTree tree ("Kestrin");
    tree.setProperty ("srcDemo", true, nullptr);
    tree.setProperty ("srcWav", someWav (64, 2), nullptr);
    const auto blob = blobOf (tree);
    KestrinProcessor b;
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    // The restore keeps the starter's 64 bytes in memory. Only saving leaves them out.
    EXPECT_EQ (b.getSourceInfo().wav.getSize(), 64u);
    const auto resaved = treeOf (saved (b));
    EXPECT_TRUE ((bool) resaved["srcDemo"]);
    EXPECT_FALSE (resaved.hasProperty ("srcWav"));

    // A loop without bytes is not a starter but has nothing to store either.
    KestrinProcessor c;
    // demo is false but there are no bytes, so there is still no srcWav property.
    report (c, "{}", "dropped", 100.0, false, {});
    EXPECT_FALSE (treeOf (saved (c)).hasProperty ("srcWav"));
}

TEST (SessionState, DefaultsAreWrittenForAnEmptySession)
{
    KestrinProcessor p;
    // The destination already holds 5000 bytes. Equality with a fresh save at the next check shows
    // they were replaced, not kept or appended to.
    juce::MemoryBlock dest = someWav (5000, 3); // previous content is replaced, not appended to
    p.getStateInformation (dest);
    const auto tree = treeOf (dest);
    EXPECT_TRUE (saved (p) == dest);
    EXPECT_EQ ((int) tree["version"], 2);
    EXPECT_EQ (tree["uiState"].toString(), "");
    EXPECT_EQ (tree["srcName"].toString(), "");
    // An empty session saves a tempo of 0.0 and demo false.
    EXPECT_EQ ((double) tree["srcBpm"], 0.0);
    EXPECT_FALSE ((bool) tree["srcDemo"]);
    EXPECT_FALSE (tree.hasProperty ("srcWav"));
}

TEST (SessionState, ReportsReplaceOnlyTheirOwnFields)
{
    KestrinProcessor p;
    const auto wav = someWav (300, 4);
    report (p, "{\"a\":1}", "loop", 97.0, false, wav);
    // Changing only the UI state must leave name, tempo and audio as reported.
    p.setSourceUiState ("{\"a\":2}");
    auto info = p.getSourceInfo();
    EXPECT_EQ (info.name, "loop");
    EXPECT_EQ (info.bpm, 97.0);
    EXPECT_TRUE (info.wav == wav);

    juce::MemoryBlock none;
    // Called directly rather than through report, so the test can inspect the caller's block
    // afterwards.
    p.setSourceAudio ("Starter 2", 0.0, true, none);
    info = p.getSourceInfo();
    EXPECT_EQ (info.uiState, "{\"a\":2}");
    EXPECT_TRUE (info.demo);
    EXPECT_TRUE (info.wav.isEmpty()); // an earlier loop's bytes are dropped
    EXPECT_TRUE (none.isEmpty());     // the caller's block is taken in every case
}

// Each case starts from a full "old" session that differs from the expected values in every field.
// Any field a restore failed to reset would show up as a mismatch.
TEST (SessionState, ForeignOrPartialTreesResetWhatTheyLack)
{
    struct Case
    {
        const char* what;
        juce::ValueTree tree;
        SourceInfo expected;
    };
    // The type name is not Kestrin, yet the expectation keeps uiState and srcName, so the tree's
    // type is not checked on restore.
    auto foreign = juce::ValueTree ("SomethingElse").setProperty ("uiState", "{\"x\":1}", nullptr).setProperty ("srcName", "kept", nullptr);
    // A tempo stored as text "128.5" is read as the number 128.5. Audio stored as text is not
    // binary, so wav comes back empty.
    auto textBpm = juce::ValueTree ("Kestrin").setProperty ("srcBpm", "128.5", nullptr).setProperty ("srcWav", "not binary", nullptr);
    // A NaN tempo counts as missing and gives the default tempo.
    auto badBpm = juce::ValueTree ("Kestrin").setProperty ("srcBpm", std::numeric_limits<double>::quiet_NaN(), nullptr);
    // Only top-level properties are read. The child's srcName must not replace the parent's "n".
    auto withChild = juce::ValueTree ("Kestrin").setProperty ("srcName", "n", nullptr);
    withChild.appendChild (juce::ValueTree ("child").setProperty ("srcName", "ignored", nullptr), nullptr);

    // Fields not set here keep SourceInfo's defaults, which is what a missing property must
    // restore to.
    SourceInfo e1; e1.uiState = "{\"x\":1}"; e1.name = "kept";
    SourceInfo e2; e2.bpm = 128.5;
    SourceInfo e3;
    SourceInfo e4; e4.name = "n";
    const Case cases[] = { { "foreign type", foreign, e1 }, { "text values", textBpm, e2 }, { "NaN tempo", badBpm, e3 },
                           { "child trees", withChild, e4 } };

    for (const auto& c : cases)
    {
        KestrinProcessor p;
        // The old session has demo true, while every expected value has the default demo false.
        report (p, "{\"old\":1}", "old", 90.0, true, someWav (10, 5));
        const auto blob = blobOf (c.tree);
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_TRUE (sameInfo (p.getSourceInfo(), c.expected)) << c.what;
    }
}

TEST (SessionState, Utf8CheckRefusesWhatAWriterWouldNeverProduce)
{
    struct Case { std::string bytes; bool valid; };
    const Case cases[] = {
        { "", true }, { "plain", true }, { "\xc3\xbc", true }, { "\xe2\x82\xac", true }, { "\xf0\x9f\xa5\x81", true },
        { "\xf4\x8f\xbf\xbf", true },
        { "\x80", false },             // continuation byte alone
        { "\xc3", false },             // cut short at the end
        { "\xe2\x82\"", false },       // cut short before a plain byte
        { "\xc0\xaf", false },         // overlong "/"
        { "\xe0\x80\xaf", false },     // overlong "/"
        { "\xed\xa0\x80", false },     // a surrogate
        { "\xf4\x90\x80\x80", false }, // above U+10FFFF
        { "\xff", false },
    };
    // On failure the bytes are printed in hex, because the invalid ones do not print as text.
    for (const auto& c : cases)
        EXPECT_EQ (isValidUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << juce::String::toHexString (c.bytes.data(), (int) c.bytes.size());
}

TEST (SessionState, TextThatIsNotUtf8CountsAsMissing)
{
    // Each blob is written with a placeholder text that is then overwritten,
    // byte for byte, with what no UTF-8 writer would produce.
    struct Case
    {
        const char* property;
        std::string bytes;
    };
    const Case cases[] = {
        { "uiState", "{\"a\":\"\xe2\x82\"}" }, // a sequence cut short
        { "srcName", "\x80\x80" },           // continuation bytes alone
        { "srcName", "\xc0\xaf" },           // an overlong form of "/"
        { "srcDemo", "\x80" },
        { "srcBpm", "9\xff" },
    };
    for (const auto& c : cases)
    {
        // The placeholder has the same length as the bytes that replace it, so the length prefixes
        // the writer stored stay correct.
        const std::string placeholder (c.bytes.size(), '#');
        // srcName holds valid non-ASCII text, which must survive unless it is the property being
        // damaged.
        auto tree = juce::ValueTree ("Kestrin").setProperty ("uiState", "{}", nullptr).setProperty ("srcName", juce::String::fromUTF8 ("Ünïcödé 🥁"), nullptr);
        tree.setProperty (c.property, juce::String (placeholder), nullptr);
        auto blob = blobOf (tree);
        auto* data = static_cast<char*> (blob.getData());
        // Finds the placeholder run in the raw bytes. The ASSERT stops the memcpy from writing at
        // npos.
        const auto found = std::string (data, blob.getSize()).find (placeholder);
        ASSERT_NE (found, std::string::npos);
        // Overwrites the placeholder in place. The blob's size and structure are unchanged; only
        // the text bytes are invalid.
        std::memcpy (data + found, c.bytes.data(), c.bytes.size());

        KestrinProcessor p;
        report (p, "{\"old\":1}", "old", 90.0, true, someWav (10, 5));
        p.setStateInformation (blob.getData(), (int) blob.getSize());

        SourceInfo expected;
        // Only the damaged property falls back to empty. Damaged srcDemo and srcBpm cases expect
        // the defaults, which differ from the old session's demo true and tempo 90.
        expected.uiState = c.property == std::string ("uiState") ? juce::String() : juce::String ("{}");
        expected.name = c.property == std::string ("srcName") ? juce::String() : juce::String::fromUTF8 ("Ünïcödé 🥁");
        EXPECT_TRUE (sameInfo (p.getSourceInfo(), expected)) << c.property << " " << p.getSourceInfo().name;
    }
}

TEST (SessionState, UnreadableBlobsChangeNothing)
{
    // The session set up here must survive every unreadable blob below unchanged.
    KestrinProcessor p;
    const auto wav = someWav (50, 6);
    report (p, "{\"keep\":1}", "keep", 101.0, false, wav);
    const auto before = p.getSourceInfo();

    const auto good = saved (p);
    struct Case { const char* what; juce::MemoryBlock bytes; };
    const Case cases[] = {
        { "nothing", {} },
        { "empty type", bytesOf ({ 0 }) },
        // Counts and sizes that would make the reader loop or allocate far past the bytes.
        { "huge property count", bytesOf ({ 'K', 0, 4, 0xff, 0xff, 0xff, 0x7f }) },
        { "huge child count", bytesOf ({ 'K', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f, 0 }) },
        { "huge binary size", bytesOf ({ 'K', 0, 1, 1, 'w', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8, 1, 2 }) },
        { "huge array", bytesOf ({ 'K', 0, 1, 1, 'a', 0, 1, 9, 7, 4, 0xff, 0xff, 0xff, 0x7f }) },
        { "negated minimum", bytesOf ({ 'K', 0, 0x84, 0, 0, 0, 0x80 }) },
    };
    // Blobs are applied one after another to the same processor, so one damaged blob cannot hide
    // another's partial change.
    for (const auto& c : cases)
    {
        p.setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
        EXPECT_TRUE (sameInfo (p.getSourceInfo(), before)) << c.what;
    }
    // A null pointer with size zero, and valid data with a negative size, must both be ignored.
    p.setStateInformation (nullptr, 0);
    p.setStateInformation (good.getData(), -5);
    EXPECT_TRUE (sameInfo (p.getSourceInfo(), before));

    // Nesting deep enough to exhaust the reader's stack: each level is a child of the last.
    juce::MemoryOutputStream nest;
    // 200000 repeats of the same five bytes give a 1,000,000-byte blob, nested as deep as the
    // comment above describes.
    for (int i = 0; i < 200000; ++i)
        nest.write ("t\0\0\1\1", 5);
    const auto deep = nest.getMemoryBlock();
    p.setStateInformation (deep.getData(), (int) deep.getSize());
    EXPECT_TRUE (sameInfo (p.getSourceInfo(), before));
}

// Blobs whose audio property is unusual: restored exactly as the framework
// reads them, whichever way the audio is taken out of the bytes.
TEST (SessionState, UnusualAudioPropertiesRestoreAsTheFrameworkReadsThem)
{
    const auto wav = someWav (3000, 11);
    // Writes a value in the framework's encoding: a compressed size that counts the marker byte
    // plus the payload, then the marker this test uses for binary, then the bytes.
    const auto binary = [] (juce::MemoryOutputStream& out, const juce::MemoryBlock& b)
    {
        out.writeCompressedInt (1 + (int) b.getSize());
        out.writeByte (8);
        out.write (b.getData(), b.getSize());
    };
    const auto text = [] (juce::MemoryOutputStream& out, const char* t)
    {
        // Text is written with its terminating zero, so the size is the string length plus two.
        out.writeCompressedInt (1 + (int) std::strlen (t) + 1);
        out.writeByte (5);
        out.write (t, std::strlen (t) + 1);
    };
    // count must equal the number of properties the lambda writes, or the child written afterwards
    // is read as a property.
    struct Case { const char* what; std::function<void (juce::MemoryOutputStream&)> properties; int count; };
    const Case cases[] {
        { "audio, then audio again: the last wins", [&] (auto& o) {
              // Two srcWav entries in the same tree: the reader keeps the last, so the expected
              // audio is the 3000-byte block.
              o.writeString ("srcWav"); binary (o, someWav (10, 1)); o.writeString ("srcWav"); binary (o, wav); }, 2 },
        { "audio, then text under its name", [&] (auto& o) {
              o.writeString ("srcWav"); binary (o, wav); o.writeString ("srcWav"); text (o, "x"); }, 2 },
        { "audio inside an array under its name", [&] (auto& o) {
              // The array's items are a count of one followed by a single binary element, wrapped
              // under marker 7.
              juce::MemoryOutputStream items; items.writeCompressedInt (1); binary (items, wav);
              o.writeString ("srcWav"); o.writeCompressedInt (1 + (int) items.getDataSize()); o.writeByte (7); o << items; }, 1 },
        { "audio under a child tree's property only", [&] (auto& o) {
              // The top level has no srcWav at all; only the child written below holds audio, and
              // it must be ignored.
              o.writeString ("srcName"); text (o, "n"); }, 1 },
        { "audio, then more properties", [&] (auto& o) {
              o.writeString ("srcWav"); binary (o, wav); o.writeString ("srcName"); text (o, "after"); }, 2 },
    };
    for (const auto& c : cases)
    {
        juce::MemoryBlock blob;
        {
            juce::MemoryOutputStream out (blob, false);
            out.writeString ("Kestrin");
            out.writeCompressedInt (c.count);
            c.properties (out);
            out.writeCompressedInt (1); // one child, holding audio of its own
            out.writeString ("child");
            out.writeCompressedInt (1);
            out.writeString ("srcWav");
            binary (out, someWav (20, 2));
            out.writeCompressedInt (0);
        }
        KestrinProcessor p;
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        // The framework's own reading of the same blob is the reference for what the processor
        // should hold.
        const auto reading = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
        const auto* expected = reading["srcWav"].getBinaryData();
        const auto info = p.getSourceInfo();
        // When srcWav is not binary (text, an array, or absent), getBinaryData gives null and the
        // restored audio must be empty.
        EXPECT_TRUE (expected != nullptr ? info.wav == *expected : info.wav.isEmpty()) << c.what;
        EXPECT_EQ (info.name, reading["srcName"].toString()) << c.what;

        // What was restored saves as the framework writes it.
        juce::MemoryBlock resaved;
        p.getStateInformation (resaved);
        const auto again = juce::ValueTree::readFromData (resaved.getData(), resaved.getSize());
        // After restoring, srcWav is written again only when the restored audio has at least one
        // byte.
        EXPECT_TRUE (expected != nullptr && expected->getSize() > 0 ? again["srcWav"].getBinaryData() != nullptr
                                                                      && *again["srcWav"].getBinaryData() == *expected
                                                                    : ! again.hasProperty ("srcWav")) << c.what;
    }
}

// The framework reads past the end of the bytes as zeros, so a blob cut short
// would give back a shorter loop than was saved (a take cut to a few hits).
// A tree that runs past the end of its bytes is refused: the session in place
// stays. Bytes after a whole tree are no damage to it.
TEST (SessionState, ABlobCutShortChangesNothing)
{
    KestrinProcessor source;
    const auto wav = someWav (4000, 9);
    report (source, "{\"gridDiv\":16}", "take", 87.5, false, wav);
    const auto good = saved (source);

    KestrinProcessor p;
    // Resets to a sentinel session before each attempt, so a refused blob leaves exactly the
    // sentinel and a partial restore shows as a mismatch.
    const auto restore = [&p] (const juce::MemoryBlock& blob) {
        report (p, "sentinel", "sentinel", 1.0, true, someWav (3, 8));
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        return p.getSourceInfo();
    };
    // An empty blob changes nothing, so this captures the sentinel session as it was reported.
    const auto sentinel = restore ({});

    // Every cut of a real session, the last byte (its child count) included.
    for (size_t n = 1; n < good.getSize(); ++n)
        ASSERT_TRUE (sameInfo (restore (juce::MemoryBlock (good.getData(), n)), sentinel)) << "cut to " << n << " bytes";

    // Hand-built trees whose declared sizes or counts need more bytes than the blob holds.
    const struct { const char* what; juce::MemoryBlock blob; } cut[] = {
        { "a type without its end", bytesOf ({ 'K', 'e', 's' }) },
        { "text declared longer than the bytes", bytesOf ({ 'K', 0, 1, 1, 's', 'r', 'c', 'N', 'a', 'm', 'e', 0, 4, 0xff, 0xff, 0xff, 0x7f, 5, 'a', 'b' }) },
        { "a property count beyond the bytes", bytesOf ({ 'K', 0, 1, 3, 's', 'r', 'c', 'N', 'a', 'm', 'e', 0, 1, 3, 5, 'a', 0 }) },
        { "a value without its type marker", bytesOf ({ 'K', 0, 1, 1, 's', 'r', 'c', 'N', 'a', 'm', 'e', 0, 1, 3 }) },
    };
    for (const auto& c : cut)
        EXPECT_TRUE (sameInfo (restore (c.blob), sentinel)) << c.what;

    // The whole tree, then bytes that are not part of it: restored as saved.
    auto longer = good;
    // Eight bytes after a complete tree must not stop that tree from being restored.
    longer.append ("trailing", 8);
    EXPECT_TRUE (sameInfo (restore (longer), source.getSourceInfo()));
    EXPECT_TRUE (sameInfo (restore (good), source.getSourceInfo()));
}

// Bounded, seeded fuzzing: random bytes, every truncation of a real session,
// mutations of real and random trees. Each blob either changes nothing or
// restores exactly what the framework reads from it.
TEST (SessionState, AnyBytesRestoreSafely)
{
    // A fixed seed makes the fuzzing reproducible: every run tries the same blobs.
    juce::Random random (20250611);

    // Returns a random var of any type the framework can store. The lambda takes itself as a
    // parameter so it can recurse. Past depth 2 only cases 0 to 5 can be drawn, so arrays stop
    // nesting.
    const auto randomVar = [&random] (auto& self, int depth) -> juce::var {
        switch (random.nextInt (depth > 2 ? 6 : 7))
        {
            case 0: return random.nextInt();
            case 1: return random.nextInt64();
            case 2: return random.nextDouble() * 300.0;
            case 3: return random.nextBool();
            case 4: return juce::String::repeatedString ("x", random.nextInt (40));
            // Binary values of 0 to 199 random bytes, the same kind of value srcWav holds.
            case 5: return someWav (random.nextInt (200), random.nextInt());
            default:
            {
                juce::Array<juce::var> a;
                // Each array gets 0 to 3 random elements.
                for (int i = random.nextInt (4); --i >= 0;)
                    a.add (self (self, depth + 1));
                return a;
            }
        }
    };
    // The six session property names plus one the processor does not use, so random trees often
    // hit real fields.
    const char* names[] = { "version", "uiState", "srcName", "srcBpm", "srcDemo", "srcWav", "other" };
    const auto randomTree = [&] (auto& self, int depth) -> juce::ValueTree {
        // About one tree in three has a foreign type, which restoring still reads.
        juce::ValueTree t (random.nextInt (3) == 0 ? "Foreign" : "Kestrin");
        for (int i = random.nextInt (7); --i >= 0;)
            t.setProperty (names[random.nextInt (7)], randomVar (randomVar, 0), nullptr);
        // Child trees go at most three levels deep, keeping each seed small.
        if (depth < 3)
            for (int i = random.nextInt (3); --i >= 0;)
                t.appendChild (self (self, depth + 1), nullptr);
        return t;
    };

    KestrinProcessor source;
    report (source, "{\"gridDiv\":16}", "take", 87.5, false, someWav (600, 7));
    const auto real = saved (source);

    // The seeds are the real saved session plus 40 random trees written by the framework, for
    // mutation below.
    std::vector<juce::MemoryBlock> seeds { real };
    for (int i = 0; i < 40; ++i)
        seeds.push_back (blobOf (randomTree (randomTree, 0)));

    KestrinProcessor p;
    long executions = 0, restored = 0;
    // Resets to a sentinel session, applies the blob, and treats no change as a refusal. Any
    // change must match the framework's reading exactly.
    const auto tryBlob = [&] (const juce::MemoryBlock& blob) {
        report (p, "sentinel", "sentinel", 1.0, false, someWav (3, 8));
        const auto before = p.getSourceInfo();
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        ++executions;
        const auto after = p.getSourceInfo();
        if (sameInfo (after, before))
            return;
        ++restored;
        // It changed, so the bytes were accepted as safe: the framework's reading is the reference.
        const auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
        // A blob that changed the session must be one the framework can parse.
        ASSERT_TRUE (tree.isValid());
        // Text that is not UTF-8 counts as missing.
        const auto property = [&tree] (const char* name, const juce::var& fallback) -> juce::var {
            const auto value = tree.getProperty (name, fallback);
            if (! value.isString())
                return value;
            const auto text = value.toString();
            // strlen stops at the first zero byte, matching the length the raw UTF-8 pointer
            // exposes.
            return isValidUtf8 (text.toRawUTF8(), std::strlen (text.toRawUTF8())) ? value : fallback;
        };
        EXPECT_EQ (after.uiState, property ("uiState", juce::String()).toString());
        EXPECT_EQ (after.name, property ("srcName", juce::String()).toString());
        const double bpm = property ("srcBpm", 0.0);
        // A non-finite tempo restores as 0.0.
        EXPECT_EQ (after.bpm, std::isfinite (bpm) ? bpm : 0.0);
        EXPECT_EQ (after.demo, (bool) property ("srcDemo", false));
        // Audio is read straight from srcWav: a non-binary value means empty audio.
        const auto* wav = tree["srcWav"].getBinaryData();
        EXPECT_TRUE (wav != nullptr ? after.wav == *wav : after.wav.isEmpty());
    };

    // Every truncation of a real session.
    for (size_t n = 0; n <= real.getSize(); ++n)
        tryBlob (juce::MemoryBlock (real.getData(), n));

    // One round in five uses 0 to 63 bytes of pure noise. The others apply 1 to 4 mutations to a
    // seed blob.
    for (int round = 0; round < 20000; ++round)
    {
        juce::MemoryBlock blob;
        if (round % 5 == 0)
        {
            blob = someWav (random.nextInt (64), random.nextInt()); // pure noise
        }
        else
        {
            blob = seeds[(size_t) random.nextInt ((int) seeds.size())];
            // The loop stops early once a truncation has emptied the blob.
            for (int m = 1 + random.nextInt (4); --m >= 0 && blob.getSize() > 0;)
            {
                auto* bytes = static_cast<juce::uint8*> (blob.getData()); // resizing moves the bytes
                // The mutation position is always inside the current blob.
                const auto at = (size_t) random.nextInt ((int) blob.getSize());
                switch (random.nextInt (4))
                {
                    case 0: bytes[at] = (juce::uint8) random.nextInt (256); break;
                    case 1: bytes[at] ^= (juce::uint8) (1 << random.nextInt (8)); break;
                    case 2: // a huge compressed count or size
                    {
                        // Inserts a compressed-int prefix claiming three more bytes of 0xff, so
                        // the next count or size read becomes very large.
                        const juce::uint8 huge[] = { 4, 0xff, 0xff, 0xff, (juce::uint8) random.nextInt (256) };
                        blob.insert (huge, sizeof (huge), at);
                        break;
                    }
                    // Truncates the blob at the chosen position.
                    default: blob.setSize (at); break;
                }
            }
        }
        tryBlob (blob);
    }

    std::cout << "[ fuzz     ] " << executions << " blobs, " << restored << " restored, the rest refused\n";
    // At least 100 blobs must have changed the session, so a restore that refused everything would
    // fail here.
    EXPECT_GT (restored, 100);
}
