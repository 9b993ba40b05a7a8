// Plays the audition at changed tempos in the real editor window (WebKitGTK
// under a virtual display), where the loop goes through the native stretch job
// and comes back as a large answer, and times each step on one wall clock:
// the press of "▶ Play loop", "stretchAudio" leaving the page and reaching the
// host, the host emitting "ksStretchResult", the answer reaching the page,
// "previewBuffer" leaving the page and reaching the host, "previewPlay"
// reaching the host and the preview playing. The page's longest main-thread
// stall in each stretch shows whether it stayed responsive.
//
// Usage: AuditionStretchCheck [quick]
//   quick: the starter loop at ratio 1.25 only (the test command's check);
//   else:  the starter at 0.8 and 1.25, then a 60 s take captured through the
//          processor: its 16 s cut loop at 0.8 and 1.25, and the full take at 0.5.
// Lines on stdout:
//   case <json>       the figures of one audition start (ms, see the driver)
//   native match <label>: <worst sample difference> over <frames> frames
//                     the previewBuffer's mix against the host's stretch result
//   done | failed: <why>
// Diagnostics go to stderr. Quits by itself; at most 300 s.
#include "KestrinEditor.h"
#include "KestrinProcessor.h"
#include "WavHelpers.h"
#include "CheckSupport.h"

#include <chrono>
#include <iostream>

namespace
{
double wallMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::system_clock::now().time_since_epoch()).count();
}



// The driver runs inside the page. It watches the page's own traffic (the
// backend's emitEvent and emitByBackend, the stretch result's window event)
// and its main thread (a 5 ms interval), plays each case like a user (tempo
// typed into the field, "▶ Play loop", "⏸ Pause") and reports the figures as
// "auditionCase" messages; "captureTake" asks the host for a take.
const char* driverScript = R"JS(
(async (quick) => {
  const backend = window.__JUCE__.backend;
  const wall = () => performance.timeOrigin + performance.now();
  const say = (type, body) => setTimeout(() => backend.emitEvent('ksToNative', { type, body }), 0);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const field = () => document.querySelector('input[aria-label="audition tempo in BPM"]');
  const button = (label) => Array.from(document.querySelectorAll('button')).find((b) => b.textContent === label);
  const waitFor = async (fn, ms, what) => {
    const t0 = Date.now();
    for (;;) {
      const v = fn();
      if (v) return v;
      if (Date.now() - t0 > ms)
        throw new Error('timed out waiting for ' + what + ' (stats ' + !!document.querySelector('[data-stats]') + ', tempo ' + !!field()
          + ', buttons ' + Array.from(document.querySelectorAll('button')).map((b) => b.textContent).join('|') + ')');
      await sleep(50);
    }
  };
  try {
    const sent = [];
    const emit = backend.emitEvent.bind(backend);
    backend.emitEvent = (id, obj) => {
      const t0 = wall();
      try { return emit(id, obj); }
      finally {
        if (obj && typeof obj.type === 'string' && obj.type !== 'auditionCase')
          sent.push({ type: obj.type, t0, t1: wall(), size: typeof obj.base64 === 'string' ? obj.base64.length : 0 });
      }
    };
    const arrived = [];
    const byBackend = backend.emitByBackend.bind(backend);
    backend.emitByBackend = (id, text) => {
      const t0 = wall();
      try { return byBackend(id, text); }
      finally { if (id === 'ksStretchResult') arrived.push({ t0, t1: wall(), size: text.length }); }
    };
    const answers = [];
    window.addEventListener('vexlo-stretch-result', (e) => answers.push({ t: wall(), size: (e.detail && e.detail.base64 || '').length }));
    let last = wall();
    const gaps = [];
    setInterval(() => { const t = wall(); if (t - last > 20) gaps.push([last, t]); last = t; }, 5);
    const worstGap = (from, to) => gaps.reduce((w, [a, b]) => (b > from && a < to ? Math.max(w, b - a) : w), 0);

    const loadId = () => document.querySelector('[data-testid="extractor-view"]')?.dataset.loadId;
    const setTempo = (bpm) => {
      const f = field();
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(f, bpm);
      f.dispatchEvent(new Event('input', { bubbles: true }));
      f.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
    };
    const nativeTempo = () => {
      const label = Array.from(document.querySelectorAll('[data-tempo] span')).find((s) => s.textContent === 'Tempo');
      label.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    };
    const ready = async (what) => {
      await waitFor(() => document.querySelector('[data-stats]') && field() && button('▶ Play loop'), 120000, what);
      await sleep(1000);
    };

    const runCase = async (label, ratio) => {
      nativeTempo();
      await sleep(300);
      const source = Number(field().value);
      setTempo((Math.round(source * ratio * 10) / 10).toFixed(1));
      await sleep(400);
      const bpm = Number(field().value);
      const from = { sent: sent.length, arrived: arrived.length, answers: answers.length };
      const press = wall();
      button('▶ Play loop').click();
      const play = await waitFor(() => sent.slice(from.sent).find((m) => m.type === 'previewPlay'), 120000, 'previewPlay');
      const req = sent.slice(from.sent).find((m) => m.type === 'stretchAudio');
      const buf = sent.slice(from.sent).find((m) => m.type === 'previewBuffer');
      const arr = arrived[from.arrived];
      const ans = answers[from.answers];
      // Let it play (the meters run) once the host plays it, then pause.
      await waitFor(() => window.__ksHostPlaying, 120000, 'the host playing');
      window.__ksHostPlaying = false;
      await sleep(1500);
      // Gaps that begin once the page has handed over the mix: the audition itself.
      const playing = gaps.reduce((w, [a, b]) => (a >= play.t1 ? Math.max(w, b - a) : w), 0);
      button('⏸ Pause')?.click();
      await sleep(500);
      const rel = (t) => (t === undefined ? null : t - press);
      say('auditionCase', JSON.stringify({
        label, source, bpm, ratio: bpm / source, press,
        requestSent: rel(req && req.t0), requestSentEnd: rel(req && req.t1), requestSize: req ? req.size : 0,
        answerEval: rel(arr && arr.t0), answerEvent: rel(ans && ans.t), answerEvalEnd: rel(arr && arr.t1), answerSize: arr ? arr.size : 0,
        bufferSent: rel(buf && buf.t0), bufferSentEnd: rel(buf && buf.t1), bufferSize: buf ? buf.size : 0,
        playSent: rel(play.t0),
        stallToRequest: req ? worstGap(press, req.t1) : null,
        stallAfterRequest: worstGap(req ? req.t1 : press, play.t1),
        gaps: gaps.filter(([a, b]) => b > press && a < play.t1).map(([a, b]) => [Math.round(a - press), Math.round(b - press)]),
        stallPlaying: playing,
      }));
      await sleep(300);
    };

    await ready('the starter loop');
    if (quick) {
      await runCase('starter', 1.25);
      say('driverDone', '');
      return;
    }
    await runCase('starter', 0.8);
    await runCase('starter', 1.25);
    // Again at a ratio already stretched, and at the loop's own tempo: no stretch request.
    await runCase('starter again', 1.25);
    await runCase('starter unity', 1);
    nativeTempo();
    const starterId = loadId();
    say('captureTake', '60');
    await waitFor(() => loadId() !== starterId && document.querySelector('[data-testid="loop-length-bar"]'), 240000, 'the captured take');
    await sleep(300);
    await ready('the cut loop');
    await runCase('take loop', 0.8);
    await runCase('take loop', 1.25);
    await runCase('take loop again', 1.25);
    await runCase('take loop unity', 1);
    await runCase('take loop unity', 1);
    nativeTempo();
    const cutId = loadId();
    const full = await waitFor(() => Array.from(document.querySelectorAll('[data-testid="loop-length-bar"] button')).find((b) => /Full take/.test(b.textContent) && !b.disabled), 10000, 'Full take');
    full.click();
    await waitFor(() => loadId() !== cutId, 60000, 'the full take');
    await sleep(300);
    await ready('the full take');
    await runCase('full take', 0.5);
    say('driverDone', '');
  } catch (err) {
    say('driverFailed', String(err) + ' ' + (err && err.stack));
  }
})
)JS";
}

class AuditionStretchCheck : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "AuditionStretchCheck"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String& commandLine) override
    {
        ignoreXErrors();
        quick = commandLine.contains ("quick");

        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<KestrinProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        editor.reset (dynamic_cast<KestrinEditor*> (processor->createEditor()));
        if (editor == nullptr)
        {
            finish ("failed: no editor");
            return;
        }

        editor->onPageMessage = [this] (const juce::var& message) { pageMessage (message); };
        editor->onEmitToPage = [this] (const juce::Identifier& name, const juce::var& payload)
        {
            if (name.toString() != "ksStretchResult")
                return;
            marks.set ("resultEmitted", wallMs());
            lastResult = payload["base64"].toString();
            std::cerr << "host emitted ksStretchResult: " << lastResult.length() << " chars" << std::endl;
        };

        window = openEditorWindow (*editor);

        juce::Timer::callAfterDelay (300000, [this] { finish ("failed: timed out"); });
    }

    void pageMessage (const juce::var& message)
    {
        const auto type = message["type"].toString();
        const double now = wallMs();
        if (type == "pageError")
            std::cerr << "page error: " << message["body"].toString() << std::endl;
        else if (type == "ready" && ! started && editor->browser != nullptr)
        {
            started = true;
            editor->browser->evaluateJavascript (
                "(() => { const send = (body) => setTimeout(() => window.__JUCE__.backend.emitEvent('ksToNative', { type: 'pageError', body: String(body) }), 0);"
                " window.addEventListener('error', (e) => send(e.message + ' @' + e.filename + ':' + e.lineno));"
                " window.addEventListener('unhandledrejection', (e) => send('rejection ' + e.reason)); })()");
            editor->browser->evaluateJavascript (juce::String::fromUTF8 (driverScript) + (quick ? "(true)" : "(false)"));
        }
        else if (type == "stretchAudio")
        {
            marks.clear();
            marks.set ("requestArrived", now);
            std::cerr << "stretchAudio arrived: ratio " << (double) message["ratio"] << std::endl;
        }
        else if (type == "previewBuffer")
        {
            marks.set ("bufferArrived", now);
            lastMix = message["base64"].toString();
        }
        else if (type == "previewPlay")
        {
            marks.set ("playArrived", now);
            // Runs once the message (and the buffer before it) has been dispatched.
            juce::MessageManager::callAsync ([this]
            {
                marks.set ("playing", processor->isPreviewPlaying() ? wallMs() : -1.0);
                if (editor != nullptr && editor->browser != nullptr)
                    editor->browser->evaluateJavascript ("window.__ksHostPlaying = true");
            });
        }
        else if (type == "auditionCase")
            // After the "playing" mark, which a previewPlay just before may have queued.
            juce::MessageManager::callAsync ([this, body = message["body"].toString()] { reportCase (juce::JSON::parse (body)); });
        else if (type == "captureTake")
            captureTake (message["body"].toString().getDoubleValue());
        else if (type == "driverDone")
            juce::MessageManager::callAsync ([this] { finish ("done"); });
        else if (type == "driverFailed")
            finish ("failed: " + message["body"].toString());
    }

    // The page's figures with the host's, all in ms from the press.
    void reportCase (const juce::var& figures)
    {
        auto* object = figures.getDynamicObject();
        if (object == nullptr)
            return;
        const double press = figures["press"];
        for (auto& mark : marks)
            object->setProperty (mark.name, (double) mark.value < 0 ? mark.value : juce::var ((double) mark.value - press));
        std::cout << "case " << juce::JSON::toString (figures, true) << std::endl;
        compareMix (figures["label"].toString() + " at " + juce::String ((double) figures["ratio"], 3));
    }

    // The mix that went to the host is the stretch result at the mixer's
    // levels (unity unless stored otherwise), held below 0.98 and written at 16 bits.
    void compareMix (const juce::String& label)
    {
        juce::AudioBuffer<float> result, mix;
        double resultRate = 0.0, mixRate = 0.0;
        if (! decodeWavBase64 (lastResult, result, resultRate) || ! decodeWavBase64 (lastMix, mix, mixRate))
        {
            std::cout << "native match " << label << ": missing (result " << lastResult.length() << " chars, mix " << lastMix.length() << " chars)" << std::endl;
            return;
        }
        float peak = 0.0f;
        for (int c = 0; c < result.getNumChannels(); ++c)
            peak = juce::jmax (peak, result.getMagnitude (c, 0, result.getNumSamples()));
        const float scale = peak > 0.98f ? 0.98f / peak : 1.0f;
        const int frames = juce::jmin (result.getNumSamples(), mix.getNumSamples());
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
        {
            const float* r = result.getReadPointer (juce::jmin (c, result.getNumChannels() - 1));
            const float* m = mix.getReadPointer (juce::jmin (c, mix.getNumChannels() - 1));
            for (int i = 0; i < frames; ++i)
                worst = juce::jmax (worst, std::abs (r[i] * scale - m[i]));
        }
        std::cout << "native match " << label << ": " << worst << " over " << frames << " frames (result " << result.getNumSamples()
                  << ", mix " << mix.getNumSamples() << ", " << mixRate << " Hz)" << std::endl;
    }

    // Records a take through processBlock as a host would; the editor's timer
    // sees the capture start and end and announces it to the page.
    void captureTake (double seconds)
    {
        processor->prepareToPlay (takeRate, takeBlock);
        processor->startCapture();
        juce::Timer::callAfterDelay (300, [this, seconds]
        {
            feedInBlocks (*processor, renderDrumTake (takeRate, seconds, 120.0), takeBlock);
            std::cerr << "captured " << processor->getCapturedSeconds() << " s" << std::endl;
            juce::Timer::callAfterDelay (300, [this] { processor->stopCapture(); });
        });
    }

    void finish (const juce::String& outcome)
    {
        if (finished)
            return;
        finished = true;
        std::cout << outcome << std::endl;
        setApplicationReturnValue (outcome == "done" ? 0 : 1);
        quit();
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
    static constexpr double takeRate = 48000.0;
    static constexpr int takeBlock = 512;

    std::unique_ptr<KestrinProcessor> processor;
    std::unique_ptr<KestrinEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    bool quick = false;
    bool started = false;
    bool finished = false;
    juce::NamedValueSet marks;
    juce::String lastResult, lastMix;
};

START_JUCE_APPLICATION (AuditionStretchCheck)
JUCE_MAIN_FUNCTION_DEFINITION
