/*
 * Pins down the text format of saved gauge readings and the behaviour of the code that writes,
 * parses and loads it. Many tests start from NumberedContents, whose cells tell their own
 * position, and compare with GoldenBytes, a second rendering of the layout that shares no code
 * with the writer. Damaged inputs are cut or patched from such bytes and parsed in memory, or go
 * through the disk where path, file type and permissions matter. The fixture gives each test its
 * own temporary folder, so a test can also check what a save left behind.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "acquisition/DataFile.h"
#include "acquisition/TextEncoding.h"
#include "acquisition/tests/WithoutPrivileges.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Spit(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

LoadResult Parse(const std::string& bytes) { return ParseDataFile(bytes); }

// Every cell holds a distinct text, so a line read into the wrong cell shows.
ReadingFile NumberedContents() {
    ReadingFile contents;
    for (int file = 0; file < kGaugeFileCount; ++file) {
        for (int row = 0; row < kRowsPerFile; ++row) {
            // File index 1, row 5 becomes "2.5". The dot keeps file and row apart, so no two cells
            // share a text.
            contents.readings[file][row] = std::to_wstring(file + 1) + L"." + std::to_wstring(row);
        }
    }
    // Two special cells: one spelled out as the clear text, and the very last reading left empty,
    // which is written as a line of two spaces and must load as empty, not as cleared.
    contents.readings[2][7] = kClearText;
    contents.readings[4][99] = L"";
    contents.header = {L"Pipe 7", L"2026-12-15", L"Ann", {L"c1", L"", L"c3", L"c4"}};
    return contents;
}

// The layout written out line by line, independently of the writer.
std::string GoldenBytes(const ReadingFile& contents) {
    std::vector<std::string> lines;
    for (int file = 0; file < kGaugeFileCount; ++file) {
        lines.push_back("FILE              0" + std::to_string(file + 1));
        for (const auto& text : contents.readings[file]) {
            // Narrows each wide character to one byte, which is right for ASCII texts only, so
            // contents with other characters cannot be checked against this layout.
            lines.push_back("  " + std::string(text.begin(), text.end()));
        }
    }
    lines.push_back("HeaderComments");
    const HeaderTexts& h = contents.header;
    // The order here is the order of lines in the file: job, operator, date, then four comments.
    // An empty text still takes a line, as the reader finds each text by its position.
    for (const auto& text : {h.jobName, h.operatorName, h.date, h.comments[0], h.comments[1],
                             h.comments[2], h.comments[3]}) {
        lines.push_back(std::string(text.begin(), text.end()));
    }
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    return bytes;
}

void ExpectSameContents(const ReadingFile& actual, const ReadingFile& expected) {
    EXPECT_EQ(actual.readings, expected.readings);
    EXPECT_EQ(actual.header.jobName, expected.header.jobName);
    EXPECT_EQ(actual.header.date, expected.header.date);
    EXPECT_EQ(actual.header.operatorName, expected.header.operatorName);
    EXPECT_EQ(actual.header.comments, expected.header.comments);
}

class DataFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer; dir_ is
        // set only once the folder exists.
        std::string pattern = (fs::temp_directory_path() / "velta-datafile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // GoogleTest runs this even after a failed SetUp or test body, so errors are ignored here. The
    // owner's rights come back first because a folder left read-only by a permission test could
    // not be emptied.
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir_, ignored);
    }

    // Lists links and leftover temporaries too, in no defined order, so callers compare either the
    // count or a folder that should hold a single file.
    std::vector<fs::path> FilesInDir() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir_)) files.push_back(entry.path());
        return files;
    }

    fs::path dir_;
};

TEST_F(DataFileTest, WritesTheByteExactLayout) {
    const ReadingFile contents = NumberedContents();
    const fs::path path = dir_ / "job.txt";
    ASSERT_TRUE(WriteDataFile(path, contents).Saved());
    const std::string bytes = Slurp(path);
    EXPECT_EQ(bytes, GoldenBytes(contents));
    EXPECT_EQ(bytes.substr(0, 22), "FILE              01\r\n");
}

TEST_F(DataFileTest, ANewSheetWritesClearCellsAndSevenEmptyHeaderLines) {
    const fs::path path = dir_ / "empty.txt";
    ASSERT_TRUE(WriteDataFile(path, ReadingFile{}).Saved());
    const std::string bytes = Slurp(path);
    EXPECT_EQ(bytes.substr(22, 9), "  (CLR)\r\n");
    EXPECT_TRUE(bytes.ends_with("HeaderComments\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"));

    const LoadResult loaded = ReadDataFile(path);
    EXPECT_EQ(loaded.status, LoadStatus::Loaded);
    EXPECT_TRUE(loaded.headerLoaded);
    ExpectSameContents(loaded.contents, ReadingFile{});
}

TEST_F(DataFileTest, EveryKindOfTextRoundTrips) {
    // Covers text that looks like a reading, the clear text itself, an empty text, spaces that
    // must survive next to the indent, and characters of one to four UTF-8 bytes.
    const std::wstring texts[] = {L"12.34",  L"-1.00",          L"(CLR)",        L"",
                                  L"  x  ",  L"M\u00fcller",    L"\u6e2c\u91cf", L"\U0001F4CF",
                                  L"\u00ff", L"He said \"FI\"", L"tab\there"};
    ReadingFile contents;
    int cell = 0;
    for (const auto& text : texts) {
        contents.readings[cell % kGaugeFileCount][cell] = text;
        ++cell;
    }
    contents.header = {texts[5], texts[6], texts[7], {texts[8], texts[9], texts[10], texts[3]}};
    // A path given as wide text, as the desktop program has it, may hold any character.
    const std::wstring path = DecodeLatin1(dir_.native()) + L"/\u4f5c\u696d.txt";
    ASSERT_TRUE(WriteDataFile(path, contents).Saved());
    EXPECT_TRUE(fs::exists(dir_ / fs::path(u8"\u4f5c\u696d.txt")));
    const LoadResult loaded = ReadDataFile(path);
    EXPECT_EQ(loaded.status, LoadStatus::Loaded) << loaded.message;
    ExpectSameContents(loaded.contents, contents);
}

// A CR or LF inside a text would end its line early and push the later readings down. Each of the
// two becomes one space, so "1.0", CR, LF, "0" comes back with two spaces in the middle and the
// next cell is still clear.
TEST_F(DataFileTest, LineBreaksInTextsCannotShiftTheLayout) {
    ReadingFile contents;
    contents.readings[0][0] = L"1.0\r\n0";
    contents.header.jobName = L"two\nlines";
    const std::string bytes = FormatDataFile(contents);
    const LoadResult loaded = Parse(bytes);
    EXPECT_EQ(loaded.status, LoadStatus::Loaded);
    EXPECT_EQ(loaded.contents.readings[0][0], L"1.0  0");
    EXPECT_EQ(loaded.contents.readings[0][1], kClearText);
    EXPECT_EQ(loaded.contents.header.jobName, L"two lines");
}

TEST_F(DataFileTest, OnlyTheFirstTwoBytesDecideWhetherItIsADataFile) {
    std::string golden = GoldenBytes(NumberedContents());
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    std::string otherDigits = golden;
    // Replaces the whole 20-character line so that the bytes after it keep their place. The loaded
    // contents are still the numbered ones, which shows that readings are assigned by position and
    // not by the number in the line.
    otherDigits.replace(otherDigits.find("FILE              02"), 20, "FILE              09");
    std::string otherIndent = golden;
    otherIndent.replace(22, 2, "xy");
    const Case cases[] = {
        {"lower case", "fi" + golden.substr(2), false},
        {"one letter", "F", false},
        {"empty", "", false},
        {"other text after FI", "FIxx" + golden.substr(4), true},
        {"other header digit", otherDigits, true},
        {"other leading characters", otherIndent, true},
    };
    for (const Case& c : cases) {
        const LoadResult loaded = Parse(c.bytes);
        if (!c.accepted) {
            EXPECT_EQ(loaded.status, LoadStatus::NotADataFile) << c.name;
            EXPECT_EQ(loaded.message, kInvalidDataFileText) << c.name;
            continue;
        }
        EXPECT_EQ(loaded.status, LoadStatus::Loaded) << c.name;
        ExpectSameContents(loaded.contents, NumberedContents());
    }
    EXPECT_STREQ(kInvalidDataFileCaption, L"Error");
}

TEST_F(DataFileTest, AFileWithoutHeaderBlockLoadsItsReadings) {
    const std::string golden = GoldenBytes(NumberedContents());
    const std::string readingsOnly = golden.substr(0, golden.find("HeaderComments"));
    // "Xe" is not the start of a header, and a lone "H" is too short to be one, so in both cases
    // the readings count as complete and the header stays empty.
    for (const std::string& bytes : {readingsOnly, readingsOnly + "Xe\r\n", readingsOnly + "H"}) {
        const LoadResult loaded = Parse(bytes);
        EXPECT_EQ(loaded.status, LoadStatus::Loaded);
        EXPECT_FALSE(loaded.headerLoaded);
        EXPECT_EQ(loaded.contents.readings, NumberedContents().readings);
        EXPECT_EQ(loaded.contents.header.jobName, L"");
    }
}

// Whatever prefix of a data file survives, every cell holds either its own text or "(CLR)",
// and a cut file is reported as incomplete.
TEST_F(DataFileTest, ATruncatedFileNeverYieldsAWrongText) {
    const ReadingFile contents = NumberedContents();
    const std::string golden = GoldenBytes(contents);
    const std::size_t readingsEnd = golden.find("HeaderComments");
    // Starts at 2, since shorter input is not taken for a data file at all. The danger is a text
    // cut to another plausible one: "1.10" losing its last digit would read as "1.1", so an
    // unfinished line must leave its cell clear.
    for (std::size_t length = 2; length <= golden.size(); ++length) {
        const LoadResult loaded = Parse(golden.substr(0, length));
        // Whole: only the last LF missing, or the readings whole and no "He" of a header yet.
        const bool whole =
            length >= golden.size() - 1 || (length >= readingsEnd - 1 && length <= readingsEnd + 1);
        ASSERT_EQ(loaded.status, whole ? LoadStatus::Loaded : LoadStatus::Incomplete) << length;
        // Once the readings are whole, only the header can be cut short.
        const wchar_t* const reason = length > readingsEnd ? L"job header" : L"show as (CLR)";
        if (!whole) {
            ASSERT_NE(loaded.message.find(reason), std::wstring::npos) << length;
        }
        for (int file = 0; file < kGaugeFileCount; ++file) {
            for (int row = 0; row < kRowsPerFile; ++row) {
                const std::wstring& cell = loaded.contents.readings[file][row];
                if (cell != kClearText) {
                    ASSERT_EQ(cell, contents.readings[file][row]) << length;
                }
            }
        }
    }
}

TEST_F(DataFileTest, ACutHeaderKeepsTheLinesThatArrived) {
    const std::string golden = GoldenBytes(NumberedContents());
    const std::string cut = golden.substr(0, golden.find("Ann") + 5);  // up to the operator
    const LoadResult loaded = Parse(cut);
    EXPECT_EQ(loaded.status, LoadStatus::Incomplete);
    EXPECT_EQ(loaded.contents.header.jobName, L"Pipe 7");
    EXPECT_EQ(loaded.contents.header.operatorName, L"Ann");
    EXPECT_EQ(loaded.contents.header.date, L"");
    EXPECT_EQ(loaded.contents.readings, NumberedContents().readings);
}

TEST_F(DataFileTest, DamagedFilesLoadWhatTheyCanWithoutRunningPastTheEnd) {
    std::string lfOnly = GoldenBytes(NumberedContents());
    std::erase(lfOnly, '\r');
    // The explicit length 6 keeps the two zero bytes, at which a plain literal would end. If each
    // lone CR ended a line, the 600 of them would outnumber the 505 FILE and reading lines and
    // leave the last cell empty, not clear.
    const std::string cases[] = {
        "FI",
        "FILE              01\r\n  12.34",  // last reading without CR
        lfOnly,
        "FILE              01\r\n  1.00\r",  // CR without LF at the very end
        std::string("FI\0\0\r\n", 6) + std::string(600, '\r'),
    };
    for (const std::string& bytes : cases) {
        const LoadResult loaded = Parse(bytes);
        EXPECT_EQ(loaded.status, LoadStatus::Incomplete);
        EXPECT_FALSE(loaded.message.empty());
        EXPECT_EQ(loaded.contents.readings[4][99], kClearText);
    }
    // A reading with no line end may have lost digits, so it is dropped; the CR alone already
    // proves that the text before it is whole.
    EXPECT_EQ(Parse(cases[1]).contents.readings[0][0], kClearText);
    EXPECT_EQ(Parse(cases[3]).contents.readings[0][0], L"1.00");
}

TEST_F(DataFileTest, AFileThatIsNotUtf8LoadsOneCharacterPerByte) {
    ReadingFile contents;
    contents.readings[0][0] = L"1.00";
    contents.header.jobName = L"Gr\u00fcn";
    std::string bytes = FormatDataFile(contents);
    // Swaps the two UTF-8 bytes of the letter for its single Latin-1 byte. The replaced length
    // counts bytes: five before, four after. The n also ends the hex escape; a hex digit there
    // would be read as part of it.
    bytes.replace(bytes.find("Gr\xC3\xBCn"), 5, "Gr\xFCn");  // a job name saved byte by byte
    bytes.replace(bytes.find("(CLR)"), 5, "5\xB5m");         // FILE01 row 1
    const fs::path path = dir_ / "legacy.txt";
    Spit(path, bytes);
    const LoadResult loaded = ReadDataFile(path);
    EXPECT_EQ(loaded.status, LoadStatus::Loaded);
    EXPECT_EQ(loaded.contents.header.jobName, L"Gr\u00fcn");
    EXPECT_EQ(loaded.contents.readings[0][0], L"1.00");
    EXPECT_EQ(loaded.contents.readings[0][1], L"5\u00b5m");
}

TEST_F(DataFileTest, RefusesFilesThatCannotBeReadOrAreFarTooLarge) {
    const fs::path large = dir_ / "large.txt";
    Spit(large, "FI" + std::string(kMaxDataFileBytes, 'x'));
    const fs::path pipe = dir_ / "pipe";  // with no writer, a blocking open would never return
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        LoadStatus status;
        const wchar_t* reason;
    };
    const Case cases[] = {
        {dir_ / "missing.txt", LoadStatus::CannotOpen, L"No such file or directory"},
        {dir_, LoadStatus::CannotOpen, L"Is a directory"},
        {large, LoadStatus::TooLarge, L"larger than 1 MiB"},
        {"/dev/zero", LoadStatus::CannotOpen, L"not a regular file"},
        {pipe, LoadStatus::CannotOpen, L"not a regular file"},
    };
    for (const Case& c : cases) {
        const LoadResult loaded = ReadDataFile(c.path);
        EXPECT_EQ(loaded.status, c.status) << c.path;
        EXPECT_FALSE(loaded.Usable());
        EXPECT_NE(loaded.message.find(c.path.wstring()), std::wstring::npos) << loaded.message;
        EXPECT_NE(loaded.message.find(c.reason), std::wstring::npos) << loaded.message;
    }
}

TEST_F(DataFileTest, LoadingIntoTheGridCopiesAllCellsOnlyWhenUsable) {
    SharedState state;
    const fs::path good = dir_ / "good.txt";
    const fs::path bad = dir_ / "bad.txt";
    ASSERT_TRUE(WriteDataFile(good, NumberedContents()).Saved());
    Spit(bad, "fi");

    const LoadResult loaded = LoadDataFileIntoGrid(good, state);
    EXPECT_EQ(loaded.contents.header.jobName, L"Pipe 7");
    EXPECT_EQ(state.ReadingGrid, NumberedContents().readings);

    EXPECT_EQ(LoadDataFileIntoGrid(bad, state).status, LoadStatus::NotADataFile);
    EXPECT_EQ(state.ReadingGrid, NumberedContents().readings);
}

TEST_F(DataFileTest, ReplacingAFileKeepsItsPermissionsAndFollowsLinks) {
    const fs::path target = dir_ / "target.txt";
    const fs::path link = dir_ / "link.txt";
    Spit(target, "old");
    // Mode 0640 differs from what a new file would usually get, so a save that replaced the file
    // without carrying its mode over would show.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(target, link);

    ASSERT_TRUE(WriteDataFile(link, NumberedContents()).Saved());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Slurp(target), GoldenBytes(NumberedContents()));
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(FilesInDir().size(), 2u);  // no temporary file left behind

    // A new file's mode depends on the process umask, so it is set for the check and put back
    // afterwards: 0666 less 022 gives the expected 0644, whatever umask the tests were started
    // with.
    const mode_t mask = umask(022);
    const fs::path fresh = dir_ / "fresh.txt";
    ASSERT_TRUE(WriteDataFile(fresh, ReadingFile{}).Saved());
    umask(mask);
    EXPECT_EQ(fs::status(fresh).permissions(), static_cast<fs::perms>(0644));
}

TEST_F(DataFileTest, ATargetThatCannotBeOpenedIsReportedAndLeftAlone) {
    const fs::path folderTarget = dir_ / "folder";
    fs::create_directory(folderTarget);
    const fs::path fileAsFolder = dir_ / "plain";
    Spit(fileAsFolder, "x");
    struct Case {
        fs::path path;
        const wchar_t* reason;
    };
    const Case cases[] = {
        {dir_ / "no" / "such" / "dir.txt", L"No such file or directory"},
        {folderTarget, L"Is a directory"},
        {fileAsFolder / "x.txt", L"Not a directory"},
        {"/dev/null", L"not a regular file"},
    };
    for (const Case& c : cases) {
        const SaveResult saved = WriteDataFile(c.path, NumberedContents());
        EXPECT_EQ(saved.status, SaveStatus::CannotOpen) << c.path;
        EXPECT_TRUE(saved.message.starts_with(kCanNotOpenFileText)) << saved.message;
        EXPECT_NE(saved.message.find(c.path.wstring()), std::wstring::npos) << saved.message;
        EXPECT_NE(saved.message.find(c.reason), std::wstring::npos) << saved.message;
    }
    EXPECT_TRUE(fs::is_directory(folderTarget));
    // A save that renames a finished temporary over its target would turn the device into a
    // regular file, if run by a user allowed to do so.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(Slurp(fileAsFolder), "x");
}

// A read-only file in a writable folder and a writable file in a read-only folder are both
// refused and left as they were, each with its own reason and advice.
TEST_F(DataFileTest, AReadOnlyFileAndAnUnwritableFolderAreToldApart) {
    struct Case {
        const char* name;
        fs::perms file;
        fs::perms folder;
        const wchar_t* told;
        const wchar_t* notTold;
    };
    // The rights are given to group and others as well, so the outcome is the same whether the
    // save runs as the owner of the files or as another user.
    const fs::perms readable =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms searchable =
        readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    const Case cases[] = {
        {"read-only file", readable, fs::perms::all,
         L": the file is read-only. Save under another name, or make the file writable and save "
         L"again.",
         L"folder"},
        {"unwritable folder", fs::perms::all, searchable,
         L": its folder is not writable (Permission denied). Choose a file in a folder you can "
         L"write to.",
         L"read-only"},
    };
    const fs::path path = dir_ / "kept.txt";
    for (const Case& c : cases) {
        // The file from the previous round may be read-only and could not be rewritten, so it is
        // removed first, which needs rights on the folder only. The new one is made before the
        // folder loses its write permission.
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove(path);
        Spit(path, "old contents");
        fs::permissions(path, c.file);
        fs::permissions(dir_, c.folder);
        // The superuser passes permission checks, so the save has to run without those rights. The
        // conditions are gathered into one bool, and the message is printed when they fail,
        // because the bool alone would not tell which one did.
        EXPECT_TRUE(HoldsWithoutPrivileges([&] {
            const SaveResult saved = WriteDataFile(path, NumberedContents());
            const bool told = saved.status == SaveStatus::CannotOpen &&
                              saved.message.starts_with(kCanNotOpenFileText) &&
                              saved.message.ends_with(c.told) &&
                              saved.message.find(c.notTold) == std::wstring::npos;
            if (!told) std::wcerr << saved.message << std::endl;
            return told;
        })) << c.name;
        fs::permissions(dir_, fs::perms::owner_all);
        EXPECT_EQ(Slurp(path), "old contents") << c.name;
        EXPECT_EQ(FilesInDir(), std::vector<fs::path>{path}) << c.name;
    }
}

// A file-size limit makes the write fail the way a full disk does, even for the superuser.
TEST_F(DataFileTest, AFailedWriteLeavesTheOldFileIntactAndNoTemporary) {
    const fs::path path = dir_ / "kept.txt";
    Spit(path, "old contents");
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
    // By default SIGXFSZ ends the process; once it is ignored, the write returns the error "File
    // too large" instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = original;
    // Only the soft limit drops, so no privilege is needed to raise it again. 1000 bytes are far
    // less than the 500 reading lines take, so the contents cannot fit.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const SaveResult saved = WriteDataFile(path, NumberedContents());
    // Restored before the checks, since their output may itself go to a file that the limit would
    // cut short, and before the signal's old handling returns.
    setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(saved.status, SaveStatus::WriteFailed);
    EXPECT_FALSE(saved.Saved());
    EXPECT_NE(saved.message.find(path.wstring()), std::wstring::npos) << saved.message;
    EXPECT_NE(saved.message.find(L"File too large"), std::wstring::npos) << saved.message;
    EXPECT_EQ(Slurp(path), "old contents");
    EXPECT_EQ(FilesInDir(), std::vector<fs::path>{path});
}

}  // namespace
