// Running the archive writer for `zyr a` and `zyr sfx` at the console: the
// checks on the command line's paths before anything is written, the
// warnings, the progress line and Ctrl-C.
#pragma once

#include <string>
#include <vector>

#include "cli/archive_options.h"

// Checks the inputs and the output before anything is written: every PATH
// must exist, and the output must be neither one of the input files nor lie
// inside an input folder that would be read. Prints the reason and returns
// the exit code (exitNotWritten for a missing input, exitUsage when the
// output would overwrite or swallow an input), or exitOk.
int checkPaths(const char* command, const std::string& output,
               const std::vector<std::string>& paths, const WriterOptions& options);

// Runs `writer` (already created, prefix written) over `paths` with the
// console's warnings and progress line; returns the exit code (exitOk,
// exitWarning, exitNotWritten, exitUserBreak after Ctrl-C) and prints the
// failure. Nothing is left behind when nothing was written.
int runArchiveWriter(ArchiveWriter& writer, const std::vector<std::string>& paths,
                     const AddCommandOptions& options, const std::string& outputName);
