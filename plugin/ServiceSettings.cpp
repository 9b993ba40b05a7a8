/*
 * Decides the library service's base address. A non-empty environment variable is tried first,
 * then the "libraryUrl" field of a JSON settings file, and each value goes through
 * checkLibraryBaseAddress. readSettingsBytes fetches the file under a size cap, and
 * readLibraryAddressSetting checks its encoding, nesting and shape before parsing.
 * resolveLibraryBaseAddress reports each refusal through a callback and yields an empty address.
 * getServiceBaseAddress runs this on every call and sends each distinct report line to stderr only
 * once per process.
 */
#include "ServiceSettings.h"
#include "LibraryProxy.h"

#include <iostream>
#include <mutex>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    // The framework's JSON reader recurses once per nesting level; a hostile
    // file must not get to run it out of stack.
    bool nestingWithin (const juce::String& text, int maxDepth)
    {
        // Only brackets outside strings count. The escape flag keeps a \" inside a string from
        // ending it, so {"a":"[[\"]"} peaks at depth 1.
        int depth = 0;
        bool inString = false;
        bool escaped = false;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (inString)
            {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            }
            else if (c == '"')
                inString = true;
            else if (c == '{' || c == '[')
            {
                // Fails as soon as the depth goes past the limit: with a limit of 2, {"a":[1]}
                // passes but [[[1]]] is refused at its third bracket.
                if (++depth > maxDepth)
                    return false;
            }
            else if (c == '}' || c == ']')
                --depth;
        }
        return true;
    }

    // missing means no file and no refusal; refused always comes with a reason in why; read means
    // the bytes are filled.
    enum class SettingsRead { missing, read, refused };

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    juce::String describeFileType (mode_t mode)
    {
        if (S_ISDIR (mode))  return "a folder";
        if (S_ISFIFO (mode)) return "a named pipe";
        if (S_ISCHR (mode) || S_ISBLK (mode)) return "a device";
        if (S_ISSOCK (mode)) return "a socket";
        return "not a plain file";
    }

    // Reads the settings file only when it is a regular file. It is read on
    // the message thread while the editor is built: a named pipe or a device
    // there must be refused at once, never opened to wait on, so the type is
    // checked on the descriptor opened without blocking, not on the path.
    SettingsRead readSettingsBytes (const juce::File& file, juce::MemoryBlock& bytes, juce::String& why)
    {
        const auto path = file.getFullPathName();
        // lstat on the path, so a link to nothing still counts as present and is refused with a
        // reason below. A path that lstat cannot see counts as missing.
        struct stat linkInfo {};
        if (::lstat (path.toRawUTF8(), &linkInfo) != 0)
            return SettingsRead::missing;

        // O_NONBLOCK makes opening a pipe that has no writer return at once, and O_NOCTTY keeps a
        // terminal from becoming the process's controlling terminal.
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
        {
            const int error = errno;
            // A dangling link gets its own message; any other open failure reports the system's
            // error text.
            why = S_ISLNK (linkInfo.st_mode) && error == ENOENT ? juce::String ("a link to nothing")
                                                                : "cannot be read (" + juce::String (std::strerror (error)) + ")";
            return SettingsRead::refused;
        }

        // fstat checks the file that was actually opened, not whatever the path names now.
        struct stat info {};
        auto result = SettingsRead::refused;
        if (::fstat (fd, &info) != 0)
            why = "cannot be read (" + juce::String (std::strerror (errno)) + ")";
        else if (! S_ISREG (info.st_mode))
            why = describeFileType (info.st_mode) + ", not a plain file";
        else
        {
            // One byte more than allowed tells the caller the file is too large.
            bytes.setSize ((size_t) serviceSettingsMaxBytes + 1);
            // Reads until the buffer is full or the file ends, retrying calls cut short by a
            // signal. With room for limit + 1 bytes, a file exactly at the limit reads whole, and
            // a larger one stops at limit + 1, which the caller refuses.
            size_t got = 0;
            while (got < bytes.getSize())
            {
                const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + got, bytes.getSize() - got);
                if (n > 0)
                    got += (size_t) n;
                else if (n < 0 && errno == EINTR)
                    continue;
                else
                {
                    // A read of zero is the normal end of the file; only a negative result records
                    // an error.
                    if (n < 0)
                        why = "cannot be read (" + juce::String (std::strerror (errno)) + ")";
                    break;
                }
            }
            bytes.setSize (got);
            // Bytes read before an error are kept in the block, but the result stays refused.
            if (why.isEmpty())
                result = SettingsRead::read;
        }
        ::close (fd);
        return result;
    }
#else
    // Elsewhere the size is checked before loading, so an oversized file is refused without being
    // read.
    SettingsRead readSettingsBytes (const juce::File& file, juce::MemoryBlock& bytes, juce::String& why)
    {
        if (! file.exists())
            return SettingsRead::missing;
        if (! file.existsAsFile())
        {
            why = "a folder, not a plain file";
            return SettingsRead::refused;
        }
        if (file.getSize() > serviceSettingsMaxBytes)
        {
            why = "larger than " + juce::String (serviceSettingsMaxBytes) + " bytes";
            return SettingsRead::refused;
        }
        if (! file.loadFileAsData (bytes))
        {
            why = "cannot be read";
            return SettingsRead::refused;
        }
        return SettingsRead::read;
    }
#endif
}

juce::File getServiceSettingsFile()
{
    // The variable is used only when it holds an absolute path: "/tmp/cfg" gives
    // /tmp/cfg/Ostwen/Kestrin/settings.json, while an empty or relative value falls back to the
    // user's application data folder.
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto folder = juce::File::isAbsolutePath (xdg)
                            ? juce::File (xdg)
                            : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return folder.getChildFile ("Ostwen").getChildFile ("Kestrin").getChildFile ("settings.json");
}

juce::String readLibraryAddressSetting (const juce::File& settingsFile, juce::String* refusal)
{
    // Returns an empty address, storing the reason only when the caller asked for one.
    const auto refuse = [refusal] (const juce::String& why)
    {
        if (refusal != nullptr)
            *refusal = why;
        return juce::String();
    };

    juce::MemoryBlock bytes;
    juce::String why;
    switch (readSettingsBytes (settingsFile, bytes, why))
    {
        // An absent file is no setting at all, so nothing is reported.
        case SettingsRead::missing: return {};
        case SettingsRead::refused: return refuse (why);
        case SettingsRead::read: break;
    }
    // Catches the extra byte that the POSIX reader reads from a file over the cap.
    if ((juce::int64) bytes.getSize() > serviceSettingsMaxBytes)
        return refuse ("larger than " + juce::String (serviceSettingsMaxBytes) + " bytes");

    // Editors on some systems start a UTF-8 file with a byte-order mark.
    const auto* data = static_cast<const char*> (bytes.getData());
    auto size = (int) bytes.getSize();
    // The byte-order mark is dropped before validation, so only the text after it must be UTF-8.
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data))
    {
        data += 3;
        size -= 3;
    }

    if (! juce::CharPointer_UTF8::isValidString (data, size))
        return refuse ("not UTF-8 text");

    const auto text = juce::String::fromUTF8 (data, size);
    // Checked before parsing, so the parser never sees text nested beyond the limit.
    if (! nestingWithin (text, serviceSettingsMaxDepth))
        return refuse ("nested deeper than " + juce::String (serviceSettingsMaxDepth) + " levels");

    juce::var parsed;
    // The top level must be an object: a valid array or number is refused too.
    if (juce::JSON::parse (text, parsed).failed() || ! parsed.isObject())
        return refuse ("not a JSON object");

    const auto value = parsed.getProperty ("libraryUrl", {});
    // A missing key means no setting; a key with a non-text value, such as "libraryUrl": 5, is
    // refused.
    if (value.isVoid())
        return {};
    if (! value.isString())
        return refuse ("\"libraryUrl\" is not text");
    return value.toString();
}

juce::String whyLibraryAddressRefused (const juce::String& address)
{
    // Empty when the address is accepted; any rejection gets the same message, whatever the cause.
    if (checkLibraryBaseAddress (address).isNotEmpty())
        return {};
    return "the address must be https://, or http:// on 127.0.0.1, localhost or [::1], "
           "without user name, query, fragment or odd characters";
}

juce::String resolveLibraryBaseAddress (const juce::String& environmentValue, const juce::File& settingsFile,
                                        const std::function<void (const juce::String&)>& report)
{
    const auto note = [&report] (const juce::String& line)
    {
        if (report)
            report (line);
    };

    // A valid environment value wins without the file being read at all. A refused one is
    // reported, and the file is tried next.
    if (environmentValue.isNotEmpty())
    {
        const auto base = checkLibraryBaseAddress (environmentValue);
        if (base.isNotEmpty())
            return base;
        note (juce::String (libraryAddressVariable) + ": refused \"" + environmentValue + "\": "
              + whyLibraryAddressRefused (environmentValue));
    }

    juce::String refusal;
    const auto fromFile = readLibraryAddressSetting (settingsFile, &refusal);
    // A refused file yields no address, even when the environment value was also refused.
    if (refusal.isNotEmpty())
    {
        note (settingsFile.getFullPathName() + ": refused: " + refusal);
        return {};
    }
    if (fromFile.isEmpty())
        return {};

    const auto base = checkLibraryBaseAddress (fromFile);
    // An unusable address from the file is reported and yields empty.
    if (base.isEmpty())
        note (settingsFile.getFullPathName() + ": refused \"" + fromFile + "\": " + whyLibraryAddressRefused (fromFile));
    return base;
}

juce::String getServiceBaseAddress()
{
    // Read on every request: the same refusal is written once, not per request.
    static std::mutex reportedMutex;
    // Grows with each distinct line and is kept for the life of the process. The mutex stops two
    // threads from both adding and printing the same line.
    static juce::StringArray reported;
    const auto report = [] (const juce::String& line)
    {
        const std::lock_guard<std::mutex> lock (reportedMutex);
        if (reported.contains (line))
            return;
        reported.add (line);
        std::cerr << "Kestrin library service: " << line << std::endl;
    };

    // The environment and the file are read again on every call, so a change takes effect on the
    // next request.
    return resolveLibraryBaseAddress (juce::SystemStats::getEnvironmentVariable (libraryAddressVariable, {}),
                                      getServiceSettingsFile(), report);
}
