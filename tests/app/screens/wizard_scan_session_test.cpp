// The wizard's saved scans: the automatic session of a scan and the offer of it at the next
// scan of the same card (complete, stopped), "Save scan..." and "Open scan..." with their
// source, and the refusal of another source's scan.
#include "app/screens/wizard_scan_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/scan_and_build_flow.h"
#include "app/scan_session_data.h"
#include "app/scan_setup.h"
#include "app/screens/qt_test_environment.h"
#include "app/screens/scan_job.h"
#include "app/screens/ui_text.h"
#include "app/source_identity.h"
#include "app/wizard_session.h"
#include "filetree/file_node.h"
#include "raw/raw_type_catalogue.h"
#include "scan/scan_options.h"
#include "storage/devices/source_open.h"
#include "support/image_fixture.h"

namespace velmora {
namespace {

// The outcome of one run: scanned tells whether the device was scanned or the tree came from the
// session, and names describes the tree so that two runs can be compared.
struct ScanRun {
  bool scanned = true;
  bool complete = false;
  std::vector<std::string> names;
};

// Parents come before their children and siblings keep their order, so equal lists also mean equal
// order. An entry holds the name's length and the file's size, not the name: 8 characters and 300
// bytes give "8:300". The root itself is not listed.
void CollectNames(CFileNode* node, std::vector<std::string>* out) {
  for (CFileNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
    IFileProperties* p = child->GetProperties();
    out->push_back(std::to_string(p->GetNameLength()) + ":" + std::to_string(p->GetSize()));
    CollectNames(child, out);
  }
}

// The session is only borrowed for the call. Whether it is filled by a new scan or supplies a
// saved one shows in the scanned flag of the result. Without a root the names stay empty.
ScanRun Scan(IStorageDev* device, ScanSessionStore* session) {
  ScanAndBuildRequest request{device, {}, false, false};
  request.session = session;
  ScanAndBuildResult result = RunScanAndBuild(WizardScanOptions(), request, nullptr);
  ScanRun run;
  run.scanned = result.scanned;
  run.complete = result.scanCompleted;
  if (result.root) CollectNames(result.root.get(), &run.names);
  return run;
}

// A file that cannot be opened gives an empty vector, not an error, so callers that need the
// content have to check what they got.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WizardSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    // WizardScanOptions() hands out a reference to options that outlive a test, so they are put
    // back to their defaults here, or one test's choices would reach the next.
    WizardScanOptions() = ScanOptions{};
    WizardScanOptions().rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds();
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-wizard-session-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    temp_ = pattern;
    // Only temp_ exists at this point. The folders below it are not made here, so saving the first
    // session has to work without them.
    folder_ = (temp_ / "state" / "velmora" / "sessions").string();
    ASSERT_TRUE(image_.Ok()) << image_.Error();
    opened_ = OpenSource(image_.Path());
    ASSERT_TRUE(opened_.ok) << opened_.message;
  }
  void TearDown() override { std::filesystem::remove_all(temp_); }

  IStorageDev* Device() { return opened_.source.device.get(); }
  // A first scan of the card, which leaves its automatic session.
  std::string FirstScan(ScanRun* run) {
    // Nothing has been saved in this test's folder yet, so the question must not be asked. The
    // lambda still has to return something, and Cancel fails the helper early if it is ever
    // called.
    PreparedScan first =
        PrepareWizardScan(folder_, Device(), "", WizardScanOptions(), [](SavedScanOffer, const QString&) {
          ADD_FAILURE() << "asked about a saved scan before any was saved";
          return OfferAnswer::Cancel;
        });
    EXPECT_TRUE(first.session) << first.problem.toStdString();
    // ASSERT cannot be used in a function that returns a value, so a failure is passed on as an
    // empty path, which the callers check.
    if (!first.session) return {};
    *run = Scan(Device(), first.session.get());
    // The store is destroyed on return and only the path is handed out, so later steps work from
    // the file on disk.
    return first.session->Path();
  }

  std::filesystem::path temp_;
  std::string folder_;
  test::ImageFixture image_{"demo/card.img.gz"};
  SourceOpenResult opened_;
};

TEST(AutomaticSessionFolder, FollowsTheStateFolderRules) {
  EXPECT_EQ(AutomaticSessionFolder("/x/state", "/home/u"), "/x/state/velmora/sessions");
  EXPECT_EQ(AutomaticSessionFolder(nullptr, "/home/u"), "/home/u/.local/state/velmora/sessions");
  EXPECT_EQ(AutomaticSessionFolder("", "/home/u"), "/home/u/.local/state/velmora/sessions");
  // A relative XDG_STATE_HOME is not used.
  EXPECT_EQ(AutomaticSessionFolder("state", "/home/u"), "/home/u/.local/state/velmora/sessions");
  // With neither folder given there is no place to save, and the result is empty.
  EXPECT_EQ(AutomaticSessionFolder(nullptr, nullptr), "");
}

TEST_F(WizardSessionTest, FirstScanLeavesItsAutomaticSessionNamedAfterTheSource) {
  ScanRun run;
  const std::string path = FirstScan(&run);
  EXPECT_TRUE(run.scanned);
  EXPECT_FALSE(run.names.empty());
  // The identity is computed again after the scan, so this also shows that the name can be found a
  // second time from the device alone.
  EXPECT_EQ(path, folder_ + "/" + AutomaticSessionName(ComputeSourceIdentity(Device(), "")));
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

struct OfferRow {
  const char* name;
  bool stopped;        // the saved scan was stopped part way
  OfferAnswer answer;  // what the user answers
  bool expectScanned;  // the next run scans the card
  // In rows where this is true the test returns before it looks at expectScanned, whose value then
  // has no effect.
  bool expectCancelled;
  friend std::ostream& operator<<(std::ostream& out, const OfferRow& row) { return out << row.name; }
};

class OfferTest : public WizardSessionTest, public testing::WithParamInterface<OfferRow> {};

TEST_P(OfferTest, AnswerDecidesWhetherTheCardIsRead) {
  const OfferRow& row = GetParam();
  ScanRun first;
  const std::string path = FirstScan(&first);
  ASSERT_FALSE(path.empty());
  if (row.stopped) {
    // The same session as a scan stopped half way would leave it.
    ScanSessionDecode decoded = DecodeScanSession(ReadAll(path));
    ASSERT_TRUE(decoded.data) << decoded.error;
    // Changing the decoded data and encoding it again keeps the file loadable, which flipping
    // bytes in place would not. Half of the sectors, such as 1000 of 2000, gives the 50% expected
    // in the offer's text.
    decoded.data->facts.complete = false;
    decoded.data->facts.sectorsRead = static_cast<uint64_t>(decoded.data->source.sectors) / 2;
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, EncodeScanSession(*decoded.data), &error)) << error;
  }
  // Optional, so that a callback that was never called can be told from either kind of offer.
  std::optional<SavedScanOffer> asked;
  QString text;
  PreparedScan next = PrepareWizardScan(folder_, Device(), "", WizardScanOptions(),
                                        [&](SavedScanOffer kind, const QString& shown) {
                                          asked = kind;
                                          text = shown;
                                          return row.answer;
                                        });
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(*asked, row.stopped ? SavedScanOffer::Stopped : SavedScanOffer::Complete);
  if (row.stopped) {
    EXPECT_TRUE(text.contains(QStringLiteral("stopped at 50%"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("scanned again from the start"))) << text.toStdString();
  } else {
    EXPECT_EQ(text, QString::fromStdString(Text(UiText::SavedScanOffer)));
  }
  EXPECT_EQ(next.cancelled, row.expectCancelled);
  if (row.expectCancelled) {
    // A cancelled offer leaves no session, so there is nothing to scan with and the rest of the
    // test does not apply.
    EXPECT_FALSE(next.session);
    return;
  }
  ASSERT_TRUE(next.session);
  const ScanRun again = Scan(Device(), next.session.get());
  EXPECT_EQ(again.scanned, row.expectScanned);
  // Holds for each row that gets here. When the saved scan is used, the run counts as complete
  // although the card was not scanned, and its tree must equal the first one.
  EXPECT_TRUE(again.complete);
  EXPECT_EQ(again.names, first.names);
}

const OfferRow kOffers[] = {
    {"CompleteUsed", false, OfferAnswer::UseSaved, false, false},
    {"CompleteScannedAgain", false, OfferAnswer::ScanAgain, true, false},
    {"CompleteCancelled", false, OfferAnswer::Cancel, false, true},
    // A stopped scan is never taken for a complete one, whatever the answer.
    {"StoppedScannedAgain", true, OfferAnswer::ScanAgain, true, false},
    {"StoppedEvenIfUseWasAnswered", true, OfferAnswer::UseSaved, true, false},
    {"StoppedCancelled", true, OfferAnswer::Cancel, false, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, OfferTest, testing::ValuesIn(kOffers),
                         [](const testing::TestParamInfo<OfferRow>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(WizardSessionTest, SavedScanOpensWithItsSourceWithoutScanning) {
  ScanRun first;
  const std::string automatic = FirstScan(&first);
  ASSERT_FALSE(automatic.empty());
  const std::string saved = (temp_ / "my card.vscan").string();
  // An empty string means success; otherwise it is the message for the user. The saved file is a
  // byte for byte copy of the automatic session.
  EXPECT_EQ(SaveScanFile(automatic, saved), QString());
  EXPECT_EQ(ReadAll(saved), ReadAll(automatic));

  SourceIdentity named;
  std::string error;
  ASSERT_TRUE(ReadSessionSource(saved, &named, &error)) << error;
  // Found among the listed sources: not the other card, the scanned one.
  test::ImageFixture other("fat/card_fat16.img.gz");
  ASSERT_TRUE(other.Ok());
  SourceOpenResult otherOpened = OpenSource(other.Path());
  ASSERT_TRUE(otherOpened.ok);
  // The result is an index into the list: the scanned card stands second, hence 1. When no listed
  // source matches, it is -1.
  EXPECT_EQ(FindSessionSource(named, {{otherOpened.source.device.get(), ""}, {Device(), ""}}), 1);
  EXPECT_EQ(FindSessionSource(named, {{otherOpened.source.device.get(), ""}}), -1);

  QString message;
  auto store = OpenScanFor(saved, Device(), "", &message);
  ASSERT_TRUE(store) << message.toStdString();
  const ScanRun opened = Scan(Device(), store.get());
  EXPECT_FALSE(opened.scanned);
  EXPECT_EQ(opened.names, first.names);
}

TEST_F(WizardSessionTest, ScanOfAnotherSourceIsRefusedWithTheLoadersReason) {
  ScanRun first;
  const std::string automatic = FirstScan(&first);
  ASSERT_FALSE(automatic.empty());
  test::ImageFixture other("fat/card_fat16.img.gz");
  ASSERT_TRUE(other.Ok());
  SourceOpenResult otherOpened = OpenSource(other.Path());
  ASSERT_TRUE(otherOpened.ok);
  QString message;
  // The refusal returns no store and fills the message in two parts, a fixed beginning and then
  // the loader's own reason, which are checked one after the other.
  EXPECT_FALSE(OpenScanFor(automatic, otherOpened.source.device.get(), "", &message));
  EXPECT_TRUE(message.startsWith(QStringLiteral("The saved scan cannot be opened: ")))
      << message.toStdString();
  EXPECT_TRUE(message.contains(QStringLiteral("cannot be used: it is the scan of a")))
      << message.toStdString();
}

TEST_F(WizardSessionTest, StoppedOrDamagedScansAreNotOpenedOrSaved) {
  ScanRun first;
  const std::string automatic = FirstScan(&first);
  ASSERT_FALSE(automatic.empty());
  std::vector<uint8_t> bytes = ReadAll(automatic);
  ScanSessionDecode decoded = DecodeScanSession(bytes);
  ASSERT_TRUE(decoded.data);
  // Only the flag changes and the count of sectors read stays as it was, so the flag alone is
  // enough for the refusal.
  decoded.data->facts.complete = false;
  const std::string stopped = (temp_ / "stopped.vscan").string();
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(stopped, EncodeScanSession(*decoded.data), &error));
  QString message;
  EXPECT_FALSE(OpenScanFor(stopped, Device(), "", &message));
  EXPECT_TRUE(message.contains(QStringLiteral("stopped before the end"))) << message.toStdString();

  // One bit is flipped in the middle of the complete session. The length stays the same, so the
  // damage can be noticed only from the content.
  bytes[bytes.size() / 2] ^= 0x40;
  const std::string damaged = (temp_ / "damaged.vscan").string();
  ASSERT_TRUE(WriteFileAtomically(damaged, bytes, &error));
  EXPECT_FALSE(OpenScanFor(damaged, Device(), "", &message));
  const std::string copy = (temp_ / "copy.vscan").string();
  EXPECT_TRUE(SaveScanFile(damaged, copy).startsWith(QStringLiteral("The scan could not be saved: ")));
  // The session is checked before anything is left at the target, so a refused save creates no
  // file.
  EXPECT_FALSE(std::filesystem::exists(copy));
}

}  // namespace
}  // namespace velmora
