// The dialog object: its connection points, the attach of the host's configuration, the card with
// "Zainstaluj", and failures inside an entry point.
#include "dialogs/tests/dialogobject.h"

#include "dialogs/universal/cardpage.h"
#include "platform/com/tests/counted_unknown.h"

namespace dialogs_test {
namespace {

using namespace dob::dialogs;
using dob::com::ComPtr;

// Points are fetched one at a time until Next stops answering S_OK, which gives their order.
TEST_F(DialogObjectTest, SixConnectionPointsInOrderEachTakingOneSink) {
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(dialog_->QueryInterface(IID_IConnectionPointContainer, container.putVoid()), S_OK);
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
  std::vector<IID> order;
  for (;;) {
    ComPtr<IConnectionPoint> point;
    ULONG fetched = 0;
    if (points->Next(1, point.put(), &fetched) != S_OK) break;
    IID iid{};
    point->GetConnectionInterface(&iid);
    order.push_back(iid);
  }
  EXPECT_EQ(order, (std::vector<IID>{IID_DobUFKonfiguracja, IID_DobUFKonfiguracjaUzytkownika, IID_DobUFKonfiguracjeInne,
                                     IID_DobKFDrvOperacje, IID_DobDFDrvOperacje, IID_DobWEDrvOperacje}));

  // Each sink answers only the interfaces it is given, so wrong offers none.
  CountedUnknown first({IID_DobKFDrvOperacje});
  CountedUnknown second({IID_DobKFDrvOperacje});
  CountedUnknown wrong;
  DWORD cookie = 0;
  // A null sink gives E_POINTER, and a sink without the point's interface gives
  // CONNECT_E_CANNOTCONNECT.
  EXPECT_EQ(advise(CUniDlg::kCashRegister, nullptr), E_POINTER);
  EXPECT_EQ(advise(CUniDlg::kCashRegister, &wrong), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(advise(CUniDlg::kCashRegister, &first, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  // A point takes one sink: the second is refused and never kept, so its count stays 1, while
  // first has 2, its own and the point's.
  EXPECT_EQ(advise(CUniDlg::kCashRegister, &second), CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(second.refs, 1u);
  EXPECT_EQ(first.refs, 2u);
  ComPtr<IConnectionPoint> found;
  // An interface that has no point of its own gives CONNECT_E_NOCONNECTION.
  EXPECT_EQ(container->FindConnectionPoint(IID_DobUFStatus, found.put()), CONNECT_E_NOCONNECTION);

  // The cash-register driver's sink is the one the configured kind uses.
  auto* object = static_cast<CUniDlg*>(dialog_.get());
  EXPECT_EQ(static_cast<void*>(object->sinkForDeviceKind().get()), static_cast<void*>(&first));
  // The enumerator, the container and the dialog are all released, so the point's reference to
  // first is dropped with the object.
  points = nullptr;
  container = nullptr;
  dialog_ = nullptr;
  EXPECT_EQ(first.refs, 1u);  // released with the object
  EXPECT_EQ(wrong.refs, 1u);
}

TEST_F(DialogObjectTest, TheCardWithInstallationShowsTheConfiguredModelAndSavesNothing) {
  ComPtr<DobUFKonfiguracja> host = hostConfiguration("Elzab|Dobmar");
  // One host object is advised as both the configuration and the writer.
  ASSERT_EQ(advise(CUniDlg::kConfiguration, host.get()), S_OK);
  ASSERT_EQ(advise(CUniDlg::kWriter, host.get()), S_OK);
  const std::string before = dob::host::storeText(stores_.back()->store());
  std::vector<std::string> shown;
  script([&](dob::ui::DialogModel& dialog) {
    auto& card = dynamic_cast<CWizytowkaPP&>(dialog);
    shown.push_back(std::to_string(card.templateId()) + " " + card.modelName.text + " " + card.modelProducer.text + " " +
                    card.deviceGroupTitle.text);
    dob::ui::DialogSession session(dialog);
    session.press(IDCANCEL);
    return session.result();
  });
  // Starts at 7, so the check below proves the call writes 0.
  VARIANT_BOOL saved = 7;
  EXPECT_EQ(dialog_->Konfiguruj2(kPageCard, &saved), S_OK);
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(shown, std::vector<std::string>{"2430 Elzab ELZAB Informacje o kasie fiskalnej"});
  // After the entry point returns, the host's configuration is no longer attached.
  EXPECT_FALSE(static_cast<CUniDlg*>(dialog_.get())->configuration().CzyPodlaczona());  // released
  std::string error;
  stores_.back()->load(false, error);
  // The store, read again, is the same as before the card was opened, so the card saved nothing.
  EXPECT_EQ(dob::host::storeText(stores_.back()->store()), before);
}

// With no dialog script, the entry point writes the reason to stderr and answers as Cancel: S_OK
// with saved 0.
TEST_F(DialogObjectTest, AnEntryPointWithoutADisplayAnswersCancel) {
  ComPtr<DobUFKonfiguracja> host = hostConfiguration("Elzab|Dobmar");
  advise(CUniDlg::kConfiguration, host.get());
  advise(CUniDlg::kWriter, host.get());
  ::testing::internal::CaptureStderr();
  VARIANT_BOOL saved = 7;
  EXPECT_EQ(dialog_->Konfiguruj2(kPageCard, &saved), S_OK);
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Wizytówka: okno nie może być wyświetlone (brak ekranu); wybrano Anuluj.\n");
}

TEST_F(DialogObjectTest, AFailedAttachSaysWhyOnceAndKeepsNothing) {
  VARIANT_BOOL saved = 7;
  // No configuration has been advised: E_FAIL and saved 0.
  EXPECT_EQ(dialog_->Konfiguruj2(kPageCard, &saved), E_FAIL);  // no configuration advised, no reason
  EXPECT_EQ(saved, 0);

  ComPtr<DobUFKonfiguracja> host = hostConfiguration("Nieznana|Firma");
  advise(CUniDlg::kConfiguration, host.get());
  advise(CUniDlg::kWriter, host.get());
  // Cleared so that the count covers only the second call.
  prompts.clear();
  // An unknown model gives S_FALSE with one prompt naming it, and nothing stays attached.
  EXPECT_EQ(dialog_->Konfiguruj2(kPageCard, &saved), S_FALSE);
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].text,
            "Brak zainstalowanego sterownika do urz\xb9" "dzenia o nazwie 'Nieznana'");
  EXPECT_EQ(prompts.prompts()[0].caption, "Urz\xb9" "dzenia zewn\xeatrzne");
  EXPECT_FALSE(static_cast<CUniDlg*>(dialog_.get())->configuration().CzyPodlaczona());
}

TEST_F(DialogObjectTest, AFailureInsideTheDialogIsReportedAndReleased) {
  ComPtr<DobUFKonfiguracja> host = hostConfiguration("Elzab|Dobmar");
  advise(CUniDlg::kConfiguration, host.get());
  advise(CUniDlg::kWriter, host.get());
  // The script throws inside the dialog, so the failure path runs.
  script([](dob::ui::DialogModel&) -> int { throw std::runtime_error("awaria"); });
  VARIANT_BOOL saved = 7;
  EXPECT_EQ(dialog_->Konfiguruj2(kPageCard, &saved), E_FAIL);
  std::vector<std::pair<std::string, std::string>> shown;
  for (const auto& prompt : prompts.prompts()) shown.emplace_back(prompt.text, prompt.caption);
  // Two prompts: first the exception's message, then a fatal-error message under another caption.
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                       {"awaria", "Urz\xb9" "dzenia zewn\xeatrzne"},
                       {"B\xb3\xb9" "d krytyczny podczas konfiguracji urz\xb9" "dzenia fiskalnego.", "Konfiguracja"}}));
  EXPECT_FALSE(static_cast<CUniDlg*>(dialog_.get())->configuration().CzyPodlaczona());
}

}  // namespace
}  // namespace dialogs_test
