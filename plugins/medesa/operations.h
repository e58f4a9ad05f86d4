// The Medesa plug-in's operations on the scale component: opening the connection and handing over the goods.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/currency/currency.h"
#include "plugins/medesa/config.h"
#include "plugins/medesa/epeldll.h"

namespace plugmedesa {

inline constexpr int32_t kModelCodeProxima = 9;
inline constexpr int32_t kModelCodeEcoLabel = 8;

// The model code of a data file's model id: 9 for the Proxima, 8 for the Eco LABEL, 0 for any other id.
int32_t medesaModelCode(const std::string& modelId);

// How the component reaches the scale: for Ethernet the IP address; otherwise "%01d%02d" of the port's fourth
// character taken as a digit and the scale number (COM3 and scale 7 give "307").
std::string connectionText(const SUConfig& config);

// The price field of a PLU record: the price in hundredths, truncated toward zero (12.345 gives 1234); a price
// beyond 32 bits gives the nearest 32-bit number, which the scale refuses.
int32_t priceField(const CUfCurrency& price);

// The name in the scale's characters for the model code; no name for model code 0.
std::optional<std::string> scaleName(const std::string& name, int32_t modelCode);

// Opens the connection: the two opening steps (the second with 10), then Connect with machine type 8, the serial
// flag (1 unless the record says Ethernet) and the connection text. 0, or -1 with the component's message (or the
// failed call) reported. A serial port the component could not have (11, 1020) is followed by why, where it is
// seen without opening it (platform/serial portUnavailableNote): "... [EpelOCX, błąd nr 1020] (COM1: port zajmuje
// picocom, proces 4321)".
int connectMedesaScale(IEpelScale& scale, const SUConfig& config);

// Hands every goods record of the data file to the scale in order of PLU code, one PLU record each. A goods whose
// record would not carry it as given (a price beyond 32-bit hundredths or with a part of a hundredth, a name with a
// character the Eco LABEL cannot show) is not sent: a warning names the goods and the field. A record the scale
// takes is confirmed in the result file; a refused one is reported as an error naming the goods, with the
// component's message, and the next record follows. A call the component does not carry out is reported and ends the sending. Returns
// GetErrorNum().
int sendGoods(IEpelScale& scale, int32_t modelCode);

}  // namespace plugmedesa
