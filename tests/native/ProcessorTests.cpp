/*
 * Tests for the capture processor: its fixed properties, its accepted bus layouts, the one-minute
 * capture store and its peak levels, pass-through or silencing by wrapper type, host tempo, block
 * time stamps, and behaviour when threads run at once. Most tests build a processor with
 * makeProcessor, call prepareToPlay, then startCapture, then push blocks through processBlock
 * using the helpers below. Captured audio and peaks are read back through getCapturedAudio,
 * getCapturePeaks and getCapturedSeconds. The threaded tests run processBlock or prepareToPlay on
 * one thread while another restarts or reads the capture.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "KestrinProcessor.h"
#include "support/MakeProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
using WrapperType = juce::AudioProcessor::WrapperType;

// Fills channel c with value * (c + 1), so each channel holds a different level. With value 0.25,
// channel 0 holds 0.25 and channel 1 holds 0.5. The tests use this to tell which channel a sample
// or a peak came from.
juce::AudioBuffer<float> constantBlock (int channels, int samples, float value)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value * (float) (c + 1), samples);
    return b;
}

// Hands the same block to processBlock `times` times with an empty MIDI buffer. Under pass-through
// the block's contents are left as they were, so each call sees the same samples again.
void feed (KestrinProcessor& p, juce::AudioBuffer<float>& block, int times)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < times; ++i)
        p.processBlock (block, midi);
}

// Play head whose answer each test sets directly. An empty `position` stands for a host that
// reports no position at all.
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};
} // namespace

// Checks the fixed answers a host reads from the processor: no MIDI, zero tail, one unnamed
// program, an editor, and one stereo bus each way.
TEST (Processor, ReportsItsFixedProperties)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getName(), "Kestrin");
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_TRUE (p->getProgramName (0).isEmpty());
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
}

// A layout is accepted only when input and output are the same set and that set is mono or stereo.
// Disabled, quadraphonic and mismatched pairs are all refused.
TEST (Processor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    auto p = makeProcessor();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto none = juce::AudioChannelSet::disabled();
    const auto quad = juce::AudioChannelSet::quadraphonic();

    struct Case { juce::AudioChannelSet in, out; bool ok; };
    const Case cases[] = {
        { stereo, stereo, true }, { mono, mono, true }, { mono, stereo, false }, { stereo, mono, false },
        { none, none, false }, { quad, quad, false }, { none, stereo, false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // The streamed descriptions name the failing pair, because one test body covers every
        // case.
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Processor, PreparesOneMinuteOfStorageAtAnyRate)
{
    // The expected counts are (rate * 60 >> 10) + 2, one entry per 1024 samples plus two. At 44100
    // this is 2646000 >> 10 = 2583, plus 2 = 2585. At 48000 it is 2812 + 2 = 2814, and at 96000 it
    // is 5625 + 2 = 5627.
    struct Case { double rate; std::size_t peaks; };
    for (const auto& c : { Case { 44100.0, 2585 }, Case { 48000.0, 2814 }, Case { 96000.0, 5627 } })
    {
        auto p = makeProcessor();
        p->prepareToPlay (c.rate, 512);
        EXPECT_EQ (p->getCapturePeaks().size(), c.peaks) << c.rate;
        // Preparing only sizes the store. A capture starts only when startCapture is called.
        EXPECT_FALSE (p->isCapturing());
    }
}

TEST (Processor, CaptureStopsByItselfAtSixtySeconds)
{
    auto p = makeProcessor();
    p->prepareToPlay (44100.0, 4096);
    p->startCapture();
    auto block = constantBlock (2, 4096, 0.25f);
    // 60 s at 44100 Hz is 2646000 samples. 645 * 4096 = 2641920, which leaves 4080 samples of
    // room.
    const int fullBlocks = 2646000 / 4096; // 645 blocks, 4080 samples short
    feed (*p, block, fullBlocks);
    EXPECT_TRUE (p->isCapturing());
    feed (*p, block, 1); // fills the last 4080 samples and stops in the same block
    EXPECT_FALSE (p->isCapturing());
    EXPECT_DOUBLE_EQ (p->getCapturedSeconds(), 60.0);

    std::vector<std::vector<float>> channels;
    double rate = 0.0;
    ASSERT_TRUE (p->getCapturedAudio (channels, rate));
    EXPECT_EQ (rate, 44100.0);
    ASSERT_EQ (channels.size(), 2u);
    EXPECT_EQ (channels[0].size(), 2646000u);
    // Channel 1 holds twice the block level, 0.5, up to the very last stored sample, so the final
    // partial block was copied from its start.
    EXPECT_EQ (channels[1].back(), 0.5f);
}

TEST (Processor, RecordsOnlyTheRoomLeftOfALargeBlock)
{
    auto p = makeProcessor();
    p->prepareToPlay (44100.0, 4096);
    p->startCapture();
    // One block of 2645000 samples leaves exactly 1000 samples of room before the 60 s limit.
    auto filler = constantBlock (2, 2646000 - 1000, 0.1f);
    feed (*p, filler, 1);
    ASSERT_TRUE (p->isCapturing());

    auto block = constantBlock (2, 4096, 0.2f);
    feed (*p, block, 1);
    EXPECT_FALSE (p->isCapturing());
    std::vector<std::vector<float>> channels;
    double rate = 0.0;
    ASSERT_TRUE (p->getCapturedAudio (channels, rate));
    EXPECT_EQ (channels[0].size(), 2646000u);
    // Index 2644999 is the filler's last sample and index 2645000 is the first sample of the
    // second block. Only the first 1000 samples of that block were kept.
    EXPECT_EQ (channels[0][2646000 - 1001], 0.1f);
    EXPECT_EQ (channels[0][2646000 - 1000], 0.2f);
}

TEST (Processor, PeaksTakeTheLargestMagnitudeOfEach1024Samples)
{
    auto p = makeProcessor();
    p->prepareToPlay (44100.0, 4096);
    p->startCapture();

    // 3000 samples span three 1024-sample stretches: 0-1023, 1024-2047, and a partial one at
    // 2048-2999. Peak entry 3 is never reached.
    juce::AudioBuffer<float> block (2, 3000);
    block.clear();
    block.setSample (0, 10, -0.5f);    // stretch 0
    block.setSample (1, 20, 0.75f);    // stretch 0, other channel wins
    block.setSample (0, 1500, std::numeric_limits<float>::quiet_NaN()); // stretch 1: NaN never raises
    block.setSample (1, 1600, 0.125f);
    block.setSample (0, 2900, std::numeric_limits<float>::infinity()); // stretch 2
    feed (*p, block, 1);

    const auto peaks = p->getCapturePeaks();
    // writePos counts samples written, not peak entries.
    EXPECT_EQ (peaks.writePos, 3000u);
    EXPECT_EQ (peaks[0], 0.75f);
    EXPECT_EQ (peaks[1], 0.125f);
    // An infinite sample is kept as the level of stretch 2, unlike NaN in stretch 1.
    EXPECT_TRUE (std::isinf (peaks[2]));
    EXPECT_EQ (peaks[3], 0.0f);
}

TEST (Processor, ExtraBlockChannelsAreNotRecordedAndMissingOnesStayUnwritten)
{
    auto p = makeProcessor();
    juce::AudioProcessor::BusesLayout monoLayout;
    monoLayout.inputBuses.add (juce::AudioChannelSet::mono());
    monoLayout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p->setBusesLayout (monoLayout));
    p->prepareToPlay (48000.0, 256);
    p->startCapture();

    // With a mono layout only channel 0 (0.25) may be recorded. A peak of 0.25 instead of 0.5
    // shows that channel 1 did not count toward the level either.
    auto block = constantBlock (2, 256, 0.25f); // second channel 0.5, louder
    feed (*p, block, 1);
    std::vector<std::vector<float>> channels;
    double rate = 0.0;
    ASSERT_TRUE (p->getCapturedAudio (channels, rate));
    ASSERT_EQ (channels.size(), 1u);
    EXPECT_EQ (channels[0][0], 0.25f);
    EXPECT_EQ (p->getCapturePeaks()[0], 0.25f);
}

// Before prepareToPlay there is no store. The capture flag stays set while the blocks are dropped,
// and the failing getCapturedAudio leaves both of its outputs as they were.
TEST (Processor, CaptureBeforePrepareRecordsNothing)
{
    auto p = makeProcessor();
    p->startCapture();
    auto block = constantBlock (2, 512, 0.5f);
    feed (*p, block, 3);
    EXPECT_TRUE (p->isCapturing());
    EXPECT_EQ (p->getCapturedSeconds(), 0.0);
    std::vector<std::vector<float>> channels { { 1.0f } };
    double rate = 7.0;
    EXPECT_FALSE (p->getCapturedAudio (channels, rate));
    EXPECT_EQ (channels.size(), 1u); // outputs untouched
    EXPECT_EQ (rate, 7.0);
}

// Zero is a valid argument to prepareToPlay, yet the first block ends the capture with nothing
// recorded.
TEST (Processor, ZeroSampleRateStopsTheCaptureAtOnce)
{
    auto p = makeProcessor();
    p->prepareToPlay (0.0, 512);
    p->startCapture();
    auto block = constantBlock (2, 512, 0.5f);
    feed (*p, block, 1);
    EXPECT_FALSE (p->isCapturing());
    EXPECT_EQ (p->getCapturedSeconds(), 0.0);
}

TEST (Processor, PrepareDuringACaptureStopsAndDiscardsIt)
{
    auto p = makeProcessor();
    p->prepareToPlay (44100.0, 512);
    p->startCapture();
    auto block = constantBlock (2, 512, 0.5f);
    feed (*p, block, 4);
    // Re-preparing at another rate, here in the middle of a take, ends the take and makes its
    // audio unreadable.
    p->prepareToPlay (48000.0, 512);
    EXPECT_FALSE (p->isCapturing());
    EXPECT_EQ (p->getCapturedSeconds(), 0.0);
    std::vector<std::vector<float>> channels;
    double rate = 0.0;
    EXPECT_FALSE (p->getCapturedAudio (channels, rate));
}

// stopCapture keeps the take readable. Starting again clears the peaks and hides the old audio
// even before any new block arrives.
TEST (Processor, RestartingACaptureClearsPeaksAndHidesOldAudio)
{
    auto p = makeProcessor();
    p->prepareToPlay (44100.0, 512);
    p->startCapture();
    auto block = constantBlock (2, 512, 0.5f);
    feed (*p, block, 2);
    p->stopCapture();
    EXPECT_GT (p->getCapturedSeconds(), 0.0);

    p->startCapture();
    EXPECT_EQ (p->getCapturePeaks()[0], 0.0f);
    std::vector<std::vector<float>> channels;
    double rate = 0.0;
    EXPECT_FALSE (p->getCapturedAudio (channels, rate));
}

TEST (Processor, PluginPassesAudioThroughAndStandaloneSilencesIt)
{
    // Runs the same steps once as a VST3 plugin and once as the standalone app; only the expected
    // output samples differ.
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone })
    {
        auto p = makeProcessor (wrapper);
        p->prepareToPlay (44100.0, 256);
        p->startCapture();
        auto block = constantBlock (2, 256, 0.3f);
        feed (*p, block, 1);
        const bool standalone = wrapper == juce::AudioProcessor::wrapperType_Standalone;
        // Standalone clears the block after processing; the plugin wrappers leave it untouched.
        // Channel 1 holds 0.6 because constantBlock doubles it.
        EXPECT_EQ (block.getSample (0, 100), standalone ? 0.0f : 0.3f);
        EXPECT_EQ (block.getSample (1, 255), standalone ? 0.0f : 0.6f);
        // The capture read the input before it was cleared.
        std::vector<std::vector<float>> channels;
        double rate = 0.0;
        ASSERT_TRUE (p->getCapturedAudio (channels, rate));
        EXPECT_EQ (channels[1][255], 0.6f);
    }
}

TEST (Processor, HostTempoIsKeptOrReplacedAsThePlayHeadSays)
{
    auto p = makeProcessor();
    p->prepareToPlay (44100.0, 64);
    auto block = constantBlock (2, 64, 0.0f);

    // Without a play head the tempo stays at its initial 0.
    feed (*p, block, 1); // no play head
    EXPECT_EQ (p->getHostBpm(), 0.0);

    FakePlayHead head;
    p->setPlayHead (&head);
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (128.5);
    head.position = info;
    feed (*p, block, 1);
    EXPECT_EQ (p->getHostBpm(), 128.5);

    // A position that carries no tempo and no position at all both leave the last known tempo in
    // place.
    head.position = juce::AudioPlayHead::PositionInfo {}; // a position without tempo
    feed (*p, block, 1);
    EXPECT_EQ (p->getHostBpm(), 128.5);

    head.position = {}; // no position at all
    feed (*p, block, 1);
    EXPECT_EQ (p->getHostBpm(), 128.5);

    // An explicit tempo of 0 is still a reported tempo and replaces 128.5.
    info.setBpm (0.0);
    head.position = info;
    feed (*p, block, 1);
    EXPECT_EQ (p->getHostBpm(), 0.0);
    // The play head is a stack object, so it is detached before it goes out of scope.
    p->setPlayHead (nullptr);
}

// The stamp is read on the same clock as juce::Time::getMillisecondCounterHiRes. It is 0 until the
// first block arrives.
TEST (Processor, TimeStampsEveryBlock)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getLastProcessBlockMs(), 0.0);
    p->prepareToPlay (44100.0, 64);
    auto block = constantBlock (2, 64, 0.0f);
    const double before = juce::Time::getMillisecondCounterHiRes();
    feed (*p, block, 1);
    EXPECT_GE (p->getLastProcessBlockMs(), before);
}

// The block, MIDI buffer, play head and capture are all set up before the counter is armed. Any
// allocation counted afterwards came from processBlock itself, with both tempo reading and capture
// active.
TEST (Processor, ProcessBlockAllocatesNothingWhileCapturing)
{
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone })
    {
        auto p = makeProcessor (wrapper);
        FakePlayHead head;
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm (100.0);
        head.position = info;
        p->setPlayHead (&head);
        p->prepareToPlay (48000.0, 512);
        p->startCapture();
        auto block = constantBlock (2, 512, 0.5f);
        juce::MidiBuffer midi;
        allocation_counter::arm();
        for (int i = 0; i < 200; ++i)
            p->processBlock (block, midi);
        // disarm returns the number of allocations seen since arm.
        EXPECT_EQ (allocation_counter::disarm(), 0u);
        p->setPlayHead (nullptr);
    }
}

// The editor restarts takes while the host's audio thread runs freely: every
// restart takes effect, whatever instant of the audio thread's block it lands on.
TEST (Processor, RestartsAreNeverLostToARunningAudioThread)
{
    auto p = makeProcessor();
    constexpr int blockSize = 64;
    p->prepareToPlay (44100.0, blockSize);
    std::atomic<bool> stop { false };
    std::atomic<std::uint64_t> blocks { 0 };
    // Simulated host audio thread. `blocks` counts finished calls so the main thread can wait for
    // a known number of blocks after each restart.
    std::thread audio ([&] {
        auto block = constantBlock (2, blockSize, 0.25f);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            p->processBlock (block, midi);
            blocks.fetch_add (1);
        }
    });

    int lost = 0;
    for (int i = 0; i < 2000; ++i)
    {
        // Read first: every block that can count toward the new take ends after it.
        const auto atRestart = blocks.load();
        p->startCapture();
        // Waits for at least four whole blocks to finish after the restart, so the new take must
        // already hold audio.
        while (blocks.load() < atRestart + 4)
            std::this_thread::yield();
        const double samples = p->getCapturedSeconds() * 44100.0;
        const bool running = p->isCapturing();
        // The blocks since the restart, and at most two in progress around it.
        // A lost restart keeps the previous take's three blocks or more on top.
        const auto allowed = (double) ((blocks.load() - atRestart + 2) * blockSize);
        // A machine that stalls this thread long enough lets the take fill its
        // 60 s and end by itself; that is no lost restart.
        const bool filled = samples >= 60.0 * 44100.0 - 0.5;
        // A take that stopped without filling, or one holding more samples than the post-restart
        // blocks can explain, counts as lost. The 0.5 allows for rounding in the
        // seconds-to-samples conversion.
        if ((! running && ! filled) || samples > allowed + 0.5)
            ++lost;
    }
    stop = true;
    audio.join();
    EXPECT_EQ (lost, 0);
}

// A host may re-prepare on its own thread while the editor reads the capture.
// Readers must never touch freed storage; run under a sanitizer to see races.
TEST (Processor, ReadersSurviveConcurrentPreparation)
{
    auto p = makeProcessor();
    p->prepareToPlay (44100.0, 512);
    std::atomic<bool> stop { false };

    std::thread preparer ([&] {
        juce::MidiBuffer midi;
        auto block = constantBlock (2, 512, 0.5f);
        for (int i = 0; i < 40; ++i)
        {
            // Alternating between 8000 and 11025 forces every prepare to change the store size.
            // With 20 blocks per rate the readers see both fresh and filled stores.
            p->prepareToPlay (i % 2 == 0 ? 8000.0 : 11025.0, 512);
            for (int b = 0; b < 20; ++b) // processBlock runs on the same thread as prepare here
                p->processBlock (block, midi);
        }
        stop = true;
    });

    std::size_t reads = 0, wrong = 0;
    while (! stop.load())
    {
        // Restarting every eighth read makes the reader clear the peaks while the audio thread
        // writes them.
        if (reads % 8 == 0)
            p->startCapture();
        std::vector<std::vector<float>> channels;
        double rate = 0.0;
        // Each stored sample must equal its channel's block level, 0.5 for channel 0 and 1.0 for
        // channel 1. A freed or half-replaced store would show other values.
        if (p->getCapturedAudio (channels, rate))
            for (std::size_t c = 0; c < channels.size(); ++c)
                for (float s : channels[c])
                    wrong += s != 0.5f * (float) (c + 1) ? 1 : 0;
        // Every level is one the audio thread wrote (0.5 or 1) or the cleared 0.
        // Each entry is read once: the audio thread may change it between two
        // reads (1 raised, then 0.5 entered by a restarted take).
        const auto peaks = p->getCapturePeaks();
        for (std::size_t i = 0; i < peaks.size(); ++i)
        {
            const float level = peaks[i];
            wrong += level != 0.0f && level != 0.5f && level != 1.0f ? 1u : 0u;
        }
        (void) p->getCapturedSeconds();
        ++reads;
    }
    preparer.join();
    EXPECT_GT (reads, 0u);
    EXPECT_EQ (wrong, 0u); // every copied sample was one the audio thread had written
}

// Preparation replaces the capture store only once no reader holds it.
TEST (Processor, PreparationWaitsForTheCaptureReader)
{
    auto p = makeProcessor();
    p->prepareToPlay (44100.0, 512);
    std::atomic<bool> preparing { false }, prepared { false };
    std::thread preparer;
    {
        // The object returned by getCapturePeaks holds the store while it lives. prepareToPlay on
        // the other thread must wait until this scope closes.
        const auto reader = p->getCapturePeaks();
        const auto* entries = reader.data();
        preparer = std::thread ([&] {
            preparing = true;
            p->prepareToPlay (8000.0, 512);
            prepared = true;
        });
        while (! preparing.load())
            std::this_thread::yield();
        // Time enough for an unguarded preparation to finish many times over.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        EXPECT_FALSE (prepared.load());
        // While the reader lives, its entries stay at the same address, so the store was not
        // replaced underneath it.
        EXPECT_EQ (reader.data(), entries);
    }
    // Leaving the scope released the reader, so the waiting preparation can finish and the thread
    // can be joined.
    preparer.join();
    EXPECT_TRUE (prepared.load());
    // The new store follows the same rule at 8000 Hz: 480000 >> 10 = 468, plus 2 = 470 entries.
    EXPECT_EQ (p->getCapturePeaks().size(), (std::size_t) (8000 * 60 >> 10) + 2);
}
