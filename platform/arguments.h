// The program's arguments as UTF-8 on every system.
#pragma once

#ifdef _WIN32
// Windows passes the arguments as UTF-16: the same as UTF-8, in an array
// that lives as long as the process (an argument that cannot be converted
// becomes empty).
char** utf8Arguments(int argc, wchar_t** argvW);
#endif
