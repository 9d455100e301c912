/*
 * Replaces the user interface in test programs: output is recorded in testFrontend, and prompts
 * consume scripted replies from its lists, front entry first. The run state lives outside that
 * object in a file-local variable, so clearing testFrontend alone does not undo a cancel;
 * resetTestState restores both.
 */
#include "support/test_frontend.h"

#include <cstring>

#include "app/error_reporter.h"
#include "app/frontend.h"
#include "app/messages.h"

TestFrontend testFrontend;
static RunState state = running;

void TestFrontend::clear() { *this = TestFrontend(); }

std::string TestFrontend::log() const {
  std::string out;
  for (const Line& l : lines) {
    if (!out.empty()) out += "\n";
    if (l.isError) out += "! ";
    out += l.text;
  }
  return out;
}

// Compares whole lines without the error prefix that log adds, so error and normal lines match
// alike.
bool TestFrontend::hasLine(const std::string& text) const {
  for (const Line& l : lines)
    if (l.text == text) return true;
  return false;
}

void resetTestState() {
  testFrontend.clear();
  state = running;
  errorReporter.reset();
  errorLines = 0;
}

RunState frontRunState() { return state; }
void frontSetRunState(RunState s) { state = s; }
void frontAppendLine(bool isError, const char* text) { testFrontend.lines.push_back({isError, text}); }
void pumpOneMessage() {}
void showProgress(uint64_t, uint64_t, uint64_t, uint64_t) { testFrontend.progressCalls++; }

// The flag `had` tells an exhausted list from a scripted empty string.
static std::string take(std::vector<std::string>& v, bool& had) {
  had = !v.empty();
  if (!had) return std::string();
  std::string s = v.front();
  v.erase(v.begin());
  return s;
}

bool askPassword(int, const char*, char* out, size_t size) {
  testFrontend.passwordQuestions++;
  bool had;
  std::string p = take(testFrontend.passwords, had);
  // An empty scripted password also counts as a refusal.
  if (!had || p.empty() || size == 0) {
    if (size) out[0] = 0;
    return false;
  }
  // strncpy adds no terminator when the text fills the space, hence the explicit one after it.
  strncpy(out, p.c_str(), size - 1);
  out[size - 1] = 0;
  return true;
}

void askReplace(char* out, char* name, uint64_t, uint32_t) {
  testFrontend.replaceQuestions++;
  bool had;
  std::string a = take(testFrontend.replaceAnswers, had);
  if (!had) a = "N";
  // "R:b.txt" puts "b.txt" in name and 'R' in out. The name buffer must hold 1024 bytes.
  if (a[0] == 'R' && a.size() > 2) {
    strncpy(name, a.c_str() + 2, 1023);
    name[1023] = 0;
  }
  // Cancelling also changes the run state that frontRunState reports.
  if (a[0] == 'C') state = cancelRequested;
  out[0] = a[0];
}

bool askNextVolume(char* name) {
  testFrontend.volumeQuestions++;
  bool had;
  std::string n = take(testFrontend.nextVolumes, had);
  if (!had) return false;
  strncpy(name, n.c_str(), 1023);
  name[1023] = 0;
  return true;
}

bool askRetryWriteBox(const char*) { return testFrontend.retryWrite; }

void finishAfterFatalError() { testFrontend.fatalFinished = true; }
