// The time that following files through their pieces may take, against the time that
// measuring carved files plainly took. A card full of random bytes between picture starts (or
// of truncated copies of one picture) makes every search run to its limits and find nothing:
// the carving searches of one scan may then take at most PIECE_SEARCH_SHARE times the plain
// measuring time of the scan so far, plus a fixed allowance, so the carving stays within a
// few times its plain cost. The searches that check deleted files' guessed clusters keep an
// account of their own with the same share and a larger allowance: each of them is for a
// file known by name whose guess already failed.
#pragma once

#include <chrono>

namespace velmora {

inline constexpr double PIECE_SEARCH_SHARE = 3.0;
inline constexpr std::chrono::milliseconds CARVING_SEARCH_ALLOWANCE{500};
inline constexpr std::chrono::milliseconds DELETED_FILE_SEARCH_ALLOWANCE{5000};

enum class PieceSearchAccount { Carving, DeletedFiles };

// Starts a new scan's accounts (the carving controller calls it when a search begins).
void ResetPieceSearchBudget();
// Adds time spent measuring a carved file plainly, or searching for a file's pieces.
void AddPlainMeasureTime(std::chrono::nanoseconds spent);
void AddPieceSearchTime(PieceSearchAccount account, std::chrono::nanoseconds spent);
// How long the next search may run: what the account has left (zero when spent), at most
// `limit`.
std::chrono::milliseconds PieceSearchTimeLeft(PieceSearchAccount account, std::chrono::milliseconds limit);

}  // namespace velmora
