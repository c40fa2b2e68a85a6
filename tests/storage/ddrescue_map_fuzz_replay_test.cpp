// The ddrescue map fuzz entry over its seed corpus (maps written by ddrescue and ddrescuelog,
// tools/make_ddrescue_map_seeds.sh), cut short and with random bytes overwritten.
#include "storage/devices/ddrescue_map_fuzz_entry.h"
#include "support/fuzz_replay.h"

namespace velmora::test {
namespace {

TEST(DdrescueMapFuzzReplay, MapCorpus) {
  ReplayFuzzCorpus("ddrescue_map", FuzzDdrescueMap, "tools/make_ddrescue_map_seeds.sh");
}

}  // namespace
}  // namespace velmora::test
