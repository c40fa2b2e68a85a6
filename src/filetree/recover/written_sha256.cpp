/*
 * Hashes a file piece by piece through OpenSSL's EVP interface. For each file Begin comes first,
 * then Update and UpdateZeros in the order of the file's bytes, then Hex. They share ok_: a failed
 * step clears it, after which the updates do nothing and Hex returns an empty string.
 */
#include "filetree/recover/written_sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace velmora {

struct WrittenSha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

WrittenSha256::WrittenSha256() : context_(std::make_unique<Context>()) {}

// Defined here because unique_ptr needs the complete Context to delete it.
WrittenSha256::~WrittenSha256() = default;

bool WrittenSha256::Begin() {
  ok_ = context_->md != nullptr && EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) == 1;
  return ok_;
}

void WrittenSha256::Update(const uint8_t* bytes, size_t count) {
  if (ok_ && count > 0) ok_ = EVP_DigestUpdate(context_->md, bytes, count) == 1;
}

void WrittenSha256::UpdateZeros(uint64_t count) {
  static constexpr std::array<uint8_t, 65536> kZeros{};
  while (ok_ && count > 0) {
    // A hole of 150000 bytes is hashed as 65536, 65536 and 18928.
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, kZeros.size()));
    Update(kZeros.data(), piece);
    count -= piece;
  }
}

std::string WrittenSha256::Hex() {
  if (!ok_) return {};
  // Finalising ends the digest, so another Begin is needed before more data.
  ok_ = false;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->md, digest.data(), &length) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size_t{2} * length);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

}  // namespace velmora
