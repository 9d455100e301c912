// The zyr tool's commands. Each takes the arguments after the command word,
// as UTF-8, and returns the process exit code.
#pragma once

// zyr x | l | t  (mode 'x', 'l' or 't'): extract, list, test.
int cmdExtract(char mode, int argc, char** argv);
// zyr a: create an archive.
int cmdAdd(int argc, char** argv);
// zyr sfx: build an installer (module + translation block + archive).
int cmdSfx(int argc, char** argv);
