#include "storage/dynamic/raid5_volume_device.h"

#include <algorithm>
#include <vector>

namespace velmora {

bool CRaid5VolumeDevice::ReadPiece(const DynamicMember& m, uint8_t* out, int64_t row, int64_t offset,
                                   int64_t piece) {
  const int64_t stripe = info_.stripeSectors;
  return m.disk != nullptr &&
         m.disk->ReadSectors(out, m.diskStart + row * stripe + offset - m.volumeOffset, piece);
}

bool CRaid5VolumeDevice::ReadSectors(void* buffer, int64_t start, int64_t count) {
  if (!PrepareRead(buffer, start, count)) return false;
  const int64_t n = static_cast<int64_t>(members_.size());
  const int64_t stripe = info_.stripeSectors;
  if (n < 2 || stripe <= 0) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  std::vector<uint8_t> other;
  for (int64_t done = 0; done < count;) {
    const int64_t s = start + done;
    const int64_t row = s / (stripe * (n - 1));
    const int64_t parity = (n - 1) - (row % n);
    const int64_t member = ((s / stripe) % (n - 1) + parity + 1) % n;
    const int64_t offset = s % stripe;
    const int64_t piece = std::min(stripe - offset, count - done);
    uint8_t* target = out + done * SECTOR_SIZE;
    if (!ReadPiece(members_[static_cast<size_t>(member)], target, row, offset, piece)) {
      // Rebuild from the other members: data XOR parity gives the missing stripe.
      const size_t bytes = static_cast<size_t>(piece * SECTOR_SIZE);
      std::fill_n(target, bytes, 0);
      other.resize(bytes);
      for (int64_t i = 0; i < n; ++i) {
        if (i == member) continue;
        if (!ReadPiece(members_[static_cast<size_t>(i)], other.data(), row, offset, piece)) return false;
        for (size_t b = 0; b < bytes; ++b) target[b] ^= other[b];
      }
    }
    done += piece;
  }
  return true;
}

}  // namespace velmora
