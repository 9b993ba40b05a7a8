#include "KestrinEditor.h"
#include "KestrinProcessor.h"

#include <cmath>

namespace
{
    const juce::Colour background { 0xff141210 };
    const juce::Colour hoverTint { 0x14e0a43b };
    const juce::Colour accent { 0xffe0a43b };
    const juce::Colour labelWithExport { 0xffe0a43b };
    const juce::Colour labelWithoutExport { 0x66ede6da };
    const juce::Colour noticeError { 0xffe8705a };

    constexpr int dragThreshold = 5;

    // Only the primary button saves or drags: a right-click on the strip is no click.
    bool isPrimaryButton (const juce::MouseEvent& e)
    {
        return e.mods.isLeftButtonDown() && ! e.mods.isPopupMenu();
    }

    bool decodeBase64 (const juce::String& base64, juce::MemoryBlock& bytes)
    {
        juce::MemoryOutputStream out (bytes, false);
        return juce::Base64::convertFromBase64 (out, base64);
    }

    // The system's reason for a failed write, in words a user understands.
    juce::String plainReason (const juce::Result& failure, const juce::File& folder)
    {
        const auto message = failure.getErrorMessage().trim();
        if (message.containsIgnoreCase ("permission") || message.containsIgnoreCase ("not permitted"))
            return "you don't have permission to write in " + folder.getFullPathName();
        if (message.containsIgnoreCase ("no space") || message.containsIgnoreCase ("quota"))
            return "the disk is full";
        if (message.containsIgnoreCase ("read-only"))
            return "the disk is read-only";
        if (message.containsIgnoreCase ("no such file"))
            return "files can't be created in " + folder.getFullPathName();
        if (message.isEmpty())
            return "the file couldn't be written";
        return message.substring (0, 1).toLowerCase() + message.substring (1);
    }
}

KestrinEditor::DragBar::DragBar (KestrinEditor& o)
    : owner (o)
{
    startExternalDrag = [this] (const juce::StringArray& files, std::function<void()> onFinished)
    {
        return juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, this, std::move (onFinished));
    };
}

KestrinEditor::DragBar::~DragBar() = default;

void KestrinEditor::DragBar::mouseEnter (const juce::MouseEvent&) { setHovered (true); }
void KestrinEditor::DragBar::mouseExit (const juce::MouseEvent&) { setHovered (false); }

void KestrinEditor::DragBar::setHovered (bool isOver)
{
    hovered = isOver;
    repaint();
}

int KestrinEditor::DragBar::dragDistance (juce::Point<float> position, juce::Point<float> pressPosition)
{
    // nearbyint rounds in the default mode: to nearest, halves to even.
    return (int) std::nearbyint (position.getDistanceFrom (pressPosition));
}

void KestrinEditor::DragBar::mouseDrag (const juce::MouseEvent& e)
{
    if (isPrimaryButton (e))
        handleDragAt (e.position, e.mouseDownPosition);
}

// The framework's mouse-up event still names the button that was released.
void KestrinEditor::DragBar::mouseUp (const juce::MouseEvent& e)
{
    if (isPrimaryButton (e))
        handleReleaseAt (e.position, e.mouseDownPosition);
}

void KestrinEditor::DragBar::handleDragAt (juce::Point<float> position, juce::Point<float> pressPosition)
{
    if (dragging || owner.exportBase64.isEmpty())
        return;
    if (dragDistance (position, pressPosition) < dragThreshold)
        return;

    const auto file = writeTempExportFile (owner.currentExportName, owner.exportBase64);
    if (file == juce::File())
        return; // the next drag event of this gesture tries again

    dragging = true;

    // The drag may outlive the strip (the window closes mid-drag, and the
    // framework then never calls the completion): the mark lives and dies
    // with this strip, and the completion only reaches a strip that exists.
    juce::Component::SafePointer<DragBar> safeThis (this);
    const bool started = startExternalDrag ({ file.getFullPathName() }, [safeThis]
    {
        if (auto* strip = safeThis.getComponent())
            strip->dragging = false;
    });

    // A drag that never started never completes; without this the strip
    // would refuse every later drag and click.
    if (! started && safeThis != nullptr)
        dragging = false;
}

void KestrinEditor::DragBar::handleReleaseAt (juce::Point<float> position, juce::Point<float> pressPosition)
{
    if (! dragging && dragDistance (position, pressPosition) < dragThreshold && owner.exportBase64.isNotEmpty())
        owner.saveGroove();
}

juce::String KestrinEditor::DragBar::labelFor (const juce::String& exportName, bool hasExport)
{
    if (! hasExport)
        return "groove export appears here once a loop is analyzed";

    return "DRAG TO YOUR DAW " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94 ")) + exportName
         + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  click to save"));
}

void KestrinEditor::DragBar::showNotice (const juce::String& text, bool isError)
{
    notice = text;
    noticeIsError = isError;
    const int serial = ++noticeSerial;
    repaint();

    juce::Component::SafePointer<DragBar> safeThis (this);
    juce::Timer::callAfterDelay (noticeMs, [safeThis, serial]
    {
        if (auto* strip = safeThis.getComponent(); strip != nullptr && strip->noticeSerial == serial)
        {
            strip->notice.clear();
            strip->repaint();
        }
    });
}

void KestrinEditor::DragBar::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const bool hasExport = owner.exportBase64.isNotEmpty();

    g.fillAll (background);
    if (hasExport && hovered)
        g.fillAll (hoverTint);

    // 0.7, 0.35, 0.12 and 0.9, 0.55, 0.18 of full alpha, rounded half to even
    // (float arithmetic would give 0xE5 for 0.9).
    const juce::uint8 outlineAlpha = ! hasExport ? 0x1f : (hovered ? 0xb2 : 0x59);
    const juce::uint8 dotAlpha = ! hasExport ? 0x2e : (hovered ? 0xe6 : 0x8c);

    g.setColour (accent.withAlpha (outlineAlpha));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), 1.0f);

    g.setColour (accent.withAlpha (dotAlpha));
    const int c = h / 2;
    for (const int x : { 14, 20 })
        for (const int y : { c - 7, c, c + 7 })
            g.fillEllipse ((float) x - 1.5f, (float) y - 1.5f, 3.0f, 3.0f);

    if (notice.isNotEmpty())
        g.setColour (noticeIsError ? noticeError : labelWithExport);
    else
        g.setColour (hasExport ? labelWithExport : labelWithoutExport);
    g.setFont (juce::FontOptions (11.0f));
    g.drawText (notice.isNotEmpty() ? notice : labelFor (owner.currentExportName, hasExport),
                juce::Rectangle<int> (34, 0, juce::jmax (0, w - 46), h),
                juce::Justification::centredLeft, true);

    setMouseCursor (hasExport ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

juce::File KestrinEditor::DragBar::getTempExportFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Kestrin");
}

juce::File KestrinEditor::DragBar::writeTempExportFile (const juce::String& name, const juce::String& base64)
{
    juce::MemoryBlock bytes;
    if (! decodeBase64 (base64, bytes))
        return {};

    const auto folder = getTempExportFolder();

    // The target must be a file strictly inside the folder: a name whose legal
    // form is empty, "." or ".." would otherwise point at the folder itself or
    // its parent, and those must never be removed or replaced.
    const auto legalName = juce::File::createLegalFileName (name);
    if (legalName.isEmpty() || legalName == "." || legalName == "..")
        return {};

    // A link planted in a shared temporary folder must not redirect the write.
    if (folder.isSymbolicLink())
        return {};

    folder.createDirectory();

    const auto target = folder.getChildFile (legalName);
    if (target.getParentDirectory() != folder || ! target.isAChildOf (folder))
        return {};

    if (target.exists())
        target.deleteFile(); // a directory only goes when empty

    target.replaceWithData (bytes.getData(), bytes.getSize());
    return target;
}

juce::String KestrinEditor::saveNameFor (const juce::String& exportName)
{
    return exportName.isEmpty() ? juce::String ("groove.mid") : exportName;
}

juce::String KestrinEditor::savePatternFor (const juce::String& name)
{
    const int dot = name.lastIndexOfChar ('.');
    return "*" + (dot >= 0 ? name.substring (dot) : name);
}

juce::Result KestrinEditor::writeGrooveFile (const juce::File& target, const juce::MemoryBlock& bytes)
{
    const auto folder = target.getParentDirectory();
    if (target.isDirectory())
        return juce::Result::fail ("there is a folder with that name");
    if (! folder.exists())
        return juce::Result::fail ("the folder " + folder.getFullPathName() + " doesn't exist");
    if (! folder.isDirectory())
        return juce::Result::fail (folder.getFullPathName() + " is not a folder");

    // As replaceWithData writes (a hidden file beside the target, moved over it
    // once complete, so a failed write leaves an existing file whole), but
    // keeping the system's reason when a step fails.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (out.failedToOpen())
            return juce::Result::fail (plainReason (out.getStatus(), folder));
        const bool written = out.write (bytes.getData(), bytes.getSize());
        out.flush();
        if (! written || out.getStatus().failed())
            return juce::Result::fail (plainReason (out.getStatus(), folder));
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("the existing file couldn't be replaced");
    return juce::Result::ok();
}

void KestrinEditor::writeChosenGrooveFile (const juce::File& chosen, const juce::String& base64Copy)
{
    if (chosen == juce::File())
        return; // cancelled

    const auto name = chosen.getFileName();
    juce::MemoryBlock bytes;
    if (! decodeBase64 (base64Copy, bytes))
    {
        dragBar.showNotice ("Couldn't save " + name + ": the export was damaged", true);
        return;
    }

    const auto result = writeGrooveFile (chosen, bytes);
    if (result.failed())
    {
        dragBar.showNotice ("Couldn't save " + name + ": " + result.getErrorMessage(), true);
        return;
    }

    processor.lastSaveFolder = chosen.getParentDirectory();
    dragBar.showNotice ("Saved " + name, false);
}

juce::File KestrinEditor::saveDialogStartFile (const juce::String& exportName) const
{
    // The page's name only suggests a file; path characters in it must not
    // point the dialog anywhere else.
    auto offered = juce::File::createLegalFileName (saveNameFor (exportName));
    if (offered.isEmpty() || offered == "." || offered == "..")
        offered = "groove.mid";

    // A folder that does not exist (a home without a Desktop, a folder
    // removed since the last save) would leave the dialog nowhere to save.
    const auto folder = processor.lastSaveFolder.isDirectory()
                            ? processor.lastSaveFolder
                            : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return folder.getChildFile (offered);
}

void KestrinEditor::saveGroove()
{
    if (exportBase64.isEmpty())
        return;

    const auto name = saveNameFor (currentExportName);
    saveChooser = std::make_unique<juce::FileChooser> ("Save groove", saveDialogStartFile (currentExportName),
                                                       savePatternFor (name), true);

    // The dialog writes the bytes current when it opened, whatever arrives
    // meanwhile. The chooser dies with the editor, so its completion never
    // outlives it.
    launchChooser (*saveChooser, [this, base64Copy = exportBase64] (const juce::File& chosen)
    {
        writeChosenGrooveFile (chosen, base64Copy);
    });
}
