#include "scanners/fat/fat_first_letter_guess.h"

#include <algorithm>
#include <deque>

#include "filetree/file_flags.h"
#include "scanners/fat/fat_file_properties.h"

namespace velmora {

namespace {

constexpr size_t kMinPrefix = 2;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

char16_t AsciiUpper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool SameLetter(char16_t a, char16_t b) { return AsciiUpper(a) == AsciiUpper(b); }

bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameLetter);
}

// Whether the node's name is a deleted short name whose first letter is still unknown.
bool HasLostFirstLetter(CFileNode* node) {
  const CFATFileProperties* p = FATPropertiesOf(node);
  return p != nullptr && p->firstLetterLost && !p->Name().empty();
}

void GuessInFolder(CFileNode* dir) {
  std::vector<std::u16string> known;
  std::vector<std::u16string> live;
  for (CFileNode* c = dir->firstChild; c != nullptr; c = c->nextSibling) {
    CFATFileProperties* p = FATPropertiesOf(c);
    if (p == nullptr) continue;
    if ((p->GetState() & FILE_STATE_DELETED) == 0) live.push_back(p->Name());
    if (!c->IsDirectory() && !p->firstLetterLost) known.push_back(p->Name());
  }
  for (CFileNode* c = dir->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->IsDirectory() || !HasLostFirstLetter(c)) continue;
    CFATFileProperties* p = FATPropertiesOf(c);
    if (auto name = GuessLostFirstLetter(p->Name(), known, live)) {
      p->SetName(std::move(*name));
      p->firstLetterLost = false;
      p->SetState(p->GetState() | FILE_STATE_GUESSED_NAME);
    }
  }
}

}  // namespace

std::optional<std::u16string> SharedNamePrefix(const std::vector<std::u16string>& known) {
  if (known.size() < 2) return std::nullopt;
  std::u16string prefix = known.front();
  for (const std::u16string& name : known) {
    // FAT compares names without regard to ASCII case, and a camera's "IMG_" may sit beside
    // a long "Img_0007.jpg" that a computer wrote.
    const auto [a, b] = std::mismatch(prefix.begin(), prefix.end(), name.begin(), name.end(), SameLetter);
    prefix.erase(a, prefix.end());
  }
  // IMG_0001 ... IMG_0040 share "IMG_00"; the letters before the number are what a camera
  // keeps for every photo, while P1010001 ... (a one-letter prefix) needs the digits too.
  const auto firstDigit = std::find_if(prefix.begin(), prefix.end(), IsDigit);
  if (firstDigit - prefix.begin() >= static_cast<std::ptrdiff_t>(kMinPrefix)) {
    prefix.erase(firstDigit, prefix.end());
  } else if (const size_t dot = prefix.find(u'.'); dot != std::u16string::npos) {
    prefix.erase(dot);
  }
  if (prefix.size() < kMinPrefix) return std::nullopt;
  return prefix;
}

std::optional<std::u16string> GuessLostFirstLetter(const std::u16string& lost,
                                                   const std::vector<std::u16string>& known,
                                                   const std::vector<std::u16string>& live) {
  if (lost.size() < 2) return std::nullopt;
  const auto prefix = SharedNamePrefix(known);
  if (!prefix) return std::nullopt;
  // The rest of the lost name must carry the rest of the prefix: "#SC_0001.JPG" in a folder
  // of IMG_ files stays unknown.
  if (lost.size() < prefix->size() ||
      !std::equal(prefix->begin() + 1, prefix->end(), lost.begin() + 1, SameLetter)) {
    return std::nullopt;
  }
  std::u16string guess = lost;
  guess[0] = prefix->front();
  for (const std::u16string& name : live) {
    if (SameNameIgnoringCase(name, guess)) return std::nullopt;
  }
  return guess;
}

void GuessLostFirstLetters(CFileNode* root) {
  if (root == nullptr) return;
  std::deque<CFileNode*> queue{root};
  while (!queue.empty()) {
    CFileNode* dir = queue.front();
    queue.pop_front();
    GuessInFolder(dir);
    for (CFileNode* c = dir->firstChild; c != nullptr; c = c->nextSibling) {
      if (c->IsFolder()) queue.push_back(c);
    }
  }
}

}  // namespace velmora
