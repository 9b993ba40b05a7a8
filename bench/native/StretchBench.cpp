// Wall time of one stretch job (submitted as the page's requests are, up to
// its result text; the stretch and the encoding alone too) on a 16-second
// stereo drum loop, next to the rubberband command-line tool on the same
// file in the same run, on the cores this process may use (run it under
// taskset to choose them). The job uses every core it may, so other load on
// the machine shows in its figures: the load average is printed with them.

#include "StretchJob.h"
#include "WavHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <cmath>
#include <cstdio>
#include <vector>

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr double rate = 44100.0;

// Eight bars at 120 BPM: kick on 1 and 3, snare on 2 and 4, eighth-note hats.
juce::AudioBuffer<float> drumLoop()
{
    const int length = (int) (16.0 * rate);
    juce::AudioBuffer<float> b (2, length);
    b.clear();
    juce::Random random (11);
    const int eighth = (int) (0.25 * rate);
    for (int step = 0; step * eighth < length; ++step)
    {
        const int start = step * eighth;
        for (int i = 0; i < 8000 && start + i < length; ++i)
        {
            const float t = (float) i / (float) rate;
            float l = 0.0f, r = 0.0f;
            if (step % 4 == 0) // kick
            {
                const float phase = 2.0f * juce::MathConstants<float>::pi * (50.0f * t + 60.0f * (1.0f - std::exp (-t * 30.0f)) / 30.0f);
                const float k = 0.8f * std::exp (-t * 12.0f) * std::sin (phase);
                l += k;
                r += k;
            }
            if (step % 4 == 2) // snare
            {
                const float s = 0.5f * std::exp (-t * 25.0f) * (random.nextFloat() - 0.5f)
                              + 0.3f * std::exp (-t * 30.0f) * std::sin (2.0f * juce::MathConstants<float>::pi * 190.0f * t);
                l += s;
                r += s;
            }
            const float hat = (i < 3000 ? 0.25f * std::exp (-t * 120.0f) * (random.nextFloat() - 0.5f) : 0.0f);
            l += 0.6f * hat;
            r += hat;
            b.addSample (0, start + i, l);
            b.addSample (1, start + i, r);
        }
    }
    return b;
}

double secondsSince (std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
}

// Processor seconds (user and system) of this process, or of its finished
// children: the work done, which other load on the machine changes far less
// than the wall time.
double cpuSeconds (int who)
{
    rusage u {};
    getrusage (who, &u);
    return (double) u.ru_utime.tv_sec + 1e-6 * (double) u.ru_utime.tv_usec + (double) u.ru_stime.tv_sec + 1e-6 * (double) u.ru_stime.tv_usec;
}

juce::String loadAverage()
{
    return juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false)
         + " " + juce::File ("/proc/loadavg").loadFileAsString().fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
}

// One job as the page's request starts it, timed until its thread has
// posted the result; the posted result is delivered (and dropped: no page).
double timeJob (const std::shared_ptr<juce::AudioBuffer<float>>& loop, double ratio)
{
    auto alive = std::make_shared<int> (0);
    StretchJob job { {}, alive, "bench", loop, rate, ratio };
    const auto t0 = std::chrono::steady_clock::now();
    if (! launchStretchJob (std::move (job)))
        return -1.0;
    // The job's last act is to post its result: wait for that message
    // without spinning (on one core a poller would take time from the job),
    // then for its thread to hand its permit back.
    juce::detail::dispatchNextMessageOnSystemQueue (false);
    for (;;)
    {
        const auto load = getStretchLoad();
        if (load.threads == 0 && load.waiting == 0)
            break;
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
    const double seconds = secondsSince (t0);
    return seconds;
}

bool writeFloatWav (const juce::AudioBuffer<float>& b, const juce::File& file)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int runs = argc > 1 ? juce::jlimit (1, 50, juce::String (argv[1]).getIntValue()) : 3;

    const auto loop = std::make_shared<juce::AudioBuffer<float>> (drumLoop());
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrin-stretch-bench");
    dir.createDirectory();
    const auto inFile = dir.getChildFile ("loop.wav");
    const auto outFile = dir.getChildFile ("stretched.wav");
    const bool haveFile = writeFloatWav (*loop, inFile);

    std::printf ("stretch job, 16 s stereo loop at 44100 Hz, %d cores, median of %d runs, load average %s\n",
                 getStretchLoad().limit, runs, loadAverage().toRawUTF8());
    std::printf ("job: submitted as a page request, until its result text is posted; tool: rubberband -3 --ignore-clipping\n"
                 "on the same file; job/tool: median of the runs' job time over the tool's time in the same run;\n"
                 "cpu: processor seconds (all threads) of the job and of the tool\n");
    std::printf ("%6s %9s %8s %8s %9s %8s %8s %8s %8s %8s\n", "ratio", "outLen", "job s", "job max", "stretch s", "encode s", "tool s",
                 "job/tool", "job cpu", "tool cpu");

    for (double ratio : { 0.5, 0.8, 1.25, 2.0 })
    {
        std::vector<double> jobRuns, stretchRuns, encodeRuns, cliRuns, pairRatios, jobCpu, cliCpu;
        int outLen = 0;
        for (int r = 0; r < runs; ++r)
        {
            const double c0 = cpuSeconds (RUSAGE_SELF);
            jobRuns.push_back (timeJob (loop, ratio));
            jobCpu.push_back (cpuSeconds (RUSAGE_SELF) - c0);

            const auto t0 = std::chrono::steady_clock::now();
            const auto out = stretchAudio (*loop, rate, ratio);
            stretchRuns.push_back (secondsSince (t0));
            const auto t1 = std::chrono::steady_clock::now();
            const auto text = encodeStretchResult (out, rate);
            encodeRuns.push_back (secondsSince (t1));
            outLen = out.getNumSamples();
            if (text.isEmpty())
                std::printf ("  (no WAV written)\n");

            if (haveFile)
            {
                // The tool's own defaults for the R3 engine, as the job's; it
                // would restart at a lower gain if its output clipped, which
                // the job never does.
                juce::ChildProcess process;
                const double c1 = cpuSeconds (RUSAGE_CHILDREN);
                const auto t2 = std::chrono::steady_clock::now();
                juce::StringArray args { "rubberband", "-3", "-q", "--ignore-clipping", "-t", juce::String (1.0 / ratio, 6),
                                         inFile.getFullPathName(), outFile.getFullPathName() };
                if (process.start (args, 0) && process.waitForProcessToFinish (120000) && process.getExitCode() == 0)
                {
                    cliRuns.push_back (secondsSince (t2));
                    cliCpu.push_back (cpuSeconds (RUSAGE_CHILDREN) - c1);
                    pairRatios.push_back (jobRuns.back() / cliRuns.back());
                }
            }
        }
        auto median = [] (std::vector<double> v) { std::sort (v.begin(), v.end()); return v.empty() ? -1.0 : v[v.size() / 2]; };
        const double job = median (jobRuns), cli = median (cliRuns);
        const double jobMax = *std::max_element (jobRuns.begin(), jobRuns.end());
        if (cli > 0.0)
            std::printf ("%6.2f %9d %8.3f %8.3f %9.3f %8.3f %8.3f %8.2f %8.3f %8.3f\n", ratio, outLen, job, jobMax, median (stretchRuns),
                         median (encodeRuns), cli, median (pairRatios), median (jobCpu), median (cliCpu));
        else
            std::printf ("%6.2f %9d %8.3f %8.3f %9.3f %8.3f %8s %8s %8.3f %8s\n", ratio, outLen, job, jobMax, median (stretchRuns),
                         median (encodeRuns), "-", "-", median (jobCpu), "-");
    }
    std::printf ("load average after: %s\n", loadAverage().toRawUTF8());

    dir.deleteRecursively();
    return 0;
}
