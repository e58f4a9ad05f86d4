#include "platform/os/files.h"
#include "platform/os/linejournal.h"

#include "platform/os/tests/testutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <string>

namespace dob::os {
namespace {

using testing::TempFolder;

unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0xFFFFu;
}

void touch(const std::filesystem::path& path, const std::string& text = "x") {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Files, CreateFolderChainMakesEveryMissingFolder) {
    TempFolder temp;
    const auto deep = temp / "Dane/1/2";
    EXPECT_TRUE(createFolderChain(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_EQ(modeOf(temp / "Dane/1"), 0700u);
    EXPECT_TRUE(createFolderChain(deep));  // again: already there
    touch(temp / "file");
    std::error_code error;
    EXPECT_FALSE(createFolderChain(temp / "file/sub", error));
    EXPECT_TRUE(error);
}

// The durable forms keep the plain forms' contract: what they make or remove, and the errors they give.
TEST(Files, DurableFolderChainAndRemovalKeepTheirContract) {
    TempFolder temp;
    std::error_code error;
    EXPECT_TRUE(createFolderChainDurably(temp / "Sprzedaz/2026/12", error)) << error.message();
    EXPECT_EQ(modeOf(temp / "Sprzedaz/2026"), 0700u);
    EXPECT_TRUE(createFolderChainDurably(temp / "Sprzedaz/2026/12", error));  // again: already there
    touch(temp / "file");
    EXPECT_FALSE(createFolderChainDurably(temp / "file/sub", error));
    EXPECT_EQ(error, std::errc::not_a_directory);

    touch(temp / "Sprzedaz/note");
    EXPECT_TRUE(removeFileDurably(temp / "Sprzedaz/note", error)) << error.message();
    EXPECT_FALSE(std::filesystem::exists(temp / "Sprzedaz/note"));
    EXPECT_TRUE(removeFileDurably(temp / "Sprzedaz/note", error));  // gone already
    EXPECT_FALSE(removeFileDurably(temp / "file/note", error));
    EXPECT_EQ(error, std::errc::not_a_directory);
}

// A durable chain is on the disk folder by folder: each folder of it is synced into its parent, one it makes at
// once, one it finds already there (made plainly, as another program or an earlier step leaves it) once in the
// process's life. Another folder under the same name is synced again.
TEST(Files, ADurableChainSyncsEveryFolderOfItIntoItsParentOnce) {
    TempFolder temp;
    const auto log = temp / "kroki.log";
    const auto syncs = [&](const std::filesystem::path& parent) {
        std::error_code error;
        const std::string text = readWholeFile(log, error).value_or("");
        const std::string line = "os:folder-synced " + parent.string() + "\n";
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
            if (at == 0 || text[at - 1] == '\n') ++count;
        }
        return count;
    };
    ASSERT_TRUE(createFolderChain(temp / "Dane/1"));
    setenv("DOB_STEP_LOG", log.c_str(), 1);
    std::error_code error;
    EXPECT_TRUE(createFolderChainDurably(temp / "Dane/1/Sprzedaz", error)) << error.message();
    EXPECT_TRUE(createFolderChainDurably(temp / "Dane/1/Sprzedaz", error));  // again: synced already
    EXPECT_TRUE(createFolderChainDurably(temp / "Dane/1", error));
    for (const auto& parent : {temp.path(), temp / "Dane", temp / "Dane/1"}) {
        EXPECT_EQ(syncs(parent), 1u) << parent;
    }
    std::filesystem::rename(temp / "Dane/1/Sprzedaz", temp / "Dane/1/Stara");
    ASSERT_TRUE(createFolderChain(temp / "Dane/1/Sprzedaz"));  // another folder, made plainly
    EXPECT_TRUE(createFolderChainDurably(temp / "Dane/1/Sprzedaz", error));
    unsetenv("DOB_STEP_LOG");
    EXPECT_EQ(syncs(temp / "Dane/1"), 2u);
    EXPECT_EQ(syncs(temp / "Dane"), 1u);

    // The user's state folder, where the drivers keep the journals of a device without a data folder, is made so.
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    const std::string savedStateHome = stateHome != nullptr ? stateHome : "";
    setenv("XDG_STATE_HOME", (temp / "stan").c_str(), 1);
    setenv("DOB_STEP_LOG", log.c_str(), 1);
    const std::filesystem::path state = privateStateFolder();
    unsetenv("DOB_STEP_LOG");
    if (stateHome != nullptr) setenv("XDG_STATE_HOME", savedStateHome.c_str(), 1); else unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(state, temp / "stan" / "dobmar");
    EXPECT_EQ(modeOf(state), 0700u);
    EXPECT_EQ(syncs(temp / "stan"), 1u);
    EXPECT_EQ(syncs(temp.path()), 2u);  // Dane before, stan now
}

TEST(Files, FindFileNoCaseMatchesPolishLettersInBothEncodings) {
    TempFolder temp;
    touch(temp / "STER_UNI.XML");
    touch(temp / "Raport Łódź.xml");  // UTF-8 on disk
    touch(temp / "prog_kom.xml");
    touch(temp / "PROG_KOM.XML");

    EXPECT_EQ(findFileNoCase(temp.path(), "ster_uni.xml"), temp / "STER_UNI.XML");
    // The name asked for in code page 1250 ("raport ŁÓDŹ.XML") and in UTF-8.
    EXPECT_EQ(findFileNoCase(temp.path(), "raport \xA3\xD3" "D\x8F.XML"), temp / "Raport Łódź.xml");
    EXPECT_EQ(findFileNoCase(temp.path(), "RAPORT łódź.xml"), temp / "Raport Łódź.xml");
    // An exact spelling wins over another that differs only in case.
    EXPECT_EQ(findFileNoCase(temp.path(), "PROG_KOM.XML"), temp / "PROG_KOM.XML");
    EXPECT_EQ(findFileNoCase(temp.path(), "prog_kom.xml"), temp / "prog_kom.xml");
    EXPECT_FALSE(findFileNoCase(temp.path(), "missing.xml"));
    EXPECT_FALSE(findFileNoCase(temp.path(), "../x"));
    EXPECT_FALSE(findFileNoCase(temp.path(), ".."));
    EXPECT_FALSE(findFileNoCase(temp / "nofolder", "x"));
}

TEST(Files, FindFileNoCasePassesOverLinksAndFolders) {
    TempFolder temp;
    touch(temp / "target.txt");
    std::filesystem::create_symlink(temp / "target.txt", temp / "link.txt");
    std::filesystem::create_directory(temp / "folder.xml");
    EXPECT_FALSE(findFileNoCase(temp.path(), "LINK.TXT"));
    EXPECT_FALSE(findFileNoCase(temp.path(), "folder.xml"));
}

TEST(Files, OpenRefusesASymbolicLink) {
    TempFolder temp;
    touch(temp / "secret", "secret");
    std::filesystem::create_symlink(temp / "secret", temp / "raport.xml");
    for (const auto mode : {OpenMode::Read, OpenMode::ReadWrite, OpenMode::CreateTruncate, OpenMode::CreateAppend,
                            OpenMode::CreateNew}) {
        std::error_code error;
        EXPECT_EQ(openFileDescriptor(temp / "raport.xml", mode, error), -1);
        EXPECT_TRUE(error);
    }
    std::ifstream in(temp / "secret");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "secret");
}

TEST(Files, CreatedFilesAreMode0600AndCreateNewRefusesAnExistingFile) {
    TempFolder temp;
    std::error_code error;
    {
        UniqueFile file = openUniqueFile(temp / "dump.bin", OpenMode::CreateNew, error);
        ASSERT_TRUE(file) << error.message();
        std::fputs("abc", file.get());
    }
    EXPECT_EQ(modeOf(temp / "dump.bin"), 0600u);
    EXPECT_FALSE(openUniqueFile(temp / "dump.bin", OpenMode::CreateNew, error));
    EXPECT_EQ(error, std::errc::file_exists);
    {
        UniqueFile file = openUniqueFile(temp / "dump.bin", OpenMode::CreateAppend, error);
        ASSERT_TRUE(file);
        std::fputs("def", file.get());
    }
    EXPECT_EQ(readWholeFile(temp / "dump.bin", error), "abcdef");
    EXPECT_FALSE(openUniqueFile(temp.path(), OpenMode::Read, error));  // a folder is not a file
}

TEST(Files, WriteWholeFileReplacesAtOnceAndRefusesALink) {
    TempFolder temp;
    std::error_code error;
    ASSERT_TRUE(writeWholeFile(temp / "a.xml", "first", error));
    ASSERT_TRUE(writeWholeFile(temp / "a.xml", "second", error));
    EXPECT_EQ(readWholeFile(temp / "a.xml", error), "second");
    EXPECT_EQ(modeOf(temp / "a.xml"), 0600u);
    std::filesystem::create_symlink(temp / "a.xml", temp / "b.xml");
    EXPECT_FALSE(writeWholeFile(temp / "b.xml", "evil", error));
    EXPECT_EQ(readWholeFile(temp / "a.xml", error), "second");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 2);
}

TEST(Files, ALineJournalKeepsItsCompleteLinesOnly) {
    TempFolder temp;
    const auto journal = temp / "stan";
    EXPECT_TRUE(readLineJournal(journal).empty());
    std::error_code error;
    EXPECT_TRUE(appendLineJournal(journal, "pierwsza", error)) << error.message();
    EXPECT_EQ(modeOf(journal), 0600u);
    EXPECT_TRUE(startLineJournal(journal, "nowa", error));
    EXPECT_TRUE(appendLineJournal(journal, "druga", error));
    EXPECT_EQ(readLineJournal(journal), (std::vector<std::string>{"nowa", "druga"}));
    std::ofstream(journal, std::ios::binary | std::ios::app) << "ci\u0119ta";  // a write cut short by a kill
    EXPECT_EQ(readLineJournal(journal), (std::vector<std::string>{"nowa", "druga"}));
    std::filesystem::create_symlink(journal, temp / "link");
    EXPECT_FALSE(appendLineJournal(temp / "link", "obca", error));
}

// A write cut short (a full disk, a kill) leaves a last line without its end; the next append starts a line of its
// own, whatever it writes, so neither the fragment nor the new line is lost into the other.
TEST(Files, AnAppendAfterACutLineStartsALineOfItsOwn) {
    TempFolder temp;
    const auto journal = temp / "stan";
    std::error_code error;
    for (const std::string& fragment : {std::string("zapl"), std::string("x"), std::string(10000, 'y')}) {
        ASSERT_TRUE(startLineJournal(journal, "dokument 1", error));
        std::ofstream(journal, std::ios::binary | std::ios::app) << fragment;
        ASSERT_TRUE(appendLineJournal(journal, "anulowany", error)) << error.message();
        EXPECT_EQ(readLineJournal(journal), (std::vector<std::string>{"dokument 1", "anulowany"})) << fragment.size();
    }
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << "tylko fragment";  // no complete line at all
    ASSERT_TRUE(appendLineJournal(journal, "druk", error));
    EXPECT_EQ(readLineJournal(journal), (std::vector<std::string>{"druk"}));
}

// The syncs of journal appends, counted through the line journal's test hook.
int journalSyncs = 0;
int countThenSync(int fd) {
    ++journalSyncs;
    return ::fsync(fd);
}

// Several lines go under one sync; a header goes first only where the journal holds no complete line yet. Each
// line is in the step log once it is on the disk.
TEST(Files, SeveralLinesGoToTheDiskUnderOneSync) {
    TempFolder temp;
    const auto journal = temp / "stan";
    const std::string log = (temp / "kroki.log").string();
    setenv("DOB_STEP_LOG", log.c_str(), 1);
    journalSyncs = 0;
    setJournalSyncForTests(countThenSync);
    std::error_code error;
    EXPECT_TRUE(appendLineJournal(journal, {"a", "b"}, error, "naglowek")) << error.message();
    EXPECT_TRUE(appendLineJournal(journal, {"c"}, error, "naglowek"));
    setJournalSyncForTests(nullptr);
    unsetenv("DOB_STEP_LOG");
    EXPECT_EQ(journalSyncs, 2);
    EXPECT_EQ(readLineJournal(journal), (std::vector<std::string>{"naglowek", "a", "b", "c"}));
    EXPECT_EQ(modeOf(journal), 0600u);
    ASSERT_TRUE(readWholeFile(log, error).has_value());
    EXPECT_EQ(*readWholeFile(log, error), "os:journal-synced stan\ta\nos:journal-synced stan\tb\n"
                                          "os:journal-synced stan\tc\n");
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << std::string(5000, 'f');  // a fragment alone
    EXPECT_TRUE(appendLineJournal(journal, {"d"}, error, "naglowek"));
    EXPECT_EQ(readLineJournal(journal), (std::vector<std::string>{"naglowek", "d"}));
    EXPECT_FALSE(appendLineJournal(temp / "brak" / "stan", {"e"}, error, "naglowek"));
}

// Reading streams the file: megabytes of line ends or one endless line cost no memory, and lines past the bound
// are skipped whole while the lines around them are kept.
TEST(Files, AJournalIsReadWithinItsBound) {
    TempFolder temp;
    const auto journal = temp / "stan";
    {
        std::ofstream out(journal, std::ios::binary);
        out << "pierwsza\n" << std::string(10 * 1024 * 1024, '\n') << std::string(kJournalLineBound + 1, 'z')
            << "\nostatnia\n";
    }
    std::size_t visited = 0;
    EXPECT_TRUE(forEachJournalLine(journal, [&](std::string_view) { ++visited; }));
    EXPECT_EQ(visited, 2u);
    EXPECT_EQ(readLineJournal(journal), (std::vector<std::string>{"pierwsza", "ostatnia"}));
    std::vector<std::string> shortOnes;
    forEachJournalLine(journal, [&](std::string_view line) { shortOnes.emplace_back(line); }, 5);
    EXPECT_TRUE(shortOnes.empty());
    EXPECT_TRUE(forEachJournalLine(temp / "brak", [&](std::string_view) { ADD_FAILURE(); }));
    EXPECT_FALSE(forEachJournalLine(temp.path(), [&](std::string_view) {}));  // a folder cannot be read
}

// Writing a journal anew from its own lines streams it: the first lines, then each line as the caller gives it back
// (or leaves it out); a line past the bound, and a last line without its end as long, go through as they stand,
// however long; a shorter last line without its end goes. The file is replaced at once and stays mode 0600, a
// missing journal is made with the first lines alone, and a folder in its place is refused.
TEST(Files, AJournalWrittenAnewFromItsOwnLinesKeepsWhatItIsGiven) {
    TempFolder temp;
    const auto journal = temp / "stan";
    const std::string longLine(3 * 64 * 1024 + 7, 'd');
    const std::string longEnd(5000, 'e');
    touch(journal, "a\nskip\nb\r\n" + longLine + "\n\nc\n" + longEnd);
    const auto upper = [](std::string_view line) -> std::optional<std::string> {
        if (line == "skip") return std::nullopt;
        std::string text(line);
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    std::error_code error;
    ASSERT_TRUE(rewriteLineJournal(journal, {"first", "second"}, upper, error, 4096)) << error.message();
    EXPECT_EQ(readWholeFile(journal, error), "first\nsecond\nA\nB\r\n" + longLine + "\n\nC\n" + longEnd);
    EXPECT_EQ(modeOf(journal), 0600u);
    touch(journal, "a\nfragment");
    ASSERT_TRUE(rewriteLineJournal(journal, {}, upper, error, 4096));
    EXPECT_EQ(readWholeFile(journal, error), "A\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);

    ASSERT_TRUE(rewriteLineJournal(temp / "nowy", {"only"}, upper, error));
    EXPECT_EQ(readWholeFile(temp / "nowy", error), "only\n");
    std::filesystem::create_directory(temp / "katalog");
    EXPECT_FALSE(rewriteLineJournal(temp / "katalog", {"x"}, upper, error));
}

// A journal whose records may span lines: here a record goes on while it opens more '(' than it closes, and lines
// that hold a '!' below their first make no record. A record is read whole where it ends within the bound and before
// the journal's last complete line (a blank line inside it kept); otherwise its first line is read alone and reading
// goes on at the line after it, so a record that never ends takes no line after it along. Written anew, each record
// goes to the caller whole, the lines read alone one by one, a line past the bound as it stands, a fragment at the
// end left out.
TEST(Files, AJournalIsReadRecordByRecordWhereItsRecordsSpanLines) {
    TempFolder temp;
    const auto journal = temp / "stan";
    const std::string longLine(40, 'L');
    touch(journal, "a\nb(\nc)\n\nd(\ne(\nf\ng\ni(\n0123456789\nabcdef\nj(\n\nk)\np(\nq!)\n" + longLine +
                       "\nm(\nn(\nfrag");
    const RecordSpanOf spanOf = [](std::string_view lines, std::string_view lastLine) {
        EXPECT_EQ(lastLine.data() + lastLine.size(), lines.data() + lines.size());
        EXPECT_EQ(lastLine, lines.substr(lines.rfind('\n') + 1));
        if (std::count(lines.begin(), lines.end(), '(') > std::count(lines.begin(), lines.end(), ')'))
            return RecordSpan::GoesOn;
        const bool later = lines.find('\n') != std::string_view::npos;
        return later && lines.find('!') != std::string_view::npos ? RecordSpan::NoRecord : RecordSpan::Ends;
    };
    std::vector<std::string> records;
    ASSERT_TRUE(forEachJournalRecord(journal, spanOf, [&](std::string_view record) { records.emplace_back(record); },
                                     16));
    EXPECT_EQ(records, (std::vector<std::string>{"a", "b(\nc)", "d(", "e(", "f", "g", "i(", "0123456789", "abcdef",
                                                 "j(\n\nk)", "p(", "q!)", "m(", "n("}));
    std::vector<std::string> lines;
    ASSERT_TRUE(forEachJournalRecord(journal, nullptr, [&](std::string_view line) { lines.emplace_back(line); }, 16));
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b(", "c)", "d(", "e(", "f", "g", "i(", "0123456789", "abcdef",
                                               "j(", "k)", "p(", "q!)", "m(", "n("}));

    const auto bracketed = [](std::string_view record) -> std::optional<std::string> {
        return "[" + std::string(record) + "]";
    };
    std::error_code error;
    ASSERT_TRUE(rewriteLineJournal(journal, {"first"}, bracketed, error, 16, spanOf)) << error.message();
    EXPECT_EQ(readWholeFile(journal, error), "first\n[a]\n[b(\nc)]\n[]\n[d(]\n[e(]\n[f]\n[g]\n[i(]\n[0123456789]\n"
                                             "[abcdef]\n[j(\n\nk)]\n[p(]\n[q!)]\n" + longLine + "\n[m(]\n[n(]\n");

    // A record read across the pieces the file is read in (64 KiB) is read whole all the same.
    std::string filler;
    for (int line = 0; line < 6553; ++line) filler += "123456789\n";
    touch(journal, filler + "ab\nb(\nc)\n");
    records.clear();
    ASSERT_TRUE(forEachJournalRecord(journal, spanOf, [&](std::string_view record) { records.emplace_back(record); }));
    ASSERT_EQ(records.size(), 6555u);
    EXPECT_EQ(records.back(), "b(\nc)");
}

// Each record is given the line of the file it starts on, for a message that names it: a record over lines counts all
// of them, and blank lines and lines past the bound, which are not given, count too, across the pieces the file is
// read in.
TEST(Files, EachJournalRecordIsGivenTheLineItStartsOn) {
    TempFolder temp;
    const auto journal = temp / "stan";
    const RecordSpanOf spanOf = [](std::string_view lines, std::string_view) {
        return std::count(lines.begin(), lines.end(), '(') > std::count(lines.begin(), lines.end(), ')')
                   ? RecordSpan::GoesOn
                   : RecordSpan::Ends;
    };
    std::string filler;
    for (int line = 0; line < 7000; ++line) filler += "123456789\n";
    touch(journal, "a\nb(\nc)\n\n" + std::string(40, 'L') + "\nd(\ne\nf)\ng\n" + filler + "h(\ni)\nfrag");
    std::vector<std::pair<std::string, std::size_t>> records;
    ASSERT_TRUE(forEachJournalRecordAt(journal, spanOf, [&](std::string_view record, std::size_t line) {
        if (record.find("123456789") == std::string_view::npos) records.emplace_back(record, line);
    }, 16));
    EXPECT_EQ(records, (std::vector<std::pair<std::string, std::size_t>>{
                           {"a", 1}, {"b(\nc)", 2}, {"d(\ne\nf)", 6}, {"g", 9}, {"h(\ni)", 7010}}));
}

TEST(Files, PrivateTempFolderBelongsToTheUserAlone) {
    const auto folder = privateTempFolder();
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(privateTempFolder(), folder);
}

TEST(Files, PrivateTempFolderRefusesALinkPlantedByAnother) {
    TempFolder temp;
    TempFolder elsewhere;
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = savedRuntime ? savedRuntime : "";
    const char* savedTmp = std::getenv("TMPDIR");
    const std::string savedTmpText = savedTmp ? savedTmp : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    std::filesystem::create_directory_symlink(elsewhere.path(), temp / ("dobmar-" + std::to_string(::geteuid())));
    EXPECT_THROW(privateTempFolder(), std::system_error);
    savedTmp ? ::setenv("TMPDIR", savedTmpText.c_str(), 1) : ::unsetenv("TMPDIR");
    if (savedRuntime) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

// A folder moves whole: by a rename on one file system, by a copy named once whole across two (a memory file
// system beside the disk, where the machine has one); a folder already there is not replaced.
TEST(Files, MoveFolderMovesTheWholeFolderWithinAndAcrossFileSystems) {
    TempFolder disk;
    const auto fill = [](const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder / "wewn");
        std::ofstream(folder / "a.txt") << "pierwszy\n";
        std::ofstream(folder / "wewn" / "b.txt") << "drugi\n";
    };
    const auto whole = [](const std::filesystem::path& folder) {
        std::ifstream a(folder / "a.txt"), b(folder / "wewn" / "b.txt");
        std::string first, second;
        std::getline(a, first);
        std::getline(b, second);
        return first == "pierwszy" && second == "drugi";
    };
    std::error_code error;
    fill(disk / "stary");
    EXPECT_TRUE(movePath(disk / "stary", disk / "nowy", error)) << error.message();
    EXPECT_TRUE(whole(disk / "nowy"));
    EXPECT_FALSE(std::filesystem::exists(disk / "stary"));

    fill(disk / "drugi");
    EXPECT_FALSE(movePath(disk / "drugi", disk / "nowy", error));  // not replaced
    EXPECT_TRUE(std::filesystem::exists(disk / "drugi"));

    std::string memory = "/dev/shm/dob-move-XXXXXX";
    struct stat diskInfo {}, memoryInfo {};
    if (::mkdtemp(memory.data()) == nullptr) return;
    if (::stat(memory.c_str(), &memoryInfo) == 0 && ::stat(disk.path().c_str(), &diskInfo) == 0 &&
        memoryInfo.st_dev != diskInfo.st_dev) {
        fill(std::filesystem::path(memory) / "stary");
        EXPECT_TRUE(movePath(std::filesystem::path(memory) / "stary", disk / "z_pamieci", error)) << error.message();
        EXPECT_TRUE(whole(disk / "z_pamieci"));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(memory) / "stary"));
        EXPECT_FALSE(std::filesystem::exists(disk / "z_pamieci.przenoszenie"));
    }
    std::filesystem::remove_all(memory);
}

TEST(Files, ModulePathOfNamesTheLibraryOrProgram) {
    const auto library = modulePathOf(reinterpret_cast<const void*>(&privateTempFolder));
    EXPECT_EQ(library.filename(), "libdob_os.so");
    EXPECT_TRUE(library.is_absolute());
    static int local = 0;
    EXPECT_EQ(modulePathOf(&local), programPath());
    EXPECT_EQ(programPath().filename(), "dob_os_tests");
    EXPECT_TRUE(modulePathOf(nullptr).empty());
}

}  // namespace
}  // namespace dob::os
