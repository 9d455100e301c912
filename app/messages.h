// Texts by id through the translation block, and the log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

// String table ids.
enum MessageId : int {
  msgSelectFolder = 100, msgExtracting = 101, msgSkipping = 102, msgUnexpectedEnd = 103,
  msgHeaderCorrupt = 104, msgNoMemory = 107, msgUnknownMethod = 108, msgCannotOpen = 109,
  msgCannotCreate = 110, msgCannotCreateFolder = 111, msgEncryptedCrc = 112, msgCrcFailed = 113,
  msgPackedCrc = 114, msgWrongPassword = 115, msgWriteError = 116, msgReadError = 117,
  msgCloseError = 118, msgVolumeAbsent = 119, msgBadArchive = 120, msgExtractingFrom = 121,
  msgNextVolume = 123, msgArchiveHeaderCorrupt = 124, msgClose = 125, msgError = 126,
  msgErrorsSummary = 127, msgBytes = 128, msgModifiedOn = 129, msgNotAccessible = 130,
  msgCannotCreateFiles = 131, msgCorruptFiles = 132, msgAllFiles = 133,
  msgInstructions1 = 150, msgInstructions6 = 155,
  msgSeekError = 516,
  // Reported without text in the string table (no line, the code still counts).
  msgNothingExtracted = 835, msgTargetIsDevice = 1030, msgRepairedName = 1110,
  // The zyr tool's own texts (never used by the module).
  msgTesting = 160,
  // Entries refused because extracting them would do harm.
  msgLeadsOutside = 170, msgNameTooLong = 171, msgDataShort = 172,
};

// The untranslated text of string-table id `id`, or "" when the table has
// none (ids such as 516 or 1137 are reported but have no text).
const char* builtinText(int id);

class MessageTable {
 public:
  MessageTable() = default;
  MessageTable(const MessageTable&) = delete;
  MessageTable& operator=(const MessageTable&) = delete;
  ~MessageTable() { clear(); }
  // Text of `id`, translated. Lives in one of eight rotating 256-byte
  // buffers and stays valid for eight further calls.
  const char* text(int id);
  // Replaces `in` by its translation in `out` (room for `outSize` bytes; `in`
  // and `out` may be the same buffer). kind 0 = "s", 1 = "$"; prefix may be null.
  void translate(const char* in, char* out, size_t outSize, const char* prefix, int kind);
  // Finds and decodes the override block in the module file `moduleName`
  // (narrow) / `moduleNameW` (wide, may be null or empty). The block is the
  // stretch that starts with the marker and lies before the archive; a
  // missing file or marker only means that there are no translations.
  void loadOverrides(const char* moduleName, const WChar* moduleNameW);
  // Takes an already decoded block (tests, and loadOverrides itself).
  void setOverrides(const char* decoded, size_t length);
  // Decodes a raw block in place (escapes, line breaks to 0x0C) up to its
  // first zero byte or `length` bytes; `block` needs room for length + 1.
  // Returns the decoded length; the result is terminated.
  static size_t decodeBlock(char* block, size_t length);
  // Sets rightToLeft: true when `hasRtlResource` (the module's "RTL" dialog
  // resource; the module passes it) or when "LTR" translates to "RTL".
  void detectDirection(bool hasRtlResource = false);
  bool hasOverrides() const { return overrides != nullptr; }
  void clear();
  bool rightToLeft = false;

 private:
  char* overrides = nullptr;
  size_t overridesLength = 0;
  char textBuffers[8][256] = {};
  int nextBuffer = 0;
};

extern MessageTable messageTable;

inline const char* text(int id) { return messageTable.text(id); }

// Number of error lines written so far (the module's AppState.errorLines).
extern int errorLines;

// Formats (at most 1023 characters) and appends a normal line.
void logInfo(const char* format, ...);
// No format: counts an error line only. Empty format: nothing. Otherwise
// formats, appends an error line and counts it.
void logError(const char* format, ...);
// Reports a problem: nothing when the run is no longer running or the format
// is empty; otherwise an error line through logError.
void report(const char* format, ...);
// The per-entry progress line: "Extracting %s", or "Skipping %s" when
// `skipped` (for a test run "Testing %s"); pumps one message; true while the
// run state is `running`.
bool showFileProgress(const char* name, bool skipped, bool testing = false);

// Reports message `id` formatted with one argument (may be null).
void reportMessage(int id, const char* arg = nullptr);

// True when `translated` may stand in for `original` as a printf format: both
// hold the same number of "%s" and no other conversion ("%%" is a literal).
// text(id) keeps the untranslated text when this fails, so that a translation
// block can never make the formatting read arguments that were not passed.
bool formatMatches(const char* original, const char* translated);
