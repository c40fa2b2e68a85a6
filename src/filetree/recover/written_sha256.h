// The SHA-256 of a file's bytes taken as they are written, for the saved-files report: the
// writer feeds every byte it hands to the destination file (holes as the zeros they read
// as), so the report needs no second read of what it saved. One digest object serves every
// file its thread writes: its context is set up once and reset per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

class WrittenSha256 {
 public:
  WrittenSha256();
  ~WrittenSha256();
  WrittenSha256(const WrittenSha256&) = delete;
  WrittenSha256& operator=(const WrittenSha256&) = delete;

  // Starts the hash of a new file. False when the digest cannot be set up (it then stays
  // failed until the next Begin, and Hex gives "").
  bool Begin();
  void Update(const uint8_t* bytes, size_t count);
  // `count` zero bytes: a hole in the written file.
  void UpdateZeros(uint64_t count);
  // Lower-case hex of the bytes since Begin; empty when the digest failed. Ends the file.
  std::string Hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool ok_ = false;
};

}  // namespace velmora
