// Driver descriptors (Vazededovu documents, schema resource 5001): loading, the lookup of a driver and model,
// and the queries on a `Model` node: capability word, special functions, configuration operations, document
// field words, goods identification, mappings; the table of operation names.
//
// Lookups take their values (device-kind word, producer, model name) as XPath variables, never as query text:
// a value matches itself and nothing else, whatever quotes or operators it holds.
//
// Failures: the lookups and ModelOperacje, ModelOperacjeKonfiguracji and ModelMapowanie catch failures of the
// XML engine, hand them to XmlLoadFinish (the framework's last error) and answer 0. ModelFunkcjeSpecjalne,
// ModelPolaNaglowka, ModelPolaPozycji, ModelIdentTowaru and ModelIdentyfikacja let them reach the caller as a
// _com_error. Every model query answers 0 and leaves its outputs alone for a node not named exactly "Model"
// (a descriptor whose elements carry a prefix thus gives no capabilities).
#pragma once

#include "platform/com/hresult.h"
#include "platform/os/wintypes.h"
#include "platform/xml/document.h"

#include <cstdint>
#include <string>
#include <vector>

// Error codes the descriptor leaves in the framework's last error.
inline constexpr std::uint32_t kNoInstalledDriverCode = 0x8000003Cu;   // string 5060
inline constexpr std::uint32_t kNoDescriptorFileCode = 0x8000003Du;    // string 5061
inline constexpr std::uint32_t kNoDriverForModelCode = 0x80000040u;    // "Brak sterownika %s do %s \"%s\""

// Capability word: operations of a model (ModelOperacje) ...
inline constexpr DWORD kOpSprawdzeniePolaczenia = 0x1;
inline constexpr DWORD kOpPrzesylanieTowarow = 0x10;
inline constexpr DWORD kOpZmianaCenTowarow = 0x20;
inline constexpr DWORD kOpUsuwanieTowarow = 0x40;
inline constexpr DWORD kOpImportTowarow = 0x80;
inline constexpr DWORD kOpSprawdzenieDanychTowarow = 0x100;
inline constexpr DWORD kOpDodatkoweKodyKreskowe = 0x200;
inline constexpr DWORD kOpOdbiorSprzedazy = 0x1000;
inline constexpr DWORD kOpOdbiorSprzedazyUsuwanie = 0x2000;
inline constexpr DWORD kOpWydrukFiskalny = 0x4000;
inline constexpr DWORD kOpRaportFiskalny = 0x10000;
// ... and its special functions (ModelFunkcjeSpecjalne).
inline constexpr DWORD kFnUsuwanieSprzedazy = 0x100000;
inline constexpr DWORD kFnUsuwanieWszystkichTowarow = 0x200000;
inline constexpr DWORD kFnOtwieranieSzuflady = 0x400000;
inline constexpr DWORD kFnSprawdzenieDatyICzasu = 0x800000;
inline constexpr DWORD kFnSynchronizacjaDatyICzasu = 0x1000000;
inline constexpr DWORD kFnRaportOkresowyPelny = 0x2000000;
inline constexpr DWORD kFnRaportOkresowySkrocony = 0x4000000;

// Configuration-operation word (ModelOperacjeKonfiguracji).
inline constexpr DWORD kConfigOpSprawdzeniePolaczenia = 0x4000;
inline constexpr DWORD kConfigOpKonfiguracja = 0x8000;

// Mapping flags (ModelMapowanie): "Ceny", "VAT", "Grupy", "Jednostki miar", "Własne".
inline constexpr int kMappingCeny = 4;
inline constexpr int kMappingVAT = 8;
inline constexpr int kMappingGrupy = 16;
inline constexpr int kMappingJednostki = 32;
inline constexpr int kMappingWlasne = 64;

// Goods identification values (one byte per goods kind: low byte goods, high byte packaging).
inline constexpr DWORD kIdentKodPLU = 1;
inline constexpr DWORD kIdentKodKreskowy = 2;
inline constexpr DWORD kIdentNazwa = 4;

namespace dob::descriptor {

// One device position of a mapping: its id and name (code page 1250).
struct MappingPosition {
    LONG id = -1;
    std::string name;
    bool operator==(const MappingPosition&) const = default;
};

// The device positions a mapping offers, in order. Sized once; a write outside the size is refused.
class MappingPositions {
public:
    // Makes `count` positions {-1, empty}; false when positions exist or the count is 0.
    bool create(std::size_t count);
    // Stores a position; false when the index is outside.
    bool set(LONG index, LONG id, std::string name);
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    // {-1, empty} outside.
    MappingPosition at(LONG index) const;
    const std::vector<MappingPosition>& items() const { return items_; }

private:
    std::vector<MappingPosition> items_;
};

// The schema resource and namespace of descriptors.
int descriptorSchemaId();
const std::string& descriptorNamespace();

// Loads a descriptor (file path or res:// URL) validated against the schema; S_OK or the loader's failure.
HRESULT loadDescriptor(dob::xml::Document& document, const std::string& pathOrUrl);

}  // namespace dob::descriptor

// Finds the first `Model` named `modelName` of a `Sterownik` of the device kind (and of `driverProducer`,
// unless it is empty). 1 with both nodes, else 0: without a `Vazededovu` root nothing is set; a model not
// found sets the last error "Brak sterownika %s do %s \"%s\"" and 0x80000040.
int findModelNode(const dob::xml::Document& document, dob::xml::Node& driver, dob::xml::Node& model,
                  LONG deviceKind, const std::string& modelName, const std::string& driverProducer);
// Every `Model` of every driver of the kind (and producer unless empty), in document order. 1, or 0 without
// a `Vazededovu` root.
int selectDriverModels(const dob::xml::Document& document, std::vector<dob::xml::Node>& models, LONG deviceKind,
                       const std::string& driverProducer);
// Loads a descriptor file (or the configuration library's XML resource `resourceId` for the device kind) and
// selects its models as selectDriverModels does; 0 when loading fails.
int loadSpecModels(const std::string& path, std::vector<dob::xml::Node>& models, LONG deviceKind,
                   const std::string& driverProducer);
int loadBuiltinModels(int resourceId, std::vector<dob::xml::Node>& models, LONG deviceKind,
                      const std::string& driverProducer);
// The model's `Nazwa`, and the `Producent` of the `Sterownik` that holds the model; false when absent.
bool modelNazwa(const dob::xml::Node& model, std::string& name);
bool driverProducent(const dob::xml::Node& model, std::string& producer);

// Operation bits of the capability word (0x1 to 0x10000); 0 without `Operacje`.
int ModelOperacje(const dob::xml::Node& model, DWORD& word);
// Special-function bits allowed for the device kind, and how many were found.
int ModelFunkcjeSpecjalne(const dob::xml::Node& model, DWORD& word, LONG& count, LONG deviceKind);
// Configuration-operation word: 0x4000 `SprawdzeniePołączenia`, 0x8000 `Konfiguracja`.
int ModelOperacjeKonfiguracji(const dob::xml::Node& model, DWORD& word);
// Document field words of `Dokument`/`Nagłówek` and `Dokument`/`Pozycja`.
int ModelPolaNaglowka(const dob::xml::Node& model, DWORD& word);
int ModelPolaPozycji(const dob::xml::Node& model, DWORD& word);
// 1, 2 or 4 when `Towary`/<goodsKindName>/@<attributeName> is "KodPLU", "KodKreskowy" or "Nazwa", else 0.
DWORD ModelIdentTowaru(const dob::xml::Node& model, const std::string& goodsKindName,
                       const std::string& attributeName);
// Goods identification word (`Towar`/@ident low byte, `Opakowanie`/@ident high byte) and the second word
// from @ident2.
int ModelIdentyfikacja(const dob::xml::Node& model, DWORD& word, DWORD& secondWord);
// Fills the positions of the mapping of a flag (4, 8, 16, 32, 64); 0 for another flag, a model without that
// mapping, or one that yields no positions.
int ModelMapowanie(const dob::xml::Node& model, dob::descriptor::MappingPositions& positions, int flag);

// The operation name of an operation code (and, for 0x402, of the special function's number). 1 with the
// name, or 0 with `name` untouched.
int NazwaOperacji(LONG operationCode, LONG specialFunction, std::string& name);
// The element name of a goods identification value: the first of the bits 1, 2, 4 gives "KodPLU",
// "KodKreskowy" or "Nazwa"; none leaves `name` untouched. Returns `name`.
std::string& IdentyfikatorNazwa(DWORD identification, std::string& name);
