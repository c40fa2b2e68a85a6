// The test callbacks of the tree build and of the recovery writer: each records what it is
// told and goes on, or answers "stop" from a chosen call on. A test that wants no more than a
// callback that lets the work run uses one as it is.
#pragma once

#include <cstdint>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "filetree/recover/file_recover_callback.h"
#include "scan/dir_build_callback.h"

namespace velmora::test {

class RecordingRecoverCallback : public IFileRecoverCallback {
 public:
  void BeginRecovery(int32_t, uint64_t) override {}
  int32_t FileDone(int32_t count) override {
    filesDone += count;
    return (stopAtFileDone > 0 && filesDone >= stopAtFileDone) ? RECOVER_CALLBACK_STOP : 0;
  }
  int32_t AddBytes(uint64_t bytes) override {
    ++addCalls;
    this->bytes += bytes;
    if (onAddBytes) onAddBytes();
    return (stopAtAddCall > 0 && addCalls >= stopAtAddCall) ? RECOVER_CALLBACK_STOP : 0;
  }
  void SubtractBytes(uint32_t bytes) override { subtracted += bytes; }
  int32_t SetCurrentFile(const char16_t* name) override {
    names.emplace_back(name);
    return 0;
  }
  int32_t Poll() override { return 0; }

  std::function<void()> onAddBytes;  // called as each piece is counted, while the file is open
  int stopAtAddCall = 0;             // 0: never stop
  int stopAtFileDone = 0;            // stop as this many files are done; 0: never
  int addCalls = 0;
  int filesDone = 0;
  uint64_t bytes = 0;
  uint64_t subtracted = 0;
  std::vector<std::u16string> names;
};

// Everything else (totals, IsStopRequested, LoadText) keeps the interface's own defaults.
class RecordingBuildCallback : public IDIRBuildCallback {
 public:
  int32_t BeginStep(const wchar_t* text, int32_t total) override {
    steps.push_back("begin " + std::string(text, text + std::wcslen(text)) + " " + std::to_string(total));
    stepText = text;
    stepTotal = total;
    return 0;
  }
  int32_t Advance(int32_t delta) override {
    steps.push_back("advance " + std::to_string(delta));
    advanced += delta;
    return (stopAtAdvanced > 0 && advanced >= stopAtAdvanced) ? -1 : 0;
  }
  int32_t SetPosition(int32_t position) override {
    positions.push_back(position);
    return stopAtPosition >= 0 && position >= stopAtPosition ? -1 : 0;
  }
  int32_t EndStep() override {
    steps.push_back("end");
    ++endSteps;
    return 0;
  }
  int32_t Poll() override { return ++polls > stopAfterPolls ? -1 : 0; }

  std::vector<std::string> steps;  // "begin TEXT TOTAL", "advance N", "end"
  std::wstring stepText;           // of the last BeginStep
  int32_t stepTotal = -1;
  std::vector<int32_t> positions;
  int32_t advanced = 0;
  int endSteps = 0;
  int polls = 0;
  int32_t stopAtAdvanced = 0;   // stop once this much was advanced; 0: never
  int32_t stopAtPosition = -1;  // stop from this position on; -1: never
  int stopAfterPolls = 1 << 30;
};

}  // namespace velmora::test
