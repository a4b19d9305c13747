/*
 * Turns a sheet's readings and header into the bytes of a data file and saves them through
 * WriteFileAtomically, mapping its status to a message for the user. The whole file is formatted
 * in memory first, so the atomic write gets one finished block. The reader skips prefixes, indents
 * and line ends by fixed byte counts, so the layout cannot change on one side alone.
 */
#include <string>

#include "acquisition/AtomicFile.h"
#include "acquisition/DataFile.h"
#include "acquisition/DataFilePaths.h"
#include "acquisition/TextEncoding.h"

namespace {

constexpr char kLineEnd[] = "\r\n";
// With the one digit of the file number and CR LF this makes the 22 bytes the reader skips unseen,
// so the number must stay a single digit.
constexpr char kFileHeaderPrefix[] = "FILE              0";
constexpr char kHeaderCommentsLine[] = "HeaderComments";

void AppendText(const std::wstring& text, std::string& out) {
    std::string bytes = EncodeUtf8(text);
    // Replacing after encoding cannot damage a character, because every byte of a multi-byte UTF-8
    // character is 0x80 or above. A CR LF pair becomes two spaces.
    for (char& byte : bytes) {
        if (byte == '\r' || byte == '\n') byte = ' ';
    }
    out += bytes;
}

void AppendLine(const std::wstring& text, std::string& out) {
    AppendText(text, out);
    out += kLineEnd;
}

}  // namespace

std::string FormatDataFile(const ReadingFile& contents) {
    std::string out;
    out.reserve(8 * 1024);
    for (int file = 0; file < kGaugeFileCount; ++file) {
        out += kFileHeaderPrefix + std::to_string(file + 1) + kLineEnd;
        for (const auto& text : contents.readings[file]) {
            out += "  ";
            AppendLine(text, out);
        }
    }
    out += kHeaderCommentsLine;
    out += kLineEnd;
    const HeaderTexts& header = contents.header;
    // Operator comes before date here, unlike in HeaderTexts; the reader assigns these lines by
    // position, so both orders must agree.
    for (const auto* text : {&header.jobName, &header.operatorName, &header.date}) {
        AppendLine(*text, out);
    }
    for (const auto& comment : header.comments) AppendLine(comment, out);
    return out;
}

SaveResult WriteDataFile(const std::filesystem::path& path, const ReadingFile& contents) {
    const AtomicWriteResult written = WriteFileAtomically(path, FormatDataFile(contents));
    const std::wstring where = QuotedPathText(path) + L": " + FailureReasonText(written);
    switch (written.status) {
        case AtomicWriteStatus::Written:
            return {SaveStatus::Saved, {}, OwnershipNoticeText(path, written)};
        case AtomicWriteStatus::UntrustedLink:
            return {SaveStatus::CannotOpen,
                    std::wstring(kCanNotOpenFileText) + L" " + where +
                        L". Save under a name of your own instead.",
                    {}};
        case AtomicWriteStatus::ReadOnlyFile:
            return {SaveStatus::CannotOpen,
                    std::wstring(kCanNotOpenFileText) + L" " + where + L". " + kReadOnlyFileAdvice,
                    {}};
        case AtomicWriteStatus::FolderNotWritable:
        case AtomicWriteStatus::CannotCreate:
        case AtomicWriteStatus::NotRegularFile:
            return {SaveStatus::CannotOpen,
                    std::wstring(kCanNotOpenFileText) + L" " + where +
                        L". Choose a file in a folder you can write to.",
                    {}};
        case AtomicWriteStatus::WriteFailed:
            break;
    }
    return {SaveStatus::WriteFailed,
            L"The data file was not saved: " + where + L". The previous file is unchanged.",
            {}};
}

SaveResult WriteDataFile(const std::wstring& path, const ReadingFile& contents) {
    return WriteDataFile(PathFromText(path), contents);
}
