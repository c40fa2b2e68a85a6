// Linked into every fuzz target: the process-wide log is chosen as "none" before the
// fuzzer starts, so the engine's log lines (one per damaged structure, millions of runs)
// go nowhere instead of into a DefaultLog.log in the current folder.
#include "log/log.h"

namespace {

struct NoLog {
  NoLog() { velmora::InitLog(nullptr, 0, velmora::LOG_KIND_NONE); }
};

const NoLog noLog;

}  // namespace
