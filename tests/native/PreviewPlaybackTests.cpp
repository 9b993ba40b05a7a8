/*
 * Checks how the processor plays an audition preview: a looping clip or a one-shot clip is
 * resampled linearly into output blocks and added to them. Each test builds a PreviewTestProcessor
 * and loads a clip with setLoopBuffer or setShotBuffer, which swap storage with the caller. It
 * starts playback with playPreviewLoop or playPreviewOnce, renders through renderPreview or
 * processBlock, then reads back the position, playing flag and ended count. Ramp clips make each
 * output sample equal its read position, so resampling, wrapping and ending show up as exact
 * numbers. Other tests race play, stop and clip-swap requests against a rendering thread, and
 * drive the private output device through the deviceSetup hook and a fake device type.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "KestrinProcessor.h"
#include "support/FakePreviewDevice.h"
#include "support/MakeProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

namespace
{
using WrapperType = juce::AudioProcessor::WrapperType;


// The default wrapper is VST3 because Standalone changes both processBlock mixing and device
// opening, as the tests below show.
std::unique_ptr<PreviewTestProcessor> makeTestProcessor (WrapperType wrapper = juce::AudioProcessor::wrapperType_VST3)
{
    return makeProcessor<PreviewTestProcessor> (wrapper);
}

// x[k] = k on every channel, offset by 1000 per channel: interpolation reads back positions.
juce::AudioBuffer<float> rampClip (int channels, int samples)
{
    // Channel 1 at sample 5 holds 1005. A linear read at position 2.5 on channel 0 yields 2.5, so
    // output values can be compared straight to expected positions.
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < samples; ++k)
            b.setSample (c, k, (float) k + 1000.0f * (float) c);
    return b;
}

// Every sample is equal, so any linear blend between neighbours returns exactly value. Tests can
// therefore compare with ASSERT_EQ even across rate changes.
juce::AudioBuffer<float> constantClip (int channels, int samples, float value)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, samples);
    return b;
}

// The AudioBuffer constructor leaves contents undefined, so clear() is needed before a test can
// check that the preview only adds.
juce::AudioBuffer<float> silentBlock (int channels, int samples)
{
    juce::AudioBuffer<float> b (channels, samples);
    b.clear();
    return b;
}

// The clip is taken by value so temporaries can be passed. setLoopBuffer swaps its storage with
// the processor's, so the old loop lands in this parameter and is freed when it goes out of scope.
// A loopEnd of 0 plays the whole clip.
void setLoop (KestrinProcessor& p, juce::AudioBuffer<float> clip, double rate, double loopEnd = 0.0)
{
    p.setLoopBuffer (clip, rate, loopEnd);
}

// As setLoop: the previous shot's storage ends up in the by-value clip and is released on return.
void setShot (KestrinProcessor& p, juce::AudioBuffer<float> clip, double rate)
{
    p.setShotBuffer (clip, rate);
}
} // namespace

// The read step is clipRate / outRate. For example, 44100 / 48000 = 0.91875, so output sample 10
// reads clip position 9.1875 from the ramp.
TEST (PreviewPlayback, ResamplesLinearlyAtTheRatioOfTheRates)
{
    struct Case { double clipRate, outRate, step; };
    // The cases cover upsampling, equal rates and 2:1 downsampling, which skips every other clip
    // sample.
    for (const Case c : { Case { 44100.0, 48000.0, 0.91875 }, Case { 44100.0, 44100.0, 1.0 }, Case { 48000.0, 24000.0, 2.0 } })
    {
        auto p = makeTestProcessor();
        setLoop (*p, rampClip (1, 44100), c.clipRate);
        p->playPreviewLoop (0.0);

        auto block = silentBlock (1, 512);
        p->renderPreview (block, c.outRate);
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (block.getSample (0, i), i * c.step, 1e-3) << c.clipRate << " -> " << c.outRate << " at " << i;
        // The position is in clip seconds. 512 × 0.91875 = 470.4 clip samples, and 470.4 / 44100 ≈
        // 0.0106667 s, which equals 512 / 48000.
        EXPECT_NEAR (p->getPreviewPositionSeconds(), 512 * c.step / c.clipRate, 1e-12);

        // The next block carries on where this one stopped.
        block.clear();
        p->renderPreview (block, c.outRate);
        // The first sample of the second block reads position 470.4, the fractional point where
        // the first block stopped.
        EXPECT_NEAR (block.getSample (0, 0), 512 * c.step, 1e-3);
    }
}

// Loop ends are given in seconds and clamped to the clip. 2.0 s gives 88,200 samples, while 5.0 s
// exceeds the 3 s clip and falls back to 132,300. Zero, negative and NaN ends also mean the whole
// clip.
TEST (PreviewPlayback, LoopWrapsAtItsEndClampedToTheClip)
{
    // A 3-second clip at 44.1 kHz: 132,300 samples.
    struct Case { double loopEnd; int wrapAt; };
    for (const Case c : { Case { 2.0, 88200 }, Case { 5.0, 132300 }, Case { 0.0, 132300 }, Case { -1.0, 132300 },
                          Case { std::numeric_limits<double>::quiet_NaN(), 132300 } })
    {
        auto p = makeTestProcessor();
        setLoop (*p, rampClip (1, 132300), 44100.0, c.loopEnd);
        // Starting 10 samples before the wrap puts the last 10 pre-wrap samples and the first 10
        // post-wrap samples into one 20-sample block.
        p->playPreviewLoop ((c.wrapAt - 10) / 44100.0);

        auto block = silentBlock (1, 20);
        p->renderPreview (block, 44100.0);
        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR (block.getSample (0, i), c.wrapAt - 10 + i, 1e-3) << "loop end " << c.loopEnd;
        for (int i = 10; i < 20; ++i)
            EXPECT_NEAR (block.getSample (0, i), i - 10, 1e-3) << "loop end " << c.loopEnd;
        // Reaching the loop end wraps rather than stopping playback.
        EXPECT_TRUE (p->isPreviewPlaying());
    }
}

TEST (PreviewPlayback, LoopOffsetBeyondTheEndWrapsIntoTheLoop)
{
    auto p = makeTestProcessor();
    setLoop (*p, rampClip (1, 1000), 1000.0);
    // The wrap is a modulo, 2,250 mod 1,000 = 250, not a clamp to the end.
    p->playPreviewLoop (2.25); // 2,250 samples into a 1,000-sample loop
    auto block = silentBlock (1, 4);
    p->renderPreview (block, 1000.0);
    EXPECT_NEAR (block.getSample (0, 0), 250.0f, 1e-3);
}

// At a step of 1.0 from position 0, output i reads clip sample i exactly, so integer ramp values
// allow exact comparisons.
TEST (PreviewPlayback, OneShotEndsExactlyOnceAtItsLastSample)
{
    auto p = makeTestProcessor();
    const int L = 100;
    setShot (*p, rampClip (1, L), 44100.0);
    p->playPreviewOnce (0.0);

    auto block = silentBlock (1, 256);
    for (int i = 0; i < 256; ++i)
        block.setSample (0, i, 0.5f); // the shot is added, never written over
    p->renderPreview (block, 44100.0);

    // Only samples 0 to L - 2 (0 to 98) are heard. The shot ends when the position reaches L - 1,
    // the last sample, so nothing is added from there on.
    for (int i = 0; i <= L - 2; ++i)
        ASSERT_EQ (block.getSample (0, i), 0.5f + (float) i) << i;
    for (int i = L - 1; i < 256; ++i)
        ASSERT_EQ (block.getSample (0, i), 0.5f) << i;
    EXPECT_FALSE (p->isPreviewPlaying());
    EXPECT_EQ (p->getPreviewEndedCount(), 1);
    // The position stays at the last sample, (100 - 1) / 44100 s, and is not reset to 0 when the
    // shot ends.
    EXPECT_DOUBLE_EQ (p->getPreviewPositionSeconds(), (L - 1) / 44100.0);

    block.clear();
    p->renderPreview (block, 44100.0);
    EXPECT_EQ (block.getMagnitude (0, 256), 0.0f);
    // The ended count stays at 1 after a further render of a stopped shot, so the end is reported
    // once.
    EXPECT_EQ (p->getPreviewEndedCount(), 1);
}

TEST (PreviewPlayback, OneShotFromAtOrBeyondItsEndEndsAtOnceSilently)
{
    // The offsets are exactly the clip length (100 samples), well past it (1 s) and infinite. Each
    // counts as ended immediately without adding sound.
    for (double from : { 100.0 / 44100.0, 1.0, std::numeric_limits<double>::infinity() })
    {
        auto p = makeTestProcessor();
        setShot (*p, constantClip (1, 100, 1.0f), 44100.0);
        p->playPreviewOnce (from);
        auto block = silentBlock (2, 64);
        p->renderPreview (block, 44100.0);
        EXPECT_EQ (block.getMagnitude (0, 64), 0.0f) << from;
        EXPECT_FALSE (p->isPreviewPlaying()) << from;
        EXPECT_EQ (p->getPreviewEndedCount(), 1) << from;
    }
}

// Each non-finite or negative offset must reset the position to 0. The first play at 5.0 makes
// that reset an observable change rather than a leftover default.
TEST (PreviewPlayback, NegativeNanAndInfiniteOffsetsAreSafe)
{
    for (double offset : { -1.0, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity() })
    {
        auto p = makeTestProcessor();
        setLoop (*p, rampClip (1, 1000), 1000.0);
        p->playPreviewLoop (5.0);
        p->playPreviewLoop (offset);
        EXPECT_EQ (p->getPreviewPositionSeconds(), 0.0) << offset;
        auto block = silentBlock (1, 4);
        p->renderPreview (block, 1000.0);
        EXPECT_EQ (block.getSample (0, 0), 0.0f) << offset;
        EXPECT_EQ (block.getSample (0, 3), 3.0f) << offset;
    }

    // A huge offset must not turn the play position into NaN.
    auto p = makeTestProcessor();
    setLoop (*p, rampClip (1, 1000), 1000.0);
    // An infinite offset plays from sample 0 with a finite position, the same outcome as the bad
    // offsets above.
    p->playPreviewLoop (std::numeric_limits<double>::infinity());
    auto block = silentBlock (1, 64);
    p->renderPreview (block, 1000.0);
    EXPECT_EQ (block.getSample (0, 0), 0.0f);
    EXPECT_TRUE (std::isfinite (p->getPreviewPositionSeconds()));
}

TEST (PreviewPlayback, StopKeepsThePositionAndPlayRestartsAtTheNewOffset)
{
    auto p = makeTestProcessor();
    setLoop (*p, rampClip (1, 10000), 1000.0);
    p->playPreviewLoop (1.0);
    auto block = silentBlock (1, 100);
    p->renderPreview (block, 1000.0);
    // Rendering 100 samples at 1000 Hz advances 0.1 s, from 1.0 to 1.1.
    EXPECT_DOUBLE_EQ (p->getPreviewPositionSeconds(), 1.1);

    p->stopPreview();
    EXPECT_FALSE (p->isPreviewPlaying());
    block.clear();
    p->renderPreview (block, 1000.0);
    EXPECT_EQ (block.getMagnitude (0, 100), 0.0f);
    // A render while stopped adds nothing and does not advance the stored position.
    EXPECT_DOUBLE_EQ (p->getPreviewPositionSeconds(), 1.1);

    p->playPreviewLoop (2.5);
    p->renderPreview (block, 1000.0);
    // Play takes the new offset, 2.5 s = ramp value 2500, and does not resume from 1.1.
    EXPECT_EQ (block.getSample (0, 0), 2500.0f);
}

TEST (PreviewPlayback, ReplacingTheLoopKeepsThePositionAndHandsBackTheOldStorage)
{
    auto p = makeTestProcessor();
    auto first = rampClip (1, 10000);
    const float* firstData = first.getReadPointer (0);
    p->setLoopBuffer (first, 1000.0, 0.0);
    // The processor took the ramp's storage and gave back its empty buffer. The data pointer saved
    // above is the only way to recognise that storage later.
    EXPECT_EQ (first.getNumSamples(), 0); // the clip took the storage, nothing was copied
    p->playPreviewLoop (0.0);

    auto block = silentBlock (1, 1000);
    p->renderPreview (block, 1000.0);
    EXPECT_DOUBLE_EQ (p->getPreviewPositionSeconds(), 1.0);

    auto second = constantClip (1, 10000, -1.0f);
    // The swap keeps playback running and the 1.0 s position, so the new clip continues from
    // sample 1000.
    p->setLoopBuffer (second, 1000.0, 0.0);
    EXPECT_EQ (second.getReadPointer (0), firstData); // the caller frees the old audio
    EXPECT_TRUE (p->isPreviewPlaying());
    EXPECT_DOUBLE_EQ (p->getPreviewPositionSeconds(), 1.0);

    block.clear();
    p->renderPreview (block, 1000.0);
    // The output is -1 instead of ramp value 1000, which shows the second clip is now the one
    // being read.
    EXPECT_EQ (block.getSample (0, 0), -1.0f);
    EXPECT_DOUBLE_EQ (p->getPreviewPositionSeconds(), 2.0);

    // A shorter loop than the position wraps on the next render.
    setLoop (*p, rampClip (1, 1500), 1000.0);
    // The temporary passed to setLoop receives the -1 clip's storage, which is freed when that
    // call returns.
    block.clear();
    p->renderPreview (block, 1000.0);
    EXPECT_EQ (block.getSample (0, 0), 500.0f); // 2,000 mod 1,500
}

TEST (PreviewPlayback, ClipChannelsMapOntoTheOutputChannels)
{
    // The expected values are per-channel offsets added to the ramp value at 0.05 s × 1000 Hz =
    // 50.
    struct Case { int clipChannels, outChannels; float expected[2]; };
    // rampClip adds 1000 per channel: at position 0 the left channel is 0, the right 1000.
    for (const Case c : { Case { 1, 1, { 0.0f, 0.0f } }, Case { 1, 2, { 0.0f, 0.0f } }, Case { 2, 1, { 0.0f, 0.0f } },
                          Case { 2, 2, { 0.0f, 1000.0f } } })
    {
        auto p = makeTestProcessor();
        setLoop (*p, rampClip (c.clipChannels, 100), 1000.0);
        p->playPreviewLoop (0.05);
        auto block = silentBlock (c.outChannels, 1);
        p->renderPreview (block, 1000.0);
        for (int ch = 0; ch < c.outChannels; ++ch)
            EXPECT_EQ (block.getSample (ch, 0), 50.0f + c.expected[ch])
                << c.clipChannels << " into " << c.outChannels << ", channel " << ch;
    }
}

// The resample step is 0.91875, so 256 outputs cover about 235 clip samples and pass the NaN at 10
// and the infinity at 20 at least twice.
TEST (PreviewPlayback, NonFiniteClipSamplesNeverReachTheOutput)
{
    auto p = makeTestProcessor();
    auto clip = constantClip (1, 100, 0.25f);
    clip.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    clip.setSample (0, 20, std::numeric_limits<float>::infinity());
    setLoop (*p, std::move (clip), 44100.0);
    p->playPreviewLoop (0.0);

    auto block = silentBlock (2, 256);
    p->renderPreview (block, 48000.0);
    int skipped = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
        {
            const float v = block.getSample (ch, i);
            ASSERT_TRUE (std::isfinite (v));
            // Reads that touch a non-finite sample must contribute nothing, leaving 0. Every other
            // read blends 0.25 with 0.25, giving exactly 0.25.
            skipped += v == 0.0f ? 1 : 0;
            if (v != 0.0f)
            {
                EXPECT_EQ (v, 0.25f);
            }
        }
    EXPECT_GT (skipped, 0);
}

// Each case is unusable for a different reason: no clip at all, a single sample, or a zero,
// negative, NaN or infinite rate. Each leaves the block untouched and the shot playing but never
// ended.
TEST (PreviewPlayback, UnusableClipsOrRatesAddNothingAndKeepPlaying)
{
    struct Case { int samples; double clipRate, outRate; };
    for (const Case c : { Case { 0, 44100.0, 44100.0 }, Case { 1, 44100.0, 44100.0 }, Case { 100, 0.0, 44100.0 },
                          Case { 100, 44100.0, 0.0 }, Case { 100, -1.0, 44100.0 },
                          Case { 100, std::numeric_limits<double>::quiet_NaN(), 44100.0 },
                          Case { 100, std::numeric_limits<double>::infinity(), 44100.0 } })
    {
        auto p = makeTestProcessor();
        // With zero samples no shot is loaded, so playPreviewOnce runs with no clip present.
        if (c.samples > 0)
            setShot (*p, constantClip (1, c.samples, 1.0f), c.clipRate);
        p->playPreviewOnce (0.0);
        auto block = silentBlock (1, 64);
        p->renderPreview (block, c.outRate);
        EXPECT_EQ (block.getMagnitude (0, 64), 0.0f) << c.samples << " " << c.clipRate << " " << c.outRate;
        EXPECT_TRUE (p->isPreviewPlaying());
        EXPECT_EQ (p->getPreviewEndedCount(), 0);
    }
}

// The holder thread keeps previewLock until released. The render on this thread must not wait for
// it, or this test would deadlock, and must leave both the block and the position alone.
TEST (PreviewPlayback, BusyLockSkipsOneBlockWithoutMovingOn)
{
    auto p = makeTestProcessor();
    setLoop (*p, rampClip (1, 10000), 1000.0);
    p->playPreviewLoop (1.0);

    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&] {
        const juce::ScopedLock sl (p->previewLock);
        held = true;
        while (! release)
            std::this_thread::yield();
    });
    while (! held)
        std::this_thread::yield();

    auto block = silentBlock (1, 100);
    p->renderPreview (block, 1000.0);
    EXPECT_EQ (block.getMagnitude (0, 100), 0.0f);
    EXPECT_DOUBLE_EQ (p->getPreviewPositionSeconds(), 1.0);

    release = true;
    holder.join();
    p->renderPreview (block, 1000.0);
    // After release the render reads from 1.0 s, ramp value 1000, so the skipped block lost no
    // clip audio.
    EXPECT_EQ (block.getSample (0, 0), 1000.0f);
}

TEST (PreviewPlayback, ProcessBlockAddsThePreviewAtTheHostRate)
{
    // processBlock renders at the rate given to prepareToPlay. The two wrappers differ only in
    // what happens to the host's own samples.
    for (auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone })
    {
        auto p = makeTestProcessor (wrapper);
        p->prepareToPlay (48000.0, 512);
        setLoop (*p, constantClip (2, 44100, 0.25f), 44100.0);
        p->playPreviewLoop (0.0);

        juce::AudioBuffer<float> block (2, 480);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 480);
        juce::MidiBuffer midi;
        p->processBlock (block, midi);

        // For VST3 the 0.25 preview is added to the 0.5 input, giving 0.75. In Standalone the
        // block ends up holding the preview alone.
        const float expected = wrapper == juce::AudioProcessor::wrapperType_Standalone ? 0.25f : 0.75f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 480; ++i)
                ASSERT_EQ (block.getSample (ch, i), expected);
        // 480 outputs at 48 kHz read 441 clip samples at 44.1 kHz, which is also 0.01 s of clip
        // time.
        EXPECT_NEAR (p->getPreviewPositionSeconds(), 480.0 / 48000.0, 1e-12); // 10 ms at the host's rate
    }
}

TEST (PreviewPlayback, ProcessBlockWithALoopingPreviewAllocatesNothing)
{
    auto p = makeTestProcessor();
    p->prepareToPlay (48000.0, 512);
    // The loop ends at 0.75 s and play starts at 0.3 s. The 400 counted blocks (about 4.27 s) wrap
    // the loop several times with capture running, so wrapping is covered by the zero-allocation
    // check.
    setLoop (*p, rampClip (2, 44100), 44100.0, 0.75);
    p->playPreviewLoop (0.3);
    p->startCapture();

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    block.clear();
    p->processBlock (block, midi); // first call outside the count: one-time framework set-up

    allocation_counter::arm();
    for (int i = 0; i < 400; ++i)
        p->processBlock (block, midi);
    EXPECT_EQ (allocation_counter::disarm(), 0u);
    EXPECT_TRUE (p->isPreviewPlaying());
}

//==============================================================================
// A request stored while a render runs must win over that render's final stores.

namespace
{
// Renders one long block on another thread and stores `request` while it is under way.
// On a busy machine a render can run start to end unseen; `prepare` sets the
// preview up again before every attempt, since that render may have used it up.
template <typename Request, typename Prepare>
void requestDuringRender (PreviewTestProcessor& p, int blockLength, Request&& request, Prepare&& prepare)
{
    // The block is created once outside the retry loop so no attempt pays for allocating a long
    // buffer.
    auto block = silentBlock (1, blockLength);
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        prepare();
        std::atomic<bool> done { false };
        bool seenUnderWay = false;
        // At 1000 Hz a 4,000,000-sample block is 4000 s of clip time, long enough to usually be
        // caught in progress.
        std::thread audio ([&] {
            p.renderPreview (block, 1000.0);
            done = true;
        });

        // The render holds the preview lock for its whole length. Our own brief
        // try can make it skip the block; then it simply runs again.
        while (! done)
        {
            // A failed tryEnter means the render thread holds the lock, so the render is under
            // way. A success is released at once and polling continues until done.
            if (! p.previewLock.tryEnter())
            {
                seenUnderWay = true;
                break;
            }
            p.previewLock.exit();
            std::this_thread::yield();
        }
        // The request is stored before join, while the render still holds the lock and has its
        // final stores ahead of it.
        if (seenUnderWay)
            request();
        audio.join();
        // An attempt where the render finished unseen retries with a fresh prepare. Up to 50
        // attempts are made before failing.
        if (seenUnderWay)
            return;
    }
    FAIL() << "the render never ran";
}

// This overload is for requests whose setup a finished render does not use up. It passes a prepare
// step that does nothing.
template <typename Request>
void requestDuringRender (PreviewTestProcessor& p, int blockLength, Request&& request)
{
    requestDuringRender (p, blockLength, std::forward<Request> (request), [] {});
}
} // namespace

TEST (PreviewRequests, PlayStoredDuringARenderIsNotOverwritten)
{
    auto p = makeTestProcessor();
    setLoop (*p, constantClip (1, 100000, 0.5f), 1000.0);
    p->playPreviewLoop (10.0);
    requestDuringRender (*p, 4'000'000, [&] { p->playPreviewLoop (70.0); });
    // The 100 s loop would be moved far from 70 by a 4000 s render. An exact 70.0 shows the
    // request outlived the render's final stores and awaits the next render.
    EXPECT_EQ (p->getPreviewPositionSeconds(), 70.0);
    EXPECT_TRUE (p->isPreviewPlaying());
}

TEST (PreviewRequests, ShotStartedWhileTheLastOneEndsStillPlays)
{
    auto p = makeTestProcessor();
    // The 3,000,000-sample shot ends inside the 4,000,000-sample render, so the end and the new
    // play request collide.
    setShot (*p, constantClip (1, 3'000'000, 0.5f), 1000.0);
    int endedBefore = 0;
    requestDuringRender (*p, 4'000'000, [&] { p->playPreviewOnce (0.0); },
                         [&] { p->playPreviewOnce (0.0); endedBefore = p->getPreviewEndedCount(); });
    EXPECT_EQ (p->getPreviewEndedCount(), endedBefore + 1); // the first shot did reach its end
    EXPECT_TRUE (p->isPreviewPlaying());      // and the new one is not cancelled by it
    EXPECT_EQ (p->getPreviewPositionSeconds(), 0.0);
}

TEST (PreviewRequests, StopStoredDuringARenderHolds)
{
    auto p = makeTestProcessor();
    setLoop (*p, constantClip (1, 100000, 0.5f), 1000.0);
    p->playPreviewLoop (3.0);
    requestDuringRender (*p, 4'000'000, [&] { p->stopPreview(); });
    EXPECT_FALSE (p->isPreviewPlaying());
    auto block = silentBlock (1, 64);
    p->renderPreview (block, 1000.0);
    // A later render adds nothing, so the stop was not undone by the in-flight render resuming
    // playback.
    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);
}

// The message thread swaps clips and plays and stops while an audio thread renders
// without pause: outputs stay exact clip values, and every play request is honoured.
TEST (PreviewRequests, StressClipSwapsAndTogglesAgainstARenderingThread)
{
    auto p = makeTestProcessor();
    const float loopValues[] = { 0.125f, 0.25f, 0.375f };
    const float shotValue = 0.5f;
    setLoop (*p, constantClip (2, 4800, loopValues[0]), 48000.0);
    setShot (*p, constantClip (1, 2000, shotValue), 48000.0);

    std::atomic<bool> stop { false }, badSample { false };
    std::atomic<long> renders { 0 };
    std::thread audio ([&] {
        // The stereo 64-sample block rendered at 44.1 kHz against 48 kHz clips makes most reads
        // fractional.
        auto block = silentBlock (2, 64);
        while (! stop)
        {
            block.clear();
            p->renderPreview (block, 44100.0);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                {
                    const float v = block.getSample (ch, i);
                    // The clips are constant, so the only valid values are 0 or one exact clip
                    // value. A sum or blend of two clips would fail this check.
                    if (v != 0.0f && v != shotValue && v != loopValues[0] && v != loopValues[1] && v != loopValues[2])
                        badSample = true;
                }
            ++renders;
        }
    });

    // Waits until n more renders complete after the call, measured from the count at entry.
    const auto waitRenders = [&] (long n) {
        const long target = renders.load() + n;
        while (renders.load() < target)
            std::this_thread::yield();
    };

    // A fixed seed makes the sequence of requests the same on every run.
    juce::Random random (1234);
    int lostPlays = 0, plays = 0;
    const int rounds = 3000;
    for (int round = 0; round < rounds; ++round)
    {
        switch (random.nextInt (5))
        {
            case 0:
            {
                // Lengths of 0.05 s to 0.4 s: positions often lie beyond a new, shorter loop.
                auto clip = constantClip (1 + random.nextInt (2), 2400 + random.nextInt (16800), loopValues[random.nextInt (3)]);
                // Loop ends of 0 (the whole clip) or 0.1 s both fall inside the shortest clip of
                // 2400 samples = 0.05 s? No, 0.1 s can exceed it, and such ends are clamped to the
                // clip.
                p->setLoopBuffer (clip, 48000.0, random.nextBool() ? 0.0 : 0.1);
                break;
            }
            case 1:
            {
                auto clip = constantClip (1, 100 + random.nextInt (3000), shotValue);
                p->setShotBuffer (clip, 48000.0);
                break;
            }
            case 2:
            {
                // Every play must take effect: the position then runs on from the
                // offset by at most one block per render since the request.
                p->setLoopBuffer (*std::make_unique<juce::AudioBuffer<float>> (constantClip (2, 4000 * 20, loopValues[1])), 4000.0, 0.0);
                const double offset = (++plays % 2) != 0 ? 2.0 : 15.0; // alternating, so a lost request shows
                const long before = renders.load();
                p->playPreviewLoop (offset);
                // Two renders ensure at least one render started after the request was stored.
                waitRenders (2);
                const double pos = p->getPreviewPositionSeconds();
                // The +1 covers a render already in progress when the request was stored. Each
                // render advances at most 64 / 44100 s, so after 3 renders the position may lie up
                // to about 4.35 ms past the offset.
                const long since = renders.load() - before + 1;
                // Under 1000 renders the drift stays below about 1.45 s, so 15 s plus drift stays
                // inside the 20 s loop and no wrap can distort the check.
                if (since < 1000 && ! (pos >= offset && pos <= offset + (double) since * 64.0 / 44100.0 + 1e-9))
                    ++lostPlays;
                break;
            }
            // A random offset between 0 and 10 ms lies inside any shot of at least 100 samples at
            // 48 kHz.
            case 3: p->playPreviewOnce (random.nextDouble() * 0.01); break;
            default: p->stopPreview(); break;
        }
        if (random.nextInt (4) == 0)
            waitRenders (1);
    }
    stop = true;
    audio.join();

    EXPECT_FALSE (badSample.load());
    EXPECT_EQ (lostPlays, 0);
    // This shows the audio thread rendered throughout the run rather than only at the start or
    // end.
    EXPECT_GT (renders.load(), rounds / 4);
}

//==============================================================================
// Private output device


TEST (PreviewDevice, FailingToOpenKeepsNothingAndIsRetriedOnTheNextCall)
{
    // No sound card here: the default device cannot open. The same path is forced
    // with an error text, so the test also holds on a machine that has one.
    for (bool forced : { false, true })
    {
        auto p = makeTestProcessor();
        if (forced)
            p->deviceSetup = [] (juce::AudioDeviceManager&) { return juce::String ("device busy"); };
        p->openPreviewDevice();
        // Only the unforced case can succeed, when a real device exists. That device is closed and
        // its case skipped.
        if (! forced && p->isPreviewDeviceOpen())
        {
            p->closePreviewDevice();
            continue; // a real output device exists on this machine
        }
        EXPECT_FALSE (p->isPreviewDeviceOpen());
        p->openPreviewDevice();
        EXPECT_FALSE (p->isPreviewDeviceOpen());
        // Two attempts after two opens show that a failed open leaves nothing behind that would
        // block a later retry.
        EXPECT_EQ (p->deviceAttempts, 2);
        p->closePreviewDevice(); // closing a closed device is harmless
    }
}

TEST (PreviewDevice, StandaloneNeverOpensIt)
{
    auto p = makeTestProcessor (juce::AudioProcessor::wrapperType_Standalone);
    FakeDevice* device = nullptr;
    // The setup would install a working fake device if it were called. A count of zero attempts
    // shows Standalone never calls it.
    p->deviceSetup = [&] (juce::AudioDeviceManager& m) {
        m.addAudioDeviceType (std::make_unique<FakeDeviceType> (device));
        return m.initialiseWithDefaultDevices (0, 2);
    };
    p->openPreviewDevice();
    EXPECT_FALSE (p->isPreviewDeviceOpen());
    EXPECT_EQ (p->deviceAttempts, 0);
}

TEST (PreviewDevice, PlaysWhileTheHostIsSilentAndClosesCleanly)
{
    auto p = makeTestProcessor();
    FakeDevice* device = nullptr;
    // FakeDeviceType stores the device it creates into the captured pointer, so device is non-null
    // only once an open reached it.
    p->deviceSetup = [&] (juce::AudioDeviceManager& m) {
        m.addAudioDeviceType (std::make_unique<FakeDeviceType> (device));
        return m.initialiseWithDefaultDevices (0, 2);
    };
    p->openPreviewDevice();
    ASSERT_TRUE (p->isPreviewDeviceOpen());
    ASSERT_NE (device, nullptr);
    p->openPreviewDevice(); // already open: nothing happens
    // The second open while already open makes no new attempt, so the count stays at 1.
    EXPECT_EQ (p->deviceAttempts, 1);

    // Stopped: the device's block is cleared.
    auto out = device->pull (64);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);

    // No processBlock yet: the device renders at its own rate (22,050 Hz here).
    setLoop (*p, rampClip (1, 44100), 44100.0);
    p->playPreviewLoop (0.0);
    out = device->pull (64);
    // At a device rate of 22,050 Hz the step on the 44.1 kHz ramp is 2, so output 10 reads 20. The
    // mono clip feeds both channels.
    EXPECT_EQ (out.getSample (0, 10), 20.0f);
    EXPECT_EQ (out.getSample (1, 10), 20.0f);

    // While the host calls processBlock the device stays silent.
    p->prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    p->processBlock (block, midi);
    // Position so far: 64 device samples read 128 clip samples, then 64 host samples at 44.1 kHz
    // read 64 more, giving 192 / 44100 s.
    const double afterHost = p->getPreviewPositionSeconds();
    out = device->pull (64);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
    // The device adds nothing while the host is active, and its pull does not advance the
    // position.
    EXPECT_EQ (p->getPreviewPositionSeconds(), afterHost);

    // 250 ms after the host's last call the device takes over from where it stood.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    out = device->pull (64);
    // After the quiet gap the device resumes from the host's last position, so its first sample
    // reads ramp value 192.
    EXPECT_EQ (out.getSample (0, 0), (float) (afterHost * 44100.0));

    p->closePreviewDevice();
    EXPECT_FALSE (p->isPreviewDeviceOpen());
}
