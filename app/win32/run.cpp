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
  // The module's own file: its wide name when that is the one given, so
  // that a path outside the ANSI code page opens.
  const WChar* nameW = moduleName == app.moduleName ? reinterpret_cast<const WChar*>(app.moduleNameW) : nullptr;
  if (!reader.openArchive(moduleName, nameW)) return;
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

void runExtraction(const char* archiveName) {
  errorReporter.reset();
  ExtractSettings settings;
  strcpy(settings.command, "X");
  settings.masks.add("*");
  settings.archives.add(archiveName,
                        archiveName == app.moduleName ? reinterpret_cast<const WChar*>(app.moduleNameW) : nullptr);
  settings.restoreSecurity = true;
  Extractor* extractor = new Extractor;
  extractor->run(settings);
  delete extractor;
}
