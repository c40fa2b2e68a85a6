// The EFS raw backup stream: what Windows' raw encrypted-file import takes to re-create
// an encrypted file from its ciphertext and its $EFS metadata. Linux cannot import it,
// so an encrypted file is saved as this stream in a file with ".efs" appended to its
// name. Layout: docs/formats/efs-raw-backup.md. Little-endian; text is UTF-16.
//
//   stream header (66 bytes, with the metadata length + 16 at offset 50)
//   the $EFS metadata stream
//   data stream name header (42 bytes, "::$DATA")
//   for each block of at most 64 KiB of ciphertext: block header (512 bytes), the block
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filetree/recover/output_sink.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

inline constexpr size_t EFS_STREAM_HEADER_SIZE = 66;
inline constexpr size_t EFS_DATA_NAME_HEADER_SIZE = 42;
inline constexpr size_t EFS_BLOCK_HEADER_SIZE = 512;
inline constexpr size_t EFS_BLOCK_SIZE = 65536;
inline constexpr char EFS_FILE_SUFFIX[] = ".efs";

std::array<uint8_t, EFS_STREAM_HEADER_SIZE> MakeEfsStreamHeader(uint32_t metadataLength);
std::array<uint8_t, EFS_DATA_NAME_HEADER_SIZE> MakeEfsDataNameHeader();
// `expected`: the bytes of the file still to come (the file size before block 0). The
// block number is a 16-bit field.
std::array<uint8_t, EFS_BLOCK_HEADER_SIZE> MakeEfsBlockHeader(uint32_t blockLength, uint32_t blockNumber,
                                                              uint64_t expected);

// Writes the stream header, the metadata and the data stream name header.
bool WriteEfsPrologue(IOutputSink* out, ByteSpan metadata);

// Frames the ciphertext written to it into blocks of 64 KiB, each behind its header.
class EfsDataSink : public IOutputSink {
 public:
  EfsDataSink(IOutputSink* out, uint64_t fileSize);
  bool Write(const uint8_t* bytes, size_t count) override;
  // Writes the last, shorter block; nothing when the data ended on a block boundary.
  bool Finish();

 private:
  bool FlushBlock();

  IOutputSink* out_;
  uint64_t expected_;
  uint32_t blockNumber_ = 0;
  std::vector<uint8_t> block_;
};

}  // namespace velmora
