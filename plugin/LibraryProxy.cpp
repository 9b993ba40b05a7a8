#include "LibraryProxy.h"
#include "ServiceSettings.h"

namespace
{
    bool isPlainAscii (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (c <= 0x20 || c >= 0x7f)
                return false;
        }
        return true;
    }

    bool isLoopbackHost (const juce::String& host)
    {
        return host == "127.0.0.1" || host.equalsIgnoreCase ("localhost") || host == "[::1]";
    }

    // A path (base path or forwarded rest) that stays where it is put: no
    // empty, "." or ".." segment, no backslash, no user information or scheme,
    // and no encoded separators or dots that the service might decode into one.
    bool isContainedPath (const juce::String& path)
    {
        if (! isPlainAscii (path) || path.containsAnyOf ("\\@:#?"))
            return false;

        const auto lower = path.toLowerCase();
        for (const char* encoded : { "%2e", "%2f", "%5c", "%00", "%25", "%40", "%3a" })
            if (lower.contains (encoded))
                return false;

        juce::StringArray segments;
        segments.addTokens (path, "/", {});
        for (int i = 0; i < segments.size(); ++i)
        {
            const auto& s = segments[i];
            const bool last = i == segments.size() - 1;
            if ((s.isEmpty() && ! last) || s == "." || s == "..")
                return false;
        }
        return true;
    }
}

juce::String checkLibraryBaseAddress (const juce::String& address)
{
    const auto text = address.trim();
    const auto lower = text.toLowerCase();

    bool secure = false;
    juce::String rest;
    if (lower.startsWith ("https://"))
    {
        secure = true;
        rest = text.substring (8);
    }
    else if (lower.startsWith ("http://"))
    {
        rest = text.substring (7);
    }
    else
    {
        return {};
    }

    const int slash = rest.indexOfChar ('/');
    const auto authority = slash >= 0 ? rest.substring (0, slash) : rest;
    const auto path = slash >= 0 ? rest.substring (slash + 1) : juce::String();

    if (authority.isEmpty() || ! isPlainAscii (authority) || authority.containsAnyOf ("@\\?#%/"))
        return {};

    // Host and optional port; an IPv6 literal keeps its brackets.
    juce::String host = authority;
    juce::String port;
    if (authority.startsWithChar ('['))
    {
        const int close = authority.indexOfChar (']');
        if (close < 0)
            return {};
        host = authority.substring (0, close + 1);
        const auto after = authority.substring (close + 1);
        if (after.isNotEmpty())
        {
            if (! after.startsWithChar (':'))
                return {};
            port = after.substring (1);
        }
    }
    else if (authority.containsChar (':'))
    {
        host = authority.upToFirstOccurrenceOf (":", false, false);
        port = authority.fromFirstOccurrenceOf (":", false, false);
    }

    if (host.isEmpty() || (authority.containsChar (':') && ! authority.startsWithChar ('[') && port.isEmpty()))
        return {};
    if (port.isNotEmpty() && (! port.containsOnly ("0123456789") || port.length() > 5 || port.getIntValue() > 65535))
        return {};
    if (! secure && ! isLoopbackHost (host))
        return {};
    if (path.isNotEmpty() && ! isContainedPath (path))
        return {};

    auto result = (secure ? juce::String ("https://") : juce::String ("http://")) + authority + "/" + path;
    if (! result.endsWithChar ('/'))
        result << "/";
    return result;
}

juce::String getLibraryBaseAddress()
{
    return getServiceBaseAddress();
}

juce::String buildLibraryAddress (const juce::String& base, const juce::String& routePath, const juce::String& query)
{
    static const juce::String prefix ("corvelapi/");
    if (base.isEmpty() || ! routePath.startsWith (prefix))
        return {};

    const auto rest = routePath.substring (prefix.length());
    if (rest.isNotEmpty() && ! isContainedPath (rest))
        return {};
    if (query.isNotEmpty() && (! isPlainAscii (query) || query.containsChar ('#')))
        return {};

    auto address = base + rest;
    if (query.isNotEmpty())
        address << "?" << query;
    else if (routePath == "corvelapi/releases")
        address << "?limit=200";
    return address;
}

std::optional<juce::WebBrowserComponent::Resource> fetchLibraryResource (const juce::String& base,
                                                                         const juce::String& routePath,
                                                                         const juce::String& query)
{
    const auto address = buildLibraryAddress (base, routePath, query);
    if (address.isEmpty())
        return std::nullopt;

    // Not parsed: the query reaches the service exactly as the page sent it.
    const auto url = juce::URL::createWithoutParsing (address);
    auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                             .withConnectionTimeoutMs (libraryTimeoutMs)
                                             .withNumRedirectsToFollow (libraryMaxRedirects));
    if (stream == nullptr)
        return std::nullopt;

    juce::MemoryBlock body;
    stream->readIntoMemoryBlock (body);

    const auto* bytes = static_cast<const std::byte*> (body.getData());
    return juce::WebBrowserComponent::Resource {
        std::vector<std::byte> (bytes, bytes + body.getSize()),
        routePath.contains ("preview-audio") ? "audio/mpeg" : "application/json"
    };
}
