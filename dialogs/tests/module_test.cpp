// The module of a dialog library: its builds, registration, configuration library and help requests.
#include "dialogs/tests/fixture.h"

#include "configlibs/registerconfig/registerconfig.h"
#include "dialogs/universal/build.h"
#include "dialogs/universal/help.h"
#include "interfaces/idobuf.h"

#include <cstring>
#include <tuple>

namespace dialogs_test {
namespace {

using namespace dob::dialogs;

class Registration : public DialogTest {};

// Each build is registered, every key written for its dialog and card entries is read back, and
// then the build is unregistered to check that its keys are removed.
TEST_F(Registration, EachBuildWritesItsTwoProgIdPairsAndClassKeys) {
  // One row per build gives the CLSIDs and version-independent ProgIDs expected for the build's
  // dialog entry and card entry. The versioned ProgIDs and descriptions come from the build
  // itself.
  struct Row {
    const DialogBuild& build;
    const char* dialogClsid;
    const char* cardClsid;
    const char* dialogIndependent;
    const char* cardIndependent;
  };
  const Row rows[] = {
      {kRegisterDialogs, "{FED75242-388C-11D9-AAE0-000C2963BED9}", "{FED75241-388C-11D9-AAE0-000C2963BED9}",
       "Dobmar.DobDrvKFVidUZDialog", "Dobmar.DobDrvKFVidUZAbout"},
      {kPrinterDialogs, "{FFB4E472-388C-11D9-AAE0-000C2963BED9}", "{FFB4E470-388C-11D9-AAE0-000C2963BED9}",
       "Dobmar.DobDrvDFZovEDDialog", "Dobmar.DobDrvDFZovEDAbout"},
      {kScaleDialogs, "{DCC51002-388C-11D9-AAE0-000C2963BED9}", "{DCC51001-388C-11D9-AAE0-000C2963BED9}",
       "Dobmar.DobDrvWEDodAZDialog", "Dobmar.DobDrvWEDodAZAbout"},
  };
  // The InprocServer32 default value must equal the running executable's own path.
  const std::string self = dob::os::programPath().string();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.build.name);
    // The address of testLibrary is passed as the module argument to both the registering and the
    // unregistering call.
    const void* module = reinterpret_cast<const void*>(&testLibrary);
    ASSERT_EQ(registerClasses(row.build, true, module), S_OK);
    // This runs twice per build, once for the dialog entry and once for the card entry, each
    // paired with its own independent ProgID and CLSID.
    for (const auto& [entry, independent, clsid] :
         {std::tuple{row.build.dialog, row.dialogIndependent, row.dialogClsid},
          std::tuple{row.build.card, row.cardIndependent, row.cardClsid}}) {
      // Three key groups are checked. The versioned ProgID holds the description and a CLSID
      // subkey. The independent ProgID holds the description and a CurVer naming the versioned
      // ProgID. The CLSID key holds ProgID, VersionIndependentProgID and InprocServer32.
      const std::string classes = "SOFTWARE\\Classes\\";
      EXPECT_EQ(readString(classes + entry.progId, ""), entry.description);
      EXPECT_EQ(readString(classes + entry.progId + "\\CLSID", ""), clsid);
      EXPECT_EQ(readString(classes + independent, ""), entry.description);
      EXPECT_EQ(readString(classes + independent + "\\CurVer", ""), entry.progId);
      const std::string key = classes + "CLSID\\" + clsid;
      EXPECT_EQ(readString(key, ""), entry.description);
      EXPECT_EQ(readString(key + "\\ProgID", ""), entry.progId);
      EXPECT_EQ(readString(key + "\\VersionIndependentProgID", ""), independent);
      EXPECT_EQ(readString(key + "\\InprocServer32", ""), self);
      // A non-empty second argument reads a named value rather than the key's default value; the
      // threading model is expected to be "Both".
      EXPECT_EQ(readString(key + "\\InprocServer32", "ThreadingModel"), "Both");
    }
    // The same call with false unregisters; it must also succeed.
    ASSERT_EQ(registerClasses(row.build, false, module), S_OK);
    // Removal is sampled through one key of each kind: the dialog's ProgID key and the card's
    // CLSID key.
    EXPECT_FALSE(keyExists("SOFTWARE\\Classes\\" + std::string(row.build.dialog.progId)));
    EXPECT_FALSE(keyExists("SOFTWARE\\Classes\\CLSID\\" + std::string(row.cardClsid)));
    EXPECT_TRUE(keyExists("SOFTWARE\\Classes\\CLSID"));  // NoRemove
  }
}

// The about record returned by the test library must match the configuration library's static
// record byte for byte.
TEST_F(Registration, TheAboutRecordIsTheConfigurationLibrarysOwn) {
  // Found in registerconfig itself (a program that refers to the record directly has a copy of its own).
  EXPECT_EQ(std::memcmp(&testLibrary().about(), &CAboutDrvUniKFWE::m_dataAboutDrv, sizeof(CAboutDrvDataUni)), 0);
  EXPECT_EQ(testLibrary().about().deviceKind, 1);
  // String lookups search both resource modules, so ids held only by the configuration library
  // still resolve.
  ASSERT_EQ(testLibrary().resourceModules().size(), 2u);  // the library's strings, then the configuration library's
  EntryScope scope;
  EXPECT_EQ(dob::os::resourceString(900), "UniKFV");
  // The expected text differs from the card CLSID registered above only in letter case, so it is
  // compared as its own literal.
  EXPECT_EQ(dob::os::resourceString(790), "{FED75241-388C-11d9-AAE0-000C2963BED9}");
}

// --- help -----------------------------------------------------------------------------------------------------

class Help : public ::testing::Test {
protected:
  // Each request is recorded instead of being shown. The viewer that was installed is kept so that
  // TearDown can put it back for the tests that follow.
  void SetUp() override {
    previous_ = setHelpViewer([this](const HelpRequest& request) { requests_.push_back(request); });
  }
  void TearDown() override { setHelpViewer(std::move(previous_)); }

  HelpViewer previous_;
  std::vector<HelpRequest> requests_;
};

// The file kind is taken from the extension, in any letter case. A .hlp with no file set goes to
// HTML Help as the matching .chm, and HELP_CONTEXT becomes HH_HELP_CONTEXT with its data. Only the
// file name's extension changes, not a ".hlp" inside a directory name. A file set with setHelpFile
// replaces the starting one. HELP_FINDER becomes HH_DISPLAY_TOPIC with data 0 (3 is dropped). An
// unknown extension shows nothing.
TEST_F(Help, RequestsGoToTheViewerOfTheFilesKind) {
  using Viewer = HelpRequest::Viewer;
  struct Case {
    const char* start;
    // nullptr skips the setHelpFile call.
    const char* setFile;  // nullptr: none set
    UINT command;
    DWORD data;
    bool shown;
    Viewer viewer;
    const char* path;
    UINT viewerCommand;
    DWORD viewerData;
    bool converted;
  };
  const Case cases[] = {
      {"/opt/d/X.HLP", nullptr, HELP_CONTEXT, 42, true, Viewer::HtmlHelp, "/opt/d/X.chm", HH_HELP_CONTEXT, 42, true},
      {"/opt/a.hlp.d/x.hlp", nullptr, HELP_FINDER, 0, true, Viewer::HtmlHelp, "/opt/a.hlp.d/x.chm", HH_DISPLAY_TOPIC, 0,
       true},
      {"/opt/d/x.hlp", "/opt/d/y.hlp", HELP_CONTEXT, 7, true, Viewer::WinHelp, "/opt/d/y.hlp", HELP_CONTEXT, 7, true},
      {"/opt/d/x.hlp", "/opt/d/y.CHM", HELP_FINDER, 3, true, Viewer::HtmlHelp, "/opt/d/y.CHM", HH_DISPLAY_TOPIC, 0, true},
      {"/opt/d/z.txt", nullptr, HELP_CONTEXT, 1, false, Viewer::HtmlHelp, "", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // The fixture's request list spans the whole loop, so it is emptied before each case.
    requests_.clear();
    HelpRouter router(c.start);
    if (c.setFile != nullptr) router.setHelpFile(c.setFile);
    router.request(c.data, c.command);
    EXPECT_EQ(router.converted(), c.converted);
    ASSERT_EQ(requests_.size(), c.shown ? 1u : 0u);
    // Cases that show nothing have no request whose fields could be checked.
    if (!c.shown) continue;
    EXPECT_EQ(requests_[0].viewer, c.viewer);
    EXPECT_EQ(requests_[0].path, c.path);
    EXPECT_EQ(requests_[0].command, c.viewerCommand);
    EXPECT_EQ(requests_[0].data, c.viewerData);
  }
}

// kCommandHelp passes its context (2419) on as HH_HELP_CONTEXT, kCommandHelpIndex opens the topic
// view, and any other command is ignored. The .hlp start file goes to HTML Help, as in the table
// above.
TEST_F(Help, TheHelpButtonsAskForContextAndIndex) {
  HelpRouter router("/opt/d/registerdialogs.hlp");
  router.command(kCommandHelp, 2419);
  router.command(kCommandHelpIndex, 0);
  router.command(1, 0);  // not a help command
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[0].command, HH_HELP_CONTEXT);
  EXPECT_EQ(requests_[0].data, 2419u);
  EXPECT_EQ(requests_[1].command, HH_DISPLAY_TOPIC);
  // The library's own help file is still named with the .hlp extension; the conversion happens
  // only per request.
  EXPECT_EQ(testLibrary().help().helpFile().substr(testLibrary().help().helpFile().size() - 4), ".hlp");
}

// No viewer is installed here, so the default one writes a single line to stderr naming the file
// it would open.
TEST(HelpViewer, TheDefaultViewerSaysWhatItWouldOpen) {
  ::testing::internal::CaptureStderr();
  HelpRouter("/opt/d/drv.chm").request(0, HELP_FINDER);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Pomoc: brak przeglądarki HTML Help dla pliku /opt/d/drv.chm\n");
}

}  // namespace
}  // namespace dialogs_test
