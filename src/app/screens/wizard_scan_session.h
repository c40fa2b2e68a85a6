// The wizard's saved scans on the screens' side: before a scan of a source, its automatic
// session is opened and, when it holds a scan, the user is asked whether to use it; "Open
// scan..." finds the source a session file names among the listed ones and opens the file
// for it. The questions go through a callback, so that the dialogs stay in the wizard.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/wizard_session.h"

namespace velmora {

class IStorageDev;

enum class OfferAnswer { UseSaved, ScanAgain, Cancel };

// Asked with the kind of saved scan and the text to show; for a stopped scan the only
// answers are ScanAgain and Cancel.
using AskOffer = std::function<OfferAnswer(SavedScanOffer kind, const QString& text)>;

// The text of the offer for `kind` (empty for None).
QString OfferText(SavedScanOffer kind, int percent);

struct PreparedScan {
  // The automatic session to attach to the scan (null when none can be kept there: the scan
  // then runs without one, and `problem` says why).
  std::unique_ptr<ScanSessionStore> session;
  bool cancelled = false;  // the user cancelled the offer: no scan
  QString problem;
};

// Opens the automatic session of `device` in `folder` and asks about a saved scan in it.
PreparedScan PrepareWizardScan(const std::string& folder, IStorageDev* device, const std::string& sourcePath,
                               const ScanOptions& options, const AskOffer& ask);

// The index in `sources` (device, path as opened) of the one whose identity is `identity`,
// or -1.
int FindSessionSource(const SourceIdentity& identity,
                      const std::vector<std::pair<IStorageDev*, std::string>>& sources);

// "Open scan...": the session at `path` for `device`; null with the message to show (the
// loader's reason in "The saved scan cannot be opened: ...").
std::unique_ptr<ScanSessionStore> OpenScanFor(const std::string& path, IStorageDev* device,
                                              const std::string& sourcePath, QString* message);

// "Save scan...": copies the session the scan used to `to`; empty, or the message to show.
QString SaveScanFile(const std::string& sessionPath, const std::string& to);

}  // namespace velmora
