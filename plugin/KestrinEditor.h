#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <optional>

#include "CancellableThreads.h"
#include "DroppedFiles.h"
#include "HostKeys.h"
#include "LibraryProxy.h"
#include "PageConnection.h"
#include "PageProtocol.h"

class KestrinProcessor;

// The plug-in window of both deliverables: a browser view showing the page
// served from the program's resources, with the export strip along its bottom
// edge. Everything here runs on the message thread.
class KestrinEditor : public juce::AudioProcessorEditor,
                      public PageConnection,
                      public juce::FileDragAndDropTarget,
                      private juce::Timer
{
public:
    // Unit tests build the editor without a browser view, so they run headless.
    enum class WebView { create, none };

    explicit KestrinEditor (KestrinProcessor& processor, WebView webView = WebView::create);
    ~KestrinEditor() override;

    void resized() override;
    void timerCallback() override;

    // The whole resource provider: a request path below the resource root in,
    // the bytes and MIME type to answer with, or nothing.
    std::optional<juce::WebBrowserComponent::Resource> serveResource (const juce::String& requestPath);

    // Page protocol: the dispatcher of every "ksToNative" payload and the status push.
    void handleNativeMessage (const juce::var& message);
    void pushStatus() { protocol.pushStatus(); }

    // Every native-to-page event goes through here. The browser view sends it
    // only while it is visible; an event emitted while it is hidden is dropped.
    void emitToPage (const juce::Identifier& eventName, const juce::var& payload) override;

    // Files dragged onto the window from other programs: the page hears of the
    // drag's enter, leave and drop ("ksFileDrag") and reads a dropped file
    // through its token. The window's own export drag changes nothing; while a
    // modal dialog of ours blocks the window, drags are refused. A drop made
    // while the page is still starting is handed over once it is ready.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The browser view begins to load a page. The first load is the editor's
    // own; any later one (a reload, the web process starting over, a session
    // set from outside) starts the page on the session as it stands now.
    void pageLoadStarting();

    PageExport getExport() const override { return { currentExportName, exportBase64 }; }
    void setExport (const PageExport& file) override;
    void saveExport() override { saveGroove(); }

    // Observes every page message before it is dispatched (tests).
    std::function<void (const juce::var&)> onPageMessage;

    // Observes every emission (tests; the editor without a browser view emits
    // nothing else).
    std::function<void (const juce::Identifier&, const juce::var&)> onEmitToPage;

    // Opens "Save groove" for the current export; nothing without an export.
    void saveGroove();

    // Where "Save groove" starts: the offered name in the folder of the last
    // save that worked, else in the user's home (never a folder that is gone).
    juce::File saveDialogStartFile (const juce::String& exportName) const;

    // How the save dialog is shown; onChosen gets the chosen file, or the
    // empty file when the dialog was cancelled. Tests replace it.
    using ChooserLauncher = std::function<void (juce::FileChooser&, std::function<void (const juce::File&)> onChosen)>;
    ChooserLauncher launchChooser;

    // The export strip along the bottom edge: drags the export file out, or
    // opens the save dialog on a click.
    class DragBar : public juce::Component
    {
    public:
        explicit DragBar (KestrinEditor& owner);
        ~DragBar() override;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        void setHovered (bool isOver);
        bool isHovered() const noexcept { return hovered; }
        bool isDragging() const noexcept { return dragging; }

        // Writes the decoded export as the drag-out copy in the temporary
        // "Kestrin" folder. Returns the empty file when the text does not
        // decode or the name gives no file strictly inside that folder.
        static juce::File writeTempExportFile (const juce::String& name, const juce::String& base64);
        static juce::File getTempExportFolder();

        // Distance from the press position, rounded to the nearest pixel with
        // halves to the even neighbour.
        static int dragDistance (juce::Point<float> position, juce::Point<float> pressPosition);

        static juce::String labelFor (const juce::String& exportName, bool hasExport);

        // A short message that takes the label's place for a few seconds (the
        // outcome of a save); an error shows in its own colour.
        void showNotice (const juce::String& text, bool isError);
        const juce::String& getNotice() const noexcept { return notice; }
        bool isNoticeAnError() const noexcept { return noticeIsError; }
        static constexpr int noticeMs = 5000;

        // Starts the operating-system file drag; false when it could not start.
        // Tests replace it to hold the completion.
        std::function<bool (const juce::StringArray& files, std::function<void()> onFinished)> startExternalDrag;

        void handleDragAt (juce::Point<float> position, juce::Point<float> pressPosition);
        void handleReleaseAt (juce::Point<float> position, juce::Point<float> pressPosition);

    private:
        KestrinEditor& owner;
        bool hovered = false;
        bool dragging = false;
        juce::String notice; // empty: the label shows
        bool noticeIsError = false;
        int noticeSerial = 0; // a newer notice outlives the timer of an older one

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragBar)
    };

    // "Save groove" helpers: the offered name and its file pattern.
    static juce::String saveNameFor (const juce::String& exportName);
    static juce::String savePatternFor (const juce::String& name);
    // Writes the export's bytes to the chosen file, replacing it. On failure
    // the result's message says why in plain words.
    static juce::Result writeGrooveFile (const juce::File& target, const juce::MemoryBlock& bytes);
    // Body of the dialog's completion: writes the held copy to the chosen file
    // (nothing when the dialog was cancelled) and shows the outcome in the strip.
    void writeChosenGrooveFile (const juce::File& chosen, const juce::String& base64Copy);

    KestrinProcessor& processor;
    PageProtocol protocol { processor, *this };
    LibraryFetcher libraryFetcher; // outlives the browser view, which hands it requests
    DropGrant dropGrant;           // the newest drop's files; message thread
    CancellableThreads dropReaders { 4 }; // reads dropped files; outlives the browser view
    HostKeys hostKeys { *this };          // keys between the page and the host; outlives the browser view
    std::unique_ptr<juce::WebBrowserComponent> browser;
    std::unique_ptr<juce::FileChooser> saveChooser;
    DragBar dragBar;
    juce::String currentExportName;
    juce::String exportBase64; // empty: no export

    static constexpr int stripHeight = 34;
    static constexpr double hostIdleMs = 400.0;

private:
    juce::WebBrowserComponent::Options makeBrowserOptions();
    void showSessionSetFromOutside();

    int pageLoads = 0;                   // page loads the browser view began
    juce::var pendingDrop;               // a drop the page was not ready to hear; void when none
    bool ownDragOver = false;            // the drag over the window is our own export's

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrinEditor)
};
