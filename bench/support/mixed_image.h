// A large image of mixed content for the throughput benchmarks: the files of
// tests/data/corpus/ laid again and again at sector boundaries, seeded random bytes (what
// compressed and encrypted data look like) and zeros (never written space), in 1 MiB
// segments. The same seed gives the same image byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::bench {

// Writes the image to `path` unless a file of exactly `bytes` is there already (made by an
// earlier run). `bytes` is rounded down to whole 1 MiB segments. Empty when the image is
// ready, else what went wrong.
std::string EnsureMixedImage(const std::string& path, int64_t bytes);

// The corpus files the image lays, in the order it lays them. Its corpus segments wrap around
// the list, so an image of 64 MiB or more holds each of them at least once.
std::vector<std::vector<uint8_t>> MixedImageCorpus();

}  // namespace velmora::bench
