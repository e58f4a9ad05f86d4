/*
 * Reads what the driver needs of one installed model from its driver descriptor and keeps it in
 * members for later queries. Wczytaj loads the document and finds the `Sterownik` and `Model`
 * nodes once. Each group reader (WczytajInfo, WczytajIdentyfikacje, WczytajPolaDokumentu,
 * WczytajReguly) calls Wczytaj, fills its own members from those nodes and treats a non-zero or
 * non-empty member as already read. The public getters run their group's reader, ignore its answer
 * and return the cached members, which stay empty or zero when reading failed.
 */
#include "framework/descriptor/ziverarero.h"

#include "framework/descriptor/kindwords.h"
#include "framework/descriptor/xmlpaths.h"
#include "framework/util/lasterror.h"
#include "framework/util/textpath.h"
#include "framework/util/xmlload.h"
#include "platform/os/resources.h"
#include "platform/text/format.h"

using dob::xml::Document;
using dob::xml::Node;
namespace detail = dob::descriptor::detail;

namespace {

constexpr unsigned kNoInstalledDriverId = 5060;
constexpr unsigned kNoDescriptorFileId = 5061;
// The usual texts of strings 5060 and 5061 (code page 1250), used when the resource chain lacks them.
constexpr const char* kNoInstalledDriverText = "Brak zainstalowanego sterownika do urz\xB9" "dzenia o nazwie '%s'";
constexpr const char* kNoDescriptorFileText = "Brak pliku sterownika \"%s\"";

// A resource that is missing or empty falls back to the built-in text, so a failure always has a
// message.
std::string stringOr(unsigned id, const char* usualText) {
    std::optional<std::string> text = dob::os::loadResourceString(id);
    return text && !text->empty() ? *text : std::string(usualText);
}

void failWith(unsigned id, const char* usualText, const std::string& argument, std::uint32_t code) {
    // The resource text is a format with one `%s`, filled with the model name or the descriptor
    // path, and it is stored as the last error together with `code`.
    setLastError(dob::text::format(stringOr(id, usualText).c_str(), argument.c_str()), code);
}

// Only the low byte of the kind is compared, so kinds 0x1234 and 0x0034 count the same here.
bool isFiscalPrinter(LONG deviceKind) { return (deviceKind & 0xFF) == kDeviceKindFiscalPrinter; }

const std::string kTowar = "Towar";
const std::string kOpakowanie = "Opakowanie";

}  // namespace

CZiverareroXml::CZiverareroXml(const InstalledModel& entry) : entry_(entry) {}

CZiverareroXml::~CZiverareroXml() = default;

bool CZiverareroXml::Wczytaj() {
    // The load runs once: an already held document and node pair answers true without touching the
    // source again.
    if (document_.isLoaded() && sterownik_ && model_) return true;
    const std::string& source = entry_.source;
    if (source.empty()) {
        failWith(kNoInstalledDriverId, kNoInstalledDriverText, entry_.modelName, kNoInstalledDriverCode);
        return false;
    }
    // A resource URL names a descriptor built into the program, so only a plain path is checked on
    // disk.
    if (!isResUrl(source) && !fileExists(source)) {
        failWith(kNoDescriptorFileId, kNoDescriptorFileText, source, kNoDescriptorFileCode);
        return false;
    }
    // Everything is loaded into locals and copied to the members only after both nodes are found,
    // so a failed load keeps no half-read state and the next call tries again.
    Document document;
    if (dob::descriptor::loadDescriptor(document, source) != S_OK) return false;
    Node driver;
    Node model;
    if (!findModelNode(document, driver, model, entry_.deviceKind, entry_.modelName, entry_.driverProducer))
        return false;
    document_ = document;
    sterownik_ = driver;
    model_ = model;
    return true;
}

bool CZiverareroXml::WczytajInfo() {
    // A non-empty model producer means this group was already read.
    if (!producentModelu_.empty()) return true;
    if (!Wczytaj()) return false;

    // Only the driver's `Nazwa` and `Producent` are required; the version, program, WWW and link
    // are optional and stay empty when absent.
    if (!XmlChildText(sterownik_, detail::path({"Nazwa"}), nazwaSterownika_)) return false;
    if (!XmlChildText(sterownik_, detail::path({"Producent"}), producentSterownika_)) return false;
    XmlChildText(sterownik_, detail::path({"Wersja"}), wersjaSterownika_);
    XmlChildText(sterownik_, detail::path({"PlikExe"}), plikExe_);
    XmlChildText(sterownik_, detail::path({"WWW"}), www_);
    XmlChildText(sterownik_, detail::path({"Link"}), link_);

    // A missing `id` or `param` attribute gives an empty string.
    idModelu_ = model_.attribute("id").value_or("");
    parametrModelu_ = model_.attribute("param").value_or("");
    if (!XmlChildText(model_, detail::path({"Producent"}), producentModelu_)) return false;

    // The device program of a descriptor file lies beside that file; the built-in descriptor's bare name is
    // looked for in the driver folder by whoever starts it.
    if (plikExe_.find('/') == std::string::npos && !isResUrl(entry_.source))
        plikExe_ = getFolderPart(entry_.source) + plikExe_;

    // The capability word is the model's operations with its special-function bits OR'd in; a
    // model without readable operations fails the whole group.
    DWORD operations = 0;
    if (!ModelOperacje(model_, operations)) return false;
    DWORD specialFunctions = 0;
    LONG count = 0;
    ModelFunkcjeSpecjalne(model_, specialFunctions, count, entry_.deviceKind);
    operacje_ = operations | specialFunctions;

    // A missing attribute leaves `separate` false, which is stored as 0.
    bool separate = false;
    XmlChildBool(model_, detail::path({"Towary"}) + "/@rozdzielno\x9C\xE6Kod\xF3wPLU", separate);
    rozdzielnoscKodowPLU_ = separate ? 1 : 0;
    return true;
}

// Every getter below reads its group on demand and returns the cached value even when reading
// failed, so a failure shows up as an empty string or 0.
std::string CZiverareroXml::ProducentModelu() {
    WczytajInfo();
    return producentModelu_;
}

std::string CZiverareroXml::IdModelu() {
    WczytajInfo();
    return idModelu_;
}

std::string CZiverareroXml::ParametrModelu() {
    WczytajInfo();
    return parametrModelu_;
}

std::string CZiverareroXml::PlikExe() {
    WczytajInfo();
    return plikExe_;
}

std::string CZiverareroXml::NazwaSterownika() {
    WczytajInfo();
    return nazwaSterownika_;
}

std::string CZiverareroXml::ProducentSterownika() {
    WczytajInfo();
    return producentSterownika_;
}

std::string CZiverareroXml::WersjaSterownika() {
    WczytajInfo();
    return wersjaSterownika_;
}

std::string CZiverareroXml::WWW() {
    WczytajInfo();
    return www_;
}

std::string CZiverareroXml::Link() {
    WczytajInfo();
    return link_;
}

DWORD CZiverareroXml::Operacje() {
    WczytajInfo();
    return operacje_;
}

LONG CZiverareroXml::RozdzielnoscKodowPLU() {
    WczytajInfo();
    return rozdzielnoscKodowPLU_;
}

void CZiverareroXml::WczytajIdentyfikacje() {
    // A zero word counts as not read, so a model whose identification stays 0 is read again on
    // each call.
    if (identyfikacja_ != 0) return;
    if (isFiscalPrinter(entry_.deviceKind)) {
        // Fiscal printers need no descriptor: with kIdentNazwa in both bytes, Identyfikator
        // answers kIdentNazwa for packaging and for any other goods kind alike.
        identyfikacja_ = (kIdentNazwa << 8) | kIdentNazwa;
        identyfikacja2_ = 0;
        return;
    }
    if (Wczytaj()) ModelIdentyfikacja(model_, identyfikacja_, identyfikacja2_);
}

BYTE CZiverareroXml::Identyfikator(LONG goodsKind) {
    WczytajIdentyfikacje();
    // The packaging identifier sits in the second byte: with 0x0102, packaging gets 0x01 and any
    // other kind gets 0x02.
    return static_cast<BYTE>(goodsKind == kGoodsKindOpakowanie ? identyfikacja_ >> 8 : identyfikacja_);
}

BYTE CZiverareroXml::Identyfikator2(LONG goodsKind) {
    WczytajIdentyfikacje();
    return static_cast<BYTE>(goodsKind == kGoodsKindOpakowanie ? identyfikacja2_ >> 8 : identyfikacja2_);
}

DWORD CZiverareroXml::IdentyfikacjaTowaru() {
    WczytajIdentyfikacje();
    return identyfikacja_;
}

DWORD CZiverareroXml::OperacjeKonfiguracji() {
    // Nothing is cached here, so the model node is read again on each call.
    if (!Wczytaj()) return 0;
    DWORD word = 0;
    ModelOperacjeKonfiguracji(model_, word);
    return word;
}

bool CZiverareroXml::WczytajPolaDokumentu() {
    // A non-zero header or item word counts as already read.
    if (polaNaglowka_ != 0 || polaPozycji_ != 0) return true;
    if (!Wczytaj()) return false;
    ModelPolaNaglowka(model_, polaNaglowka_);
    ModelPolaPozycji(model_, polaPozycji_);
    return true;
}

void CZiverareroXml::PolaDokumentu(DWORD& header, DWORD& item) {
    WczytajPolaDokumentu();
    header = polaNaglowka_;
    item = polaPozycji_;
}

bool CZiverareroXml::WczytajRegulyRodzaju(const std::string& goodsKindName, CRegulyTowaruRecord& record) {
    // A fiscal printer takes one set of item rules from the model whatever the goods kind name,
    // and none of the per-kind reads below run for it.
    if (isFiscalPrinter(entry_.deviceKind)) return ModelRegulyPozycji(model_, record) != 0;
    CRegulyTowaruRecord& r = record;
    if (!ModelPolaTowaru(model_, goodsKindName, r.polaPrzesylania)) return false;
    if (!ModelRegulyKodPLU(model_, goodsKindName, r.kodPLUMin, r.kodPLUMax, r.kodPLUTylkoIdent)) return false;
    if (!ModelRegulyKodKreskowy(model_, goodsKindName, r.dlugoscKodKreskowy, r.kodKreskowyZera,
                                r.kodKreskowyNumeryczny, r.kodKreskowyTylkoIdent))
        return false;
    if (!ModelRegulyNazwa(model_, goodsKindName, r.dlugoscNazwy, r.zakazaneZnaki, r.dozwoloneZnaki)) return false;
    if (!ModelRegulyCena(model_, goodsKindName, r.cenaZerowa, r.cenaMax)) return false;
    if (!ModelRegulyLiczb(model_, goodsKindName, r.okresWaznosciMax, r.wlasneMax)) return false;
    // Only goods (`Towar`) carry the field words for price changes and for deletion.
    if (goodsKindName == kTowar) {
        if (!ModelPolaTowaru(model_, dob::descriptor::zmianaCenElement(), r.polaZmianyCen)) return false;
        if (!ModelPolaTowaru(model_, dob::descriptor::usuwanieElement(), r.polaUsuwania)) return false;
    }
    return true;
}

bool CZiverareroXml::WczytajReguly() {
    // A non-zero packaging send-field word means both kinds were read and stored.
    if (reguly_.Opakowanie().PolaPrzesylania() != 0) return true;
    if (!Wczytaj()) return false;
    CRegulyTowaruRecord record;
    if (!WczytajRegulyRodzaju(kTowar, record)) return false;
    // Goods rules record whether packaging has an identifier of its own, which is taken from the
    // high identification byte.
    record.identOpakowan = Identyfikator(kGoodsKindOpakowanie) != 0;
    reguly_.ZapiszTowar(record);
    // The same record is reused for packaging after the goods copy has been stored.
    record.resetNumbers();
    if (!WczytajRegulyRodzaju(kOpakowanie, record)) return false;
    reguly_.ZapiszOpakowanie(record);
    reguly_.Uzupelnij();
    return true;
}

CRegulyTowaru& CZiverareroXml::RegulyTowaru() {
    WczytajReguly();
    return reguly_.Towar();
}

CRegulyTowaru& CZiverareroXml::RegulyOpakowania() {
    WczytajReguly();
    return reguly_.Opakowanie();
}

CRegulyTowaru& CZiverareroXml::RegulyRodzaju(LONG goodsKind) {
    // Any kind other than packaging gets the goods rules.
    return goodsKind == kGoodsKindOpakowanie ? RegulyOpakowania() : RegulyTowaru();
}

bool CZiverareroXml::WczytajMapowanie(const MappingLoader& load, int flag) {
    if (!Wczytaj()) return false;
    dob::descriptor::MappingPositions positions;
    if (!ModelMapowanie(model_, positions, flag)) return false;
    return load(positions);
}

bool CZiverareroXml::WczytajMapowanieGrup(const GroupMappingLoader& load, int flag) {
    if (!Wczytaj()) return false;
    dob::descriptor::MappingPositions positions;
    if (!ModelMapowanie(model_, positions, flag)) return false;
    // The group loader always gets an empty second list beside the model's positions.
    const dob::descriptor::MappingPositions second;
    return load(positions, second);
}
