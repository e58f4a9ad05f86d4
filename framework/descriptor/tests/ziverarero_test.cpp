// The descriptor object of one installed model: loading with its errors, driver information, lazy groups.
#include "framework/descriptor/tests/fixture.h"

#include "framework/descriptor/ziverarero.h"
#include "framework/util/xmlload.h"

namespace descriptor_test {
namespace {

using dob::descriptor::MappingPositions;

class Descriptor : public DescriptorTest {
protected:
    // The model and producer are converted to code page 1250 to match descriptor text. The source
    // path is passed through as written.
    InstalledModel entry(const std::string& source, const std::string& model = "X",
                         const std::string& producer = "Dobmar", LONG kind = kDeviceKindCashRegister) {
        return InstalledModel{1, kind, cp(model), cp(producer), source};
    }
};

// An empty source fails loading with a message that names the model. After that, the readers
// answer empty or zero.
TEST_F(Descriptor, EntryWithoutSourceGivesString5060) {
    const InstalledModel model = entry("", "Kasa Ł");
    CZiverareroXml descriptor(model);
    EXPECT_FALSE(descriptor.Wczytaj());
    EXPECT_EQ(lastErrorText(), cp("Brak zainstalowanego sterownika do urządzenia o nazwie 'Kasa Ł'"));
    EXPECT_EQ(lastErrorCode(), 0x8000003Cu);
    EXPECT_EQ(descriptor.ProducentModelu(), "");
    EXPECT_EQ(descriptor.Operacje(), 0u);
    EXPECT_EQ(descriptor.OperacjeKonfiguracji(), 0u);
}

// The object is built before its file exists. A later Wczytaj must load the file once it is
// written, so a failed load is not final.
TEST_F(Descriptor, DeletedFileGives5061AndALaterFileLoads) {
    const std::string path = (folder_ / "gone.xml").string();
    const InstalledModel model = entry(path);
    CZiverareroXml descriptor(model);
    EXPECT_FALSE(descriptor.CzyWczytany());
    EXPECT_EQ(lastErrorText(), "Brak pliku sterownika \"" + path + "\"");
    EXPECT_EQ(lastErrorCode(), 0x8000003Du);
    // IdentyfikacjaTowaru on an unloaded descriptor answers 0.
    EXPECT_EQ(descriptor.IdentyfikacjaTowaru(), 0u);

    // These are the file contents that Wczytaj then reads into the same object.
    write("gone.xml", cashRegisterModel("<Operacje><Konfiguracja/></Operacje>"
                                        "<Towary><Towar ident=\"KodKreskowy\"/></Towary>"));
    EXPECT_TRUE(descriptor.Wczytaj());
    EXPECT_EQ(descriptor.IdentyfikacjaTowaru(), 0x2u);
    EXPECT_EQ(descriptor.OperacjeKonfiguracji(), 0x8000u);
}

TEST_F(Descriptor, InvalidFileAndMissingModelLeaveTheirErrors) {
    // The file is written and its path passed in one step, so the object loads the file as built
    // here.
    const InstalledModel invalid = entry(write("bad.xml", cashRegisterModel("<Operacje><OdbiórSprzedaży/></Operacje>")));
    CZiverareroXml first(invalid);
    EXPECT_FALSE(first.Wczytaj());
    EXPECT_EQ(lastErrorCode(), 0x80000042u);

    const InstalledModel other = entry(write("good.xml", cashRegisterModel("")), "Y", "Dobmar");
    CZiverareroXml second(other);
    EXPECT_FALSE(second.Wczytaj());
    // The message uses the genitive, lower-case kind word, as SlowoRodzaju gives it.
    EXPECT_EQ(lastErrorText(), "Brak sterownika Dobmar do kasy fiskalnej \"Y\"");
    EXPECT_EQ(lastErrorCode(), 0x80000040u);

    // A scale entry against a cash-register file finds no model and fails with the same code as a
    // missing model.
    const InstalledModel wrongKind = entry(write("good.xml", cashRegisterModel("")), "X", "", kDeviceKindScale);
    CZiverareroXml third(wrongKind);
    EXPECT_FALSE(third.Wczytaj());
    EXPECT_EQ(lastErrorCode(), 0x80000040u);
}

// This reads the driver's and model's text fields and two capability words from one file. The id
// and param attributes are written onto the Model element.
TEST_F(Descriptor, DriverInformationOfAFileDescriptor) {
    const std::string bytes = descriptorBytes(driverXml(
        "Kasa fiskalna", "Dobmar",
        modelXml("X",
                 "<Operacje><SprawdzeniePołączenia/><PrzesyłanieTowarów/><UsuwanieSprzedaży/></Operacje>"
                 "<Towary rozdzielnośćKodówPLU=\"true\"><Towar ident=\"KodPLU\"/></Towary>",
                 " id=\"devbase_X\" param=\"-x 1\"", "Wytwórca"),
        "prog"));
    const InstalledModel model = entry(write("descriptor.xml", bytes));
    CZiverareroXml descriptor(model);
    EXPECT_EQ(descriptor.ProducentModelu(), cp("Wytwórca"));
    EXPECT_EQ(descriptor.IdModelu(), "devbase_X");
    EXPECT_EQ(descriptor.ParametrModelu(), "-x 1");
    // A bare program name is joined to the descriptor file's folder.
    EXPECT_EQ(descriptor.PlikExe(), (folder_ / "prog").string());
    EXPECT_EQ(descriptor.NazwaSterownika(), "Sterownik Dobmar");
    EXPECT_EQ(descriptor.ProducentSterownika(), "Dobmar");
    EXPECT_EQ(descriptor.WersjaSterownika(), "7");
    EXPECT_EQ(descriptor.WWW(), "http://example.org");
    EXPECT_EQ(descriptor.Link(), "link");
    EXPECT_EQ(descriptor.Operacje(), 0x1u | 0x10u | 0x100000u);
    // rozdzielnośćKodówPLU="true" reads as 1. Without the attribute it is 0, as the next test
    // shows.
    EXPECT_EQ(descriptor.RozdzielnoscKodowPLU(), 1);
    EXPECT_EQ(descriptor.OperacjeKonfiguracji(), 0x4000u);
}

// A program path that contains a folder is not joined to the descriptor's folder.
TEST_F(Descriptor, ProgramWithAFolderStaysAsWritten) {
    const std::string bytes = descriptorBytes(driverXml("Kasa fiskalna", "Dobmar", modelXml("X"), "/opt/dobmar/prog"));
    const InstalledModel model = entry(write("descriptor.xml", bytes));
    CZiverareroXml descriptor(model);
    EXPECT_EQ(descriptor.PlikExe(), "/opt/dobmar/prog");
    EXPECT_EQ(descriptor.RozdzielnoscKodowPLU(), 0);
}

TEST_F(Descriptor, BuiltinDescriptorNeedsNoFileAndKeepsTheBareProgramName) {
    std::string url;
    // ResUrl fills a source that names a descriptor held in the library instead of a file.
    ResUrl(5010, url, kDeviceKindCashRegister);
    const InstalledModel model = entry(url, "Elzab", "Dobmar");
    CZiverareroXml descriptor(model);
    ASSERT_TRUE(descriptor.Wczytaj()) << lastErrorText();
    // Unlike a file descriptor, the built-in one keeps the program name bare.
    EXPECT_EQ(descriptor.PlikExe(), "devbase.exe");
    EXPECT_EQ(descriptor.IdModelu(), "devbase_Elzab");
    EXPECT_NE(descriptor.Operacje() & kOpPrzesylanieTowarow, 0u);
    EXPECT_EQ(lastErrorCode(), 0u);
}

// A fiscal printer is identified by name, and its ident and ident2 attributes in Towary are
// ignored.
TEST_F(Descriptor, FiscalPrinterIdentifiesByNameWhateverItsGoodsSay) {
    const std::string bytes = descriptorBytes(driverXml(
        "Drukarka fiskalna", "Dobmar", modelXml("X", "<Towary><Towar ident=\"KodKreskowy\" ident2=\"KodPLU\"/></Towary>")));
    const InstalledModel model = entry(write("printer.xml", bytes), "X", "Dobmar", kDeviceKindFiscalPrinter);
    CZiverareroXml descriptor(model);
    EXPECT_EQ(descriptor.IdentyfikacjaTowaru(), 0x0404u);
    // Both goods kinds report the same identifier, and the second identifier is 0.
    EXPECT_EQ(descriptor.Identyfikator(kGoodsKindTowar), 4);
    EXPECT_EQ(descriptor.Identyfikator(kGoodsKindOpakowanie), 4);
    EXPECT_EQ(descriptor.Identyfikator2(kGoodsKindTowar), 0);
}

TEST_F(Descriptor, IdentificationBytesPerGoodsKind) {
    const InstalledModel model = entry(write("descriptor.xml", cashRegisterModel(
        "<Towary><Towar ident=\"KodPLU\" ident2=\"KodKreskowy\"/><Opakowanie ident=\"KodKreskowy\"/></Towary>")));
    CZiverareroXml descriptor(model);
    EXPECT_EQ(descriptor.Identyfikator(kGoodsKindTowar), 1);
    EXPECT_EQ(descriptor.Identyfikator(kGoodsKindOpakowanie), 2);
    // The unknown kind 7 answers as Towar does.
    EXPECT_EQ(descriptor.Identyfikator(7), 1);
    EXPECT_EQ(descriptor.Identyfikator2(kGoodsKindTowar), 2);
    // Opakowanie has no ident2, so its second identifier is 0.
    EXPECT_EQ(descriptor.Identyfikator2(kGoodsKindOpakowanie), 0);
}

// Every element here carries the "x:" prefix. The model element is named "x:Model" instead of
// exactly "Model", so the capability readers find nothing, yet loading succeeds.
TEST_F(Descriptor, PrefixedDescriptorLoadsWithoutCapabilities) {
    const std::string bytes = cp(
        "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
        "<x:Vazededovu xmlns:x=\"http://www.dobmar.pl/UF/Vazededovu.xsd\" wersja=\"1.0\">"
        "<x:Sterownik typ=\"Kasa fiskalna\"><x:Nazwa>S</x:Nazwa><x:Producent>Dobmar</x:Producent>"
        "<x:Wersja>1</x:Wersja><x:PlikExe>p</x:PlikExe><x:Modele><x:Model><x:Nazwa>X</x:Nazwa>"
        "<x:Producent>P</x:Producent><x:Operacje><x:Konfiguracja/><x:PrzesyłanieTowarów/></x:Operacje>"
        "<x:Dokument><x:Nagłówek><x:Typ/></x:Nagłówek><x:Pozycja><x:Typ/></x:Pozycja></x:Dokument>"
        "</x:Model></x:Modele></x:Sterownik></x:Vazededovu>");
    const InstalledModel model = entry(write("prefixed.xml", bytes));
    CZiverareroXml descriptor(model);
    EXPECT_TRUE(descriptor.Wczytaj());
    EXPECT_EQ(descriptor.Operacje(), 0u);
    EXPECT_EQ(descriptor.OperacjeKonfiguracji(), 0u);
    DWORD header = 1;
    DWORD item = 1;
    // PolaDokumentu overwrites both outputs with 0, even though each started at 1.
    descriptor.PolaDokumentu(header, item);
    EXPECT_EQ(header, 0u);
    EXPECT_EQ(item, 0u);
}

// Document fields are read on the first call and then cached. A later change to the file has no
// effect.
TEST_F(Descriptor, DocumentFieldsAreReadOnce) {
    const std::string path = write("doc.xml", cashRegisterModel(
        "<Dokument><Nagłówek><Numer/></Nagłówek><Pozycja><Nazwa/></Pozycja></Dokument>", "Drukarka fiskalna"));
    const InstalledModel model = entry(path, "X", "Dobmar", kDeviceKindFiscalPrinter);
    CZiverareroXml descriptor(model);
    DWORD header = 0;
    DWORD item = 0;
    descriptor.PolaDokumentu(header, item);
    EXPECT_EQ(header, 0x2u);
    EXPECT_EQ(item, 0x4u);
    write("doc.xml", cashRegisterModel("", "Drukarka fiskalna"));  // not noticed
    descriptor.PolaDokumentu(header, item);
    EXPECT_EQ(header, 0x2u);
}

// A loader runs only for a mapping kind that the descriptor declares. When it runs, its answer
// becomes the call's result.
TEST_F(Descriptor, MappingsReachTheLoaderOnlyWhenTheDescriptorHasThem) {
    const InstalledModel model = entry(write("map.xml", cashRegisterModel(
        "<Konfiguracja><Mapowanie rodzaj=\"Grupy\" liczbaPozycji=\"3\" pierwszyId=\"1\"/></Konfiguracja>")));
    CZiverareroXml descriptor(model);
    int calls = 0;
    std::size_t groupCount = 0;
    std::size_t secondCount = 7;
    EXPECT_TRUE(descriptor.WczytajMapowanieGrup(
        [&](const MappingPositions& positions, const MappingPositions& second) {
            ++calls;
            groupCount = positions.size();
            secondCount = second.size();
            return true;
        },
        kMappingGrupy));
    // liczbaPozycji="3" gives three positions, and the second list is empty.
    EXPECT_EQ(groupCount, 3u);
    EXPECT_EQ(secondCount, 0u);
    // The descriptor has no VAT mapping, so the call answers false without calling the loader.
    EXPECT_FALSE(descriptor.WczytajMapowanie(
        [&](const MappingPositions&) {
            ++calls;
            return true;
        },
        kMappingVAT));
    // The loader reads the first position but answers false, so the call must also answer false.
    EXPECT_FALSE(descriptor.WczytajMapowanie(
        [&](const MappingPositions& positions) {
            ++calls;
            return positions.at(0).name == "Grupa 1" && false;
        },
        kMappingGrupy));
    // Calls stays at 2 because only the two Grupy loads reached the loader.
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace descriptor_test
