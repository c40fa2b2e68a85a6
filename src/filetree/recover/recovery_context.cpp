/*
 * Adds to the total before asking the callback, so bytes reported with a stop still count.
 */
#include "filetree/recover/recovery_context.h"

namespace velmora {

bool ReportBytes(RecoveryContext* context, uint64_t bytes) {
  context->bytesWritten += bytes;
  return context->callback == nullptr || context->callback->AddBytes(bytes) != RECOVER_CALLBACK_STOP;
}

}  // namespace velmora
