// The installed-model list and its lookup.
#include "framework/models/tests/fixture.h"

#include "framework/models/modeleuni.h"
#include "framework/util/xmlload.h"

namespace models_test {
namespace {

class InstalledModels : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        // The cash-register about-data makes Wczytaj use kind 1 and its CLSID string.
        list_.UstawDane(CAboutDrvUniKFWE::m_dataAboutDrv);
    }
    CModeleUni list_;
};

TEST_F(InstalledModels, EntriesFollowTheRegistryOrderWithTheirSources) {
    const std::string file = write("firma.xml", descriptorBytes(driverXml("Kasa fiskalna", "Firma", modelXml("B"))));
    // The values are set in this order and the list is expected in the same order. Empty data
    // stands for the built-in descriptor.
    setString(kCashRegisterPath + "\\ModeleUni", "Elzab|Dobmar", "");
    setString(kCashRegisterPath + "\\ModeleUni", "B|Firma", file);
    ASSERT_TRUE(list_.Wczytaj());
    ASSERT_EQ(list_.Liczba(), 2);
    std::string builtin;
    ResUrl(5010, builtin, 1);
    EXPECT_EQ(builtin.rfind("res://", 0), 0u);
    const InstalledModel& first = list_.Wpisy()[0];
    const InstalledModel& second = list_.Wpisy()[1];
    // The index counts from 1 in registry order and is the id that findModelById takes.
    EXPECT_EQ(first.index, 1);
    EXPECT_EQ(first.deviceKind, 1);
    EXPECT_EQ(first.modelName, "Elzab");
    EXPECT_EQ(first.driverProducer, "Dobmar");
    EXPECT_EQ(first.source, builtin);
    EXPECT_EQ(second.index, 2);
    EXPECT_EQ(second.modelName, "B");
    EXPECT_EQ(second.driverProducer, "Firma");
    EXPECT_EQ(second.source, file);

    std::unique_ptr<CZiverareroXml> found = list_.Znajdz("B", "Firma");
    ASSERT_NE(found, nullptr);
    // The current entry is position 1, counted from 0, while the model index is 2.
    EXPECT_EQ(list_.Biezacy(), 1);
    EXPECT_EQ(found->Model().index, 2);
    EXPECT_TRUE(found->Wczytaj()) << lastErrorText();
    EXPECT_EQ(found->PlikExe(), (folder_ / "prog").string());

    std::unique_ptr<CZiverareroXml> builtinModel = list_.Znajdz("Elzab", "Dobmar");
    ASSERT_NE(builtinModel, nullptr);
    EXPECT_TRUE(builtinModel->Wczytaj()) << lastErrorText();
}

TEST_F(InstalledModels, LookupIsExactAndLeavesTheCurrentEntryPastTheEnd) {
    setString(kCashRegisterPath + "\\ModeleUni", "Kasa|Dobmar", "");
    setString(kCashRegisterPath + "\\ModeleUni", "Bez kreski", "");
    ASSERT_TRUE(list_.Wczytaj());
    EXPECT_EQ(list_.Znajdz("kasa", "Dobmar"), nullptr);
    // A failed lookup moves the current entry to the count, 2, so UtworzOpis has nothing to
    // create.
    EXPECT_EQ(list_.Biezacy(), 2);
    EXPECT_EQ(list_.UtworzOpis(), nullptr);
    EXPECT_EQ(list_.Znajdz("Kasa", "dobmar"), nullptr);
    EXPECT_EQ(list_.Znajdz("Bez kreski", "Dobmar"), nullptr);
    // A name without '|' has an empty producer, so it matches only "".
    EXPECT_NE(list_.Znajdz("Bez kreski", ""), nullptr);
    EXPECT_NE(list_.Znajdz("Kasa", "Dobmar"), nullptr);
    EXPECT_EQ(list_.Biezacy(), 0);
}

TEST_F(InstalledModels, LookupByModelIdAndMovingTheCurrentEntry) {
    setString(kCashRegisterPath + "\\ModeleUni", "A|Dobmar", "");
    setString(kCashRegisterPath + "\\ModeleUni", "B|Dobmar", "");
    setString(kCashRegisterPath + "\\ModeleUni", "C|Dobmar", "");
    ASSERT_TRUE(list_.Wczytaj());
    std::unique_ptr<CZiverareroXml> second = list_.findModelById(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Model().modelName, "B");
    EXPECT_EQ(list_.Biezacy(), 1);
    EXPECT_EQ(list_.findModelById(4), nullptr);
    // An id past the last entry leaves the current entry at the count, 3.
    EXPECT_EQ(list_.Biezacy(), 3);
    list_.UstawBiezacy(2);
    EXPECT_EQ(list_.UtworzOpis()->Model().modelName, "C");
    // A position past the end (7) and a negative one (-1) both become the count, 3.
    list_.UstawBiezacy(7);
    EXPECT_EQ(list_.Biezacy(), 3);
    list_.UstawBiezacy(-1);
    EXPECT_EQ(list_.Biezacy(), 3);
    list_.Zwolnij();
    // After Zwolnij the count is 0, so position 0 already means no current entry.
    EXPECT_EQ(list_.findModelById(1), nullptr);
    EXPECT_EQ(list_.Biezacy(), 0);
}

TEST_F(InstalledModels, DescriptorObjectOutlivesAReloadedList) {
    setString(kCashRegisterPath + "\\ModeleUni", "Elzab|Dobmar", "");
    ASSERT_TRUE(list_.Wczytaj());
    std::unique_ptr<CZiverareroXml> descriptor = list_.Znajdz("Elzab", "Dobmar");
    ASSERT_NE(descriptor, nullptr);
    list_.Zwolnij();
    EXPECT_EQ(list_.Liczba(), 0);
    // The descriptor object keeps its own copy of the entry, so it still loads after the list is
    // emptied.
    EXPECT_TRUE(descriptor->Wczytaj());
    EXPECT_EQ(descriptor->Model().modelName, "Elzab");
}

TEST_F(InstalledModels, MissingOrEmptyModelListLoadsNothingAndKeepsTheEntries) {
    EXPECT_FALSE(list_.Wczytaj());
    EXPECT_EQ(list_.Liczba(), 0);
    // Reading an absent driver leaves no driver key behind.
    EXPECT_EQ(exported(kCashRegisterKey), "missing");

    setString(kCashRegisterPath + "\\ModeleUni", "Elzab|Dobmar", "");
    ASSERT_TRUE(list_.Wczytaj());
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kCashRegisterPath + "\\ModeleUni").c_str(), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    RegDeleteValueA(key, "Elzab|Dobmar");
    RegCloseKey(key);
    EXPECT_FALSE(list_.Wczytaj());
    // A failed load keeps the previous list, here its one entry.
    EXPECT_EQ(list_.Liczba(), 1);

    CAboutDrvDataUni withoutClsid = CAboutDrvUniKFWE::m_dataAboutDrv;
    withoutClsid.idsAboutCLSID = 9999;
    list_.UstawDane(withoutClsid);
    // String 9999 does not exist, so no CLSID is found; the new about-data is still kept.
    EXPECT_FALSE(list_.Wczytaj());
    EXPECT_EQ(list_.Dane().idsAboutCLSID, 9999u);
}

}  // namespace
}  // namespace models_test
