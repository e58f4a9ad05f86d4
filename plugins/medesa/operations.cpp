#include "plugins/medesa/operations.h"

#include <charconv>
#include <limits>

#include "devbase/devbase.h"
#include "platform/com/bstr.h"
#include "platform/serial/portname.h"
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
constexpr const char* kPriceCut = "Towar o kodzie PLU=%u zosta\xb3 wys\xb3" "any z cen\xb9 %s jako %s: waga "
                                  "przyjmuje ceny w pe\xb3nych groszach.";

// The record's price is a 32-bit number of hundredths: a price outside it is refused, not cut. (A part of a
// hundredth is cut off toward zero, with a warning: see reportPriceCut.)
bool priceFits(const CUfCurrency& price) {
  const int64_t hundredths = price.GetRaw() / 100;
  return hundredths >= std::numeric_limits<int32_t>::min() && hundredths <= std::numeric_limits<int32_t>::max();
}

// An amount of ten-thousandths as a decimal text with `decimals` digits after the point (2, or up to 4 without
// trailing zeros beyond two), cut toward zero.
std::string amountText(int64_t raw, int decimals) {
  const uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  const uint64_t fraction = decimals == 2 ? (magnitude % 10000) / 100 : magnitude % 10000;
  std::string text = dob::text::format("%s%llu.%0*llu", raw < 0 && magnitude >= (decimals == 2 ? 100u : 1u) ? "-" : "",
                                       static_cast<unsigned long long>(magnitude / 10000), decimals,
                                       static_cast<unsigned long long>(fraction));
  while (text.size() - text.find('.') > 3 && text.back() == '0') text.pop_back();  // 12.3450 -> 12.345
  return text;
}

// A price with a part of a hundredth goes out in whole hundredths, cut toward zero: a warning names the goods, the
// price the host gave and the one the scale holds.
void reportPriceCut(const CTowar& towar) {
  const int64_t raw = towar.Ce(0).GetRaw();
  if (raw % 100 == 0) return;
  const std::string text = dob::text::format(kPriceCut, towar.KP(), amountText(raw, 4).c_str(),
                                             amountText(raw, 2).c_str());
  CKomunikat message("W", text.c_str(), 0, true);
  message.DodajTowar(towar.Id());
  if (raport != nullptr) raport->DodajKomunikat(message);
}

// The field of a goods its record would not carry as given, if any: the price. (A name with a sign an Eco LABEL
// cannot show is sent with '?' in its place, and a warning: see sendGoods.)
std::optional<dob::plugin::FieldRefusal> refusedField(const CTowar& towar) {
  if (!priceFits(towar.Ce(0))) {
    return dob::plugin::FieldRefusal{"Cena", dob::plugin::FieldFault::tooWide, 0,
                                     dob::plugin::rangeText("-21474836.48", "21474836.47")};
  }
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

// The component could not open the port (11) or the system refused it (1020).
bool isPortRefusal(int32_t answer) { return answer == 11 || answer == 1020; }

// The port the component opens: COM and the port digit of the connection.
std::string componentPort(const SUConfig& config) { return std::string("COM") + config.port[3]; }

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
  // The component opens the port itself: a port it could not have is followed by why, where that is seen.
  if (serial == 1 && isPortRefusal(answer)) {
    return SetError(componentMessage(answer) + dob::serial::portUnavailableNote(componentPort(config)));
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
      reportPriceCut(towar);
      if (modelCode == kModelCodeEcoLabel) dob::plugin::reportChangedName(towar, ecoLabelLanding);
    } else {
      reportRefusedRecord(towar, answer);
    }
  }
  return GetErrorNum();
}

}  // namespace plugmedesa
