/*
 * Connects the wizard to saved scans: it opens the automatic session for a source and settles with
 * the user what becomes of a scan already in it, finds the source a session belongs to, and opens
 * or saves scan files. Sources are matched by computed identity, and store errors are turned into
 * interface text.
 */
#include "app/screens/wizard_scan_session.h"

#include "app/screens/ui_text.h"
#include "app/source_identity.h"

namespace velmora {
namespace {

QString Q(UiText id) { return QString::fromStdString(Text(id)); }

}  // namespace

QString OfferText(SavedScanOffer kind, int percent) {
  switch (kind) {
    case SavedScanOffer::Complete:
      return Q(UiText::SavedScanOffer);
    case SavedScanOffer::Stopped:
      return Q(UiText::StoppedScanOffer).arg(percent);
    case SavedScanOffer::None:
      break;
  }
  return {};
}

// Ends in one of three ways: `problem` set and no session, `cancelled` set and no session, or a
// session ready to use. `ask` is called only when the session has something to offer.
PreparedScan PrepareWizardScan(const std::string& folder, IStorageDev* device, const std::string& sourcePath,
                               const ScanOptions& options, const AskOffer& ask) {
  PreparedScan prepared;
  std::string error;
  prepared.session =
      OpenAutomaticSession(folder, ComputeSourceIdentity(device, sourcePath), options, nullptr, &error);
  if (!prepared.session) {
    prepared.problem = QString::fromStdString(error);
    return prepared;
  }
  const SavedScanOffer kind = OfferOf(*prepared.session);
  if (kind == SavedScanOffer::None) return prepared;
  const OfferAnswer answer = ask(kind, OfferText(kind, SavedScanPercent(*prepared.session)));
  if (answer == OfferAnswer::Cancel) {
    prepared.session.reset();
    prepared.cancelled = true;
    return prepared;
  }
  // A stopped scan is never restored; a complete one only when the user wants it.
  if (answer == OfferAnswer::ScanAgain || kind == SavedScanOffer::Stopped) prepared.session->ForgetSaved();
  return prepared;
}

// Gives the index of the first source whose identity shows no mismatch, or -1. Null devices are
// skipped but keep their place in the numbering.
int FindSessionSource(const SourceIdentity& identity,
                      const std::vector<std::pair<IStorageDev*, std::string>>& sources) {
  for (size_t i = 0; i < sources.size(); ++i) {
    IStorageDev* device = sources[i].first;
    if (device == nullptr) continue;
    if (IdentityMismatch(identity, ComputeSourceIdentity(device, sources[i].second)).empty())
      return static_cast<int>(i);
  }
  return -1;
}

// `message` is written only on failure, when the result is null, and must then point to a string.
std::unique_ptr<ScanSessionStore> OpenScanFor(const std::string& path, IStorageDev* device,
                                              const std::string& sourcePath, QString* message) {
  std::string error;
  auto store = OpenSavedScan(path, ComputeSourceIdentity(device, sourcePath), nullptr, &error);
  if (!store) *message = Q(UiText::CannotOpenScan).arg(QString::fromStdString(error));
  return store;
}

// An empty string means the scan was saved.
QString SaveScanFile(const std::string& sessionPath, const std::string& to) {
  std::string error;
  if (SaveScanAs(sessionPath, to, &error)) return {};
  return Q(UiText::CannotSaveScan).arg(QString::fromStdString(error));
}

}  // namespace velmora
