// CModeleUni: the installed models of one driver, read from its registry key's `ModeleUni`, and the lookup
// that makes the descriptor object of the model a host configuration names.
#pragma once

#include "framework/schemas/aboutdrvdata.h"
#include "framework/descriptor/installedmodel.h"
#include "framework/descriptor/ziverarero.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

class CModeleUni {
public:
    CModeleUni() = default;
    virtual ~CModeleUni() = default;

    // Loads the list from the registry (replacing the entries); true when it holds at least one entry. False,
    // the list as it was, without a card CLSID string, without `ModeleUni`, with an empty one or on a registry
    // failure. Models are kept in the registry's order; an empty value data becomes the built-in descriptor's
    // res:// URL (resource 5010 of the configuration library).
    virtual bool Wczytaj();
    // Destroys the entries.
    virtual void Zwolnij();
    // Copies the driver's about-data record (device kind and string ids).
    virtual void UstawDane(const CAboutDrvDataUni& about) { about_ = about; }

    // The descriptor object of the first entry whose model name and driver producer equal the arguments
    // exactly (bytes, letter case included), which becomes the current entry; null when none matches.
    std::unique_ptr<CZiverareroXml> Znajdz(const std::string& modelName, const std::string& driverProducer);
    // A new, unloaded descriptor object for the current entry; null when there is none.
    std::unique_ptr<CZiverareroXml> UtworzOpis() const;

    // The descriptor object of the first entry whose model id (IdUF, from 1) equals `id`, which becomes the
    // current entry; null, with the position past the last entry, when none has it.
    std::unique_ptr<CZiverareroXml> findModelById(LONG id);
    // Moves the current entry (the count or more: none; a negative position counts as none too).
    void UstawBiezacy(LONG position) { current_ = position < 0 ? Liczba() : std::min(position, Liczba()); }

    const CAboutDrvDataUni& Dane() const { return about_; }
    const std::vector<InstalledModel>& Wpisy() const { return entries_; }
    LONG Liczba() const { return static_cast<LONG>(entries_.size()); }
    // Position (from 0) of the current entry; the count when there is none.
    LONG Biezacy() const { return current_; }

private:
    LONG current_ = 0;
    CAboutDrvDataUni about_{};
    std::vector<InstalledModel> entries_;
};
