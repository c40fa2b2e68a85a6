// The account of piece-search time against plain measuring time.
#include "raw/analysers/piece_search_budget.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The time left is the smaller of the cap passed in and the account's balance. On a fresh account
// 60 s exceeds the balance, so the whole allowance comes back, while 100 ms fits and is returned
// as it is.
TEST(PieceSearchBudget, SearchesGetTheAllowanceAndAShareOfThePlainTime) {
  // The account is shared by the whole process, so a test that skipped this would start with times
  // left by an earlier one.
  ResetPieceSearchBudget();
  EXPECT_EQ(PieceSearchTimeLeft(PieceSearchAccount::Carving, seconds(60)), CARVING_SEARCH_ALLOWANCE);
  EXPECT_EQ(PieceSearchTimeLeft(PieceSearchAccount::Carving, milliseconds(100)), milliseconds(100));
  AddPlainMeasureTime(seconds(1));
  EXPECT_EQ(PieceSearchTimeLeft(PieceSearchAccount::Carving, seconds(60)),
            CARVING_SEARCH_ALLOWANCE + milliseconds(static_cast<int64_t>(PIECE_SEARCH_SHARE * 1000)));
}

TEST(PieceSearchBudget, ASpentAccountLeavesNothingAndTheOtherAccountItsOwn) {
  ResetPieceSearchBudget();
  // With no plain time recorded, 10 s is enough to exhaust carving; the balance stops at zero
  // instead of going negative.
  AddPieceSearchTime(PieceSearchAccount::Carving, seconds(10));
  EXPECT_EQ(PieceSearchTimeLeft(PieceSearchAccount::Carving, seconds(60)), milliseconds(0));
  EXPECT_EQ(PieceSearchTimeLeft(PieceSearchAccount::DeletedFiles, seconds(60)),
            DELETED_FILE_SEARCH_ALLOWANCE);
  // A new scan starts a new account.
  ResetPieceSearchBudget();
  EXPECT_EQ(PieceSearchTimeLeft(PieceSearchAccount::Carving, seconds(60)), CARVING_SEARCH_ALLOWANCE);
}

}  // namespace
}  // namespace velmora::test
