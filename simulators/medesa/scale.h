// The simulated Medesa label scale behind the EpelDLL stand-in (epeldll.h): an Eco LABEL reached through a serial
// port and its scale number, or a Proxima reached at an IP address, with its goods memory. Every operation of the
// drivers is one device-program process, so the scale lives in files of the data folder (folder.h): its state,
// read when the component is created and written after each goods record it takes, a script of injected answers,
// and a journal of every call.
//
// What the scale does where the plug-in leaves it open (the stand-in's choices):
// - Opening runs Prepare, Setup, Connect in that order. Setup before Prepare, and Connect or SendPlu before
//   Setup, answer 1004 ("not configured"); a second Connect answers 1 ("already configured"). Setup takes any mode.
// - Connect: the machine type must be 8 (6 otherwise) and the serial flag 1 or 0 (2 otherwise). A serial text must
//   be three digits, the port digit and a scale number 01 to 99 (4 otherwise); it reaches an Eco LABEL whose
//   address is that text, anything else answers 7 ("the port opens but the scale does not answer"). A network
//   text must be an IPv4 address in dotted decimal (3 otherwise); it reaches a Proxima at that address, anything
//   else answers 1000 (time-out). The port is never opened, but a serial connection on a port another process holds
//   (COM and the port digit, its lock listed by the kernel) answers 1020 ("the system refuses to open the port")
//   before any of that (the component's own, simulators/medesa/component.cpp).
// - SendPlu stores the record under its PLU, replacing what was there: PLU 1 to 9999, a price of 0 to 999999
//   hundredths, a weighed flag of 0 or 1 and a name of at most 24 characters, all of them code page 1250
//   characters; anything else answers 1002 ("data out of range") and stores nothing. The fields the plug-in
//   leaves 0 are not looked at. The name's bytes are kept as the scale's characters; a null name keeps none.
// - Close answers 0 on an open connection and 1004 otherwise.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace dob::sim::medesa {

// The component's answers that the scale gives.
namespace answer {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kAlreadyConfigured = 1;
inline constexpr int32_t kUnknownMode = 2;
inline constexpr int32_t kBadNetworkParameters = 3;
inline constexpr int32_t kBadSerialParameters = 4;
inline constexpr int32_t kUnknownMachine = 6;
inline constexpr int32_t kNoAnswer = 7;
inline constexpr int32_t kTimeout = 1000;
inline constexpr int32_t kOutOfRange = 1002;
inline constexpr int32_t kNotConfigured = 1004;
inline constexpr int32_t kPortRefused = 1020;
}  // namespace answer

inline constexpr int32_t kHighestPlu = 9999;
inline constexpr int32_t kHighestPrice = 999999;  // hundredths
inline constexpr size_t kLongestName = 24;

enum class Model { ecoLabel, proxima };

struct ScaleGoods {
  int32_t plu = 0;
  int32_t article = 0;
  int32_t price = 0;  // hundredths
  bool weighed = false;
  std::optional<std::string> name;  // the scale's characters; none when the record came without a name
  bool operator==(const ScaleGoods&) const = default;
};

// What Connect and SendPlu were given.
struct PluValues {
  int32_t plu = 0;
  int32_t article = 0;
  int32_t price = 0;
  int32_t weighed = 0;
  std::optional<std::string> name;  // code page 1250 bytes
  bool nameConverts = true;         // false: the name held characters outside code page 1250
};

class MedesaScale {
public:
  MedesaScale() = default;
  MedesaScale(Model model, std::string address) : m_model(model), m_address(std::move(address)) {}

  Model model() const { return m_model; }
  // "PSS" for an Eco LABEL, the IPv4 address of a Proxima.
  const std::string& address() const { return m_address; }
  const std::map<int32_t, ScaleGoods>& goods() const { return m_goods; }
  const ScaleGoods* find(int32_t plu) const;
  void store(const ScaleGoods& goods) { m_goods[goods.plu] = goods; }

  // The component's calls on this scale; each returns the value result.
  void prepare() { m_prepared = true; }
  int32_t setup(int32_t mode);
  int32_t connect(int32_t machine, int32_t serial, const std::string& connection);
  int32_t sendPlu(const PluValues& values);
  int32_t close();
  bool connected() const { return m_connected; }

  // The state file's text: "scale ecolabel 101" (or "scale proxima 10.0.0.5"), then one line per goods:
  // "goods PLU ARTICLE PRICE WEIGHED NAME", the name in hexadecimal bytes, "." when empty, "-" when none.
  std::string stateText() const;
  // Reads a state text; nothing (and the line's fault in *error) when it is damaged.
  static std::optional<MedesaScale> fromStateText(std::string_view text, std::string* error);

private:
  Model m_model = Model::ecoLabel;
  std::string m_address = "101";
  std::map<int32_t, ScaleGoods> m_goods;
  bool m_prepared = false;
  bool m_setUp = false;
  bool m_connected = false;
};

// Whether a text is an IPv4 address in dotted decimal.
bool isDottedAddress(std::string_view text);
// Whether a text is a serial connection text: the port digit and a scale number 01 to 99.
bool isSerialAddress(std::string_view text);

// A name as the scale shows it, in code page 1250: the Eco LABEL's and the Proxima's letters read back
// (capital letters); a byte the scale has no sign for shows as '?'.
std::string shownName(Model model, std::string_view scaleCharacters);

const char* modelName(Model model);  // "ecolabel", "proxima"
std::optional<Model> modelNamed(std::string_view name);

}  // namespace dob::sim::medesa
