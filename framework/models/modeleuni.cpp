/*
 * Loads the ModeleUni values of the driver described by about_ into an in-memory list and looks
 * entries up by model name and producer, or by their 1-based index. Wczytaj must succeed before
 * any lookup. Each lookup moves current_ to the match, and UtworzOpis builds the descriptor object
 * for the entry at current_.
 */
#include "framework/models/modeleuni.h"

#include "framework/schemas/namespaces.h"
#include "framework/models/registrykey.h"
#include "framework/util/xmlload.h"
#include "platform/os/resources.h"

bool CModeleUni::Wczytaj() {
    const std::string clsid = dob::os::resourceString(about_.idsAboutCLSID);
    if (clsid.empty()) return false;
    // Only the low byte of deviceKind is used; for example, 0x0103 gives 3.
    const LONG deviceKind = about_.deviceKind & 0xFF;
    CKluczeModeli keys;
    keys.UstawRodzaj(deviceKind);
    if (!keys.WartosciModeleUni(clsid) || keys.LiczbaWartosci() == 0) return false;

    const DWORD count = keys.LiczbaWartosci();
    std::string builtin;
    ResUrl(dob::schemas::kBuiltinDescriptorId, builtin, deviceKind);
    std::vector<InstalledModel> entries;
    entries.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        InstalledModel entry{static_cast<LONG>(i + 1), deviceKind, keys.NazwaModelu(), keys.Producent(),
                             keys.Zrodlo()};
        // An entry with empty data belongs to the built-in descriptor, so it takes that
        // descriptor's resource URL.
        if (entry.source.empty()) entry.source = builtin;
        entries.push_back(std::move(entry));
        // A value that cannot be read leaves empty texts for its entry.
        if (!keys.Nastepna() && keys.Koniec()) break;
    }
    entries_ = std::move(entries);
    current_ = 0;
    return true;
}

void CModeleUni::Zwolnij() {
    entries_.clear();
    current_ = 0;
}

std::unique_ptr<CZiverareroXml> CModeleUni::Znajdz(const std::string& modelName, const std::string& driverProducer) {
    // When nothing matches, current_ is left at Liczba(), so a later UtworzOpis answers nullptr.
    for (current_ = 0; current_ < Liczba(); ++current_) {
        const InstalledModel& entry = entries_[static_cast<std::size_t>(current_)];
        if (entry.modelName == modelName && entry.driverProducer == driverProducer) return UtworzOpis();
    }
    return nullptr;
}

std::unique_ptr<CZiverareroXml> CModeleUni::findModelById(LONG id) {
    for (current_ = 0; current_ < Liczba(); ++current_) {
        if (entries_[static_cast<std::size_t>(current_)].index == id) return UtworzOpis();
    }
    return nullptr;
}

std::unique_ptr<CZiverareroXml> CModeleUni::UtworzOpis() const {
    if (current_ < 0 || current_ >= Liczba()) return nullptr;
    return std::make_unique<CZiverareroXml>(entries_[static_cast<std::size_t>(current_)]);
}
