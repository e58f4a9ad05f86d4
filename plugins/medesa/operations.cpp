#include "plugins/medesa/operations.h"

#include <charconv>
#include <limits>

#include "devbase/devbase.h"
#include "platform/com/bstr.h"
#include "platform/text/format.h"
#include "plugins/medesa/component.h"
#include "plugins/medesa/names.h"
#include "plugins/skeleton/recordtext.h"
#include "plugins/skeleton/refusedgoods.h"

namespace plugmedesa {

int32_t medesaModelCode(const std::string& modelId) {
  if (modelId == kModelProxima) return kModelCodeProxima;
  if (modelId == kModelEcoLabel) return kModelCodeEcoLabel;
  return 0;
}

std::string connectionText(const SUConfig& config) {
  if (config.connectionType == kConnectionEthernet) return dob::plugin::fieldText(config.ipAddress);
  return dob::text::format("%01d%02d", config.port[3] - '0', config.scaleNumber);
}

namespace {

constexpr const char* kRecordRefused = "Towar o kodzie PLU=%u nie zosta\xb3 wys\xb3" "any: %s";

// The record's price is a 32-bit number of hundredths: a price outside it, or with a part of a hundredth, is
// refused, not cut.
bool priceFits(const CUfCurrency& price) {
  const int64_t hundredths = price.GetRaw() / 100;
  return price.GetRaw() % 100 == 0 && hundredths >= std::numeric_limits<int32_t>::min() &&
         hundredths <= std::numeric_limits<int32_t>::max();
}

// The field of a goods its record would not carry as given, if any: the price. (A name with a sign an Eco LABEL
// cannot show is sent with '?' in its place, and a warning: see sendGoods.)
std::optional<dob::plugin::FieldRefusal> refusedField(const CTowar& towar) {
  if (!priceFits(towar.Ce(0))) return dob::plugin::FieldRefusal{"Cena", dob::plugin::FieldFault::tooWide};
  return std::nullopt;
}

// A record the scale refused: an error naming the goods, with the component's message.
void reportRefusedRecord(const CTowar& towar, int32_t answer) {
  SetErrorNum(-1);
  const std::string text = dob::text::format(kRecordRefused, towar.KP(), componentMessage(answer).c_str());
  CKomunikat message("E", text.c_str(), 0, true);
  message.DodajTowar(towar.Id());
  if (raport != nullptr) raport->DodajKomunikat(message);
}

}  // namespace

int32_t priceField(const CUfCurrency& price) {
  const std::string hundredths = price.GetString(2);
  int64_t value = 0;
  std::from_chars(hundredths.data(), hundredths.data() + hundredths.size(), value);
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

std::optional<std::string> scaleName(const std::string& name, int32_t modelCode) {
  if (modelCode == kModelCodeEcoLabel) return toEcoLabelText(name);
  if (modelCode == kModelCodeProxima) return toProximaText(name);
  return std::nullopt;
}

int connectMedesaScale(IEpelScale& scale, const SUConfig& config) {
  int32_t answer = 0;
  if (const HRESULT hr = scale.Prepare(); FAILED(hr)) return reportFailedCall(hr);
  if (const HRESULT hr = scale.Setup(kEpelSetupMode, &answer); FAILED(hr)) return reportFailedCall(hr);
  const dob::com::Bstr connection = dob::com::Bstr::fromCp1250(connectionText(config));
  const int32_t serial = config.connectionType == kConnectionEthernet ? 0 : 1;
  answer = 0;
  if (const HRESULT hr = scale.Connect(kEpelMachineType, serial, connection.get(), &answer); FAILED(hr)) {
    return reportFailedCall(hr);
  }
  return medesaErrorText(answer);
}

int sendGoods(IEpelScale& scale, int32_t modelCode) {
  sterUni->SetSortType(SortKP);
  sterUni->TwIterReset();
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    if (const std::optional<dob::plugin::FieldRefusal> refusal = refusedField(towar)) {
      dob::plugin::reportRefusedGoods(towar, *refusal);
      continue;
    }
    const std::optional<std::string> name = scaleName(towar.Na(), modelCode);
    const dob::com::Bstr nameText = name ? dob::com::Bstr::fromCp1250(*name) : dob::com::Bstr();
    if (name && nameText.get() == nullptr) return SetError(7, "");
    EpelPluRecord record{};
    record.plu = static_cast<int32_t>(towar.KP());
    record.pluAgain = record.plu;
    record.price = priceField(towar.Ce(0));
    record.weighed = towar.Wa() ? 1 : 0;
    record.name = nameText.get();
    int32_t answer = 0;
    if (const HRESULT hr = scale.SendPlu(&record, &answer); FAILED(hr)) {
      reportFailedCall(hr);
      break;
    }
    if (answer == 0) {
      progKom->DodajTowar(towar.Id());
      if (modelCode == kModelCodeEcoLabel) dob::plugin::reportChangedName(towar, ecoLabelLanding);
    } else {
      reportRefusedRecord(towar, answer);
    }
  }
  return GetErrorNum();
}

}  // namespace plugmedesa
