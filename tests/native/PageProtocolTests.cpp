/*
 * Drives a KestrinEditor built without a web view by handing it page messages as parsed JSON
 * through handleNativeMessage, and records every answer it emits through onEmitToPage.
 * ProtocolFixture owns the processor and the editor, swaps the global external-URL opener and the
 * editor's file chooser for recorders so nothing leaves the test, and puts the browser opener back
 * on teardown. build must run before send, pushStatus or snapshot, since each of them dereferences
 * the editor. The pageProtocol helpers for reading fields and condensing peaks are also checked
 * directly, and the last test fuzzes the editor with seeded random messages.
 */
#include <gtest/gtest.h>

#include "KestrinEditor.h"
#include "KestrinProcessor.h"
#include "support/MakeProcessor.h"
#include "support/MessageLoop.h"
#include "PageProtocol.h"
#include "WavHelpers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
// One call to onEmitToPage, kept both as text for exact comparisons of field order and spacing,
// and as a var for reading single fields.
struct Emitted
{
    juce::String event;
    juce::String json; // the payload as the page receives it, on one line
    juce::var payload;
};

// juce::JSON::parse on a String yields a void var when the text is not valid JSON, so malformed
// input still reaches handleNativeMessage as a void message.
juce::var parse (const juce::String& json)
{
    return juce::JSON::parse (json);
}

// Builds a 16-bit PCM WAV in which every sample of every channel is the same value, then
// base64-encodes it; for example (2, 4410, 44100, 0.5) gives 0.1 s of stereo at half scale.
juce::String pcm16Base64 (int channels, int frames, double rate, float value)
{
    std::vector<std::vector<float>> data ((size_t) channels, std::vector<float> ((size_t) frames, value));
    const auto bytes = buildPcm16Wav (data, rate);
    return juce::Base64::toBase64 (bytes.data(), bytes.size());
}

struct ProtocolFixture : ::testing::Test
{
    // The opener is a global, so the lambda captures this and must be replaced again in the
    // destructor before the fixture goes away.
    ProtocolFixture()
    {
        processor = makeProcessor();
        pageProtocol::openExternalUrl = [this] (const juce::String& url) { opened.add (url); };
    }

    ~ProtocolFixture() override
    {
        // The editor goes first, while the recording opener is still installed; then the default
        // browser launcher is restored for the tests that follow.
        editor.reset();
        pageProtocol::openExternalUrl = [] (const juce::String& url) { juce::URL (url).launchInDefaultBrowser(); };
    }

    // Builds the editor now: it snapshots the processor's session here.
    KestrinEditor& build()
    {
        // WebView::none gives an editor with no page, so the only messages it sees are those the
        // test sends.
        editor = std::make_unique<KestrinEditor> (*processor, KestrinEditor::WebView::none);
        editor->onEmitToPage = [this] (const juce::Identifier& id, const juce::var& payload)
        {
            // Payloads are written with allOnOneLine, which is why expected texts use ", " and ":
            // " separators.
            emitted.push_back ({ id.toString(), juce::JSON::toString (payload, true), payload });
        };
        // Counts dialogs instead of showing one; the callback is never invoked, so no file is ever
        // written.
        editor->launchChooser = [this] (juce::FileChooser&, std::function<void (const juce::File&)>) { ++dialogs; };
        return *editor;
    }

    // Malformed JSON arrives as a void var, which the protocol must ignore.
    void send (const juce::String& json) { editor->handleNativeMessage (parse (json)); }

    // The page is ready and has its loop: from here on its reports are the session.
    void pageLive()
    {
        send ("{\"type\":\"ready\"}");
        send ("{\"type\":\"sourceAudio\",\"name\":\"Loop\",\"demo\":true}");
        // Cleared so that a test's checks see only the answers to its own messages.
        emitted.clear();
    }

    std::vector<juce::String> events() const
    {
        // Names in emission order, for comparing whole answer sequences.
        std::vector<juce::String> names;
        for (const auto& e : emitted)
            names.push_back (e.event);
        return names;
    }

    // Feeds blocks of a constant value through processBlock.
    void feed (int blocks, int blockSize, float value)
    {
        // Two channels to match what processBlock is fed here; the block is refilled before every
        // call, so each call sees the same constant input whatever the last call left in the
        // buffer.
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), value, blockSize);
            processor->processBlock (block, midi);
        }
    }

    // What a page message can change, in one comparable text.
    juce::String snapshot() const
    {
        // Joins every piece of state a page message could touch, including dialog count and opened
        // URLs, so one string comparison proves that a message changed nothing.
        const auto info = processor->getSourceInfo();
        return info.uiState + "|" + info.name + "|" + juce::String (info.bpm) + "|" + juce::String ((int) info.demo) + "|"
             + juce::String ((juce::int64) info.wav.getSize()) + "|" + juce::String ((int) processor->isCapturing()) + "|"
             + juce::String ((int) processor->isPreviewPlaying()) + "|" + juce::String (processor->getPreviewPositionSeconds()) + "|"
             + editor->currentExportName + "|" + editor->exportBase64 + "|" + juce::String (dialogs) + "|" + opened.joinIntoString (",");
    }

    // Declared before the editor so that, even without the destructor's reset, the editor is
    // destroyed first.
    std::unique_ptr<KestrinProcessor> processor;
    std::unique_ptr<KestrinEditor> editor;
    std::vector<Emitted> emitted;
    juce::StringArray opened;
    int dialogs = 0;
};
} // namespace

TEST_F (ProtocolFixture, IgnoresMalformedAndUnknownMessages)
{
    // Set before build so the editor starts from this state; the final check shows that no
    // malformed message overwrote it.
    processor->setSourceUiState ("{\"kept\":1}");
    build();
    // Covers wrong case, a type that is null, empty, an array or an object, and messages that are
    // a string, an array, a number or null.
    for (const juce::String json : { "{\"type\":\"nope\"}", "{}", "\"ready\"", "{\"type\":null}", "{\"type\":\"\"}",
                                     "{\"type\":\"READY\"}", "{\"type\":\"startcapture\"}", "[\"ready\"]", "42", "null",
                                     "{\"type\":[\"ready\"]}", "{\"type\":{\"type\":\"ready\"}}" })
        send (json);
    // A void var, as parse yields for text that is not JSON.
    editor->handleNativeMessage (juce::var());

    EXPECT_TRUE (emitted.empty());
    EXPECT_FALSE (processor->isCapturing());
    EXPECT_EQ (processor->getSourceInfo().uiState, "{\"kept\":1}");
}

TEST_F (ProtocolFixture, ReadyHandshakeFollowsTheSnapshot)
{
    // restores is true only when there is edit state and some audio, either a starter loop or at
    // least one WAV byte.
    struct Case { const char* uiState; bool demo; int wavBytes; bool restores; };
    const Case cases[] = {
        { "", true, 0, false },          // no edit state
        { "", false, 10, false },
        { "{\"g\":1}", false, 0, false }, // edit state but no audio
        { "{\"g\":1}", true, 0, true },   // a starter loop
        { "{\"g\":1}", false, 1, true },  // WAV bytes
    };
    for (const auto& c : cases)
    {
        editor.reset();
        processor = makeProcessor(); // the last window's hold would keep these reports out
        // A zero-filled block of the given size; its content is irrelevant, only whether it is
        // empty.
        juce::MemoryBlock wav ((size_t) c.wavBytes, true);
        processor->setSourceAudio ("Loop A", 96.5, c.demo, wav);
        processor->setSourceUiState (c.uiState);
        build();
        emitted.clear();

        // The page reports its default edit state before "ready".
        send ("{\"type\":\"uiState\",\"json\":\"{}\"}");
        send ("{\"type\":\"ready\"}");
        send ("{\"type\":\"ready\"}"); // a reload answers the same

        // Each ready answers with status first, then the restore when there is one; two readies
        // give the sequence twice.
        const std::vector<juce::String> once = c.restores ? std::vector<juce::String> { "ksFromNative", "ksRestore" }
                                                          : std::vector<juce::String> { "ksFromNative" };
        auto twice = once;
        twice.insert (twice.end(), once.begin(), once.end());
        ASSERT_EQ (events(), twice) << c.uiState << " demo " << c.demo;

        if (c.restores)
        {
            // The uiState is itself JSON embedded as a string, so its quotes are escaped in the
            // expected text.
            juce::String expected = "{\"uiState\": \"" + juce::String (c.uiState).replace ("\"", "\\\"")
                                  + "\", \"name\": \"Loop A\", \"bpm\": 96.5, \"demo\": " + (c.demo ? "true" : "false") + "}";
            EXPECT_EQ (emitted[1].json, expected);
            EXPECT_EQ (emitted[3].json, expected);
        }
        editor.reset();
    }
}

TEST_F (ProtocolFixture, StatusFieldsInOrderAndPeaksOnlyWhileCapturing)
{
    // The rate fixes seconds as samples / 44100.
    processor->prepareToPlay (44100.0, 512);
    build();

    editor->pushStatus();
    ASSERT_EQ (emitted.size(), 1u);
    EXPECT_EQ (emitted[0].event, "ksFromNative");
    // No peaks field while not capturing; the other fields always appear in this order.
    EXPECT_EQ (emitted[0].json, "{\"capturing\": false, \"seconds\": 0.0, \"hostBpm\": 0.0, \"captureId\": 0, "
                                "\"previewPlaying\": false, \"previewEnded\": 0}");

    // 500 samples: one block touched, one value.
    send ("{\"type\":\"startCapture\"}");
    EXPECT_TRUE (processor->isCapturing());
    feed (1, 500, 0.25f);
    editor->pushStatus();
    const auto& status = emitted.back().payload;
    juce::StringArray names;
    // DynamicObject keeps properties in insertion order, so this reads the order the editor built
    // them in, with peaks appended last.
    for (const auto& property : status.getDynamicObject()->getProperties())
        names.add (property.name.toString());
    EXPECT_EQ (names.joinIntoString (","), "capturing,seconds,hostBpm,captureId,previewPlaying,previewEnded,peaks");
    EXPECT_TRUE ((bool) status["capturing"]);
    // 500 samples at 44100 Hz, about 0.01134 s.
    EXPECT_EQ ((double) status["seconds"], 500.0 / 44100.0);
    ASSERT_TRUE (status["peaks"].isArray());
    ASSERT_EQ (status["peaks"].size(), 1);
    // One block of constant 0.25 condenses to a single peak of that value.
    EXPECT_EQ ((double) status["peaks"][0], 0.25);

    send ("{\"type\":\"stopCapture\"}");
    EXPECT_FALSE (processor->isCapturing());
    editor->pushStatus();
    // Peaks are dropped again as soon as capture stops.
    EXPECT_FALSE (emitted.back().payload.hasProperty ("peaks"));
}

TEST_F (ProtocolFixture, FourHundredBlocksCondenseToOneHundredSixty)
{
    // Blocks here are 1024 samples, fed as two 512-sample halves; the last block gets only one
    // half, giving 399.5 blocks in all.
    processor->prepareToPlay (44100.0, 512);
    build();
    send ("{\"type\":\"startCapture\"}");
    // Block k of 1024 samples peaks at (k + 1) / 1024; 399.5 blocks written.
    for (int k = 0; k < 400; ++k)
        feed (k < 399 ? 2 : 1, 512, (float) (k + 1) / 1024.0f);

    editor->pushStatus();
    const auto peaks = emitted.back().payload["peaks"];
    // 399.5 blocks shrink to 160 peaks, 2.5 blocks per peak.
    ASSERT_EQ (peaks.size(), 160);
    for (int j = 0; j < 160; ++j)
    {
        // Peak j spans blocks k0 to k1 - 1; for j = 0 that is blocks 0 and 1, for j = 1 blocks 2
        // to 4, and for j = 159 blocks 397 to 399, the half-written block included.
        const int k0 = (int) std::floor (2.5 * j);
        const int k1 = std::max (k0 + 1, (int) std::floor (2.5 * (j + 1)));
        // Block k holds (k + 1) / 1024 and values rise with k, so the peak of a span is the value
        // of its last block, k1 / 1024.
        EXPECT_EQ ((double) peaks[j], (double) ((float) k1 / 1024.0f)) << j; // the largest entry is the last
    }
}

TEST (PeakCondensing, SkipsNaNAndOutOfStoreEntries)
{
    // Every entry is assigned in the loop below before being read.
    std::vector<std::atomic<float>> store (4);
    const float values[] = { 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.75f, 2.0f };
    for (int i = 0; i < 4; ++i)
        store[(size_t) i] = values[i];

    // With four entries and a write position far beyond them, each entry becomes its own peak.
    auto peaks = pageProtocol::condensePeaks (store.data(), store.size(), 1u << 20);
    ASSERT_EQ (peaks.size(), 4);
    EXPECT_EQ ((double) peaks[1], 0.0); // NaN alone leaves the start value
    // A value above 1.0 passes through as it is.
    EXPECT_EQ ((double) peaks[3], 2.0); // not clamped

    // Zero entries give an empty array whatever the write position.
    EXPECT_EQ (pageProtocol::condensePeaks (store.data(), 0, 5000).size(), 0);
    // Write positions near the top of the range do not overflow.
    EXPECT_EQ (pageProtocol::condensePeaks (store.data(), store.size(), ~(std::uint64_t) 0).size(), 4);
}

TEST_F (ProtocolFixture, FieldsReadWithDefaultsNullsAndConversions)
{
    build();
    pageLive();
    struct Case { const char* json; const char* stored; };
    // A missing or null json field stores empty text; numbers and booleans are stored as their
    // text, so true becomes "1".
    const Case cases[] = {
        { "{\"type\":\"uiState\"}", "" },
        { "{\"type\":\"uiState\",\"json\":null}", "" },
        { "{\"type\":\"uiState\",\"json\":5}", "5" },
        { "{\"type\":\"uiState\",\"json\":true}", "1" },
        { "{\"type\":\"uiState\",\"json\":\"{\\\"a\\\":1}\"}", "{\"a\":1}" },
    };
    for (const auto& c : cases)
    {
        // Reset before each case so that every stored value comes from that case alone.
        processor->setSourceUiState ("before");
        send (c.json);
        EXPECT_EQ (processor->getSourceInfo().uiState, c.stored) << c.json;
    }

    EXPECT_EQ (pageProtocol::readDouble (parse ("{\"x\":\"1.5\"}"), "x"), 1.5);
    // A null field counts as present and converts to 0, so the default 7 is used only when the
    // field is absent, as on the next line.
    EXPECT_EQ (pageProtocol::readDouble (parse ("{\"x\":null}"), "x", 7.0), 0.0);
    EXPECT_EQ (pageProtocol::readDouble (parse ("{}"), "x", 7.0), 7.0);
    EXPECT_TRUE (pageProtocol::readBool (parse ("{\"x\":1}"), "x"));
    // Likewise null reads as false despite the default true, and as empty text on the next lines.
    EXPECT_FALSE (pageProtocol::readBool (parse ("{\"x\":null}"), "x", true));
    EXPECT_EQ (pageProtocol::readText (parse ("{\"x\":null}"), "x", "d"), "");
    EXPECT_EQ (pageProtocol::readText (parse ("{}"), "x", "d"), "d");
}

TEST_F (ProtocolFixture, SourceAudioStoresDecodedBytes)
{
    build();
    pageLive();
    // Set after pageLive and checked in every case: sourceAudio replaces the audio but never the
    // edit state.
    processor->setSourceUiState ("edits");
    struct Case { const char* json; const char* bytes; bool demo; };
    const Case cases[] = {
        { "{\"type\":\"sourceAudio\",\"name\":\"n\",\"bpm\":120,\"wavBase64\":\"QUJDREVG\"}", "ABCDEF", false },
        { "{\"type\":\"sourceAudio\",\"wavBase64\":\"QUJDRE\"}", "ABC", false },         // cut mid-group
        { "{\"type\":\"sourceAudio\",\"wavBase64\":\"QUJD*EVG\"}", "ABC", false },       // bad character
        { "{\"type\":\"sourceAudio\",\"wavBase64\":\"QUJD=EVG\"}", "ABC", false },       // misplaced padding
        { "{\"type\":\"sourceAudio\",\"demo\":true,\"wavBase64\":\"QUJDREVG\"}", "", true },
        { "{\"type\":\"sourceAudio\",\"demo\":null,\"wavBase64\":null}", "", false },
    };
    for (const auto& c : cases)
    {
        send (c.json);
        const auto info = processor->getSourceInfo();
        EXPECT_EQ (info.wav.toString(), c.bytes) << c.json;
        EXPECT_EQ (info.demo, c.demo) << c.json;
        EXPECT_EQ (info.uiState, "edits");
    }
    // A bpm given as text converts to its number.
    send ("{\"type\":\"sourceAudio\",\"name\":\"Take 3\",\"bpm\":\"98.25\"}");
    EXPECT_EQ (processor->getSourceInfo().name, "Take 3");
    EXPECT_EQ (processor->getSourceInfo().bpm, 98.25);
    // sourceAudio is taken silently, with no answer to the page.
    EXPECT_TRUE (emitted.empty());
}

TEST_F (ProtocolFixture, OpensOnlySecureAddresses)
{
    build();
    // Refused in turn: plain http, an upper-case scheme, a leading space, no host, a space, quotes
    // with shell text, backticks, a backslash and non-ASCII.
    for (const juce::String url : { "http://example.org/manual", "HTTPS://example.org/manual", " https://example.org",
                                    "https://", "https://example.org/a b", "https://x.org/\"$(touch pwned)\"",
                                    "https://x.org/`id`", "https://x.org/\\", "https://x.org/\xc3\xa9" })
        editor->handleNativeMessage (parse ("{\"type\":\"openExternal\",\"url\":" + juce::JSON::toString (url) + "}"));
    send ("{\"type\":\"openExternal\",\"url\":42}");
    send ("{\"type\":\"openExternal\"}");
    // Non-string and absent url fields are refused too.
    EXPECT_TRUE (opened.isEmpty()) << opened.joinIntoString (" | ");

    send ("{\"type\":\"openExternal\",\"url\":\"https://example.org/manual?a=1&b=(2)#top\"}");
    // The one accepted address is passed on unchanged, query and fragment included.
    EXPECT_EQ (opened, juce::StringArray { "https://example.org/manual?a=1&b=(2)#top" });
    EXPECT_TRUE (emitted.empty());
}

TEST_F (ProtocolFixture, PreviewMessagesDriveTheProcessor)
{
    build();
    juce::AudioBuffer<float> out (2, 256);
    const auto render = [&]
    {
        out.clear();
        // Renders one block of the preview and reports its peak magnitude, which tells which clip
        // is sounding.
        processor->renderPreview (out, 44100.0);
        return out.getMagnitude (0, 0, out.getNumSamples());
    };

    // 0.1 s of stereo at 0.5, with its loop ending at 0.1 s.
    send ("{\"type\":\"previewBuffer\",\"base64\":\"" + pcm16Base64 (2, 4410, 44100.0, 0.5f) + "\",\"loopEndSec\":0.1}");
    send ("{\"type\":\"previewPlay\",\"offsetSec\":-2}");
    EXPECT_TRUE (processor->isPreviewPlaying());
    // A negative offset is clamped to the start.
    EXPECT_EQ (processor->getPreviewPositionSeconds(), 0.0);
    EXPECT_NEAR (render(), 0.5f, 1e-3f);

    // A broken one-shot changes nothing; the loop keeps playing.
    send ("{\"type\":\"previewShot\",\"base64\":\"bm90IGEgd2F2ZQ==\",\"fromSec\":0.01}");
    EXPECT_TRUE (processor->isPreviewPlaying());
    EXPECT_NEAR (render(), 0.5f, 1e-3f);

    send ("{\"type\":\"previewStop\"}");
    EXPECT_FALSE (processor->isPreviewPlaying());
    send ("{\"type\":\"previewShot\",\"base64\":\"bm90IGEgd2F2ZQ==\"}");
    // A broken one-shot does not start playback while stopped.
    EXPECT_FALSE (processor->isPreviewPlaying());

    send ("{\"type\":\"previewShot\",\"base64\":\"" + pcm16Base64 (1, 4410, 44100.0, 0.25f) + "\",\"fromSec\":0.05}");
    EXPECT_TRUE (processor->isPreviewPlaying());
    // A valid one-shot starts at fromSec and sounds at its own level, 0.25.
    EXPECT_EQ (processor->getPreviewPositionSeconds(), 0.05);
    EXPECT_NEAR (render(), 0.25f, 1e-3f);

    // A broken loop buffer keeps the clip in place.
    send ("{\"type\":\"previewBuffer\",\"base64\":\"AAAA\"}");
    send ("{\"type\":\"previewPlay\"}");
    // Playing again goes back to the stored 0.5 loop, which the broken buffer left in place.
    EXPECT_EQ (processor->getPreviewPositionSeconds(), 0.0);
    EXPECT_NEAR (render(), 0.5f, 1e-3f);
    EXPECT_TRUE (emitted.empty());
}

TEST_F (ProtocolFixture, StretchRefusalsAnswerAtOnce)
{
    build();
    // 2000 mono frames: a valid take that the cases below spoil one field at a time.
    const auto wav = pcm16Base64 (1, 2000, 44100.0, 0.1f);
    // A WAV claiming a sample rate of zero, which stretching must refuse.
    const auto rateZero = [] {
        const auto bytes = buildPcm16Wav ({ std::vector<float> (100, 0.1f) }, 0.0);
        return juce::Base64::toBase64 (bytes.data(), bytes.size());
    }();
    struct Case { juce::String json; const char* expected; };
    const Case cases[] = {
        { "{\"type\":\"stretchAudio\",\"reqId\":\"a\",\"ratio\":0,\"base64\":\"" + wav + "\"}", "{\"reqId\": \"a\", \"error\": \"bad request\"}" },
        { "{\"type\":\"stretchAudio\",\"reqId\":\"\",\"ratio\":1.5,\"base64\":\"" + wav + "\"}", "{\"reqId\": \"\", \"error\": \"bad request\"}" },
        { "{\"type\":\"stretchAudio\",\"ratio\":1.5,\"base64\":\"" + wav + "\"}", "{\"reqId\": \"\", \"error\": \"bad request\"}" },
        { "{\"type\":\"stretchAudio\",\"reqId\":\"b\",\"ratio\":-1}", "{\"reqId\": \"b\", \"error\": \"bad request\"}" },
        { "{\"type\":\"stretchAudio\",\"reqId\":\"c\",\"ratio\":1.5}", "{\"reqId\": \"c\", \"error\": \"bad request\"}" },
        { "{\"type\":\"stretchAudio\",\"reqId\":\"d\",\"ratio\":1.5,\"base64\":\"" + wav.dropLastCharacters (7) + "\"}", "{\"reqId\": \"d\", \"error\": \"bad request\"}" },
        { "{\"type\":\"stretchAudio\",\"reqId\":\"e\",\"ratio\":1.5,\"base64\":\"" + rateZero + "\"}", "{\"reqId\": \"e\", \"error\": \"bad request\"}" },
        { "{\"type\":\"stretchAudio\",\"reqId\":7,\"ratio\":\"x\",\"base64\":\"" + wav + "\"}", "{\"reqId\": \"7\", \"error\": \"bad request\"}" },
        // Outside what the audition asks for: its 0.5 to 2 ratio range, and a
        // take longer than the longest capture (62 s, at a low rate to stay small).
        { "{\"type\":\"stretchAudio\",\"reqId\":\"f\",\"ratio\":0.49,\"base64\":\"" + wav + "\"}", "{\"reqId\": \"f\", \"error\": \"bad request\"}" },
        { "{\"type\":\"stretchAudio\",\"reqId\":\"g\",\"ratio\":2.01,\"base64\":\"" + wav + "\"}", "{\"reqId\": \"g\", \"error\": \"bad request\"}" },
        { "{\"type\":\"stretchAudio\",\"reqId\":\"h\",\"ratio\":0.03125,\"base64\":\"" + wav + "\"}", "{\"reqId\": \"h\", \"error\": \"bad request\"}" },
        { "{\"type\":\"stretchAudio\",\"reqId\":\"i\",\"ratio\":1.5,\"base64\":\"" + pcm16Base64 (1, 62 * 8000, 8000.0, 0.1f) + "\"}", "{\"reqId\": \"i\", \"error\": \"bad request\"}" },
    };
    for (const auto& c : cases)
    {
        emitted.clear();
        send (c.json);
        ASSERT_EQ (emitted.size(), 1u) << c.json.substring (0, 80);
        EXPECT_EQ (emitted[0].event, "ksStretchResult");
        EXPECT_EQ (emitted[0].json, c.expected);
    }

    // A ratio that is not a number is no usable ratio either.
    emitted.clear();
    // Built as an object because JSON text has no way to carry a NaN.
    auto* object = new juce::DynamicObject();
    object->setProperty ("type", "stretchAudio");
    object->setProperty ("reqId", "nan");
    object->setProperty ("ratio", std::numeric_limits<double>::quiet_NaN());
    object->setProperty ("base64", wav);
    editor->handleNativeMessage (juce::var (object));
    ASSERT_EQ (emitted.size(), 1u);
    EXPECT_EQ (emitted[0].payload["error"].toString(), "bad request");
}

TEST_F (ProtocolFixture, AcceptedStretchAnswersLaterWithItsResult)
{
    build();
    send ("{\"type\":\"stretchAudio\",\"reqId\":\"job-1\",\"ratio\":2,\"base64\":\"" + pcm16Base64 (2, 8820, 22050.0, 0.1f) + "\"}");
    // An accepted request answers only later, from the message loop.
    EXPECT_TRUE (emitted.empty()); // nothing at once

    const auto result = [this]() -> const Emitted* {
        for (const auto& e : emitted)
            if (e.event == "ksStretchResult")
                return &e;
        return nullptr;
    };
    // Runs the message loop until the result has been emitted.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return result() != nullptr; }));
    EXPECT_EQ (result()->payload["reqId"].toString(), "job-1");
    juce::AudioBuffer<float> out;
    double rate = 0.0;
    ASSERT_TRUE (decodeWavBase64 (result()->payload["base64"].toString(), out, rate));
    EXPECT_EQ (rate, 22050.0);
    EXPECT_EQ (out.getNumChannels(), 2);
    // Ratio 2 halves the length: 8820 frames at 22050 Hz, 0.4 s, become 4410 frames, at the same
    // rate and channel count.
    EXPECT_EQ (out.getNumSamples(), 4410);
}

TEST_F (ProtocolFixture, ExportMessagesKeepTheFileAndOpenTheDialog)
{
    build();
    // Neither a stored export nor any fields, so no dialog.
    send ("{\"type\":\"dragExport\"}"); // no stored export, no fields: nothing
    EXPECT_EQ (dialogs, 0);

    // exportState only stores the file; it opens nothing.
    send ("{\"type\":\"exportState\",\"filename\":\"groove.mid\",\"base64\":\"TVRoZA==\"}");
    EXPECT_EQ (editor->currentExportName, "groove.mid");
    EXPECT_EQ (editor->exportBase64, "TVRoZA==");
    EXPECT_EQ (dialogs, 0);

    send ("{\"type\":\"saveExport\"}"); // absent fields keep the stored file
    EXPECT_EQ (dialogs, 1);
    EXPECT_EQ (editor->currentExportName, "groove.mid");

    // A filename alone replaces the stored name and keeps the stored data.
    send ("{\"type\":\"dragExport\",\"filename\":\"other.agr\"}");
    EXPECT_EQ (dialogs, 2);
    EXPECT_EQ (editor->currentExportName, "other.agr");
    EXPECT_EQ (editor->exportBase64, "TVRoZA==");

    send ("{\"type\":\"exportState\"}"); // clears
    EXPECT_TRUE (editor->currentExportName.isEmpty());
    EXPECT_TRUE (editor->exportBase64.isEmpty());
    // After clearing, a null base64 leaves nothing to save, so the dialog count stays at two.
    send ("{\"type\":\"saveExport\",\"filename\":\"x.mid\",\"base64\":null}");
    EXPECT_EQ (dialogs, 2);
    EXPECT_TRUE (emitted.empty());
}

TEST_F (ProtocolFixture, SurvivesRandomMessages)
{
    processor->prepareToPlay (44100.0, 512);
    build();

    const char* types[] = { "ready", "uiState", "sourceAudio", "openExternal", "previewBuffer", "previewShot",
                            "previewPlay", "previewStop", "stretchAudio", "startCapture", "stopCapture",
                            "exportState", "dragExport", "saveExport", "", "unknown" };
    const char* fields[] = { "type", "json", "demo", "wavBase64", "bpm", "name", "url", "base64", "loopEndSec",
                             "fromSec", "offsetSec", "reqId", "ratio", "filename" };
    const auto validWav = pcm16Base64 (3, 300, 44100.0, 0.2f);

    // A fixed seed keeps every run's messages identical, so a failure repeats.
    juce::Random random (20240611);
    std::function<juce::var (int)> randomValue = [&] (int depth) -> juce::var
    {
        // Past depth 2 only scalar and text cases are drawn, which ends the recursion of arrays
        // and objects.
        switch (random.nextInt (depth > 2 ? 9 : 11))
        {
            case 0: return {};
            case 1: return random.nextBool();
            case 2: return random.nextInt();
            case 3: return (random.nextDouble() - 0.5) * std::pow (10.0, random.nextInt (40) - 20);
            // Extremes at the edge of double range.
            case 4: return random.nextBool() ? 1e308 : -1e-308;
            case 5: {
                juce::String s;
                for (int i = random.nextInt (64); --i >= 0;)
                    s << juce::String::charToString ((juce::juce_wchar) (random.nextInt (0x2ff) + 1));
                return s;
            }
            case 6: { // base64-looking text, sometimes cut or spoiled
                auto s = validWav;
                if (random.nextBool()) s = s.substring (0, random.nextInt (s.length()));
                if (random.nextBool()) s = s.replaceSection (random.nextInt (s.length()), 1, "!");
                return s;
            }
            case 7: return validWav;
            // Up to 800000 characters, to test size handling.
            case 8: return juce::String::repeatedString ("QUJD", random.nextInt (200000));
            case 9: {
                juce::Array<juce::var> a;
                for (int i = random.nextInt (4); --i >= 0;)
                    a.add (randomValue (depth + 1));
                return a;
            }
            default: {
                auto* o = new juce::DynamicObject();
                for (int i = random.nextInt (4); --i >= 0;)
                    o->setProperty (fields[random.nextInt (juce::numElementsInArray (fields))], randomValue (depth + 1));
                return juce::var (o);
            }
        }
    };

    int launched = 0;
    for (int n = 0; n < 3000; ++n)
    {
        juce::var message;
        // One message in ten is any random value, often not an object at all; the rest are objects
        // with a type and up to five other fields.
        if (random.nextInt (10) == 0)
        {
            message = randomValue (0);
        }
        else
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("type", random.nextInt (8) == 0 ? randomValue (1)
                                                            : juce::var (types[random.nextInt (juce::numElementsInArray (types))]));
            for (int i = random.nextInt (6); --i >= 0;)
                o->setProperty (fields[1 + random.nextInt (juce::numElementsInArray (fields) - 1)], randomValue (1));
            message = juce::var (o);
        }
        // Only counted for the closing report; whether such a request is accepted still depends on
        // its other fields.
        if (message["type"].toString() == "stretchAudio" && message["base64"].toString() == validWav)
            ++launched;

        const auto type = pageProtocol::readText (message, "type");
        // The last two entries, "" and "unknown", are not protocol types.
        const bool known = std::any_of (std::begin (types), std::end (types) - 2, [&type] (const char* t) { return type == juce::String (t); });
        const auto before = snapshot();
        const auto emittedBefore = emitted.size();
        EXPECT_NO_THROW (editor->handleNativeMessage (message));

        // Answers come only where the protocol gives one, each in its own shape.
        for (auto e = emittedBefore; e < emitted.size(); ++e)
        {
            const auto& answer = emitted[e];
            // A stretch request answers at once only when refused; accepted ones answer later from
            // the message loop.
            if (type == "stretchAudio")
                EXPECT_EQ (answer.json, "{\"reqId\": " + juce::JSON::toString (pageProtocol::readText (message, "reqId"))
                                            + ", \"error\": \"bad request\"}");
            else
                EXPECT_EQ (type, "ready") << answer.json;
            // For ready, status comes first and any restore second; every stretch answer is a
            // ksStretchResult.
            EXPECT_EQ (answer.event, type == "stretchAudio" ? "ksStretchResult" : (e == emittedBefore ? "ksFromNative" : "ksRestore"));
        }
        // At most two answers per message, the most a ready can give.
        EXPECT_LE (emitted.size() - emittedBefore, 2u);
        // A message of no known type changes nothing.
        if (! known)
        {
            EXPECT_EQ (emitted.size(), emittedBefore) << juce::JSON::toString (message, true);
            EXPECT_EQ (snapshot(), before) << juce::JSON::toString (message, true);
        }
        // Pushes status now and then, so peaks are condensed under whatever capture state the
        // random messages left.
        if (n % 100 == 0)
            editor->pushStatus();
    }

    // Let the jobs that were accepted finish and deliver, then close the editor.
    const auto beforeDeliveries = emitted.size();
    // The predicate never holds, so the loop runs for the whole bound, giving accepted stretch
    // jobs time to deliver.
    pumpMessagesUntil ([] { return false; }, 3000);
    for (auto e = beforeDeliveries; e < emitted.size(); ++e)
    {
        if (emitted[e].event == "ksStretchResult")
        {
            // Answers that arrived later belong to accepted requests, so each must carry audio and
            // no error.
            EXPECT_TRUE (emitted[e].json.startsWith ("{\"reqId\": ") && emitted[e].payload.hasProperty ("base64")
                         && ! emitted[e].payload.hasProperty ("error")) << emitted[e].json;
        }
    }
    editor.reset();
    // Runs the loop again after the editor is gone, so anything left queued meets a closed editor
    // before the test ends.
    pumpMessagesUntil ([] { return false; }, 200);
    SUCCEED() << launched << " stretch requests carried a valid WAV";
}
