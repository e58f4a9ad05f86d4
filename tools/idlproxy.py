#!/usr/bin/env python3
"""idlproxy: proxies and stubs of the marshalled interfaces of an IDL file, over the model of idlgen.py.

    idlproxy.py IDL --proxies OUT.cpp [--include HEADER] [--register NAME]

The output is one C++ source file: for every marshalled interface a proxy class (derived from
dob::com::remote::ProxyOf<Interface>) and a stub function, WireValue specialisations for the structures they use,
and one registration function  void dob::com::remote::NAME()  (default: register<Library>Marshallers) that
hands them all to the runtime. The interface header is included as HEADER (default "interfaces/<idl stem>.h").

idlgen.py calls emit_proxies(lib) as one of its emitters; this module also runs on its own.

Local names of a proxy method end in an underscore, so that no parameter name of the IDL hides them.
Method numbers on the wire are the vtable slot minus 3 (the IUnknown methods do not travel as methods).
A [local] interface input does not travel (the stub passes null); an [out, iid_is(riid)] void** output travels as
the object reference of the interface riid names.
On a failed call a proxy leaves [out] scalars as the caller left them, and [out] BSTRs, VARIANTs and interface
pointers null or empty; a stub writes [out] values only for a call that succeeded.

Python 3 standard library only.
"""

from __future__ import annotations

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import idlgen  # noqa: E402

IUNKNOWN_SLOTS = 3


def value_type(param: idlgen.Param, lib: idlgen.Library) -> str:
    """The C++ type of the value that travels: the pointed-to type for [out] and [in] pointers to values."""
    if param.iid_is is not None:
        return "IUnknown*"
    if param.type.resolved().name == "REFIID":
        return "GUID"
    if param.type.resolved().name == "LPOLESTR":
        return "WireOleText"  # LPOLESTR is BSTR's C++ type; a plain text travels through a wrapper
    ptype = param.type
    pointers = ptype.pointers
    if param.is_out or (pointers >= 1 and not ptype.is_interface()) or pointers >= 2:
        pointers -= 1
    plain = idlgen.TypeRef(ptype.name, pointers, False, ptype.line, ptype.library)
    return idlgen.cxx_type(plain, lib)


def passes_by_pointer(param: idlgen.Param) -> bool:
    """True when the C++ parameter is a pointer to the travelling value ([out], or an [in] pointer to a value)."""
    ptype = param.type
    if param.is_out:
        return True
    return ptype.pointers >= 2 or (ptype.pointers == 1 and not ptype.is_interface())


def method_index(method: idlgen.Method) -> int:
    return method.slot - IUNKNOWN_SLOTS


def sent(param: idlgen.Param) -> bool:
    """True for an input that travels: a [local] interface stays behind (the stub passes null)."""
    return param.is_in and not param.local


def iid_name(method: idlgen.Method, param: idlgen.Param) -> str:
    """The C++ name of the REFIID parameter that an [iid_is] output names."""
    index = next(i for i, p in enumerate(method.params) if p.name == param.iid_is)
    return idlgen.param_name(method, index)


def proxy_method(iface: idlgen.Interface, method: idlgen.Method, lib: idlgen.Library) -> list[str]:
    names = [idlgen.param_name(method, i) for i in range(len(method.params))]
    out = [f"  HRESULT {method.cxx_name()}({idlgen.param_list(method, lib)}) override {{"]
    for p, name in zip(method.params, names):
        if passes_by_pointer(p):
            out.append(f"    if ({name} == nullptr) return E_POINTER;")
    for p, name in zip(method.params, names):
        if p.is_out and not p.is_in:
            out.append(f"    clearOut({name});")
    for p, name in zip(method.params, names):
        if p.local:
            out.append(f"    (void){name};  // stays in this process")
    out.append(f"    Call call_(*this, {method_index(method)});")
    out.append("    HRESULT hr_ = S_OK;")
    for p, name in zip(method.params, names):
        if sent(p):
            value = f"*{name}" if passes_by_pointer(p) else name
            if value_type(p, lib) == "WireOleText":
                value = f"WireOleText{{{name}}}"
            out.append(f"    if (FAILED(hr_ = putValue<{value_type(p, lib)}>(call_.in(), {value}))) return hr_;")
    out.append("    hr_ = call_.invoke();")
    outs = [(p, name) for p, name in zip(method.params, names) if p.is_out]
    for index, (p, name) in enumerate(outs):
        out.append(f"    OwnedValue<{value_type(p, lib)}> out{index}_;")
    if outs:
        out.append("    if (SUCCEEDED(hr_)) {")
        for index, (p, name) in enumerate(outs):
            if p.iid_is is not None:
                out.append(f"      call_.out().object({iid_name(method, p)}, reinterpret_cast<void**>(&out{index}_.value));")
            else:
                out.append(f"      getValue(call_.out(), out{index}_.value);")
        out.append("    }")
    out.append("    hr_ = call_.finish(hr_);")
    if outs:
        out.append("    if (SUCCEEDED(hr_)) {")
        for index, (p, name) in enumerate(outs):
            was_input = "true" if p.is_in else "false"
            if p.iid_is is not None:
                out.append(f"      *{name} = out{index}_.take();")
            else:
                out.append(f"      storeOut({name}, out{index}_, {was_input});")
        out.append("    }")
    out.append("    return hr_;")
    out.append("  }")
    return out


def proxy_class(iface: idlgen.Interface, lib: idlgen.Library) -> list[str]:
    out = [f"class {iface.name}_Proxy final : public ProxyOf<{iface.name}> {{",
           " public:",
           f"  using interface_type = {iface.name};",
           "  using ProxyOf::ProxyOf;"]
    for method in iface.all_methods():
        out += proxy_method(iface, method, lib)
    out.append("};")
    out.append("")
    return out


def stub_case(method: idlgen.Method, lib: idlgen.Library) -> list[str]:
    out = [f"    case {method_index(method)}: {{"]
    for index, p in enumerate(method.params):
        out.append(f"      OwnedValue<{value_type(p, lib)}> a{index};")
    for index, p in enumerate(method.params):
        if sent(p):
            out.append(f"      getValue(in, a{index}.value);")
    out.append("      if (!in.complete()) return RPC_E_INVALID_DATA_;")
    args = []
    for index, p in enumerate(method.params):
        if p.iid_is is not None:
            args.append(f"reinterpret_cast<void**>(&a{index}.value)")
        elif value_type(p, lib) == "WireOleText":
            args.append(f"a{index}.value.text")
        else:
            args.append(f"&a{index}.value" if passes_by_pointer(p) else f"a{index}.value")
    out.append(f"      *result = object->{method.cxx_name()}({', '.join(args)});")
    outs = [index for index, p in enumerate(method.params) if p.is_out]
    out.append("      HRESULT hr = S_OK;")
    if outs:
        out.append("      if (SUCCEEDED(*result)) {")
        for index in outs:
            p = method.params[index]
            if p.iid_is is not None:
                riid = next(i for i, q in enumerate(method.params) if q.name == p.iid_is)
                out.append(f"        if (SUCCEEDED(hr)) hr = out.object(a{index}.value, a{riid}.value);")
            else:
                out.append(f"        if (SUCCEEDED(hr)) hr = putValue(out, a{index}.value);")
        out.append("      }")
    out.append("      return hr;")
    out.append("    }")
    return out


def stub_function(iface: idlgen.Interface, lib: idlgen.Library) -> list[str]:
    methods = iface.all_methods()
    out = [f"HRESULT {iface.name}_Stub(IUnknown* unknown, std::uint16_t method, WireReader& in, "
           f"[[maybe_unused]] WireWriter& out, "
           f"HRESULT* result) {{"]
    if methods:
        out.append(f"  auto* object = static_cast<{iface.name}*>(unknown);")
        out.append("  switch (method) {")
        for method in methods:
            out += stub_case(method, lib)
        out.append("    default:")
        out.append("      return RPC_E_INVALID_DATA_;")
        out.append("  }")
    else:
        out += ["  (void)unknown;", "  (void)method;", "  (void)in;", "  (void)out;", "  (void)result;",
                "  return RPC_E_INVALID_DATA_;"]
    out.append("}")
    out.append("")
    return out


def used_structs(lib: idlgen.Library, interfaces: list[idlgen.Interface]) -> list[idlgen.Struct]:
    names = []
    for iface in interfaces:
        for method in iface.all_methods():
            for p in method.params:
                if p.type.wire_kind() == "struct":
                    name = p.type.resolved().name
                    if name not in names:
                        names.append(name)
    return [lib.structs[name] for name in names]


def struct_value(struct: idlgen.Struct, lib: idlgen.Library) -> list[str]:
    name = struct.alias or struct.tag
    fields = struct.fields
    out = ["template <>", f"struct WireValue<{name}> {{",
           f"  static HRESULT put(WireWriter& out, const {name}& v) {{", "    HRESULT hr = S_OK;"]
    for ftype, fname in fields:
        out.append(f"    if (SUCCEEDED(hr)) hr = putValue<{idlgen.cxx_type(ftype, lib)}>(out, v.{fname});")
    out += ["    return hr;", "  }",
            f"  static HRESULT get(WireReader& in, {name}& v) {{", "    HRESULT hr = S_OK;"]
    for ftype, fname in fields:
        out.append(f"    if (SUCCEEDED(hr)) hr = getValue(in, v.{fname});")
    out += ["    if (FAILED(hr)) release(v);", "    return hr;", "  }",
            f"  static void release({name}& v) noexcept {{"]
    for ftype, fname in fields:
        out.append(f"    WireValue<{idlgen.cxx_type(ftype, lib)}>::release(v.{fname});")
    if not fields:
        out.append("    (void)v;")
    out += ["  }", "};", ""]
    return out


def register_name(lib: idlgen.Library) -> str:
    typelib = lib.main_typelib()
    base = typelib.name if typelib else os.path.splitext(os.path.basename(lib.path))[0]
    return f"register{base}Marshallers"


def emit_proxies(lib: idlgen.Library, include: str | None = None, function: str | None = None) -> str:
    include = include or f"interfaces/{os.path.splitext(os.path.basename(lib.path))[0]}.h"
    function = function or register_name(lib)
    interfaces = [i for i in lib.marshalled() if not i.external]
    out = [idlgen.banner(lib, "Proxies and stubs of the marshalled interfaces."),
           '#include <cstdint>\n',
           f'#include "{include}"',
           '#include "platform/com/remote/proxy.h"', "",
           "namespace dob::com::remote {", "",
           f"void {function}();", ""]
    for struct in used_structs(lib, interfaces):
        out += struct_value(struct, lib)
    out += ["namespace {", "", "constexpr HRESULT RPC_E_INVALID_DATA_ = RPC_E_INVALID_DATA;", ""]
    out.append("using Call = InterfaceProxy::Call;")
    out.append("")
    for iface in interfaces:
        out += proxy_class(iface, lib)
        out += stub_function(iface, lib)
    out.append("}  // namespace")
    out.append("")
    out.append(f"void {function}() {{")
    out.append("  registerMarshallers({")
    for iface in interfaces:
        out.append(f"      {{IID_{iface.name}, makeProxy<{iface.name}_Proxy>, {iface.name}_Stub}},")
    out.append("  });")
    out.append("}")
    out.append("")
    out.append("}  // namespace dob::com::remote")
    return "\n".join(out) + "\n"


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description="Generates proxies and stubs of the marshalled interfaces.")
    parser.add_argument("idl")
    parser.add_argument("--proxies", metavar="FILE", required=True, help="write the C++ source to FILE")
    parser.add_argument("--include", help="the interface header as the source includes it")
    parser.add_argument("--register", help="name of the registration function")
    args = parser.parse_args(argv)
    lib = idlgen.load_or_report(args.idl)
    if lib is None:
        return 1
    idlgen.write_if_changed(args.proxies, emit_proxies(lib, args.include, args.register))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
