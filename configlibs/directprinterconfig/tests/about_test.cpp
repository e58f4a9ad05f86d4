// The about data of the direct printer's configuration library.
#include <gtest/gtest.h>

#include <cstring>

#include "configlibs/directprinterconfig/configthermal.h"
#include "platform/os/files.h"
#include "platform/os/resources.h"

namespace {

using namespace thermal;

// Resolves through the resource chain, so ids give their library strings only after InitThermalCfg
// has run.
std::string text(unsigned id) { return dob::os::resourceString(id); }

// Checks the about data before, during and after Wczytaj, plus every model's fields and lookups.
TEST(ThermalAbout, TheFourModelsAndTheDriversStrings) {
  CAboutThermal about;
  EXPECT_EQ(about.Dane(), nullptr);
  about.Wczytaj();
  const ThermalAboutRecord* data = about.Dane();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(text(data->idsDriverCLSID), "{A9DC91A3-CDFE-11d5-ACB0-0000E8ECB447}");
  EXPECT_EQ(text(data->idsDialogCLSID), "{A9DC91A2-CDFE-11D5-ACB0-0000E8ECB447}");
  EXPECT_EQ(text(data->idsAboutCLSID), "{A9DC91A1-CDFE-11d5-ACB0-0000E8ECB447}");
  EXPECT_EQ(text(data->idsNazwa), "directprinter");
  EXPECT_EQ(text(data->idsWersja), "3.8.3");
  EXPECT_EQ(text(data->idsProducent), "Dobmar");
  // The help file name comes back without its extension.
  EXPECT_EQ(about.NazwaPlikuPomocy() + ".chm", "directprinter.chm");
  ASSERT_EQ(data->modelCount, 4);
  struct Model { int32_t code; const char* name; const char* producer; };
  const Model expected[] = {{1, "POSNET THERMAL 2001", "POSNET"}, {2, "INNOVA PROFIT", "INNOVA"},
                            {4, "INNOVA MARKET", "INNOVA"}, {8, "POSNET temo", "POSNET"}};
  for (int32_t i = 0; i < 4; ++i) {
    const ThermalModelRecord& model = data->models[i];
    EXPECT_EQ(model.code, expected[i].code);
    EXPECT_EQ(text(static_cast<unsigned>(model.nameId)), expected[i].name);
    EXPECT_EQ(model.producer->deviceKind, 2);
    EXPECT_EQ(text(static_cast<unsigned>(model.producer->producerId)), expected[i].producer);
    EXPECT_FALSE(text(static_cast<unsigned>(model.modelId)).empty());
    EXPECT_EQ(model.versionId, 0);
    ASSERT_EQ(model.specialFunctionCount, 5);
    for (int32_t f = 0; f < model.specialFunctionCount; ++f) {
      EXPECT_FALSE(text(static_cast<unsigned>(model.specialFunctions[f].nameId)).empty());
    }
    EXPECT_EQ(model.specialFunctions[0].number, 38);
    EXPECT_EQ(model.specialFunctions[4].number, 60);
    ASSERT_GE(model.goodsRules->count, 1);
    EXPECT_EQ(model.goodsRules->goodsCheck->NazwaMaxLen(), 40);
    EXPECT_EQ(model.goodsIdentifier, 4);
    // Each exact name finds its own index, and that index gives the model's code.
    EXPECT_EQ(about.ZnajdzModel(expected[i].name), i);
    EXPECT_EQ(about.KodModelu(i), expected[i].code);
  }
  // A near match in other letter case fails and also clears the remembered index.
  EXPECT_EQ(about.ZnajdzModel("INNOVA Profit"), -1) << "letter case counts";
  EXPECT_EQ(about.IndeksModelu(), -1);
  about.Zwolnij();
  EXPECT_EQ(about.Dane(), nullptr);
  // InitThermalCfg lives in the library's own module file.
  EXPECT_EQ(dob::os::modulePathOf(reinterpret_cast<const void*>(&InitThermalCfg)).filename(),
            "directprinterconfig.cfx");
}

// The rate map takes its ids from the rate symbols and leaves every host position unmapped.
TEST(ThermalVat, TheRatesAreThePrintersSymbols) {
  InitThermalCfg();
  CCzVATThermal vat;
  ASSERT_TRUE(vat.Wymiaruj());
  ASSERT_EQ(vat.Count(), 7);
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(vat.DeviceList().Item(i).id, 'A' + i);
    EXPECT_EQ(vat.DeviceList().Item(i).name, std::string("PTU ") + static_cast<char>('A' + i));
    // Host id -1 is the unmapped mark that IndeksDlaIdHosta never finds.
    EXPECT_EQ(vat.HostList().Item(i), (CPozycjaListy{-1, "(nieu\xBFywany)"}));
  }
  // The second call sees 7 positions, so sizeWith skips filling and just reports true.
  EXPECT_TRUE(vat.Wymiaruj()) << "a map with positions stays as it is";
  EXPECT_EQ(vat.Count(), 7);
}

// Writes one record, checks bytes at each documented offset, then reads it back.
TEST(ThermalRecord, EveryFieldAtItsPlace) {
  CCzConfigDataThermal record;
  record.predkosc = 19200;
  record.oznaczenieTerminala = "K1";
  record.linie = {"Linia 1", "", std::string(40, 'x')};
  record.otwieranieSzuflady = true;
  record.drukowanieFormPlatnosci = true;
  record.czasPotwierdzenia = 3;
  record.czasPrzedOtwarciemSzuflady = 500;
  record.raportOkresowyOd = 1700000000;
  record.raportOkresowyDo = -1;
  uint8_t bytes[CCzConfigDataThermal::kSize];
  record.toBytes(bytes);
  EXPECT_EQ(bytes[0], 0x00);
  // 19200 is 0x4B00, little-endian, so byte 0 is 0x00 and byte 1 is 0x4B.
  EXPECT_EQ(bytes[1], 0x4B);  // 19200
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 4), 3), std::string("K1\0", 3));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 13), 8), std::string("Linia 1\0", 8));
  // Byte 54 (13 + 41) starts the empty second line.
  EXPECT_EQ(bytes[54], 0);
  // The third line starts at 95 (13 + 2 × 41); its 40 characters end at 134, and byte 135 stays
  // zero.
  EXPECT_EQ(bytes[95 + 39], 'x');
  EXPECT_EQ(bytes[95 + 40], 0);
  EXPECT_EQ(bytes[136], 0x42);
  EXPECT_EQ(bytes[140], 3);
  EXPECT_EQ(bytes[144] | bytes[145] << 8, 500);
  // Byte 152 is the first byte of raportOkresowyDo, and -1 writes it as 0xFF.
  EXPECT_EQ(bytes[152], 0xFF);
  CCzConfigDataThermal back;
  back.fromBytes(bytes);
  EXPECT_EQ(back, record);

  // Texts without their zero end at their field's length; a switch byte's every set bit counts once.
  std::memset(bytes + 4, 'T', 9);
  // All eight bits are set, but only the seven defined bits map to switches.
  bytes[136] = 0xFF;
  back.fromBytes(bytes);
  // Nine 'T' bytes with no zero read back as exactly the field's 8 characters.
  EXPECT_EQ(back.oznaczenieTerminala, "TTTTTTTT");
  EXPECT_TRUE(back.drukowanieNiefiskalnychNaOryginale && back.drukowanieRabatow && back.drukowanieFormPlatnosci);
}

}  // namespace
