/*
 * Hands out random tokens for the files of the newest drop, and reads the file behind a token away
 * from the message thread. DropGrant keeps only the newest drop's token and path pairs, because
 * grant replaces all of them. serveDroppedFileLater strips the route prefix and looks up the
 * token, then hands readDroppedFile to a reading thread. That thread answers through the responder
 * with the bytes, or with a refusal phrase as a body of the refusal type. readDroppedFile judges
 * the opened file itself, caps its size and stops between chunks once the cancel flag is set.
 */
#include "DroppedFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

juce::String makeUnguessableToken()
{
    // Four 32-bit draws, each written as 8 hex digits padded with zeros, give 32 digits; a draw of
    // 0xabc becomes "00000abc".
    std::random_device source;
    juce::String token;
    for (int i = 0; i < 4; ++i)
        token << juce::String::toHexString ((juce::int64) (std::uint32_t) source()).paddedLeft ('0', 8);
    return token;
}

juce::Array<DroppedFileEntry> DropGrant::grant (const juce::StringArray& paths)
{
    // Clearing first makes every token of an earlier drop unknown to pathFor, and an empty drop
    // leaves nothing readable; the same path dropped twice gets two separate tokens.
    granted.clear();
    juce::Array<DroppedFileEntry> entries;
    for (const auto& path : paths)
    {
        const auto token = makeUnguessableToken();
        granted.emplace_back (token, path);
        entries.add ({ juce::File (path).getFileName(), token });
    }
    return entries;
}

std::optional<juce::String> DropGrant::pathFor (const juce::String& token) const
{
    // A linear scan over the newest drop: an unknown or stale token gives nullopt, which
    // serveDroppedFileLater answers with a refusal.
    for (const auto& [t, path] : granted)
        if (t == token)
            return path;
    return std::nullopt;
}

namespace
{
DroppedFileRead refused (const juce::String& why)
{
    return { {}, why };
}

juce::String sizeText (std::size_t bytes)
{
    // Whole mebibytes, rounded down: 128 << 20 bytes gives "128 MB", and 1.5 MiB would read "1
    // MB".
    return juce::String ((juce::int64) (bytes >> 20)) + " MB";
}

struct Descriptor
{
    int fd = -1;
    // Closes the descriptor on every return path of readDroppedFile, the early refusals included.
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};
} // namespace

DroppedFileRead readDroppedFile (const juce::String& path, std::size_t maxBytes, const std::atomic<bool>* cancelled)
{
    const auto tooLarge = "it is larger than " + sizeText (maxBytes);

   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    // Opened without waiting (a named pipe with no writer would hold an
    // ordinary open), then judged by what was opened, not by the path.
    Descriptor file;
    file.fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.fd < 0)
    {
        // errno is read right after the failing open, before any other call can change it.
        if (errno == ENOENT || errno == ENOTDIR)
            return refused ("it is no longer there");
        if (errno == EACCES || errno == EPERM)
            return refused ("it may not be read");
        return refused ("it can't be read");
    }

    struct stat info {};
    if (::fstat (file.fd, &info) != 0)
        return refused ("it can't be read");
    if (S_ISDIR (info.st_mode))
        return refused ("it is a folder");
    if (! S_ISREG (info.st_mode))
        return refused ("it is not a plain file");
    // Refuses a file that is already too large before any byte is read; the loop checks again,
    // because the file can change while it is read.
    if (info.st_size < 0 || (std::uint64_t) info.st_size > maxBytes)
        return refused (tooLarge);

    DroppedFileRead result;
    result.bytes.reserve ((std::size_t) info.st_size);
    constexpr std::size_t chunk = 1 << 20;
    for (;;)
    {
        if (cancelled != nullptr && cancelled->load())
            return refused ("the window closed");
        // at never exceeds maxBytes here, since the loop refuses as soon as the size passes it, so
        // maxBytes + 1 - at cannot wrap. With maxBytes of 3 MiB and 3 MiB read, want is 1: a byte
        // received means growth and a refusal, and zero means end of file.
        const auto at = result.bytes.size();
        // One byte past the bound tells a file that grew while it was read.
        const auto want = std::min (chunk, maxBytes + 1 - at);
        // The buffer grows before the read, and afterwards it is cut back to what actually
        // arrived.
        result.bytes.resize (at + want);
        const auto got = ::read (file.fd, result.bytes.data() + at, want);
        if (got < 0)
        {
            if (errno == EINTR)
            {
                // An interrupted read drops the room it added and tries the same chunk again.
                result.bytes.resize (at);
                continue;
            }
            return refused ("it can't be read");
        }
        result.bytes.resize (at + (std::size_t) got);
        // A read of zero bytes is end of file: the bytes so far, all within maxBytes, are returned
        // with an empty refusal.
        if (got == 0)
            break;
        if (result.bytes.size() > maxBytes)
            return refused (tooLarge);
    }
    return result;
   #else
    const juce::File file (path);
    if (file.isDirectory())
        return refused ("it is a folder");
    if (! file.existsAsFile())
        return refused ("it is no longer there");
    // The size is checked before loading so a too-large file is never loaded, and checked again
    // afterwards because the file may have grown.
    if ((std::uint64_t) file.getSize() > maxBytes)
        return refused (tooLarge);
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block) || block.getSize() > maxBytes)
        return refused ("it can't be read");
    const auto* data = static_cast<const std::byte*> (block.getData());
    return { std::vector<std::byte> (data, data + block.getSize()), {} };
   #endif
}

bool serveDroppedFileLater (const DropGrant& grant, CancellableThreads& readers, const juce::String& routePath,
                            juce::WebBrowserComponent::ResourceResponder respond)
{
    // Any other path is left to the caller's other resource provider.
    if (! routePath.startsWith (droppedFileRoute))
        return false;

    // The body of a refusal is the reason's text, typed as droppedFileRefusalType so the page can
    // tell it apart from file bytes.
    const auto refuse = [] (const juce::String& why)
    {
        const auto text = why.toStdString();
        const auto* data = reinterpret_cast<const std::byte*> (text.data());
        return juce::WebBrowserComponent::Resource { std::vector<std::byte> (data, data + text.size()), droppedFileRefusalType };
    };

    // The token is everything after the prefix: "dropped/abc" looks up "abc".
    const auto path = grant.pathFor (routePath.substring ((int) std::strlen (droppedFileRoute)));
    if (! path.has_value())
    {
        respond (refuse ("it is no longer offered"));
        return true;
    }

    // The responder is shared so that the reading task and the refusal below (when no thread
    // starts) both reach the same one.
    auto answer = std::make_shared<juce::WebBrowserComponent::ResourceResponder> (std::move (respond));
    // The path is copied into the task, so a later grant cannot change a read that has already
    // started.
    const bool started = readers.run ([answer, refuse, file = *path] (const std::atomic<bool>& cancelled)
    {
        auto read = readDroppedFile (file, maxDroppedFileBytes, &cancelled);
        if (read.refusal.isNotEmpty())
            (*answer) (refuse (read.refusal));
        else
            (*answer) (juce::WebBrowserComponent::Resource { std::move (read.bytes), "application/octet-stream" });
    });
    if (! started)
        (*answer) (refuse ("too many files are being read"));
    return true;
}
