/*
 * Checks and builds the addresses of the library service and fetches from it with curl, so the
 * page's requests reach the service only through checked addresses. checkLibraryBaseAddress turns
 * a configured address into a base ending in "/", and buildLibraryAddress appends a "corvelapi/"
 * route and query to such a base. fetchLibraryResource then gets the result one hop at a time
 * through getOnce, and passes each redirect through nextLibraryHop so every hop is checked again.
 * All hops share one deadline and one size cap. LibraryFetcher runs these fetches as cancellable
 * jobs and answers every request exactly once, with the resource or with nothing.
 */
#include "LibraryProxy.h"
#include "ServiceSettings.h"

#include <curl/curl.h>

namespace
{
    // Rejects control characters, the space, DEL and anything beyond ASCII; an empty string
    // passes.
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

        // Lower-cased so that "%2E" is caught as well as "%2e".
        const auto lower = path.toLowerCase();
        for (const char* encoded : { "%2e", "%2f", "%5c", "%00", "%25", "%40", "%3a" })
            if (lower.contains (encoded))
                return false;

        juce::StringArray segments;
        // An empty segment is allowed only last, so "loops/" passes while "a//b" and a leading "/"
        // fail.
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
        // "%" is refused so the host cannot carry encoded characters.
        if (authority.isEmpty() || ! isPlainAscii (authority) || authority.containsAnyOf ("@\\?#%/"))
            return std::nullopt;

        // Host and optional port; an IPv6 literal keeps its brackets.
        juce::String port;
        bool hasPort = false;
        // "[::1]:8080" gives host "[::1]" and port "8080"; a missing "]" or text after it that
        // does not begin with ":" fails.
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
            // "h:80" gives host "h" and port "80"; "h:" fails as an empty port, and "h:1:2" fails
            // the digit check.
            hasPort = authority.containsChar (':');
            parts.host = authority.upToFirstOccurrenceOf (":", false, false);
            port = authority.fromFirstOccurrenceOf (":", false, false);
        }

        if (parts.host.isEmpty() || (hasPort && port.isEmpty()))
            return std::nullopt;
        // The length is checked before getIntValue, so a long run of digits cannot overflow the
        // conversion; "65536" fails and "0" passes.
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
    // The fragment is dropped before resolving. A colon counts as a scheme only before any "/" or
    // "?", so "a/b:c" stays relative.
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

namespace
{
    // One hop's transfer: what came back, and how it ended.
    struct HopResult
    {
        // brokenOff means a status line arrived but the body was cut short; the caller serves what
        // arrived just as for complete.
        enum class End { complete, brokenOff, failed };
        End end = End::failed;
        long status = 0;
        juce::String location;
        juce::MemoryBlock body;
    };

    struct HopState
    {
        std::size_t cap = 0;
        bool overCap = false;
        juce::String location;
        juce::MemoryBlock body;
    };

    // Returning 0 instead of the bytes offered makes curl abort the transfer. overCap records that
    // the abort was ours, so getOnce reports failed rather than brokenOff. Example: with cap 1000
    // and 900 held, a 200-byte piece stops the transfer.
    size_t onBody (char* data, size_t size, size_t count, void* user)
    {
        auto& state = *static_cast<HopState*> (user);
        const auto bytes = size * count;
        if (state.body.getSize() + bytes > state.cap)
        {
            state.overCap = true;
            return 0; // ends the transfer
        }
        state.body.append (data, bytes);
        return bytes;
    }

    size_t onHeader (char* data, size_t size, size_t count, void* user)
    {
        auto& state = *static_cast<HopState*> (user);
        const auto bytes = size * count;
        // curl hands one header line per call; at most 8192 bytes of it are read.
        const auto line = juce::String::fromUTF8 (data, (int) juce::jmin (bytes, (size_t) 8192));
        if (line.startsWithIgnoreCase ("HTTP/"))
            state.location = {}; // a new response (after "100 Continue", say)
        else if (line.startsWithIgnoreCase ("location:"))
            state.location = line.fromFirstOccurrenceOf (":", false, false).trim();
        return bytes;
    }

    // One GET without following redirects, bounded by the deadline and the
    // cap, given up when cancelled turns true. Runs curl's multi interface in
    // short waits so that cancelling takes effect within pollMs.
    HopResult getOnce (const juce::String& address, std::size_t cap, int connectTimeoutMs,
                       juce::uint32 deadline, const std::atomic<bool>* cancelled)
    {
        HopResult result;
        const auto now = juce::Time::getMillisecondCounter();
        // The deadline is shared by every hop, so each hop is given only the time that remains;
        // this early return also keeps deadline - now from wrapping.
        if (now >= deadline)
            return result;

        std::unique_ptr<CURL, decltype (&curl_easy_cleanup)> easy (curl_easy_init(), curl_easy_cleanup);
        std::unique_ptr<CURLM, decltype (&curl_multi_cleanup)> multi (curl_multi_init(), curl_multi_cleanup);
        if (easy == nullptr || multi == nullptr)
            return result;

        HopState state;
        state.cap = cap;
        auto* e = easy.get();
        // The connect timeout is rounded up to whole seconds, at least 1: 2500 ms gives 3 s and 0
        // gives 1 s.
        const auto stallSeconds = juce::jmax (1L, (long) (connectTimeoutMs + 999) / 1000);
        // Redirects are not followed by curl, so they come back here. MAXFILESIZE refuses a body
        // whose announced size is over the cap before it arrives, and NOSIGNAL keeps curl's
        // timeouts from using signals on worker threads.
        const bool configured =
            curl_easy_setopt (e, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK
            && curl_easy_setopt (e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
            && curl_easy_setopt (e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
            && curl_easy_setopt (e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
            && curl_easy_setopt (e, CURLOPT_CONNECTTIMEOUT_MS, (long) connectTimeoutMs) == CURLE_OK
            && curl_easy_setopt (e, CURLOPT_TIMEOUT_MS, (long) (deadline - now)) == CURLE_OK
            // Waiting for the answer, or for more of it, is bounded as connecting is.
            && curl_easy_setopt (e, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK
            && curl_easy_setopt (e, CURLOPT_LOW_SPEED_TIME, stallSeconds) == CURLE_OK
            && curl_easy_setopt (e, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) cap) == CURLE_OK
            && curl_easy_setopt (e, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK
            && curl_easy_setopt (e, CURLOPT_WRITEDATA, &state) == CURLE_OK
            && curl_easy_setopt (e, CURLOPT_HEADERFUNCTION, onHeader) == CURLE_OK
            && curl_easy_setopt (e, CURLOPT_HEADERDATA, &state) == CURLE_OK
            && curl_multi_add_handle (multi.get(), e) == CURLM_OK;
        if (! configured)
            return result;

        int running = 1;
        // Each wait lasts at most pollMs, so a cancel is noticed within that time; a cancelled hop
        // returns the failed result.
        while (running > 0)
        {
            if (cancelled != nullptr && cancelled->load())
            {
                curl_multi_remove_handle (multi.get(), e);
                return result;
            }
            if (curl_multi_perform (multi.get(), &running) != CURLM_OK)
                break;
            if (running > 0)
                curl_multi_poll (multi.get(), nullptr, 0, LibraryFetcher::pollMs, nullptr);
        }

        // Stays CURLE_FAILED_INIT when curl reported no completion, and that ends as failed.
        CURLcode code = CURLE_FAILED_INIT;
        int left = 0;
        while (auto* message = curl_multi_info_read (multi.get(), &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == e)
                code = message->data.result;
        curl_multi_remove_handle (multi.get(), e);

        curl_easy_getinfo (e, CURLINFO_RESPONSE_CODE, &result.status);
        result.location = state.location;
        result.body = std::move (state.body);

        if (code == CURLE_OK)
            result.end = HopResult::End::complete;
        else if (! state.overCap && result.status > 0
                 && (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR))
            result.end = HopResult::End::brokenOff; // the connection went after the answer began
        return result;
    }
}

bool isLibraryAudioRoute (const juce::String& routePath)
{
    return routePath.contains ("preview-audio")
        || routePath.startsWith ("corvelapi/plugin/starterloops/audio/")
        || routePath.startsWith ("corvelapi/plugin/oneshots/audio/");
}

std::optional<juce::WebBrowserComponent::Resource> fetchLibraryResource (const juce::String& base,
                                                                         const juce::String& routePath,
                                                                         const juce::String& query,
                                                                         const LibraryLimits& limits,
                                                                         const std::atomic<bool>* cancelled)
{
    const auto address = buildLibraryAddress (base, routePath, query);
    if (address.isEmpty())
        return std::nullopt;

    // Only the previews are labelled audio; the other audio files reach the
    // page as bytes under the JSON label, but all of them take the audio cap.
    const bool audio = routePath.contains ("preview-audio");
    const auto cap = isLibraryAudioRoute (routePath) ? limits.maxAudioBytes : limits.maxJsonBytes;
    // A negative timeout counts as 0, which makes the first getOnce return failed at once.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, limits.requestTimeoutMs);

    // Redirects are followed here, one hop at a time, so that every hop is
    // checked as the first one was. Addresses are not parsed: the query
    // reaches the service exactly as the page sent it.
    auto current = address;
    // With a limit of N, the responses of hops 0 to N-1 may redirect; a redirect at hop N ends the
    // fetch.
    for (int hop = 0;; ++hop)
    {
        auto answer = getOnce (current, cap, limits.connectTimeoutMs, deadline, cancelled);
        if (answer.end == HopResult::End::failed)
            return std::nullopt;

        // A redirect status without a Location is served as its body. Any other status, 404 or 500
        // included, is served the same way.
        if (isRedirectStatus ((int) answer.status) && answer.location.isNotEmpty())
        {
            if (hop == libraryMaxRedirects)
                return std::nullopt;
            current = nextLibraryHop (current, answer.location);
            if (current.isEmpty())
                return std::nullopt;
            continue;
        }

        const auto* bytes = static_cast<const std::byte*> (answer.body.getData());
        return juce::WebBrowserComponent::Resource {
            std::vector<std::byte> (bytes, bytes + answer.body.getSize()),
            audio ? "audio/mpeg" : "application/json"
        };
    }
}

LibraryFetcher::LibraryFetcher (LibraryLimits l, int maxRequests)
    : limits (l), threads (maxRequests)
{
}

LibraryFetcher::~LibraryFetcher()
{
    // Cancels every job, so each running hop gives up within pollMs.
    cancelAll();
}

void LibraryFetcher::fetch (const juce::String& base, const juce::String& routePath, const juce::String& query, Done done)
{
    // Shared, so that the answer still goes out when no thread takes the job.
    auto answer = std::make_shared<Done> (std::move (done));
    // limits are copied into the job, so the job never reads the fetcher. done runs on the thread
    // that runs the job, or here when no job starts. A job cancelled after its fetch ended still
    // answers nothing.
    const bool started = threads.run ([answer, base, routePath, query, l = limits] (const std::atomic<bool>& cancelled)
    {
        auto resource = fetchLibraryResource (base, routePath, query, l, &cancelled);
        (*answer) (cancelled.load() ? std::nullopt : std::move (resource));
    });
    if (! started)
        (*answer) (std::nullopt);
}

void LibraryFetcher::cancelAll()
{
    threads.cancelAll();
}

int LibraryFetcher::getInFlight() const
{
    return threads.getRunning();
}
