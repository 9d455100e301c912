// Single characters of code pages 1252 and 437 (the text forms are declared
// in charset.h). A character that the code page lacks becomes its best-fit
// approximation or '?'.
#pragma once

#include <cstdint>

#include "platform/charset.h"

WChar cp1252Unit(uint8_t b);
WChar cp437Unit(uint8_t b);
uint8_t cp1252Byte(WChar u);
uint8_t cp437Byte(WChar u);
