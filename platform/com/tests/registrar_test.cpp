// Registrar scripts over a private registry.
#include <gtest/gtest.h>

#include "platform/com/registrar.h"
#include "platform/com/tests/private_registry.h"

namespace {

// A sample class script of an out-of-process server, in the form the servers carry (the servers' own scripts
// are tested with the servers).
constexpr const char* kClassScript = R"(
HKLM
{
  NoRemove SOFTWARE
  {
    NoRemove Classes
    {
      'Sample.Widget.1' = s 'Sample Widget'
      {
        CLSID = s '{5A3B1E01-7C2D-4F10-9A11-00000000C001}'
      }
      'Sample.Widget' = s 'Sample Widget'
      {
        CLSID = s '{5A3B1E01-7C2D-4F10-9A11-00000000C001}'
        CurVer = s 'Sample.Widget.1'
      }
      NoRemove CLSID
      {
        ForceRemove {5A3B1E01-7C2D-4F10-9A11-00000000C001} = s 'Sample Widget'
        {
          ProgID = s 'Sample.Widget.1'
          VersionIndependentProgID = s 'Sample.Widget'
          LocalServer32 = s '%MODULE%'
          val AppID = s '{5A3B1E01-7C2D-4F10-9A11-00000000A001}'
        }
      }
    }
  }
}
)";

// Every key above the value-bearing key is unmarked apart from `NoRemove SOFTWARE`-less paths.
// This makes the whole chain eligible for removal on unregistration, as the last part of
// `UnregisterKeepsKeysThatHoldValuesOthersWrote` shows. The `Delete` line carries no value, and
// the value names under `Pliki` are quoted because they contain dots.
constexpr const char* kDriverKeyScript = R"(
HKLM
{
  SOFTWARE
  {
    Dobmar
    {
      Samples
      {
        'Widgets'
        {
          {5A3B1E01-7C2D-4F10-9A11-00000000D001} = s 'uni'
          {
            val Nazwa = s 'widgetserver'
            val Producent = s 'Dobmar'
            Delete Modele
            Pliki
            {
              val 'widgetconfig.cfx' = s '0'
              val 'widgetserver.exe' = s '1'
            }
          }
        }
      }
    }
  }
}
)";

// Full path under `HKEY_LOCAL_MACHINE` of the key `kDriverKeyScript` sets to 'uni'. Tests append
// subkey names after a backslash.
constexpr const char* kDriverKey = "SOFTWARE\\Dobmar\\Samples\\Widgets\\{5A3B1E01-7C2D-4F10-9A11-00000000D001}";
// Path of the `ForceRemove` key of `kClassScript`. Its default value is the class name, and
// `LocalServer32` is its subkey.
constexpr const char* kClsidKey = "SOFTWARE\\Classes\\CLSID\\{5A3B1E01-7C2D-4F10-9A11-00000000C001}";

// gtest builds a new fixture for each test, so each test starts with a fresh `Registrar` with no
// replacements. `readString`, `writeString` and `keyExists` come from `PrivateRegistryTest`.
class RegistrarTest : public PrivateRegistryTest {
 protected:
  dob::com::Registrar registrar;
};

// The replacement is added as "Module" while the script writes `%MODULE%`, and the path still
// arrives, so replacement names match whatever their case. `AppID` is written with `val`, so it
// lands as a named value on the CLSID key. `LocalServer32` has no `val`, so it becomes a subkey
// whose default value is set.
TEST_F(RegistrarTest, RegistersKeysValuesAndReplacements) {
  registrar.addReplacement("Module", "/opt/dobmar/drivers/widgetserver");
  ASSERT_EQ(S_OK, registrar.registerScript(kClassScript)) << registrar.lastError();
  EXPECT_EQ("Sample Widget", readString(HKEY_LOCAL_MACHINE, kClsidKey));
  EXPECT_EQ("/opt/dobmar/drivers/widgetserver", readString(HKEY_LOCAL_MACHINE, std::string(kClsidKey) + "\\LocalServer32"));
  EXPECT_EQ("{5A3B1E01-7C2D-4F10-9A11-00000000A001}", readString(HKEY_LOCAL_MACHINE, kClsidKey, "AppID"));
  EXPECT_EQ("Sample.Widget.1",
            readString(HKEY_CLASSES_ROOT, "Sample.Widget\\CurVer"));  // the same keys seen through HKCR
}

// A `Stale` subkey is planted under the CLSID key first. The `ForceRemove` marking must drop the
// existing key with everything under it before writing, so `Stale` is gone afterwards.
TEST_F(RegistrarTest, ForceRemoveDropsWhatAnEarlierRegistrationLeft) {
  writeString(HKEY_LOCAL_MACHINE, std::string(kClsidKey) + "\\Stale", nullptr, "old");
  // `kClassScript` names `%MODULE%`. Without a replacement for it, registration fails the way the
  // `%NOTSET%` case in `SyntaxErrorsChangeNothing` does.
  registrar.addReplacement("MODULE", "/x");
  ASSERT_EQ(S_OK, registrar.registerScript(kClassScript));
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, std::string(kClsidKey) + "\\Stale"));
}

// A sibling CLSID is written after registration. Unregistering must remove the `ForceRemove` key
// and both unmarked ProgID keys, yet leave the `NoRemove` CLSID key and the sibling's value
// untouched.
TEST_F(RegistrarTest, UnregisterRemovesTheClassButKeepsNoRemoveKeys) {
  registrar.addReplacement("MODULE", "/x");
  ASSERT_EQ(S_OK, registrar.registerScript(kClassScript));
  writeString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\{00000000-0000-0000-0000-00000000AAAA}", nullptr, "other");
  ASSERT_EQ(S_OK, registrar.unregisterScript(kClassScript)) << registrar.lastError();
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, kClsidKey));
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Sample.Widget.1"));
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Sample.Widget"));
  EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID"));
  EXPECT_EQ("other", readString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\{00000000-0000-0000-0000-00000000AAAA}"));
}

// `Modele` is seeded with a value and a nested `Deeper` key. The `Delete` marking removes that
// whole subtree during registration while the rest of the driver key is written as usual. This
// script needs no replacement.
TEST_F(RegistrarTest, DeleteMarkingRemovesASubtreeOnRegistration) {
  writeString(HKEY_LOCAL_MACHINE, std::string(kDriverKey) + "\\Modele", "POSNET", "1");
  writeString(HKEY_LOCAL_MACHINE, std::string(kDriverKey) + "\\Modele\\Deeper", "x", "1");
  ASSERT_EQ(S_OK, registrar.registerScript(kDriverKeyScript)) << registrar.lastError();
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, std::string(kDriverKey) + "\\Modele"));
  EXPECT_EQ("uni", readString(HKEY_LOCAL_MACHINE, kDriverKey));
  EXPECT_EQ("widgetserver", readString(HKEY_LOCAL_MACHINE, kDriverKey, "Nazwa"));
  EXPECT_EQ("1", readString(HKEY_LOCAL_MACHINE, std::string(kDriverKey) + "\\Pliki", "widgetserver.exe"));
}

// After registration a value the script does not name is added to the driver key. Unregistering
// removes the script's own values and the `Pliki` subkey but keeps that key, because it still
// holds a foreign value.
TEST_F(RegistrarTest, UnregisterKeepsKeysThatHoldValuesOthersWrote) {
  ASSERT_EQ(S_OK, registrar.registerScript(kDriverKeyScript));
  writeString(HKEY_LOCAL_MACHINE, kDriverKey, "Wersja", "4.0.1");  // written by the installer, not the script
  ASSERT_EQ(S_OK, registrar.unregisterScript(kDriverKeyScript)) << registrar.lastError();
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, std::string(kDriverKey) + "\\Pliki"));
  EXPECT_EQ("<missing>", readString(HKEY_LOCAL_MACHINE, kDriverKey, "Nazwa"));
  EXPECT_EQ("4.0.1", readString(HKEY_LOCAL_MACHINE, kDriverKey, "Wersja"));
  // Without values of others the whole chain of unmarked keys goes.
  HKEY key = nullptr;
  // The fixture's helpers used here only read and write, so the raw API deletes the foreign value.
  // `KEY_ALL_ACCESS` is requested because deleting needs write access.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDriverKey, 0, KEY_ALL_ACCESS, &key));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "Wersja"));
  RegCloseKey(key);
  // This second unregistration finds the script's values already gone and still succeeds. With no
  // foreign value left, the unmarked keys are removed up to the first key below `SOFTWARE`.
  ASSERT_EQ(S_OK, registrar.unregisterScript(kDriverKeyScript)) << registrar.lastError();
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Dobmar"));
}

// A `d` value takes decimal or `0x` hex, and `0x8000000F` fits because it is still within 32 bits.
// A `b` value takes hex pairs in either case: '00FF7f' becomes the three bytes 0x00, 0xFF, 0x7F.
TEST_F(RegistrarTest, NumbersAndBinaryValues) {
  ASSERT_EQ(S_OK, registrar.registerScript(R"(
HKLM { NoRemove SOFTWARE { Test { val Level = d '1' val Mask = d '0x8000000F' val Raw = b '00FF7f' } } }
)")) << registrar.lastError();
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", 0, KEY_READ, &key));
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Mask", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size));
  EXPECT_EQ(REG_DWORD, type);
  EXPECT_EQ(0x8000000Fu, value);
  // The buffer is larger than the data, so the returned size of 3 shows exactly how many bytes
  // were stored.
  BYTE raw[8];
  size = sizeof raw;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Raw", nullptr, &type, raw, &size));
  EXPECT_EQ(REG_BINARY, type);
  ASSERT_EQ(3u, size);
  EXPECT_EQ(0x7F, raw[2]);
  RegCloseKey(key);
}

// Inside a quoted string '' stands for one quote and %% for one percent sign. The replacement
// value carries a quote of its own.
TEST_F(RegistrarTest, QuotesAndPercentSigns) {
  registrar.addReplacement("MODULE", "/opt/it's here/lib.so");
  ASSERT_EQ(S_OK, registrar.registerScript(R"(
HKLM { NoRemove SOFTWARE { 'Quote''s key' = s '100%% sure' { val Path = s '%MODULE%' } } }
)")) << registrar.lastError();
  EXPECT_EQ("100% sure", readString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quote's key"));
  // A replacement value is data: its quote changes nothing of the script's structure.
  EXPECT_EQ("/opt/it's here/lib.so", readString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quote's key", "Path"));
}

// Each malformed script must return `DISP_E_EXCEPTION` with some error text and leave no key
// behind. In the last case this includes `Good`, which comes before the faulty value.
TEST_F(RegistrarTest, SyntaxErrorsChangeNothing) {
  const char* cases[] = {
      "HKLM { NoRemove SOFTWARE { Good = s 'x' } ",                   // unclosed
      "HKXX { SOFTWARE }",                                              // unknown root
      "HKLM { SOFTWARE { Key = q 'x' } }",                              // unknown type
      "HKLM { SOFTWARE { Key = d 'twelve' } }",                         // not a number
      "HKLM { SOFTWARE { Key = d '4294967296' } }",                     // beyond 32 bits
      "HKLM { SOFTWARE { Key = s '%NOTSET%' } }",                       // missing replacement
      "HKLM { SOFTWARE { Key = s 'unterminated } }",                    // open quote
      "HKLM { SOFTWARE { 'a\\b' = s 'x' } }",                           // path separator in a name
      "HKLM { SOFTWARE { ForceRemove val X = s 'x' } }",                // marking on a value
      "HKLM { SOFTWARE { Good = s 'x' } Bad = b '0' }",                 // odd hex, after a good key
  };
  // One registrar serves all cases and has no replacements, so `%NOTSET%` is missing. '4294967296'
  // is 2^32, one past the largest 32-bit value. In the C++ source 'a\\b' is a single backslash in
  // the script.
  for (const char* script : cases) {
    EXPECT_EQ(DISP_E_EXCEPTION, registrar.registerScript(script)) << script;
    EXPECT_FALSE(registrar.lastError().empty()) << script;
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Good")) << script;
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Key")) << script;
  }
}

// The faulty `q` type sits on the fifth line of the script, counting lines from 1, and the error
// text starts with that line number.
TEST_F(RegistrarTest, ErrorTextNamesTheLine) {
  EXPECT_EQ(DISP_E_EXCEPTION, registrar.registerScript("HKLM\n{\n  SOFTWARE\n  {\n    Key = q 'x'\n  }\n}\n"));
  EXPECT_EQ(0u, registrar.lastError().find("line 5:")) << registrar.lastError();
}

// Writes under `HKCR` land under `HKLM\SOFTWARE\Classes`. The unregister script uses lower-case
// keywords and the long root name, showing that roots and markings are matched regardless of case.
// Its `ForceRemove` key also needs no value.
TEST_F(RegistrarTest, ClassesRootIsTheClassesKeyOfTheMachine) {
  ASSERT_EQ(S_OK, registrar.registerScript("HKCR { NoRemove CLSID { ForceRemove {5E1D0C01-0000-0000-0000-000000000001} = s 'x' } }"))
      << registrar.lastError();
  EXPECT_EQ("x", readString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\{5E1D0C01-0000-0000-0000-000000000001}"));
  ASSERT_EQ(S_OK, registrar.unregisterScript("hkey_classes_root { noremove clsid { forceremove {5E1D0C01-0000-0000-0000-000000000001} } }"));
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\{5E1D0C01-0000-0000-0000-000000000001}"));
  EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID"));
}

// On a registry where neither script was ever registered, unregistering both still returns `S_OK`.
// `MODULE` is set because `kClassScript` names it.
TEST_F(RegistrarTest, UnregisteringWhatIsMissingSucceeds) {
  registrar.addReplacement("MODULE", "/x");
  EXPECT_EQ(S_OK, registrar.unregisterScript(kClassScript)) << registrar.lastError();
  EXPECT_EQ(S_OK, registrar.unregisterScript(kDriverKeyScript)) << registrar.lastError();
}

}  // namespace
