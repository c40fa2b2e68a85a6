/*
 * Creates the temporary files that tests read, either unpacked from gzip test data or written from
 * given bytes. Each object picks its path first, fills the file in its constructor and deletes it
 * in its destructor. Unpacking failures are kept as text in error_ instead of being thrown.
 */
#include "support/image_fixture.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

std::string UniqueTempPath(const std::string& relativePath) {
  std::random_device rd;
  const std::string name = fs::path(relativePath).stem().string();  // "x.img.gz" -> "x.img"
  return (fs::temp_directory_path() / ("velmora-" + std::to_string(rd()) + "-" + name)).string();
}

}  // namespace

std::string TestDataPath(const std::string& relativePath) {
  return (fs::path(VELMORA_TEST_DATA_DIR) / relativePath).string();
}

ImageFixture::ImageFixture(const std::string& relativePath) : path_(UniqueTempPath(relativePath)) {
  const std::string source = TestDataPath(relativePath);
  if (!fs::exists(source)) {
    error_ = "missing fixture " + source + " (run tools/make_partition_images.sh)";
    return;
  }
  gzFile in = gzopen(source.c_str(), "rb");
  if (in == nullptr) {
    error_ = "cannot open " + source;
    return;
  }
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  std::vector<char> buffer(1 << 16);
  int got = 0;
  // gzread returns 0 at the end of the data and a negative value on error, so the last value of
  // got tells them apart.
  while ((got = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
    out.write(buffer.data(), got);
  }
  if (got < 0) error_ = "cannot unpack " + source;
  gzclose(in);
  if (!out) error_ = "cannot write " + path_;
}

// UniqueTempPath drops the last extension, so the added ".x" is what gets lost and "volume.img"
// stays whole.
TempFile::TempFile(const std::string& contents, const std::string& name)
    : path_(UniqueTempPath(name + ".x")) {
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

TempFile::~TempFile() {
  std::error_code ec;
  fs::remove(path_, ec);
}

ImageFixture::~ImageFixture() {
  std::error_code ec;
  // After an early return the file may not exist; with an error_code, remove doesn't throw for
  // that.
  fs::remove(path_, ec);
}

}  // namespace velmora::test
