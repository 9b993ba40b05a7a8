// The road of one capture through the real plug-in editor (WebKitGTK under a
// virtual display), driven the way a user drives it, by script in the page:
//  1. the page's capture button starts a capture; a drum take runs through
//     processBlock while the play head reports 100 BPM; the button stops it;
//  2. the page fetches "capture.wav", cuts the loop and analyses it, and
//     "sourceAudio", "uiState" and "exportState" reach the native side; the
//     export strip carries the file name; the exported MIDI file's notes sit
//     where the take's hits are;
//  3. an edit (detection "Single") changes the edit state and the export;
//  4. the state is saved, editor and processor destroyed, and a new editor on
//     a processor restored from that state gets "ksRestore", fetches
//     "restore.wav" and exports byte for byte the same file with the edit.
// Every step prints "ok: ..." or "FAILED: ..."; the exit status tells the
// outcome. Diagnostics go to stderr.
#include "KestrinEditor.h"
#include "KestrinProcessor.h"
#include "CheckSupport.h"

#include <iostream>

namespace
{
// The take's sample rate and host block size: makeProcessor prepares every processor with both,
// and playTake hands the take to processBlock in blocks of takeBlock samples.
constexpr double takeRate = 48000.0;
constexpr int takeBlock = 512;
// The tempo that FixedTempoHead reports and that renderDrumTake places the hits at. The loop's bpm
// must equal it to within 1e-9, and checkMidiNotes lays out the expected beats by it.
constexpr double takeBpm = 100.0;
// Length of the rendered take. The capture step counts as done once getCapturedSeconds reaches
// this length less 10 ms, so a shortfall of a few samples still passes.
constexpr double takeSeconds = 20.0;

// The play head given to every processor made here. Each call reports a playing transport at
// takeBpm and sets no other position field, so the loop's tempo can be compared against the host's
// value.
struct FixedTempoHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        // A fresh PositionInfo on each call, with only the tempo and the playing flag set.
        PositionInfo info;
        info.setBpm (takeBpm);
        info.setIsPlaying (true);
        return info;
    }
};

// Page-side helpers, evaluated once per page: find a button by the start of
// its text and press it; report what the page shows as one JSON text.
const char* pageHelpers = R"JS(
window.__e2e = {
  press(prefix) {
    const b = Array.from(document.querySelectorAll('button')).find((x) => x.textContent.trim().startsWith(prefix));
    if (!b) return 'no button ' + prefix + ' among: ' + Array.from(document.querySelectorAll('button')).map((x) => x.textContent.trim()).slice(0, 12).join(' | ');
    b.click();
    return 'pressed ' + b.textContent.trim();
  },
  state() {
    const text = (sel) => { const e = document.querySelector(sel); return e ? e.textContent : null; };
    const leaf = Array.from(document.querySelectorAll('body *')).find((e) => e.children.length === 0 && /^DAW capture \d/.test(e.textContent));
    const detect = document.querySelector('[data-detect] button[aria-pressed="true"]');
    const bar = document.querySelector('[data-testid="loop-length-bar"]');
    return JSON.stringify({
      status: text('[data-testid="shell-status"]'),
      loadId: document.querySelector('[data-testid="extractor-view"]')?.dataset.loadId ?? null,
      loopName: leaf ? leaf.textContent : null,
      detect: detect ? detect.textContent : null,
      loopBar: bar ? Array.from(bar.querySelectorAll('button')).map((b) => (b.disabled ? '-' : '+') + b.textContent).join(' ') : null,
    });
  },
};
'helpers ready';
)JS";

// One stage of the check, run by timerCallback. begin is called once on the step's first tick.
// After that, done is polled on each 50 ms tick until it returns true, or until more than
// timeoutMs has passed since begin, which fails the run.
struct Step
{
    juce::String name;
    std::function<void()> begin;
    std::function<bool()> done;
    // Milliseconds allowed after begin. A timeout message shows this in seconds, together with the
    // first 300 characters of the page's last answer.
    int timeoutMs;
};

// One note-on from the exported file: its note number, and its time stamp as read by MidiFile, in
// ticks.
struct NoteOn
{
    int note;
    double tick;
};

// Notes of the export, in ticks at 960 per quarter note.
std::vector<NoteOn> readMidiNotes (const juce::String& base64, int& ticksPerQuarter)
{
    // Decodes the base64 text into memory. On text that won't decode, or on bytes MidiFile can't
    // read, an empty list comes back and ticksPerQuarter keeps the caller's value (checkMidiNotes
    // passes 0).
    juce::MemoryOutputStream bytes;
    std::vector<NoteOn> notes;
    if (! juce::Base64::convertFromBase64 (bytes, base64))
        return notes;
    // With false, the stream reads the decoded bytes in place without copying them, so bytes must
    // outlive in.
    juce::MemoryInputStream in (bytes.getData(), bytes.getDataSize(), false);
    juce::MidiFile file;
    if (! file.readFrom (in))
        return notes;
    // checkMidiNotes treats the header's time format as ticks per quarter note and expects 960.
    ticksPerQuarter = file.getTimeFormat();
    // Note-ons from every track go into one list, in track order. Note-offs and all other events
    // are skipped.
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (auto* e : *file.getTrack (t))
            if (e->message.isNoteOn())
                notes.push_back ({ e->message.getNoteNumber(), e->message.getTimeStamp() });
    return notes;
}
}

// Runs the steps from defineSteps in order, from a 50 ms timer on the message thread. Page
// messages, native pushes and script answers arrive through the editor's hooks and evaluate's
// callback. They are kept in the fields below, and the steps' done checks poll those fields.
class EndToEndCheck : public juce::JUCEApplication, private juce::Timer
{
public:
    const juce::String getApplicationName() override { return "EndToEndCheck"; }
    const juce::String getApplicationVersion() override { return "1"; }

    // Order matters here. The processor must exist before openEditor asks it for an editor, and
    // the steps must be in place before the timer's first tick reads them.
    void initialise (const juce::String&) override
    {
        ignoreXErrors();
        processor = makeProcessor();
        openEditor();
        defineSteps();
        startTimer (50);
    }

    // The timer stops first, so no step runs during teardown. The window lets go of the editor
    // before the editor is destroyed, and the processor that made the editor goes last.
    void shutdown() override
    {
        stopTimer();
        closeEditor();
        processor.reset();
    }

private:
    // Builds the processor as the VST3 wrapper would. It is used at start and again for the
    // restored processor, so both get the same play head, rate and block size.
    std::unique_ptr<KestrinProcessor> makeProcessor()
    {
        // The wrapper type is read when the next AudioProcessor is constructed, so it is set
        // before make_unique and reset right after, which keeps later plug-in objects from picking
        // it up.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        auto p = std::make_unique<KestrinProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        // playHead is a member of this application, declared before the processor, so it outlives
        // every processor that points at it.
        p->setPlayHead (&playHead);
        p->prepareToPlay (takeRate, takeBlock);
        return p;
    }

    void openEditor()
    {
        // editor stays null unless the created editor is a KestrinEditor. In that case fail marks
        // the run, and the next tick ends it with status 1.
        editor.reset (dynamic_cast<KestrinEditor*> (processor->createEditor()));
        if (editor == nullptr)
            return fail ("the processor made no editor");

        // Messages from the page go to onPageMessage. Of the pushes to the page, only ksRestore is
        // watched: it sets restoreSeen for the restore step and logs the name it carries.
        editor->onPageMessage = [this] (const juce::var& message) { onPageMessage (message); };
        editor->onEmitToPage = [this] (const juce::Identifier& name, const juce::var& payload)
        {
            if (name.toString() == "ksRestore")
            {
                restoreSeen = true;
                std::cerr << "ksRestore: " << payload["name"].toString() << std::endl;
            }
        };

        window = openEditorWindow (*editor);
    }

    void closeEditor()
    {
        // The window gives up its content first, so the editor is deleted only once, by
        // editor.reset. A null window or editor is skipped.
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        editor.reset();
    }

    // Sorts page messages by their type field into the state the steps poll. Types not listed here
    // are ignored.
    void onPageMessage (const juce::var& message)
    {
        const auto type = message["type"].toString();
        if (type == "ready")
            pageReady = true;
        else if (type == "startCapture" || type == "stopCapture")
            std::cerr << type << std::endl;
        else if (type == "sourceAudio")
        {
            std::cerr << "sourceAudio: " << message["name"].toString() << " · " << (double) message["bpm"] << " BPM" << std::endl;
            // A demo source is the starter loop the page loads by itself. It only marks the page
            // as loaded and never overwrites lastSource, which is kept for the captured loop.
            if ((bool) message["demo"])
                starterLoaded = true;
            else
                lastSource = message;
        }
        else if (type == "uiState")
            lastUiState = message["json"].toString();
        else if (type == "exportState")
        {
            // Each export replaces the one before it, and exportCount counts them. The restore
            // step compares the name and base64 text with the saved copies.
            lastExportName = message["filename"].toString();
            lastExportBase64 = message["base64"].toString();
            ++exportCount;
            std::cerr << "exportState: " << lastExportName << " (" << lastExportBase64.length() << " base64 chars)" << std::endl;
        }
    }

    // Runs script in the page; the answer (a string) lands in pageAnswer.
    void evaluate (const juce::String& script)
    {
        // pageAnswer is cleared first so a done check can't take an earlier answer for this one.
        // It stays empty while the answer is pending, and when there is no editor or browser.
        pageAnswer = {};
        if (editor == nullptr || editor->browser == nullptr)
            return;
        // The callback runs later on the message thread. A script error is stored as text starting
        // with "error: ", which is neither "helpers ready" nor a JSON object, so no step accepts
        // it.
        editor->browser->evaluateJavascript (script, [this] (juce::WebBrowserComponent::EvaluationResult result)
        {
            if (const auto* value = result.getResult())
                pageAnswer = value->toString();
            else
                pageAnswer = "error: " + (result.getError() != nullptr ? result.getError()->message : juce::String ("none"));
        });
    }

    // An empty or non-JSON answer parses to a var that isn't an object, and the state steps then
    // return false and poll again.
    juce::var pageState() const { return juce::JSON::parse (pageAnswer); }

    // Steps run in the order pushed here. Later ones read fields that earlier ones set, such as
    // bars, the edit state and the saved export and state.
    void defineSteps()
    {
        // The page counts as loaded once it has said ready and its starter loop has arrived. Only
        // then are the helpers evaluated; the steps after that call them as __e2e.press and
        // __e2e.state.
        auto waitForPage = [this] (const juce::String& what)
        {
            steps.push_back ({ "the page loads and reports " + what, [] {}, [this] { return pageReady && starterLoaded; }, 60000 });
            steps.push_back ({ "the page takes the check's helpers", [this] { evaluate (pageHelpers); },
                               [this] { return pageAnswer == "helpers ready"; }, 10000 });
        };

        waitForPage ("ready");

        // The press script answers with what it pressed, or with the buttons it found, and that
        // answer is only shown on a timeout. The step is judged by the processor's capture flag
        // alone.
        steps.push_back ({ "the capture button starts a capture",
                           [this] { evaluate ("__e2e.press('\\u25CF Capture')"); },
                           [this] { return processor->isCapturing(); }, 10000 });

        // playTake runs to the end inside begin, so the first done poll already sees the whole
        // take unless the capture kept less of it.
        steps.push_back ({ "a take plays through processBlock",
                           [this] { playTake(); },
                           [this] { return processor->getCapturedSeconds() >= takeSeconds - 0.01; }, 5000 });

        // lastStopPressMs holds the time of the first press, so the retry below waits at least a
        // second after it.
        steps.push_back ({ "the button, now showing stop, ends the capture",
                           [this] { lastStopPressMs = juce::Time::getMillisecondCounter(); evaluate ("__e2e.press('\\u25A0 Stop')"); },
                           [this]
                           {
                               // The button shows stop once the next status push has come
                               // through; until the capture ends, press again now and then.
                               const auto now = juce::Time::getMillisecondCounter();
                               // Unsigned millisecond difference. A retry comes at least 1000 ms
                               // after the previous press, as long as the capture still runs,
                               // within the step's 20 s.
                               if (processor->isCapturing() && now - lastStopPressMs > 1000)
                               {
                                   lastStopPressMs = now;
                                   evaluate ("__e2e.press('\\u25A0 Stop')");
                               }
                               return ! processor->isCapturing();
                           },
                           20000 });

        // No action here: the page fetches, cuts and analyses the loop by itself, and traceStatus
        // logs its status while this step polls. The captured loop's name must start with the
        // capture's prefix followed by "auto-loop ", and both the edit state and an export must
        // have arrived.
        steps.push_back ({ "the cut loop reaches the native side with the host tempo, edit state and export",
                           [] {},
                           [this]
                           {
                               traceStatus();
                               return lastSource["name"].toString().startsWith (juce::String (juce::CharPointer_UTF8 ("DAW capture 1 \xc2\xb7 auto-loop ")))
                                   && lastUiState.isNotEmpty() && lastExportBase64.isNotEmpty();
                           },
                           60000 });

        // Runs once and returns true; any failed expect is caught by timerCallback right after
        // done.
        steps.push_back ({ "the loop is kept for the session and named after the capture", [] {},
                           [this]
                           {
                               const auto info = processor->getSourceInfo();
                               // The loop must carry the host's tempo exactly, to within 1e-9.
                               expect (std::abs ((double) lastSource["bpm"] - takeBpm) < 1.0e-9, "the loop's tempo is the host's 100 BPM, not " + lastSource["bpm"].toString());
                               expect (info.name == lastSource["name"].toString() && ! info.demo, "the processor keeps the loop's name");
                               expect (info.wav.getSize() > 44, "the processor keeps the loop's WAV");
                               expect (info.uiState == lastUiState, "the processor keeps the page's edit state");
                               // The number after "auto-loop " in the name: a name ending
                               // "auto-loop 4" gives 4. checkMidiNotes scales the expected note
                               // counts by it.
                               bars = lastSource["name"].toString().fromFirstOccurrenceOf ("auto-loop ", false, false).getIntValue();
                               expect (bars == 2 || bars == 4 || bars == 8, "the loop has 2, 4 or 8 bars");
                               return true;
                           },
                           1000 });

        steps.push_back ({ "the export strip carries the export file's name", [] {},
                           [this]
                           {
                               // The name the editor holds must match the last exportState, end in
                               // .mid and start with "daw-capture-1".
                               const auto name = editor->getExport().filename;
                               expect (name == lastExportName && name.endsWith (".mid") && name.startsWith ("daw-capture-1"),
                                       "the editor holds the export \"" + name + "\"");
                               expect (KestrinEditor::DragBar::labelFor (name, true).contains (lastExportName), "the strip's label names the file");
                               return true;
                           },
                           1000 });

        steps.push_back ({ "the exported MIDI notes sit on the take's hits", [] {}, [this] { checkMidiNotes(); return true; }, 1000 });

        // begin asks for the page's state. done stays false until a JSON object has arrived, then
        // checks it once.
        steps.push_back ({ "the page shows the loop and its loop-length bar",
                           [this] { evaluate ("__e2e.state()"); },
                           [this]
                           {
                               const auto state = pageState();
                               if (! state.isObject())
                                   return false;
                               expect (state["loopName"].toString() == lastSource["name"].toString(), "the workbench shows \"" + state["loopName"].toString() + "\"");
                               // The state helper writes each loop-bar button as + when enabled or
                               // - when disabled, followed by its text, so "+Full take" means that
                               // button can be pressed.
                               expect (state["loopBar"].toString().contains ("+Full take"), "the loop-length bar shows: " + state["loopBar"].toString());
                               expect (state["detect"].toString() == "Layered", "detection starts layered");
                               return true;
                           },
                           10000 });

        // The export from before the edit is kept, so done waits for a different one. It also
        // waits for edit state showing layered false, and for the processor to hold that same
        // state.
        steps.push_back ({ "an edit (detection \"Single\") reaches the native side with a new export",
                           [this]
                           {
                               exportBeforeEdit = lastExportBase64;
                               evaluate ("__e2e.press('Single')");
                           },
                           [this]
                           {
                               return lastUiState.contains ("\"layered\":false") && lastExportBase64 != exportBeforeEdit
                                   && processor->getSourceInfo().uiState == lastUiState;
                           },
                           20000 });

        steps.push_back ({ "the state is saved and a new editor opens on a restored processor",
                           [this]
                           {
                               // Let any export still being rendered land first.
                               juce::Thread::sleep (300);
                               savedExportName = lastExportName;
                               savedExportBase64 = lastExportBase64;
                               savedUiState = lastUiState;
                               savedName = lastSource["name"].toString();
                               savedWavSize = processor->getSourceInfo().wav.getSize();
                               // Only these state bytes cross to the new processor. Everything the
                               // restored editor shows must be rebuilt from them.
                               processor->getStateInformation (savedState);
                               closeEditor();
                               processor.reset();

                               processor = makeProcessor();
                               processor->setStateInformation (savedState.getData(), (int) savedState.getSize());
                               // pageReady goes false so done waits for the new page's ready. The
                               // export fields are cleared so the next step sees only what the
                               // restored page sends.
                               pageReady = false;
                               starterLoaded = true; // a restored page loads no starter
                               lastExportBase64 = {};
                               lastExportName = {};
                               openEditor();
                           },
                           [this] { return pageReady; }, 60000 });

        steps.push_back ({ "the page gets \"ksRestore\" and exports the same file again",
                           [] {},
                           [this]
                           {
                               // A restored export that differs is printed once per distinct
                               // value, so polling every 50 ms does not repeat the same dump.
                               if (lastExportBase64.isNotEmpty() && lastExportBase64 != savedExportBase64 && lastExportBase64 != reportedExport)
                               {
                                   reportedExport = lastExportBase64;
                                   std::cerr << "restored export differs:\n  saved    " << savedExportBase64 << "\n  restored " << lastExportBase64 << std::endl;
                               }
                               // Done needs ksRestore seen, and a restored export whose base64
                               // text and file name both equal the saved ones, which means the
                               // same bytes.
                               return restoreSeen && lastExportBase64 == savedExportBase64 && lastExportName == savedExportName;
                           },
                           60000 });

        // The new page has none of the earlier helpers, so they are evaluated again before its
        // state is read.
        steps.push_back ({ "the page takes the check's helpers again", [this] { evaluate (pageHelpers); },
                           [this] { return pageAnswer == "helpers ready"; }, 10000 });

        steps.push_back ({ "the restored page shows the same loop and edit, and the session still holds them",
                           [this] { evaluate ("__e2e.state()"); },
                           [this]
                           {
                               const auto state = pageState();
                               if (! state.isObject())
                                   return false;
                               // Compared with the values saved before teardown, together with the
                               // processor's restored source below.
                               expect (state["loopName"].toString() == savedName, "the restored workbench shows \"" + state["loopName"].toString() + "\"");
                               expect (state["detect"].toString() == "Single", "the restored detection is " + state["detect"].toString());
                               const auto info = processor->getSourceInfo();
                               // The WAV size must equal the size the first processor held when
                               // the state was saved.
                               expect (info.name == savedName && info.wav.getSize() == savedWavSize, "the restored processor holds the loop");
                               expect (info.uiState.contains ("\"layered\":false"), "the restored processor holds the edit");
                               return true;
                           },
                           10000 });
    }

    // While the page works, what it says goes to the diagnostics every second.
    void traceStatus()
    {
        // Uses any JSON answer from an earlier state request. The status is printed only when it
        // changes, timed from the start of the current step.
        const auto now = juce::Time::getMillisecondCounter();
        if (pageAnswer.startsWith ("{"))
        {
            const auto status = pageState()["status"].toString();
            if (status != lastTracedStatus)
                std::cerr << "page status at " << (now - stepStartMs) / 1000.0 << " s: " << status << std::endl;
            lastTracedStatus = status;
        }
        // At most one new state request per second. Its answer is read on a later poll.
        if (now - lastTraceMs >= 1000)
        {
            lastTraceMs = now;
            evaluate ("__e2e.state()");
        }
    }

    // Feeds the take through processBlock in host-sized blocks.
    void playTake()
    {
        // The whole take goes through in one call. The capture step's done poll then checks how
        // much was captured.
        feedInBlocks (*processor, renderDrumTake (takeRate, takeSeconds, takeBpm), takeBlock);
        std::cerr << "captured " << processor->getCapturedSeconds() << " s" << std::endl;
    }

    // The take repeats one bar: kicks two beats apart, snares between them,
    // hats on every eighth. The loop may start on any beat, so the first kick
    // sets the phase. Kicks and snares must all be there; the quiet, short hats
    // mostly (analysis may merge a few into the louder hit beside them).
    void checkMidiNotes()
    {
        // tpq starts at 0, so a file that doesn't read reports 0 and returns before any phase
        // arithmetic.
        int tpq = 0;
        const auto notes = readMidiNotes (lastExportBase64, tpq);
        expect (tpq == 960, "the MIDI file has 960 ticks per quarter note, not " + juce::String (tpq));
        if (tpq <= 0 || notes.empty())
            return expect (false, "the export has notes");
        // The earliest kick (note 36) sets the phase that every hit is measured from.
        double kickPhase = -1.0;
        for (const auto& n : notes)
            if (n.note == 36 && (kickPhase < 0.0 || n.tick < kickPhase))
                kickPhase = n.tick;
        // 5% of a quarter note: 48 ticks at 960. A quarter at 100 BPM lasts 600 ms, and 5% of that
        // is 30 ms.
        const double tolerance = tpq * 0.05; // 30 ms at 100 BPM
        std::map<int, int> counts, offHits;
        for (const auto& n : notes)
        {
            ++counts[n.note];
            // Hats (42) repeat every eighth, 480 ticks; the other notes repeat every two beats,
            // 1920 ticks. Snares (38) sit one beat, 960 ticks, after the kick phase.
            const double period = n.note == 42 ? tpq / 2.0 : 2.0 * tpq;
            const double phase = kickPhase + (n.note == 38 ? tpq : 0.0);
            // std::remainder gives the signed distance to the nearest whole period. With the kick
            // phase at 0, a snare at 2900 gives 2900 - 960 = 1940, and remainder(1940, 1920) = 20
            // ticks, within 48.
            if (std::abs (std::remainder (n.tick - phase, period)) > tolerance)
            {
                ++offHits[n.note];
                std::cerr << "off its hit: note " << n.note << " at beat " << n.tick / tpq << std::endl;
            }
        }
        juce::String summary;
        for (auto [note, count] : counts)
            summary << note << "x" << count << " ";
        std::cerr << "MIDI notes: " << summary << std::endl;
        // Exactly three note numbers. With 4 bars that means 8 kicks, 8 snares and 28 to 32 hats.
        expect (counts.size() == 3 && counts[36] == 2 * bars && counts[38] == 2 * bars && counts[42] >= 7 * bars && counts[42] <= 8 * bars,
                "the export has 2 kicks, 2 snares and 7 or 8 hats per bar over " + juce::String (bars) + " bars: " + summary);
        expect (offHits.empty(), "every note lies within 30 ms of a hit of its drum in the take");
    }

    // Only the first failure is printed. After that, failed is set and later expects say nothing.
    void expect (bool ok, const juce::String& what)
    {
        if (! ok && ! failed)
            fail (what);
    }

    void fail (const juce::String& why)
    {
        failed = true;
        std::cout << "FAILED: " << why << std::endl;
    }

    // Each tick does one thing: start a step, or poll it once. failed is checked first, so a
    // failure recorded between ticks ends the run on the next tick with status 1.
    void timerCallback() override
    {
        if (failed)
            return finish (1);
        if (current >= steps.size())
            return finish (0);

        auto& step = steps[current];
        const auto now = juce::Time::getMillisecondCounter();
        if (! stepStarted)
        {
            stepStarted = true;
            stepStartMs = now;
            step.begin();
            return;
        }
        if (step.done())
        {
            // done may return true after its expects recorded a failure. The run then ends without
            // printing ok.
            if (failed)
                return finish (1);
            std::cout << "ok: " << step.name << " (" << (now - stepStartMs) / 1000.0 << " s)" << std::endl;
            ++current;
            stepStarted = false;
        }
        else if ((int) (now - stepStartMs) > step.timeoutMs)
        {
            // Timeout: the step's name, its limit in seconds and the start of the page's last
            // answer show where the run stalled.
            fail (step.name + " (no result after " + juce::String (step.timeoutMs / 1000.0) + " s; page answered: " + pageAnswer.substring (0, 300) + ")");
        }
    }

    void finish (int code)
    {
        // The timer stops first, so no step runs while the application quits. The return value
        // becomes the exit status.
        stopTimer();
        setApplicationReturnValue (code);
        quit();
    }

    // Declared first, so it is destroyed after the processor that holds a pointer to it.
    FixedTempoHead playHead;
    std::unique_ptr<KestrinProcessor> processor;
    std::unique_ptr<KestrinEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;

    std::vector<Step> steps;
    // Index into steps of the running step. When it reaches steps.size(), the run ends with status
    // 0.
    size_t current = 0;
    bool stepStarted = false;
    juce::uint32 stepStartMs = 0;
    bool failed = false;

    bool pageReady = false, starterLoaded = false, restoreSeen = false;
    // Last answer of evaluate, kept as text. Empty while an evaluation is pending.
    juce::String pageAnswer;
    juce::var lastSource;
    juce::String lastUiState, lastExportName, lastExportBase64, exportBeforeEdit, reportedExport;
    int exportCount = 0;
    juce::uint32 lastStopPressMs = 0;
    juce::uint32 lastTraceMs = 0;
    juce::String lastTracedStatus;
    // Set by the session step from the loop's name, and 0 until then.
    int bars = 0;

    // State bytes of the first processor, later given to the restored one.
    juce::MemoryBlock savedState;
    juce::String savedExportName, savedExportBase64, savedUiState, savedName;
    size_t savedWavSize = 0;
};

// Inside the plug-in's code base the macro only defines the factory; the
// standalone wrapper normally supplies main, so this program brings its own.
START_JUCE_APPLICATION (EndToEndCheck)
JUCE_MAIN_FUNCTION_DEFINITION
