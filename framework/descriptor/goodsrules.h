// Goods rules of a device model, read from the `Towary` element of its driver descriptor: which goods fields
// the model handles (the goods field word), per goods kind (goods `Towar`, packaging `Opakowanie`) and per
// operation (price change `ZmianaCenTowarów`, deletion `UsuwanieTowarów`), and the limits on PLU numbers, bar
// codes, names and prices.
#pragma once

#include "framework/currency/currency.h"
#include "platform/os/wintypes.h"
#include "platform/xml/document.h"

#include <string>

// Goods field word: one bit per goods field (the same bits are the field flags of a goods record).
inline constexpr DWORD kFieldTyp = 0x1;
inline constexpr DWORD kFieldKodPLU = 0x2;
inline constexpr DWORD kFieldKodOpakowania = 0x4;
inline constexpr DWORD kFieldKodKreskowy = 0x8;
inline constexpr DWORD kFieldNazwa = 0x10;
inline constexpr DWORD kFieldCena = 0x20;
inline constexpr DWORD kFieldCenaOtwarta = 0x40;
inline constexpr DWORD kFieldVAT = 0x80;
inline constexpr DWORD kFieldGrupa = 0x100;
inline constexpr DWORD kFieldSymbol = 0x200;
inline constexpr DWORD kFieldJednostkaMiary = 0x400;
inline constexpr DWORD kFieldWlasne = 0x800;
inline constexpr DWORD kFieldDodatkoweKodyKreskowe = 0x1000;
inline constexpr DWORD kFieldDoWazenia = 0x2000;
inline constexpr DWORD kFieldOpis = 0x4000;
inline constexpr DWORD kFieldOkresWaznosci = 0x8000;
inline constexpr DWORD kFieldUwagi = 0x10000;
inline constexpr DWORD kFieldDataWaznosci = 0x20000;
inline constexpr DWORD kFieldSWW = 0x40000;
inline constexpr DWORD kFieldPKWiU = 0x80000;

// Goods kinds: 4 packaging; every other kind (1 goods) uses the goods rules.
inline constexpr LONG kGoodsKindTowar = 1;
inline constexpr LONG kGoodsKindOpakowanie = 4;

// Operation codes that select an operation's field word (besides the capability bits 0x20 and 0x40).
inline constexpr LONG kOperationZmianaCen = 0x104;
inline constexpr LONG kOperationUsuwanie = 0x102;

// The rules of one goods kind. Defaults are the values before reading and whenever an attribute or its
// element is missing.
struct CRegulyTowaruRecord {
    DWORD polaPrzesylania = 0;      // fields sent by PrzesyłanieTowarów and every other operation
    DWORD polaZmianyCen = 0;        // fields sent by ZmianaCenTowarów (goods record only)
    DWORD polaUsuwania = 0;         // fields sent by UsuwanieTowarów (goods record only)
    bool identOpakowan = false;     // packaging identified by its own code choice (goods record only)
    LONG dlugoscNazwy = 0;          // longest name; 0 no limit
    std::string dozwoloneZnaki;     // the only characters a name may contain; empty no rule
    std::string zakazaneZnaki;      // characters a name may not contain; empty no rule
    LONG kodPLUMin = 0;             // lowest PLU number
    LONG kodPLUMax = 0;             // highest PLU number; 0 no upper limit
    bool kodPLUTylkoIdent = false;  // PLU handled only when the kind is identified by PLU
    LONG dlugoscKodKreskowy = 0;    // longest bar code; 0 no limit
    bool kodKreskowyZera = true;    // a bar code may begin with "0"
    bool kodKreskowyNumeryczny = false;
    bool kodKreskowyTylkoIdent = false;
    bool cenaZerowa = true;         // a price of 0 is accepted
    CUfCurrency cenaMax;            // highest price; 0 no limit
    LONG okresWaznosciMax = 0;      // longest shelf life in days; 0 no limit
    LONG wlasneMax = 0;             // highest number an own field may start with; 0 no limit

    // Back to the defaults, keeping the texts (the numbers and flags only).
    void resetNumbers();
    bool operator==(const CRegulyTowaruRecord& other) const;
};

// The rules of one goods kind as an object: the record and the current field word (the field word of the
// operation selected last; right after reading, the sending fields as the descriptor listed them).
class CRegulyTowaru {
public:
    CRegulyTowaru() = default;
    virtual ~CRegulyTowaru() = default;
    CRegulyTowaru(const CRegulyTowaru&) = default;
    CRegulyTowaru& operator=(const CRegulyTowaru&) = default;

    virtual DWORD PolaPrzesylania() const { return record_.polaPrzesylania; }
    // Price-change fields for 0x20 and 0x104, deletion fields for 0x40 and 0x102, else the sending fields.
    virtual DWORD PolaOperacji(LONG operation) const;
    virtual DWORD PolaZmianyCen() const { return record_.polaZmianyCen; }
    virtual DWORD PolaUsuwania() const { return record_.polaUsuwania; }
    virtual bool IdentOpakowan() const { return record_.identOpakowan; }
    virtual bool CzyKodPLU() const { return (current_ & kFieldKodPLU) != 0; }
    virtual bool CzyZakresKodPLU() const { return record_.kodPLUMin != 0 || record_.kodPLUMax != 0; }
    virtual LONG Stala6() const { return 6; }
    virtual LONG KodPLUMin() const { return record_.kodPLUMin; }
    virtual LONG KodPLUMax() const { return record_.kodPLUMax; }
    virtual bool FalszKodPLU() const { return false; }
    virtual bool KodPLUTylkoIdent() const { return record_.kodPLUTylkoIdent; }
    virtual bool CzyKodKreskowy() const { return (current_ & kFieldKodKreskowy) != 0; }
    virtual bool CzyDlugoscKodKreskowy() const { return record_.dlugoscKodKreskowy > 0; }
    virtual LONG DlugoscKodKreskowy() const { return record_.dlugoscKodKreskowy; }
    virtual bool KodKreskowyZera() const { return record_.kodKreskowyZera; }
    virtual bool KodKreskowyNumeryczny() const { return record_.kodKreskowyNumeryczny; }
    virtual bool KodKreskowyTylkoIdent() const { return record_.kodKreskowyTylkoIdent; }
    virtual bool CzyKodOpakowania() const { return (current_ & kFieldKodOpakowania) != 0; }
    virtual bool FalszKodOpakowania() const { return false; }
    virtual LONG Stala20() const { return 20; }
    virtual bool FalszKodOpakowania2() const { return false; }
    virtual bool CzyNazwa() const { return (current_ & kFieldNazwa) != 0; }
    virtual bool CzyDlugoscNazwy() const { return record_.dlugoscNazwy > 0; }
    virtual LONG DlugoscNazwy() const { return record_.dlugoscNazwy; }
    // The character sets as texts; null when empty.
    virtual const char* ZakazaneZnaki() const;
    virtual const char* DozwoloneZnaki() const;
    virtual bool CenaZerowa() const { return record_.cenaZerowa; }
    virtual void CenaMax(CY& maximum) const { maximum = record_.cenaMax.GetCurrency(); }
    virtual bool CzyVAT() const { return (current_ & kFieldVAT) != 0; }
    virtual bool CzyVAT2() const { return CzyVAT(); }
    virtual bool CzyGrupa() const { return (current_ & kFieldGrupa) != 0; }
    virtual bool CzyGrupa2() const { return CzyGrupa(); }
    // Selects the field word of an operation as the current one; returns it.
    virtual DWORD UstawOperacje(LONG operation);

    // The bounds a device's fixed-width fields set (0: none).
    LONG OkresWaznosciMax() const { return record_.okresWaznosciMax; }
    LONG WlasneMax() const { return record_.wlasneMax; }

    // The current field word, the record, and replacing both (CRegulyModelu).
    DWORD BiezacePola() const { return current_; }
    const CRegulyTowaruRecord& Rekord() const { return record_; }
    CRegulyTowaruRecord& Rekord() { return record_; }
    void Zapisz(const CRegulyTowaruRecord& record);

private:
    CRegulyTowaruRecord record_;
    DWORD current_ = 0;
};

// The goods rules of a model: goods first, packaging second.
class CRegulyModelu {
public:
    virtual ~CRegulyModelu() = default;

    // Copy a record into the goods or packaging rules and make its sending fields the current word.
    virtual void ZapiszTowar(const CRegulyTowaruRecord& record) { towar_.Zapisz(record); }
    virtual void ZapiszOpakowanie(const CRegulyTowaruRecord& record) { opakowanie_.Zapisz(record); }
    // Completes the operation words of the goods and whatever the packaging does not state from the goods.
    virtual void Uzupelnij();

    CRegulyTowaru& Towar() { return towar_; }
    CRegulyTowaru& Opakowanie() { return opakowanie_; }
    const CRegulyTowaru& Towar() const { return towar_; }
    const CRegulyTowaru& Opakowanie() const { return opakowanie_; }

private:
    CRegulyTowaru towar_;
    CRegulyTowaru opakowanie_;
};

// The field word with the only-as-identifier fields removed: KodPLU when the PLU is only an identifier and the
// goods kind is not identified by PLU, KodKreskowy likewise for bar codes (`identification` 1, 2 or 4).
DWORD polaDlaIdentyfikacji(const CRegulyTowaru& rules, DWORD fields, DWORD identification);

// Readers on a `Model` node. Each answers 0 and writes nothing for a node not named exactly "Model";
// otherwise it sets its outputs to the defaults, reads the attributes present, and answers 1. A value that
// cannot be converted raises a _com_error. `element` / `goodsKindName` is "Towar" or "Opakowanie" (the field
// word also reads "ZmianaCenTowarów" and "UsuwanieTowarów", whose shelf-life element is "OkresWazności").
int ModelPolaTowaru(const dob::xml::Node& model, const std::string& element, DWORD& fields);
int ModelRegulyKodPLU(const dob::xml::Node& model, const std::string& goodsKindName, LONG& minimum, LONG& maximum,
                      bool& onlyIdentifier);
int ModelRegulyKodKreskowy(const dob::xml::Node& model, const std::string& goodsKindName, LONG& length,
                           bool& leadingZero, bool& numeric, bool& onlyIdentifier);
int ModelRegulyNazwa(const dob::xml::Node& model, const std::string& goodsKindName, LONG& length,
                     std::string& forbidden, std::string& allowed);
int ModelRegulyCena(const dob::xml::Node& model, const std::string& goodsKindName, bool& zeroAllowed,
                    CUfCurrency& maximum);
// The `max` of `OkresWażności` (days) and of `Własne` (the number an own field starts with); 0 when not given.
int ModelRegulyLiczb(const dob::xml::Node& model, const std::string& goodsKindName, LONG& shelfLifeMaximum,
                     LONG& ownMaximum);
// Fiscal printers: the sending fields from `Dokument`/`Pozycja` (Typ 0x1, Nazwa 0x10, VAT 0x80, JednostkaMiary
// 0x400); nothing else of the record changes.
int ModelRegulyPozycji(const dob::xml::Node& model, CRegulyTowaruRecord& record);

namespace dob::descriptor {
// Element names of the price-change and deletion field lists (code page 1250).
const std::string& zmianaCenElement();
const std::string& usuwanieElement();
}  // namespace dob::descriptor
