#include <gtest/gtest.h>

#include "LibraryProxy.h"
#include "support/LocalHttpServer.h"
#include "support/MisbehavingServer.h"

#include <chrono>
#include <condition_variable>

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

// Short limits so that each case ends within seconds.
const LibraryLimits quickLimits { 1000, 2500, 64 * 1024, 256 * 1024 };

// Every way a service can misbehave ends the request without an answer, and
// within its bounds; only an answer that broke off after it began is served
// as far as it arrived.
TEST (LibraryProxy, AMisbehavingServiceCostsOnlyItsOwnRequestBoundedInTimeAndSize)
{
    MisbehavingServer service;
    const auto base = service.getBaseAddress();

    // A body over the JSON cap and under the audio cap: every audio route
    // takes the audio cap, whatever label its answer gets.
    const std::string sized (MisbehavingServer::sizedBodyBytes, 's');
    struct Case { const char* route; std::optional<std::string> body; const char* mime = "application/json"; };
    const Case cases[] {
        { "corvelapi/silent", std::nullopt },
        { "corvelapi/drip", std::nullopt },
        { "corvelapi/huge", std::nullopt },
        { "corvelapi/endless", std::nullopt },
        { "corvelapi/preview-audio/endless", std::nullopt }, // the larger audio cap is a cap too
        { "corvelapi/plugin/starterloops/audio/endless", std::nullopt },
        { "corvelapi/loop", std::nullopt },
        { "corvelapi/broken", std::string (300, 'b') },
        { "corvelapi/fine", std::string ("ok") },
        { "corvelapi/releases/sized", std::nullopt },
        { "corvelapi/plugin/starterloops/sized", std::nullopt },
        { "corvelapi/assets/42/preview-audio/sized", sized, "audio/mpeg" },
        { "corvelapi/plugin/starterloops/audio/sized", sized },
        { "corvelapi/plugin/oneshots/audio/rock/kick/sized", sized },
    };
    for (const auto& c : cases)
    {
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = fetchLibraryResource (base, c.route, {}, quickLimits);
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
        std::printf ("[ proxy    ] %-48s %s after %.0f ms\n", c.route, r.has_value() ? "answered" : "nothing", ms);
        ASSERT_EQ (r.has_value(), c.body.has_value()) << c.route;
        if (r.has_value())
        {
            EXPECT_EQ (bodyOf (*r), *c.body) << c.route;
            EXPECT_EQ (r->mimeType, c.mime) << c.route;
        }
    }
}

// Requests run on threads of their own: fetch returns at once however the
// service behaves, answers arrive on the request's thread, and cancelling
// ends what is in flight without answers.
TEST (LibraryProxy, TheFetcherNeverHoldsItsCallerAndCancelsWhatIsInFlight)
{
    MisbehavingServer service;
    const auto base = service.getBaseAddress();

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<juce::String, bool>> answers;
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> answeredOnCaller { false };

    {
        // Limits long enough that only the cancel ends the hanging requests, however
        // slow the machine; an endless body would end at its cap, so none here.
        const LibraryLimits patient { 20000, 30000, 64 * 1024, 256 * 1024 };
        LibraryFetcher fetcher (patient);
        for (const char* route : { "corvelapi/silent", "corvelapi/drip", "corvelapi/silent", "corvelapi/fine" })
            fetcher.fetch (base, route, {}, [&, route = juce::String (route)] (std::optional<juce::WebBrowserComponent::Resource> r)
            {
                if (std::this_thread::get_id() == caller)
                    answeredOnCaller = true;
                const std::lock_guard<std::mutex> lock (mutex);
                answers.push_back ({ route, r.has_value() });
                changed.notify_all();
            });

        // The good answer comes while the others still hang.
        {
            std::unique_lock<std::mutex> lock (mutex);
            ASSERT_TRUE (changed.wait_for (lock, std::chrono::seconds (10), [&] { return ! answers.empty(); }));
            EXPECT_EQ (answers.front(), std::make_pair (juce::String ("corvelapi/fine"), true));
        }
        // The good request's thread counts itself out just after its answer.
        for (int i = 0; i < 500 && fetcher.getInFlight() != 3; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        EXPECT_EQ (fetcher.getInFlight(), 3);

        const auto t0 = std::chrono::steady_clock::now();
        fetcher.cancelAll();
        std::printf ("[ proxy    ] three hanging requests cancelled in %.0f ms\n",
                     std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count());
        EXPECT_EQ (fetcher.getInFlight(), 0);
    }

    EXPECT_FALSE (answeredOnCaller.load());
    ASSERT_EQ (answers.size(), 4u); // every request answered once
    for (size_t i = 1; i < answers.size(); ++i)
        EXPECT_FALSE (answers[i].second) << answers[i].first;
}

// Beyond the most requests in flight, a request is answered with nothing at once.
TEST (LibraryProxy, TheFetcherBoundsItsThreads)
{
    MisbehavingServer service;
    LibraryFetcher fetcher (quickLimits, 2);
    std::atomic<int> nothing { 0 };
    for (int i = 0; i < 5; ++i)
        fetcher.fetch (service.getBaseAddress(), "corvelapi/silent", {}, [&] (auto r) { if (! r.has_value()) ++nothing; });
    EXPECT_EQ (fetcher.getInFlight(), 2);
    EXPECT_EQ (nothing.load(), 3);
    fetcher.cancelAll();
    EXPECT_EQ (nothing.load(), 5);
}
