// The byte vector that the writer, the tool and the tests pass around.
#pragma once

#include <cstdint>
#include <vector>

typedef std::vector<uint8_t> Bytes;
