/*
 * Packs the chosen report files into one zip archive through minizip. PackReportFiles opens the
 * archive when it meets the first file to pack, lets AddFile copy each file in chunks, and closes
 * the archive even after a failed file. The first failure stops the packing and decides the path
 * reported.
 */
#include "crashreport/report_archive.h"

#include <minizip/zip.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace velmora {
namespace {

std::string BareName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The entry's time in the archive is the file's local modification time, as unzip shows it.
zip_fileinfo FileInfo(const std::string& path) {
  // The fields start at zero, so a file whose time cannot be read is still packed, just without a
  // date.
  zip_fileinfo info{};
  std::error_code error;
  const auto written = std::filesystem::last_write_time(path, error);
  if (error) return info;
  // The file clock may have its own epoch, so the time is converted to the system clock before it
  // is used as a time_t.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(written).time_since_epoch());
  const std::time_t when = static_cast<std::time_t>(seconds.count());
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return info;
  info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
  info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
  info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
  info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
  info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
  // minizip takes the full year, so 124 becomes 2024, while its months count from 0 as in std::tm
  // and pass unchanged.
  info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
  return info;
}

bool AddFile(zipFile zip, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const zip_fileinfo info = FileInfo(path);
  // The final 1 selects zip64, which lets an entry grow past 4 GiB.
  if (zipOpenNewFileInZip64(zip, BareName(path).c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION, 1) != ZIP_OK) {
    return false;
  }
  char buffer[64 * 1024];
  bool ok = true;
  while (ok && in) {
    in.read(buffer, sizeof(buffer));
    // The last read is usually short and sets the fail bit, so the count decides what to write:
    // 100 KiB arrives as 64 and then 36.
    const std::streamsize n = in.gcount();
    if (n > 0) ok = zipWriteInFileInZip(zip, buffer, static_cast<unsigned>(n)) == ZIP_OK;
  }
  // Reaching the end sets eof and fail but not bad, so this catches real read errors only.
  ok = ok && !in.bad();
  // The close comes first in the condition so that the entry is closed even when copying failed.
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

}  // namespace

std::string ReportArchivePath(const std::string& folder, const std::string& programName) {
  const std::string name = BareName(programName);
  const size_t dot = name.find_last_of('.');
  const std::string stem = dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name;
  return folder + "/" + stem + ".zip";
}

PackResult PackReportFiles(const std::vector<ReportFileEntry>& entries, const std::string& archivePath) {
  PackResult result;
  zipFile zip = nullptr;
  for (const ReportFileEntry& entry : entries) {
    std::error_code error;
    // With an error code the check returns false instead of throwing, so a missing file is skipped
    // and is no failure.
    if (!entry.send || !std::filesystem::is_regular_file(entry.path, error)) continue;
    if (zip == nullptr) {
      // A new archive replaces the one an earlier report left.
      std::filesystem::remove(archivePath, error);
      zip = zipOpen64(archivePath.c_str(), APPEND_STATUS_CREATE);
      if (zip == nullptr) {
        result.failed = true;
        result.failedPath = archivePath;
        return result;
      }
    }
    if (!AddFile(zip, entry.path)) {
      result.failed = true;
      result.failedPath = entry.path;
      break;
    }
    ++result.packed;
  }
  // zipClose writes the central directory, without which the zip is incomplete, so its failure
  // counts too. It is called before result.failed is tested, and an earlier failure keeps its
  // path.
  if (zip != nullptr && zipClose(zip, nullptr) != ZIP_OK && !result.failed) {
    result.failed = true;
    result.failedPath = archivePath;
  }
  return result;
}

}  // namespace velmora
