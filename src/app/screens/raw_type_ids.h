// The carving selection a fresh process starts with.
#pragma once

namespace velmora {

// Sets the wizard's scan options' RAW type selection to every type of the catalogue, in its order.
void ResetRawTypeSelection();

}  // namespace velmora
