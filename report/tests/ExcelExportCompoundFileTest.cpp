/*
 * Checks the compound file container by building one and reading it back with a small independent
 * reader. ContainerReader loads the allocation table once in its constructor; names and streams
 * are then looked up through the directory, and a stream is collected by following its sector
 * chain in that table. The size tests compare the stream read back with the one put in, and the
 * last test covers input that must be refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "report/xls/CompoundFile.h"

namespace {

std::uint32_t U32At(const Bytes& file, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | file.at(offset + i);
    return value;
}

// Reads a stream back the way a reader of the format does: header → allocation table sectors →
// directory → the stream's sector chain. Fails the test on any inconsistency.
class ContainerReader {
  public:
    explicit ContainerReader(const Bytes& file) : file_(file) {
        const std::uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), file.begin()));
        EXPECT_EQ(file.size() % kSectorSize, 0u);
        // The header holds the number of table sectors at offset 44 and their sector numbers from
        // offset 76 on. Their entries are joined in that order, so that fat_[n] is the successor
        // of sector n.
        const std::uint32_t fatSectors = U32At(file, 44);
        for (std::uint32_t i = 0; i < fatSectors; ++i) {
            const std::size_t sector = U32At(file, 76 + 4 * i);
            for (std::size_t k = 0; k < kSectorSize / 4; ++k) {
                fat_.push_back(U32At(file, Offset(sector) + 4 * k));
            }
        }
        for (std::uint32_t i = 0; i < fatSectors; ++i) {
            // A table sector belongs to no chain, so its own entry must carry this reserved mark
            // instead of a successor.
            EXPECT_EQ(fat_.at(U32At(file, 76 + 4 * i)), 0xFFFFFFFDu) << "table sector unmarked";
        }
        // The header is not a numbered sector, hence the − 1.
        EXPECT_GE(fat_.size(), file.size() / kSectorSize - 1) << "sectors the table cannot chain";
    }

    // The entry's name, start sector and size; `index` 0 is the root.
    std::u16string EntryName(std::size_t index) const {
        std::u16string name;
        const std::size_t entry = DirectoryOffset() + 128 * index;
        // The stored length counts bytes and includes the terminating zero: "Workbook" has 18
        // bytes, which makes 9 units, and the loop stops after 8.
        const std::size_t length = (file_.at(entry + 64) | file_.at(entry + 65) << 8) / 2;
        for (std::size_t i = 0; i + 1 < length; ++i) {
            name.push_back(
                static_cast<char16_t>(file_.at(entry + 2 * i) | file_.at(entry + 2 * i + 1) << 8));
        }
        return name;
    }
    std::uint32_t Child(std::size_t index) const {
        return U32At(file_, DirectoryOffset() + 128 * index + 76);
    }

    // Appends whole sectors until the end mark 0xFFFFFFFE and then cuts the result to the size
    // stored in the entry.
    Bytes Stream(std::size_t index) const {
        const std::size_t entry = DirectoryOffset() + 128 * index;
        const std::size_t size = U32At(file_, entry + 120);
        Bytes data;
        std::size_t visited = 0;
        for (std::uint32_t sector = U32At(file_, entry + 116); sector != 0xFFFFFFFE;
             sector = fat_.at(sector)) {
            // A chain cannot visit more sectors than the table has entries, so a higher count
            // means a loop that would otherwise never end.
            if (++visited > fat_.size()) {
                ADD_FAILURE() << "sector chain loops";
                break;
            }
            data.insert(data.end(), file_.begin() + Offset(sector),
                        file_.begin() + Offset(sector) + kSectorSize);
        }
        EXPECT_GE(data.size(), size);
        // Less than one sector of padding is allowed. If the chain is too short, the unsigned
        // difference wraps to a huge number and fails here as well.
        EXPECT_LT(data.size() - size, kSectorSize) << "chain longer than the stream";
        data.resize(size);
        return data;
    }

  private:
    // The header fills the first sector-sized block, so sector 0 starts at kSectorSize.
    static std::size_t Offset(std::size_t sector) { return (sector + 1) * kSectorSize; }
    std::size_t DirectoryOffset() const { return Offset(U32At(file_, 48)); }

    // Only a reference is kept, so the file's bytes must outlive the reader.
    const Bytes& file_;
    std::vector<std::uint32_t> fat_;
};

// With 126 stream sectors, one directory sector and one table sector, the 128 entries of a table
// sector are used up; 127 stream sectors need a second one.
class CompoundFileSizeTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CompoundFileSizeTest, StreamReadsBackThroughTheAllocationTable) {
    Bytes stream(GetParam());
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(i * 7);

    const Bytes file = BuildCompoundFile(u"Workbook", stream);

    ContainerReader reader(file);
    EXPECT_EQ(reader.EntryName(0), u"Root Entry");
    ASSERT_EQ(reader.Child(0), 1u);
    EXPECT_EQ(reader.EntryName(1), u"Workbook");
    EXPECT_EQ(reader.Stream(1), stream);
}

// The cutoff itself, a stream ending mid-sector, the largest one table sector covers and the
// first that needs a second table sector.
INSTANTIATE_TEST_SUITE_P(Sizes, CompoundFileSizeTest,
                         ::testing::Values(kMiniStreamCutoff, kMiniStreamCutoff + 1,
                                           126 * kSectorSize, 127 * kSectorSize, 70000));

TEST(CompoundFileTest, RefusesWhatItCannotStore) {
    EXPECT_THROW(BuildCompoundFile(u"Workbook", Bytes(kMiniStreamCutoff - 1)),
                 std::invalid_argument);
    // A directory entry has room for 32 characters including the terminating zero, so 32 without
    // it are one too many.
    EXPECT_THROW(BuildCompoundFile(std::u16string(32, u'x'), Bytes(kMiniStreamCutoff)),
                 std::invalid_argument);
    // The header lists 109 table sectors of 128 entries, 13952 sectors in all. The stream alone
    // would take every one, leaving none for the directory and the table itself.
    EXPECT_THROW(BuildCompoundFile(u"Workbook", Bytes(109 * 128 * kSectorSize)), std::length_error);
}

}  // namespace
