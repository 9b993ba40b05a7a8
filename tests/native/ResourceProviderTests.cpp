/*
 * Tests for how the editor answers its web page's resource requests. A request path is normalised
 * into a route and a query. Files are served from the built-in resource table by their last path
 * segment, with a MIME type chosen by suffix. The capture is served as 16-bit PCM WAV, and
 * restore.wav serves the loop snapshot taken when the editor was built. Routes under corvelapi/
 * are forwarded to a library service whose base address comes from an environment variable, which
 * checkLibraryBaseAddress and buildLibraryAddress must keep on that host and below its path. Fixed
 * cases, a local HTTP server and seeded random inputs drive these checks.
 */
#include <gtest/gtest.h>

#include "KestrinEditor.h"
#include "KestrinProcessor.h"
#include "LibraryProxy.h"
#include "ResourceProvider.h"
#include "WavHelpers.h"
#include "support/LocalHttpServer.h"

#include <cstdlib>

namespace
{
using Resource = juce::WebBrowserComponent::Resource;

// Marks the next processor as a VST3 plugin, then resets the type to Undefined so processors
// created later do not inherit it.
std::unique_ptr<KestrinProcessor> makeProcessor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<KestrinProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

// Sets the library address for one test and restores the old value after it.
struct ScopedLibraryAddress
{
    // Saves any current value before changing it. An empty value unsets the variable rather than
    // setting it to an empty string, so "no address" really means absent.
    explicit ScopedLibraryAddress (const juce::String& value)
    {
        if (const char* old = std::getenv (libraryAddressVariable))
            previous = juce::String (old);
        if (value.isEmpty())
            unsetenv (libraryAddressVariable);
        else
            setenv (libraryAddressVariable, value.toRawUTF8(), 1);
    }
    // Puts the saved value back, or unsets the variable if none existed, so tests do not leak an
    // address into each other.
    ~ScopedLibraryAddress()
    {
        if (previous.has_value())
            setenv (libraryAddressVariable, previous->toRawUTF8(), 1);
        else
            unsetenv (libraryAddressVariable);
    }
    std::optional<juce::String> previous;
};

// Builds the string from the block's size, not from a terminator, so embedded zero bytes and
// binary bodies compare exactly.
std::string bodyOf (const Resource& r)
{
    return std::string (reinterpret_cast<const char*> (r.data.data()), r.data.size());
}

// Returns an empty string when no table file has the suffix. Callers assert on that before using
// the name.
juce::String firstTableFileEndingWith (const juce::String& suffix)
{
    for (const auto& name : getResourceTableFileNames())
        if (name.endsWith (suffix))
            return name;
    return {};
}

// build() is separate from construction because the editor copies some state when it is built. A
// test sets the library address or the processor's source state first, then calls build. The
// editor is released in TearDown, ahead of the processor it refers to.
struct EditorFixture : ::testing::Test
{
    std::unique_ptr<KestrinProcessor> processor = makeProcessor();
    std::unique_ptr<KestrinEditor> editor;

    void build() { editor = std::make_unique<KestrinEditor> (*processor, KestrinEditor::WebView::none); }
    void TearDown() override { editor.reset(); }
};
} // namespace

TEST (ResourceRoutes, NormalisationCutsQueryAndEveryLeadingSlash)
{
    struct Case { const char* request; const char* path; const char* query; };
    // Every leading slash is removed, an empty route means plugin.html, and only the first "?"
    // splits the query. That is why "x=1?y" keeps its second "?" and a trailing "?" gives an empty
    // query.
    const Case cases[] {
        { "/", "plugin.html", "" },
        { "", "plugin.html", "" },
        { "/?tour=1", "plugin.html", "tour=1" },
        { "//plugin.html", "plugin.html", "" },
        { "///assets/a.js?x=1?y", "assets/a.js", "x=1?y" },
        { "/corvelapi/releases?", "corvelapi/releases", "" },
    };
    for (const auto& c : cases)
    {
        const auto route = normaliseRequestPath (c.request);
        EXPECT_EQ (route.path, juce::String (c.path)) << c.request;
        EXPECT_EQ (route.query, juce::String (c.query)) << c.request;
    }
}

TEST (ResourceRoutes, MimeTypesBySuffixInOrder)
{
    // Suffixes match case-sensitively, so "KICK.WAV" falls back to octet-stream, and only the
    // final suffix counts, so "a.wav.js" is JavaScript. An empty name also gets octet-stream.
    const std::pair<const char*, const char*> cases[] {
        { "plugin.html", "text/html" },       { "a.js", "text/javascript" },
        { "a.css", "text/css" },              { "logo.svg", "image/svg+xml" },
        { "logo.png", "image/png" },          { "f.woff2", "font/woff2" },
        { "kick.wav", "audio/wav" },          { "list.json", "application/json" },
        { "KICK.WAV", "application/octet-stream" }, { "noext", "application/octet-stream" },
        { "a.wav.js", "text/javascript" },    { "", "application/octet-stream" },
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ (mimeTypeForPath (name), juce::String (type)) << name;
}

TEST_F (EditorFixture, TableFilesByNameWhateverFolderStandsInFront)
{
    build();
    const auto script = firstTableFileEndingWith (".js");
    ASSERT_TRUE (script.isNotEmpty());

    // All of these normalise to plugin.html, whose body must look like markup.
    for (const auto* request : { "/", "/?tour=1", "//plugin.html", "/plugin.html" })
    {
        const auto r = editor->serveResource (request);
        ASSERT_TRUE (r.has_value()) << request;
        EXPECT_EQ (r->mimeType, "text/html");
        EXPECT_NE (bodyOf (*r).find ("<"), std::string::npos);
    }

    // Any folder prefix, or none, reaches the same table file, because lookup uses only the last
    // segment.
    for (const auto& request : { "/assets/" + script, "/a/b/" + script, "/" + script })
    {
        const auto r = editor->serveResource (request);
        ASSERT_TRUE (r.has_value()) << request;
        EXPECT_EQ (r->mimeType, "text/javascript");
        EXPECT_EQ (r->data, findTableResource (script)->data);
    }

    // Misses: a name that differs only in case, an unknown asset, capture.wav inside a folder (the
    // capture route needs the exact path), a bare folder, and a name followed by a further
    // segment.
    for (const auto* request : { "/Plugin.html", "/assets/missing.svg", "/assets/capture.wav", "/assets/", "/restore.wav/x" })
        EXPECT_FALSE (editor->serveResource (request).has_value()) << request;
}

TEST_F (EditorFixture, CaptureServedAsPcm16OnlyAfterAudioWasCaptured)
{
    build();
    processor->prepareToPlay (48000.0, 256);
    // After preparation but before any capture there is no audio, so the capture route answers
    // nothing.
    EXPECT_FALSE (editor->serveResource ("/capture.wav?id=3").has_value());

    processor->startCapture();
    juce::AudioBuffer<float> block (2, 256);
    for (int i = 0; i < 256; ++i)
    {
        block.setSample (0, i, 0.5f);
        block.setSample (1, i, -0.25f);
    }
    juce::MidiBuffer midi;
    for (int i = 0; i < 3; ++i)
        processor->processBlock (block, midi);
    processor->stopCapture();

    // Three blocks of 256 frames give n = 768. Two 16-bit channels take 4 bytes per frame, so the
    // body is 44 + 3072 = 3116 bytes.
    const int n = 3 * 256;
    const auto r = editor->serveResource ("/capture.wav?id=3");
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->mimeType, "audio/wav");
    ASSERT_EQ (r->data.size(), (size_t) (44 + 4 * n));

    std::vector<std::vector<float>> channels;
    double rate = 0.0;
    ASSERT_TRUE (processor->getCapturedAudio (channels, rate));
    // The served bytes must match buildPcm16Wav applied to the same captured channels and rate.
    EXPECT_EQ (r->data, buildPcm16Wav (channels, rate));

    // The query is ignored; the name is exact.
    EXPECT_TRUE (editor->serveResource ("/capture.wav").has_value());
    EXPECT_FALSE (editor->serveResource ("/Capture.wav").has_value());
}

TEST_F (EditorFixture, RestoreServesTheSnapshotTakenAtConstruction)
{
    juce::MemoryBlock starter;
    // An editor built while the source audio is an empty block has nothing to restore, even though
    // a name and tempo were set.
    processor->setSourceUiState ("{\"gridDiv\":4}");
    processor->setSourceAudio ("Starter", 96.0, true, starter);
    build();
    EXPECT_FALSE (editor->serveResource ("/restore.wav").has_value());
    editor.reset();
    // No page is left to report; the processor's own setters stand in for one.
    processor->releaseSourceReports (processor->getSessionLoadCount(), false);

    // sizeof counts the terminating zero byte, so 17 bytes are stored and must come back
    // unchanged. The content is not checked for being a WAV file.
    const char bytes[] = "RIFF-not-checked";
    juce::MemoryBlock wav (bytes, sizeof (bytes));
    processor->setSourceAudio ("Take", 120.0, false, wav);
    build();

    // Later reports change the live copy only.
    juce::MemoryBlock other ("zz", 2);
    // Set after build, so the editor must still serve the snapshot it copied at construction,
    // "Take", and not "Other".
    processor->setSourceAudio ("Other", 90.0, false, other);

    const auto r = editor->serveResource ("/restore.wav?x");
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->mimeType, "audio/wav");
    EXPECT_EQ (bodyOf (*r), std::string (bytes, sizeof (bytes)));
    EXPECT_EQ (editor->protocol.restoreInfo.name, "Take");
}

TEST (LibraryAddress, OnlyHttpsOrLoopbackHttpIsUsable)
{
    const std::pair<const char*, const char*> cases[] {
        { "https://library.example.com", "https://library.example.com/" },
        { "https://library.example.com/", "https://library.example.com/" },
        { "  HTTPS://library.example.com/api ", "https://library.example.com/api/" },
        { "https://library.example.com:8443/v1/", "https://library.example.com:8443/v1/" },
        { "http://127.0.0.1:8080", "http://127.0.0.1:8080/" },
        { "http://localhost:9/", "http://localhost:9/" },
        { "http://[::1]:9/", "http://[::1]:9/" },
        { "http://library.example.com/", "" },
        { "http://127.0.0.1.evil.com/", "" },
        { "http://127.0.0.1@evil.com/", "" },
        { "https://user:pw@library.example.com/", "" },
        { "https://library.example.com/?q=1", "" },
        { "https://library.example.com/#x", "" },
        { "https://library.example.com/a/../b/", "" },
        { "https://library.example.com\\evil.com/", "" },
        { "https://", "" },
        { "https://:443/", "" },
        { "https://host:99999/", "" },
        { "https://host:/", "" },
        { "ftp://library.example.com/", "" },
        { "file:///etc/", "" },
        { "library.example.com", "" },
        { "", "" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (checkLibraryBaseAddress (in), juce::String (out)) << in;
}

TEST (LibraryAddress, ForwardedPathStaysBelowTheBase)
{
    const juce::String base ("https://library.example.com/api/");
    struct Case { const char* route; const char* query; const char* expected; };
    // The "corvelapi/" prefix is replaced by the base. Only the bare releases list gets a default
    // of limit=200, and any given query replaces it. Routes are refused if they hold dot segments,
    // empty segments, "@", a scheme, a backslash, a space, or encoded dots, slashes or backslashes
    // in either case, including double-encoded ones. Queries with "#" or a space are refused, and
    // so is any route outside the prefix.
    const Case cases[] {
        { "corvelapi/releases", "", "https://library.example.com/api/releases?limit=200" },
        { "corvelapi/releases", "limit=20", "https://library.example.com/api/releases?limit=20" },
        { "corvelapi/releases", "page=2", "https://library.example.com/api/releases?page=2" },
        { "corvelapi/releases/17", "", "https://library.example.com/api/releases/17" },
        { "corvelapi/releases/", "", "https://library.example.com/api/releases/" },
        { "corvelapi/plugin/starterloops/audio/x%20y.wav", "", "https://library.example.com/api/plugin/starterloops/audio/x%20y.wav" },
        { "corvelapi/assets/42/preview-audio", "a=b&c=%2F", "https://library.example.com/api/assets/42/preview-audio?a=b&c=%2F" },
        { "corvelapi/../secret", "", "" },
        { "corvelapi/a/../../secret", "", "" },
        { "corvelapi/./releases", "", "" },
        { "corvelapi//evil.com/x", "", "" },
        { "corvelapi/a//b", "", "" },
        { "corvelapi/@evil.com", "", "" },
        { "corvelapi/https://evil.com/", "", "" },
        { "corvelapi/a\\b", "", "" },
        { "corvelapi/%2e%2e/secret", "", "" },
        { "corvelapi/%2E%2E%2Fsecret", "", "" },
        { "corvelapi/a%5c..", "", "" },
        { "corvelapi/a%252e%252e", "", "" },
        { "corvelapi/a b", "", "" },
        { "corvelapi/releases", "x#frag", "" },
        { "corvelapi/releases", "a b", "" },
        { "other/releases", "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (buildLibraryAddress (base, c.route, c.query), juce::String (c.expected)) << c.route << " ? " << c.query;

    // With no base there is nothing to build on, so the result is empty.
    EXPECT_EQ (buildLibraryAddress ({}, "corvelapi/releases", {}), juce::String());
}

TEST_F (EditorFixture, ProxyForwardsToTheServiceAndPassesEveryAnswerOn)
{
    // The stub service echoes the target it was asked for, so each body shows exactly which
    // address the proxy built. Two prefixes get fixed replies: a 404 JSON error and a short binary
    // body with an embedded zero byte.
    LocalHttpServer server ([] (const juce::String& target) -> LocalHttpServer::Reply
    {
        if (target.startsWith ("/missing"))
            return { 404, "{\"error\":\"not found\"}" };
        if (target.startsWith ("/plugin/starterloops/audio/"))
            return { 200, std::string ("RIFF\0\x01\x02", 7) };
        return { 200, target.toStdString() };
    });
    ASSERT_TRUE (server.isRunning());
    ScopedLibraryAddress address (server.getBaseAddress());
    build();

    struct Case { const char* request; const char* served; const char* mime; };
    // The proxy's MIME type comes from the route: audio/mpeg for preview-audio, JSON otherwise. A
    // doubled leading slash still reaches the proxy, because normalisation strips it before
    // routing.
    const Case cases[] {
        { "/corvelapi/releases", "/releases?limit=200", "application/json" },
        { "/corvelapi/releases?limit=20", "/releases?limit=20", "application/json" },
        { "/corvelapi/releases?", "/releases?limit=200", "application/json" },
        { "/corvelapi/releases/17", "/releases/17", "application/json" },
        { "/corvelapi/assets/42/preview-audio", "/assets/42/preview-audio", "audio/mpeg" },
        { "//corvelapi/capture.wav", "/capture.wav", "application/json" },
    };
    for (const auto& c : cases)
    {
        const auto r = editor->serveResource (c.request);
        ASSERT_TRUE (r.has_value()) << c.request;
        EXPECT_EQ (bodyOf (*r), std::string (c.served)) << c.request;
        EXPECT_EQ (r->mimeType, juce::String (c.mime)) << c.request;
    }

    const auto audio = editor->serveResource ("/corvelapi/plugin/starterloops/audio/x.wav");
    ASSERT_TRUE (audio.has_value());
    EXPECT_EQ (bodyOf (*audio), std::string ("RIFF\0\x01\x02", 7));
    // The starter-loop audio reply keeps its binary body intact but, per this expectation, is
    // typed as JSON.
    EXPECT_EQ (audio->mimeType, "application/json");

    const auto missing = editor->serveResource ("/corvelapi/missing");
    // A 404 from the service is still passed on as an answer with its body.
    ASSERT_TRUE (missing.has_value());
    EXPECT_EQ (bodyOf (*missing), "{\"error\":\"not found\"}");

    // Refused paths never reach the service.
    const auto before = server.getRequests().size();
    for (const auto* request : { "/corvelapi/../x", "/corvelapi//evil.com/", "/corvelapi/%2e%2e/x", "/corvelapi/@evil.com" })
        EXPECT_FALSE (editor->serveResource (request).has_value()) << request;
    EXPECT_EQ (server.getRequests().size(), before);
}

TEST_F (EditorFixture, ProxyWithoutUsableAddressOrServiceAnswersNothing)
{
    build();
    {
        // With the variable unset there is no base address, so the proxy route answers nothing.
        ScopedLibraryAddress address ({});
        EXPECT_FALSE (editor->serveResource ("/corvelapi/releases").has_value());
    }
    {
        // A plain-http address that is not loopback fails checkLibraryBaseAddress and is treated
        // as no address.
        ScopedLibraryAddress address ("http://library.example.com/");
        EXPECT_FALSE (editor->serveResource ("/corvelapi/releases").has_value());
    }

    // A port that nothing listens on: the connection fails at once.
    int closedPort = 0;
    {
        // The server is stopped as soon as its port number has been read.
        LocalHttpServer gone ([] (const juce::String&) { return LocalHttpServer::Reply{}; });
        closedPort = gone.getPort();
    }
    ScopedLibraryAddress address ("http://127.0.0.1:" + juce::String (closedPort) + "/");
    EXPECT_FALSE (editor->serveResource ("/corvelapi/releases").has_value());
}

// Takes about the proxy's time-out (8 s): a service that never begins its answer.
TEST_F (EditorFixture, ProxyGivesUpOnAServiceThatDoesNotAnswer)
{
    // The third reply field makes the stub wait before it answers. The fixture's editor is built
    // only after the address is in place.
    LocalHttpServer server ([] (const juce::String&) { return LocalHttpServer::Reply { 200, "late", 20000 }; });
    ASSERT_TRUE (server.isRunning());
    ScopedLibraryAddress address (server.getBaseAddress());
    build();

    // The service would answer after 20 s; the proxy stops waiting long before.
    EXPECT_FALSE (editor->serveResource ("/corvelapi/releases").has_value());
}

// Seeded random paths: whatever the page asks for, an address that is built
// stays on the base's host and below its path, and the editor never fails.
TEST (LibraryAddress, RandomPathsNeverLeaveTheBase)
{
    const juce::String base ("https://library.example.com/api/");
    // sizeof minus one leaves out the array's terminating zero. The uint8 cast keeps every
    // character as a non-negative code.
    const char alphabet[] = "ab/./%2e%2f%5c@:\\?#=&~-_ 0\x7f";
    juce::Random random (20240611);
    int built = 0;

    for (int i = 0; i < 20000; ++i)
    {
        juce::String rest, query;
        // Up to 11 route characters and up to 3 query characters per case, drawn from separators,
        // dots, their encodings and other risky characters.
        for (int n = random.nextInt (12); --n >= 0;)
            rest << juce::String::charToString ((juce::juce_wchar) (juce::uint8) alphabet[random.nextInt ((int) sizeof (alphabet) - 1)]);
        for (int n = random.nextInt (4); --n >= 0;)
            query << juce::String::charToString ((juce::juce_wchar) (juce::uint8) alphabet[random.nextInt ((int) sizeof (alphabet) - 1)]);

        const auto address = buildLibraryAddress (base, "corvelapi/" + rest, query);
        if (address.isEmpty())
            continue;
        ++built;
        // Every address that is built must start with the base and keep its domain. Empty results
        // are refusals and are skipped.
        ASSERT_TRUE (address.startsWith (base)) << address;
        const auto url = juce::URL (address);
        ASSERT_EQ (url.getDomain(), "library.example.com") << address;

        // Encoded separators and dots would let the service decode a way out.
        const auto path = address.substring (base.length()).upToFirstOccurrenceOf ("?", false, false);
        for (const char* encoded : { "%2e", "%2f", "%5c" })
            ASSERT_FALSE (path.toLowerCase().contains (encoded)) << address;
        juce::StringArray segments;
        segments.addTokens (path, "/", {});
        ASSERT_FALSE (segments.contains ("..")) << address;
        ASSERT_FALSE (segments.contains (".")) << address;
        // Backslash, "@" and ":" in the path could change how the service reads host or scheme.
        ASSERT_FALSE (path.containsAnyOf ("\\@:")) << address;
    }
    EXPECT_GT (built, 100); // the generator also reaches accepted paths
}

TEST_F (EditorFixture, RandomRequestPathsGetAnAnswerOrNone)
{
    // No library address, no capture and no restored loop, so only table files can answer.
    ScopedLibraryAddress address ({});
    build();
    const auto tableNames = getResourceTableFileNames();
    const juce::String asset = firstTableFileEndingWith (".js");
    // Tokens mix separators, encodings, exact route names and a real table file name, plus a near
    // miss with an extra "x".
    const juce::String tokens[] = { "/", "//", "?", "#", ".", "..", "%2e", "%2F", "\\", ":", "@", "=", "x",
                                    "plugin.html", "Plugin.html", "assets/", asset, asset + "x", "capture.wav",
                                    "restore.wav", "corvelapi/", "corvelapi" };
    juce::Random random (7);
    int answered = 0;
    for (int i = 0; i < 5000; ++i)
    {
        juce::String request;
        for (int n = random.nextInt (6); --n >= 0;)
            request << tokens[random.nextInt ((int) std::size (tokens))];

        // The route: the text before any "?", without leading slashes, empty
        // meaning the page; a table file is found by its last segment. With no
        // capture, no saved loop and no library address nothing else answers.
        auto path = request.upToFirstOccurrenceOf ("?", false, false);
        while (path.startsWithChar ('/'))
            path = path.substring (1);
        if (path.isEmpty())
            path = "plugin.html";
        const auto name = path.fromLastOccurrenceOf ("/", false, false);
        const bool routedElsewhere = path.startsWith ("corvelapi/") || path == "capture.wav" || path == "restore.wav";
        // The expected answer mirrors the editor's routing on the same request text. The checks
        // below must hold whenever this model says a file is served.
        const bool expected = ! routedElsewhere && tableNames.contains (name);

        const auto r = editor->serveResource (request);
        ASSERT_EQ (r.has_value(), expected) << request;
        if (! r.has_value())
            continue;
        ++answered;
        EXPECT_EQ (r->mimeType, mimeTypeForPath (name)) << request;
        const auto file = findTableResource (name);
        ASSERT_TRUE (file.has_value());
        // Served files must match the table entry for the last segment byte for byte, with the
        // suffix's MIME type.
        EXPECT_TRUE (r->data == file->data) << request;
    }
    // Ensures the random requests reach real files often enough for the checks above to run.
    EXPECT_GT (answered, 100);
}
