/*
 * Turns a verdict, and the findings behind it, into the English text a user reads. Each function
 * builds its result from its arguments alone and shares no state, so calls need no order. Numbers
 * go into the text as given, without a range check.
 */
#include "filetree/file_verdict.h"

namespace velmora {

std::string_view VerdictName(FileVerdict verdict) {
  switch (verdict) {
    case FileVerdict::Intact:
      return "intact";
    case FileVerdict::Damaged:
      return "damaged";
    case FileVerdict::Overwritten:
      return "overwritten";
    // Leaves the switch for the return below, which also names any value outside the enumeration.
    case FileVerdict::Unchecked:
      break;
  }
  return "unchecked";
}

std::string ClustersReusedReason(int64_t firstCluster, int64_t lastCluster, std::string_view owner) {
  // Both ends are inclusive, so equal numbers mean one cluster: 5 and 5 give "cluster 5", 5 and 9
  // give "clusters 5–9".
  std::string text = firstCluster == lastCluster ? "cluster " + std::to_string(firstCluster)
                                                 : "clusters " + std::to_string(firstCluster) + "\u2013" +
                                                       std::to_string(lastCluster);
  // An empty owner means no path to name; the verb still follows the cluster count.
  if (owner.empty())
    return text + (firstCluster == lastCluster ? " is" : " are") + " now used by another file";
  return text + " now belong" + (firstCluster == lastCluster ? "s" : "") + " to " + std::string(owner);
}

std::string StartTakenReason(std::string_view otherFormat) {
  // The view is copied because joining with + needs a std::string here.
  return "its first cluster now holds the start of a " + std::string(otherFormat) + " file";
}

std::string DataEndsReason(std::string_view format, int64_t end, int64_t size) {
  return std::string(format) + " data ends at byte " + std::to_string(end) + " of " + std::to_string(size);
}

std::string DataRunsPastReason(std::string_view format, int64_t size) {
  return std::string(format) + " data goes on past the file's end at byte " + std::to_string(size);
}

std::string NoStartReason(std::string_view format) {
  return "the data does not start as a " + std::string(format) + " file";
}

std::string BrokenStructureReason(std::string_view format) {
  return "its " + std::string(format) + " structure cannot be followed from its start";
}

std::string ValidatesReason(std::string_view format) {
  return std::string(format) + " structure checks out to its end";
}

std::string TrailingDataReason(std::string_view format, int64_t end, int64_t size) {
  // Requires end <= size: end 900 of size 1000 reports 100 bytes following.
  return std::string(format) + " structure checks out to byte " + std::to_string(end) + "; " +
         std::to_string(size - end) + " bytes of other data follow it";
}

std::string UnreadableReason() {
  return "some of its sectors could not be read or lie past the source's end";
}

std::string NoCheckReason() { return "no check exists for this format"; }
std::string ChecksOffReason() { return "content checks were switched off"; }

}  // namespace velmora
