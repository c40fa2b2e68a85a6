// The lines of the saving result window, from what the save came to: how it ended, how many
// files were written (and how many of them are damaged), how many failed and how many the save
// never reached. A stopped save says how many files it wrote before it stopped.
#pragma once

#include <QStringList>
#include <cstdint>

#include "app/save_summary.h"

namespace velmora {

QStringList SaveResultLines(const SaveSummary& summary);

// The failed files as the result window lists them: "PATH: REASON".
QStringList SaveFailureLines(const SaveSummary& summary);

}  // namespace velmora
