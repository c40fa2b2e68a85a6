// Unpacks a gzip-compressed test image from tests/data/ into a temporary file that is removed
// when the fixture goes away, so tests read real images without mounting anything and
// without the tools that made them.
#pragma once

#include <string>
#include <vector>

namespace velmora::test {

class ImageFixture {
 public:
  // `relativePath` is below tests/data/, for example "partitions/gpt_two.img.gz".
  explicit ImageFixture(const std::string& relativePath);
  ~ImageFixture();
  ImageFixture(const ImageFixture&) = delete;
  ImageFixture& operator=(const ImageFixture&) = delete;

  // False when the fixture is missing or could not be unpacked; Error() says why. A test
  // must fail then, never skip.
  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string error_;
};

// A temporary file holding the given bytes, removed when the object goes away.
class TempFile {
 public:
  explicit TempFile(const std::string& contents, const std::string& name = "file.bin");
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The full path of a file below tests/data/.
std::string TestDataPath(const std::string& relativePath);

}  // namespace velmora::test
