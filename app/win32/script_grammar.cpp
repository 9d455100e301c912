#include "app/win32/script_grammar.h"

#include "platform/charset.h"
#include "platform/strings.h"

static bool isBlankOrTab(WChar c) { return c == ' ' || c == '\t'; }
static bool isSlash(WChar c) { return c == '\\' || c == '/'; }

const WChar* readScriptLine(const WChar* pos, WChar* name, WChar* value, bool* hasEquals) {
  if (hasEquals) *hasEquals = false;
  name[0] = 0;
  if (value) value[0] = 0;
  if (!pos || *pos == 0) return nullptr;
  WChar* out = name;
  size_t used = 0;
  const WChar* p = pos;
  for (; *p && *p != '\n' && *p != '\r'; p++) {
    if (value && out == name && *p == '=') {
      out[used] = 0;
      out = value;
      used = 0;
      if (hasEquals) *hasEquals = true;
      continue;
    }
    if (used + 1 < scriptBufferSize) out[used++] = *p;
  }
  out[used] = 0;
  // A lone CR ends a line too; only the LF of a CR LF pair belongs to it.
  if (*p == '\r') p++;
  if (*p == '\n') p++;
  return p;
}

const WChar* splitParameter(const WChar* pos, WChar* out) {
  out[0] = 0;
  if (!pos) return nullptr;
  size_t used = 0;
  bool quoted = false;
  const WChar* p = pos;
  while (*p) {
    WChar c = *p;
    if (c == '"') {
      if (p[1] == '"') {
        // At the very start and followed by a comma or the end: an empty
        // quoted parameter; anywhere else one quote character.
        if (!(p == pos && (p[2] == ',' || p[2] == 0)) && used + 1 < scriptBufferSize) out[used++] = '"';
        p += 2;
        continue;
      }
      if (quoted || wideFindChar(p + 1, '"')) {
        quoted = !quoted;
        p++;
        continue;
      }
    } else if (c == ',' && !quoted) {
      out[used] = 0;
      p++;
      while (isBlankOrTab(*p)) p++;
      return p;
    }
    if (used + 1 < scriptBufferSize) out[used++] = c;
    p++;
  }
  out[used] = 0;
  return nullptr;
}

WChar* readScriptBlock(const WChar* pos) {
  WChar* block = static_cast<WChar*>(memAlloc((scriptBlockLimit + 1) * sizeof(WChar)));
  if (!block) return nullptr;
  static WChar line[scriptBufferSize];
  size_t used = 0;
  block[0] = 0;
  const WChar* next;
  while ((next = readScriptLine(pos, line, nullptr, nullptr)) != nullptr) {
    pos = next;
    if (line[0] == '{' && used == 0) continue;
    if (line[0] == '}') break;
    for (const WChar* c = line; *c && used < scriptBlockLimit; c++) block[used++] = *c;
    while (used > 0 && isBlankOrTab(block[used - 1])) used--;
    for (const WChar* c = u"\r\n"; *c && used < scriptBlockLimit; c++) block[used++] = *c;
    block[used] = 0;
    if (used >= scriptBlockLimit) break;
  }
  block[used] = 0;
  return block;
}

static const WChar* const keywordNames[keywordCount] = {
    u"Delete",  u"Text",     u"Title",   u"Path",     u"Silent",   u"Overwrite", u"Setup",
    u"TempMode", u"License", u"Presetup", u"ExtSign", u"Shortcut", u"SavePath"};

ScriptKeyword matchKeyword(const WChar* name) {
  if (!name[0]) return kwNone;
  for (int i = 0; i < keywordCount; i++)
    if (compareNoCaseW(name, keywordNames[i]) == 0) return static_cast<ScriptKeyword>(i);
  return kwNone;
}

unsigned keywordPhases(ScriptKeyword keyword) {
  auto bit = [](ScriptPhase phase) { return 1u << phase; };
  switch (keyword) {
    case kwDelete: return bit(phaseBeforeExtraction);
    case kwText:
    case kwTitle:
    case kwPath: return bit(phaseDialogInit);
    case kwSilent:
    case kwOverwrite: return 0xFF;
    case kwSetup: return bit(phaseAfterDialog);
    case kwTempMode: return bit(phaseEarly) | bit(phaseAfterLicense);
    case kwLicense: return bit(phaseLicenseInit);
    case kwPresetup: return bit(phaseInstallPressed);
    case kwShortcut: return bit(phaseAfterExtraction);
    case kwSavePath: return bit(phaseEarly);
    default: return 0;
  }
}

void resolvePathValue(const WChar* value, const WChar* programFiles, WChar* out) {
  const WChar* v = value;
  if (*v == '"') v++;
  out[0] = 0;
  if (v[0] == '.' && v[1] == '\\') {
    wideCopy(out, v + 2, nameBufferSize);
  } else if (v[0] == '\\' || (v[0] && v[1] == ':')) {
    wideCopy(out, v, nameBufferSize);
  } else {
    if (programFiles && programFiles[0]) {
      wideCopy(out, programFiles, nameBufferSize);
      size_t n = wideLength(out);
      if (out[n - 1] != '\\') wideAppend(out, u"\\", nameBufferSize);
    }
    wideAppend(out, v, nameBufferSize);
  }
  WChar* quote = wideFindLastChar(out, '"');
  if (quote && quote[1] == 0) *quote = 0;
}

WChar* splitCommand(WChar* command, WChar* params, size_t paramsSize) {
  params[0] = 0;
  WChar* program = command[0] == '"' ? command + 1 : command;
  bool quoted = false;
  for (WChar* p = command; *p;) {
    if (*p == '"') {
      if (!quoted) {
        quoted = true;
        p++;
      } else {
        // The closing quote becomes a blank, which then ends the name.
        *p = ' ';
        quoted = false;
      }
      continue;
    }
    if (!quoted && *p == ' ') {
      *p = 0;
      wideCopy(params, p + 1, paramsSize);
      break;
    }
    if (!quoted && *p == '/' && p > program) {
      wideCopy(params, p, paramsSize);
      *p = 0;
      break;
    }
    p++;
  }
  return program;
}

void tempModeQuestion(const WChar* value, const WChar* p1, const WChar* p2, WChar* question, WChar* title) {
  const WChar* at = wideFindChar(value, '@');
  const WChar* source;
  if (!wideFindChar(value, ',') && at && at[1]) {
    size_t n = static_cast<size_t>(at - value);
    if (n >= scriptBufferSize) n = scriptBufferSize - 1;
    wideCopyN(question, value, n);
    question[n] = 0;
    wideCopy(title, at + 1, scriptBufferSize);
    source = question;
  } else {
    wideCopy(question, p1, scriptBufferSize);
    wideCopy(title, p2, scriptBufferSize);
    source = question;
  }
  // In place: the result is never longer than the text.
  WChar* o = question;
  for (const WChar* s = source; *s; s++) {
    if (s[0] == '\\' && s[1] == 'n') {
      *o++ = '\n';
      s++;
    } else if (s[0] == '\\' && s[1] == '\\') {
      *o++ = '\\';
      s++;
    } else {
      *o++ = *s;
    }
  }
  *o = 0;
}

bool staysInside(const WChar* path) {
  if (!path[0] || isSlash(path[0]) || wideFindChar(path, ':')) return false;
  const WChar* p = path;
  while (*p) {
    bool onlyDots = true;
    const WChar* start = p;
    for (; *p && !isSlash(*p); p++)
      if (*p != '.' && *p != ' ') onlyDots = false;
    // An empty component ("a\\b") is harmless; one of dots and blanks is not.
    if (p > start && onlyDots) return false;
    if (*p) p++;
  }
  return true;
}

void destinationValueName(const WChar* scriptPath, WChar* out) {
  wideCopy(out, scriptPath, nameBufferSize);
  for (WChar* p = out; *p; p++)
    if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
}

void splitShortcutTarget(const WChar* p2, WChar* target, WChar* arguments, bool (*fileExists)(const WChar*)) {
  arguments[0] = 0;
  if (p2[0] == '"') {
    wideCopy(target, p2 + 1, nameBufferSize);
    // The closing quote is looked for from the second character on.
    WChar* close = target[0] ? wideFindChar(target + 1, '"') : nullptr;
    if (close) {
      wideCopy(arguments, close + 1, nameBufferSize);
      *close = 0;
    }
    return;
  }
  wideCopy(target, p2, nameBufferSize);
  if (fileExists(target)) return;
  static WChar prefix[nameBufferSize];
  size_t cut = 0;
  for (size_t i = 0; target[i]; i++) {
    WChar c = target[i];
    if (c != ' ' && c != '/') continue;
    wideCopyN(prefix, target, i);
    prefix[i] = 0;
    if (i == 0 || !fileExists(prefix)) continue;
    cut = i;
    const WChar* args = target + i;
    if (c == ' ')
      while (*args == ' ') args++;
    wideCopy(arguments, args, nameBufferSize);
  }
  if (cut) target[cut] = 0;
}
