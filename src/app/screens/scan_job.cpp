#include "app/screens/scan_job.h"

#include <QMetaType>

#include "app/scan_setup.h"
#include "app/screens/wizard_scan_options.h"

namespace velmora {
namespace {

// Progress is sent at most this often: the bar cannot show more, and a fast scan of a small
// image would otherwise flood the interface thread's queue.
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(100);
// The counters refresh at most every 301 ms, as the dialog always has.
constexpr auto COUNTERS_INTERVAL = std::chrono::milliseconds(301);

QString FromWide(const wchar_t* text) { return text ? QString::fromWCharArray(text) : QString(); }

}  // namespace

ScanJob::ScanJob(ScanAndBuildRequest request, QObject* parent)
    : QObject(parent), request_(std::move(request)), options_(WizardScanOptions()) {
  // The browser checks the files' content while the user looks (VerdictChecker).
  request_.checkContentLater = true;
  request_.contentChecks = WizardContentChecks();
  qRegisterMetaType<velmora::ScanCounters>();
}

ScanJob::~ScanJob() {
  scanCancelled_ = true;
  buildCancelled_ = true;
  if (worker_.joinable()) worker_.join();
}

void ScanJob::Start() {
  if (worker_.joinable()) return;
  worker_ = std::thread([this] { Run(); });
}

void ScanJob::Run() {
  ScanAndBuildResult result = RunScanAndBuild(options_, request_, this);
  {
    std::lock_guard<std::mutex> lock(resultLock_);
    result_ = std::move(result);
  }
  emit finished();
}

ScanAndBuildResult ScanJob::TakeResult() {
  if (worker_.joinable()) worker_.join();
  std::lock_guard<std::mutex> lock(resultLock_);
  return std::move(result_);
}

IDIRBuildCallback* ScanJob::BuildCallback() {
  // The flow asks for the build display once the scan is over.
  emit buildStarted();
  return &build_;
}

void ScanJob::ScanReporter::SetRange(uint64_t first, uint64_t last) {
  emit job_.scanRange(static_cast<qint64>(first), static_cast<qint64>(last));
}

void ScanJob::ScanReporter::SetProgress(uint64_t chunkIndex) {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastProgress_ < PROGRESS_INTERVAL) return;
  lastProgress_ = now;
  emit job_.scanProgress(static_cast<qint64>(chunkIndex));
}

void ScanJob::ScanReporter::SetStatistics(const SearchStatistics* in) {
  if (in == nullptr) return;
  statistics_ = *in;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastCounters_ < COUNTERS_INTERVAL) return;
  lastCounters_ = now;
  ScanCounters counters;
  counters.fatBootRecords = in->fatBootRecordCount;
  counters.fatFolders = in->fatFolderCount;
  counters.ntfsBootRecords = in->ntfsBootRecordCount;
  counters.ntfsFileRecords = in->ntfsFileRecordCount;
  counters.filesIdentified = in->filesIdentifiedCount;
  counters.totalFilesFound = in->totalFilesFound;
  emit job_.countersChanged(counters);
}

void ScanJob::BuildReporter::Report(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastReport_ < PROGRESS_INTERVAL) return;
  lastReport_ = now;
  emit job_.buildPosition(position_);
}

int32_t ScanJob::BuildReporter::BeginStep(const wchar_t* text, int32_t total) {
  position_ = 0;
  total_ = total > 0 ? total : 0;
  emit job_.buildStep(FromWide(text), total_);
  return Poll();
}

int32_t ScanJob::BuildReporter::Advance(int32_t delta) {
  position_ += delta;
  Report(false);
  return Poll();
}

int32_t ScanJob::BuildReporter::SetPosition(int32_t position) {
  position_ = position;
  Report(false);
  return Poll();
}

int32_t ScanJob::BuildReporter::EndStep() {
  position_ = total_;
  Report(true);
  total_ = 0;
  position_ = 0;
  return Poll();
}

}  // namespace velmora
