// A driver descriptor of the tests' own (not the configuration library's built-in one, which changes with
// the device plug-ins): one cash-register driver "Dobmar" with the models "Elzab" and "POSNET Thermal".
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/codepage.h"

namespace dob::config::testing {

// The descriptor is kept here as UTF-8 text, but its XML prolog declares windows-1250, so it has
// to be converted before it is written out. The first model has a full configuration: several
// mappings listed position by position, one mapping given only by attributes, and limits for
// product fields. The second model lists a single operation and has no configuration, so tests can
// cover both a detailed model and a bare one.
inline constexpr const char* kDescriptorUtf8 = R"(<?xml version="1.0" encoding="windows-1250"?>
<Vazededovu xmlns="http://www.dobmar.pl/UF/Vazededovu.xsd" wersja="1.0">
  <Sterownik typ="Kasa fiskalna">
    <Nazwa>devbase</Nazwa>
    <Producent>Dobmar</Producent>
    <Wersja>1</Wersja>
    <PlikExe>devbase.exe</PlikExe>
    <WWW>http://www.dobmar.pl</WWW>
    <Link></Link>
    <Modele>
    <Model id="devbase_Elzab">
      <Nazwa>Elzab</Nazwa>
      <Producent>ELZAB</Producent>
      <Operacje>
        <Konfiguracja/>
        <SprawdzeniePołączenia/>
        <PrzesyłanieTowarów/>
        <ZmianaCenTowarów/>
        <UsuwanieTowarów/>
        <ImportTowarów/>
      </Operacje>
      <Konfiguracja>
        <Mapowanie rodzaj="Ceny">
          <Pozycja><Id>1</Id><Nazwa>Cena podstawowa</Nazwa></Pozycja>
        </Mapowanie>
        <Mapowanie rodzaj="VAT">
          <Pozycja><Id>0</Id><Nazwa>PTU A</Nazwa></Pozycja>
          <Pozycja><Id>1</Id><Nazwa>PTU B</Nazwa></Pozycja>
          <Pozycja><Id>2</Id><Nazwa>PTU C</Nazwa></Pozycja>
          <Pozycja><Id>3</Id><Nazwa>PTU D</Nazwa></Pozycja>
          <Pozycja><Id>4</Id><Nazwa>PTU E</Nazwa></Pozycja>
          <Pozycja><Id>5</Id><Nazwa>PTU F</Nazwa></Pozycja>
          <Pozycja><Id>6</Id><Nazwa>PTU G</Nazwa></Pozycja>
        </Mapowanie>
        <Mapowanie rodzaj="Grupy" liczbaPozycji="99" pierwszyId="1"/>
        <Mapowanie rodzaj="Jednostki miar">
          <Pozycja><Id>0</Id><Nazwa>szt.</Nazwa></Pozycja>
          <Pozycja><Id>1</Id><Nazwa>kg</Nazwa></Pozycja>
          <Pozycja><Id>2</Id><Nazwa>l</Nazwa></Pozycja>
          <Pozycja><Id>3</Id><Nazwa>m</Nazwa></Pozycja>
        </Mapowanie>
      </Konfiguracja>
      <Towary>
        <Towar ident="KodPLU">
          <Typ/>
          <KodPLU min="1" max="99999"/>
          <Nazwa długość="19"/>
          <Cena zerowa="0" max="99999.99"/>
          <VAT/>
        </Towar>
        <Opakowanie ident="KodPLU">
          <Typ/>
          <KodPLU min="1" max="99999"/>
          <Nazwa długość="19"/>
        </Opakowanie>
        <ZmianaCenTowarów>
          <KodPLU/>
          <Cena/>
        </ZmianaCenTowarów>
        <UsuwanieTowarów>
          <KodPLU/>
        </UsuwanieTowarów>
      </Towary>
    </Model>
    <Model id="devbase_POSNET">
      <Nazwa>POSNET Thermal</Nazwa>
      <Producent>POSNET</Producent>
      <Operacje>
        <PrzesyłanieTowarów/>
      </Operacje>
    </Model>
    </Modele>
  </Sterownik>
</Vazededovu>
)";

// Writes the descriptor (code page 1250) into the folder; returns its path.
inline std::string writeDescriptor(const std::filesystem::path& folder) {
  // The file name is fixed, so writing twice into the same folder overwrites the earlier
  // descriptor.
  const std::filesystem::path path = folder / "opis.xml";
  // Converting to code page 1250 makes the bytes match the encoding the prolog declares, and
  // binary mode keeps the literal's line endings unchanged. The temporary stream is destroyed at
  // the end of this statement, which flushes and closes the file before its path is returned.
  std::ofstream(path, std::ios::binary) << dob::text::utf8ToCp1250(kDescriptorUtf8);
  // Returned as a narrow string because the registry tests store this path as a string value.
  return path.string();
}

}  // namespace dob::config::testing
