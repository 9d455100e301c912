#include "cli/pack_run.h"

#include <cstdio>

#include "cli/usage.h"
#include "pack/archive_writer.h"
#include "platform/source_files.h"
#include "platform/terminal.h"

namespace {

struct Identity {
  uint64_t volume = 0, fileId = 0;
  bool operator==(const Identity& o) const { return volume == o.volume && fileId == o.fileId; }
};

#ifdef _WIN32
const wchar_t separators[] = L"\\/";
#else
const char separators[] = "/";
#endif

// The components of an absolute path, the root first ("/" or "C:\").
std::vector<NativePath> componentsOf(const NativePath& absolute) {
  std::vector<NativePath> parts;
  size_t start = absolute.find_first_not_of(separators);
  parts.push_back(absolute.substr(0, start == NativePath::npos ? absolute.size() : start));
#ifdef _WIN32
  // "C:\a": the root is "C:\"; GetFullPathName gives no other forms here.
  if (parts[0].empty() && absolute.size() >= 3 && absolute[1] == L':') {
    parts[0] = absolute.substr(0, 3);
    start = 3;
  }
#endif
  while (start != NativePath::npos && start < absolute.size()) {
    size_t end = absolute.find_first_of(separators, start);
    NativePath part = absolute.substr(start, end == NativePath::npos ? NativePath::npos : end - start);
    if (!part.empty()) parts.push_back(part);
    if (end == NativePath::npos) break;
    start = absolute.find_first_not_of(separators, end);
  }
  return parts;
}

bool isDotName(const NativePath& name) {
  return name.size() == 1 && name[0] == '.';
}

// Whether the writer would take `inside` (components below an input folder,
// the output's name last) in: not when an --exclude pattern matches the
// stored name of the output or of a folder on the way to it.
bool wouldBeRead(const std::string& input, const std::vector<NativePath>& inside,
                 const WriterOptions& options) {
  WideString stored;
  NativePath last = lastComponent(nativeFromUtf8(input));
  if (!last.empty() && !isDotName(last) && last != NativePath(2, '.')) wideOfComponent(last, &stored);
  for (const NativePath& part : inside) {
    WideString w;
    if (!wideOfComponent(part, &w)) return true;
    stored = stored.empty() ? w : stored + u"\\" + w;
    for (const std::string& pattern : options.excludes)
      if (matchesExclude(pattern, stored)) return false;
  }
  return true;
}

}  // namespace

int checkPaths(const char* command, const std::string& output,
               const std::vector<std::string>& paths, const WriterOptions& options) {
  int missing = 0;
  std::vector<std::pair<Identity, std::string>> folders;
  std::vector<std::pair<Identity, std::string>> files;
  for (const std::string& p : paths) {
    SourceInfo info;
    std::string why;
    if (!statSource(nativeFromUtf8(p), &info, &why)) {
      fprintf(stderr, "zyr: %s: %s\n", p.c_str(), why.c_str());
      missing++;
      continue;
    }
    Identity id{info.volume, info.fileId};
    if (info.isFolder) folders.push_back({id, p});
    else files.push_back({id, p});
  }
  if (missing) {
    fprintf(stderr, "zyr: %s was not written (%d %s not found)\n", output.c_str(), missing,
            missing == 1 ? "input was" : "inputs were");
    return exitNotWritten;
  }

  NativePath out = nativeFromUtf8(output);
  SourceInfo existing;
  std::string why;
  if (statSource(out, &existing, &why) && existing.fileId) {
    Identity id{existing.volume, existing.fileId};
    for (const auto& f : files)
      if (f.first == id)
        return usageError(command, "the output %s is also the input %s; an input is never "
                                   "overwritten",
                          output.c_str(), f.second.c_str());
  }
  // Every folder on the way to the output: is it an input folder?
  std::vector<NativePath> parts = componentsOf(absolutePath(out));
  NativePath folder;
  for (size_t k = 0; k + 1 < parts.size(); k++) {
    folder = k == 0 ? parts[0] : joinNative(folder, parts[k]);
    SourceInfo info;
    if (!statSource(folder, &info, &why) || !info.fileId) continue;
    Identity id{info.volume, info.fileId};
    for (const auto& f : folders) {
      if (!(f.first == id)) continue;
      std::vector<NativePath> inside(parts.begin() + long(k) + 1, parts.end());
      if (wouldBeRead(f.second, inside, options))
        return usageError(command,
                          "the output %s lies inside the input folder %s, which would be read; write it "
                          "elsewhere or leave it out with --exclude",
                          output.c_str(), f.second.c_str());
    }
  }
  return exitOk;
}

namespace {
struct ConsoleState {
  bool progress = false;
  bool lineShown = false;
  uint64_t startTime = 0, lastTime = 0;
  std::string name;
};

void clearProgress(ConsoleState* s) {
  if (s->lineShown) {
    fprintf(stderr, "\r%-79s\r", "");
    s->lineShown = false;
  }
}

void onMessage(void* context, bool isError, const std::string& text) {
  ConsoleState* s = static_cast<ConsoleState*>(context);
  clearProgress(s);
  fprintf(stderr, "zyr: %s%s\n", isError ? "error: " : "warning: ", text.c_str());
}

// One line, rewritten in place, only on a terminal and only once the run has
// taken a second, at most five times a second.
void onProgress(void* context, const std::string& name, uint64_t done, uint64_t total) {
  ConsoleState* s = static_cast<ConsoleState*>(context);
  if (!name.empty()) s->name = name;
  if (!s->progress) return;
  uint64_t t = millisecondsNow();
  if (t - s->startTime < 1000 || t - s->lastTime < 200) return;
  s->lastTime = t;
  unsigned percent = total ? unsigned(done * 100 / total) : 100;
  std::string shown = s->name;
  if (shown.size() > 64) shown = "..." + shown.substr(shown.size() - 61);
  fprintf(stderr, "\r%3u%%  %-72s", percent, shown.c_str());
  fflush(stderr);
  s->lineShown = true;
}
}  // namespace

int runArchiveWriter(ArchiveWriter& writer, const std::vector<std::string>& paths,
                     const AddCommandOptions& options, const std::string& outputName) {
  ConsoleState state;
  state.progress = !options.quiet && stderrIsTerminal();
  state.startTime = millisecondsNow();
  writer.setMessages(onMessage, &state);
  writer.setProgress(onProgress, &state);
  for (const std::string& p : paths)
    if (!writer.addPath(nativeFromUtf8(p))) break;
  bool ok = writer.finish();
  clearProgress(&state);
  if (!ok) {
    fprintf(stderr, "zyr: %s\nzyr: %s was not written\n", writer.error().c_str(),
            outputName.c_str());
    return writer.interrupted() ? exitUserBreak : exitNotWritten;
  }
  const std::vector<NativePath>& names = writer.outputNames();
  if (options.writer.volumeSize && !options.quiet && !names.empty())
    printf("%zu volume%s: %s%s%s\n", names.size(), names.size() == 1 ? "" : "s",
           utf8FromNative(names.front()).c_str(), names.size() > 1 ? " .. " : "",
           names.size() > 1 ? utf8FromNative(names.back()).c_str() : "");
  switch (writer.storedInstead()) {
    case ArchiveWriter::StoredInstead::outOfMemory:
      fprintf(stderr, "zyr: note: there was not enough memory for the compressor, so the data "
                      "was stored\n");
      break;
    case ArchiveWriter::StoredInstead::noOutput:
      fprintf(stderr, "zyr: note: the compressor produced no data for a file, so that file and "
                      "the ones after it were stored\n");
      break;
    case ArchiveWriter::StoredInstead::no:
      break;
  }
  return writer.warnings() ? exitWarning : exitOk;
}
