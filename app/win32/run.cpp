// The setup script read from the archive comment, and the extraction run.
#include <windows.h>

#include <cstring>

#include "app/error_reporter.h"
#include "app/win32/app_state.h"
#include "archive/byte_buffer.h"
#include "archive/reader.h"
#include "extract/extractor.h"
#include "extract/settings.h"

void readSetupScript(const char* moduleName, char** script, size_t* scriptLength) {
  errorReporter.reset();
  ArchiveReader reader;
  if (!reader.openArchive(moduleName, nullptr)) return;
  ByteBuffer comment;
  if (reader.getComment(comment) && comment.size > 0) {
    *scriptLength = comment.size;
    char* copy = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, comment.size + 1));
    if (copy) {
      memcpy(copy, comment.data, comment.size);
      copy[comment.size] = 0;
    }
    *script = copy;
  }
  reader.close();
}

// The script interpreter is not part of this module yet: its presence alone
// decides which phases the dialogs go through.
void runScriptPhase(ScriptPhase, HWND) {}

void runExtraction(const char* archiveName) {
  errorReporter.reset();
  ExtractSettings settings;
  strcpy(settings.command, "X");
  settings.masks.add("*");
  settings.archives.add(archiveName);
  settings.restoreSecurity = true;
  Extractor* extractor = new Extractor;
  extractor->run(settings);
  delete extractor;
}
