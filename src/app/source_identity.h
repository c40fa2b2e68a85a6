// The identity a saved scan keeps of its source (scan_session_data.h): its size, its disk's
// model and serial, and a SHA-256 of 32 sectors spread evenly over it.
#pragma once

#include <string>

#include "app/scan_session_data.h"

namespace velmora {

class IStorageDev;

inline constexpr int32_t SOURCE_IDENTITY_SAMPLES = 32;

// `path` names the source as opened (for the model and serial; may be empty).
SourceIdentity ComputeSourceIdentity(IStorageDev* device, const std::string& path);

// Why a saved identity is not that of `current` ("it is the scan of a source of N sectors,
// this one has M"), or empty when they are the same source.
std::string IdentityMismatch(const SourceIdentity& saved, const SourceIdentity& current);

}  // namespace velmora
