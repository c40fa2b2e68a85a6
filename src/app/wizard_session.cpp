/*
 * Keeps scans in session files and brings them back. An automatic session gets its path from the
 * source's identity, so scanning the same source again leads to the same file, which is replaced
 * when it cannot be opened. A file the user picks is treated more strictly: it is decoded before a
 * store is made for it, and a refusal is reported without removing the file.
 */
#include "app/wizard_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "log/log.h"

namespace velmora {
namespace {

// Makes each leading part in turn: for /home/u/x these are /home, /home/u and /home/u/x, where
// substr with npos takes the whole path. Parts that exist keep their permissions; new ones are
// open to the user only.
bool MakeFolders(const std::string& path, std::string* error) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = "cannot make " + part + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

bool ReadBytes(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "cannot read " + path + ": read error";
    return false;
  }
  return true;
}

}  // namespace

std::string AutomaticSessionFolder(const char* xdgStateHome, const char* home) {
  if (xdgStateHome != nullptr && xdgStateHome[0] == '/')
    return std::string(xdgStateHome) + "/velmora/sessions";
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/velmora/sessions";
  return {};
}

std::string AutomaticSessionFolder() {
  return AutomaticSessionFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

// Only size and hash go into the name, not model or serial. Each byte gives two digits, high half
// first: 0x0a becomes 0a, so names for one size are equally long.
std::string AutomaticSessionName(const SourceIdentity& identity) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string name = std::to_string(identity.sectors) + "-";
  for (const uint8_t b : identity.sampleHash) {
    name += HEX[b >> 4];
    name += HEX[b & 15];
  }
  return name + ".vscan";
}

std::unique_ptr<ScanSessionStore> OpenAutomaticSession(const std::string& folder,
                                                       const SourceIdentity& identity,
                                                       const ScanOptions& options, CRescueDev* rescue,
                                                       std::string* error) {
  if (folder.empty()) {
    *error = "no folder for saved scans (neither XDG_STATE_HOME nor HOME is set)";
    return nullptr;
  }
  if (!MakeFolders(folder, error)) return nullptr;
  const std::string path = folder + "/" + AutomaticSessionName(identity);
  auto store = std::make_unique<ScanSessionStore>(path, identity, options, rescue);
  if (const std::string refused = store->Open(); !refused.empty()) {
    LogA3("automatic session: %s; it is replaced", refused.c_str());
    ::unlink(path.c_str());
    // A fresh store is made for the second try; if that is refused too, the reason goes to the
    // caller instead of another round.
    store = std::make_unique<ScanSessionStore>(path, identity, options, rescue);
    if (const std::string again = store->Open(); !again.empty()) {
      *error = again;
      return nullptr;
    }
  }
  return store;
}

SavedScanOffer OfferOf(const ScanSessionStore& store) {
  if (!store.HasSavedScan()) return SavedScanOffer::None;
  return store.SavedScanComplete() ? SavedScanOffer::Complete : SavedScanOffer::Stopped;
}

int SavedScanPercent(const ScanSessionStore& store) {
  const ScanSessionData* saved = store.Saved();
  if (saved == nullptr || saved->source.sectors <= 0) return 0;
  const uint64_t total = static_cast<uint64_t>(saved->source.sectors);
  // Capped before the division, so the result cannot pass 100; fractions are dropped, and 999 of
  // 1000 sectors give 99.
  const uint64_t read = std::min(saved->facts.sectorsRead, total);
  return static_cast<int>(read * 100 / total);
}

bool SaveScanAs(const std::string& from, const std::string& to, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadBytes(from, &bytes, error)) return false;
  const ScanSessionDecode decoded = DecodeScanSession(bytes);
  if (!decoded.data) {
    *error = from + " cannot be used: " + decoded.error;
    return false;
  }
  // The bytes just checked are written, not a second read of `from`, so the copy is exactly what
  // was decoded.
  return WriteFileAtomically(to, bytes, error);
}

bool ReadSessionSource(const std::string& path, SourceIdentity* identity, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadBytes(path, &bytes, error)) return false;
  ScanSessionDecode decoded = DecodeScanSession(bytes);
  if (!decoded.data) {
    *error = path + " cannot be used: " + decoded.error;
    return false;
  }
  *identity = decoded.data->source;
  return true;
}

std::unique_ptr<ScanSessionStore> OpenSavedScan(const std::string& path, const SourceIdentity& identity,
                                                CRescueDev* rescue, std::string* error) {
  SourceIdentity named;
  // `named` is not compared here: reading it makes sure the file exists and decodes before a store
  // is opened on that path.
  if (!ReadSessionSource(path, &named, error)) return nullptr;
  // The scan is used with the options it was made with.
  auto store = std::make_unique<ScanSessionStore>(path, identity, ScanOptions{}, rescue);
  // Has to precede Open(): the ScanOptions{} given above are defaults, not those the scan was made
  // with.
  store->AcceptAnyOptions();
  if (const std::string refused = store->Open(); !refused.empty()) {
    *error = refused;
    return nullptr;
  }
  if (!store->SavedScanComplete()) {
    *error = path + " cannot be used: it holds a scan that was stopped before the end";
    return nullptr;
  }
  return store;
}

}  // namespace velmora
