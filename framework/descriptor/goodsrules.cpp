/*
 * Reads the goods rules of a descriptor's `Model` node and keeps them per goods kind. Field words
 * come from the bits of `kFieldBits` (or `kItemFieldBits` for fiscal items) as
 * `detail::presentBits` finds them under `Towary`/<kind> or `Dokument`/`Pozycja`. Each
 * `ModelReguly*` query resets its outputs to fixed defaults, then reads attributes of one field
 * element of the kind. `CRegulyTowaru` holds one record plus a current field word chosen by
 * operation. `CRegulyModelu::Uzupelnij` derives operation fields from sending fields and fills
 * packaging rules left at zero from the goods rules, so it reads whatever both records hold when
 * it is called.
 */
#include "framework/descriptor/goodsrules.h"

#include "framework/descriptor/descriptorxml.h"
#include "framework/descriptor/xmlpaths.h"
#include "framework/util/xmlload.h"

using dob::xml::Node;
namespace detail = dob::descriptor::detail;

namespace {

// The goods fields as elements of `Towar`, `Opakowanie`, `ZmianaCenTowarów` and `UsuwanieTowarów`. The
// operation lists spell the shelf-life element "OkresWazności", which is therefore not recognised there.
constexpr detail::NamedBit kFieldBits[] = {
    {"Typ", kFieldTyp},
    {"Symbol", kFieldSymbol},
    {"KodPLU", kFieldKodPLU},
    {"KodKreskowy", kFieldKodKreskowy},
    {"DodatkoweKodyKreskowe", kFieldDodatkoweKodyKreskowe},
    {"KodOpakowania", kFieldKodOpakowania},
    {"Nazwa", kFieldNazwa},
    {"Cena", kFieldCena},
    {"CenaOtwarta", kFieldCenaOtwarta},
    {"VAT", kFieldVAT},
    {"Grupa", kFieldGrupa},
    {"JednostkaMiary", kFieldJednostkaMiary},
    {"W\xB3" "asne", kFieldWlasne},
    {"DoWa\xBF" "enia", kFieldDoWazenia},
    {"Opis", kFieldOpis},
    {"Uwagi", kFieldUwagi},
    {"OkresWa\xBFno\x9C" "ci", kFieldOkresWaznosci},
    {"DataWa\xBFno\x9C" "ci", kFieldDataWaznosci},
    {"SWW", kFieldSWW},
    {"PKWiU", kFieldPKWiU},
};

// The item fields of a fiscal document that are goods fields.
constexpr detail::NamedBit kItemFieldBits[] = {
    {"Typ", kFieldTyp},
    {"Nazwa", kFieldNazwa},
    {"VAT", kFieldVAT},
    {"JednostkaMiary", kFieldJednostkaMiary},
};

constexpr const char* kDlugosc = "d\xB3ugo\x9C\xE6";  // "długość"

// "DobDvcUni:Towary/DobDvcUni:<kind>/DobDvcUni:<element>/@<attribute>"; a kind name that is no plain name
// gives a path that selects nothing.
std::string attributePath(const std::string& goodsKindName, const char* element, const char* attribute) {
    // The kind name is spliced into the XPath text, so only plain names are let in; any other name
    // yields "/..", and the reads that follow find nothing there.
    if (!detail::isPlainName(goodsKindName)) return "/..";
    return detail::path({"Towary", goodsKindName, element}) + "/@" + attribute;
}

}  // namespace

namespace dob::descriptor {

// A function-local static is built once and returned by reference, so callers may keep the
// reference.
const std::string& zmianaCenElement() {
    static const std::string name = "ZmianaCenTowar\xF3w";
    return name;
}

const std::string& usuwanieElement() {
    static const std::string name = "UsuwanieTowar\xF3w";
    return name;
}

}  // namespace dob::descriptor

// Builds a default record and moves the two character strings into it before assigning, so every
// field word and numeric rule returns to its default while allowed and forbidden characters
// survive.
void CRegulyTowaruRecord::resetNumbers() {
    CRegulyTowaruRecord defaults;
    defaults.dozwoloneZnaki = std::move(dozwoloneZnaki);
    defaults.zakazaneZnaki = std::move(zakazaneZnaki);
    *this = std::move(defaults);
}

// Two records are equal only when every stored rule matches, the field words and character strings
// included.
bool CRegulyTowaruRecord::operator==(const CRegulyTowaruRecord& other) const {
    return polaPrzesylania == other.polaPrzesylania && polaZmianyCen == other.polaZmianyCen &&
           polaUsuwania == other.polaUsuwania && identOpakowan == other.identOpakowan &&
           dlugoscNazwy == other.dlugoscNazwy && dozwoloneZnaki == other.dozwoloneZnaki &&
           zakazaneZnaki == other.zakazaneZnaki && kodPLUMin == other.kodPLUMin && kodPLUMax == other.kodPLUMax &&
           kodPLUTylkoIdent == other.kodPLUTylkoIdent && dlugoscKodKreskowy == other.dlugoscKodKreskowy &&
           kodKreskowyZera == other.kodKreskowyZera && kodKreskowyNumeryczny == other.kodKreskowyNumeryczny &&
           kodKreskowyTylkoIdent == other.kodKreskowyTylkoIdent && cenaZerowa == other.cenaZerowa &&
           cenaMax == other.cenaMax && okresWaznosciMax == other.okresWaznosciMax && wlasneMax == other.wlasneMax;
}

// 0x20 and 0x40 are the capability bits of price change and deletion, accepted beside the named
// operation codes. Any other code, sending included, falls back to the sending fields.
DWORD CRegulyTowaru::PolaOperacji(LONG operation) const {
    switch (operation) {
        case 0x20:
        case kOperationZmianaCen: return record_.polaZmianyCen;
        case 0x40:
        case kOperationUsuwanie: return record_.polaUsuwania;
        default: return record_.polaPrzesylania;
    }
}

// An empty string is reported as nullptr, so a caller sees no rule rather than an empty character
// set.
const char* CRegulyTowaru::ZakazaneZnaki() const {
    return record_.zakazaneZnaki.empty() ? nullptr : record_.zakazaneZnaki.c_str();
}

const char* CRegulyTowaru::DozwoloneZnaki() const {
    return record_.dozwoloneZnaki.empty() ? nullptr : record_.dozwoloneZnaki.c_str();
}

// `current_` keeps the field word of the last chosen operation until the next call or `Zapisz`,
// which resets it to the sending fields.
DWORD CRegulyTowaru::UstawOperacje(LONG operation) {
    current_ = PolaOperacji(operation);
    return current_;
}

void CRegulyTowaru::Zapisz(const CRegulyTowaruRecord& record) {
    record_ = record;
    current_ = record.polaPrzesylania;
}

// Goods operation fields are completed first because packaging reads them. A zero word means every
// sent field, otherwise only fields also sent: sending Nazwa|Cena with change Cena|VAT gives Cena.
void CRegulyModelu::Uzupelnij() {
    CRegulyTowaruRecord& goods = towar_.Rekord();
    CRegulyTowaruRecord& packaging = opakowanie_.Rekord();
    auto subsetOfSending = [&](DWORD operationFields) {
        return operationFields != 0 ? operationFields & goods.polaPrzesylania : goods.polaPrzesylania;
    };
    goods.polaZmianyCen = subsetOfSending(goods.polaZmianyCen);
    goods.polaUsuwania = subsetOfSending(goods.polaUsuwania);

    // Packaging without its own sending fields takes the goods ones; KodOpakowania is then always
    // removed, so packaging never sends its own packaging code.
    if (packaging.polaPrzesylania == 0) packaging.polaPrzesylania = goods.polaPrzesylania;
    packaging.polaPrzesylania &= ~kFieldKodOpakowania;
    // Uses the goods change and deletion words already restricted above and the packaging sending
    // word already stripped of KodOpakowania.
    if (packaging.polaZmianyCen == 0) packaging.polaZmianyCen = packaging.polaPrzesylania & goods.polaZmianyCen;
    if (packaging.polaUsuwania == 0) packaging.polaUsuwania = goods.polaUsuwania & packaging.polaPrzesylania;

    // Each rule group is copied whole, and only when its deciding value is zero: name length with
    // the character sets, the PLU range with its identifier flag, barcode length with its flags,
    // maximum price with the zero-price flag.
    if (packaging.dlugoscNazwy == 0) {
        packaging.dlugoscNazwy = goods.dlugoscNazwy;
        packaging.zakazaneZnaki = goods.zakazaneZnaki;
        packaging.dozwoloneZnaki = goods.dozwoloneZnaki;
    }
    if (packaging.kodPLUMin == 0 && packaging.kodPLUMax == 0) {
        packaging.kodPLUMin = goods.kodPLUMin;
        packaging.kodPLUMax = goods.kodPLUMax;
        packaging.kodPLUTylkoIdent = goods.kodPLUTylkoIdent;
    }
    if (packaging.dlugoscKodKreskowy == 0) {
        packaging.dlugoscKodKreskowy = goods.dlugoscKodKreskowy;
        packaging.kodKreskowyZera = goods.kodKreskowyZera;
        packaging.kodKreskowyNumeryczny = goods.kodKreskowyNumeryczny;
        packaging.kodKreskowyTylkoIdent = goods.kodKreskowyTylkoIdent;
    }
    if (packaging.cenaMax.GetRaw() == 0) {
        packaging.cenaZerowa = goods.cenaZerowa;
        packaging.cenaMax = goods.cenaMax;
    }
}

// A code allowed only as identifier is dropped from the fields unless it is the identification in
// use. Example: PLU restricted and identification 2 (barcode) clears kFieldKodPLU and keeps the
// barcode bit.
DWORD polaDlaIdentyfikacji(const CRegulyTowaru& rules, DWORD fields, DWORD identification) {
    if (rules.KodPLUTylkoIdent() && identification != kIdentKodPLU) fields &= ~kFieldKodPLU;
    if (rules.KodKreskowyTylkoIdent() && identification != kIdentKodKreskowy) fields &= ~kFieldKodKreskowy;
    return fields;
}

// A node not named `Model` answers 0 with `fields` untouched; an element that is no plain name
// answers 1 with `fields` 0.
int ModelPolaTowaru(const Node& model, const std::string& element, DWORD& fields) {
    return detail::raisingXmlFailure([&] {
        if (!detail::isModelNode(model)) return 0;
        fields = detail::isPlainName(element) ? detail::presentBits(model, detail::path({"Towary", element}), kFieldBits)
                                              : 0;
        return 1;
    });
}

// Min and max both 0 stand for no PLU rule; `Uzupelnij` then copies the goods range into
// packaging.
int ModelRegulyKodPLU(const Node& model, const std::string& goodsKindName, LONG& minimum, LONG& maximum,
                      bool& onlyIdentifier) {
    if (!detail::isModelNode(model)) return 0;
    minimum = 0;
    maximum = 0;
    onlyIdentifier = false;
    XmlChildLong(model, attributePath(goodsKindName, "KodPLU", "min"), minimum);
    XmlChildLong(model, attributePath(goodsKindName, "KodPLU", "max"), maximum);
    XmlChildBool(model, attributePath(goodsKindName, "KodPLU", "tylkoIdent"), onlyIdentifier);
    return 1;
}

// Leading zeros default to allowed, while every other flag defaults to false and the length to 0.
int ModelRegulyKodKreskowy(const Node& model, const std::string& goodsKindName, LONG& length, bool& leadingZero,
                           bool& numeric, bool& onlyIdentifier) {
    if (!detail::isModelNode(model)) return 0;
    length = 0;
    leadingZero = true;
    numeric = false;
    onlyIdentifier = false;
    XmlChildLong(model, attributePath(goodsKindName, "KodKreskowy", kDlugosc), length);
    XmlChildBool(model, attributePath(goodsKindName, "KodKreskowy", "zera"), leadingZero);
    XmlChildBool(model, attributePath(goodsKindName, "KodKreskowy", "numeryczny"), numeric);
    XmlChildBool(model, attributePath(goodsKindName, "KodKreskowy", "tylkoIdent"), onlyIdentifier);
    return 1;
}

// `forbidden` and `allowed` are not reset here: the caller's strings go into the reads as they
// are.
int ModelRegulyNazwa(const Node& model, const std::string& goodsKindName, LONG& length, std::string& forbidden,
                     std::string& allowed) {
    if (!detail::isModelNode(model)) return 0;
    length = 0;
    XmlChildLong(model, attributePath(goodsKindName, "Nazwa", kDlugosc), length);
    XmlChildText(model, attributePath(goodsKindName, "Nazwa", "zakazaneZnaki"), forbidden);
    XmlChildText(model, attributePath(goodsKindName, "Nazwa", "dozwoloneZnaki"), allowed);
    return 1;
}

// Zero price defaults to allowed. A maximum whose raw value is 0 counts in `Uzupelnij` as no price
// rule.
int ModelRegulyCena(const Node& model, const std::string& goodsKindName, bool& zeroAllowed, CUfCurrency& maximum) {
    if (!detail::isModelNode(model)) return 0;
    zeroAllowed = true;
    maximum = CUfCurrency();
    XmlChildBool(model, attributePath(goodsKindName, "Cena", "zerowa"), zeroAllowed);
    XmlChildCurrency(model, attributePath(goodsKindName, "Cena", "max"), maximum);
    return 1;
}

int ModelRegulyLiczb(const Node& model, const std::string& goodsKindName, LONG& shelfLifeMaximum,
                     LONG& ownMaximum) {
    if (!detail::isModelNode(model)) return 0;
    shelfLifeMaximum = 0;
    ownMaximum = 0;
    XmlChildLong(model, attributePath(goodsKindName, "OkresWa\xBFno\x9C" "ci", "max"), shelfLifeMaximum);
    XmlChildLong(model, attributePath(goodsKindName, "W\xB3" "asne", "max"), ownMaximum);
    return 1;
}

// Sets only the sending fields, from `Dokument`/`Pozycja` with the four item bits. Every other
// member of `record` keeps its value.
int ModelRegulyPozycji(const Node& model, CRegulyTowaruRecord& record) {
    return detail::raisingXmlFailure([&] {
        if (!detail::isModelNode(model)) return 0;
        record.polaPrzesylania = detail::presentBits(model, detail::path({"Dokument", "Pozycja"}), kItemFieldBits);
        return 1;
    });
}
