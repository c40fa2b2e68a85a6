// The plain sink: bytes go straight into an open destination file; with a digest, every
// byte that reached the file is hashed too.
#pragma once

#include "filetree/recover/output_sink.h"
#include "filetree/recover/written_sha256.h"
#include "platform/output_file.h"

namespace velmora {

class FileSink : public IOutputSink {
 public:
  explicit FileSink(platform::OutputFile* file, WrittenSha256* digest = nullptr)
      : file_(file), digest_(digest) {}
  bool Write(const uint8_t* bytes, size_t count) override;
  bool WriteHole(uint64_t count) override;

 private:
  platform::OutputFile* file_;
  WrittenSha256* digest_;
};

}  // namespace velmora
