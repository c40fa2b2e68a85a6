// The first letter of deleted 8.3 names. Deleting a FAT file overwrites the first byte of
// its short entry with 0xE5, so a deleted IMG_0005.JPG without long-name entries reads
// "#MG_0005.JPG". Where every other file of its folder shares one prefix (a camera folder:
// IMG_0001.JPG ... IMG_0040.JPG), the lost letter is that prefix's first letter; the name
// is then marked guessed (FILE_STATE_GUESSED_NAME).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "filetree/file_node.h"

namespace velmora {

// The prefix that every name of `known` starts with and that a guess rests on: the common
// prefix cut before its first digit when two or more characters stay, else the common
// prefix up to the extension's dot. Nullopt for fewer than two names or a prefix shorter
// than two characters (a folder of mixed names).
std::optional<std::u16string> SharedNamePrefix(const std::vector<std::u16string>& known);

// The name for a short name whose first character was lost (`lost`, first character '#'),
// given the names of its folder whose first characters are known (`known`) and the names
// of the folder's live entries (`live`). Nullopt when the folder does not make one answer
// clear, or when the answer would be the name of a live entry (compared without regard to
// ASCII case, as FAT does).
std::optional<std::u16string> GuessLostFirstLetter(const std::u16string& lost,
                                                   const std::vector<std::u16string>& known,
                                                   const std::vector<std::u16string>& live);

// Breadth first over the folders of a FAT tree: gives every deleted file whose short name
// lost its first letter the guessed name where its folder makes it clear, and marks it.
void GuessLostFirstLetters(CFileNode* root);

}  // namespace velmora
