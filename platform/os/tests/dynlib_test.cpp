/*
 * Checks DynamicLibrary and its helpers against the test modules in the folder
 * DOB_OS_TEST_MODULE_DIR names: opening by absolute path, resolving symbols, moving and closing a
 * handle, finding a symbol in the module that holds an address, keeping a module mapped past
 * close, and the name rules that loadLibraryFromFolder applies before opening anything.
 */
#include "platform/os/dynlib.h"

#include <gtest/gtest.h>

namespace dob::os {
namespace {

const std::filesystem::path kModuleFolder = DOB_OS_TEST_MODULE_DIR;

TEST(DynamicLibrary, LoadsByAbsolutePathAndResolvesNames) {
    DynamicLibrary library;
    // error() is streamed so that a failed open shows the loader's own reason.
    ASSERT_TRUE(library.open(kModuleFolder / "libdob_os_testmodule.so")) << library.error();
    auto answer = library.function<int (*)()>("dob_os_testmodule_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // A failed lookup returns null and leaves a message in error() as well.
    EXPECT_EQ(library.symbol("no_such_symbol"), nullptr);
    EXPECT_FALSE(library.error().empty());

    // The open state goes with the move: the source reports closed and the target open.
    DynamicLibrary moved = std::move(library);
    EXPECT_FALSE(library.isOpen());
    EXPECT_TRUE(moved.isOpen());
    moved.close();
    EXPECT_FALSE(moved.isOpen());
}

TEST(DynamicLibrary, ModuleOwnSymbolAndKeepingAModuleLoaded) {
    DynamicLibrary library;
    ASSERT_TRUE(library.open(kModuleFolder / "libdob_os_testmodule.so")) << library.error();
    auto* answer = library.symbol("dob_os_testmodule_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(moduleOwnSymbol(answer, "dob_os_testmodule_answer"), answer);
    EXPECT_EQ(moduleOwnSymbol(answer, "no_such_symbol"), nullptr);
    const int onStack = 0;
    EXPECT_EQ(moduleOwnSymbol(&onStack, "dob_os_testmodule_answer"), nullptr);  // no module there
    // An address inside no module cannot be kept loaded either.
    EXPECT_FALSE(keepModuleLoaded(&onStack));

    DynamicLibrary kept;
    ASSERT_TRUE(kept.open(kModuleFolder / "libdob_os_keepmodule.so")) << kept.error();
    auto* seven = kept.symbol("dob_os_keepmodule_answer");
    ASSERT_NE(seven, nullptr);
    // This has to succeed before close, because the call through seven afterwards depends on the
    // module staying mapped.
    ASSERT_TRUE(keepModuleLoaded(seven));
    kept.close();
    // Still mapped: its code can be called through the address kept.
    EXPECT_EQ(reinterpret_cast<int (*)()>(seven)(), 7);
}

TEST(DynamicLibrary, RefusesARelativePathAndReportsAMissingFile) {
    DynamicLibrary library;
    EXPECT_FALSE(library.open("libdob_os_testmodule.so"));
    EXPECT_NE(library.error().find("relative"), std::string::npos);
    EXPECT_FALSE(library.open(kModuleFolder / "libnothing.so"));
    EXPECT_FALSE(library.error().empty());
}

TEST(DynamicLibrary, NamePatterns) {
    struct Case {
        const char* name;
        bool plain;
        bool file;
    };
    // Each case gives a name, whether it passes as a plain name, and whether it passes as a file
    // name; "name.so" passes only as a file name, and "../evil" passes as neither.
    const Case cases[] = {
        {"plugdsp585", true, true},    {"Plug_Elzab2", true, true},     {"", false, false},
        {"../evil", false, false},     {"a/b", false, false},           {"name.so", false, true},
        {"libwinip.so.1", false, true}, {"registerconfig.cfx", false, true}, {".hidden", false, false},
        {"a..so", false, false},        {"a.so.", false, false},         {"a b", false, false},
        {"a.s-o", false, false},        {"x.a.b.c.d.e", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSafeLibraryName(c.name), c.plain) << c.name;
        EXPECT_EQ(isSafeLibraryFileName(c.name), c.file) << c.name;
    }
    // A plain name of 65 characters is refused.
    EXPECT_FALSE(isSafeLibraryName(std::string(65, 'a')));
}

TEST(DynamicLibrary, LoadFromFolderOnlyTakesSafeNamesFromThatFolder) {
    DynamicLibrary library;
    EXPECT_TRUE(loadLibraryFromFolder(kModuleFolder, "dob_os_testmodule", library)) << library.error();
    EXPECT_EQ(library.path(), kModuleFolder / "libdob_os_testmodule.so");
    // With the last argument true, the name is taken as a whole file name.
    EXPECT_TRUE(loadLibraryFromFolder(kModuleFolder, "libdob_os_testmodule.so", library, true));
    EXPECT_FALSE(loadLibraryFromFolder(kModuleFolder, "../nested/dob_os_testmodule", library));
    // A refused name leaves the handle closed, even though it was open from the earlier success.
    EXPECT_FALSE(library.isOpen());
    EXPECT_NE(library.error().find("refused"), std::string::npos);
    EXPECT_FALSE(loadLibraryFromFolder("relative/folder", "dob_os_testmodule", library));
    EXPECT_FALSE(loadLibraryFromFolder(kModuleFolder, "dob_os_testmodule", library, true));  // no such file
}

}  // namespace
}  // namespace dob::os
