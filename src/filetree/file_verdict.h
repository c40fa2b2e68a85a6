// What a file's own bytes say about it before it is saved: whether its content is still the
// file it was (intact), holds unreadable or broken parts (damaged), now belongs to another file
// (overwritten), or could not be judged (unchecked). Each verdict carries one reason text that
// says where, as the user reads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

enum class FileVerdict : uint8_t { Unchecked, Intact, Damaged, Overwritten };

struct VerdictResult {
  FileVerdict verdict = FileVerdict::Unchecked;
  std::string reason;
};

// "intact", "damaged", "overwritten", "unchecked": the names the command line and the reports
// use.
std::string_view VerdictName(FileVerdict verdict);

// The reason texts. `format` is a short format name ("JPEG"), `owner` a path in the volume
// ("DCIM/100CANON/IMG_0040.JPG").
std::string ClustersReusedReason(int64_t firstCluster, int64_t lastCluster, std::string_view owner);
std::string StartTakenReason(std::string_view otherFormat);
std::string DataEndsReason(std::string_view format, int64_t end, int64_t size);
std::string DataRunsPastReason(std::string_view format, int64_t size);
std::string NoStartReason(std::string_view format);
std::string BrokenStructureReason(std::string_view format);
std::string ValidatesReason(std::string_view format);
std::string TrailingDataReason(std::string_view format, int64_t end, int64_t size);
std::string UnreadableReason();
std::string NoCheckReason();
// The reason of a file left unchecked because the user switched the content checks off.
std::string ChecksOffReason();

}  // namespace velmora
