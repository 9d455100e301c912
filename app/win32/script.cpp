// The setup script interpreter: runs the archive comment once per phase and
// carries out each command that acts in that phase.
#include <windows.h>

#include "app/error_reporter.h"
#include "app/win32/actions.h"
#include "app/win32/app_state.h"
#include "app/win32/script_grammar.h"
#include "platform/charset.h"
#include "platform/strings.h"

// The script as UTF-16, converted once from the ANSI code page.
static const WChar* wideScript() {
  static WChar* converted;
  if (!converted && app.script && app.scriptLength > 0) {
    int n = MultiByteToWideChar(CP_ACP, 0, app.script, -1, nullptr, 0);
    if (n <= 0) return nullptr;
    converted = static_cast<WChar*>(memNeed(static_cast<size_t>(n) * sizeof(WChar)));
    MultiByteToWideChar(CP_ACP, 0, app.script, -1, sysW(converted), n);
  }
  return converted;
}

// An ANSI heap copy of a text for the panes (freed with HeapFree).
static char* narrowCopy(const WChar* text) {
  size_t size = wideLength(text) * 2 + 1;
  char* out = static_cast<char*>(memNeed(size));
  if (!toNarrow(text, out, size)) out[0] = 0;
  return out;
}

static void appendText(const WChar* piece) {
  char* add = narrowCopy(piece);
  size_t old = app.pendingText ? textLength(app.pendingText) : 0;
  size_t size = old + (old ? 4 : 0) + textLength(add) + 1;
  char* joined = static_cast<char*>(memNeedResized(app.pendingText, size));
  joined[old] = 0;
  if (old) textAppend(joined, "<br>", size);
  textAppend(joined, add, size);
  app.pendingText = joined;
  memFree(add);
}

static bool readProgramFiles(WChar* out) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, size = (nameBufferSize - 1) * sizeof(WChar);
  LONG rc = RegQueryValueExW(key, L"ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  out[size / sizeof(WChar)] = 0;
  return out[0] != 0;
}

static void setPath(HWND window, const WChar* value) {
  static WChar programFiles[nameBufferSize], folder[nameBufferSize];
  resolvePathValue(value, readProgramFiles(programFiles) ? programFiles : nullptr, folder);
  wideCopy(app.scriptPath, folder, nameBufferSize);
  recallDestination(folder);
  SetDlgItemTextW(window, 101, sysW(folder));
  HWND list = GetDlgItem(window, 101);
  SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(app.scriptPath));
  if (compareExactW(folder, app.scriptPath) != 0) SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(folder));
}

static void setOverwrite(const WChar* value) {
  switch (value[0]) {
    case 0:
    case '1':
      app.replaceAll = true;
      app.skipAll = false;
      break;
    case '0':
      app.replaceAll = app.skipAll = false;
      break;
    case '2':
      app.skipAll = true;
      app.replaceAll = false;
      break;
  }
}

static void tempModeAfterLicense(HWND window, const WChar* value, const WChar* p1, const WChar* p2) {
  chooseTempFolder(app.tempFolder);
  SetDlgItemTextW(window, 101, sysW(app.tempFolder));
  if (!value[0] || app.silentSwitch) return;
  static WChar question[scriptBufferSize], title[scriptBufferSize];
  tempModeQuestion(value, p1, p2, question, title);
  if (MessageBoxW(window, sysW(question), sysW(title), MB_YESNO | MB_ICONQUESTION) == IDYES) return;
  app.keepTempFolder = true;
  app.runState = cancelRequested;
  EndDialog(window, 0);
}

static void runCommand(ScriptKeyword keyword, ScriptPhase phase, HWND window, WChar* value, bool hasEquals,
                       const WChar* blockStart, WChar (*p)[scriptBufferSize]) {
  switch (keyword) {
    case kwDelete:
      deleteMatching(value);
      break;
    case kwText:
      if (hasEquals) {
        appendText(value);
      } else {
        WChar* block = readScriptBlock(blockStart);
        if (!block) outOfMemory();
        appendText(block);
        memFree(block);
      }
      break;
    case kwTitle:
      SetWindowTextW(window, sysW(value));
      break;
    case kwPath:
      setPath(window, value);
      break;
    case kwSilent:
      if (app.silentMode != 1) app.silentMode = isDigit(value[0]) ? value[0] - '0' : 2;
      break;
    case kwOverwrite:
      setOverwrite(value);
      break;
    case kwSetup:
      runProgram(value, false);
      break;
    case kwPresetup:
      runProgram(value, true);
      break;
    case kwTempMode:
      if (phase == phaseEarly) {
        app.tempMode = true;
        if (app.silentMode == 0) app.silentMode = 2;
      } else {
        tempModeAfterLicense(window, value, p[0], p[1]);
      }
      break;
    case kwLicense: {
      if (value[0]) SetWindowTextW(window, sysW(value));
      WChar* block = readScriptBlock(blockStart);
      if (!block) outOfMemory();
      memFree(app.licenseText);
      app.licenseText = narrowCopy(block);
      memFree(block);
      break;
    }
    case kwShortcut:
      createShortcut(p[0], p[1], p[2], p[3], p[4], p[5]);
      break;
    case kwSavePath:
      app.savePath = true;
      break;
    default:
      break;
  }
}

void runScriptPhase(ScriptPhase phase, HWND window) {
  const WChar* script = wideScript();
  if (!script) return;
  static WChar name[scriptBufferSize], raw[scriptBufferSize], value[scriptBufferSize];
  static WChar params[6][scriptBufferSize];
  bool hasEquals;
  const WChar* next;
  for (const WChar* pos = script; (next = readScriptLine(pos, name, raw, &hasEquals)) != nullptr; pos = next) {
    ScriptKeyword keyword = matchKeyword(name);
    if (keyword == kwNone || !(keywordPhases(keyword) & (1u << phase))) continue;
    // %NAME% references in the value only; a result that does not fit
    // leaves the value as written.
    DWORD n = ExpandEnvironmentStringsW(sysW(raw), sysW(value), scriptBufferSize);
    if (n == 0 || n > scriptBufferSize) wideCopy(value, raw, scriptBufferSize);
    const WChar* at = value;
    for (auto& param : params) at = splitParameter(at, param);
    runCommand(keyword, phase, window, value, hasEquals, next, params);
  }
}
