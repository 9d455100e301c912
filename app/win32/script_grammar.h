// The setup script's grammar and the text rules of its commands, free of
// window and system calls so that they can be tested on their own. The
// script runs as UTF-16 (converted once from the ANSI code page), so that the
// folders the system hands in (environment variables, the program-files
// folder, the module's own path) keep every character.
#pragma once

#include <cstddef>

#include "platform/types.h"

// The phases in which the setup script runs; each command acts in one.
enum ScriptPhase : int {
  phaseDialogInit = 0,
  phaseAfterLicense = 1,
  phaseBeforeExtraction = 2,
  phaseLicenseInit = 3,
  phaseAfterDialog = 4,
  phaseInstallPressed = 5,
  phaseAfterExtraction = 6,
  phaseEarly = 7,
};

// Room of a command line's name, value and parameter buffers, in units.
constexpr size_t scriptBufferSize = scriptLineSize;
// A block holds at most this many characters; longer blocks are cut.
constexpr size_t scriptBlockLimit = 65535;

// The keywords, in the order of their table.
enum ScriptKeyword : int {
  kwDelete,
  kwText,
  kwTitle,
  kwPath,
  kwSilent,
  kwOverwrite,
  kwSetup,
  kwTempMode,
  kwLicense,
  kwPresetup,
  kwExtSign,
  kwShortcut,
  kwSavePath,
  keywordCount,
  kwNone = -1,
};

// Reads the line at `pos`. A line ends at LF, at CR LF, or at a lone CR; the
// script ends at its terminator. With `value` given, the line is split at its
// first '=' into `name` and `value` (`*hasEquals` tells whether there was
// one); without, the whole line goes into `name`. Both buffers hold
// scriptBufferSize units; a longer part is cut and the rest of the line
// skipped. Returns the position after the line, or null when `pos` is null or
// at the end of the script (nothing is read then).
const WChar* readScriptLine(const WChar* pos, WChar* name, WChar* value, bool* hasEquals);

// One comma-separated parameter from `pos` into `out` (scriptBufferSize
// units): a quoted stretch keeps its commas, a doubled quote gives one (an
// empty quoted parameter at the very start stays empty), a quote without a
// later partner is an ordinary character; the blanks and tabs after the comma
// are skipped. Returns the start of the next parameter, or null after the
// last (also when `pos` is null: `out` is empty then).
const WChar* splitParameter(const WChar* pos, WChar* out);

// The block that follows a command line at `pos` (see the script's "{" / "}"
// rules): lines joined with CR LF, trailing blanks of each removed, cut at
// scriptBlockLimit characters. A heap text (memAlloc) the caller frees with
// memFree; null when out of memory.
WChar* readScriptBlock(const WChar* pos);

// The keyword that `name` is, case ignored (user locale), nothing else
// ignored; kwNone when it is none.
ScriptKeyword matchKeyword(const WChar* name);

// Bit set of the phases (ScriptPhase values) in which a keyword acts.
unsigned keywordPhases(ScriptKeyword keyword);

// The destination folder named by a "Path" value: an opening quote skipped;
// ".\rest" gives "rest"; a value that starts with '\' or has ':' second is
// taken as it is; anything else follows `programFiles` (with a '\' added when
// missing) unless that is null; a closing quote at the very end is dropped.
// `out` holds nameBufferSize units.
void resolvePathValue(const WChar* value, const WChar* programFiles, WChar* out);

// Splits a command line in place into the program name (returned) and its
// parameters (copied into `params`, `paramsSize` units; empty when none). A
// quote opens a stretch that ends at the next quote, which becomes a blank;
// the name ends at the first blank outside a stretch (its parameters begin
// after it, so a closing quote leaves them a leading blank), or at a slash
// that follows another character (the parameters begin at the slash).
WChar* splitCommand(WChar* command, WChar* params, size_t paramsSize);

// The question and title of "TempMode": "question@title" when the value has
// no comma and text after an '@', else the first two parameters. "\n" in the
// question becomes a line break and "\\" one backslash. Both outputs hold
// scriptBufferSize units.
void tempModeQuestion(const WChar* value, const WChar* p1, const WChar* p2, WChar* question, WChar* title);

// True when `path` names something inside the folder it is relative to: not
// empty, no drive, root or UNC form, no ':' at all, and no component made of
// dots and blanks only ("..", ".", ". ." and the like, which the system reads
// as ".." or "."). Used for "Delete" masks and the shortcut's subfolder and
// file name.
bool staysInside(const WChar* path);

// The registry value name for a script "Path": every ':', '\' and '/'
// replaced by '%'. `out` holds nameBufferSize units.
void destinationValueName(const WChar* scriptPath, WChar* out);

// Splits a shortcut's p2 into the target and its arguments (both
// nameBufferSize units): a quoted start gives the text up to the next quote
// and everything after it; otherwise, when `p2` names no existing file, the
// last blank or slash before which the text names an existing file cuts it
// (after a slash the arguments keep the slash; after a blank the blanks that
// follow are dropped). `fileExists` answers for a name.
void splitShortcutTarget(const WChar* p2, WChar* target, WChar* arguments, bool (*fileExists)(const WChar*));
