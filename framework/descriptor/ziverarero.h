// CZiverareroXml: what the driver needs of one installed model, read from its driver descriptor (a descriptor
// file or the configuration library's built-in descriptor) on first use and kept.
//
// The object is made for one entry of the installed-model list (CModeleUni::UtworzOpis) and keeps its own copy
// of the entry, so that reloading or freeing the list never leaves it pointing at a freed entry. Each query reads its group (driver information with the capability word,
// goods identification, goods rules, document field words) when it is not read yet, then answers the cached
// value whether or not reading succeeded. A group whose reading kept nothing is read again on the next use.
// A failed load leaves the framework's last error set and is tried again by the next query.
//
// Failures of the XML engine inside the special-function, identification, document-field and goods-rule reads
// leave the object as a _com_error.
#pragma once

#include "framework/descriptor/descriptorxml.h"
#include "framework/descriptor/goodsrules.h"
#include "framework/descriptor/installedmodel.h"
#include "platform/xml/document.h"

#include <functional>
#include <string>

class CZiverareroXml {
public:
    // Takes the device positions of a one-list mapping; answers whether the mapping took them.
    using MappingLoader = std::function<bool(const dob::descriptor::MappingPositions& positions)>;
    // Takes the device positions and a second, empty list (the group mapping).
    using GroupMappingLoader = std::function<bool(const dob::descriptor::MappingPositions& positions,
                                                  const dob::descriptor::MappingPositions& second)>;

    explicit CZiverareroXml(const InstalledModel& entry);
    virtual ~CZiverareroXml();
    CZiverareroXml(const CZiverareroXml&) = delete;
    CZiverareroXml& operator=(const CZiverareroXml&) = delete;

    // Loads the document with its `Sterownik` and `Model` nodes; true when they are held.
    bool Wczytaj();
    bool CzyWczytany() { return Wczytaj(); }
    // Reads the driver information, the model's id, parameter and producer and the capability word.
    bool WczytajInfo();

    const InstalledModel& Model() const { return entry_; }
    std::string ProducentModelu();
    std::string IdModelu();
    std::string ParametrModelu();
    // The device program: `PlikExe`, beside the descriptor file when it names no folder.
    std::string PlikExe();
    std::string NazwaSterownika();
    std::string ProducentSterownika();
    std::string WersjaSterownika();
    std::string WWW();
    std::string Link();
    DWORD Operacje();
    // `Towary`/@rozdzielnośćKodówPLU: 1 when packaging has PLU numbers of its own.
    LONG RozdzielnoscKodowPLU();

    // Goods identification: the high byte for goods kind 4 (packaging), the low byte for any other kind.
    BYTE Identyfikator(LONG goodsKind);
    BYTE Identyfikator2(LONG goodsKind);
    DWORD IdentyfikacjaTowaru();
    // Read on every call; 0 when the descriptor does not load.
    DWORD OperacjeKonfiguracji();

    bool WczytajPolaDokumentu();
    void PolaDokumentu(DWORD& header, DWORD& item);

    bool WczytajRegulyRodzaju(const std::string& goodsKindName, CRegulyTowaruRecord& record);
    bool WczytajReguly();
    CRegulyTowaru& RegulyTowaru();
    CRegulyTowaru& RegulyOpakowania();
    CRegulyTowaru& RegulyRodzaju(LONG goodsKind);

    // Fills a mapping from the descriptor's `Mapowanie` of the flag; false without touching the mapping when
    // the descriptor does not load or has no such mapping, else the loader's answer.
    bool WczytajMapowanie(const MappingLoader& load, int flag);
    bool WczytajMapowanieGrup(const GroupMappingLoader& load, int flag);

private:
    void WczytajIdentyfikacje();

    const InstalledModel entry_;
    std::string producentModelu_;
    std::string idModelu_;
    std::string parametrModelu_;
    DWORD operacje_ = 0;
    LONG rozdzielnoscKodowPLU_ = 0;
    std::string nazwaSterownika_;
    std::string producentSterownika_;
    std::string wersjaSterownika_;
    std::string www_;
    std::string link_;
    std::string plikExe_;
    DWORD identyfikacja_ = 0;
    DWORD identyfikacja2_ = 0;
    CRegulyModelu reguly_;
    DWORD polaNaglowka_ = 0;
    DWORD polaPozycji_ = 0;
    dob::xml::Document document_;
    dob::xml::Node sterownik_;
    dob::xml::Node model_;
};
