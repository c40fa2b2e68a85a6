/*
 * Keeps process-wide atomic totals of plain measuring time and of each account's search time, and
 * works out from them, afresh on each call, how long the next search may run.
 */
#include "raw/analysers/piece_search_budget.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace velmora {

namespace {

// Nanoseconds; the measuring runs on several helper threads.
std::atomic<int64_t> plainNanos{0};
std::atomic<int64_t> carvingNanos{0};
std::atomic<int64_t> deletedFileNanos{0};

std::atomic<int64_t>& Spent(PieceSearchAccount account) {
  return account == PieceSearchAccount::Carving ? carvingNanos : deletedFileNanos;
}

}  // namespace

void ResetPieceSearchBudget() {
  plainNanos = 0;
  carvingNanos = 0;
  deletedFileNanos = 0;
}

void AddPlainMeasureTime(std::chrono::nanoseconds spent) { plainNanos += spent.count(); }

void AddPieceSearchTime(PieceSearchAccount account, std::chrono::nanoseconds spent) {
  Spent(account) += spent.count();
}

std::chrono::milliseconds PieceSearchTimeLeft(PieceSearchAccount account, std::chrono::milliseconds limit) {
  const std::chrono::nanoseconds allowance =
      account == PieceSearchAccount::Carving ? CARVING_SEARCH_ALLOWANCE : DELETED_FILE_SEARCH_ALLOWANCE;
  // After 200 ms of plain measuring, Carving may use 3.0 x 200 + 500 = 1100 ms in all.
  const auto allowed =
      static_cast<int64_t>(PIECE_SEARCH_SHARE * static_cast<double>(plainNanos.load())) + allowance.count();
  // Nothing is reserved for running searches, so spending can pass the allowance; the clamp makes
  // that zero.
  const int64_t left = std::max<int64_t>(0, allowed - Spent(account).load());
  // The cast truncates: under 1 ms left counts as none.
  return std::min(limit,
                  std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(left)));
}

}  // namespace velmora
