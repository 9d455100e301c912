// The recording front-end that test programs link: log lines are kept in
// memory, prompts are answered from scripted values.
#pragma once

#include <string>
#include <vector>

struct TestFrontend {
  struct Line {
    bool isError;
    std::string text;
  };
  std::vector<Line> lines;
  // Answers to the prompts, taken in order; when a list runs dry the prompt
  // refuses (password), answers 'N' (replace) or Cancel (next volume).
  std::vector<std::string> passwords;
  std::vector<std::string> replaceAnswers;  // "Y", "N", "C", or "R:newname"
  std::vector<std::string> nextVolumes;     // names to confirm
  int passwordQuestions = 0, replaceQuestions = 0, volumeQuestions = 0;
  int progressCalls = 0;
  bool fatalFinished = false;
  bool retryWrite = false;

  void clear();
  // Lines joined with "\n", error lines prefixed with "! ".
  std::string log() const;
  bool hasLine(const std::string& text) const;
};

extern TestFrontend testFrontend;

// Resets the front-end, the run state, the error reporter and the error-line
// count between tests.
void resetTestState();
