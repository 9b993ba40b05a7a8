#include <gtest/gtest.h>

#include "support/MessageLoop.h"

#include "KestrinEditor.h"
#include "KestrinProcessor.h"
#include "StretchJob.h"
#include "StretchThreads.h"
#include "StretchPlan.h"
#include "WavHelpers.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
// A click train: short decaying 2 kHz bursts with a hard attack at each start.
juce::AudioBuffer<float> clickTrain (int channels, int length, const std::vector<int>& starts)
{
    juce::AudioBuffer<float> b (channels, length);
    b.clear();
    for (int start : starts)
        for (int i = 0; start + i < length && i < 2000; ++i)
            for (int c = 0; c < channels; ++c)
                b.setSample (c, start + i, 0.8f * std::exp (-(float) i / 150.0f)
                                               * std::sin (2.0f * juce::MathConstants<float>::pi * 2000.0f * (float) i / 44100.0f));
    return b;
}

// Index of the first sample in [from, to) whose magnitude reaches 30 % of the
// window's peak: the audible onset of a click.
int onsetIn (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    from = juce::jmax (0, from);
    to = juce::jmin (b.getNumSamples(), to);
    float peak = 0.0f;
    for (int i = from; i < to; ++i)
        peak = juce::jmax (peak, std::abs (b.getSample (channel, i)));
    for (int i = from; i < to; ++i)
        if (std::abs (b.getSample (channel, i)) >= 0.3f * peak)
            return i;
    return -1;
}

float rms (const juce::AudioBuffer<float>& b, int channel)
{
    return b.getRMSLevel (channel, 0, b.getNumSamples());
}
} // namespace

TEST (StretchJob, OutputLengthRoundsHalvesToEven)
{
    struct Case { int inLen; double ratio; int expected; };
    const Case cases[] = {
        { 88200, 2.0, 44100 }, { 88200, 0.5, 176400 },
        { 5, 2.0, 2 },         // 2.5
        { 7, 2.0, 4 },         // 3.5
        { 1, 4.0, 1 },         // 0.25 rounds to 0, raised to 1
        { 3, 2.0, 2 },         // 1.5
        { 100, 3.0, 33 },
        { 1000, 1e-9, 0 },     // does not fit a 32-bit count
    };
    for (auto c : cases)
        EXPECT_EQ (stretchOutputLength (c.inLen, c.ratio), c.expected) << c.inLen << " / " << c.ratio;
}

TEST (StretchJob, ExactLengthsAndChannelRules)
{
    struct Case { int channelsIn, inLen; double ratio; int channelsOut, outLen; };
    const Case cases[] = {
        { 2, 88200, 2.0, 2, 44100 },
        { 2, 88200, 0.5, 2, 176400 },
        { 1, 44100, 1.25, 1, 35280 },
        { 3, 44100, 0.8, 2, 55125 },
        { 1, 5, 2.0, 1, 2 },
        { 2, 7, 2.0, 2, 4 },
        { 1, 300, 1.1, 1, 273 },
    };
    for (auto c : cases)
    {
        juce::AudioBuffer<float> in (c.channelsIn, c.inLen);
        juce::Random random (3);
        for (int ch = 0; ch < c.channelsIn; ++ch)
            for (int i = 0; i < c.inLen; ++i)
                in.setSample (ch, i, 0.3f * (random.nextFloat() - 0.5f));
        const auto out = stretchAudio (in, 44100.0, c.ratio);
        EXPECT_EQ (out.getNumChannels(), c.channelsOut) << c.channelsIn << " " << c.inLen << " " << c.ratio;
        EXPECT_EQ (out.getNumSamples(), c.outLen) << c.channelsIn << " " << c.inLen << " " << c.ratio;
    }
}

TEST (StretchJob, ThirdChannelIsIgnoredAndChannelsStayApart)
{
    // Left carries clicks, right is silent, a third channel is loud noise.
    auto in = clickTrain (3, 44100, { 4410, 15000, 30000 });
    in.clear (1, 0, in.getNumSamples());
    juce::Random random (9);
    for (int i = 0; i < in.getNumSamples(); ++i)
        in.setSample (2, i, random.nextFloat() - 0.5f);

    const auto out = stretchAudio (in, 44100.0, 0.8);
    ASSERT_EQ (out.getNumChannels(), 2);
    EXPECT_GT (rms (out, 0), 0.01f);
    EXPECT_LT (rms (out, 1), 0.01f * rms (out, 0));
}

TEST (StretchJob, ASoundOnOneSideStaysThere)
{
    // Hard-panned hits, left only and then right only, in short and long
    // (spliced) results.
    for (int seconds : { 1, 12 })
        for (int side = 0; side < 2; ++side)
        {
            auto in = clickTrain (2, seconds * 44100, { 4410, 15000, 30000, 300000, 500000 });
            in.clear (1 - side, 0, in.getNumSamples());
            const auto out = stretchAudio (in, 44100.0, 0.5);
            ASSERT_EQ (out.getNumChannels(), 2);
            EXPECT_GT (rms (out, side), 0.01f) << seconds << " s, side " << side;
            EXPECT_LT (rms (out, 1 - side), 0.001f * rms (out, side)) << seconds << " s, side " << side;
        }
}

TEST (StretchJob, ClickTrainOnsetsStayAligned)
{
    const int inLen = 2 * 44100;
    std::vector<int> starts;
    for (int s = 2205; s < inLen - 4000; s += 11025)
        starts.push_back (s);
    const auto in = clickTrain (2, inLen, starts);

    for (double ratio : { 0.5, 0.8, 1.25, 2.0 })
    {
        const auto out = stretchAudio (in, 44100.0, ratio);
        ASSERT_EQ (out.getNumSamples(), stretchOutputLength (inLen, ratio));
        for (int s : starts)
        {
            const int expected = (int) std::lround (s / ratio);
            const int window = (int) (0.05 * 44100);
            const int onset = onsetIn (out, 0, expected - window, expected + window);
            // The library places attacks on its own hop grid, up to about
            // 8 ms early when slowing down twofold; an uncompensated
            // latency would be far larger than this.
            EXPECT_NEAR (onset, expected, (int) (0.008 * 44100)) << "ratio " << ratio << " click at " << s;
        }
    }
}

TEST (StretchJob, LongResultsStayAlignedAcrossTheirSplices)
{
    // 12 s slowed down twofold: a 24 s result, long enough to be stretched
    // in pieces that are spliced together.
    const int inLen = 12 * 44100;
    std::vector<int> starts;
    for (int s = 3000; s < inLen - 4000; s += 8269) // not a multiple of any block size
        starts.push_back (s);
    const auto in = clickTrain (2, inLen, starts);

    for (double ratio : { 0.5, 0.8 })
    {
        const auto out = stretchAudio (in, 44100.0, ratio);
        ASSERT_EQ (out.getNumSamples(), stretchOutputLength (inLen, ratio));
        const int window = (int) (0.05 * 44100);
        int lowest = std::numeric_limits<int>::max(), highest = std::numeric_limits<int>::min();
        for (int s : starts)
        {
            const int expected = (int) std::lround (s / ratio);
            for (int c = 0; c < 2; ++c)
            {
                const int error = onsetIn (out, c, expected - window, expected + window) - expected;
                EXPECT_NEAR (error, 0, (int) (0.008 * 44100)) << "ratio " << ratio << " channel " << c << " click at " << s;
                lowest = juce::jmin (lowest, error);
                highest = juce::jmax (highest, error);
            }
        }
        // The library's own offset drifts slowly with its hop grid (under
        // 4 ms here); a piece placed off by more than a few ms shows as a
        // wider spread.
        EXPECT_LE (highest - lowest, (int) (0.005 * 44100)) << "ratio " << ratio;

        // Between clicks the result stays quiet: a splice leaves no spike.
        // Each click has decayed below 1e-3 after 1100 input samples.
        for (size_t k = 0; k + 1 < starts.size(); ++k)
        {
            const int from = (int) std::lround ((starts[k] + 2000) / ratio);
            const int to = (int) std::lround ((starts[k + 1] - 400) / ratio);
            for (int c = 0; c < 2; ++c)
                EXPECT_LT (out.getMagnitude (c, from, to - from), 0.02f)
                    << "ratio " << ratio << " channel " << c << " after click at " << starts[k];
        }
    }
}

TEST (StretchJob, SustainedTonesKeepTheirLevelAcrossSplices)
{
    // A steady chord is the hardest case for a splice: nowhere is quiet, and
    // two separately stretched pieces need not agree in phase. The level in
    // every 20 ms of the long (spliced) results stays near the steady level
    // (without a splice it wanders by under 10 %).
    const int inLen = 12 * 44100;
    juce::AudioBuffer<float> in (2, inLen);
    for (int i = 0; i < inLen; ++i)
    {
        const float t = (float) i / 44100.0f;
        const float x = 0.3f * std::sin (2.0f * juce::MathConstants<float>::pi * 55.0f * t)
                      + 0.2f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * t)
                      + 0.1f * std::sin (2.0f * juce::MathConstants<float>::pi * 1234.0f * t);
        in.setSample (0, i, x);
        in.setSample (1, i, 0.8f * x);
    }

    // As many pieces as the cores here ask for, and fixed counts.
    for (int pieces : { 0, 3 })
    for (double ratio : { 0.5, 0.8, 1.25 })
    {
        const auto out = pieces == 0 ? stretchAudio (in, 44100.0, ratio) : stretchAudioInPieces (in, 44100.0, ratio, pieces);
        ASSERT_EQ (out.getNumSamples(), stretchOutputLength (inLen, ratio));
        const float steady = out.getRMSLevel (0, out.getNumSamples() / 4, out.getNumSamples() / 2);
        const int span = 2 * 441; // two periods of the lowest tone, 20 ms
        float lowest = steady, highest = steady;
        for (int i = 44100; i + span < out.getNumSamples() - 44100; i += 441 / 2)
        {
            const float level = out.getRMSLevel (0, i, span);
            lowest = juce::jmin (lowest, level);
            highest = juce::jmax (highest, level);
        }
        EXPECT_GT (lowest, 0.9f * steady) << "ratio " << ratio << ", " << pieces << " pieces";
        EXPECT_LT (highest, 1.12f * steady) << "ratio " << ratio << ", " << pieces << " pieces";
    }
}

TEST (StretchJob, StereoHitsStayTogether)
{
    // Drum-like hits with different content per side: a low thump on both
    // channels, a bright noise burst louder on the right. Each hit must land
    // at the same time on both channels, in short and long (spliced) results.
    for (int seconds : { 3, 12 })
    {
        const int inLen = seconds * 44100;
        juce::AudioBuffer<float> in (2, inLen);
        in.clear();
        juce::Random random (5);
        std::vector<int> starts;
        for (int s = 4410; s < inLen - 8000; s += 11025 + (int) starts.size() * 37)
            starts.push_back (s);
        // Both parts start at full strength, so each channel's onset is the hit's start.
        for (int s : starts)
            for (int i = 0; i < 3000; ++i)
            {
                const float t = (float) i / 44100.0f;
                const float thump = 0.6f * std::exp (-t * 40.0f) * std::cos (2.0f * juce::MathConstants<float>::pi * 80.0f * t);
                const float noise = 0.4f * std::exp (-t * 200.0f) * (random.nextFloat() - 0.5f);
                in.addSample (0, s + i, thump + 0.3f * noise);
                in.addSample (1, s + i, 0.7f * thump + noise);
            }

        for (double ratio : { 0.5, 0.8, 1.25, 2.0 })
        {
            const auto out = stretchAudio (in, 44100.0, ratio);
            ASSERT_EQ (out.getNumSamples(), stretchOutputLength (inLen, ratio));
            const int window = (int) (0.04 * 44100);
            for (int s : starts)
            {
                const int expected = (int) std::lround (s / ratio);
                const int left = onsetIn (out, 0, expected - window, expected + window);
                const int right = onsetIn (out, 1, expected - window, expected + window);
                EXPECT_NEAR (left, right, (int) (0.001 * 44100)) << seconds << " s, ratio " << ratio << ", hit at " << s;
                EXPECT_NEAR (left, expected, (int) (0.008 * 44100)) << seconds << " s, ratio " << ratio << ", hit at " << s;
            }
        }
    }
}

TEST (StretchJob, VeryShortInputsGiveTheirLength)
{
    for (int inLen : { 1, 2, 64, 300 })
    {
        juce::AudioBuffer<float> in (1, inLen);
        in.clear();
        in.setSample (0, 0, 0.5f);
        const auto out = stretchAudio (in, 44100.0, 0.7);
        EXPECT_EQ (out.getNumSamples(), stretchOutputLength (inLen, 0.7));
        for (int i = 0; i < out.getNumSamples(); ++i)
            EXPECT_TRUE (std::isfinite (out.getSample (0, i)));
    }
}

// Below the stretcher's latency the result is silence of the output length;
// from there on it is the stretched input. At 44.1 kHz the library wants a
// start pad of 2048 input samples and delays its output by 2048, which at the
// playback rate r makes 2048 + 2048 r input samples.
TEST (StretchJob, InputsShorterThanTheLatencyGiveSilence)
{
    struct Case { double ratio; int boundary; };
    for (const auto c : { Case { 1.0, 4096 }, Case { 0.5, 3072 }, Case { 0.7, 2048 + (int) (2048.0f * 0.7f) } })
    {
        for (int inLen : { 300, c.boundary - 1, c.boundary })
        {
            juce::AudioBuffer<float> in (2, inLen);
            for (int i = 0; i < inLen; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    in.setSample (ch, i, 0.5f * std::sin (0.05f * (float) i + (float) ch));
            const auto out = stretchAudio (in, 44100.0, c.ratio);
            ASSERT_EQ (out.getNumSamples(), stretchOutputLength (inLen, c.ratio));
            float peak = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                peak = juce::jmax (peak, out.getMagnitude (ch, 0, out.getNumSamples()));
            if (inLen < c.boundary)
                EXPECT_EQ (peak, 0.0f) << c.ratio << " " << inLen;
            else
                EXPECT_GT (peak, 0.1f) << c.ratio << " " << inLen;
        }
    }
}

namespace
{
struct Emitted
{
    juce::String event;
    juce::var payload;
};

struct JobFixture : ::testing::Test
{
    JobFixture()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        processor = std::make_unique<KestrinProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }

    std::unique_ptr<KestrinEditor> makeEditor (std::vector<Emitted>& sink)
    {
        auto e = std::make_unique<KestrinEditor> (*processor, KestrinEditor::WebView::none);
        // Only stretch results: the editor's timer pushes the status meanwhile.
        e->onEmitToPage = [&sink] (const juce::Identifier& id, const juce::var& payload)
        {
            if (id.toString() == "ksStretchResult")
                sink.push_back ({ id.toString(), payload });
        };
        return e;
    }

    std::unique_ptr<KestrinProcessor> processor;
};

StretchJob jobFor (KestrinEditor* editor, const juce::String& reqId, int channels, int length, double rate, double ratio)
{
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (clickTrain (channels, length, { length / 4 }));
    return StretchJob { juce::WeakReference<PageConnection> (editor), editor->getLifetime(), reqId, buffer, rate, ratio };
}
} // namespace

TEST_F (JobFixture, DeliversAFloatWavAtTheInputRate)
{
    std::vector<Emitted> emitted;
    auto editor = makeEditor (emitted);

    runStretchJob (jobFor (editor.get(), "r-1", 1, 22050, 48000.0, 2.0));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! emitted.empty(); }));

    ASSERT_EQ (emitted.size(), 1u);
    EXPECT_EQ (emitted[0].event, "ksStretchResult");
    EXPECT_EQ (juce::JSON::toString (emitted[0].payload, true).upToFirstOccurrenceOf ("\"base64\"", false, false),
               "{\"reqId\": \"r-1\", ");
    juce::AudioBuffer<float> out;
    double rate = 0.0;
    ASSERT_TRUE (decodeWavBase64 (emitted[0].payload["base64"].toString(), out, rate));
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (out.getNumChannels(), 1);
    EXPECT_EQ (out.getNumSamples(), 11025);
}

TEST_F (JobFixture, UnusableLengthDeliversAnEmptyResult)
{
    std::vector<Emitted> emitted;
    auto editor = makeEditor (emitted);

    runStretchJob (jobFor (editor.get(), "tiny-ratio", 1, 4410, 44100.0, 1e-9));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! emitted.empty(); }));
    EXPECT_EQ (emitted[0].payload["reqId"].toString(), "tiny-ratio");
    EXPECT_TRUE (emitted[0].payload["base64"].toString().isEmpty());
    EXPECT_FALSE (emitted[0].payload.hasProperty ("error"));
}

TEST_F (JobFixture, TwoJobsInFlightAnswerWithTheirOwnIds)
{
    std::vector<Emitted> emitted;
    auto editor = makeEditor (emitted);

    for (auto [id, ratio] : { std::pair { "slow", 0.5 }, std::pair { "fast", 2.0 } })
    {
        auto job = jobFor (editor.get(), id, 2, 44100, 44100.0, ratio);
        ASSERT_TRUE (juce::Thread::launch ([job] { runStretchJob (job); }));
    }
    ASSERT_TRUE (pumpMessagesUntil ([&] { return emitted.size() == 2; }));

    std::map<juce::String, int> lengths;
    for (const auto& e : emitted)
    {
        juce::AudioBuffer<float> out;
        double rate = 0.0;
        ASSERT_TRUE (decodeWavBase64 (e.payload["base64"].toString(), out, rate));
        EXPECT_EQ (out.getNumChannels(), 2);
        lengths[e.payload["reqId"].toString()] = out.getNumSamples();
    }
    EXPECT_EQ (lengths["slow"], 88200);
    EXPECT_EQ (lengths["fast"], 22050);
}

TEST_F (JobFixture, ResultForAClosedEditorIsDropped)
{
    std::vector<Emitted> first, second;
    auto editor = makeEditor (first);
    auto job = jobFor (editor.get(), "orphan", 2, 44100, 44100.0, 0.8);
    std::atomic<bool> done { false };
    ASSERT_TRUE (juce::Thread::launch ([job, &done] { runStretchJob (job); done = true; }));

    editor.reset(); // the window closes while the job runs
    auto reopened = makeEditor (second);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return done.load(); }));
    pumpMessagesFor (200);
    EXPECT_TRUE (first.empty());
    EXPECT_TRUE (second.empty());
}

namespace
{
// Threads of this process now.
int threadCount()
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        (void) entry;
        ++n;
    }
    return n;
}
} // namespace

// A page that changes the audition tempo quickly keeps many requests in
// flight: no more stretch threads run than there are cores, and every request
// is answered with its own id.
TEST_F (JobFixture, ThirtyTwoRequestsInFlightShareTheCores)
{
    std::vector<Emitted> emitted;
    auto editor = makeEditor (emitted);
    const int before = threadCount();
    const int cores = getStretchLoad().limit;
    EXPECT_GE (cores, 1);

    std::set<juce::String> ids;
    for (int i = 0; i < 32; ++i)
    {
        const auto id = "tempo-" + juce::String (i);
        ids.insert (id);
        ASSERT_TRUE (launchStretchJob (jobFor (editor.get(), id, 2, 22050, 44100.0, 0.8)));
    }
    int most = 0;
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        most = juce::jmax (most, threadCount() - before);
        return emitted.size() >= 32;
    }, 180000));
    std::printf ("[ threads  ] at most %d stretch threads for 32 requests on %d cores\n", most, cores);
    // The permits bound the threads that stretch. The process's own thread
    // count also sees threads that have given their permit back and are still
    // winding down as the next one starts, so it gets room for those; an
    // unbounded launcher still goes far past it.
    EXPECT_LE (getStretchLoad().peakThreads, cores);
    EXPECT_LE (most, 2 * cores);

    std::set<juce::String> answered;
    for (const auto& e : emitted)
    {
        answered.insert (e.payload["reqId"].toString());
        EXPECT_TRUE (e.payload["base64"].toString().isNotEmpty());
    }
    EXPECT_EQ (emitted.size(), 32u);
    EXPECT_EQ (answered, ids);
}

TEST_F (JobFixture, RequestsStillWaitingWhenTheEditorClosesNeverRun)
{
    std::vector<Emitted> first, second;
    auto editor = makeEditor (first);
    const auto droppedBefore = getStretchLoad().dropped;
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE (launchStretchJob (jobFor (editor.get(), "r" + juce::String (i), 2, 88200, 44100.0, 0.8)));
    const auto atClose = getStretchLoad();
    editor.reset();
    auto reopened = makeEditor (second);

    EXPECT_GT (atClose.waiting, 0);
    ASSERT_TRUE (pumpMessagesUntil ([] {
        const auto load = getStretchLoad();
        return load.threads == 0 && load.waiting == 0;
    }, 180000));
    pumpMessagesFor (200);
    EXPECT_GE (getStretchLoad().dropped - droppedBefore, (std::uint64_t) atClose.waiting);
    EXPECT_TRUE (first.empty());
    EXPECT_TRUE (second.empty());
}

// The result text is the framework writer's float WAV, character for
// character, whatever the channel count, length (every remainder of a base64
// group) and rate; sample bits are carried as they are.
TEST (StretchJob, ResultTextIsTheFrameworkWavText)
{
    struct Case { int channels, length; double rate; };
    const Case cases[] = {
        { 1, 1, 44100.0 }, { 2, 1, 44100.0 }, { 1, 2, 48000.0 }, { 2, 3, 22050.0 },
        { 1, 1001, 44100.0 }, { 2, 1002, 44100.0 }, { 2, 100003, 96000.0 }, { 1, 65537, 8000.0 },
        { 2, 4097, 44100.7 },  // the header keeps the rate's whole part
        { 3, 1000, 44100.0 },  // beyond stereo: the framework's writer itself
    };
    for (auto c : cases)
    {
        juce::AudioBuffer<float> b (c.channels, c.length);
        juce::Random random (c.length);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.length; ++i)
                b.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
        b.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());
        b.setSample (c.channels - 1, c.length - 1, -std::numeric_limits<float>::infinity());
        if (c.length > 2)
            b.setSample (0, 1, 1e-40f); // subnormal

        const auto expected = encodeWavBase64 (b, c.rate);
        const auto text = encodeStretchResult (b, c.rate);
        ASSERT_TRUE (expected.isNotEmpty());
        EXPECT_EQ (text.length(), expected.length()) << c.channels << " x " << c.length;
        EXPECT_TRUE (text == expected) << c.channels << " x " << c.length << " at " << c.rate;
    }
}

// Pieces read only what the stretcher needs around their share of the result,
// their joins lie inside the result in order, and together they cover it.
TEST (StretchJob, PiecePlansReadOnlyWhatTheyNeed)
{
    const int settle = 8192, radius = 4410, fade = 882;
    for (int inLen : { 44100, 12 * 44100, 16 * 44100, 60 * 44100 })
        for (double ratio : { 0.5, 0.8, 1.25, 2.0 })
            for (int wanted : { 1, 2, 3, 4, 8, 16 })
            {
                const int outLen = stretchOutputLength (inLen, ratio);
                const double scale = (double) outLen / inLen;
                const auto plan = planStretch (inLen, outLen, wanted, radius, fade, settle);
                const int pieces = (int) plan.pieces.size();
                ASSERT_GE (pieces, 1);
                ASSERT_LE (pieces, wanted);
                ASSERT_EQ (plan.joins.size(), (size_t) pieces - 1);
                const auto where = juce::String (inLen) + " in, ratio " + juce::String (ratio) + ", " + juce::String (pieces) + " pieces";

                EXPECT_EQ (plan.pieces.front().needFrom, 0) << where;
                EXPECT_EQ (plan.pieces.back().needTo, outLen) << where;
                EXPECT_EQ (plan.pieces.front().inStart, 0) << where;
                EXPECT_EQ (plan.pieces.back().inEnd, inLen) << where;
                for (int k = 0; k < pieces; ++k)
                {
                    const auto& p = plan.pieces[(size_t) k];
                    EXPECT_LE (p.outStart, p.needFrom) << where;
                    EXPECT_GE (p.outEnd, p.needTo) << where;
                    // Its share, the join regions either side and the settle
                    // margins: nothing more (a sample of rounding either way).
                    const double share = (double) inLen / pieces;
                    const double margin = (radius + fade / scale + settle + 2.0) * (k == 0 || k == pieces - 1 ? 1 : 2);
                    EXPECT_LE (p.inEnd - p.inStart, share + margin + 1.0) << where << ", piece " << k;
                    if (k + 1 < pieces)
                    {
                        const auto& j = plan.joins[(size_t) k];
                        EXPECT_EQ (j.lo, plan.pieces[(size_t) k + 1].needFrom) << where;
                        EXPECT_EQ (j.hi, p.needTo) << where;
                        EXPECT_GE (j.hi - j.lo, 2 * fade) << where;
                        if (k + 2 < pieces)
                        {
                            EXPECT_LT (j.hi, plan.joins[(size_t) k + 1].lo) << where;
                        }
                    }
                }
                // Short inputs are not cut at all; long ones as often as
                // eight cores ask for a stereo result.
                if (inLen <= 44100)
                {
                    EXPECT_EQ (pieces, 1) << where;
                }
                if (inLen >= 16 * 44100 && wanted <= 4)
                {
                    EXPECT_EQ (pieces, wanted) << where;
                }
            }
}

// However the result is cut, it keeps its exact length, and hits placed on
// and around the cuts land where they belong, on both channels together.
TEST (StretchJob, HitsAtPieceJoinsKeepTheirTiming)
{
    const int inLen = 8 * 44100;
    for (int pieces : { 2, 3, 4, 8 })
    {
        // A hit on every cut and 50 and 120 ms either side of it (inside and
        // past the join region), apart from the rest.
        std::vector<int> starts;
        for (int k = 1; k < pieces; ++k)
        {
            const int cut = (int) ((int64_t) inLen * k / pieces);
            for (int offset : { -5292, -2205, 0, 2205, 5292 })
                starts.push_back (cut + offset);
        }
        const auto in = clickTrain (2, inLen, starts);

        for (double ratio : { 0.5, 0.8, 1.25, 2.0 })
        {
            const auto out = stretchAudioInPieces (in, 44100.0, ratio, pieces);
            ASSERT_EQ (out.getNumSamples(), stretchOutputLength (inLen, ratio)) << pieces << " pieces, ratio " << ratio;
            ASSERT_EQ (out.getNumChannels(), 2);
            const int window = (int) (0.02 * 44100 / ratio);
            for (int s : starts)
            {
                const int expected = (int) std::lround (s / ratio);
                const int left = onsetIn (out, 0, expected - window, expected + window);
                const int right = onsetIn (out, 1, expected - window, expected + window);
                EXPECT_NEAR (left, expected, (int) (0.008 * 44100)) << pieces << " pieces, ratio " << ratio << ", hit at " << s;
                EXPECT_NEAR (left, right, (int) (0.001 * 44100)) << pieces << " pieces, ratio " << ratio << ", hit at " << s;
            }
            // Between the groups of hits the result stays quiet: no join
            // leaves a click of its own.
            for (size_t k = 0; k + 1 < starts.size(); ++k)
            {
                const int from = (int) std::lround ((starts[k] + 2000) / ratio);
                const int to = (int) std::lround ((starts[k + 1] - 400) / ratio);
                if (to > from)
                {
                    EXPECT_LT (out.getMagnitude (0, from, to - from), 0.02f) << pieces << " pieces, ratio " << ratio << ", after " << starts[k];
                }
            }
        }
    }
}

// Stretchers are kept and reused between pieces and jobs: a result does not
// depend on what ran before it.
TEST (StretchJob, ResultsDoNotDependOnEarlierJobs)
{
    const auto a = clickTrain (2, 3 * 44100, { 2000, 30000, 70000, 110000 });
    const auto b = clickTrain (1, 2 * 48000, { 1000, 50000 });
    const auto first = stretchAudioInPieces (a, 44100.0, 0.8, 2);
    stretchAudioInPieces (b, 48000.0, 1.7, 3);
    stretchAudioInPieces (a, 44100.0, 0.5, 1);
    const auto again = stretchAudioInPieces (a, 44100.0, 0.8, 2);
    ASSERT_EQ (first.getNumSamples(), again.getNumSamples());
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (first.getReadPointer (c), again.getReadPointer (c), sizeof (float) * (size_t) first.getNumSamples()), 0) << c;
}

// A stereo file whose sides are the same is stretched once: both sides of the
// result are exactly the mono result; a difference in one sample anywhere
// makes it a stereo stretch again.
TEST (StretchJob, IdenticalSidesGiveTheMonoResultOnBoth)
{
    const auto mono = clickTrain (1, 3 * 44100, { 3000, 40000, 90000 });
    juce::AudioBuffer<float> same (2, mono.getNumSamples());
    same.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    same.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());

    const auto expected = stretchAudioInPieces (mono, 44100.0, 0.8, 2);
    const auto out = stretchAudioInPieces (same, 44100.0, 0.8, 2);
    ASSERT_EQ (out.getNumChannels(), 2);
    ASSERT_EQ (out.getNumSamples(), expected.getNumSamples());
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (out.getReadPointer (c), expected.getReadPointer (0), sizeof (float) * (size_t) out.getNumSamples()), 0) << c;

    // The right side differs by one quiet sample near the end: a stereo stretch.
    same.setSample (1, same.getNumSamples() - 10, 0.25f);
    const auto apart = stretchAudioInPieces (same, 44100.0, 0.8, 2);
    EXPECT_EQ (std::memcmp (apart.getReadPointer (0), expected.getReadPointer (0), sizeof (float) * (size_t) apart.getNumSamples()), 0);
    EXPECT_NE (std::memcmp (apart.getReadPointer (1), expected.getReadPointer (0), sizeof (float) * (size_t) apart.getNumSamples()), 0);
}

// The pool's jobs are held on a gate the test opens, so that every thread is
// surely busy while the waiting jobs queue, however loaded the machine is.
TEST (StretchThreads, WaitingRequestsAreBoundedInMemory)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int ran = 0;
    constexpr int threads = 3;
    StretchThreads pool ([&] (const StretchJob&)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [&] { return open; });
        ++ran;
        changed.notify_all();
    }, threads);
    const auto openGate = [&]
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            open = true;
        }
        changed.notify_all();
    };
    // Opened however the test ends, before the pool waits for its threads.
    const std::unique_ptr<void, std::function<void (void*)>> opensAtEnd (&open, [&] (void*) { openGate(); });

    auto alive = std::make_shared<int> (0);
    const auto small = std::make_shared<juce::AudioBuffer<float>> (2, 64);
    for (int i = 0; i < threads; ++i)
        ASSERT_TRUE (pool.submit (StretchJob { {}, alive, "busy" + juce::String (i), small, 44100.0, 0.8 }));
    EXPECT_EQ (pool.load().threads, threads);

    // Waiting jobs whose page has gone (they are dropped unrun when their
    // turn comes) sharing one large input, each counted whole.
    const auto big = std::make_shared<juce::AudioBuffer<float>> (2, (int) (stretchMaxWaitingBytes / (2 * sizeof (float) * 3)) + 1);
    auto gone = std::make_shared<int> (0);
    std::weak_ptr<const void> goneAlive = gone;
    gone.reset();
    int queued = 0;
    for (int i = 0; i < 8; ++i)
    {
        if (! pool.submit (StretchJob { {}, goneAlive, "wait" + juce::String (i), big, 44100.0, 0.8 }))
            break;
        ++queued;
    }
    const auto load = pool.load();
    EXPECT_EQ (queued, 2); // a third would pass the bound
    EXPECT_EQ (load.waiting, 2);
    EXPECT_LE (load.waitingBytes, stretchMaxWaitingBytes);

    openGate();
    {
        std::unique_lock<std::mutex> lock (mutex);
        ASSERT_TRUE (changed.wait_for (lock, std::chrono::seconds (60), [&] { return ran == threads; }));
    }
    for (int waited = 0; waited < 6000 && (pool.load().threads > 0 || pool.load().waiting > 0); ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    const auto after = pool.load();
    EXPECT_EQ (after.threads, 0);
    EXPECT_EQ (after.waiting, 0);
    EXPECT_EQ (after.waitingBytes, 0u);
    EXPECT_EQ (after.dropped, 2u);
    EXPECT_EQ (after.peakThreads, threads);
}
