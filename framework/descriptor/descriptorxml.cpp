/*
 * Reads a device descriptor XML document. It finds a driver's model by device kind, producer and
 * model name, and turns the children and attributes of a Model element into bit words,
 * identification codes, mapping positions and names. XPath text is built by detail::path, which
 * prefixes every step with the schema's selection prefix. Caller-supplied values enter as XPath
 * variables ($typ, $producent, $nazwa, $rodzaj), except a goods kind name, which must pass
 * isPlainName before it is spliced into the path. Fixed tables map code-page-1250 element names to
 * bits and operation codes, and the Model* queries return 0 unless they are handed a Model
 * element.
 */
#include "framework/descriptor/descriptorxml.h"

#include "framework/schemas/namespaces.h"
#include "framework/descriptor/kindwords.h"
#include "framework/descriptor/xmlpaths.h"
#include "framework/util/lasterror.h"
#include "framework/util/xmlload.h"
#include "platform/text/format.h"
#include "platform/xml/typed.h"

#include <cstdint>

using dob::xml::Document;
using dob::xml::Node;
using dob::xml::XPathVariables;
namespace detail = dob::descriptor::detail;

namespace dob::descriptor::detail {

// For example, {"A", "B"} becomes "P:A/P:B", where P is kSelectionPrefix. No leading slash is
// added, so the result is a relative path.
std::string path(std::initializer_list<std::string_view> elements) {
    std::string text;
    for (std::string_view element : elements) {
        if (!text.empty()) text += '/';
        text += dob::schemas::kSelectionPrefix;
        text += ':';
        text += element;
    }
    return text;
}

// Accepts ASCII letters, digits, '_', '-', '.' and any byte from 0x80 up, so code-page-1250
// letters pass while quotes, slashes, brackets and spaces are refused. An empty name is refused
// because it would leave an empty step.
bool isPlainName(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '_' || byte == '-' || byte == '.' || byte >= 0x80;
        if (!plain) return false;
    }
    return true;
}

bool isModelNode(const Node& node) { return node && node.isElement() && node.name() == "Model"; }

bool has(const Node& node, std::string_view xpath) { return static_cast<bool>(node.selectSingleNode(xpath)); }

// Returns 0 when the parent is missing. Otherwise it ORs the bit of each table entry whose child
// element exists under the parent.
DWORD presentBits(const Node& node, const std::string& parentPath, std::span<const NamedBit> table) {
    const Node parent = node.selectSingleNode(parentPath);
    if (!parent) return 0;
    DWORD word = 0;
    for (const NamedBit& entry : table)
        if (has(parent, path({entry.element}))) word |= entry.bit;
    return word;
}

}  // namespace dob::descriptor::detail

namespace {

// Element names of `Operacje` (code page 1250).
constexpr const char* kKonfiguracja = "Konfiguracja";
// The literals are split after a hex escape because a following 'c' or 'a' is a hex digit and
// would otherwise be read into the escape. These three names are shared by the bit tables and
// kOperationNames.
constexpr const char* kSprawdzeniePolaczenia = "SprawdzeniePo\xB3\xB9" "czenia";
constexpr const char* kPrzesylanieTowarow = "Przesy\xB3" "anieTowar\xF3w";
constexpr const char* kOdbiorSprzedazy = "Odbi\xF3rSprzeda\xBFy";

constexpr detail::NamedBit kOperationBits[] = {
    {kSprawdzeniePolaczenia, kOpSprawdzeniePolaczenia},
    {kPrzesylanieTowarow, kOpPrzesylanieTowarow},
    {"ZmianaCenTowar\xF3w", kOpZmianaCenTowarow},
    {"UsuwanieTowar\xF3w", kOpUsuwanieTowarow},
    {"ImportTowar\xF3w", kOpImportTowarow},
    {"SprawdzenieDanychTowar\xF3w", kOpSprawdzenieDanychTowarow},
    {kOdbiorSprzedazy, kOpOdbiorSprzedazy},
    {"WydrukFiskalny", kOpWydrukFiskalny},
    {"RaportFiskalny", kOpRaportFiskalny},
};

// The same element as in kOperationBits, mapped to a different bit.
constexpr detail::NamedBit kConfigurationBits[] = {
    {kSprawdzeniePolaczenia, kConfigOpSprawdzeniePolaczenia},
    {kKonfiguracja, kConfigOpKonfiguracja},
};

struct SpecialFunction {
    const char* element;
    DWORD bit;
    LONG kindMask;  // device kinds the function belongs to
};

// A row counts only when deviceKind ANDed with kindMask is nonzero.
constexpr SpecialFunction kSpecialFunctions[] = {
    {"UsuwanieSprzeda\xBFy", kFnUsuwanieSprzedazy, 1},
    {"UsuwanieWszystkichTowar\xF3w", kFnUsuwanieWszystkichTowarow, 9},
    {"OtwieranieSzuflady", kFnOtwieranieSzuflady, 2},
    {"SprawdzenieDatyICzasu", kFnSprawdzenieDatyICzasu, 2},
    {"SynchronizacjaDatyICzasu", kFnSynchronizacjaDatyICzasu, 2},
    {"RaportOkresowyPe\xB3ny", kFnRaportOkresowyPelny, 2},
    {"RaportOkresowySkr\xF3" "cony", kFnRaportOkresowySkrocony, 2},
};

constexpr detail::NamedBit kHeaderBits[] = {
    {"Typ", 0x1},
    {"Numer", 0x2},
    {"Warto\x9C\xE6Netto", 0x4},
    {"Warto\x9C\xE6VAT", 0x8},
    {"Warto\x9C\xE6" "Brutto", 0x10},
    {"DoZap\xB3" "aty", 0x20},
    {"Zap\xB3" "acono", 0x40},
    {"Zap\xB3" "aconoGot\xF3wk\xB9", 0x80},
    {"Zap\xB3" "aconoKart\xB9", 0x100},
    {"TerminP\xB3" "atno\x9C" "ci", 0x200},
    {"Warto\x9C\xE6Opakowa\xF1Wydanych", 0x400},
    {"Warto\x9C\xE6Opakowa\xF1Zwr\xF3" "conych", 0x800},
    {"MiejsceWystawienia", 0x1000},
    {"DataWystawienia", 0x2000},
    {"DataSprzeda\xBFy", 0x4000},
    {"Wystawi\xB3", 0x8000},
    {"Odebra\xB3", 0x10000},
    {"Kontrahent", 0x20000},
};

// `KodPLU` of an item is accepted by the schema and sets no bit.
constexpr detail::NamedBit kItemBits[] = {
    {"Typ", 0x1},
    {"Nazwa", 0x4},
    {"VAT", 0x8},
    {"JednostkaMiary", 0x10},
    {"Ilo\x9C\xE6", 0x20},
    {"CenaNetto", 0x40},
    {"CenaBrutto", 0x80},
    {"Warto\x9C\xE6Netto", 0x100},
    {"Warto\x9C\xE6" "Brutto", 0x200},
    {"TypRabatu", 0x400},
    {"Rabat", 0x800},
    {"CenaNettoPrzedRabatem", 0x1000},
    {"CenaBruttoPrzedRabatem", 0x2000},
    {"Warto\x9C\xE6NettoPrzedRabatem", 0x4000},
    {"Warto\x9C\xE6" "BruttoPrzedRabatem", 0x8000},
};

struct MappingKind {
    int flag;
    const char* rodzaj;         // @rodzaj
    const char* defaultFormat;  // name of a position the descriptor does not list
};

// defaultFormat receives a LONG id through %ld.
constexpr MappingKind kMappingKinds[] = {
    {kMappingCeny, "Ceny", "Cena %ld"},
    {kMappingVAT, "VAT", "VAT %ld"},
    {kMappingGrupy, "Grupy", "Grupa %ld"},
    {kMappingJednostki, "Jednostki miar", "Jednostka miary %ld"},
    {kMappingWlasne, "W\xB3" "asne", "Pole w\xB3" "asne %ld"},
};

struct OperationName {
    LONG code;
    LONG specialFunction;  // 0 unless the code is 0x402
    const char* name;
};

constexpr LONG kSpecialFunctionCode = 0x402;

// Rows with code 0x402 are told apart by specialFunction; all other rows match on the code alone.
constexpr OperationName kOperationNames[] = {
    {0x101, 0, kPrzesylanieTowarow},
    {0x102, 0, "UsuwanieTowar\xF3w"},
    {0x104, 0, "ZmianaCenTowar\xF3w"},
    {0x108, 0, "SprawdzenieDanychTowar\xF3w"},
    {0x110, 0, "ImportTowar\xF3w"},
    {0x201, 0, kOdbiorSprzedazy},
    {0x208, 0, "WydrukFiskalny"},
    {0x210, 0, "RaportFiskalny"},
    {0x401, 0, kSprawdzeniePolaczenia},
    {kSpecialFunctionCode, 35, kKonfiguracja},
    {kSpecialFunctionCode, 36, "UsuwanieSprzeda\xBFy"},
    {kSpecialFunctionCode, 37, "UsuwanieWszystkichTowar\xF3w"},
    {kSpecialFunctionCode, 38, "OtwieranieSzuflady"},
    {kSpecialFunctionCode, 39, "SprawdzenieDatyICzasu"},
    {kSpecialFunctionCode, 40, "SynchronizacjaDatyICzasu"},
    {kSpecialFunctionCode, 59, "RaportOkresowyPe\xB3ny"},
    {kSpecialFunctionCode, 60, "RaportOkresowySkr\xF3" "cony"},
};

// "Brak sterownika %s do %s \"%s\"" (no string resource: the host maps the code).
constexpr const char* kNoDriverFormat = "Brak sterownika %s do %s \"%s\"";

Node descriptorRoot(const Document& document) {
    // Callers treat an empty node as failure and return 0.
    if (!document.isLoaded()) return {};
    return document.selectSingleNode(detail::path({"Vazededovu"}));
}

// The drivers of a kind word and producer (any producer when empty), relative to the root.
std::string driverStep() {
    // The $producent='' test makes the predicate true for every driver when the producer is empty.
    return detail::path({"Sterownik"}) + "[@typ=$typ][$producent='' or " + detail::path({"Producent"}) +
           "=$producent]";
}

XPathVariables driverVariables(LONG deviceKind, const std::string& driverProducer) {
    return {{"typ", SlowoRodzaju(deviceKind, kCaseNominative, false, kWordCapitalised)},
            {"producent", driverProducer}};
}

const std::string& modelsStep() {
    // The leading slash joins this to driverStep as a child step; the string is built on first use
    // only.
    static const std::string step = "/" + detail::path({"Modele", "Model"});
    return step;
}

bool isOn(const std::optional<std::string>& attribute) {
    // A missing attribute counts as off.
    return attribute && dob::xml::toBool(*attribute);
}

}  // namespace

namespace dob::descriptor {

bool MappingPositions::create(std::size_t count) {
    // A second create on a filled list is refused, as is a zero count, so callers reset the list
    // before calling create.
    if (!items_.empty() || count == 0) return false;
    items_.assign(count, MappingPosition{});
    return true;
}

bool MappingPositions::set(LONG index, LONG id, std::string name) {
    // An index out of range returns false and stores nothing.
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return false;
    items_[static_cast<std::size_t>(index)] = MappingPosition{id, std::move(name)};
    return true;
}

MappingPosition MappingPositions::at(LONG index) const {
    // Out of range, a default-constructed position is returned.
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return {};
    return items_[static_cast<std::size_t>(index)];
}

int descriptorSchemaId() { return dob::schemas::kDescriptorSchemaId; }

const std::string& descriptorNamespace() {
    static const std::string uri = dob::schemas::kDescriptorNamespace;
    return uri;
}

HRESULT loadDescriptor(Document& document, const std::string& pathOrUrl) {
    return LoadXmlWithSchema(document, pathOrUrl, descriptorSchemaId(), descriptorNamespace());
}

}  // namespace dob::descriptor

int findModelNode(const Document& document, Node& driver, Node& model, LONG deviceKind,
                  const std::string& modelName, const std::string& driverProducer) {
    // On failure, driver and model are left untouched and the last error gets the producer, the
    // genitive lower-case kind word and the model name. The driver is two levels above the model,
    // over the Modele element.
    return detail::catchingXmlFailure([&] {
        const Node root = descriptorRoot(document);
        if (!root) return 0;
        XPathVariables variables = driverVariables(deviceKind, driverProducer);
        variables.emplace_back("nazwa", modelName);
        const Node found = root.selectSingleNode(
            driverStep() + modelsStep() + "[" + detail::path({"Nazwa"}) + "=$nazwa]", variables);
        if (!found) {
            const std::string kindWord = SlowoRodzaju(deviceKind, kCaseGenitive, false, kWordLower);
            setLastError(dob::text::format(kNoDriverFormat, driverProducer.c_str(), kindWord.c_str(),
                                           modelName.c_str()),
                         kNoDriverForModelCode);
            return 0;
        }
        model = found;
        driver = found.parent().parent();
        return 1;
    });
}

int selectDriverModels(const Document& document, std::vector<Node>& models, LONG deviceKind,
                       const std::string& driverProducer) {
    // models is replaced by the models of all matching drivers; the result is 1 even when none
    // match.
    return detail::catchingXmlFailure([&] {
        const Node root = descriptorRoot(document);
        if (!root) return 0;
        models = root.selectNodes(driverStep() + modelsStep(), driverVariables(deviceKind, driverProducer));
        return 1;
    });
}

int loadSpecModels(const std::string& path, std::vector<Node>& models, LONG deviceKind,
                   const std::string& driverProducer) {
    Document document;
    // Returns 0 unless the load reports S_OK.
    if (dob::descriptor::loadDescriptor(document, path) != S_OK) return 0;
    return selectDriverModels(document, models, deviceKind, driverProducer);
}

int loadBuiltinModels(int resourceId, std::vector<Node>& models, LONG deviceKind,
                      const std::string& driverProducer) {
    std::string url;
    // ResUrl fills url from the resource id and the device kind.
    ResUrl(resourceId, url, deviceKind);
    return loadSpecModels(url, models, deviceKind, driverProducer);
}

bool modelNazwa(const Node& model, std::string& name) {
    return detail::raisingXmlFailure([&] { return XmlChildText(model, detail::path({"Nazwa"}), name); });
}

bool driverProducent(const Node& model, std::string& producer) {
    return detail::raisingXmlFailure([&] {
        // A null model yields a null driver, so the result is false without any query.
        const Node driver = model ? model.parent().parent() : Node();
        return driver && XmlChildText(driver, detail::path({"Producent"}), producer);
    });
}

int ModelOperacje(const Node& model, DWORD& word) {
    return detail::catchingXmlFailure([&] {
        // word is left unchanged when the node is not a Model.
        if (!detail::isModelNode(model)) return 0;
        const std::string operations = detail::path({"Operacje"});
        word = detail::presentBits(model, operations, kOperationBits);
        if ((word & kOpPrzesylanieTowarow) != 0 &&
            detail::has(model, detail::path({"Towary", "Towar", "DodatkoweKodyKreskowe"})))
            word |= kOpDodatkoweKodyKreskowe;
        // The bit is set only when that element exists, so this lookup finds it; the extra bit
        // depends on its usuwanie attribute.
        if ((word & kOpOdbiorSprzedazy) != 0 &&
            isOn(model.selectSingleNode(detail::path({"Operacje", kOdbiorSprzedazy})).attribute("usuwanie")))
            word |= kOpOdbiorSprzedazyUsuwanie;
        return 1;
    });
}

int ModelFunkcjeSpecjalne(const Node& model, DWORD& word, LONG& count, LONG deviceKind) {
    return detail::raisingXmlFailure([&] {
        if (!detail::isModelNode(model)) return 0;
        // The word and the count are cleared only after the Model check. Without Operacje the
        // result is 1 with both at zero.
        word = 0;
        count = 0;
        const Node operations = model.selectSingleNode(detail::path({"Operacje"}));
        if (!operations) return 1;
        for (const SpecialFunction& function : kSpecialFunctions) {
            if ((deviceKind & function.kindMask) == 0) continue;
            if (!detail::has(operations, detail::path({function.element}))) continue;
            word |= function.bit;
            // count always equals the number of bits set in word.
            ++count;
        }
        return 1;
    });
}

int ModelOperacjeKonfiguracji(const Node& model, DWORD& word) {
    return detail::catchingXmlFailure([&] {
        if (!detail::isModelNode(model)) return 0;
        word = detail::presentBits(model, detail::path({"Operacje"}), kConfigurationBits);
        return 1;
    });
}

int ModelPolaNaglowka(const Node& model, DWORD& word) {
    return detail::raisingXmlFailure([&] {
        if (!detail::isModelNode(model)) return 0;
        word = detail::presentBits(model, detail::path({"Dokument", "Nag\xB3\xF3wek"}), kHeaderBits);
        return 1;
    });
}

int ModelPolaPozycji(const Node& model, DWORD& word) {
    return detail::raisingXmlFailure([&] {
        if (!detail::isModelNode(model)) return 0;
        word = detail::presentBits(model, detail::path({"Dokument", "Pozycja"}), kItemBits);
        return 1;
    });
}

DWORD ModelIdentTowaru(const Node& model, const std::string& goodsKindName, const std::string& attributeName) {
    return detail::raisingXmlFailure([&]() -> DWORD {
        if (!detail::isModelNode(model)) return 0;
        // goodsKindName becomes part of the XPath text, hence the name check.
        if (!detail::isPlainName(goodsKindName)) return 0;
        const Node goods = model.selectSingleNode(detail::path({"Towary", goodsKindName}));
        const std::optional<std::string> value = goods ? goods.attribute(attributeName) : std::nullopt;
        // A missing element or attribute, or any value other than the three exact strings below,
        // gives 0.
        if (!value) return 0;
        if (*value == "KodPLU") return kIdentKodPLU;
        if (*value == "KodKreskowy") return kIdentKodKreskowy;
        if (*value == "Nazwa") return kIdentNazwa;
        return 0;
    });
}

int ModelIdentyfikacja(const Node& model, DWORD& word, DWORD& secondWord) {
    if (!detail::isModelNode(model)) return 0;
    auto pair = [&](const char* attribute) {
        // << binds tighter than |, so the packaging code moves to the second byte and the goods
        // code stays in the low byte.
        return ModelIdentTowaru(model, "Towar", attribute) | ModelIdentTowaru(model, "Opakowanie", attribute) << 8;
    };
    word = pair("ident");
    secondWord = pair("ident2");
    return 1;
}

int ModelMapowanie(const Node& model, dob::descriptor::MappingPositions& positions, int flag) {
    return detail::catchingXmlFailure([&] {
        if (!detail::isModelNode(model)) return 0;
        const MappingKind* kind = nullptr;
        // If no row has the flag, kind stays null and the result is 0.
        for (const MappingKind& candidate : kMappingKinds)
            if (candidate.flag == flag) kind = &candidate;
        if (kind == nullptr) return 0;
        const Node mapping = model.selectSingleNode(
            detail::path({"Konfiguracja", "Mapowanie"}) + "[@rodzaj=$rodzaj]", {{"rodzaj", kind->rodzaj}});
        if (!mapping) return 0;

        LONG count = 0;
        LONG firstId = 0;
        bool range = false;
        // liczbaPozycji counts only together with pierwszyId; without pierwszyId the count is
        // reset and the listed positions decide.
        if (const auto countText = mapping.attribute("liczbaPozycji")) {
            count = dob::xml::toInt32(*countText);
            if (const auto firstText = mapping.attribute("pierwszyId")) {
                firstId = dob::xml::toInt32(*firstText);
                range = true;
            } else {
                count = 0;
            }
        }
        const std::vector<Node> listed = mapping.selectNodes(detail::path({"Pozycja"}));
        const auto listedCount = static_cast<LONG>(listed.size());
        // Without a count the list's length and order are used. When the list covers the count,
        // list order is used as well.
        if (count <= 0) {
            if (listedCount == 0) return 0;
            count = listedCount;
            range = false;
        } else if (listedCount >= count) {
            range = false;
        }

        // Reset first, because create refuses a list that is already filled.
        positions = dob::descriptor::MappingPositions();
        positions.create(static_cast<std::size_t>(count));
        // Ids wrap at 32 bits, as the device's 32-bit position ids do.
        auto idAt = [&](std::int64_t offset) { return static_cast<LONG>(static_cast<std::int64_t>(firstId) + offset); };
        // For example, with liczbaPozycji 5, pierwszyId 10 and Rodzaj Ceny, slots 0..4 get ids
        // 10..14 named "Cena 10".."Cena 14". A listed Id 12 then replaces slot 2, and an Id 20 is
        // skipped.
        if (range)
            for (LONG i = 0; i < count; ++i) positions.set(i, idAt(i), dob::text::format(kind->defaultFormat, idAt(i)));
        for (LONG i = 0; i < listedCount; ++i) {
            std::int32_t id = 0;
            std::string name;
            XmlChildLong(listed[static_cast<std::size_t>(i)], detail::path({"Id"}), id);
            XmlChildText(listed[static_cast<std::size_t>(i)], detail::path({"Nazwa"}), name);
            // The difference is taken in 64 bits, so ids far from firstId cannot wrap into range.
            const std::int64_t index = range ? static_cast<std::int64_t>(id) - firstId : i;
            if (index < 0 || index >= count) continue;  // the list refuses it
            positions.set(static_cast<LONG>(index), id, std::move(name));
        }
        return 1;
    });
}

int NazwaOperacji(LONG operationCode, LONG specialFunction, std::string& name) {
    // The first matching row wins. On no match the result is 0 and name is untouched.
    for (const OperationName& entry : kOperationNames) {
        if (entry.code != operationCode) continue;
        if (operationCode == kSpecialFunctionCode && entry.specialFunction != specialFunction) continue;
        name = entry.name;
        return 1;
    }
    return 0;
}

std::string& IdentyfikatorNazwa(DWORD identification, std::string& name) {
    // When several bits are set, KodPLU is preferred, then KodKreskowy. With none set, name is
    // returned unchanged.
    if ((identification & kIdentKodPLU) != 0) name = "KodPLU";
    else if ((identification & kIdentKodKreskowy) != 0) name = "KodKreskowy";
    else if ((identification & kIdentNazwa) != 0) name = "Nazwa";
    return name;
}
