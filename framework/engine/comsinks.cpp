/*
 * Adapts the host's COM sinks (status, progress bar, dialog) to the engine's sink interfaces. Each
 * adapter holds a ComPtr to the host sink, converts text to a BSTR from code page 1250 for the
 * duration of one call, and raises a failed HRESULT through raiseOnFailure, tagged with the
 * interface it came from. The status adapter also takes DobUFStatus2 when the host offers it. The
 * factories return null for a null sink, so unadvised points give no engine sink.
 */
#include "framework/engine/comsinks.h"

#include <span>
#include <string>
#include <string_view>

#include "platform/com/comerror.h"
#include "platform/com/comptr.h"
#include "platform/com/bstr.h"
#include "platform/com/remote/readahead.h"

namespace dob::engine {
namespace {

using dob::com::raiseOnFailure;

// A UTF-16 BSTR of code page 1250 text, alive for the host call it is passed to.
dob::com::Bstr hostText(std::string_view text) {
  dob::com::Bstr result = dob::com::Bstr::fromCp1250(text);
  // A null BSTR is reported as out of memory and is never handed to the host.
  if (result.get() == nullptr) _com_issue_error(E_OUTOFMEMORY);
  return result;
}

class ComStatusSink final : public StatusSink {
 public:
  ComStatusSink(DobUFStatus* sink) : sink_(sink) {
    // DobUFStatus2 is optional: E_NOINTERFACE leaves sink2_ null, and any other failure raises
    // during construction.
    const HRESULT hr = sink_.as(&sink2_);
    if (hr == E_NOINTERFACE) {
      sink2_ = nullptr;
    } else {
      raiseOnFailure(hr, IID_DobUFStatus);
    }
  }

  // The raw host pointer serves as identity, so two adapters over the same sink compare equal.
  const void* identity() const override { return sink_.get(); }
  bool hasVersion2() const override { return sink2_ != nullptr; }

  void Wiatraczek() override { check(sink_->Wiatraczek()); }
  void Powodzenie(int32_t step) override { check(sink_->Powodzenie(step)); }
  void Niepowodzenie(int32_t step) override { check(sink_->Niepowodzenie(step)); }
  int32_t IlePowodzen() override {
    int32_t value = 0;
    check(sink_->get_IlePowodzen(&value));
    return value;
  }
  int32_t IleNiepowodzen() override {
    int32_t value = 0;
    check(sink_->get_IleNiepowodzen(&value));
    return value;
  }
  void Opis(const std::string& text, int32_t error) override { check(sink_->Opis(hostText(text).get(), error)); }
  void KodOpis(int32_t code) override { check(sink_->KodOpis(code)); }
  void StatusOpis(const std::string& text, int32_t error) override { check(sink_->StatusOpis(hostText(text).get(), error)); }
  void KodStatusOpis(int32_t code) override { check(sink_->KodStatusOpis(code)); }
  void Szum(int32_t step) override { check(sink_->Szum(step)); }
  void WyzerujSzum() override { check(sink_->WyzerujSzum()); }
  void putOperacja(const std::string& text) override { check(sink_->put_Operacja(hostText(text).get())); }
  void KodOperacja(int32_t code) override { check(sink_->KodOperacja(code)); }
  void putStatus(const std::string& text) override { check(sink_->put_Status(hostText(text).get())); }
  void KodStatus(int32_t code) override { check(sink_->KodStatus(code)); }
  void putTyp(unsigned char type) override { check(sink_->put_Typ(type)); }
  unsigned char getTyp() override {
    RTCD value = 0;
    check(sink_->get_Typ(&value));
    return value;
  }
  unsigned char OpuscTyp(unsigned char type) override {
    RTCD value = 0;
    check(sink_->OpuscTyp(type, &value));
    return value;
  }
  bool getPrzerwij() override {
    VARIANT_BOOL value = VARIANT_FALSE;
    check(sink_->get_Przerwij(&value));
    return value != VARIANT_FALSE;
  }
  void putZablokujPrzerwanie(int16_t value) override {
    // The value reaches the host unchanged: -1 is VARIANT_TRUE and 0 is VARIANT_FALSE.
    check(sink_->put_ZablokujPrzerwanie(static_cast<VARIANT_BOOL>(value)));
  }
  void putKoniec(unsigned char type, const std::string& text) override { sink_->put_Koniec(type, hostText(text).get()); }
  void KodKoniec(unsigned char type, int32_t code) override { check(sink_->KodKoniec(type, code)); }

  // The version-2 calls go through sink2_, which is null when the host did not offer DobUFStatus2
  // (see hasVersion2).
  void Opis2(const std::string& text, int32_t error, int32_t contextType, int32_t param, int32_t param2) override {
    check2(sink2_->Opis2(hostText(text).get(), error, contextType, param, param2));
  }
  void KodOpis2(int32_t code, int32_t contextType, int32_t param, int32_t param2) override {
    check2(sink2_->KodOpis2(code, contextType, param, param2));
  }
  void putOpisOperacji(const std::string& text) override { check2(sink2_->put_OpisOperacji(hostText(text).get())); }
  void UstawPowodzenie(int32_t objectId, const std::string& hostObjectId) override {
    check2(sink2_->UstawPowodzenie(objectId, hostText(hostObjectId).get()));
  }
  // A host in another process gets the reports in one write and runs them in their order; each is then made as
  // always and takes its answer (a failure raises as always, the reports after it have reached the host).
  void UstawPowodzenia(std::span<const SuccessReport> reports, std::size_t& handedOn) override {
    dob::com::remote::ReadAhead ahead;
    const std::size_t sent = ahead.send(sink2_.get(), [&] {
      for (const SuccessReport& report : reports)
        sink2_->UstawPowodzenie(report.objectId, hostText(report.hostObjectId).get());
    });
    // Only a batch that carried every report moves handedOn; a partial batch leaves it as the
    // caller passed it to the base call.
    if (sent == reports.size()) handedOn = reports.size();
    StatusSink::UstawPowodzenia(reports, handedOn);
  }

 private:
  // The IID tells the raised error which interface failed.
  static void check(HRESULT hr) { raiseOnFailure(hr, IID_DobUFStatus); }
  static void check2(HRESULT hr) { raiseOnFailure(hr, IID_DobUFStatus2); }

  ComPtr<DobUFStatus> sink_;
  ComPtr<DobUFStatus2> sink2_;
};

class ComProgressSink final : public ProgressSink {
 public:
  explicit ComProgressSink(DobUFPasekPostepu* sink) : sink_(sink) {}
  const void* identity() const override { return sink_.get(); }
  void Inicjuj() override { check(sink_->Inicjuj()); }
  void Dopelnij() override { check(sink_->Dopelnij()); }
  void UstawNa(int32_t value) override { check(sink_->UstawNa(value)); }
  void Rosnij(int32_t step) override { check(sink_->Rosnij(step)); }
  void putOstatni(int32_t value) override { check(sink_->put_Ostatni(value)); }
  void putKrok(int32_t value) override { check(sink_->put_Krok(value)); }

 private:
  static void check(HRESULT hr) { raiseOnFailure(hr, IID_DobUFPasekPostepu); }
  ComPtr<DobUFPasekPostepu> sink_;
};

class ComDialogSink final : public DialogSink {
 public:
  explicit ComDialogSink(DobUFDialog* sink) : sink_(sink) {}
  const void* identity() const override { return sink_.get(); }
  int32_t MessageBox(const std::string& text, const std::string& caption, int32_t type) override {
    int32_t button = 0;
    // The host's chosen button is returned only when the call succeeds; a failure raises instead.
    raiseOnFailure(sink_->MessageBox(hostText(text).get(), hostText(caption).get(), type, &button), IID_DobUFDialog);
    return button;
  }

 private:
  ComPtr<DobUFDialog> sink_;
};

}  // namespace

// No advised sink gives a null engine sink, not an adapter over null.
std::shared_ptr<StatusSink> makeStatusSink(DobUFStatus* sink) {
  if (sink == nullptr) return nullptr;
  return std::make_shared<ComStatusSink>(sink);
}

std::shared_ptr<ProgressSink> makeProgressSink(DobUFPasekPostepu* sink) {
  if (sink == nullptr) return nullptr;
  return std::make_shared<ComProgressSink>(sink);
}

std::shared_ptr<DialogSink> makeDialogSink(DobUFDialog* sink) {
  if (sink == nullptr) return nullptr;
  return std::make_shared<ComDialogSink>(sink);
}

}  // namespace dob::engine
