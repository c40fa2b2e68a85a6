// The plain sink: bytes go straight into an open destination file.
#pragma once

#include "filetree/recover/output_sink.h"
#include "platform/output_file.h"

namespace velmora {

class FileSink : public IOutputSink {
 public:
  explicit FileSink(platform::OutputFile* file) : file_(file) {}
  bool Write(const uint8_t* bytes, size_t count) override;
  bool WriteHole(uint64_t count) override;

 private:
  platform::OutputFile* file_;
};

}  // namespace velmora
