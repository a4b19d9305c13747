#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "acquisition/DataFile.h"
#include "acquisition/DataFilePaths.h"
#include "acquisition/SharedState.h"
#include "acquisition/TextEncoding.h"

namespace {

constexpr std::size_t kFileHeaderLineBytes = 22;  // "FILE              0n" CR LF
constexpr std::size_t kReadingIndentBytes = 2;
constexpr std::size_t kHeaderCommentsLineBytes = 16;  // "HeaderComments" CR LF
constexpr std::size_t kLineEndBytes = 2;

// Walks the bytes the way the file has always been read (fixed skips, texts up to CR) but
// stops at the end of the data instead of running past it.
class DataCursor {
  public:
    explicit DataCursor(std::string_view data) : data_(data) {}

    bool AtEnd() const { return pos_ == data_.size(); }
    bool RanOut() const { return ranOut_; }
    void MarkRanOut() { ranOut_ = true; }

    void Skip(std::size_t count) {
        if (data_.size() - pos_ < count) ranOut_ = true;
        pos_ += std::min(count, data_.size() - pos_);
    }

    bool StartsWith(std::string_view prefix) const {
        return data_.substr(pos_).starts_with(prefix);
    }

    // The bytes up to the next CR; the CR and the byte after it are skipped. Without a CR the
    // text runs to the end of the data and `complete` is false.
    std::string_view TakeLine(bool& complete) {
        const std::size_t cr = data_.find('\r', pos_);
        complete = cr != std::string_view::npos;
        const std::size_t end = complete ? cr : data_.size();
        const std::string_view text = data_.substr(pos_, end - pos_);
        pos_ = std::min(end + kLineEndBytes, data_.size());
        if (!complete) ranOut_ = true;
        return text;
    }

  private:
    std::string_view data_;
    std::size_t pos_ = 0;
    bool ranOut_ = false;
};

class TextDecoder {
  public:
    explicit TextDecoder(std::string_view data) : utf8_(DecodeUtf8(data).has_value()) {}

    // A fixed skip can split a character of a damaged file; such a text falls back to bytes.
    std::wstring operator()(std::string_view bytes) const {
        return utf8_ ? DecodeUtf8OrLatin1(bytes) : DecodeLatin1(bytes);
    }

  private:
    bool utf8_;
};

void ReadReadings(DataCursor& cursor, const TextDecoder& decode, ReadingGridCells& readings) {
    for (auto& file : readings) {
        cursor.Skip(kFileHeaderLineBytes);
        for (auto& cell : file) {
            cursor.Skip(kReadingIndentBytes);
            if (cursor.AtEnd()) {
                cursor.MarkRanOut();
                return;
            }
            bool complete = false;
            const std::string_view text = cursor.TakeLine(complete);
            // A reading cut off by the end of the data may have lost digits: not shown.
            if (!complete) return;
            cell = decode(text);
        }
    }
}

void ReadHeader(DataCursor& cursor, const TextDecoder& decode, HeaderTexts& header) {
    cursor.Skip(kHeaderCommentsLineBytes);
    std::wstring* const order[] = {&header.jobName,     &header.operatorName, &header.date,
                                   &header.comments[0], &header.comments[1],  &header.comments[2],
                                   &header.comments[3]};
    for (std::wstring* text : order) {
        if (cursor.AtEnd()) {
            cursor.MarkRanOut();
            return;
        }
        bool complete = false;
        *text = decode(cursor.TakeLine(complete));
    }
}

// `fileText` is the quoted path and a space, or empty when no path is known.
std::wstring EndsEarlyText(const std::wstring& fileText, bool readingsWhole) {
    if (readingsWhole) {
        return L"The data file " + fileText +
               L"ends inside its job header: the readings are complete, but header lines it does "
               L"not hold stay empty and the last one may be cut short.";
    }
    return L"The data file " + fileText + L"ends early: readings it does not hold show as (CLR).";
}

LoadResult Failure(LoadStatus status, std::wstring message) {
    LoadResult result;
    result.status = status;
    result.message = std::move(message);
    return result;
}

std::wstring TooLargeText(const std::filesystem::path& path) {
    return QuotedPathText(path) +
           L" is not a data file: it is larger than 1 MiB, and a data file holds only a few "
           L"kilobytes.";
}

std::wstring CannotOpenText(const std::filesystem::path& path, const std::wstring& reason) {
    return L"The data file " + QuotedPathText(path) + L" could not be opened: " + reason + L".";
}

LoadResult CannotOpen(const std::filesystem::path& path, int error) {
    return Failure(LoadStatus::CannotOpen, CannotOpenText(path, SystemReasonText(error)));
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Reads at most one byte more than a data file may have, so an endless or growing file
// cannot make the reader hang or exhaust memory.
bool ReadBounded(int fd, std::string& data, int& error) {
    data.resize(kMaxDataFileBytes + 1);
    std::size_t filled = 0;
    while (filled < data.size()) {
        const ssize_t got = read(fd, data.data() + filled, data.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = errno;
            return false;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    data.resize(filled);
    return true;
}

LoadResult ParseNamedDataFile(std::string_view data, const std::wstring& fileText) {
    if (!data.starts_with("FI")) return Failure(LoadStatus::NotADataFile, kInvalidDataFileText);
    LoadResult result;
    const TextDecoder decode(data);
    DataCursor cursor(data);
    ReadReadings(cursor, decode, result.contents.readings);
    const bool readingsWhole = !cursor.RanOut();
    if (readingsWhole && cursor.StartsWith("He")) {
        result.headerLoaded = true;
        ReadHeader(cursor, decode, result.contents.header);
    }
    if (cursor.RanOut()) {
        result.status = LoadStatus::Incomplete;
        result.message = EndsEarlyText(fileText, readingsWhole);
    }
    return result;
}

}  // namespace

LoadResult ParseDataFile(std::span<const char> bytes) {
    return ParseNamedDataFile({bytes.data(), bytes.size()}, L"");
}

LoadResult ReadDataFile(const std::filesystem::path& path) {
    // Non-blocking, so that naming a pipe cannot stall the program before it is refused.
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return CannotOpen(path, errno);
    struct stat info {};
    if (fstat(file.get(), &info) != 0) {
        return CannotOpen(path, errno);
    }
    if (S_ISDIR(info.st_mode)) return CannotOpen(path, EISDIR);
    if (!S_ISREG(info.st_mode)) {
        return Failure(LoadStatus::CannotOpen, CannotOpenText(path, kNotRegularFileReason));
    }
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxDataFileBytes) {
        return Failure(LoadStatus::TooLarge, TooLargeText(path));
    }
    std::string data;
    int error = 0;
    if (!ReadBounded(file.get(), data, error)) {
        return CannotOpen(path, error);
    }
    if (data.size() > kMaxDataFileBytes) return Failure(LoadStatus::TooLarge, TooLargeText(path));
    return ParseNamedDataFile(data, QuotedPathText(path) + L" ");
}

LoadResult LoadDataFileIntoGrid(const std::filesystem::path& path, SharedState& state) {
    LoadResult result = ReadDataFile(path);
    if (result.Usable()) state.ReadingGrid = result.contents.readings;
    return result;
}

LoadResult ReadDataFile(const std::wstring& path) { return ReadDataFile(PathFromText(path)); }

LoadResult LoadDataFileIntoGrid(const std::wstring& path, SharedState& state) {
    return LoadDataFileIntoGrid(PathFromText(path), state);
}

void StoreSharedHeaderTexts(const HeaderTexts& header, SharedState& state) {
    state.g_strJobName = header.jobName;
    state.g_strDate = header.date;
    state.g_strOperator = header.operatorName;
    state.g_strComment1 = header.comments[0];
    state.g_strComment2 = header.comments[1];
    state.g_strComment3 = header.comments[2];
    state.g_strComment4 = header.comments[3];
}

HeaderTexts SharedHeaderTexts(const SharedState& state) {
    return {state.g_strJobName,
            state.g_strDate,
            state.g_strOperator,
            {state.g_strComment1, state.g_strComment2, state.g_strComment3, state.g_strComment4}};
}
