// Opens the real editor and checks which audio files its web view decodes,
// the way the page does (an offline context first, a live one after), then
// drops an AIFF file with an upper-case name and no media type onto the
// workbench, which re-wraps it as WAV before decoding. Each file named on the command line is handed to the page as
// base64; the results come back as lines on stdout:
//   decoded <file>: <frames> frames, <channels> ch     or     failed <file>: <error>
//   drop: <what the workbench shows>
// Runs until every line is out, then quits; at most 120 s.
#include "KestrinEditor.h"
#include "KestrinProcessor.h"
#include "CheckSupport.h"

#include <iostream>

namespace
{
// The probe: decodes each file, then drops the first AIFF one on the workbench
// when the page shows it, and reports every outcome through the bridge.
const char* probeScript = R"JS(
(async (files) => {
  const say = (body) => window.__JUCE__.backend.emitEvent('ksToNative', { type: 'probe', body });
  const bytesOf = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const decode = async (bytes) => {
    try {
      return await new OfflineAudioContext(2, 1, 44100).decodeAudioData(bytes.slice().buffer);
    } catch (first) {
      const ctx = new AudioContext();
      try { return await ctx.decodeAudioData(bytes.slice().buffer); } finally { ctx.close(); }
    }
  };
  // Let the page's own first load finish: the view decodes one file at a time.
  for (let i = 0; i < 300 && !document.querySelector('[data-stats]'); i++) await new Promise((r) => setTimeout(r, 100));
  for (const [name, b64] of files) {
    // AIFF goes the page's way only (below): the view's own AIFF decoding stalls at times.
    if (/\.aiff?$/i.test(name)) continue;
    try {
      const buf = await decode(bytesOf(b64));
      say(`decoded ${name}: ${buf.length} frames, ${buf.numberOfChannels} ch`);
    } catch (err) {
      say(`failed ${name}: ${err}`);
    }
  }
  const aiff = files.find(([name]) => /\.aiff?$/i.test(name));
  const area = document.querySelector('[data-workbench]');
  if (!aiff || !area) { say('drop: no workbench on the page'); say('done'); return; }
  const dt = new DataTransfer();
  dt.items.add(new File([bytesOf(aiff[1])], 'LOOP.AIFF', { type: '' }));
  for (const type of ['dragenter', 'dragover', 'drop'])
    area.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
  const t0 = Date.now();
  for (;;) {
    await new Promise((r) => setTimeout(r, 100));
    const name = document.querySelector('[data-loaded-name]')?.textContent;
    const error = document.querySelector('[data-load-error]')?.textContent;
    const hits = document.querySelector('[data-tile="Hits"] div:last-child')?.textContent;
    if (name !== 'LOOP.AIFF') continue;
    if (error) { say(`drop: ${name} shows "${error}"`); break; }
    if (hits) { say(`drop: ${name} loaded with ${hits} hits`); break; }
    if (Date.now() - t0 > 20000) { say(`drop: ${name} still loading after 20 s`); break; }
  }
  say('done');
})
)JS";
}

class AudioFormatsCheck : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "AudioFormatsCheck"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String&) override
    {
        ignoreXErrors();

        juce::String files;
        for (auto& arg : getCommandLineParameterArray())
        {
            juce::File file (arg);
            juce::MemoryBlock bytes;
            if (! file.loadFileAsData (bytes))
                continue;
            files << "[" << juce::JSON::toString (file.getFileName()) << ", \""
                  << juce::Base64::toBase64 (bytes.getData(), bytes.getSize()) << "\"],";
        }

        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<KestrinProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        editor.reset (dynamic_cast<KestrinEditor*> (processor->createEditor()));
        if (editor == nullptr)
        {
            setApplicationReturnValue (2);
            quit();
            return;
        }

        editor->onPageMessage = [this, files] (const juce::var& message)
        {
            if (message["type"].toString() == "probe")
            {
                const auto body = message["body"].toString();
                if (body == "done")
                    juce::Timer::callAfterDelay (3000, [] { quit(); }); // time for a screenshot
                else
                    std::cout << body << std::endl;
                return;
            }
            if (started || message["type"].toString() != "ready" || editor->browser == nullptr)
                return;
            started = true;
            // Let the page settle its first load before the probe runs.
            juce::Timer::callAfterDelay (1500, [this, files]
            {
                if (editor != nullptr && editor->browser != nullptr)
                    editor->browser->evaluateJavascript (juce::String (probeScript) + "([" + files + "])");
            });
        };

        window = openEditorWindow (*editor);

        juce::Timer::callAfterDelay (120000, [this]
        {
            std::cout << (started ? "timed out" : "no ready message from the page") << std::endl;
            setApplicationReturnValue (1);
            quit();
        });
    }

    void shutdown() override
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        editor.reset();
        processor.reset();
    }

private:
    std::unique_ptr<KestrinProcessor> processor;
    std::unique_ptr<KestrinEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    bool started = false;
};

START_JUCE_APPLICATION (AudioFormatsCheck)
JUCE_MAIN_FUNCTION_DEFINITION
