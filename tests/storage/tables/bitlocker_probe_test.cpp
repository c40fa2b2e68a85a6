/*
 * Checks how a boot sector is recognised as BitLocker by the nine bytes at offset 3, using small
 * disks held in memory. The table-driven suite writes one signature per case and looks at both the
 * answer and the probe result. The separate tests cover a sector that cannot be read, a sector
 * past the end and a buffer too short for the signature.
 */
#include "storage/tables/bitlocker_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/memory_dev.h"

namespace velmora {
namespace {

struct SignatureCase {
  const char* name;
  std::string bytesAt3;  // what stands from offset 3
  bool bitlocker;
};

class BitLockerSignatureTest : public testing::TestWithParam<SignatureCase> {};

TEST_P(BitLockerSignatureTest, Probe) {
  test::MemoryDev disk(4);
  // The strings with a zero ninth byte are built with an explicit length of 9; without it the
  // constructor would stop at the zero and this copy would lose that byte.
  std::memcpy(disk.Sector(1) + 3, GetParam().bytesAt3.data(), GetParam().bytesAt3.size());
  FileSystemProbe probe;
  // A nonzero start value tells the two outcomes apart: success must reset it to 0, refusal must
  // leave 99.
  probe.totalSectors = 99;
  EXPECT_EQ(ProbeBitLocker(disk, 1, probe), GetParam().bitlocker);
  if (GetParam().bitlocker) {
    EXPECT_EQ(probe.fileSystemType, FS_BITLOCKER);
    EXPECT_EQ(probe.totalSectors, 0);
    EXPECT_TRUE(probe.volumeLabel.empty());
  } else {
    EXPECT_EQ(probe.totalSectors, 99) << "a refused probe must not touch the result";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BitLockerSignatureTest,
                         testing::Values(SignatureCase{"Fve", std::string("-FVE-FS-\0", 9), true},
                                         SignatureCase{"FveNinthByteNonZero", "-FVE-FS-X", false},
                                         SignatureCase{"Mswin", std::string("MSWIN4.1\0", 9), true},
                                         SignatureCase{"MswinNinthByteNonZero", "MSWIN4.1x", false},
                                         SignatureCase{"NtfsOemName", std::string("NTFS    \0", 9), false},
                                         SignatureCase{"LowerCaseFve", std::string("-fve-fs-\0", 9), false},
                                         SignatureCase{"Zeros", std::string(9, '\0'), false}),
                         [](const testing::TestParamInfo<SignatureCase>& info) { return info.param.name; });

TEST(BitLockerProbe, UnreadableSectorIsNotBitLocker) {
  test::FaultyDev disk(4, 2, 1);
  // The ninth byte copied is the literal's closing zero, so the signature is complete and the
  // first refusal must come from the failed read. Sector 4 below is one past the last of the four
  // sectors.
  std::memcpy(disk.Sector(2) + 3, "-FVE-FS-", 9);
  FileSystemProbe probe;
  EXPECT_FALSE(ProbeBitLocker(disk, 2, probe));
  EXPECT_FALSE(ProbeBitLocker(disk, 4, probe));
}

TEST(BitLockerProbe, ShortBufferIsNotBitLocker) {
  // The signature would run from offset 3 to 11, but this buffer ends at offset 7, so the length
  // has to be checked before comparing.
  const uint8_t shortSector[8] = {0, 0, 0, '-', 'F', 'V', 'E', '-'};
  EXPECT_FALSE(IsBitLockerBootSector(shortSector));
}

}  // namespace
}  // namespace velmora
