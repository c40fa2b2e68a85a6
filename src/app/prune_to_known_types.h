// Drops the files whose extension is not a selected RAW type, and the folders that end up
// empty: what the wizard does when a scan is started by double-clicking a device.
#pragma once

#include <string_view>

namespace velmora {

class CFileNode;

// Prunes the children of `node`, depth first. True when `node` still has children.
bool PruneToKnownTypes(CFileNode* node);

// The RAW type number of the catalogue entry whose extension (text after the last dot of
// `name`, compared ignoring case) matches and is selected in the scan options; 0 when none.
int32_t SelectedRawTypeOfName(std::u16string_view name);

}  // namespace velmora
