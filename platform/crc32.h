// CRC-32 (reflected polynomial 0xEDB88320), as used by header checksums,
// the packed stream, filter recognition and translation keys.
#pragma once

#include <cstddef>
#include <cstdint>

// Advances a running CRC value over `size` bytes of `data`. No complement of
// its own: start from 0xFFFFFFFF and complement the result for the final CRC.
// `data` may be null when `size` is 0.
uint32_t crc32Update(uint32_t value, const void* data, size_t size);

// The complete (complemented) CRC-32 of a buffer: crc32Update(~0, ...) ^ ~0.
uint32_t crc32(const void* data, size_t size);

// Header checksum: the low 16 bits of crc32(data, size).
uint16_t headerChecksum(const void* data, size_t size);
