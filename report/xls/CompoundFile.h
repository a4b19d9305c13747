// The compound document container (structured storage) that holds the streams of a
// spreadsheet file: a 512-byte header, 512-byte sectors chained by a file allocation table, and a
// directory naming each stream.
#pragma once

#include <cstddef>
#include <string>

#include "report/xls/LittleEndian.h"

inline constexpr std::size_t kSectorSize = 512;
// Streams shorter than this would have to live in the container's mini stream.
inline constexpr std::size_t kMiniStreamCutoff = 4096;

// A version 3 compound document whose root storage holds the single stream `name`.
// The stream must be at least kMiniStreamCutoff bytes long (std::invalid_argument otherwise;
// a record stream can be padded with zero bytes to reach it), its name at most 31 characters,
// and its size at most what 109 allocation-table sectors can chain, about 6.8 MiB
// (std::length_error otherwise).
Bytes BuildCompoundFile(const std::u16string& name, const Bytes& stream);
