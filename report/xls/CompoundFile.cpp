/*
 * Wraps one byte stream in a compound document by appending to a single growing buffer. The sector
 * numbers of the stream, the directory and the allocation table are worked out first, so that the
 * header can point at parts not yet written. The append functions must then run in that same
 * order, since none of them checks that its part lands on the planned sector. Sector 0 begins
 * right after the header.
 */
#include "report/xls/CompoundFile.h"

#include <cstdint>
#include <stdexcept>

namespace {

constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
// Equal in value to kFreeSector, but it marks an absent link between directory entries.
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
constexpr std::size_t kEntriesPerFatSector = kSectorSize / 4;
constexpr std::size_t kHeaderFatSlots = 109;  // beyond this a DIFAT chain would be needed
constexpr std::size_t kDirectoryEntrySize = 128;
constexpr std::size_t kMaxNameLength = 31;  // 32 UTF-16 units with the terminating zero

enum class EntryType : std::uint8_t { kStream = 2, kRoot = 5 };
constexpr std::uint8_t kBlack = 1;

// Where each part of the file goes: the stream's sectors first, then the directory, then the
// allocation table that chains them all.
struct Layout {
    std::size_t streamSectors = 0;
    std::size_t directorySector = 0;
    std::size_t firstFatSector = 0;
    std::size_t fatSectors = 0;
    std::size_t TotalSectors() const { return firstFatSector + fatSectors; }
};

std::size_t SectorsFor(std::size_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize; }

// A larger table takes up sectors that it must itself list, so its size is raised until it fits.
// With 127 stream sectors the directory is sector 127 and the table starts at 128; one table
// sector makes 129 sectors against 128 entries, so a second is added and 256 entries cover 130.
Layout PlanLayout(std::size_t streamSize) {
    Layout layout;
    layout.streamSectors = SectorsFor(streamSize);
    layout.directorySector = layout.streamSectors;
    layout.firstFatSector = layout.directorySector + 1;
    // The table must also describe its own sectors.
    layout.fatSectors = 1;
    while (layout.fatSectors * kEntriesPerFatSector < layout.TotalSectors()) ++layout.fatSectors;
    // 109 table sectors hold 13952 entries; less their own and the directory's, 13842 sectors or
    // 7087104 bytes are left for the stream, so its size also fits the 32-bit casts below.
    if (layout.fatSectors > kHeaderFatSlots) {
        throw std::length_error("stream too large for a compound file without a DIFAT chain");
    }
    return layout;
}

void AppendHeader(Bytes& out, const Layout& layout) {
    const std::uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (std::uint8_t byte : signature) AppendU8(out, byte);
    out.insert(out.end(), 16, 0);  // class id
    AppendU16(out, 0x003E);        // minor version
    AppendU16(out, 0x0003);        // major version: 512-byte sectors
    AppendU16(out, 0xFFFE);        // byte order mark: little-endian
    AppendU16(out, 9);             // sector size 2^9
    AppendU16(out, 6);             // mini sector size 2^6
    out.insert(out.end(), 6, 0);   // reserved
    AppendU32(out, 0);             // directory sector count, always 0 in version 3
    AppendU32(out, static_cast<std::uint32_t>(layout.fatSectors));
    AppendU32(out, static_cast<std::uint32_t>(layout.directorySector));
    AppendU32(out, 0);  // transaction signature
    AppendU32(out, static_cast<std::uint32_t>(kMiniStreamCutoff));
    AppendU32(out, kEndOfChain);  // first mini FAT sector: none
    AppendU32(out, 0);            // mini FAT sector count
    AppendU32(out, kEndOfChain);  // first DIFAT sector: none
    AppendU32(out, 0);            // DIFAT sector count
    // The 76 bytes written so far and these 109 four-byte slots make exactly 512; a field added or
    // dropped would shift every sector.
    for (std::size_t slot = 0; slot < kHeaderFatSlots; ++slot) {
        const bool used = slot < layout.fatSectors;
        AppendU32(out,
                  used ? static_cast<std::uint32_t>(layout.firstFatSector + slot) : kFreeSector);
    }
}

void AppendPaddedToSector(Bytes& out, const Bytes& data) {
    out.insert(out.end(), data.begin(), data.end());
    // A stream of 5000 bytes needs 10 sectors, so 120 zero bytes bring it to 5120; a full last
    // sector gets none.
    out.resize(out.size() + SectorsFor(data.size()) * kSectorSize - data.size(), 0);
}

struct DirectoryEntry {
    std::u16string name;
    EntryType type = EntryType::kStream;
    std::uint32_t child = kNoEntry;
    std::uint32_t startSector = kEndOfChain;
    std::uint32_t size = 0;
};

void AppendEntry(Bytes& out, const DirectoryEntry& entry) {
    const std::size_t start = out.size();
    for (char16_t unit : entry.name) AppendU16(out, unit);
    out.resize(start + 64, 0);  // name field, zero-terminated and zero-filled
    // The length is in bytes and counts the terminating zero: a name of 8 units gives 18.
    AppendU16(out, static_cast<std::uint16_t>((entry.name.size() + 1) * 2));
    AppendU8(out, static_cast<std::uint8_t>(entry.type));
    AppendU8(out, kBlack);
    AppendU32(out, kNoEntry);  // left sibling
    AppendU32(out, kNoEntry);  // right sibling
    AppendU32(out, entry.child);
    out.insert(out.end(), 16 + 4 + 8 + 8, 0);  // class id, state bits, creation and change times
    AppendU32(out, entry.startSector);
    AppendU64(out, entry.size);
}

void AppendUnusedEntry(Bytes& out) {
    const std::size_t start = out.size();
    out.resize(start + kDirectoryEntrySize, 0);
    for (std::size_t link : {68, 72, 76}) PutU32At(out, start + link, kNoEntry);
}

void AppendDirectorySector(Bytes& out, const std::u16string& name, std::size_t streamSize) {
    // The child link 1 is the index of the stream entry appended next, so these two calls cannot
    // change places.
    AppendEntry(out, {u"Root Entry", EntryType::kRoot, 1, kEndOfChain, 0});
    AppendEntry(out,
                {name, EntryType::kStream, kNoEntry, 0, static_cast<std::uint32_t>(streamSize)});
    for (std::size_t i = 2; i < kSectorSize / kDirectoryEntrySize; ++i) AppendUnusedEntry(out);
}

void AppendFat(Bytes& out, const Layout& layout) {
    std::vector<std::uint32_t> fat(layout.fatSectors * kEntriesPerFatSector, kFreeSector);
    for (std::size_t sector = 0; sector + 1 < layout.streamSectors; ++sector) {
        fat[sector] = static_cast<std::uint32_t>(sector + 1);
    }
    // Needs at least one stream sector, or the index would wrap; the cutoff check in
    // BuildCompoundFile ensures eight. For 4096 bytes, entries 0 to 6 point to the next sector, 7
    // and 8 end their chains, 9 marks the table and the rest stay free.
    fat[layout.streamSectors - 1] = kEndOfChain;
    fat[layout.directorySector] = kEndOfChain;
    for (std::size_t i = 0; i < layout.fatSectors; ++i) fat[layout.firstFatSector + i] = kFatSector;
    for (std::uint32_t entry : fat) AppendU32(out, entry);
}

}  // namespace

Bytes BuildCompoundFile(const std::u16string& name, const Bytes& stream) {
    // Readers look for a shorter stream in the mini stream, which the header declares absent.
    if (stream.size() < kMiniStreamCutoff) {
        throw std::invalid_argument("stream shorter than the mini stream cutoff");
    }
    if (name.empty() || name.size() > kMaxNameLength) {
        throw std::invalid_argument("stream name must have 1 to 31 characters");
    }
    const Layout layout = PlanLayout(stream.size());
    Bytes file;
    file.reserve((layout.TotalSectors() + 1) * kSectorSize);
    AppendHeader(file, layout);
    AppendPaddedToSector(file, stream);
    AppendDirectorySector(file, name, stream.size());
    AppendFat(file, layout);
    return file;
}
