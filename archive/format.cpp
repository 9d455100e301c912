#include "archive/format.h"

// The signature bytes, each stored XOR-ed with a mask that is read through a
// volatile so that the compiler can neither fold them back into a literal nor
// merge the comparisons into one wide constant.
static const uint8_t maskedSignature[signatureSize] = {
    'Z' ^ 0xA5, 'y' ^ 0xA5, 'r' ^ 0xA5, '!' ^ 0xA5, 0x1A ^ 0xA5, 0x07 ^ 0xA5, 0x00 ^ 0xA5};
static volatile uint8_t signatureMask = 0xA5;

uint8_t signatureByte(size_t index) {
  return index < signatureSize ? uint8_t(maskedSignature[index] ^ signatureMask) : 0;
}

bool matchesSignature(const uint8_t* p, size_t count) {
  if (count > signatureSize) count = signatureSize;
  for (size_t i = 0; i < count; i++)
    if (p[i] != signatureByte(i)) return false;
  return true;
}

void writeSignature(uint8_t* out) {
  for (size_t i = 0; i < signatureSize; i++) out[i] = signatureByte(i);
}
