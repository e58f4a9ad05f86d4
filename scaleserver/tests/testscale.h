// A scale descriptor file with the test plug-in's model ("devbase TEST", with the goods rules and mappings of
// the Dataprocess DSP-585), for the tests that install it into the scale server's registry. The test program
// names the staged device program's folder with DOB_UNI_STAGE_DIR.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/codepage.h"

namespace scaleservertest {

// The model of the test plug-in as a label scale; the device program is the staged one.
inline std::filesystem::path writeTestScaleDescriptor(const std::filesystem::path& folder) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
      "<Vazededovu xmlns=\"http://www.dobmar.pl/UF/Vazededovu.xsd\" wersja=\"1.0\">\n"
      "<Sterownik typ=\"Waga etykietująca\"><Nazwa>devbase</Nazwa><Producent>Dobmar</Producent><Wersja>1</Wersja>"
      "<PlikExe>" DOB_UNI_STAGE_DIR "/devbase.exe</PlikExe><Modele>\n"
      "<Model id=\"devbase_TEST\"><Nazwa>devbase TEST</Nazwa><Producent>Dobmar</Producent>\n"
      "<Operacje><Konfiguracja/><SprawdzeniePołączenia/><PrzesyłanieTowarów/><UsuwanieTowarów/><ImportTowarów/>"
      "<SprawdzenieDanychTowarów/><UsuwanieWszystkichTowarów/></Operacje>\n"
      "<Konfiguracja><Mapowanie rodzaj=\"Ceny\"><Pozycja><Id>1</Id><Nazwa>Cena podstawowa</Nazwa></Pozycja>"
      "</Mapowanie><Mapowanie rodzaj=\"Grupy\" liczbaPozycji=\"10\" pierwszyId=\"1\"/>"
      "<Mapowanie rodzaj=\"Jednostki miar\"><Pozycja><Id>0</Id><Nazwa>kg</Nazwa></Pozycja>"
      "<Pozycja><Id>1</Id><Nazwa>100g</Nazwa></Pozycja><Pozycja><Id>2</Id><Nazwa>szt.</Nazwa></Pozycja>"
      "</Mapowanie></Konfiguracja>\n"
      "<Towary rozdzielnośćKodówPLU=\"false\"><Towar ident=\"KodPLU\"><KodPLU min=\"1\" max=\"9999999\"/>"
      "<KodKreskowy długość=\"7\" zera=\"1\" numeryczny=\"1\"/><Nazwa długość=\"20\"/>"
      "<Cena zerowa=\"false\" max=\"9999.99\"/><CenaOtwarta/><Grupa/><JednostkaMiary/><DoWażenia/></Towar>"
      "<UsuwanieTowarów><KodPLU/></UsuwanieTowarów></Towary>\n"
      "</Model></Modele></Sterownik></Vazededovu>\n";
  const std::filesystem::path path = folder / "waga testowa.xml";
  std::ofstream(path, std::ios::binary) << dob::text::utf8ToCp1250(xml);
  return path;
}

}  // namespace scaleservertest
