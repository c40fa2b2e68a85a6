// The selection options (--deleted-only, --name) as the engine's file selection.
#pragma once

#include <optional>

#include "app/file_selection.h"
#include "cli/options.h"

namespace velmora::cli {

// Nullopt after printing why when a mask cannot be used.
std::optional<FileSelection> MakeSelection(const SelectionOptions& options);

// Whether any selection option was given.
bool IsSelective(const SelectionOptions& options);

}  // namespace velmora::cli
