// The registry tree of the drivers and its key reader.
#include "framework/models/tests/fixture.h"

#include "framework/models/registrykey.h"

namespace models_test {
namespace {

// A successful driverKeyPath overwrites the out-string; each failing call below is checked against
// a reset sentinel, so a false result must leave the string untouched.
TEST_F(RegistryTest, DriverKeyPathsByDeviceKind) {
    std::string path = "unchanged";
    EXPECT_TRUE(driverKeyPath(1, path));
    EXPECT_EQ(path, kCashRegisterPath);
    EXPECT_TRUE(driverKeyPath(0x101, path));  // the low byte is the kind
    EXPECT_EQ(path, kCashRegisterPath);
    path = "unchanged";
    EXPECT_FALSE(driverKeyPath(16, path));  // no card CLSID for bar-code readers
    EXPECT_FALSE(driverKeyPath(2, path));   // the fiscal-printer library is not loaded here
    EXPECT_EQ(path, "unchanged");
    EXPECT_EQ(kindFolderPath(8), cp("Software\\Dobmar\\Ziverarero2\\Wagi etykietujące"));
    // loadAboutClsid fails for kind 4 and, like driverKeyPath, must leave its out-parameter as it
    // was.
    std::string clsid = "x";
    EXPECT_FALSE(loadAboutClsid(4, clsid));
    EXPECT_EQ(clsid, "x");
}

TEST_F(RegistryTest, KeyReaderEnumeratesTheValuesOfASubkeyInOrder) {
    const std::string folder = kindFolderPath(1);
    // Values are written b first, then a, then a DWORD; the reader must return them in that
    // written order, not sorted by name.
    setString(folder + "\\K", "b|2", "second data");
    setString(folder + "\\K", "a|1", "first");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (folder + "\\K").c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const DWORD number = 7;
    // A REG_DWORD value checks that non-string data comes back raw: four bytes, with type
    // REG_DWORD.
    RegSetValueExA(key, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(key);

    CKluczRejestru reader;
    ASSERT_EQ(reader.OtworzRodzaj(1), ERROR_SUCCESS);
    ASSERT_EQ(reader.OtworzPodklucz("K"), ERROR_SUCCESS);
    EXPECT_EQ(reader.LiczbaWartosci(), 3u);
    EXPECT_FALSE(reader.Koniec());
    ASSERT_EQ(reader.PierwszaWartosc(), ERROR_SUCCESS);
    EXPECT_EQ(reader.NazwaWartosci(), "b|2");
    EXPECT_EQ(reader.DaneWartosci(), "second data");
    EXPECT_EQ(reader.TypWartosci(), REG_SZ);
    ASSERT_EQ(reader.NastepnaWartosc(), ERROR_SUCCESS);
    EXPECT_EQ(reader.NazwaWartosci(), "a|1");
    ASSERT_EQ(reader.NastepnaWartosc(), ERROR_SUCCESS);
    EXPECT_EQ(reader.TypWartosci(), REG_DWORD);
    EXPECT_EQ(reader.DaneWartosci().size(), 4u);
    // Past the last value NastepnaWartosc returns ERROR_NO_MORE_ITEMS, Koniec turns true and the
    // value name reads as empty.
    EXPECT_EQ(reader.NastepnaWartosc(), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(reader.Koniec());
    EXPECT_EQ(reader.NazwaWartosci(), "");

    // The same subkey under another letter case is only read again, and sees a longer value.
    setString(folder + "\\K", "c|3", std::string(300, 'x'));
    ASSERT_EQ(reader.OtworzPodklucz("k"), ERROR_SUCCESS);
    EXPECT_EQ(reader.LiczbaWartosci(), 4u);
    ASSERT_EQ(reader.PierwszaWartosc(), ERROR_SUCCESS);
    // From the first value, three steps land on the fourth, c|3, whose 300 characters are longer
    // than any value read before.
    for (int i = 0; i < 3; ++i) reader.NastepnaWartosc();
    EXPECT_EQ(reader.DaneWartosci(), std::string(300, 'x'));

    // An empty name is the kind folder itself.
    ASSERT_EQ(reader.OtworzPodklucz(""), ERROR_SUCCESS);
    // The kind folder holds only subkey K and no values of its own.
    EXPECT_EQ(reader.LiczbaPodkluczy(), 1u);
    EXPECT_EQ(reader.LiczbaWartosci(), 0u);
}

TEST_F(RegistryTest, ReadingCreatesOnlyTheKindFolderAndNothingInAReadOnlyStore) {
    setString("Software\\Other", "x", "y");
    dob::os::setRegistryReadOnly(true);
    dob::os::resetRegistryStore();
    {
        CKluczRejestru reader;
        // In the read-only store the kind folder cannot be opened, and with no kind open
        // OtworzPodklucz has no handle; Koniec stays false because no enumeration began.
        EXPECT_EQ(reader.OtworzRodzaj(1), ERROR_ACCESS_DENIED);
        EXPECT_EQ(reader.OtworzPodklucz("X"), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(reader.Koniec());
    }
    dob::os::setRegistryReadOnly(false);
    dob::os::resetRegistryStore();
    // The failed read left no kind folder behind in the writable store.
    EXPECT_FALSE(keyExists(kindFolderPath(1)));

    // The kind folder is opened for reading, so the driver key and its ModeleUni cannot be created under it.
    CKluczeModeli keys;
    keys.UstawRodzaj(1);
    EXPECT_FALSE(keys.WartosciModeleUni("{CLSID}"));
    // The call fails, yet the kind folder now exists; only the CLSID key under it was not made.
    EXPECT_TRUE(keyExists(kindFolderPath(1)));
    EXPECT_FALSE(keyExists(kindFolderPath(1) + "\\{CLSID}"));
}

TEST_F(RegistryTest, ModelKeysSplitTheValueNameAtTheFirstBar) {
    setString(kCashRegisterPath + "\\ModeleUni", "Kasa|Firma|B", "/x/y.xml");
    setString(kCashRegisterPath + "\\ModeleUni", "Bez kreski", "");
    CKluczeModeli keys;
    keys.UstawRodzaj(1);
    ASSERT_TRUE(keys.WartosciModeleUni("{fed75241-388c-11d9-aae0-000c2963bed9}"));
    EXPECT_EQ(keys.LiczbaWartosci(), 2u);
    // The name splits at its first bar only: Kasa becomes the model and Firma|B the producer,
    // while a name without a bar is all model with an empty producer.
    EXPECT_EQ(keys.NazwaModelu(), "Kasa");
    EXPECT_EQ(keys.Producent(), "Firma|B");
    EXPECT_EQ(keys.Zrodlo(), "/x/y.xml");
    ASSERT_TRUE(keys.Nastepna());
    EXPECT_EQ(keys.NazwaModelu(), "Bez kreski");
    EXPECT_EQ(keys.Producent(), "");
    EXPECT_EQ(keys.Zrodlo(), "");
    EXPECT_FALSE(keys.Nastepna());
    EXPECT_TRUE(keys.Koniec());
}

}  // namespace
}  // namespace models_test
