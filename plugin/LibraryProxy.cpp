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

    struct AddressParts
    {
        bool secure = false;
        juce::String authority; // host and port as written
        juce::String host;
        juce::String rest;      // everything after the authority's closing "/" (path and query)
    };

    // Splits an http or https address; nothing when its scheme or authority is
    // unusable (user information, non-ASCII, a bad port).
    std::optional<AddressParts> splitAddress (const juce::String& text)
    {
        AddressParts parts;
        const auto lower = text.toLowerCase();
        juce::String afterScheme;
        if (lower.startsWith ("https://"))
        {
            parts.secure = true;
            afterScheme = text.substring (8);
        }
        else if (lower.startsWith ("http://"))
        {
            afterScheme = text.substring (7);
        }
        else
        {
            return std::nullopt;
        }

        const int end = afterScheme.indexOfAnyOf ("/?#");
        parts.authority = end >= 0 ? afterScheme.substring (0, end) : afterScheme;
        parts.rest = end >= 0 ? afterScheme.substring (end) : juce::String();
        if (parts.rest.startsWithChar ('/'))
            parts.rest = parts.rest.substring (1);

        const auto& authority = parts.authority;
        if (authority.isEmpty() || ! isPlainAscii (authority) || authority.containsAnyOf ("@\\?#%/"))
            return std::nullopt;

        // Host and optional port; an IPv6 literal keeps its brackets.
        juce::String port;
        bool hasPort = false;
        if (authority.startsWithChar ('['))
        {
            const int close = authority.indexOfChar (']');
            if (close < 0)
                return std::nullopt;
            parts.host = authority.substring (0, close + 1);
            const auto after = authority.substring (close + 1);
            if (after.isNotEmpty())
            {
                if (! after.startsWithChar (':'))
                    return std::nullopt;
                hasPort = true;
                port = after.substring (1);
            }
        }
        else
        {
            hasPort = authority.containsChar (':');
            parts.host = authority.upToFirstOccurrenceOf (":", false, false);
            port = authority.fromFirstOccurrenceOf (":", false, false);
        }

        if (parts.host.isEmpty() || (hasPort && port.isEmpty()))
            return std::nullopt;
        if (port.isNotEmpty() && (! port.containsOnly ("0123456789") || port.length() > 5 || port.getIntValue() > 65535))
            return std::nullopt;
        return parts;
    }

    bool isRedirectStatus (int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }
}

juce::String checkLibraryBaseAddress (const juce::String& address)
{
    const auto parts = splitAddress (address.trim());
    if (! parts.has_value() || parts->rest.containsAnyOf ("?#"))
        return {};
    if (! parts->secure && ! isLoopbackHost (parts->host))
        return {};
    const auto& path = parts->rest;
    if (path.isNotEmpty() && ! isContainedPath (path))
        return {};

    auto result = (parts->secure ? juce::String ("https://") : juce::String ("http://")) + parts->authority + "/" + path;
    if (! result.endsWithChar ('/'))
        result << "/";
    return result;
}

juce::String nextLibraryHop (const juce::String& from, const juce::String& location)
{
    const auto current = splitAddress (from);
    auto target = location.trim().upToFirstOccurrenceOf ("#", false, false);
    if (! current.has_value() || target.isEmpty() || ! isPlainAscii (target))
        return {};

    const auto scheme = current->secure ? juce::String ("https:") : juce::String ("http:");
    const auto colon = target.indexOfChar (':');
    const auto firstSeparator = target.indexOfAnyOf ("/?");
    const bool hasScheme = colon > 0 && (firstSeparator < 0 || colon < firstSeparator);

    if (hasScheme)
        ; // absolute: checked below
    else if (target.startsWith ("//"))
        target = scheme + target;
    else if (target.startsWithChar ('/'))
        target = scheme + "//" + current->authority + target;
    else
    {
        const auto path = current->rest.upToFirstOccurrenceOf ("?", false, false);
        const auto directory = path.containsChar ('/') ? path.upToLastOccurrenceOf ("/", true, false) : juce::String();
        target = scheme + "//" + current->authority + "/" + (target.startsWithChar ('?') ? path : directory) + target;
    }

    const auto next = splitAddress (target);
    if (! next.has_value())
        return {};

    // Never from https down to http, and plain http only between loopback addresses.
    if (! next->secure && (current->secure || ! isLoopbackHost (current->host) || ! isLoopbackHost (next->host)))
        return {};

    return target;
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

    // Redirects are followed here, one hop at a time, so that every hop is
    // checked as the first one was. Addresses are not parsed: the query
    // reaches the service exactly as the page sent it.
    auto current = address;
    std::unique_ptr<juce::InputStream> stream;
    for (int hop = 0;; ++hop)
    {
        int status = 0;
        juce::StringPairArray headers;
        stream = juce::URL::createWithoutParsing (current).createInputStream (
            juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                .withConnectionTimeoutMs (libraryTimeoutMs)
                .withNumRedirectsToFollow (0)
                .withStatusCode (&status)
                .withResponseHeaders (&headers));
        if (stream == nullptr)
            return std::nullopt;

        const auto location = headers.getValue ("Location", {});
        if (! isRedirectStatus (status) || location.isEmpty())
            break;
        if (hop == libraryMaxRedirects)
            return std::nullopt;

        current = nextLibraryHop (current, location);
        if (current.isEmpty())
            return std::nullopt;
    }

    juce::MemoryBlock body;
    stream->readIntoMemoryBlock (body);

    const auto* bytes = static_cast<const std::byte*> (body.getData());
    return juce::WebBrowserComponent::Resource {
        std::vector<std::byte> (bytes, bytes + body.getSize()),
        routePath.contains ("preview-audio") ? "audio/mpeg" : "application/json"
    };
}
