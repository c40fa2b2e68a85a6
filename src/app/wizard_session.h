// The wizard's saved scans: an automatic session file for every scan, kept in the user's
// state folder under a name taken from the source's identity, "Save scan..." (a copy of the
// session the scan wrote) and "Open scan..." (a session file used with its own source).
#pragma once

#include <memory>
#include <string>

#include "app/scan_session_store.h"

namespace velmora {

// $XDG_STATE_HOME/velmora/sessions, else HOME/.local/state/velmora/sessions (either may be
// null or empty; a relative XDG_STATE_HOME is ignored, as the base directory rules say).
// Empty when neither gives a folder.
std::string AutomaticSessionFolder(const char* xdgStateHome, const char* home);
// The same from the process's environment.
std::string AutomaticSessionFolder();

// The file name of a source's automatic session: its size and sampled-sector hash in hex.
std::string AutomaticSessionName(const SourceIdentity& identity);

// What a source's automatic session holds for the start of a scan.
enum class SavedScanOffer {
  None,      // nothing saved: the source is scanned
  Complete,  // a complete scan: "Use the saved scan" or "Scan again"
  Stopped,   // a stopped scan: it cannot be taken up where it ended, so it is scanned again
};

// Opens the automatic session of the source `identity` in `folder` (made when missing). A
// file there that cannot be used (damaged, another format version, other scan options) is
// removed: it is this program's own, and the scan about to run takes its place. Null, with
// the reason in *error, when the folder cannot be made.
std::unique_ptr<ScanSessionStore> OpenAutomaticSession(const std::string& folder,
                                                       const SourceIdentity& identity,
                                                       const ScanOptions& options, CRescueDev* rescue,
                                                       std::string* error);

SavedScanOffer OfferOf(const ScanSessionStore& store);
// What share of the source a stopped saved scan had searched, 0..100.
int SavedScanPercent(const ScanSessionStore& store);

// "Save scan...": copies the session file the scan wrote (`from`) to `to` after checking that
// it reads back whole. False with the reason in *error.
bool SaveScanAs(const std::string& from, const std::string& to, std::string* error);

// The source identity a session file names, for finding its source. False with the loader's
// reason in *error ("PATH cannot be used: ...").
bool ReadSessionSource(const std::string& path, SourceIdentity* identity, std::string* error);

// "Open scan...": the session file at `path` for the source `identity`. Null with the
// loader's reason in *error when it is another source's, damaged, missing, or holds a stopped
// scan only.
std::unique_ptr<ScanSessionStore> OpenSavedScan(const std::string& path, const SourceIdentity& identity,
                                                CRescueDev* rescue, std::string* error);

}  // namespace velmora
