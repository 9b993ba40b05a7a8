/*
 * Tests the editor's export strip and save path with no web view: the strip's paint and cursor in
 * each state, its label text, and when a pointer movement turns from a click into a drag. It also
 * covers how clicks open the save dialog and drags start an external drag, and how drag-out copies
 * and chosen save files are written. The fixture builds a processor and editor and replaces the
 * file chooser and the external drag with hooks that record each request and keep its completion
 * callback, so each test decides when a dialog answers or a drag ends.
 */
#include <gtest/gtest.h>

#include "KestrinEditor.h"
#include "KestrinProcessor.h"
#include "support/MakeProcessor.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include <unistd.h>

namespace
{

juce::String base64Of (const std::string& bytes)
{
    return juce::Base64::toBase64 (bytes.data(), bytes.size());
}

std::string contentsOf (const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData (m);
    // The whole file as text. A file that can't be read gives an empty string.
    return m.toString().toStdString();
}

// ctest runs tests in parallel processes that share TMPDIR: each test gets a
// temporary folder of its own below it, so no test sees another's drag-out copies.
struct ScopedOwnTempFolder
{
    ScopedOwnTempFolder()
    {
        // The old value is kept so the destructor can put it back, or unset TMPDIR if it had none.
        if (const char* old = std::getenv ("TMPDIR"))
            previous = old;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = juce::File (previous.empty() ? juce::String ("/tmp") : juce::String (previous))
                     .getChildFile ("strip-" + juce::String (info->test_suite_name()) + "-" + juce::String (info->name()));
        // Wiped first, so leftovers from an earlier run of the same test don't count.
        folder.deleteRecursively();
        folder.createDirectory();
        // From here, code that takes the temporary folder from TMPDIR works inside this test's
        // folder.
        setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedOwnTempFolder()
    {
        if (previous.empty())
            unsetenv ("TMPDIR");
        else
            setenv ("TMPDIR", previous.c_str(), 1);
        folder.deleteRecursively();
    }
    std::string previous;
    juce::File folder;
};

struct StripFixture : ::testing::Test
{
    // Declared first, so TMPDIR is redirected before the processor and editor are built, and
    // restored only after they are destroyed.
    ScopedOwnTempFolder ownTemp;
    std::unique_ptr<KestrinProcessor> processor = makeProcessor();
    std::unique_ptr<KestrinEditor> editor = std::make_unique<KestrinEditor> (*processor, KestrinEditor::WebView::none);
    // Refers into the current editor, so it is valid only while that editor lives.
    KestrinEditor::DragBar& strip = editor->dragBar;

    int dialogsOpened = 0;
    std::function<void (const juce::File&)> pendingDialog;
    juce::StringArray draggedFiles;
    std::function<void()> pendingDragCompletion;

    void SetUp() override
    {
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Kestrin").deleteRecursively();

        // The chooser never opens: each request is counted, and its callback is kept for the test
        // to answer.
        editor->launchChooser = [this] (juce::FileChooser&, std::function<void (const juce::File&)> onChosen)
        {
            ++dialogsOpened;
            pendingDialog = std::move (onChosen);
        };
        // Returning true reports that the drag started. The completion is kept so the test decides
        // when the drag ends.
        strip.startExternalDrag = [this] (const juce::StringArray& files, std::function<void()> onFinished)
        {
            draggedFiles = files;
            pendingDragCompletion = std::move (onFinished);
            return true;
        };
    }

    void setExport (const juce::String& name, const std::string& bytes)
    {
        // Writes the editor's export fields directly, with base64 of the raw bytes, as an export
        // from the page would set them.
        editor->currentExportName = name;
        editor->exportBase64 = base64Of (bytes);
    }

    juce::Image render()
    {
        return strip.createComponentSnapshot (strip.getLocalBounds(), false);
    }
};

void expectPixel (const juce::Image& image, int x, int y, juce::Colour expected)
{
    const auto got = image.getPixelAt (x, y);
    // A tolerance of 1 per channel allows for rounding when colours are blended.
    EXPECT_NEAR (got.getRed(), expected.getRed(), 1) << x << "," << y;
    EXPECT_NEAR (got.getGreen(), expected.getGreen(), 1) << x << "," << y;
    EXPECT_NEAR (got.getBlue(), expected.getBlue(), 1) << x << "," << y;
}
} // namespace

TEST_F (StripFixture, PaintsEachStateWithItsColoursAndCursor)
{
    const juce::Colour background (0xff141210);
    const juce::Colour accent (0xffe0a43b);
    ASSERT_EQ (strip.getHeight(), 34);

    struct Case { bool hasExport; bool hovered; juce::uint8 outline; juce::uint8 dots; };
    // Outline and dot alphas for each state. With no export, hovering changes nothing; with an
    // export, hovering also tints the plain field.
    const Case cases[] {
        { true, true, 0xb2, 0xe6 },
        { true, false, 0x59, 0x8c },
        { false, true, 0x1f, 0x2e },
        { false, false, 0x1f, 0x2e },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.hasExport ? "export" : "none") + (c.hovered ? " hovered" : ""));
        if (c.hasExport)
            setExport ("groove.mid", "MThd");
        else
            setExport ({}, {});
        strip.setHovered (c.hovered);

        const auto image = render();
        const auto base = (c.hasExport && c.hovered) ? background.overlaidWith (juce::Colour (0x14e0a43b)) : background;

        expectPixel (image, 28, 5, base);                                          // plain field
        expectPixel (image, 100, 0, base.overlaidWith (accent.withAlpha (c.outline))); // outline, top
        expectPixel (image, 0, 5, base.overlaidWith (accent.withAlpha (c.outline)));   // outline, left
        // Points on the grip dots, which take the dot alpha. The point checked after them lies
        // between dots and keeps the plain background.
        for (const auto& [x, y] : { std::pair { 14, 17 }, { 20, 10 }, { 14, 24 }, { 13, 16 } })
            expectPixel (image, x, y, base.overlaidWith (accent.withAlpha (c.dots)));  // grip dots
        expectPixel (image, 17, 17, base);                                         // between the dots

        // The hand cursor shows only when there is an export to drag.
        EXPECT_EQ (strip.getMouseCursor(), c.hasExport ? juce::MouseCursor (juce::MouseCursor::DraggingHandCursor)
                                                        : juce::MouseCursor (juce::MouseCursor::NormalCursor));
    }
}

TEST (StripLabel, TextsExactly)
{
    EXPECT_EQ (KestrinEditor::DragBar::labelFor ("a.mid", false), "groove export appears here once a loop is analyzed");
    EXPECT_EQ (KestrinEditor::DragBar::labelFor ("a.mid", true),
               juce::String (juce::CharPointer_UTF8 ("DRAG TO YOUR DAW \xe2\x80\x94 a.mid  \xc2\xb7  click to save")));
}

TEST (StripGesture, DistanceRoundsHalvesToEven)
{
    using S = KestrinEditor::DragBar;
    const juce::Point<float> press (10.0f, 10.0f);
    // Euclidean distance rounded with halves to even: 4.5 gives 4 and 5.5 gives 6, while a move of
    // (3, 4) gives 5.
    EXPECT_EQ (S::dragDistance ({ 14.5f, 10.0f }, press), 4);
    EXPECT_EQ (S::dragDistance ({ 15.5f, 10.0f }, press), 6);
    EXPECT_EQ (S::dragDistance ({ 13.0f, 14.0f }, press), 5);
    EXPECT_EQ (S::dragDistance ({ 10.0f, 5.5f }, press), 4);
    EXPECT_EQ (S::dragDistance (press, press), 0);
}

TEST_F (StripFixture, ShortMovementIsAClickLongerOneDragsTheFileOut)
{
    setExport ("groove.mid", "MThd-bytes");
    const juce::Point<float> press (50.0f, 17.0f);

    // A 4.5 px movement rounds to 4, which is still a click, so the release opens the save dialog.
    strip.handleDragAt ({ 54.5f, 17.0f }, press);
    EXPECT_TRUE (draggedFiles.isEmpty());
    strip.handleReleaseAt ({ 54.5f, 17.0f }, press);
    EXPECT_EQ (dialogsOpened, 1);

    // At 5.5 px the movement rounds to 6 and drags a copy written to the temp export folder under
    // the export's name.
    strip.handleDragAt ({ 55.5f, 17.0f }, press);
    ASSERT_EQ (draggedFiles.size(), 1);
    const juce::File dragged (draggedFiles[0]);
    EXPECT_EQ (dragged, KestrinEditor::DragBar::getTempExportFolder().getChildFile ("groove.mid"));
    EXPECT_EQ (contentsOf (dragged), "MThd-bytes");
    EXPECT_TRUE (strip.isDragging());

    // While the drag runs: no second drag, no click on release.
    draggedFiles.clear();
    strip.handleDragAt ({ 90.0f, 17.0f }, press);
    strip.handleReleaseAt ({ 50.0f, 17.0f }, press);
    EXPECT_TRUE (draggedFiles.isEmpty());
    EXPECT_EQ (dialogsOpened, 1);

    // Calling the kept completion ends the drag.
    pendingDragCompletion();
    EXPECT_FALSE (strip.isDragging());

    // A release after a real movement is not a click.
    strip.handleReleaseAt ({ 55.0f, 17.0f }, press);
    EXPECT_EQ (dialogsOpened, 1);
}

// Through the strip's own mouse handlers, as the framework calls them: only
// the primary button clicks (opens "Save groove") or drags the file out.
TEST_F (StripFixture, OnlyThePrimaryButtonSavesOrDrags)
{
    setExport ("groove.mid", "MThd");
    const juce::Point<float> press (50.0f, 17.0f);
    // The last argument tells MouseEvent whether the mouse moved since the press. It is true
    // whenever the event point differs from the press point.
    const auto event = [&] (juce::ModifierKeys mods, juce::Point<float> at)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &strip, &strip, now, press, now, 1, at != press);
    };

    using M = juce::ModifierKeys;
    struct Case { const char* button; M mods; bool acts; };
    const Case cases[] {
        { "left", M (M::leftButtonModifier), true },
        { "right", M (M::rightButtonModifier), false },
        { "middle", M (M::middleButtonModifier), false },
        { "left and right together", M (M::leftButtonModifier | M::rightButtonModifier), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button);
        dialogsOpened = 0;
        draggedFiles.clear();

        // A release at the press point, which is a click.
        strip.mouseUp (event (c.mods, press));
        EXPECT_EQ (dialogsOpened, c.acts ? 1 : 0) << "a click";

        strip.mouseDrag (event (c.mods, { 90.0f, 17.0f }));
        strip.mouseUp (event (c.mods, { 90.0f, 17.0f }));
        EXPECT_EQ (draggedFiles.size(), c.acts ? 1 : 0) << "a drag";
        EXPECT_EQ (dialogsOpened, c.acts ? 1 : 0) << "a release after a drag";
        if (pendingDragCompletion)
            std::exchange (pendingDragCompletion, nullptr)();
        EXPECT_FALSE (strip.isDragging());
    }
}

TEST_F (StripFixture, WithoutExportDragsAndClicksDoNothing)
{
    const juce::Point<float> press (50.0f, 17.0f);
    strip.handleDragAt ({ 90.0f, 17.0f }, press);
    strip.handleReleaseAt (press, press);
    EXPECT_TRUE (draggedFiles.isEmpty());
    EXPECT_EQ (dialogsOpened, 0);
    // With no export, the temp export folder is not even created.
    EXPECT_FALSE (KestrinEditor::DragBar::getTempExportFolder().exists());
}

TEST_F (StripFixture, UndecodableExportStartsNoDragAndTheGestureRetries)
{
    editor->currentExportName = "groove.mid";
    editor->exportBase64 = "not base64!";
    const juce::Point<float> press (50.0f, 17.0f);
    // Undecodable text starts no drag and leaves the strip idle, so the next movement of the same
    // gesture tries again.
    strip.handleDragAt ({ 60.0f, 17.0f }, press);
    EXPECT_TRUE (draggedFiles.isEmpty());
    EXPECT_FALSE (strip.isDragging());

    editor->exportBase64 = base64Of ("fixed");
    strip.handleDragAt ({ 61.0f, 17.0f }, press);
    EXPECT_EQ (draggedFiles.size(), 1);
}

TEST_F (StripFixture, DragThatCannotStartLeavesTheStripUsable)
{
    setExport ("groove.mid", "x");
    // The platform refuses the drag. The strip stays idle, and a later release at the press point
    // still counts as a click.
    strip.startExternalDrag = [] (const juce::StringArray&, std::function<void()>) { return false; };
    strip.handleDragAt ({ 60.0f, 17.0f }, { 50.0f, 17.0f });
    EXPECT_FALSE (strip.isDragging());
    strip.handleReleaseAt ({ 50.0f, 17.0f }, { 50.0f, 17.0f });
    EXPECT_EQ (dialogsOpened, 1);
}

TEST_F (StripFixture, DragCompletionAfterTheWindowClosedReachesNothing)
{
    // The window lives in storage of the test's own, so anything the completion
    // writes once the window is gone lands there, where it can be seen.
    editor.reset();
    // The editor is built in storage owned by the test, so its bytes can still be read once it is
    // destroyed.
    auto storage = std::make_unique<std::aligned_storage_t<sizeof (KestrinEditor), alignof (KestrinEditor)>>();
    auto* window = new (storage.get()) KestrinEditor (*processor, KestrinEditor::WebView::none);
    window->currentExportName = "groove.mid";
    window->exportBase64 = base64Of ("x");
    std::function<void()> completion;
    window->dragBar.startExternalDrag = [&completion] (const juce::StringArray&, std::function<void()> onFinished)
    {
        completion = std::move (onFinished);
        return true;
    };
    window->dragBar.handleDragAt ({ 60.0f, 17.0f }, { 50.0f, 17.0f });
    ASSERT_TRUE (window->dragBar.isDragging());
    ASSERT_TRUE (completion != nullptr);

    window->~KestrinEditor();
    auto* bytes = reinterpret_cast<unsigned char*> (storage.get());
    // Every byte is set to a known pattern. Any byte the completion writes into the dead editor
    // shows up as a change from it.
    std::memset (bytes, 0x5a, sizeof (KestrinEditor));
    completion(); // must not touch the destroyed strip
    std::size_t touched = 0;
    for (std::size_t i = 0; i < sizeof (KestrinEditor); ++i)
        touched += bytes[i] != 0x5a ? 1 : 0;
    EXPECT_EQ (touched, 0u);
}

TEST (StripTempFile, LegalNamesStayInsideTheFolder)
{
    ScopedOwnTempFolder ownTemp;
    using S = KestrinEditor::DragBar;
    const auto folder = S::getTempExportFolder();
    folder.deleteRecursively();

    struct Case { const char* name; const char* file; };
    const Case cases[] {
        { "my:groove?.mid", "mygroove.mid" },
        { "../escape.mid", "..escape.mid" },
        { "a/b\\c.agr", "abc.agr" },
        { "Groove 96 BPM.wav", "Groove 96 BPM.wav" },
    };
    for (const auto& c : cases)
    {
        // Each name is cleaned of path separators and reserved characters, and the copy lands
        // directly in the folder holding exactly the given bytes.
        const auto f = S::writeTempExportFile (c.name, base64Of (c.name));
        EXPECT_EQ (f, folder.getChildFile (c.file)) << c.name;
        EXPECT_EQ (contentsOf (f), std::string (c.name));
    }

    // A long name is cut to 128 characters keeping its extension.
    const auto longName = juce::String::repeatedString ("x", 200) + ".mid";
    // 200 characters plus ".mid" are cut to 128 characters, and the extension is kept.
    const auto f = S::writeTempExportFile (longName, base64Of ("m"));
    EXPECT_EQ (f.getFileName().length(), 128);
    EXPECT_TRUE (f.getFileName().endsWith (".mid"));
}

TEST (StripTempFile, NamesWithoutAFileNeverTouchTheFolderOrItsParent)
{
    ScopedOwnTempFolder ownTemp;
    using S = KestrinEditor::DragBar;
    const auto folder = S::getTempExportFolder();
    folder.deleteRecursively();
    folder.createDirectory();
    const auto sentinel = folder.getChildFile ("keep.mid");
    sentinel.replaceWithText ("keep");
    const auto outside = folder.getSiblingFile ("kestrin-outside.txt");
    outside.replaceWithText ("outside");

    // Names that clean down to nothing, or to only dots, write no file. They return an empty File
    // and leave the folder, its contents and its sibling untouched.
    for (const auto* name : { "", ".", "..", "?", ":.:", "\"..\"", "/", "\\..\\" })
    {
        EXPECT_EQ (S::writeTempExportFile (name, base64Of ("bytes")), juce::File()) << name;
        EXPECT_TRUE (folder.isDirectory()) << name;
        EXPECT_EQ (sentinel.loadFileAsString(), "keep") << name;
        EXPECT_EQ (outside.loadFileAsString(), "outside") << name;
    }
    outside.deleteFile();
}

TEST (StripTempFile, ReplacesAnEarlierCopyAndKeepsAFullFolderInPlace)
{
    ScopedOwnTempFolder ownTemp;
    using S = KestrinEditor::DragBar;
    const auto folder = S::getTempExportFolder();
    folder.deleteRecursively();

    EXPECT_EQ (contentsOf (S::writeTempExportFile ("g.mid", base64Of ("first-longer"))), "first-longer");
    // The second write replaces the first in full. The shorter content leaves no tail of the
    // longer one behind.
    EXPECT_EQ (contentsOf (S::writeTempExportFile ("g.mid", base64Of ("second"))), "second");

    // Bad text writes nothing.
    EXPECT_EQ (S::writeTempExportFile ("bad.mid", "@@@@"), juce::File());
    EXPECT_FALSE (folder.getChildFile ("bad.mid").exists());

    // A non-empty directory under the export's name is not removed.
    const auto dir = folder.getChildFile ("d.mid");
    dir.createDirectory();
    dir.getChildFile ("inner").replaceWithText ("inner");
    // The call returns the directory's path and leaves the directory and its file in place.
    EXPECT_EQ (S::writeTempExportFile ("d.mid", base64Of ("x")), dir);
    EXPECT_EQ (dir.getChildFile ("inner").loadFileAsString(), "inner");
}

TEST (StripSaveDialog, PatternAndOfferedName)
{
    struct Case { const char* exportName; const char* name; const char* pattern; };
    const Case cases[] {
        { "a.b.agr", "a.b.agr", "*.agr" },
        { "", "groove.mid", "*.mid" },
        { "groove", "groove", "*groove" },
        { "Loop 96.wav", "Loop 96.wav", "*.wav" },
    };
    for (const auto& c : cases)
    {
        const auto name = KestrinEditor::saveNameFor (c.exportName);
        EXPECT_EQ (name, juce::String (c.name));
        EXPECT_EQ (KestrinEditor::savePatternFor (name), juce::String (c.pattern));
    }
}

TEST_F (StripFixture, DialogWritesTheBytesCurrentWhenItOpened)
{
    editor->saveGroove();
    EXPECT_EQ (dialogsOpened, 0); // no export, no dialog

    setExport ("groove.mid", "first");
    editor->saveGroove();
    ASSERT_EQ (dialogsOpened, 1);
    ASSERT_NE (editor->saveChooser, nullptr);
    // The callback from the first dialog is kept. The export changes before it answers, and the
    // file must still get the bytes that were current when the dialog opened.
    auto firstDialog = pendingDialog;

    setExport ("groove.mid", "second");

    const auto chosen = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("chosen.mid");
    chosen.replaceWithText ("an existing file");
    firstDialog (chosen);
    EXPECT_EQ (contentsOf (chosen), "first");
    EXPECT_EQ (strip.getNotice(), "Saved chosen.mid");
    EXPECT_FALSE (strip.isNoticeAnError());

    // Cancelled: nothing written anywhere, nothing said.
    strip.showNotice ({}, false);
    firstDialog (juce::File());
    EXPECT_EQ (contentsOf (chosen), "first");
    EXPECT_EQ (strip.getNotice(), "");

    // An undecodable held copy writes nothing, and says so.
    editor->writeChosenGrooveFile (chosen, "%%%%");
    EXPECT_EQ (contentsOf (chosen), "first");
    EXPECT_TRUE (strip.isNoticeAnError());
    chosen.deleteFile();
}

// A folder this process cannot write in: its own read-only folder, or for root
// (which writes through permissions) a system folder that refuses everyone.
static juce::File unwritableFolder (const juce::File& own)
{
    // root writes in spite of permission bits, so it gets /sys, which refuses writes to everyone.
    // Every other user gets the given folder made read-only.
    if (geteuid() != 0)
    {
        own.createDirectory();
        own.setReadOnly (true);
        return own;
    }
    return juce::File ("/sys");
}

TEST_F (StripFixture, SaveOutcomeIsShownInPlainWordsAndAFailureWritesNothing)
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto aFile = temp.getChildFile ("plain-file");
    aFile.replaceWithText ("x");
    const auto aFolder = temp.getChildFile ("taken.mid");
    // Creating inner also creates taken.mid as a folder, so a save to that name meets a folder.
    aFolder.getChildFile ("inner").create();
    const auto locked = unwritableFolder (temp.getChildFile ("locked"));

    struct Case { juce::File target; const char* notice; };
    const Case cases[] {
        { temp.getChildFile ("ok.mid"), "Saved ok.mid" },
        { temp.getChildFile ("gone/ok.mid"), "Couldn't save ok.mid: the folder {temp}/gone doesn't exist" },
        { aFile.getChildFile ("in.mid"), "Couldn't save in.mid: {temp}/plain-file is not a folder" },
        { aFolder, "Couldn't save taken.mid: there is a folder with that name" },
        { locked.getChildFile ("k.mid"), "Couldn't save k.mid: you don't have permission to write in {locked}" },
    };
    setExport ("groove.mid", "MThd-bytes");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target.getFullPathName());
        editor->saveGroove();
        pendingDialog (c.target);

        // The placeholders are replaced with real paths, because each failure notice names the
        // folder at fault.
        const auto expected = juce::String (c.notice).replace ("{temp}", temp.getFullPathName())
                                                     .replace ("{locked}", locked.getFullPathName());
        EXPECT_EQ (strip.getNotice(), expected);
        const bool saved = expected.startsWith ("Saved");
        EXPECT_EQ (strip.isNoticeAnError(), ! saved);
        if (saved)
            EXPECT_EQ (contentsOf (c.target), "MThd-bytes");
        else
            EXPECT_FALSE (c.target.existsAsFile());
    }
    EXPECT_EQ (aFolder.getChildFile ("inner").existsAsFile(), true);
    // The ".*" wildcard matches names starting with a dot, so no hidden partial files may remain
    // from the failed saves.
    EXPECT_EQ (temp.findChildFiles (juce::File::findFiles, false, ".*").size(), 0); // no hidden half-written files
    // Write access is given back so the temporary folder can be removed later.
    temp.getChildFile ("locked").setReadOnly (false);
}

TEST_F (StripFixture, DialogStartsInTheLastFolderThatWorkedElseHome)
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto home = temp.getChildFile ("home"); // no Desktop in it
    home.createDirectory();
    const char* oldHome = std::getenv ("HOME");
    const std::string previousHome = oldHome != nullptr ? oldHome : "";
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // The offered name is cleaned, so "a:b.mid" becomes ab.mid, and an empty name becomes
    // groove.mid.
    EXPECT_EQ (editor->saveDialogStartFile ("a:b.mid"), home.getChildFile ("ab.mid"));
    EXPECT_EQ (editor->saveDialogStartFile (""), home.getChildFile ("groove.mid"));

    // A failed save does not move the dialog; one that worked does, for this
    // window and for one opened later on the same plug-in.
    setExport ("groove.mid", "bytes");
    const auto music = temp.getChildFile ("music");
    music.createDirectory();
    editor->saveGroove();
    pendingDialog (music.getChildFile ("gone/x.mid"));
    EXPECT_EQ (editor->saveDialogStartFile ("b.mid"), home.getChildFile ("b.mid"));
    editor->saveGroove();
    pendingDialog (music.getChildFile ("x.mid"));
    EXPECT_EQ (editor->saveDialogStartFile ("b.mid"), music.getChildFile ("b.mid"));
    // A new editor on the same processor still starts in the remembered folder, so the folder is
    // not kept only in the editor that saved.
    editor = std::make_unique<KestrinEditor> (*processor, KestrinEditor::WebView::none);
    EXPECT_EQ (editor->saveDialogStartFile ("b.mid"), music.getChildFile ("b.mid"));

    // The folder removed since: back to home.
    music.deleteRecursively();
    EXPECT_EQ (editor->saveDialogStartFile ("b.mid"), home.getChildFile ("b.mid"));

    // HOME is restored, or unset if it had no value before, so later tests see the environment as
    // it was.
    if (oldHome != nullptr)
        setenv ("HOME", previousHome.c_str(), 1);
    else
        unsetenv ("HOME");
}

// Seeded random export names: the drag-out copy is always a file directly in
// the folder, or there is none.
TEST (StripTempFile, RandomNamesOnlyEverWriteInsideTheFolder)
{
    ScopedOwnTempFolder ownTemp;
    using S = KestrinEditor::DragBar;
    const auto folder = S::getTempExportFolder();
    folder.deleteRecursively();
    folder.createDirectory();
    // Mostly separators, dots and reserved characters, so many names clean down to nothing or try
    // to leave the folder.
    const char alphabet[] = "./\\:?*\"<>|#@,;^ a~";
    juce::Random random (99);
    for (int i = 0; i < 400; ++i)
    {
        juce::String name;
        for (int n = random.nextInt (6); --n >= 0;)
            name << juce::String::charToString ((juce::juce_wchar) (juce::uint8) alphabet[random.nextInt ((int) sizeof (alphabet) - 1)]);
        const auto f = S::writeTempExportFile (name, base64Of ("x"));
        // An empty File means nothing was written. Any file that was written must sit directly in
        // the folder.
        if (f != juce::File())
        {
            ASSERT_EQ (f.getParentDirectory(), folder) << name;
        }
        ASSERT_TRUE (folder.isDirectory()) << name;
    }
    folder.deleteRecursively();
}
