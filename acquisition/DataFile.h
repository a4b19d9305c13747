// The reading data file: the 500 reading texts of a sheet, file after file, then the seven
// header texts. 513 lines ending in CR LF; ASCII texts are stored byte for byte and any other
// character as UTF-8. Files from older versions that are not valid UTF-8 load byte by byte
// (each byte becomes the character of the same value).
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include "acquisition/SharedState.h"

// Texts the user sees, exactly as the program has always shown them.
inline constexpr wchar_t kCanNotOpenFileText[] = L"can not open file!";
inline constexpr wchar_t kInvalidDataFileText[] = L"Invalid Data File!";
inline constexpr wchar_t kInvalidDataFileCaption[] = L"Error";

// A data file is a few kilobytes; anything past this is refused unread.
inline constexpr std::size_t kMaxDataFileBytes = 1024 * 1024;

// The job header of a sheet (edits 1008 … 1014).
struct HeaderTexts {
    std::wstring jobName;
    std::wstring date;
    std::wstring operatorName;
    std::array<std::wstring, 4> comments;
};

// What a data file holds. A new one has "(CLR)" in every cell and an empty header.
struct ReadingFile {
    ReadingGridCells readings = ClearedReadingTable();
    HeaderTexts header;
};

// The bytes of a data file for `contents`. Line breaks inside a text would shift every line
// after it, so CR and LF in texts are stored as spaces.
std::string FormatDataFile(const ReadingFile& contents);

enum class SaveStatus {
    Saved,
    CannotOpen,   // the file (its temporary twin) could not be created
    WriteFailed,  // writing, flushing or replacing failed; the old file is untouched
};

struct SaveResult {
    SaveStatus status = SaveStatus::Saved;
    std::wstring message;  // empty when saved; starts with kCanNotOpenFileText for CannotOpen
    std::wstring notice;   // when saved: what the user should know (an owner and group not kept)

    bool Saved() const { return status == SaveStatus::Saved; }
};

// Saves `contents` at `path` without ever leaving a half-written file: the data goes to a
// temporary file in the same folder, is flushed to disk and then renamed over `path`.
SaveResult WriteDataFile(const std::filesystem::path& path, const ReadingFile& contents);
// The same for a path given as text (stored as UTF-8 on disk, whatever the C++ locale).
SaveResult WriteDataFile(const std::wstring& path, const ReadingFile& contents);

enum class LoadStatus {
    Loaded,
    Incomplete,    // the data ended early; cells it does not reach hold "(CLR)"
    CannotOpen,    // missing, unreadable, or not a regular file
    TooLarge,      // larger than kMaxDataFileBytes
    NotADataFile,  // does not start with "FI": show kInvalidDataFileText
};

struct LoadResult {
    LoadStatus status = LoadStatus::Loaded;
    ReadingFile contents;
    bool headerLoaded = false;  // the "HeaderComments" block was present
    std::wstring message;       // empty when loaded

    // The readings can be shown (the file loaded, perhaps only in part).
    bool Usable() const { return status == LoadStatus::Loaded || status == LoadStatus::Incomplete; }
};

// Reads the texts of a data file from its bytes. Never reads past the end of `bytes`.
LoadResult ParseDataFile(std::span<const char> bytes);

// Reads the data file at `path`.
LoadResult ReadDataFile(const std::filesystem::path& path);
LoadResult ReadDataFile(const std::wstring& path);

// File Open without the window: reads `path` and, when the readings are usable, copies all
// 500 texts into the state's ReadingGrid. The header texts come back in the result for the
// sheet's edits.
LoadResult LoadDataFileIntoGrid(const std::filesystem::path& path, SharedState& state);
LoadResult LoadDataFileIntoGrid(const std::wstring& path, SharedState& state);

// Copies header texts into the shared header texts, as a sheet's edits do when a file is opened
// into it (the printed report reads them from there).
void StoreSharedHeaderTexts(const HeaderTexts& header, SharedState& state);
// The shared header texts as one header.
HeaderTexts SharedHeaderTexts(const SharedState& state);
