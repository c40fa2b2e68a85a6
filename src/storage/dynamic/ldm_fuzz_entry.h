// The LDM database parser and the dynamic volume builder driven by arbitrary bytes: shared by
// the libFuzzer target and the test that replays its corpus.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

// `data` is taken as an LDM database (from its configuration start) and, at the same time, as
// the only member disk; every volume built from it is read at a few places.
void FuzzLdmDatabase(const uint8_t* data, size_t size);

}  // namespace velmora
