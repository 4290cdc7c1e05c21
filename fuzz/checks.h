#pragma once
// What the fuzz targets check on the way, shared where two of them reach the same reader.

#include "iconread/byte_source.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace fuzzchecks {

// A promise broken: the fuzzer keeps the input.
inline void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// The one recogniser of a file's own frames on `bytes` (shared as `source`): what it reads is what the kind's own
// reader reads, and a picture drawn from it has the size of the frame chosen.
void CheckOwnFrames(const std::shared_ptr<const iconread::MemorySource>& source, std::span<const std::uint8_t> bytes);

} // namespace fuzzchecks
