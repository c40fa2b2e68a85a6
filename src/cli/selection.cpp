/*
 * Converts the command line's selection options into the engine's FileSelection, checking each
 * name mask as UTF-16 before adding it. The first mask that fails the check ends the conversion
 * with nullopt, so a caller gets every mask or no selection.
 */
#include "cli/selection.h"

#include <cstdio>

#include "filetree/utf.h"

namespace velmora::cli {

std::optional<FileSelection> MakeSelection(const SelectionOptions& options) {
  FileSelection selection;
  selection.deletedOnly = options.deletedOnly;
  selection.skipOverwritten = options.skipOverwritten;
  selection.intactOnly = options.intactOnly;
  for (const auto& mask : options.names) {
    const std::u16string text = Utf8ToUtf16(mask);
    if (!NameMatcher::IsValidText(text)) {
      std::fprintf(stderr, "velmora: --name %s: a mask may not hold \\ / : \" < > or |\n", mask.c_str());
      return std::nullopt;
    }
    selection.names.emplace_back(text, false);
  }
  return selection;
}

bool IsSelective(const SelectionOptions& options) {
  return options.deletedOnly || !options.names.empty() || options.skipOverwritten || options.intactOnly;
}

}  // namespace velmora::cli
