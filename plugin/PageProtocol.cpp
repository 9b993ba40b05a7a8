#include "PageProtocol.h"

#include "Base64Codec.h"

#include "KestrinProcessor.h"
#include "PageConnection.h"
#include "StretchJob.h"
#include "WavHelpers.h"

#include <algorithm>
#include <memory>

// The page protocol: dispatcher of page messages and the status push.

namespace pageProtocol
{
namespace
{
// The field, or nothing when the message is not an object or lacks it.
const juce::var* findField (const juce::var& message, const juce::Identifier& field)
{
    auto* object = message.getDynamicObject();
    if (object == nullptr)
        return nullptr;
    return object->getProperties().getVarPointer (field);
}

bool isNull (const juce::var& v) { return v.isVoid() || v.isUndefined(); }
} // namespace

juce::String readText (const juce::var& message, const juce::Identifier& field, const juce::String& fallback)
{
    const auto* v = findField (message, field);
    if (v == nullptr)
        return fallback;
    return isNull (*v) ? juce::String() : v->toString();
}

double readDouble (const juce::var& message, const juce::Identifier& field, double fallback)
{
    const auto* v = findField (message, field);
    if (v == nullptr)
        return fallback;
    return isNull (*v) ? 0.0 : static_cast<double> (*v);
}

bool readBool (const juce::var& message, const juce::Identifier& field, bool fallback)
{
    const auto* v = findField (message, field);
    if (v == nullptr)
        return fallback;
    return isNull (*v) ? false : static_cast<bool> (*v);
}

juce::MemoryBlock decodeBase64Prefix (const juce::String& text)
{
    // On failure the block holds exactly the bytes before the bad group.
    juce::MemoryBlock bytes;
    base64::decode (text, bytes);
    return bytes;
}

bool isOpenableExternalUrl (const juce::String& url)
{
    if (! url.startsWith ("https://") || url.length() <= 8)
        return false;

    // The launcher may hand the address to a shell inside double quotes:
    // allow only characters that stay literal there ('$', '`', '"', '\',
    // spaces and controls are refused).
    static const juce::String allowed ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                       "-._~:/?#[]@!&'()*+,;=%");
    return url.containsOnly (allowed);
}

std::function<void (const juce::String&)> openExternalUrl = [] (const juce::String& url)
{
    juce::URL (url).launchInDefaultBrowser();
};

juce::Array<juce::var> condensePeaks (const std::atomic<float>* entries, std::size_t count, std::uint64_t writePosition)
{
    const std::uint64_t size = count;
    const std::uint64_t touched = writePosition / 1024u + 1u;
    const std::uint64_t blocks = std::min (touched, size);
    const std::uint64_t n = std::min (blocks, (std::uint64_t) 160);

    juce::Array<juce::var> peaks;
    peaks.ensureStorageAllocated ((int) n);
    for (std::uint64_t j = 0; j < n; ++j)
    {
        const std::uint64_t k0 = j * blocks / n;
        const std::uint64_t k1 = std::max (k0 + 1, (j + 1) * blocks / n);
        float value = 0.0f;
        for (std::uint64_t k = k0; k < k1 && k < size; ++k)
        {
            const float entry = entries[k].load (std::memory_order_relaxed);
            if (entry > value) // false for NaN, which leaves the value unchanged
                value = entry;
        }
        peaks.add ((double) value);
    }
    return peaks;
}
} // namespace pageProtocol

namespace
{
const juce::Identifier fromNativeEvent ("ksFromNative");
const juce::Identifier restoreEvent ("ksRestore");
const juce::Identifier stretchResultEvent ("ksStretchResult");

juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        object->setProperty (name, value);
    return juce::var (object);
}
} // namespace

PageProtocol::PageProtocol (KestrinProcessor& p, PageConnection& connection)
    : processor (p), page (connection)
{
    takeSession();
}

void PageProtocol::takeSession()
{
    processor.holdSourceReports();
    shownSessionLoads = processor.getSessionLoadCount();
    restoreInfo = processor.getSourceInfo();
    stage = PageStage::starting;
}

void PageProtocol::loopReported (const juce::String& name, bool demo, const juce::MemoryBlock& wav)
{
    if (stage != PageStage::restoring)
        return;
    const bool restorable = restoreInfo.uiState.isNotEmpty() && (restoreInfo.demo || restoreInfo.wav.getSize() > 0);
    const bool restoredLoop = restorable && name == restoreInfo.name && demo == restoreInfo.demo
                           && (demo || restoreInfo.wav == wav);
    if (processor.releaseSourceReports (shownSessionLoads, ! restoredLoop))
        stage = PageStage::live;
}

void PageProtocol::startPageAgain()
{
    takeSession();
    awaitingNewPage = false;
    // Captures count again from 0, as in a new window: the takes the earlier
    // page loaded are in the session, and would otherwise load once more over it.
    captureId = 0;
}

void PageProtocol::awaitNewPage()
{
    takeSession();
    awaitingNewPage = true;
}

void PageProtocol::updateCaptureState()
{
    const bool capturingNow = processor.isCapturing();
    if (wasCapturing && ! capturingNow && processor.getCapturedSeconds() > 0.0)
        ++captureId;
    wasCapturing = capturingNow;
}

void PageProtocol::handleMessage (const juce::var& message)
{
    using namespace pageProtocol;

    // "type": text of an object's field; anything else reads as empty.
    const auto type = readText (message, "type");
    if (type.isEmpty())
        return;

    if (type == "ready")
    {
        pageReady = true;
        pushStatus();
        // A page about to be replaced gets no session: the new one will.
        if (awaitingNewPage)
            return;
        // The reports stay held until the page reports its loop.
        if (stage == PageStage::starting)
            stage = PageStage::restoring;
        if (restoreInfo.uiState.isNotEmpty() && (restoreInfo.demo || restoreInfo.wav.getSize() > 0))
            page.emitToPage (restoreEvent, makeObject ({ { "uiState", restoreInfo.uiState },
                                                    { "name", restoreInfo.name },
                                                    { "bpm", restoreInfo.bpm },
                                                    { "demo", restoreInfo.demo } }));
    }
    else if (type == "uiState")
    {
        processor.setSourceUiState (readText (message, "json"));
    }
    else if (type == "sourceAudio")
    {
        const bool demo = readBool (message, "demo");
        juce::MemoryBlock bytes;
        if (! demo)
            bytes = decodeBase64Prefix (readText (message, "wavBase64"));
        const double bpm = readDouble (message, "bpm");
        const auto name = readText (message, "name");
        loopReported (name, demo, bytes);
        processor.setSourceAudio (name, bpm, demo, bytes);
    }
    else if (type == "openExternal")
    {
        const auto url = readText (message, "url");
        if (isOpenableExternalUrl (url) && openExternalUrl)
            openExternalUrl (url);
    }
    else if (type == "previewBuffer")
    {
        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
        if (decodeWavBase64 (readText (message, "base64"), buffer, rate))
            processor.setLoopBuffer (buffer, rate, readDouble (message, "loopEndSec"));
    }
    else if (type == "previewShot")
    {
        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
        if (decodeWavBase64 (readText (message, "base64"), buffer, rate))
        {
            const double fromSec = readDouble (message, "fromSec");
            processor.setShotBuffer (buffer, rate);
            processor.playPreviewOnce (fromSec);
        }
    }
    else if (type == "previewPlay")
    {
        processor.playPreviewLoop (readDouble (message, "offsetSec"));
    }
    else if (type == "previewStop")
    {
        processor.stopPreview();
    }
    else if (type == "stretchAudio")
    {
        const auto reqId = readText (message, "reqId");
        const double ratio = readDouble (message, "ratio");
        auto buffer = std::make_shared<juce::AudioBuffer<float>>();
        double rate = 0.0;

        const auto refuse = [&] { page.emitToPage (stretchResultEvent, makeObject ({ { "reqId", reqId }, { "error", "bad request" } })); };

        // Only what the audition can ask for: its ratio range (NaN fails it
        // too) and a take no longer than the longest it holds.
        bool accepted = reqId.isNotEmpty() && isStretchRatioAccepted (ratio);
        if (accepted)
            accepted = decodeWavBase64 (readText (message, "base64"), *buffer, rate) && isStretchInputAccepted (*buffer, rate);

        if (! accepted)
        {
            refuse();
            return;
        }

        // The job reads two channels at most; the rest need not wait with it.
        if (buffer->getNumChannels() > 2)
        {
            auto firstTwo = std::make_shared<juce::AudioBuffer<float>> (2, buffer->getNumSamples());
            for (int c = 0; c < 2; ++c)
                firstTwo->copyFrom (c, 0, *buffer, c, 0, buffer->getNumSamples());
            buffer = std::move (firstTwo);
        }

        StretchJob job { juce::WeakReference<PageConnection> (&page), page.getLifetime(), reqId, std::move (buffer), rate, ratio };
        // Refused when too much waits already (or no thread can start): the
        // page stretches by itself at once instead of waiting for its time-out.
        if (! launchStretchJob (std::move (job)))
            refuse();
    }
    else if (type == "startCapture")
    {
        processor.startCapture();
    }
    else if (type == "stopCapture")
    {
        processor.stopCapture();
    }
    else if (type == "exportState")
    {
        page.setExport ({ readText (message, "filename"), readText (message, "base64") });
    }
    else if (type == "dragExport" || type == "saveExport")
    {
        const auto current = page.getExport();
        page.setExport ({ readText (message, "filename", current.filename), readText (message, "base64", current.base64) });
        page.saveExport();
    }
}

void PageProtocol::pushStatus()
{
    auto* status = new juce::DynamicObject();
    juce::var payload (status);
    status->setProperty ("capturing", processor.isCapturing());
    status->setProperty ("seconds", processor.getCapturedSeconds());
    status->setProperty ("hostBpm", processor.getHostBpm());
    status->setProperty ("captureId", captureId);
    status->setProperty ("previewPlaying", processor.isPreviewPlaying());
    status->setProperty ("previewEnded", processor.getPreviewEndedCount());

    if (processor.isCapturing())
    {
        // The reader holds the capture-storage lock, so preparation cannot
        // replace the store while it is read.
        const auto reader = processor.getCapturePeaks();
        status->setProperty ("peaks", pageProtocol::condensePeaks (reader.data(), reader.size(), reader.writePos));
    }

    page.emitToPage (fromNativeEvent, payload);
}
