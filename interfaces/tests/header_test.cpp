// The generated header: C++ types of the IDL's parameters, identifiers of interfaces, classes and libraries.
#include "interfaces/idobuf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "interfaces/mocks/foreach.h"

namespace {

// IDL long is 32 bits, short 16, unsigned char 8; [out] values come back through pointers; the unusual shapes
// (a putter with two arguments, a putter answering a value, getters taking an argument) keep their order.
static_assert(std::is_same_v<decltype(&DobUFStatus::put_Koniec), HRESULT (DobUFStatus::*)(RTCD, BSTR)>);
// KodOpis is not a property: it takes the 32-bit value itself, with no pointer.
static_assert(std::is_same_v<decltype(&DobUFStatus::KodOpis), HRESULT (DobUFStatus::*)(std::int32_t)>);
// An input and an [out] value of the same one-byte type; the output comes back through RTCD*.
static_assert(std::is_same_v<decltype(&DobUFStatus::OpuscTyp), HRESULT (DobUFStatus::*)(RTCD, RTCD*)>);
// A putter that answers a value: the 32-bit index goes first, and the VARIANT_BOOL comes back
// through a pointer.
static_assert(std::is_same_v<decltype(&DobUFPLUImport::put_VAT),
                             HRESULT (DobUFPLUImport::*)(std::int32_t, VARIANT_BOOL*)>);
// A putter with two arguments, the 32-bit index before the text.
static_assert(std::is_same_v<decltype(&DobUFPLUImport::put_Inne), HRESULT (DobUFPLUImport::*)(std::int32_t, BSTR)>);
// IDL short is std::int16_t both ways: by value here, through a pointer in the getter below.
static_assert(std::is_same_v<decltype(&DobUFPLUImport::put_OkresWaznosci), HRESULT (DobUFPLUImport::*)(std::int16_t)>);
// A getter that takes an argument keeps the index ahead of the [out] text.
static_assert(std::is_same_v<decltype(&DobUFPLUExport::get_Inne), HRESULT (DobUFPLUExport::*)(std::int32_t, BSTR*)>);
static_assert(std::is_same_v<decltype(&DobUFPLUExport::get_OkresWaznosci), HRESULT (DobUFPLUExport::*)(std::int16_t*)>);
static_assert(std::is_same_v<decltype(&DobUFPLUExport::get_RabatTyp), HRESULT (DobUFPLUExport::*)(std::uint8_t*)>);
// An [out] interface comes back as a pointer to the interface pointer.
static_assert(std::is_same_v<decltype(&DobUFPLUExport::get_Ceny), HRESULT (DobUFPLUExport::*)(DobUFCenaExport**)>);
static_assert(std::is_same_v<decltype(&DobUFPLUExport3::get_KodOpakowaniaWgIdentyfikatora),
                             HRESULT (DobUFPLUExport3::*)(std::int32_t, BSTR*)>);
// The enumerations are passed as their own types, by value, not as their int32 underlying type.
static_assert(std::is_same_v<decltype(&DobKFDrvPLU::SprawdzTowary), HRESULT (DobKFDrvPLU::*)(PARAM_SPRAWDZ_PLU)>);
static_assert(std::is_same_v<decltype(&DobUFPLUImport::get_Tryb), HRESULT (DobUFPLUImport::*)(TRYB_IMPORT_PLU*)>);
// The GUID argument is taken through a const pointer, followed by an [out] IUnknown.
static_assert(std::is_same_v<decltype(&DobUFWizytowkaUF::get_Wlasnosci),
                             HRESULT (DobUFWizytowkaUF::*)(const GUID*, IUnknown**)>);
// Three [out] interfaces, in this order: status, progress bar, configuration.
static_assert(std::is_same_v<decltype(&DobUFLink::GetSinkBase),
                             HRESULT (DobUFLink::*)(DobUFStatus**, DobUFPasekPostepu**, DobUFKonfiguracja**)>);
static_assert(std::is_same_v<decltype(&DobDFDrvSprzedaz::DrukujFiskalnieDokument),
                             HRESULT (DobDFDrvSprzedaz::*)(DobDFLinkDrukujFiskDok*)>);
static_assert(std::is_same_v<decltype(&DobDrvOperacje::put_ParentWindow), HRESULT (DobDrvOperacje::*)(HWND_LOCAL)>);
static_assert(std::is_same_v<decltype(&DobUFKonfiguracja::put_Konfiguracja),
                             HRESULT (DobUFKonfiguracja::*)(DOBKONFIGURACJA)>);
static_assert(std::is_same_v<decltype(&DobUFKonfiguracja::get_MapaVAT), HRESULT (DobUFKonfiguracja::*)(VARIANT*)>);
static_assert(std::is_same_v<decltype(&DobKFDokumentFiskalny::DodajVAT),
                             HRESULT (DobKFDokumentFiskalny::*)(std::int32_t, CURRENCY, CURRENCY, CURRENCY,
                                                                VARIANT_BOOL*)>);
static_assert(std::is_same_v<decltype(&DobDokument::get_DataWystawienia), HRESULT (DobDokument::*)(DATE*)>);
static_assert(std::is_same_v<decltype(&DobDokument::ZarejestrowanoFiskalnie),
                             HRESULT (DobDokument::*)(VARIANT_BOOL)>);
// Two [out] values, the CURRENCY before the BSTR.
static_assert(std::is_same_v<decltype(&IBarCode::get_KodWartosc), HRESULT (IBarCode::*)(CURRENCY*, BSTR*)>);
// An input structure by const pointer, then a 32-bit value.
static_assert(std::is_same_v<decltype(&IBarCodeMgr::Activate),
                             HRESULT (IBarCodeMgr::*)(const SBarCodeParam*, std::int32_t)>);
static_assert(std::is_same_v<decltype(&DobDataFactory::put_DataFactory), HRESULT (DobDataFactory::*)(IUnknown*)>);

// Derived interfaces go on from their bases; the empty bases exist as types of their own.
static_assert(std::is_base_of_v<DobUFPLU, DobUFPLUExport3> && std::is_base_of_v<DobUFPLUExport2, DobUFPLUExport3>);
// Each pair names the base first; is_base_of_v also holds for indirect bases, so a chain that goes
// through an intermediate interface still passes.
static_assert(std::is_base_of_v<DobKFWEWlasnosci, DobWEWlasnosci> && std::is_base_of_v<DobUFWlasnosci, DobKFWlasnosci>);
static_assert(std::is_base_of_v<DobUFDokumentFiskalny, DobKFDokumentFiskalny>);
static_assert(std::is_base_of_v<DobUFObrot, DobKFObrot> && std::is_base_of_v<DobUFCena, DobUFCenaImport>);
static_assert(std::is_base_of_v<DobDrvOperacje, DobWEDrvOperacje> && std::is_base_of_v<DobUFLink, DobDFLinkDrukujFiskDok>);

// These enumerations take four bytes, unlike the one-byte RTCD, TYP_TOWARU and TYPUF pinned in
// idobuf_check.cpp.
static_assert(sizeof(SposobIdentyfikacjiKoduKreskowego) == 4 && sizeof(TypKoduKreskowego) == 4);
static_assert(sizeof(tagTrybPracyCzytnikaKodowKreskowych) == 4);

// One expected identifier: the value the header gives, beside its braced text form.
struct IdCase {
  GUID actual;
  const char* text;
};

// Each identifier is compared with its text as parsed by dob::com::parseGuid, so the expectations
// are written in the usual braced form.
TEST(GeneratedHeader, InterfaceIdentifiersAreTheLibrarys) {
  const std::vector<IdCase> cases = {
      {__uuidof(DobUFDialog), "{7A4870D0-D1E1-11D5-ACB2-0000E8ECB447}"},
      {__uuidof(DobUFKonfiguracja2), "{AF2EAF76-0CC1-44B8-AFF2-3FAA0A89CE4B}"},
      {__uuidof(DobUFStatus2), "{33889590-577F-11D6-B925-00C0DFEA12BD}"},
      {__uuidof(DobUFPLUExport2), "{AD9ADD89-A2C2-45B8-86A1-46D6231295C9}"},
      {__uuidof(DobUFPLUExport3), "{B5E534EB-62EB-42E1-BC68-E08676FA4061}"},
      {__uuidof(DobUFPLUImport2), "{AB14B94B-D8FE-4F48-AB54-A611AD03C351}"},
      {__uuidof(DobDokument2), "{AF28B2FA-01F5-44D0-8E23-C0640014FC7C}"},
      {__uuidof(DobUFWizytowkaUF2), "{A807C685-8178-4A31-B4D6-26695FED4188}"},
      {__uuidof(DobKuznia), "{0FE7AE6A-956B-11D6-B97B-000102CD13C0}"},
      {__uuidof(DobUFKonfiguracjeInne), "{7A487105-D1E1-11D5-ACB2-0000E8ECB447}"},
      {IID_IBarCode, "{87324B82-647A-4498-9E55-1CA5BF26F29D}"},
      {CLSID_VidUZ, "{FED75243-388C-11D9-AAE0-000C2963BED9}"},
      {CLSID_DodAZ, "{DCC51003-388C-11D9-AAE0-000C2963BED9}"},
      {CLSID_ZovED, "{FFB4E473-388C-11D9-AAE0-000C2963BED9}"},
      {CLSID_Thermal, "{A9DC91A3-CDFE-11D5-ACB0-0000E8ECB447}"},
      {CLSID_UniWEA, "{DCC51001-388C-11D9-AAE0-000C2963BED9}"},
      {CLSID_ThermalA, "{A9DC91A1-CDFE-11D5-ACB0-0000E8ECB447}"},
      {CLSID_KuzniaClassFactory, "{0FE7AE69-956B-11D6-B97B-000102CD13C0}"},
      {CLSID_KuzniaInstance, "{317E39B4-9A40-11D6-B981-000102CD13C0}"},
      {LIBID_IDobUF, "{7A4870FF-D1E1-11D5-ACB2-0000E8ECB447}"},
      {LIBID_ZovEDLib, "{FFB4E475-388C-11D9-AAE0-000C2963BED9}"},
  };
  for (const IdCase& c : cases) {
    const auto expected = dob::com::parseGuid(c.text);
    // ASSERT ends the test on a text that does not parse, so no comparison is made against an
    // empty value.
    ASSERT_TRUE(expected.has_value()) << c.text;
    // The text goes into the failure message, so a mismatch names the identifier.
    EXPECT_TRUE(IsEqualGUID(c.actual, *expected)) << c.text;
  }
}

TEST(GeneratedHeader, EveryInterfaceHasItsOwnIdentifier) {
  std::vector<GUID> iids;
// DOB_FOR_EACH_MOCK expands this macro once for each interface that has a double, so the
// identifiers collected follow that list.
#define DOB_COLLECT_IID(Interface) iids.push_back(__uuidof(Interface));
  DOB_FOR_EACH_MOCK(DOB_COLLECT_IID)
#undef DOB_COLLECT_IID
  ASSERT_EQ(iids.size(), 63u);
  for (size_t i = 0; i < iids.size(); ++i) {
    EXPECT_FALSE(IsEqualGUID(iids[i], IID_IUnknown)) << i;
    // Each pair is checked once: 63 identifiers make 63·62/2 = 1953 comparisons, and the two
    // indexes in the message name the pair that collides.
    for (size_t j = i + 1; j < iids.size(); ++j) EXPECT_FALSE(IsEqualGUID(iids[i], iids[j])) << i << " " << j;
  }
}

TEST(GeneratedHeader, EnumerationsCarryEveryThirtyTwoBitValue) {
  // The library lists 1 and 255 for PARAM_SPRAWDZ_PLU; any other value the host sends passes unchanged.
  EXPECT_EQ(sprPLUKodPLU, 1);
  EXPECT_EQ(sprPLUWszystko, 255);
  // Listed values keep the library's numbers.
  EXPECT_EQ(trybImportDodajUaktualnij, 3);
  EXPECT_EQ(TylkoKodKreskowyStaly, 3);
  // 7 is not listed, yet the cast there and back gives 7 again, since the underlying type is
  // int32.
  const auto unlisted = static_cast<PARAM_SPRAWDZ_PLU>(7);
  EXPECT_EQ(static_cast<std::int32_t>(unlisted), 7);
  // A negative value round-trips as well: -2 stays -2.
  const auto negative = static_cast<TRYB_IMPORT_PLU>(-2);
  EXPECT_EQ(static_cast<std::int32_t>(negative), -2);
}

}  // namespace
