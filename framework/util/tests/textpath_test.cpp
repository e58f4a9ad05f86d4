#include "framework/util/textpath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

TEST(UtilTextPath, FolderAndFileParts) {
    struct Case {
        std::string path, folder, file;
    };
    const Case cases[] = {
        {"/dane/plik.xml", "/dane/", "plik.xml"},
        {"plik.xml", "", "plik.xml"},
        {"", "", ""},
        {"/dane/", "/dane/", ""},
        {"/", "/", ""},
        {"res:///opt/drv/registerconfig.cfx/XML/#5010", "res:///opt/drv/registerconfig.cfx/XML/", "#5010"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getFolderPart(c.path), c.folder) << c.path;
        EXPECT_EQ(getFileNamePart(c.path), c.file) << c.path;
    }
}

TEST(UtilTextPath, AddBackslashAppendsTheSeparatorOnce) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : {Case{"/dane", "/dane/"}, Case{"/dane/", "/dane/"}, Case{"", ""}, Case{"a", "a/"}}) {
        std::string text = c.in;
        // addBackslash returns a reference to its own argument. An empty text stays empty rather
        // than becoming '/'.
        EXPECT_EQ(&addBackslash(text), &text);
        EXPECT_EQ(text, c.out);
    }
}

TEST(UtilTextPath, Bars) {
    EXPECT_EQ(leftOfBar("A|B|C"), "A");
    // Only the first bar splits, so the right part keeps any further bars.
    EXPECT_EQ(rightOfBar("A|B|C"), "B|C");
    EXPECT_EQ(leftOfBar("A"), "A");
    EXPECT_EQ(rightOfBar("A"), "");
    EXPECT_EQ(leftOfBar("|B"), "");
    EXPECT_EQ(rightOfBar("A|"), "");
}

TEST(UtilTextPath, ResUrlPrefixIgnoresCase) {
    EXPECT_TRUE(isResUrl("res://x"));
    EXPECT_TRUE(isResUrl("RES://x"));
    EXPECT_TRUE(isResUrl("Res://"));
    EXPECT_FALSE(isResUrl("res:/x"));
    EXPECT_FALSE(isResUrl("res:"));
    EXPECT_FALSE(isResUrl("/res://"));
}

TEST(UtilTextPath, CleanErrorText) {
    // Each '\r\r\n' becomes one space and trailing blanks are dropped, while a plain '\r\n' is
    // kept. In '\r\r\r\n' only the last three characters are replaced.
    EXPECT_EQ(cleanErrorText("a\r\r\nb\r\r\n  \n"), "a b");
    EXPECT_EQ(cleanErrorText("a\r\nb"), "a\r\nb");
    EXPECT_EQ(cleanErrorText("a\r\r\r\nb"), "a\r b");
    EXPECT_EQ(cleanErrorText(""), "");
}

class UtilFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and test name keep this root apart from other runs and tests, and it is wiped
        // both before and after each test.
        root_ = std::filesystem::temp_directory_path() /
                ("dob_util_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::string path(const std::string& relative) const { return root_.string() + "/" + relative; }

    std::filesystem::path root_;
};

TEST_F(UtilFolders, CreateFolderPathMakesEveryMissingFolder) {
    EXPECT_TRUE(createFolderPath(path("1/2")));
    EXPECT_TRUE(std::filesystem::is_directory(path("1")));
    EXPECT_TRUE(std::filesystem::is_directory(path("1/2")));
    EXPECT_TRUE(createFolderPath(path("1/2")));
    EXPECT_TRUE(createFolderPath(path("1/2/3/")));
    EXPECT_TRUE(std::filesystem::is_directory(path("1/2/3")));
}

TEST_F(UtilFolders, CreateFolderPathFailsBelowAFile) {
    std::ofstream(path("plik")) << "x";
    EXPECT_TRUE(createFolderPath(path("plik")));  // the path itself exists
    // No folder can be made below a file, and an empty path fails.
    EXPECT_FALSE(createFolderPath(path("plik/pod")));
    EXPECT_FALSE(createFolderPath(""));
}

TEST_F(UtilFolders, PolishNamesAreCodePage1250Texts) {
    const std::string name = "\xBF\xF3\xB3w";  // "żółw" in code page 1250
    EXPECT_TRUE(createFolderPath(path(name)));
    // The code page 1250 name is stored on disk in its UTF-8 form, and fileExists takes the same
    // code page 1250 text.
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "\xC5\xBC\xC3\xB3\xC5\x82w"));  // UTF-8 on disk
    EXPECT_TRUE(fileExists(path(name)));
}

TEST_F(UtilFolders, FileExists) {
    std::ofstream(path("a.xml")) << "x";
    EXPECT_TRUE(fileExists(path("a.xml")));
    // A folder counts as existing too.
    EXPECT_TRUE(fileExists(root_.string()));
    EXPECT_FALSE(fileExists(path("b.xml")));
    EXPECT_FALSE(fileExists(""));
}

TEST(UtilTextPath, TempFolderIsPrivateAndEndsWithSeparator) {
    std::string folder = getTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    auto permissions = std::filesystem::status(folder).permissions();
    // All group and other permission bits must be clear, leaving the folder to its owner.
    EXPECT_EQ(permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

}  // namespace
