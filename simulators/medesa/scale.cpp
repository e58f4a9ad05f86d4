/*
 * Keeps the simulated scale's opening sequence and goods memory. prepare, setup and connect must
 * run in that order, and each refuses with an answer code when the step before has not run;
 * sendPlu stores only while connected. stateText and fromStateText turn the model, the address and
 * the goods into text lines and back. Names are written as hexadecimal bytes, so every byte
 * survives the round trip, and fromStateText checks each goods line against the PLU, weighed-flag
 * and name-length limits that sendPlu also keeps. Helpers check serial and dotted addresses and
 * map the bytes a model stores to the code page 1250 characters it shows.
 */
#include "simulators/medesa/scale.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/text/devicexml.h"
#include "simulators/medesa/fields.h"

namespace dob::sim::medesa {

namespace {

// An empty text counts as not all digits, so an empty part such as the one in "1..2" is refused by
// isDottedAddress.
bool allDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

std::string hexBytes(std::string_view bytes) {
  std::string text;
  char pair[3];
  for (char c : bytes) {
    // The cast to unsigned char makes a byte above 0x7F print as two digits, for example "83",
    // instead of a sign-extended value; the three-character buffer holds the two digits and the
    // terminator.
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
    text += pair;
  }
  return text;
}

// Reverses hexBytes: odd lengths and any pair that is not two hex digits give nothing, and "4F"
// gives the single byte 0x4F.
std::optional<std::string> bytesOfHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    // Checking end catches a pair that from_chars reads only in part: "4Z" stops after the '4',
    // and the pair is refused.
    if (error != std::errc() || end != hex.data() + i + 2) return std::nullopt;
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

// A name field has three forms: "-" is no name, "." is an empty name, and anything else must be
// hex. "-" is checked first because bytesOfHex would refuse it.
std::optional<std::string> nameOfField(std::string_view field) {
  if (field == "-") return std::nullopt;
  if (field == ".") return std::string();
  return bytesOfHex(field);
}

// Keeps "no name" and "empty name" apart, so each reads back as it was written.
std::string fieldOfName(const std::optional<std::string>& name) {
  if (!name) return "-";
  if (name->empty()) return ".";
  return hexBytes(*name);
}

// The Eco LABEL's signs: each byte the scale shows, as the code page 1250 character it stands for.
std::array<char, 256> ecoLabelSigns() {
  std::array<char, 256> signs{};
  // Any byte that is not set below shows as '?'.
  signs.fill('?');
  for (char c : std::string_view(" 0123456789\"$%&'()*+,-./:;@[\\]^_`")) signs[static_cast<unsigned char>(c)] = c;
  for (char c = 'A'; c <= 'Z'; ++c) signs[static_cast<unsigned char>(c)] = c;
  const std::pair<unsigned char, char> moved[] = {
      {0x42, '\xa5'}, {0x43, 'B'},    {0x46, '\xca'}, {0x4F, '\xd1'}, {0x83, 'C'},    {0x84, '\xc6'}, {0x85, 'F'},
      {0x89, '\xa3'}, {0x8B, 'O'},    {0x8C, '\xd3'}, {0x8D, '\x8c'}, {0x91, '\xaf'}, {0x92, '\x8f'}, {0x21, '|'}};
  // These pairs are applied after the digits, punctuation and letters, so each one overwrites
  // whatever sign its byte had before.
  for (const auto& [code, sign] : moved) signs[code] = sign;
  return signs;
}

// The Proxima's codes of the eighteen Polish letters, in the order of dob::text::kPolishLetters1250.
constexpr std::string_view kProximaCodes = "\xc8\xc9\xc7\xca\xce\xc6\xcb\xcc\xcd\xb8\xb9\x7d\xba\xc0\xb6\xbb\xbc\xbf";

}  // namespace

const ScaleGoods* MedesaScale::find(int32_t plu) const {
  const auto found = m_goods.find(plu);
  return found == m_goods.end() ? nullptr : &found->second;
}

// The mode is not looked at; the only condition is that prepare has run.
int32_t MedesaScale::setup(int32_t) {
  if (!m_prepared) return answer::kNotConfigured;
  m_setUp = true;
  return answer::kOk;
}

int32_t MedesaScale::connect(int32_t machine, int32_t serial, const std::string& connection) {
  if (!m_setUp) return answer::kNotConfigured;
  if (m_connected) return answer::kAlreadyConfigured;
  if (machine != 8) return answer::kUnknownMachine;
  if (serial == 1) {
    if (!isSerialAddress(connection)) return answer::kBadSerialParameters;
    if (m_model != Model::ecoLabel || connection != m_address) return answer::kNoAnswer;
  } else if (serial == 0) {
    if (!isDottedAddress(connection)) return answer::kBadNetworkParameters;
    if (m_model != Model::proxima || connection != m_address) return answer::kTimeout;
  } else {
    return answer::kUnknownMode;
  }
  m_connected = true;
  return answer::kOk;
}

int32_t MedesaScale::sendPlu(const PluValues& values) {
  // A refused record leaves m_goods unchanged, because store is reached only after every range
  // check passes.
  if (!m_connected) return answer::kNotConfigured;
  const bool fits = values.plu >= 1 && values.plu <= kHighestPlu && values.price >= 0 &&
                    values.price <= kHighestPrice && (values.weighed == 0 || values.weighed == 1) &&
                    values.nameConverts && (!values.name || values.name->size() <= kLongestName);
  if (!fits) return answer::kOutOfRange;
  store({values.plu, values.article, values.price, values.weighed == 1, values.name});
  return answer::kOk;
}

int32_t MedesaScale::close() {
  if (!m_connected) return answer::kNotConfigured;
  // Only the connection is cleared. m_setUp stays set, so a later connect works without calling
  // setup again.
  m_connected = false;
  return answer::kOk;
}

std::string MedesaScale::stateText() const {
  std::string text = "scale " + std::string(modelName(m_model)) + " " + m_address + "\n";
  // m_goods is a std::map, so the goods lines come out in ascending PLU order.
  for (const auto& [plu, g] : m_goods) {
    text += "goods " + std::to_string(plu) + " " + std::to_string(g.article) + " " + std::to_string(g.price) + " " +
            (g.weighed ? "1" : "0") + " " + fieldOfName(g.name) + "\n";
  }
  return text;
}

std::optional<MedesaScale> MedesaScale::fromStateText(std::string_view text, std::string* error) {
  MedesaScale scale;
  int lineNumber = 0;
  bool named = false;
  for (size_t start = 0; start < text.size();) {
    // When there is no newline, find returns npos and min caps it at the text's size, so a last
    // line without a newline is still read; start then moves past the end and the loop stops.
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Blank lines are counted too, so the reported line number matches the line in the file.
    ++lineNumber;
    const std::vector<std::string_view> fields = splitWords(line);
    if (fields.empty()) continue;
    // Writes the message only when an error string was given; it returns nullopt either way.
    auto damaged = [&](const char* what) {
      if (error != nullptr) *error = "line " + std::to_string(lineNumber) + ": " + what;
      return std::nullopt;
    };
    // Only the first scale line is taken; a second one fails the !named test and is reported by
    // the last branch. Without any scale line the result keeps the default Eco LABEL at "101".
    if (fields[0] == "scale" && fields.size() == 3 && !named) {
      const std::optional<Model> model = modelNamed(fields[1]);
      if (!model) return damaged("unknown model");
      const std::string address(fields[2]);
      if (*model == Model::ecoLabel ? !isSerialAddress(address) : !isDottedAddress(address)) {
        return damaged("an address the model cannot have");
      }
      scale.m_model = *model;
      scale.m_address = address;
      named = true;
    } else if (fields[0] == "goods" && fields.size() == 6) {
      ScaleGoods g;
      int weighed = 0;
      const std::optional<std::string> name = nameOfField(fields[5]);
      if (!wholeNumber(fields[1], g.plu) || !wholeNumber(fields[2], g.article) || !wholeNumber(fields[3], g.price) ||
          !wholeNumber(fields[4], weighed) || g.plu < 1 || g.plu > kHighestPlu || (weighed != 0 && weighed != 1) ||
          (fields[5] != "-" && !name) || (name && name->size() > kLongestName)) {
        return damaged("a goods record the scale cannot hold");
      }
      g.weighed = weighed == 1;
      g.name = name;
      // store replaces any earlier record, so when a PLU appears twice the later line wins.
      scale.store(g);
    } else {
      return damaged("neither the scale's line nor a goods record");
    }
  }
  return scale;
}

bool isDottedAddress(std::string_view text) {
  int parts = 0;
  // The loop also runs for the text after the last dot, because of start <= size: "1.2.3." gives
  // an empty fourth part, which is refused. A fifth part is refused by parts == 4.
  for (size_t start = 0; start <= text.size(); ++parts) {
    const size_t end = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, end - start);
    unsigned value = 0;
    // Parts longer than three characters are refused before their value is read, so "0001" fails;
    // "256" fails the value > 255 check.
    if (parts == 4 || part.size() > 3 || !allDigits(part) || !wholeNumber(part, value) || value > 255) return false;
    start = end + 1;
  }
  return parts == 4;
}

bool isSerialAddress(std::string_view text) {
  // "101" is accepted and "100" is refused, because the scale number 00 is not allowed.
  return text.size() == 3 && allDigits(text) && text.substr(1) != "00";
}

std::string shownName(Model model, std::string_view scaleCharacters) {
  // The table is built once, on the first call.
  static const std::array<char, 256> ecoLabel = ecoLabelSigns();
  std::string shown;
  for (char c : scaleCharacters) {
    if (model == Model::ecoLabel) {
      shown.push_back(ecoLabel[static_cast<unsigned char>(c)]);
      continue;
    }
    const size_t letter = kProximaCodes.find(c);
    // For a Proxima, only the eighteen codes are replaced, by the letter at the same position;
    // every other byte is kept as it is.
    shown.push_back(letter == std::string_view::npos ? c : dob::text::kPolishLetters1250[letter]);
  }
  return shown;
}

const char* modelName(Model model) { return model == Model::ecoLabel ? "ecolabel" : "proxima"; }

// An unknown name gives nothing, which fromStateText reports as "unknown model".
std::optional<Model> modelNamed(std::string_view name) {
  if (name == "ecolabel") return Model::ecoLabel;
  if (name == "proxima") return Model::proxima;
  return std::nullopt;
}

}  // namespace dob::sim::medesa
