#include "ServiceSettings.h"
#include "LibraryProxy.h"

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

juce::String readLibraryAddressSetting (const juce::File& settingsFile)
{
    if (! settingsFile.existsAsFile() || settingsFile.getSize() > serviceSettingsMaxBytes)
        return {};

    juce::MemoryBlock bytes;
    if (! settingsFile.loadFileAsData (bytes) || (juce::int64) bytes.getSize() > serviceSettingsMaxBytes)
        return {};
    if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()))
        return {};

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    if (! nestingWithin (text, serviceSettingsMaxDepth))
        return {};

    juce::var parsed;
    if (juce::JSON::parse (text, parsed).failed() || ! parsed.isObject())
        return {};

    const auto value = parsed.getProperty ("libraryUrl", {});
    return value.isString() ? value.toString() : juce::String();
}

juce::String resolveLibraryBaseAddress (const juce::String& environmentValue, const juce::File& settingsFile)
{
    if (environmentValue.isNotEmpty())
        return checkLibraryBaseAddress (environmentValue);
    return checkLibraryBaseAddress (readLibraryAddressSetting (settingsFile));
}

juce::String getServiceBaseAddress()
{
    return resolveLibraryBaseAddress (juce::SystemStats::getEnvironmentVariable (libraryAddressVariable, {}),
                                      getServiceSettingsFile());
}
