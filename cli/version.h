// The version that `zyr --version` shows.
#pragma once

#define ZYR_VERSION "1.1.0"
