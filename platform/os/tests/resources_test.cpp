#include "platform/os/resources.h"

#include "platform/os/dynlib.h"
#include "platform/os/files.h"
#include "platform/os/tests/dob_os_tests_resources.h"

#include <gtest/gtest.h>

#include <thread>

namespace dob::os {
namespace {

const std::filesystem::path kModulePath = std::filesystem::path(DOB_OS_TEST_MODULE_DIR) / "libdob_os_testmodule.so";

TEST(Resources, ProgramStringsAreCodePage1250) {
    const auto& own = dob_os_tests_resources();
    // Strings compare byte for byte; the expected text is single-byte, with no conversion on
    // lookup.
    EXPECT_EQ(own.string(5062), "Brak pliku \"%s\"");
    // Tab, newline and a byte above 0x7F come back unchanged.
    EXPECT_EQ(own.string(5063), std::string_view("tab\there\nline \x81 raw"));
    // An id the module does not define gives a false value, not an empty string.
    EXPECT_FALSE(own.string(1));
    EXPECT_EQ(own.path(), programPath());
    // The UTF-8 source converted: "Łódź" as single bytes.
    EXPECT_EQ(own.blob("XML", 7), "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<a>\xA3\xF3" "d\x9F</a>\n");
    // Type names match regardless of case: "xml" finds the "XML" blob.
    EXPECT_EQ(own.blob("xml", 7), own.blob("XML", 7));
    EXPECT_FALSE(own.blob("XML", 8));
}

TEST(Resources, ChainWithTwoModulesFirstHitWins) {
    DynamicLibrary library;
    ASSERT_TRUE(library.open(kModulePath)) << library.error();
    // Loaded but not yet linked into the chain: its strings are not found, its URL resolves.
    EXPECT_FALSE(loadResourceString(200));
    // File-name lookup ignores case, as the upper-case name shows; after close the lower-case name
    // finds nothing.
    ASSERT_NE(findResourceModuleByFileName("LIBDOB_OS_TESTMODULE.SO"), nullptr);
    // The init call adds the module's resources at ResourceRank::Linked, behind the program's own.
    library.function<void (*)()>("dob_os_testmodule_init")();

    // Id 100 exists in both modules; the program's module comes first in the chain, so its text
    // wins.
    EXPECT_EQ(resourceString(100), "program text 100");  // own before linked
    EXPECT_EQ(resourceString(200), "module text 200");   // only in the module
    EXPECT_EQ(resourceString(7000), "Urz\xB9" "dzenia zewn\xEAtrzne");
    // Unlike loadResourceString, resourceString gives an empty string for an id that no module
    // defines.
    EXPECT_EQ(resourceString(9999), "");
    const auto chain = resourceChain();
    ASSERT_EQ(chain.size(), 2u);
    // Element 0 of the chain is the program's own module.
    EXPECT_EQ(chain[0], &dob_os_tests_resources());

    library.close();  // unloading takes the module out of the chain
    EXPECT_FALSE(loadResourceString(200));
    EXPECT_EQ(findResourceModuleByFileName("libdob_os_testmodule.so"), nullptr);
    EXPECT_EQ(resourceChain().size(), 1u);
}

TEST(Resources, AScopeSearchesItsModulesBeforeTheChain) {
    DynamicLibrary library;
    ASSERT_TRUE(library.open(kModulePath)) << library.error();
    library.function<void (*)()>("dob_os_testmodule_init")();
    const ResourceModule* module = findResourceModuleByFileName("libdob_os_testmodule.so");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(resourceString(100), "program text 100");
    {
        // The scope's modules are searched first, but only on this thread and only while the scope
        // lives.
        ResourceScope scope({module});
        EXPECT_EQ(resourceString(100), "module text 100");
        EXPECT_EQ(resourceString(5062), "Brak pliku \"%s\"");  // not in the scope's modules: the chain
        {
            // An inner scope is searched before the outer one, so id 100 comes from the program
            // again.
            ResourceScope inner({&dob_os_tests_resources()});
            EXPECT_EQ(resourceString(100), "program text 100");
        }
        // Leaving the inner scope brings back the outer scope's order.
        EXPECT_EQ(resourceString(100), "module text 100");
        std::string other;
        // A new thread has no scope, so it gets the chain's answer.
        std::thread([&] { other = resourceString(100); }).join();
        EXPECT_EQ(other, "program text 100");  // scopes belong to their thread
    }
    EXPECT_EQ(resourceString(100), "program text 100");
}

TEST(Resources, ResUrlOfALibraryInNestedFoldersResolvesToTheExactBytes) {
    DynamicLibrary library;
    ASSERT_TRUE(library.open(kModulePath)) << library.error();
    const ResourceModule* module = findResourceModuleByPath(kModulePath);
    ASSERT_NE(module, nullptr);
    const std::string url = makeResourceUrl(*module, "XML", 5002);
    EXPECT_EQ(url, "res://" + kModulePath.string() + "/XML/#5002");
    const auto bytes = resolveResourceUrl(url);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<schema id=\"5002\"/>");
    // There is no XML resource with id 5003 in the module.
    EXPECT_FALSE(resolveResourceUrl("res://" + kModulePath.string() + "/XML/#5003"));
    // The name must be "#5002"; "5002" without "#" does not resolve.
    EXPECT_FALSE(resolveResourceUrl("res://" + kModulePath.string() + "/XML/5002"));
    EXPECT_FALSE(resolveResourceUrl("RES://" + kModulePath.string() + "/XML/#5002"));
    library.close();
    // Resolution only looks at loaded modules.
    EXPECT_FALSE(resolveResourceUrl(url));  // no longer loaded
}

TEST(Resources, UrlOfAFileThatIsNotLoadedResolvesToNothing) {
    // A well-formed URL still resolves to nothing when no loaded module has that path.
    EXPECT_FALSE(resolveResourceUrl("res:///usr/lib/libc.so.6/XML/#5002"));
    EXPECT_FALSE(resolveResourceUrl("res://" + kModulePath.string() + "/XML/#5002"));
}

TEST(Resources, ParseSplitsFromTheRight) {
    struct Case {
        const char* url;
        bool ok;
        const char* path;
        const char* type;
        const char* name;
    };
    const Case cases[] = {
        {"res:///opt/dobmar/drivers/registerconfig.cfx/XML/#5001", true, "/opt/dobmar/drivers/registerconfig.cfx",
         "XML", "#5001"},
        {"res://a/b/c", true, "a", "b", "c"},
        {"res://a/b/", false, "", "", ""},
        {"res://a//c", false, "", "", ""},
        {"res:///XML/#1", false, "", "", ""},
        {"res:/a/XML/#1", false, "", "", ""},
        {"file:///a/XML/#1", false, "", "", ""},
    };
    for (const auto& c : cases) {
        const auto parts = parseResourceUrl(c.url);
        // The URL is printed so that the failing case can be identified.
        ASSERT_EQ(parts.has_value(), c.ok) << c.url;
        if (!parts) continue;
        EXPECT_EQ(parts->modulePath, c.path);
        EXPECT_EQ(parts->type, c.type);
        EXPECT_EQ(parts->name, c.name);
    }
}

}  // namespace
}  // namespace dob::os
