/*
 * Tests how the library base address is chosen and which sources are refused.
 * resolveLibraryBaseAddress takes an environment value and a settings file, prefers a usable
 * environment value, falls back to the file, and returns an empty string when neither is accepted.
 * An optional callback receives the refusal text, which names the source and the reason.
 * readLibraryAddressSetting is tested against malformed, invalid UTF-8, deeply nested and
 * oversized files. Special file types are read on a detached thread so that a blocking read fails
 * the test instead of hanging it.
 */
#include <gtest/gtest.h>

#include "LibraryProxy.h"
#include "ServiceSettings.h"

#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Sets or unsets one environment variable for a test and restores it after.
struct ScopedEnv
{
    // The prior value is recorded before anything changes, so the destructor can restore exactly
    // what was there, and a variable that was absent stays absent instead of becoming empty.
    ScopedEnv (const char* nameIn, const std::optional<juce::String>& value) : name (nameIn)
    {
        if (const char* old = std::getenv (name))
            previous = juce::String (old);
        if (value.has_value())
            setenv (name, value->toRawUTF8(), 1);
        else
            unsetenv (name);
    }
    ~ScopedEnv()
    {
        // A variable that did not exist before is removed again rather than set to an empty
        // string.
        if (previous.has_value())
            setenv (name, previous->toRawUTF8(), 1);
        else
            unsetenv (name);
    }
    const char* name;
    std::optional<juce::String> previous;
};

// TemporaryFile only supplies a unique unused path; a directory is created there and removed
// recursively, along with everything the tests wrote inside it.
struct SettingsFolder
{
    juce::TemporaryFile temp { "kestrin-settings" };
    juce::File folder = temp.getFile();
    SettingsFolder() { folder.createDirectory(); }
    ~SettingsFolder() { folder.deleteRecursively(); }

    // Each call overwrites the one file at Ostwen/Kestrin/settings.json under the folder. This is
    // the same relative path the last test expects getServiceSettingsFile to return beneath
    // XDG_CONFIG_HOME.
    juce::File write (const juce::String& text) const
    {
        auto f = folder.getChildFile ("Ostwen/Kestrin/settings.json");
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }
};
} // namespace

TEST (ServiceSettings, TheEnvironmentOverridesTheFileAndBothMustBeSafe)
{
    SettingsFolder dir;
    // Builds a one-key JSON object by concatenation; the URL is inserted without escaping, which
    // the fixed test addresses do not need.
    const auto file = [&] (const juce::String& url) { return dir.write (R"({"libraryUrl": ")" + url + R"("})"); };
    // A path that is never created, standing for an absent settings file.
    const auto none = dir.folder.getChildFile ("missing.json");

    struct Case { const char* what; juce::String env; std::optional<juce::String> fileUrl; juce::String expected; };
    const Case cases[] {
        { "file alone", "", juce::String ("https://library.ostwen.test/api"), "https://library.ostwen.test/api/" },
        { "loopback http in the file", "", juce::String ("http://127.0.0.1:8787"), "http://127.0.0.1:8787/" },
        { "environment over file", "http://localhost:9000/", juce::String ("https://library.ostwen.test/"), "http://localhost:9000/" },
        { "environment alone", "https://other.test/", std::nullopt, "https://other.test/" },
        { "an unusable environment value gives way to the file", "http://example.test/", juce::String ("https://library.ostwen.test/"), "https://library.ostwen.test/" },
        { "unusable everywhere", "ftp://example.test/", juce::String ("http://example.test/"), "" },
        { "plain http elsewhere in the file", "", juce::String ("http://192.168.1.20:8787/"), "" },
        { "address with user information", "", juce::String ("https://me@library.ostwen.test/"), "" },
        { "no setting at all", "", std::nullopt, "" },
    };
    for (const auto& c : cases)
    {
        // When a case has no file value, the missing path is passed, so the file counts as absent.
        const auto settings = c.fileUrl.has_value() ? file (*c.fileUrl) : none;
        EXPECT_EQ (resolveLibraryBaseAddress (c.env, settings), c.expected) << c.what;
    }
}

TEST (ServiceSettings, EveryRefusedSourceIsNamedWithItsReason)
{
    SettingsFolder dir;
    struct Case { const char* what; juce::String env; std::string fileText; juce::String expected; juce::StringArray mentions; };
    const Case cases[] {
        { "a byte-order mark is accepted", "", "\xef\xbb\xbf{\"libraryUrl\": \"https://library.ostwen.test/\"}", "https://library.ostwen.test/", {} },
        { "refused variable, good file", "http://example.test/", R"({"libraryUrl": "https://library.ostwen.test/"})",
          "https://library.ostwen.test/", { "KESTRIN_LIBRARY_URL", "http://example.test/", "https://" } },
        { "refused address in the file", "", R"({"libraryUrl": "http://192.168.1.20/"})", "", { "settings.json", "http://192.168.1.20/", "https://" } },
        { "a file that is not JSON", "", "libraryUrl = x", "", { "settings.json", "not a JSON object" } },
        { "a value that is not text", "", R"({"libraryUrl": 42})", "", { "settings.json", "not text" } },
        { "no address anywhere is no refusal", "", R"({"other": 1})", "", {} },
    };
    for (const auto& c : cases)
    {
        // write makes the directories and the file; the raw bytes then replace its contents, so a
        // byte-order mark or non-text bytes reach the reader unaltered.
        const auto file = dir.write ({});
        file.replaceWithData (c.fileText.data(), c.fileText.size());
        juce::StringArray lines;
        EXPECT_EQ (resolveLibraryBaseAddress (c.env, file, [&] (const juce::String& l) { lines.add (l); }), c.expected) << c.what;
        // A refusal gives exactly one line even when it names several things. Cases without
        // mentions expect no line at all, so a missing key produces silence, not a refusal.
        EXPECT_EQ (lines.size(), c.mentions.size() > 0 ? 1 : 0) << c.what;
        for (const auto& m : c.mentions)
            EXPECT_TRUE (lines.joinIntoString ("\n").contains (m)) << c.what << ": " << m << " in " << lines.joinIntoString ("\n");
    }
}

TEST (ServiceSettings, AnUnreadableFileGivesNoAddressAndNeverCrashes)
{
    SettingsFolder dir;
    // Every case must give an empty address. In "deep nesting" and "too large" a valid libraryUrl
    // comes before the problem, yet it must still not be returned.
    const std::pair<const char*, juce::String> cases[] {
        { "not JSON", "libraryUrl = https://library.ostwen.test/" },
        { "a list", R"(["https://library.ostwen.test/"])" },
        { "a number", R"({"libraryUrl": 42})" },
        { "another key", R"({"url": "https://library.ostwen.test/"})" },
        { "empty", "" },
        { "deep nesting", R"({"libraryUrl": "https://library.ostwen.test/", "x": )" + juce::String::repeatedString ("[", 5000) },
        { "too large", R"({"libraryUrl": "https://library.ostwen.test/", "pad": ")" + juce::String::repeatedString ("x", 20000) + "\"}" },
    };
    for (const auto& [what, text] : cases)
        EXPECT_EQ (readLibraryAddressSetting (dir.write (text)), juce::String()) << what;

    // Invalid UTF-8 inside the value.
    auto f = dir.write ({});
    // The bytes 0xff and 0xfe cannot occur in UTF-8; sizeof minus one drops the terminating zero.
    const char bad[] = "{\"libraryUrl\": \"https://lib\xff\xfe.test/\"}";
    f.replaceWithData (bad, sizeof (bad) - 1);
    EXPECT_EQ (readLibraryAddressSetting (f), juce::String());

    // Brackets inside the text do not count as nesting.
    EXPECT_EQ (readLibraryAddressSetting (dir.write (R"({"note": "[[[[[[[[[[[[", "libraryUrl": "https://library.ostwen.test/"})")),
               "https://library.ostwen.test/");
}

// Only a regular file is read as settings: anything else at the path is
// refused at once (a named pipe without a writer would otherwise hold the
// message thread for good), named with the reason, and gives no address.
TEST (ServiceSettings, APathThatIsNotAPlainFileIsRefusedAtOnce)
{
    SettingsFolder dir;
    const auto good = dir.write (R"({"libraryUrl": "https://library.ostwen.test/"})");
    const auto path = [&] (const char* name) { return dir.folder.getChildFile (name); };

    // The special paths are made before the cases: a FIFO with no writer, a directory with a .json
    // name, a link to a target that does not exist, and a link to the good settings file.
    ASSERT_EQ (::mkfifo (path ("pipe.json").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (path ("folder.json").createDirectory());
    ASSERT_EQ (::symlink (path ("nowhere.json").getFullPathName().toRawUTF8(), path ("dangling.json").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (good.getFullPathName().toRawUTF8(), path ("link.json").getFullPathName().toRawUTF8()), 0);

    struct Case { const char* what; juce::File file; juce::String expected; const char* reason; };
    const Case cases[] {
        { "a named pipe", path ("pipe.json"), "", "named pipe" },
        { "a folder", path ("folder.json"), "", "folder" },
        { "a device", juce::File ("/dev/zero"), "", "device" },
        { "a link to nothing", path ("dangling.json"), "", "link to nothing" },
        { "a link to a plain file is read", path ("link.json"), "https://library.ostwen.test/", nullptr },
        { "nothing there is no refusal", path ("missing.json"), "", nullptr },
    };
    for (const auto& c : cases)
    {
        // On a thread of its own, so that a read that waits fails the test instead of hanging it.
        auto answer = std::make_shared<std::promise<std::pair<juce::String, juce::StringArray>>>();
        auto result = answer->get_future();
        // The promise is held by shared pointer, not by reference, so a thread still blocked after
        // the test gives up keeps it alive; detaching lets the test continue without joining.
        std::thread ([answer, file = c.file]
        {
            juce::StringArray lines;
            auto base = resolveLibraryBaseAddress ({}, file, [&] (const juce::String& l) { lines.add (l); });
            answer->set_value ({ base, lines });
        }).detach();
        // On timeout the ASSERT ends this test, leaving the detached thread blocked.
        ASSERT_EQ (result.wait_for (std::chrono::seconds (10)), std::future_status::ready) << c.what << ": the read waited";

        const auto [base, lines] = result.get();
        EXPECT_EQ (base, c.expected) << c.what;
        if (c.reason == nullptr)
        {
            EXPECT_TRUE (lines.isEmpty()) << c.what << ": " << lines.joinIntoString ("\n");
            continue;
        }
        ASSERT_EQ (lines.size(), 1) << c.what;
        // A refusal line begins with the file's full path followed by ": refused: ", and the
        // reason comes after it.
        EXPECT_TRUE (lines[0].startsWith (c.file.getFullPathName() + ": refused: ")) << lines[0];
        EXPECT_TRUE (lines[0].contains (c.reason)) << lines[0];
    }
}

TEST (ServiceSettings, TheProxyReadsTheUsersFileUnlessTheEnvironmentSaysOtherwise)
{
    SettingsFolder dir;
    ScopedEnv config ("XDG_CONFIG_HOME", dir.folder.getFullPathName());
    // With XDG_CONFIG_HOME set, the settings file is resolved beneath that folder.
    EXPECT_EQ (getServiceSettingsFile(), dir.folder.getChildFile ("Ostwen/Kestrin/settings.json"));

    // The variable is removed so that only the file counts; nothing has been written yet, so the
    // address is empty.
    ScopedEnv unset (libraryAddressVariable, std::nullopt);
    EXPECT_EQ (getLibraryBaseAddress(), juce::String());

    dir.write (R"({"libraryUrl": "http://[::1]:8787"})");
    // Plain http to the IPv6 loopback is accepted, and a trailing slash is added.
    EXPECT_EQ (getLibraryBaseAddress(), "http://[::1]:8787/");

    // Locals are destroyed in reverse order, so the address variable is restored first, then
    // XDG_CONFIG_HOME, and the folder is deleted last.
    ScopedEnv set (libraryAddressVariable, juce::String ("https://override.test/v1/"));
    EXPECT_EQ (getLibraryBaseAddress(), "https://override.test/v1/");
}
