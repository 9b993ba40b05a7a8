#include <gtest/gtest.h>

#include "LibraryProxy.h"
#include "support/LocalHttpServer.h"

namespace
{
std::string bodyOf (const juce::WebBrowserComponent::Resource& r)
{
    return std::string (reinterpret_cast<const char*> (r.data.data()), r.data.size());
}
} // namespace

TEST (LibraryProxy, RedirectTargetsAreCheckedLikeTheFirstAddress)
{
    struct Case { const char* from; const char* location; const char* next; };
    const Case cases[] {
        { "https://lib.example.com/api/releases?x=1", "https://cdn.example.net/a.mp3?sig=1", "https://cdn.example.net/a.mp3?sig=1" },
        { "https://lib.example.com/api/releases?x=1", "/other/path", "https://lib.example.com/other/path" },
        { "https://lib.example.com/api/releases?x=1", "next?y=2", "https://lib.example.com/api/next?y=2" },
        { "https://lib.example.com/api/releases?x=1", "?page=2", "https://lib.example.com/api/releases?page=2" },
        { "https://lib.example.com/api/releases?x=1", "//cdn.example.net/x", "https://cdn.example.net/x" },
        { "https://lib.example.com/api/releases?x=1", " HTTPS://cdn.example.net/x#part ", "HTTPS://cdn.example.net/x" },
        { "http://127.0.0.1:8787/releases", "http://localhost:9000/x", "http://localhost:9000/x" },
        { "http://127.0.0.1:8787/releases", "/x", "http://127.0.0.1:8787/x" },
        { "http://127.0.0.1:8787/releases", "https://lib.example.com/x", "https://lib.example.com/x" },
        // Refused: down to plain http, plain http off loopback, other schemes,
        // user information, bad ports, text that is not plain ASCII, nothing.
        { "https://lib.example.com/api/releases", "http://lib.example.com/x", "" },
        { "https://lib.example.com/api/releases", "http://127.0.0.1:8787/x", "" },
        { "https://lib.example.com/api/releases", "//127.0.0.1:8787/x", "https://127.0.0.1:8787/x" },
        { "http://127.0.0.1:8787/releases", "http://lib.example.com/x", "" },
        { "http://127.0.0.1:8787/releases", "//lib.example.com/x", "" },
        { "https://lib.example.com/api/releases", "ftp://lib.example.com/x", "" },
        { "https://lib.example.com/api/releases", "file:///etc/passwd", "" },
        { "https://lib.example.com/api/releases", "javascript:alert(1)", "" },
        { "https://lib.example.com/api/releases", "https://user@evil.example/", "" },
        { "https://lib.example.com/api/releases", "https://evil.example:99999/", "" },
        { "https://lib.example.com/api/releases", "https://evil example/", "" },
        { "https://lib.example.com/api/releases", "https://lib.example.com/\xc3\xa9", "" },
        { "https://lib.example.com/api/releases", "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (nextLibraryHop (c.from, juce::String::fromUTF8 (c.location)), juce::String (c.next)) << c.from << " -> " << c.location;
}

// A service that redirects: hops the proxy would have asked for itself are
// followed (up to the limit), any other hop ends the request without an answer.
TEST (LibraryProxy, FollowsOnlyRedirectsItWouldHaveAskedForItself)
{
    // 127.0.0.2 reaches this machine but is not one of the loopback names the
    // proxy accepts for plain http, so it stands in for a plain-http host elsewhere.
    LocalHttpServer elsewhere ([] (const juce::String& target) { return LocalHttpServer::Reply { 200, "elsewhere " + target.toStdString() }; },
                               "127.0.0.2");
    LocalHttpServer other ([] (const juce::String& target) { return LocalHttpServer::Reply { 200, "other " + target.toStdString() }; });
    LocalHttpServer service ([&] (const juce::String& target) -> LocalHttpServer::Reply
    {
        if (target == "/to-elsewhere")
            return { 302, "moved", 0, (elsewhere.getBaseAddress() + "x").toStdString() };
        if (target == "/to-other")
            return { 307, "moved", 0, (other.getBaseAddress() + "y?z=1").toStdString() };
        if (target == "/relative")
            return { 301, "moved", 0, "final?q=2" };
        if (target.startsWith ("/chain/"))
        {
            const int n = target.fromLastOccurrenceOf ("/", false, false).getIntValue();
            if (n < libraryMaxRedirects)
                return { 302, "moved", 0, "/chain/" + std::to_string (n + 1) };
        }
        if (target == "/no-location")
            return { 302, "stays" };
        return { 200, "service " + target.toStdString() };
    });
    ASSERT_TRUE (elsewhere.isRunning() && other.isRunning() && service.isRunning());
    const auto base = service.getBaseAddress();

    struct Case { const char* route; const char* body; };
    const Case followed[] {
        { "corvelapi/to-other", "other /y?z=1" },
        { "corvelapi/relative", "service /final?q=2" },
        { "corvelapi/chain/0", "service /chain/5" }, // exactly the most redirects followed
        { "corvelapi/no-location", "stays" },        // nowhere to go: the answer itself
    };
    for (const auto& c : followed)
    {
        const auto r = fetchLibraryResource (base, c.route, {});
        ASSERT_TRUE (r.has_value()) << c.route;
        EXPECT_EQ (bodyOf (*r), std::string (c.body)) << c.route;
    }

    EXPECT_FALSE (fetchLibraryResource (base, "corvelapi/to-elsewhere", {}).has_value());
    EXPECT_TRUE (elsewhere.getRequests().isEmpty());

    const auto before = service.getRequests().size();
    EXPECT_FALSE (fetchLibraryResource (base, "corvelapi/chain/-1", {}).has_value()); // one redirect too many
    EXPECT_EQ (service.getRequests().size() - before, libraryMaxRedirects + 1);
}
