#include "ServiceSettings.h"
#include "LibraryProxy.h"

#include <iostream>
#include <mutex>

namespace
{
    // The framework's JSON reader recurses once per nesting level; a hostile
    // file must not get to run it out of stack.
    bool nestingWithin (const juce::String& text, int maxDepth)
    {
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
                if (++depth > maxDepth)
                    return false;
            }
            else if (c == '}' || c == ']')
                --depth;
        }
        return true;
    }
}

juce::File getServiceSettingsFile()
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto folder = juce::File::isAbsolutePath (xdg)
                            ? juce::File (xdg)
                            : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return folder.getChildFile ("Ostwen").getChildFile ("Kestrin").getChildFile ("settings.json");
}

juce::String readLibraryAddressSetting (const juce::File& settingsFile, juce::String* refusal)
{
    const auto refuse = [refusal] (const juce::String& why)
    {
        if (refusal != nullptr)
            *refusal = why;
        return juce::String();
    };

    if (! settingsFile.existsAsFile())
        return {};
    if (settingsFile.getSize() > serviceSettingsMaxBytes)
        return refuse ("larger than " + juce::String (serviceSettingsMaxBytes) + " bytes");

    juce::MemoryBlock bytes;
    if (! settingsFile.loadFileAsData (bytes))
        return refuse ("cannot be read");
    if ((juce::int64) bytes.getSize() > serviceSettingsMaxBytes)
        return refuse ("larger than " + juce::String (serviceSettingsMaxBytes) + " bytes");

    // Editors on some systems start a UTF-8 file with a byte-order mark.
    const auto* data = static_cast<const char*> (bytes.getData());
    auto size = (int) bytes.getSize();
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data))
    {
        data += 3;
        size -= 3;
    }

    if (! juce::CharPointer_UTF8::isValidString (data, size))
        return refuse ("not UTF-8 text");

    const auto text = juce::String::fromUTF8 (data, size);
    if (! nestingWithin (text, serviceSettingsMaxDepth))
        return refuse ("nested deeper than " + juce::String (serviceSettingsMaxDepth) + " levels");

    juce::var parsed;
    if (juce::JSON::parse (text, parsed).failed() || ! parsed.isObject())
        return refuse ("not a JSON object");

    const auto value = parsed.getProperty ("libraryUrl", {});
    if (value.isVoid())
        return {};
    if (! value.isString())
        return refuse ("\"libraryUrl\" is not text");
    return value.toString();
}

juce::String whyLibraryAddressRefused (const juce::String& address)
{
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
    if (refusal.isNotEmpty())
    {
        note (settingsFile.getFullPathName() + ": refused: " + refusal);
        return {};
    }
    if (fromFile.isEmpty())
        return {};

    const auto base = checkLibraryBaseAddress (fromFile);
    if (base.isEmpty())
        note (settingsFile.getFullPathName() + ": refused \"" + fromFile + "\": " + whyLibraryAddressRefused (fromFile));
    return base;
}

juce::String getServiceBaseAddress()
{
    // Read on every request: the same refusal is written once, not per request.
    static std::mutex reportedMutex;
    static juce::StringArray reported;
    const auto report = [] (const juce::String& line)
    {
        const std::lock_guard<std::mutex> lock (reportedMutex);
        if (reported.contains (line))
            return;
        reported.add (line);
        std::cerr << "Kestrin library service: " << line << std::endl;
    };

    return resolveLibraryBaseAddress (juce::SystemStats::getEnvironmentVariable (libraryAddressVariable, {}),
                                      getServiceSettingsFile(), report);
}
