// Drops the files whose extension is not a selected RAW type, and the folders that end up
// empty: what the wizard does when a scan is started by double-clicking a device.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora {

class CFileNode;

// Prunes the children of `node`, depth first. True when `node` still has children.
// `selected` are the scan options' rawTypeIds.
bool PruneToKnownTypes(CFileNode* node, const std::vector<int32_t>& selected);

// The RAW type number of the catalogue entry whose extension (text after the last dot of
// `name`, compared ignoring case) matches and is in `selected`; 0 when none.
int32_t SelectedRawTypeOfName(std::u16string_view name, const std::vector<int32_t>& selected);

}  // namespace velmora
