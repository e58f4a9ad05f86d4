// Reading STER_UNI.XML with Expat: a state machine over the element nesting that checks every
// element and value as it goes and stops at the first error.
#include <expat.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "framework/schemas/namespaces.h"
#include "devbase/datafiles.h"
#include "devbase/errors.h"
#include "devbase/operations.h"
#include "devbase/sterunixml.h"
#include "platform/os/files.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"

namespace {

// Size of each chunk read with fread and fed to Expat. A read shorter than this marks the last
// chunk. A file whose length is an exact multiple of it ends with an empty final read, which still
// counts as last.
constexpr size_t kBlockSize = 8192;
// Longest text of one element: far beyond any value, it keeps a broken file from filling memory.
constexpr size_t kMaxTextBytes = 64 * 1024;
// Bounds handed to str2currency, so money() accepts the whole int64 range; kIntMin and kIntMax do
// the same for str2i over int32.
constexpr int64_t kCyMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kCyMax = std::numeric_limits<int64_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

// Element names as Expat delivers them (UTF-8).
constexpr std::string_view kWl = "W\xc5\x82";
constexpr std::string_view kNaglowek = "Nag\xc5\x82\xc3\xb3wek";

// High half of ISO 8859-2 (0xA0-0xFF).
constexpr uint16_t kIso88592High[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164,
    0x0179, 0x00AD, 0x017D, 0x017B, 0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170,
    0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// The error state is shared by the whole run. Every handler checks it first, so after the first
// error nothing more is stored and the read loop in parse ends.
bool errorSet() { return GetErrorNum() != 0; }

// Leaf elements of each record kind.
enum class Leaf {
  // Returned by findLeaf for a name missing from the table; startLeaf rejects it, which makes
  // start report the element as not allowed.
  None,
  // goods record
  Id, Ty, Sy, KP, KK, DK, KO, Na, Ce, CO, Va, Gr, Wl, JM, Wa, Op, Uw, OW, DW, SW, PK,
  // receipt item (besides Id, Ty, KP, Na, Va, JM, Gr, Wl)
  Il, CN, CB, WN, WB, TR, Ra, CN0, CB0, WN0, WB0,
  // document header (besides Ty, WN, WB, OW, DW)
  Nu, WV, DZ, Za, ZG, ZK, TP, OZ, MW, DS, Wy, Od,
  // buyer (besides Na, KP)
  Ul, Mi, Ni,
};

// Each record kind has its own table, so one Leaf (Ty, Na, KP, Gr, Wl…) can be allowed under
// several kinds and stored differently by each storeXxxLeaf.
struct LeafName {
  std::string_view name;
  Leaf leaf;
};

// Children of Towar or Pozycja when the operation is not a printer operation.
constexpr LeafName kGoodsLeaves[] = {
    {"Id", Leaf::Id}, {"Ty", Leaf::Ty}, {"Sy", Leaf::Sy}, {"KP", Leaf::KP}, {"KK", Leaf::KK}, {"DK", Leaf::DK},
    {"KO", Leaf::KO}, {"Na", Leaf::Na}, {"Ce", Leaf::Ce}, {"CO", Leaf::CO}, {"Va", Leaf::Va}, {"Gr", Leaf::Gr},
    {kWl, Leaf::Wl},  {"JM", Leaf::JM}, {"Wa", Leaf::Wa}, {"Op", Leaf::Op}, {"Uw", Leaf::Uw}, {"OW", Leaf::OW},
    {"DW", Leaf::DW}, {"SW", Leaf::SW}, {"PK", Leaf::PK}};

// Children of Pozycja when the operation is a printer operation (a receipt item, stored in a
// CTowarDF).
constexpr LeafName kItemLeaves[] = {
    {"Id", Leaf::Id}, {"Ty", Leaf::Ty}, {"KP", Leaf::KP}, {"Na", Leaf::Na}, {"Va", Leaf::Va},
    {"JM", Leaf::JM}, {"Il", Leaf::Il}, {"CN", Leaf::CN}, {"CB", Leaf::CB}, {"WN", Leaf::WN},
    {"WB", Leaf::WB}, {"TR", Leaf::TR}, {"Ra", Leaf::Ra}, {"CN0", Leaf::CN0}, {"CB0", Leaf::CB0},
    {"WN0", Leaf::WN0}, {"WB0", Leaf::WB0}, {"Gr", Leaf::Gr}, {kWl, Leaf::Wl}};

constexpr LeafName kHeaderLeaves[] = {
    {"Ty", Leaf::Ty}, {"Nu", Leaf::Nu}, {"WN", Leaf::WN}, {"WV", Leaf::WV}, {"WB", Leaf::WB}, {"DZ", Leaf::DZ},
    {"Za", Leaf::Za}, {"ZG", Leaf::ZG}, {"ZK", Leaf::ZK}, {"TP", Leaf::TP}, {"OW", Leaf::OW}, {"OZ", Leaf::OZ},
    {"MW", Leaf::MW}, {"DW", Leaf::DW}, {"DS", Leaf::DS}, {"Wy", Leaf::Wy}, {"Od", Leaf::Od}};

// Children of Ko, the buyer element nested inside the header.
constexpr LeafName kBuyerLeaves[] = {
    {"Na", Leaf::Na}, {"Ul", Leaf::Ul}, {"Mi", Leaf::Mi}, {"KP", Leaf::KP}, {"Ni", Leaf::Ni}};

// Linear, case-sensitive search over a small table.
template <size_t N>
Leaf findLeaf(const LeafName (&table)[N], std::string_view name) {
  for (const LeafName& entry : table) {
    if (entry.name == name) return entry.leaf;
  }
  return Leaf::None;
}

// Where the parser stands in the nesting. InLeaf covers every leaf; m_leafParent remembers the
// record it returns to. AfterRoot, InData and InLeaf accept no child elements.
enum class State { BeforeRoot, InDane, AfterRoot, InGoods, InItem, InHeader, InBuyer, InData, InLeaf };

bool isAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Expat's UTF-8 to code page 1250 (plain ASCII, the common case, is taken as it is).
void convertInto(std::string& out, std::string_view utf8) {
  // ASCII bytes are the same in UTF-8 and code page 1250, so the common case skips conversion.
  if (isAscii(utf8)) {
    out.assign(utf8);
  } else {
    // Characters that code page 1250 cannot hold become '?'.
    out = dob::text::utf8ToCp1250(utf8, '?');
  }
}

std::string toCp1250(std::string_view utf8) {
  std::string out;
  convertInto(out, utf8);
  return out;
}

// Any error str2currency sets goes into the shared error state, where storeLeaf's check stops the
// parse.
CUfCurrency money(const std::string& text) { return CUfCurrency(str2currency(text, 0, kCyMin, kCyMax)); }

}  // namespace

// The parse of one data file into a CSterUniXml.
class SterUniParser {
public:
  // Goods and receipt items reach the target as each record ends (finishRecord). The header
  // attributes, dates and document go to the target only after a parse without error.
  explicit SterUniParser(CSterUniXml& target) : m_target(target) {}

  int parse(std::FILE* file);

private:
  // Expat calls these static trampolines with the user data set in parse, which is this parser.
  static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<SterUniParser*>(self)->start(name, attributes);
  }
  static void XMLCALL onEnd(void* self, const XML_Char* name) { static_cast<SterUniParser*>(self)->end(name); }
  static void XMLCALL onText(void* self, const XML_Char* text, int length) {
    static_cast<SterUniParser*>(self)->appendText(std::string_view(text, static_cast<size_t>(length)));
  }
  static void XMLCALL onComment(void*, const XML_Char*) {}
  // Expat calls this for a declared encoding it does not know itself.
  static int XMLCALL onUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info);

  void start(std::string_view name, const XML_Char** attributes);
  void appendText(std::string_view text);
  void end(std::string_view name);
  void startRoot(const XML_Char** attributes);
  void startData(const XML_Char** attributes);
  bool startLeaf(Leaf leaf, State parent, const XML_Char** attributes);
  void storeLeaf(const std::string& value);
  void storeGoodsLeaf(const std::string& value);
  void storeItemLeaf(const std::string& value);
  void storeHeaderLeaf(const std::string& value);
  void storeBuyerLeaf(const std::string& value);
  void finishRecord(State state);
  void fail(const char* what);
  // XML_FALSE makes the stop final. XML_Parse then returns an error that parse ignores, because
  // the error state already holds the message.
  void stop() { XML_StopParser(m_parser, XML_FALSE); }
  std::string lineNumber() const { return std::to_string(XML_GetCurrentLineNumber(m_parser)); }

  CSterUniXml& m_target;
  XML_Parser m_parser = nullptr;
  State m_state = State::BeforeRoot;
  State m_leafParent = State::BeforeRoot;
  Leaf m_leaf = Leaf::None;
  // The slot taken from the id attribute of Ce or Wl; it holds the range's low end when no id is
  // given.
  int m_leafIndex = 0;
  // Expat may deliver one text in several calls, so the text is collected here until the element
  // ends.
  std::string m_text;
  std::string m_value;
  // Found from the root's operacja attribute. It is non-null whenever State::InDane is reached
  // without error, because startRoot stops on a null lookup.
  const OperationRow* m_operation = nullptr;
  std::string m_operacja, m_idModelu, m_idTowaru, m_idOpakowania;
  CDateTime m_dataOd, m_dataDo;
  // Record buffers, reset when each record element starts and then filled leaf by leaf.
  CDokument m_dokument;
  CTowar m_towar;
  CTowarDF m_pozycja;
};

// Accepts only "windows-1250" (exact case) and iso-8859-2 (any case). Any other name returns an
// error, and Expat fails the parse.
int XMLCALL SterUniParser::onUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  // Once an error is set, no encoding is accepted, so parsing ends.
  if (errorSet()) return XML_STATUS_ERROR;
  const std::string_view encoding(name);
  const bool windows = encoding == "windows-1250";
  const bool latin2 = dob::text::equalsNoCase1250(encoding, "iso-8859-2");
  if (!windows && !latin2) return XML_STATUS_ERROR;
  for (int b = 0; b < 256; ++b) {
    // Bytes below 0x80 are ASCII in both encodings.
    if (b < 0x80) {
      info->map[b] = b;
    } else if (windows) {
      info->map[b] = dob::text::cp1250ToUnicode(static_cast<unsigned char>(b));
    } else {
      // In ISO 8859-2, bytes 0x80-0x9F map to the same code points; from 0xA0 the table is indexed
      // by b - 0xA0, so 0xA0 is entry 0.
      info->map[b] = b < 0xA0 ? b : kIso88592High[b - 0xA0];
    }
  }
  // Every byte is one character, so Expat needs no conversion callback.
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

int SterUniParser::parse(std::FILE* file) {
  // The unique_ptr frees the Expat parser on every return path.
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr), &XML_ParserFree);
  if (!parser) return SetError(7, "");
  m_parser = parser.get();
  XML_SetUserData(m_parser, this);
  XML_SetElementHandler(m_parser, &SterUniParser::onStart, &SterUniParser::onEnd);
  XML_SetUnknownEncodingHandler(m_parser, &SterUniParser::onUnknownEncoding, nullptr);
  XML_SetCharacterDataHandler(m_parser, &SterUniParser::onText);
  XML_SetCommentHandler(m_parser, &SterUniParser::onComment);

  char block[kBlockSize];
  // The loop ends as soon as any handler has set an error, even while blocks remain.
  while (!errorSet()) {
    const size_t count = std::fread(block, 1, sizeof block, file);
    if (std::ferror(file)) {
      SetError(5, kSterUniFile);
      break;
    }
    const bool last = count < sizeof block;
    // Passing the final flag on the last block makes Expat check that the document is complete,
    // for example that the root is closed.
    if (XML_Parse(m_parser, block, static_cast<int>(count), last ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR) {
      // A handler that failed has already set a more specific message; Expat's own message with
      // the line is used only otherwise.
      if (!errorSet()) {
        SetError(std::string(kSterUniFile) + ": Parse error at line " + lineNumber() + ":" +
                 XML_ErrorString(XML_GetErrorCode(m_parser)) + "\n");
      }
      break;
    }
    if (last) break;
  }
  // The parser is freed on return, so the member must not keep pointing at it.
  m_parser = nullptr;
  // Runs whether or not the parse failed.
  m_target.m_goods.shrink();
  if (errorSet()) return GetErrorNum();

  m_target.m_operacja = m_operacja;
  m_target.m_idModelu = m_idModelu;
  m_target.m_idTowaru = m_idTowaru;
  // Without an idOpakowania attribute, or with an empty one, the goods id stands in.
  m_target.m_idOpakowania = m_idOpakowania.empty() ? m_idTowaru : m_idOpakowania;
  m_target.m_dataOd = m_dataOd;
  m_target.m_dataDo = m_dataDo;
  m_target.m_dokument = m_dokument;
  m_target.m_drukarka = m_operation != nullptr && m_operation->printer;
  return 0;
}

// The message is the file name, the given text, then Expat's current line number. The parse then
// stops.
void SterUniParser::fail(const char* what) {
  SetError(std::string(kSterUniFile) + what + lineNumber());
  stop();
}

// Clearing the text here drops whitespace between a record's children; only a leaf's own text
// reaches storeLeaf.
void SterUniParser::start(std::string_view name, const XML_Char** attributes) {
  if (errorSet()) return;
  m_text.clear();
  bool allowed = false;
  switch (m_state) {
    case State::BeforeRoot:
      if ((allowed = name == "Dane")) startRoot(attributes);
      break;
    case State::InDane:
      // A printer operation takes Pozycja as a receipt item, plus a header and a Data element. Any
      // other operation takes Towar or Pozycja as a goods record.
      if (m_operation->printer) {
        if (name == "Pozycja") {
          allowed = true;
          m_pozycja.Reset();
          m_state = State::InItem;
        } else if (name == kNaglowek) {
          allowed = true;
          m_dokument.zero();
          m_state = State::InHeader;
        } else if (name == "Data") {
          allowed = true;
          startData(attributes);
        }
      } else if (name == "Towar" || name == "Pozycja") {
        allowed = true;
        m_towar.Reset();
        m_state = State::InGoods;
      }
      break;
    case State::InGoods: allowed = startLeaf(findLeaf(kGoodsLeaves, name), State::InGoods, attributes); break;
    case State::InItem: allowed = startLeaf(findLeaf(kItemLeaves, name), State::InItem, attributes); break;
    case State::InHeader:
      // Ko inside the header opens the buyer, whose leaves go into the document's Ko.
      if (name == "Ko") {
        allowed = true;
        m_state = State::InBuyer;
      } else {
        allowed = startLeaf(findLeaf(kHeaderLeaves, name), State::InHeader, attributes);
      }
      break;
    case State::InBuyer: allowed = startLeaf(findLeaf(kBuyerLeaves, name), State::InBuyer, attributes); break;
    case State::AfterRoot:
    case State::InData:
    case State::InLeaf: break;
  }
  // startRoot or startLeaf may already have failed with a more specific message while allowed is
  // true, so the generic message is given only when no error is set yet.
  if (!allowed && !errorSet()) fail(": Nieprawid\xb3owy element w linii ");
}

void SterUniParser::appendText(std::string_view text) {
  if (errorSet()) return;
  // Text past 64 KiB for one element fails the parse rather than growing the buffer.
  if (m_text.size() + text.size() > kMaxTextBytes) return fail(": Nieprawid\xb3owy element w linii ");
  m_text.append(text);
}

void SterUniParser::startRoot(const XML_Char** attributes) {
  m_state = State::InDane;
  // Expat passes attributes as name/value pairs ending in a null name. Any attribute not listed
  // here fails.
  for (size_t i = 0; attributes[i] != nullptr; i += 2) {
    const std::string_view attribute(attributes[i]);
    const char* value = attributes[i + 1];
    if (attribute == "operacja") {
      m_operacja = toCp1250(value);
    } else if (attribute == "idModelu") {
      m_idModelu = toCp1250(value);
    } else if (attribute == "idTowaru") {
      m_idTowaru = toCp1250(value);
    } else if (attribute == "idOpakowania") {
      m_idOpakowania = toCp1250(value);
    } else if (attribute == "xmlns") {
      // The namespace must match byte for byte.
      if (std::strcmp(value, dob::schemas::kDataNamespace) != 0) {
        return fail(": Nieprawid\xb3owa warto\x9c\xe6 atrybutu 'xmlns' w linii ");
      }
    } else {
      return fail(": Nieprawid\xb3owy element w linii ");
    }
  }
  // The operation is looked up after all attributes. A missing operacja leaves the name empty, and
  // any name findOperation does not know stops the parse.
  m_operation = findOperation(m_operacja);
  if (m_operation == nullptr) {
    SetError(m_operacja + ": nieznana operacja");
    // This error names the operation instead of a line, so it uses stop directly rather than fail.
    return stop();
  }
  ErrorSetRaportOperacja(m_operacja);
}

// Both dates are reset on each Data element. A date whose attribute is absent stays a default
// CDateTime, and a later Data element replaces an earlier one.
void SterUniParser::startData(const XML_Char** attributes) {
  m_state = State::InData;
  m_dataOd = CDateTime();
  m_dataDo = CDateTime();
  for (size_t i = 0; attributes[i] != nullptr; i += 2) {
    const std::string_view attribute(attributes[i]);
    const bool od = attribute == "od";
    if (!od && attribute != "do") return fail(": Nieprawid\xb3owy atrybut w linii ");
    (od ? m_dataOd : m_dataDo) = str2date(toCp1250(attributes[i + 1]));
    if (errorSet()) {
      return fail(od ? ": Nieprawid\xb3owa warto\x9c\xe6 atrybutu 'od' w linii "
                     : ": Nieprawid\xb3owa warto\x9c\xe6 atrybutu 'do' w linii ");
    }
  }
}

// Enters a leaf element; Ce takes id 1 or 2, Wl id 0 to 7. False for a name not allowed here.
bool SterUniParser::startLeaf(Leaf leaf, State parent, const XML_Char** attributes) {
  // Only Ce in a goods record and Wl take an id. Other leaves never enter the attribute loop, so
  // any attributes on them are ignored.
  if (leaf == Leaf::None) return false;
  const bool indexed = (leaf == Leaf::Ce && parent == State::InGoods) || leaf == Leaf::Wl;
  const int low = leaf == Leaf::Ce ? 1 : 0;
  const int high = leaf == Leaf::Ce ? 2 : 7;
  // Without an id, Ce falls to slot 1 and Wl to slot 0.
  m_leafIndex = low;
  for (size_t i = 0; indexed && attributes[i] != nullptr; i += 2) {
    if (std::string_view(attributes[i]) != "id") {
      fail(": Nieprawid\xb3owy atrybut w linii ");
      // Returning true after failing keeps start from reporting a second, generic error.
      return true;
    }
    const std::string value = attributes[i + 1];
    // Exactly one digit in range: for Ce, "1" or "2"; "0", "3" or "02" fail.
    const bool digit = value.size() == 1 && value[0] >= '0' + low && value[0] <= '0' + high;
    if (!digit) {
      fail(": Nieprawid\xb3owa warto\x9c\xe6 atrybutu 'id' w linii ");
      return true;
    }
    m_leafIndex = value[0] - '0';
  }
  m_leaf = leaf;
  m_leafParent = parent;
  m_state = State::InLeaf;
  return true;
}

// The name is ignored: Expat already checks that end tags match, so the state alone tells which
// element ends.
void SterUniParser::end(std::string_view) {
  if (errorSet()) return;
  switch (m_state) {
    case State::InLeaf:
      // The leaf's collected text is converted to code page 1250, stored into the current record,
      // and control returns to that record.
      convertInto(m_value, m_text);
      storeLeaf(m_value);
      m_state = m_leafParent;
      break;
    case State::InGoods:
    case State::InItem:
      finishRecord(m_state);
      m_state = State::InDane;
      break;
    case State::InHeader:
    case State::InData: m_state = State::InDane; break;
    case State::InBuyer: m_state = State::InHeader; break;
    // After the root ends, any further start falls into AfterRoot and fails.
    case State::InDane: m_state = State::AfterRoot; break;
    case State::BeforeRoot:
    case State::AfterRoot: break;
  }
  m_text.clear();
}

// Records of a kind the operation does not keep are still checked leaf by leaf, then dropped.
void SterUniParser::finishRecord(State state) {
  if (state == State::InGoods && m_operation->keepsGoods) m_target.DodajTowar(m_towar);
  if (state == State::InItem && m_operation->keepsItems) m_target.DodajTowarDF(m_pozycja);
}

// Dispatches by the record the leaf belongs to. The converters report bad values through the error
// state, which stops the parser here.
void SterUniParser::storeLeaf(const std::string& value) {
  switch (m_leafParent) {
    case State::InGoods: storeGoodsLeaf(value); break;
    case State::InItem: storeItemLeaf(value); break;
    case State::InHeader: storeHeaderLeaf(value); break;
    case State::InBuyer: storeBuyerLeaf(value); break;
    default: break;
  }
  if (errorSet()) stop();
}

void SterUniParser::storeGoodsLeaf(const std::string& v) {
  CTowar& t = m_towar;
  switch (m_leaf) {
    case Leaf::Id: t.Id() = str2u(v, 0, 0); break;
    case Leaf::Ty: t.Ty() = str2typ(v); break;
    case Leaf::Sy: t.Sy() = v; break;
    case Leaf::KP: t.KP() = str2u(v, 1, 999999); break;
    case Leaf::KK: t.KK() = v; break;
    // DK is the one goods leaf that is added on each occurrence; every other repeated leaf
    // overwrites the earlier value.
    case Leaf::DK: t.DodajDK(v); break;
    case Leaf::KO: t.KO() = v; break;
    case Leaf::Na: t.Na() = v; break;
    // Ce ids 1 and 2 go to slots 0 and 1; for example <Ce id="2"> sets Ce(1).
    case Leaf::Ce: t.Ce(m_leafIndex - 1) = money(v); break;
    case Leaf::CO: t.CO() = str2b(v); break;
    case Leaf::Va: t.Va() = str2i(v, kIntMin, kIntMax); break;
    case Leaf::Gr: t.Gr() = str2i(v, kIntMin, kIntMax); break;
    // Wl ids 0 to 7 are used as the slot directly.
    case Leaf::Wl: t.Wl(m_leafIndex) = v; break;
    case Leaf::JM: t.JM() = str2i(v, kIntMin, kIntMax); break;
    case Leaf::Wa: t.Wa() = str2b(v); break;
    case Leaf::Op: t.Op() = v; break;
    case Leaf::Uw: t.Uw() = v; break;
    case Leaf::OW: t.OW() = str2u(v, 0, 0); break;
    case Leaf::DW: t.DW() = str2date(v); break;
    case Leaf::SW: t.SW() = v; break;
    case Leaf::PK: t.PK() = v; break;
    default: break;
  }
}

// Fills the receipt item that finishRecord adds once Pozycja ends; a repeated leaf overwrites the
// earlier value.
void SterUniParser::storeItemLeaf(const std::string& v) {
  CTowarDF& p = m_pozycja;
  switch (m_leaf) {
    case Leaf::Id: p.Id = str2u(v, 0, 0); break;
    case Leaf::Ty: p.Ty = str2typ(v); break;
    case Leaf::KP: p.KP = str2u(v, 1, 999999); break;
    case Leaf::Na: p.Na = v; break;
    case Leaf::Va: p.Va = str2i(v, kIntMin, kIntMax); break;
    case Leaf::JM: p.JM = str2i(v, kIntMin, kIntMax); break;
    case Leaf::Il: p.Il = money(v); break;
    case Leaf::CN: p.CN = money(v); break;
    case Leaf::CB: p.CB = money(v); break;
    case Leaf::WN: p.WN = money(v); break;
    case Leaf::WB: p.WB = money(v); break;
    case Leaf::TR: p.TR = str2typRab(v); break;
    case Leaf::Ra: p.Ra = money(v); break;
    case Leaf::CN0: p.CN0 = money(v); break;
    case Leaf::CB0: p.CB0 = money(v); break;
    case Leaf::WN0: p.WN0 = money(v); break;
    case Leaf::WB0: p.WB0 = money(v); break;
    case Leaf::Gr: p.Gr = str2i(v, kIntMin, kIntMax); break;
    case Leaf::Wl: p.Wl[m_leafIndex] = v; break;
    default: break;
  }
}

// Fills the document header, which reaches the target only after a parse without error.
void SterUniParser::storeHeaderLeaf(const std::string& v) {
  CDokument& d = m_dokument;
  switch (m_leaf) {
    case Leaf::Ty: d.Ty = str2typDok(v); break;
    case Leaf::Nu: d.Nu = v; break;
    case Leaf::WN: d.WN = money(v); break;
    case Leaf::WV: d.WV = money(v); break;
    case Leaf::WB: d.WB = money(v); break;
    case Leaf::DZ: d.DZ = money(v); break;
    case Leaf::Za: d.Za = money(v); break;
    case Leaf::ZG: d.ZG = money(v); break;
    case Leaf::ZK: d.ZK = money(v); break;
    case Leaf::TP: d.TP = str2date(v); break;
    case Leaf::OW: d.OW = money(v); break;
    case Leaf::OZ: d.OZ = money(v); break;
    case Leaf::MW: d.MW = v; break;
    case Leaf::DW: d.DW = str2date(v); break;
    case Leaf::DS: d.DS = str2date(v); break;
    case Leaf::Wy: d.Wy = v; break;
    case Leaf::Od: d.Od = v; break;
    default: break;
  }
}

void SterUniParser::storeBuyerLeaf(const std::string& v) {
  // The buyer is stored inside the document header, not as a record of its own.
  CKontrahent& k = m_dokument.Ko;
  switch (m_leaf) {
    case Leaf::Na: k.Na = v; break;
    case Leaf::Ul: k.Ul = v; break;
    case Leaf::Mi: k.Mi = v; break;
    case Leaf::KP: k.KP = v; break;
    case Leaf::Ni: k.Ni = v; break;
    default: break;
  }
}

// m_exePath is set once to the program's folder plus "/", and only when the program path is known.
// An error already set is returned before any parsing.
int CSterUniXml::readFrom(std::FILE* file) {
  if (m_exePath.empty()) {
    const std::filesystem::path program = dob::os::programPath();
    if (!program.empty()) m_exePath = program.parent_path().string() + "/";
  }
  if (errorSet()) return GetErrorNum();
  SterUniParser parser(*this);
  return parser.parse(file);
}

int CSterUniXml::readHeader(const std::filesystem::path& folder) {
  if (errorSet()) return GetErrorNum();
  m_goods.setFolder(folder);  // the goods list keeps its records beside the data file
  std::FILE* file = openExchangeFile(folder, kSterUniFile);
  // An exchange file that cannot be opened is error 6 with the file name; an opened file is always
  // closed, whatever readFrom returns.
  if (file == nullptr) return SetError(6, kSterUniFile);
  const int result = readFrom(file);
  std::fclose(file);
  return result;
}
