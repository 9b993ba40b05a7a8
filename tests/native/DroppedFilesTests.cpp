/*
 * Exercises how dropped files travel from the window to the page: readDroppedFile decides which
 * paths may be read and within what size, DropGrant swaps paths for tokens that only the newest
 * drop honours, and serveDroppedFileLater answers the page's token routes. Each read reports
 * either bytes or a refusal text, and the tests compare that text exactly. The editor tests drive
 * the JUCE drag callbacks by hand and record every "ksFileDrag" payload sent to the page. They
 * cover a drag of the window's own export, an export drag that never ends, and a window blocked by
 * a modal dialog. Every test that needs files on disk makes them in a DropFolder of its own, which
 * removes them again.
 */
#include <gtest/gtest.h>

#include "DroppedFiles.h"
#include "KestrinEditor.h"
#include "support/MakeProcessor.h"
#include "support/MessageLoop.h"

#include <chrono>
#include <future>
#include <sys/stat.h>
#include <thread>

namespace
{
// A temporary folder made when the object is built and deleted with all its contents when it goes.
// Each test's files therefore vanish even when an assertion ends the test early.
struct DropFolder
{
    DropFolder() { folder.createDirectory(); }
    ~DropFolder() { folder.deleteRecursively(); }

    // Byte i of the file is (char) (i * 7), so any size has a last byte the test can predict. For
    // example, a 1024-byte file ends in (char) 7161, and the value wraps into a char.
    juce::File file (const char* name, std::size_t bytes)
    {
        auto f = folder.getChildFile (name);
        juce::MemoryBlock data (bytes);
        for (std::size_t i = 0; i < bytes; ++i)
            data[i] = (char) (i * 7);
        f.create(); // writing no bytes would delete it
        if (bytes > 0)
            f.replaceWithData (data.getData(), data.getSize());
        return f;
    }

    // Initialised before the constructor body runs, so createDirectory acts on a name that
    // getNonexistentChildFile chose as not yet taken in the temp directory.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("drops", "");
};

// On a thread of its own, so a read that waits fails the test instead of hanging it.
DroppedFileRead readWithin10s (const juce::String& path, std::size_t maxBytes)
{
    // The promise is shared with the detached thread, so a thread still reading after the
    // 10-second wait has given up sets a live promise and not a destroyed one.
    auto answer = std::make_shared<std::promise<DroppedFileRead>>();
    auto result = answer->get_future();
    std::thread ([answer, path, maxBytes] { answer->set_value (readDroppedFile (path, maxBytes)); }).detach();
    // On a timeout the helper returns no bytes with the refusal "the read waited", which no case
    // expects. The reader thread is left running detached.
    if (result.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        return { {}, "the read waited" };
    return result.get();
}
} // namespace

TEST (DroppedFiles, OnlyARegularFileWithinTheBoundIsRead)
{
    DropFolder dir;
    const auto loop = dir.file ("loop.wav", 3000);
    const auto exact = dir.file ("exact.wav", 1024);
    const auto large = dir.file ("large.wav", 1025);
    const auto empty = dir.file ("empty.wav", 0);
    const auto gone = dir.file ("gone.wav", 10);
    ASSERT_TRUE (gone.deleteFile());
    // A named pipe that no one opens for writing. Opening it to read could block, which
    // readWithin10s turns into a failed comparison rather than a hung run.
    ASSERT_EQ (::mkfifo (dir.folder.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (dir.folder.getChildFile ("folder.wav").createDirectory());
    // link.wav points at the 3000-byte loop, and the cases expect the link to be followed and read
    // in full.
    ASSERT_EQ (::symlink (loop.getFullPathName().toRawUTF8(), dir.folder.getChildFile ("link.wav").getFullPathName().toRawUTF8()), 0);

    // The refusal is the exact text expected, and "" means the read is accepted. Bytes is the
    // count expected back, 0 for every refusal.
    struct Case { const char* what; juce::String path; std::size_t bytes; const char* refusal; };
    const Case cases[] {
        { "a regular file", loop.getFullPathName(), 3000, "" },
        { "a link to one", dir.folder.getChildFile ("link.wav").getFullPathName(), 3000, "" },
        { "exactly the bound", exact.getFullPathName(), 1024, "" },
        { "an empty file", empty.getFullPathName(), 0, "" },
        { "one byte over the bound", large.getFullPathName(), 0, "it is larger than 0 MB" },
        { "a folder", dir.folder.getChildFile ("folder.wav").getFullPathName(), 0, "it is a folder" },
        { "a named pipe without a writer", dir.folder.getChildFile ("pipe.wav").getFullPathName(), 0, "it is not a plain file" },
        { "a device", "/dev/zero", 0, "it is not a plain file" },
        { "a file gone before it was read", gone.getFullPathName(), 0, "it is no longer there" },
    };
    for (const auto& c : cases)
    {
        // The two 3000-byte cases get a bound of 4096 and all others 1024. So exact.wav sits on
        // the bound and large.wav is one byte past it. The expected "larger than 0 MB" shows the
        // bound reported in whole megabytes, where 1024 bytes shows as 0.
        const auto read = readWithin10s (c.path, 1024 * (c.bytes == 3000 ? 4 : 1));
        EXPECT_EQ (read.refusal, juce::String (c.refusal)) << c.what;
        EXPECT_EQ (read.bytes.size(), c.bytes) << c.what;
        // The last byte is checked only when the size matched, so a short read never indexes past
        // the end.
        if (c.bytes > 0 && read.bytes.size() == c.bytes)
        {
            // The same (char) (i * 7) as the writer, taken at i = bytes - 1 and then turned into
            // std::byte.
            EXPECT_EQ (read.bytes[c.bytes - 1], (std::byte) (char) ((c.bytes - 1) * 7)) << c.what;
        }
    }
    // The 1025-byte file passes a 3 MB bound, so its earlier refusal came from the 1024 bound
    // alone.
    EXPECT_EQ (readDroppedFile (large.getFullPathName(), std::size_t { 3 } << 20, nullptr).refusal, "");
    // (3 << 20) + 1 is 3145729 bytes, one past a bound of 3145728, which is reported as 3 MB.
    EXPECT_EQ (readDroppedFile (dir.file ("big.wav", (3 << 20) + 1).getFullPathName(), std::size_t { 3 } << 20).refusal,
               "it is larger than 3 MB");
}

TEST (DroppedFiles, OnlyTheNewestDropsTokensReadAndTheyCannotBeGuessed)
{
    DropGrant grant;
    // Each entry pairs the last part of its path, as name, with a fresh token.
    const auto first = grant.grant ({ "/music/a.wav", "/music/b.aif" });
    ASSERT_EQ (first.size(), 2);
    EXPECT_EQ (first[0].name, "a.wav");
    EXPECT_EQ (first[1].name, "b.aif");
    for (const auto& e : first)
    {
        // A token is 32 characters, all lowercase hex digits.
        EXPECT_EQ (e.token.length(), 32);
        EXPECT_TRUE (e.token.containsOnly ("0123456789abcdef")) << e.token;
    }
    EXPECT_NE (first[0].token, first[1].token);
    EXPECT_EQ (grant.pathFor (first[1].token), juce::String ("/music/b.aif"));

    // A new grant drops the tokens of the one before it: first[0] no longer resolves while
    // second[0] does.
    const auto second = grant.grant ({ "/music/c.wav" });
    EXPECT_FALSE (grant.pathFor (first[0].token).has_value()) << "a token of an earlier drop";
    EXPECT_EQ (grant.pathFor (second[0].token), juce::String ("/music/c.wav"));
    EXPECT_FALSE (grant.pathFor ("").has_value());
    // pathFor accepts only tokens, so a full path given in place of one resolves to nothing, just
    // as the empty string does.
    EXPECT_FALSE (grant.pathFor ("/music/c.wav").has_value()) << "a path is no token";

    juce::StringArray seen;
    // All 200 tokens must differ, which a constant or repeating generator would fail.
    for (int i = 0; i < 200; ++i)
        seen.addIfNotAlreadyThere (makeUnguessableToken());
    EXPECT_EQ (seen.size(), 200);
}

TEST (DroppedFiles, ThePageReadsADroppedFileOnAThreadAndAnUnknownTokenIsRefusedAtOnce)
{
    DropFolder dir;
    const auto loop = dir.file ("loop.wav", 5000);
    DropGrant grant;
    CancellableThreads readers (2);
    const auto token = grant.grant ({ loop.getFullPathName() })[0].token;

    using Answer = std::optional<juce::WebBrowserComponent::Resource>;
    // Returns whether serveDroppedFileLater took the route, along with a future that receives the
    // answer and the id of the thread the callback ran on.
    const auto ask = [&] (const juce::String& route)
    {
        // Shared so that a callback running on a reader thread after ask has returned still finds
        // the promise alive.
        auto answer = std::make_shared<std::promise<std::pair<Answer, std::thread::id>>>();
        auto future = answer->get_future();
        const bool taken = serveDroppedFileLater (grant, readers, route, [answer] (Answer a)
        {
            answer->set_value ({ std::move (a), std::this_thread::get_id() });
        });
        return std::make_pair (taken, std::move (future));
    };

    // Neither route is taken, so false comes back for both.
    EXPECT_FALSE (ask ("assets/loop.wav").first);
    EXPECT_FALSE (ask ("corvelapi/dropped/x").first);

    auto [taken, read] = ask (juce::String (droppedFileRoute) + token);
    ASSERT_TRUE (taken);
    ASSERT_EQ (read.wait_for (std::chrono::seconds (10)), std::future_status::ready);
    const auto [answer, thread] = read.get();
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->data.size(), 5000u);
    EXPECT_EQ (answer->mimeType, "application/octet-stream");
    // The answer must come from a reader thread and not from the thread that asked.
    EXPECT_NE (thread, std::this_thread::get_id()) << "read on the caller's thread";

    // An unknown short token and a bare file path are both refused.
    for (const auto& route : { juce::String (droppedFileRoute) + "0123", juce::String (droppedFileRoute) + loop.getFullPathName() })
    {
        auto [refusedTaken, refused] = ask (route);
        ASSERT_TRUE (refusedTaken);
        // A zero wait needs the callback to have run before serveDroppedFileLater returned, which
        // means refusals skip the reader threads.
        ASSERT_EQ (refused.wait_for (std::chrono::seconds (0)), std::future_status::ready) << "answered at once";
        const auto [r, t] = refused.get();
        ASSERT_TRUE (r.has_value());
        // A refusal still arrives as a Resource, marked by droppedFileRefusalType, with the reason
        // as its body.
        EXPECT_EQ (r->mimeType, droppedFileRefusalType);
        EXPECT_EQ (std::string (reinterpret_cast<const char*> (r->data.data()), r->data.size()), "it is no longer offered");
    }
}

TEST (DroppedFiles, TheWindowTellsThePageOfTheDragAndNotOfItsOwnExportDrag)
{
    auto processor = makeProcessor();
    KestrinEditor editor (*processor, KestrinEditor::WebView::none);
    editor.handleNativeMessage (juce::JSON::parse (R"({"type":"ready"})"));
    std::vector<juce::String> seen;
    // Only "ksFileDrag" payloads are kept, written on one line by the true flag, and the expected
    // strings rely on that form.
    editor.onEmitToPage = [&] (const juce::Identifier& id, const juce::var& payload)
    {
        if (id.toString() == "ksFileDrag")
            seen.push_back (juce::JSON::toString (payload, true));
    };

    const juce::StringArray files { "/home/u/Loops/Take 1.wav", "/home/u/notes.pdf" };
    ASSERT_TRUE (editor.isInterestedInFileDrag (files));
    editor.fileDragEnter (files, 10, 10);
    editor.fileDragExit (files);
    editor.fileDragEnter (files, 10, 10);
    // Enter, exit, enter and drop make four emissions, and seen[2] is the second enter.
    editor.filesDropped (files, 20, 20);
    ASSERT_EQ (seen.size(), 4u);
    EXPECT_EQ (seen[0], "{\"phase\": \"enter\"}");
    EXPECT_EQ (seen[1], "{\"phase\": \"leave\"}");
    const auto drop = juce::JSON::parse (seen[3]);
    EXPECT_EQ (drop["phase"].toString(), "drop");
    ASSERT_EQ (drop["files"].size(), 2);
    EXPECT_EQ (drop["files"][0]["name"].toString(), "Take 1.wav");
    EXPECT_EQ (drop["files"][1]["name"].toString(), "notes.pdf");
    // The drop payload carries names and tokens, and the full path is reached only through the
    // editor's dropGrant.
    EXPECT_FALSE (seen[3].contains ("/home/u")) << "the page never learns a path";
    EXPECT_EQ (editor.dropGrant.pathFor (drop["files"][0]["token"].toString()), files[0]);

    // The window's own export dragged over it and let go changes nothing;
    // a drag from another program afterwards is heard again.
    editor.setExport ({ "groove.mid", juce::Base64::toBase64 ("MThd", 4) });
    std::function<void()> finish;
    editor.dragBar.startExternalDrag = [&] (const juce::StringArray&, std::function<void()> done)
    {
        finish = std::move (done);
        return true;
    };
    editor.dragBar.handleDragAt ({ 60.0f, 10.0f }, { 10.0f, 10.0f });
    ASSERT_TRUE (editor.dragBar.isDragging());
    const juce::StringArray own { "/tmp/Kestrin/groove.mid" };
    // Kept in order to check, after the window's own drop, that the first drop's token still
    // resolves.
    const auto tokenBefore = drop["files"][0]["token"].toString();
    seen.clear();
    // The window still says it is interested in its own export, yet it sends the page nothing for
    // it.
    EXPECT_TRUE (editor.isInterestedInFileDrag (own));
    editor.fileDragEnter (own, 10, 10);
    editor.filesDropped (own, 10, 10);
    editor.fileDragEnter (own, 10, 10);
    editor.fileDragExit (own);
    finish(); // the source hears of the drop after the window does
    EXPECT_TRUE (seen.empty()) << seen.front();
    EXPECT_EQ (editor.dropGrant.pathFor (tokenBefore), files[0]) << "the earlier drop's files stay readable";

    // Once the completion has run, a drag from elsewhere again yields enter and then drop.
    editor.fileDragEnter (files, 10, 10);
    editor.filesDropped (files, 20, 20);
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0], "{\"phase\": \"enter\"}");
    EXPECT_TRUE (seen[1].startsWith ("{\"phase\": \"drop\""));
}

// The framework forgets an export drag without calling its completion when
// the window it started from closes mid-drag; that must not cost this window,
// or any later one, the drops of other programs.
TEST (DroppedFiles, AnExportDragThatNeverEndsStopsNoOtherWindowsDrops)
{
    const juce::StringArray files { "/home/u/Loops/Take 1.wav" };
    // Listens, tells the page it is ready, then sends one drag enter and one drop. It is true only
    // if the window was interested and the page saw exactly enter then drop.
    const auto takesADrop = [&] (KestrinEditor& editor)
    {
        std::vector<juce::String> seen;
        editor.onEmitToPage = [&] (const juce::Identifier& id, const juce::var& payload)
        {
            if (id.toString() == "ksFileDrag")
                seen.push_back (juce::JSON::parse (juce::JSON::toString (payload))["phase"].toString());
        };
        editor.handleNativeMessage (juce::JSON::parse (R"({"type":"ready"})"));
        const bool interested = editor.isInterestedInFileDrag (files);
        editor.fileDragEnter (files, 10, 10);
        editor.filesDropped (files, 20, 20);
        // The listener captures the local seen, so it is cleared before seen goes out of scope.
        editor.onEmitToPage = nullptr;
        return interested && seen == std::vector<juce::String> { "enter", "drop" };
    };

    auto first = makeProcessor();
    auto other = makeProcessor();
    auto closing = std::make_unique<KestrinEditor> (*first, KestrinEditor::WebView::none);
    closing->setExport ({ "groove.mid", juce::Base64::toBase64 ("MThd", 4) });
    // The completion is thrown away, so this drag never ends.
    closing->dragBar.startExternalDrag = [] (const juce::StringArray&, std::function<void()>) { return true; };
    closing->dragBar.handleDragAt ({ 60.0f, 10.0f }, { 10.0f, 10.0f });
    ASSERT_TRUE (closing->dragBar.isDragging());

    {
        // Another window, on another processor, while the drag is still running.
        KestrinEditor beside (*other, KestrinEditor::WebView::none);
        EXPECT_TRUE (takesADrop (beside)) << "a window beside the one whose drag runs";
    }
    // The window closes with its drag still under way.
    closing.reset();
    // Two windows opened one after the other on the processor whose window closed mid-drag.
    for (int window = 1; window <= 2; ++window)
    {
        KestrinEditor later (*first, KestrinEditor::WebView::none);
        EXPECT_TRUE (takesADrop (later)) << "window " << window << " after the one closed mid-drag";
    }
}

// While a modal dialog (the framework's own "Save groove") blocks the window,
// the framework would throw a drop away: the drag is refused from its start,
// so the page shows no overlay. Once the dialog is gone drags are taken again.
TEST (DroppedFiles, AWindowBlockedByItsDialogRefusesDrags)
{
    auto processor = makeProcessor();
    KestrinEditor editor (*processor, KestrinEditor::WebView::none);
    const juce::StringArray files { "/home/u/Loops/Take 1.wav" };

    juce::Component dialog;
    dialog.enterModalState (false);
    ASSERT_TRUE (editor.isCurrentlyBlockedByAnotherModalComponent());
    EXPECT_FALSE (editor.isInterestedInFileDrag (files));

    dialog.exitModalState (0);
    // Pumps the message loop until the editor is no longer blocked, giving up at the limit of
    // 2000.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! editor.isCurrentlyBlockedByAnotherModalComponent(); }, 2000));
    EXPECT_TRUE (editor.isInterestedInFileDrag (files));
}
