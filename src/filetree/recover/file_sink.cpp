#include "filetree/recover/file_sink.h"

namespace velmora {

bool FileSink::Write(const uint8_t* bytes, size_t count) { return count == 0 || file_->Write(bytes, count); }

bool FileSink::WriteHole(uint64_t count) { return count == 0 || file_->WriteHole(count); }

}  // namespace velmora
