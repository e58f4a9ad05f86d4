// What the scale server's process tests share: a scale descriptor file with the test plug-in's model
// ("devbase TEST", with the goods rules and mappings of the Dataprocess DSP-585) and a host in this process that
// drives the spawned scale server with it installed (hostfixture.h).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/codepage.h"
#include "registerserver/server/tests/hostfixture.h"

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

// The scale server registered, with the test plug-in's scale model installed from its descriptor file.
class ScaleHostTest : public regservertest::HostTest {
 protected:
  ScaleHostTest() : HostTest(DOB_SCALESERVER, CLSID_DodAZ) {}

  void SetUp() override {
    HostTest::SetUp();
    const auto descriptor = writeTestScaleDescriptor(regservertest::privateFolder());
    ASSERT_EQ(regservertest::runProgram(DOB_SCALESERVER, {"-install", descriptor.string()}), 0);
  }
};

}  // namespace scaleservertest
