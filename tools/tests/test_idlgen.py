"""Tests of tools/idlgen.py: the library's tables against golden tables written from the library's own tables,
and the checks that must refuse a bad IDL.

Run from CTest (test idlgen.python) or by hand:
    DOB_IDL_FILE=interfaces/idobuf.idl DOB_GOLDEN_DIR=interfaces/tests python3 -m unittest discover -s tools/tests
"""

import io
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest
from contextlib import redirect_stderr, redirect_stdout

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(TOOLS)
sys.path.insert(0, TOOLS)

import idlgen  # noqa: E402

IDL_FILE = os.environ.get("DOB_IDL_FILE", os.path.join(ROOT, "interfaces", "idobuf.idl"))
GOLDEN_DIR = os.environ.get("DOB_GOLDEN_DIR", os.path.join(ROOT, "interfaces", "tests"))


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def csv_diff(expected, actual):
    """The first differing rows, for a readable failure."""
    e, a = expected.splitlines(), actual.splitlines()
    for index in range(max(len(e), len(a))):
        left = e[index] if index < len(e) else "<missing>"
        right = a[index] if index < len(a) else "<missing>"
        if left != right:
            return f"row {index + 1}: golden {left!r}, generated {right!r}"
    return ""


class LibraryTables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = idlgen.load(IDL_FILE)

    def test_slot_table_matches_golden(self):
        golden = read(os.path.join(GOLDEN_DIR, "golden_slots.csv"))
        generated = idlgen.emit_slots(self.lib)
        self.assertEqual(golden, generated, csv_diff(golden, generated))

    def test_interface_table_matches_golden(self):
        golden = read(os.path.join(GOLDEN_DIR, "golden_interfaces.csv"))
        generated = idlgen.emit_interface_table(self.lib)
        self.assertEqual(golden, generated, csv_diff(golden, generated))

    def test_library_size(self):
        interfaces = self.lib.defined_interfaces()
        self.assertEqual(len(interfaces), 63)
        self.assertEqual(sum(len(i.methods) for i in interfaces), 483)
        self.assertEqual(len(self.lib.marshalled()), 43)
        self.assertEqual(sum(len(i.methods) for i in self.lib.marshalled()), 337)
        self.assertEqual([i.name for i in interfaces if i.runtime],
                         ["IParseDisplayName", "IOleContainer", "IOleItemContainer"])
        self.assertEqual(len([c for c in self.lib.coclasses if c.declared_only]), 11)
        self.assertEqual(len(self.lib.coclasses), 25)

    def test_library_identity(self):
        main = self.lib.main_typelib()
        self.assertEqual((main.name, main.uuid, main.version, main.lcid),
                         ("IDobUF", "7A4870FF-D1E1-11D5-ACB2-0000E8ECB447", "4.0", "0x409"))
        self.assertEqual([t.name for t in self.lib.typelibs[1:]],
                         ["VIDUZLib", "DodAZLib", "ZovEDLib", "ThermalLib", "UniKFVLib", "UniDFVLib", "UniWEVLib",
                          "ThermalVLib", "KuzniaMonikersLib"])
        self.assertTrue(all(t.imports == ["IDobUF"] for t in self.lib.typelibs[1:]))

    def test_cash_register_driver_declares_ten_sources(self):
        viduz = next(c for c in self.lib.coclasses if c.name == "VidUZ")
        self.assertEqual([m.interface for m in viduz.members if m.default and not m.source], ["DobKFDrvPLU"])
        self.assertEqual([m.interface for m in viduz.members if m.default and m.source], ["DobUFStatus"])
        self.assertEqual(len([m for m in viduz.members if m.source]), 10)

    def test_parameter_wire_kinds(self):
        export = self.lib.interfaces["DobUFPLUExport"]
        kinds = {m.cxx_name(): [p.type.wire_kind() for p in m.params] for m in export.methods}
        self.assertEqual(kinds["get_Typ"], ["u8"])           # TYP_TOWARU
        self.assertEqual(kinds["get_OkresWaznosci"], ["i16"])
        self.assertEqual(kinds["get_Ceny"], ["interface"])
        self.assertEqual(kinds["get_Inne"], ["i32", "bstr"])
        konfiguracja = self.lib.interfaces["DobUFKonfiguracja"]
        self.assertEqual([p.type.wire_kind() for p in konfiguracja.methods[-1].params], ["variant"])
        operacje = self.lib.interfaces["DobDrvOperacje"]
        self.assertEqual(operacje.methods[2].params[0].type.wire_kind(), "untyped")  # HWND_LOCAL

    def test_all_methods_walk_the_bases_in_slot_order(self):
        export3 = self.lib.interfaces["DobUFPLUExport3"]
        slots = [m.slot for m in export3.all_methods()]
        self.assertEqual(slots, list(range(3, 68)))


# A small valid library; each bad case below changes one thing in it.
GOOD_IDL = """
[uuid(00000001-0000-0000-0000-000000000001), version(1.0), lcid(0x409)]
library Small
{
    typedef [local] void* HWND_LOCAL;
    typedef unsigned char RTCD;

    [object, uuid(00000002-0000-0000-0000-000000000001), marshal, slots(3-5)]
    interface Base : IUnknown
    {
        [propget] HRESULT Name([out, retval] BSTR* pVal);
        [propput] HRESULT Name([in] BSTR);
        HRESULT Count([in] long step, [out, retval] long* total);
    };

    [object, uuid(00000003-0000-0000-0000-000000000001), marshal, slots(6-6)]
    interface Derived : Base
    {
        HRESULT Finish([in] RTCD type, [in] BSTR text);
    };

    [object, uuid(00000004-0000-0000-0000-000000000001), local, slots(3-3)]
    interface Window : IUnknown
    {
        [propput] HRESULT Parent([in] HWND_LOCAL);
    };

    [uuid(00000005-0000-0000-0000-000000000001)]
    coclass Thing
    {
        [default] interface Derived;
        [default, source] interface Base;
    };
};
"""


def run_idl(text):
    with tempfile.NamedTemporaryFile("w", suffix=".idl", delete=False, encoding="utf-8") as f:
        f.write(textwrap.dedent(text))
        path = f.name
    try:
        return idlgen.load(path)
    finally:
        os.unlink(path)


class Checks(unittest.TestCase):
    def test_good_idl_passes(self):
        lib = run_idl(GOOD_IDL)
        self.assertEqual([(m.name, m.kind, m.slot) for m in lib.interfaces["Derived"].all_methods()],
                         [("Name", "get", 3), ("Name", "put", 4), ("Count", "call", 5), ("Finish", "call", 6)])

    BAD_CASES = [
        ("slot numbering: a method inserted",
         ("slots(6-6)]", "slots(6-6)]"), ("HRESULT Finish(", "HRESULT Extra();\n        HRESULT Finish("),
         "slot numbering of interface Derived: its methods take slots 6-7, the declaration says slots(6-6)"),
        ("slot numbering: a derived interface that does not go on after its base",
         ("slots(6-6)]", "slots(3-3)]"), None,
         "slot numbering of interface Derived: its methods take slots 6-6"),
        ("retval not last",
         ("[in] long step, [out, retval] long* total", "[out, retval] long* total, [in] long step"), None,
         "the retval parameter must be the last"),
        ("[out] not a pointer",
         ("[out, retval] long* total", "[out, retval] long total"), None,
         "an [out] parameter must be a pointer"),
        ("in-process-only alias in a marshalled interface",
         ("[in] RTCD type", "[in] HWND_LOCAL type"), None,
         "'HWND_LOCAL' is an in-process-only type; interface Derived is marshalled"),
        ("untyped pointer in a marshalled interface",
         ("[in] RTCD type", "[in] void* type"), None,
         "'void*' is an untyped pointer; interface Derived is marshalled"),
        ("local interface pointer in a marshalled interface",
         ("[in] RTCD type", "[in] Window* type"), None,
         "interface Window is used in-process only; interface Derived is marshalled"),
        ("duplicate IID",
         ("00000004-0000-0000-0000-000000000001", "00000002-0000-0000-0000-000000000001"), None,
         "duplicate uuid 00000002-0000-0000-0000-000000000001: interface Window and interface Base"),
        ("duplicate CLSID",
         ("00000005-0000-0000-0000-000000000001", "00000001-0000-0000-0000-000000000001"), None,
         "duplicate uuid 00000001-0000-0000-0000-000000000001: coclass Thing and library Small"),
        ("neither marshal nor local",
         ("local, slots(3-3)]", "slots(3-3)]"), None, "interface Window must be either marshal or local"),
        ("marshalled interface on a local base",
         ("marshal, slots(3-5)]", "local, slots(3-5)]"), None,
         "interface Derived is marshalled but its base Base is used in-process only"),
        ("unknown base",
         ("interface Derived : Base", "interface Derived : Nothing"), None,
         "interface Derived: unknown base interface 'Nothing'"),
        ("base declared after",
         ("[object, uuid(00000003", "[object, uuid(00000013"), None, None),
        ("method declared twice",
         ("HRESULT Finish(", "[propget] HRESULT Name([out, retval] BSTR* p);\n        HRESULT Finish("),
         ("slots(6-6)]", "slots(6-7)]"), "Derived: get Name is declared twice"),
        ("getter without retval",
         ("[propget] HRESULT Name([out, retval] BSTR* pVal)", "[propget] HRESULT Name([in] BSTR pVal)"), None,
         "a getter returns its value through a final [out, retval] pointer"),
        ("unknown parameter type",
         ("[in] RTCD type", "[in] Nothing type"), None, "unknown type 'Nothing'"),
        ("interface passed by value",
         ("[in] RTCD type", "[in] Base type"), None, "an interface is passed as Interface*"),
        ("malformed uuid",
         ("00000005-0000-0000-0000-000000000001", "00000005-0000-0000-0000-00000000001"), None,
         "malformed uuid"),
        ("coclass names an unknown interface",
         ("[default] interface Derived;", "[default] interface Missing;"), None,
         "coclass Thing: unknown interface 'Missing'"),
        ("alias standing for itself",
         ("typedef unsigned char RTCD;", "typedef RTCD2 RTCD;\n    typedef RTCD RTCD2;"), None,
         "stands for itself"),
        ("method that does not return HRESULT",
         ("HRESULT Count(", "long Count("), None, "every method returns HRESULT, not long"),
        ("[in, out] retval",
         ("[in] long step, [out, retval] long* total", "[in] long step, [in, out, retval] long* total"), None,
         "a retval parameter is [out] only"),
        ("[in, out] not a pointer",
         ("[in] RTCD type", "[in, out] RTCD type"), None, "an [out] parameter must be a pointer"),
        ("[local] on a value",
         ("[in] RTCD type", "[in, local] RTCD type"), None, "[local] is for an [in] interface pointer"),
        ("iid_is naming no REFIID input",
         ("[in] BSTR text", "[out, iid_is(riid)] void** text"), None,
         "iid_is(riid) names no [in] REFIID parameter"),
        ("LPOLESTR as an output",
         ("[in] BSTR text", "[out] LPOLESTR* text"), None, "LPOLESTR is an [in] value only"),
        ("iid_is on a typed output",
         ("[in] BSTR text", "[in] REFIID riid, [out, iid_is(riid)] BSTR* text"), None,
         "iid_is is for an [out] void** parameter"),
    ]

    def test_bad_idl_is_refused(self):
        for label, change, second_change, expected in self.BAD_CASES:
            with self.subTest(label):
                text = GOOD_IDL
                for old_new in (change, second_change):
                    if old_new:
                        self.assertIn(old_new[0], text)
                        text = text.replace(old_new[0], old_new[1], 1)
                if label == "base declared after":
                    # Move Derived in front of Base.
                    start = text.index("    [object, uuid(00000013")
                    end = text.index("};", start) + 2
                    block = text[start:end]
                    text = text[:start] + text[end:]
                    text = text.replace("    [object, uuid(00000002", block + "\n\n    [object, uuid(00000002", 1)
                    expected = "interface Derived: base interface Base must be declared before it"
                with self.assertRaises(idlgen.IdlError) as caught:
                    run_idl(text)
                messages = "\n".join(caught.exception.messages)
                self.assertIn(expected, messages)
                self.assertRegex(messages, r"\.idl:\d+: error: ")

    def test_error_names_the_line(self):
        text = GOOD_IDL.replace("[out, retval] long* total", "[out, retval] long total")
        with self.assertRaises(idlgen.IdlError) as caught:
            run_idl(text)
        line = next(n for n, l in enumerate(textwrap.dedent(text).splitlines(), 1) if "long total" in l)
        self.assertIn(f".idl:{line}: error:", caught.exception.messages[0])

    def test_unlisted_enumeration_values_and_unnamed_parameters_are_emitted(self):
        lib = run_idl(GOOD_IDL.replace("typedef unsigned char RTCD;",
                                       "typedef unsigned char RTCD;\n    typedef [v1_enum] enum { a = 1, b = -2 } E;"))
        header = idlgen.emit_header(lib)
        self.assertIn("enum E : std::int32_t {\n  a = 1,\n  b = -2,\n};", header)
        self.assertIn("virtual HRESULT put_Name(BSTR newVal) = 0;  // slot 4", header)
        self.assertIn("virtual HRESULT Finish(RTCD type, BSTR text) = 0;  // slot 6", header)
        self.assertIn('DOB_DECLARE_IID(Derived, "00000003-0000-0000-0000-000000000001");', header)
        self.assertIn('inline constexpr CLSID CLSID_Thing = ::dob::com::guid("00000005-0000-0000-0000-000000000001");',
                      header)


    def test_in_out_parameters_are_emitted_as_writable_pointers(self):
        lib = run_idl(GOOD_IDL.replace("HRESULT Finish([in] RTCD type, [in] BSTR text);",
                                       "HRESULT Finish([in, out] RTCD* type, [in, out] BSTR* text, "
                                       "[in, out] Base** base);"))
        params = lib.interfaces["Derived"].methods[0].params
        self.assertEqual([(p.is_in, p.is_out) for p in params], [(True, True)] * 3)
        self.assertIn("virtual HRESULT Finish(RTCD* type, BSTR* text, Base** base) = 0;  // slot 6",
                      idlgen.emit_header(lib))


    def test_runtime_interfaces_local_inputs_and_iid_is_outputs(self):
        lib = run_idl(GOOD_IDL.replace("[object, uuid(00000004-0000-0000-0000-000000000001), local,",
                                       "[object, uuid(00000004-0000-0000-0000-000000000001), local, runtime,")
                      .replace("HRESULT Finish([in] RTCD type, [in] BSTR text);",
                               "HRESULT Finish([in, local] Window* window, [in] LPOLESTR name, [in] REFIID riid, "
                               "[out, iid_is(riid)] void** ppv);"))
        header = idlgen.emit_header(lib)
        self.assertNotIn("struct Window", header)  # the runtime declares it
        self.assertIn("virtual HRESULT Finish(Window* window, LPOLESTR name, REFIID riid, void** ppv) = 0;", header)
        import idlproxy
        proxies = idlproxy.emit_proxies(lib)
        self.assertNotIn("putValue<Window*>", proxies)  # a [local] input stays behind
        self.assertIn("putValue<WireOleText>(call_.in(), WireOleText{name})", proxies)
        self.assertIn("call_.out().object(riid, reinterpret_cast<void**>(&out0_.value));", proxies)
        self.assertIn("hr = out.object(a3.value, a2.value);", proxies)


class CommandLine(unittest.TestCase):
    def run_cli(self, *args):
        return subprocess.run([sys.executable, os.path.join(TOOLS, "idlgen.py"), *args],
                              capture_output=True, text=True, check=False)

    def test_slots_prints_the_table(self):
        result = self.run_cli("--slots", IDL_FILE)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0], "interface,slot,method,kind")
        self.assertIn("DobUFKonfiguracja,28,Medium,put", lines)
        self.assertIn("DobUFStatus2,25,Opis2,call", lines)
        self.assertIn("DobUFPLUExport3,67,TekstDodatkowy3,get", lines)

    def test_bad_idl_fails_with_messages(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bad.idl")
            with open(path, "w", encoding="utf-8") as f:
                f.write(GOOD_IDL.replace("[in] RTCD type", "[in] HWND_LOCAL type"))
            header = os.path.join(folder, "out.h")
            result = self.run_cli(path, "--header", header)
            self.assertEqual(result.returncode, 1)
            self.assertIn("bad.idl:", result.stderr)
            self.assertIn("in-process-only", result.stderr)
            self.assertFalse(os.path.exists(header))

    def test_missing_file_fails(self):
        result = self.run_cli("--check", "/nonexistent/none.idl")
        self.assertEqual(result.returncode, 1)
        self.assertIn("none.idl", result.stderr)

    def test_outputs_are_rewritten_only_when_changed(self):
        with tempfile.TemporaryDirectory() as folder:
            header = os.path.join(folder, "idobuf.h")
            self.assertEqual(self.run_cli(IDL_FILE, "--header", header).returncode, 0)
            os.utime(header, (1, 1))
            self.assertEqual(self.run_cli(IDL_FILE, "--header", header).returncode, 0)
            self.assertEqual(os.stat(header).st_mtime, 1)

    def write_small(self, folder, text):
        path = os.path.join(folder, "small.idl")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def test_each_double_has_its_own_header_and_the_list_names_every_file(self):
        with tempfile.TemporaryDirectory() as folder:
            idl = self.write_small(folder, GOOD_IDL)
            mocks = os.path.join(folder, "idobuf_mocks.h")
            self.assertEqual(self.run_cli(idl, "--mocks", mocks).returncode, 0)
            listed = self.run_cli("--list-mocks", idl).stdout.splitlines()
            written = sorted("mocks/" + name for name in os.listdir(os.path.join(folder, "mocks")))
            self.assertEqual(sorted(listed), written)
            self.assertEqual(written, ["mocks/Base.h", "mocks/Derived.h", "mocks/Window.h", "mocks/foreach.h",
                                       "mocks/mockobjectbase.h"])
            derived = read(os.path.join(folder, "mocks", "Derived.h"))
            self.assertIn("class MockDerived : public Derived, public MockObjectBase {", derived)
            self.assertIn("MOCK_METHOD(HRESULT, get_Name, (BSTR* pVal), (override));", derived)
            self.assertNotIn("class MockBase", derived)
            self.assertIn('#include "interfaces/mocks/mockobjectbase.h"', derived)
            everything = read(mocks)
            for name in ("Base", "Derived", "Window", "foreach"):
                self.assertIn(f'#include "interfaces/mocks/{name}.h"', everything)
            self.assertIn("X(Derived, Finish, 6, \"Finish\", \"call\")", read(os.path.join(folder, "mocks", "foreach.h")))

    def test_the_header_of_an_interface_gone_from_the_library_is_removed(self):
        with tempfile.TemporaryDirectory() as folder:
            idl = self.write_small(folder, GOOD_IDL)
            mocks = os.path.join(folder, "idobuf_mocks.h")
            self.assertEqual(self.run_cli(idl, "--mocks", mocks).returncode, 0)
            kept = os.path.join(folder, "mocks", "NOTES.txt")
            with open(kept, "w", encoding="utf-8") as f:
                f.write("not a header")
            start = GOOD_IDL.index("    [object, uuid(00000004")
            end = GOOD_IDL.index("    [uuid(00000005")
            self.write_small(folder, GOOD_IDL[:start] + GOOD_IDL[end:])
            self.assertEqual(self.run_cli(idl, "--mocks", mocks).returncode, 0)
            self.assertFalse(os.path.exists(os.path.join(folder, "mocks", "Window.h")))
            self.assertTrue(os.path.exists(os.path.join(folder, "mocks", "Derived.h")))
            self.assertTrue(os.path.exists(kept))
            self.assertNotIn("Window", read(mocks))


if __name__ == "__main__":
    unittest.main()
