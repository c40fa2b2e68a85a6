/*
 * Takes a fingerprint of a storage source and says in words how two fingerprints differ. Size and
 * sampled hash come from the device, model and serial from its path. The size comes first, since
 * it decides which sectors are sampled.
 */
#include "app/source_identity.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "platform/disk_model.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

SourceIdentity ComputeSourceIdentity(IStorageDev* device, const std::string& path) {
  SourceIdentity id;
  id.sectors = device ? std::max<int64_t>(device->GetSectorCount(), 0) : 0;
  if (!path.empty()) {
    const platform::DiskModel disk = platform::DiskModelOf(path);
    id.model = disk.model;
    id.serial = disk.serial;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return id;
  std::vector<uint8_t> sector(SECTOR_SIZE);
  int64_t last = -1;
  // Quotient and remainder are multiplied apart so that a huge size times i cannot overflow. With
  // 100 sectors, 99 / 31 is 3 and 99 % 31 is 6: i = 6 gives 18 + 36 / 31 = 19, and i = 31 gives 93
  // + 6 = 99, the last sector.
  for (int32_t i = 0; i < SOURCE_IDENTITY_SAMPLES && id.sectors > 0; ++i) {
    // Sector 0, the last sector and 30 between them, each once.
    const int64_t s = (id.sectors - 1) / (SOURCE_IDENTITY_SAMPLES - 1) * i +
                      ((id.sectors - 1) % (SOURCE_IDENTITY_SAMPLES - 1)) * i / (SOURCE_IDENTITY_SAMPLES - 1);
    // Positions never decrease, so comparing with the previous one finds every repeat on a source
    // of fewer than 32 sectors.
    if (s == last) continue;
    last = s;
    std::fill(sector.begin(), sector.end(), 0);
    // A sector that cannot be read counts as zeros, as the rescue reader gives it.
    if (!device->ReadSectors(sector.data(), s, 1)) std::fill(sector.begin(), sector.end(), 0);
    EVP_DigestUpdate(ctx.get(), sector.data(), sector.size());
  }
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), id.sampleHash.data(), &length);
  return id;
}

std::string IdentityMismatch(const SourceIdentity& saved, const SourceIdentity& current) {
  if (saved.sectors != current.sectors) {
    return "it is the scan of a source of " + std::to_string(saved.sectors) + " sectors, and this one has " +
           std::to_string(current.sectors);
  }
  // An unknown model or serial on either side proves nothing, so it is skipped and the hash
  // decides.
  if (!saved.model.empty() && !current.model.empty() && saved.model != current.model)
    return "it is the scan of a " + saved.model + ", and this source is a " + current.model;
  if (!saved.serial.empty() && !current.serial.empty() && saved.serial != current.serial)
    return "it is the scan of the card with serial number " + saved.serial + ", and this one has " +
           current.serial;
  if (saved.sampleHash != current.sampleHash)
    return "it is the scan of another source of the same size (the sampled sectors differ)";
  return {};
}

}  // namespace velmora
