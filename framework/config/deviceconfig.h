// What every driver's configuration answers alike, whatever its device: the configuration's identity in the host,
// its line and folders, the dialogs' switches, the VAT set and the save scope. The universal drivers'
// configuration (CConfigUF, configuf.h) and the direct printer's build on it.
#pragma once

#include <cstdint>
#include <string>

#include "framework/config/propertyarray.h"

class CConfigUrzadzenia {
 public:
  virtual ~CConfigUrzadzenia() = default;

  // Sets the changed flag; answers the flag held before.
  virtual bool UstawZmiane(bool changed) = 0;
  virtual bool CzyZmiana() = 0;
  virtual int32_t IdDobUF() = 0;
  virtual std::string& Nazwa() = 0;
  // Model name and producer, '|' between them.
  virtual std::string& UF() = 0;
  virtual std::string& Komputer() = 0;
  // The line's name.
  virtual std::string& Medium() = 0;
  virtual bool& DostepnePrzezSiec() = 0;
  virtual bool CzyBinarnyZapisTransmisji() = 0;
  virtual bool CzyPolaczenieSieciowe() = 0;
  virtual std::string KatalogDanych() = 0;
  virtual std::string KatalogDanychPodmiotu() = 0;
  virtual std::string KatalogSterownika() = 0;
  virtual std::string HelpFileName() = 0;
  virtual std::string ReservedText() = 0;

  virtual bool CzyIdentOpakowan() = 0;
  virtual bool CzyImportTowarow() = 0;

  virtual CPropertySet& ZbiorVAT() = 0;
  virtual bool WyswietlanieDialogow() = 0;
  virtual bool BlokadaEdycji() = 0;
  // Sets the save scope; answers the scope held before.
  virtual int32_t UstawZakresZapisu(int32_t flags) = 0;
  virtual int32_t ZakresZapisu() = 0;
};
