#!/usr/bin/env python3
"""idlgen: reads the interface library (a small MIDL-like notation, see interfaces/idobuf.idl) and writes
what the build needs from it.

    idlgen.py IDL --header OUT.h [--mocks OUT.h]   C++ interfaces, IIDs, CLSIDs, enumerations and aliases;
                                                    GoogleMock doubles: one header per interface in the folder
                                                    mocks/ beside OUT.h (mocks/<Interface>.h), and OUT.h
                                                    including all of them
    idlgen.py --list-mocks IDL                      the files --mocks writes in mocks/, one a line, relative to
                                                    the folder of its OUT.h (for the build's list of outputs)
    idlgen.py --slots IDL                           slot table as CSV: interface,slot,method,kind
    idlgen.py --interfaces IDL                      interface table as CSV: interface,iid,base,transport,declared_only
    idlgen.py --check IDL                           checks only

Every output is built from one checked model (class Library below). The checks fail the build: slot numbering,
a retval that is not last, an [out] that is not a pointer, an in-process-only type in a marshalled interface,
duplicate identifiers, unknown names, a [local] parameter that is not an [in] interface pointer, an iid_is that
does not type a void** output by a REFIID input, an LPOLESTR that is not an [in] value. Errors are printed as "file:line: error: text" and the exit code is 1.

Proxies and stubs of the marshalled interfaces are further emitters over the same model: register them in
EMITTERS. Library.marshalled() lists the interfaces concerned, Interface.all_methods() gives every method with its
slot, and TypeRef.wire_kind() tells how a parameter's value travels.

Python 3 standard library only.
"""

from __future__ import annotations

import argparse
import dataclasses
import os
import re
import sys
from typing import Callable, Optional

# ---------------------------------------------------------------------------------------------------------------
# Model
# ---------------------------------------------------------------------------------------------------------------

IUNKNOWN = "IUnknown"
IUNKNOWN_SLOTS = 3  # QueryInterface, AddRef, Release

# IDL base types and their C++ spelling. IDL long is 32 bits whatever the platform's long is.
BUILTIN_TYPES = {
    "long": "std::int32_t",
    "unsigned long": "std::uint32_t",
    "short": "std::int16_t",
    "unsigned short": "std::uint16_t",
    "char": "char",
    "unsigned char": "std::uint8_t",
    "VARIANT_BOOL": "VARIANT_BOOL",
    "BSTR": "BSTR",
    "CURRENCY": "CURRENCY",
    "DATE": "DATE",
    "VARIANT": "VARIANT",
    "GUID": "GUID",
    "REFIID": "REFIID",
    "LPOLESTR": "LPOLESTR",
    "void": "void",
}

# How a value of each base type travels between processes.
WIRE_KINDS = {
    "long": "i32",
    "unsigned long": "u32",
    "short": "i16",
    "unsigned short": "u16",
    "char": "i8",
    "unsigned char": "u8",
    "VARIANT_BOOL": "bool16",
    "BSTR": "bstr",
    "CURRENCY": "cy",
    "DATE": "date",
    "VARIANT": "variant",
    "GUID": "guid",
    "REFIID": "guid",
    "LPOLESTR": "wstr",
}


class IdlError(Exception):
    """One or more errors of an IDL file, each "file:line: error: text"."""

    def __init__(self, messages: list[str]):
        super().__init__("\n".join(messages))
        self.messages = messages


@dataclasses.dataclass
class TypeRef:
    name: str            # base type, alias, enumeration, structure or interface name
    pointers: int = 0
    const: bool = False
    line: int = 0
    library: Optional["Library"] = dataclasses.field(default=None, repr=False, compare=False)

    def __str__(self) -> str:
        return ("const " if self.const else "") + self.name + "*" * self.pointers

    def resolved(self) -> "TypeRef":
        """The type with aliases of plain types replaced by what they stand for (VARIANT aliases stay VARIANT)."""
        alias = self.library.aliases.get(self.name) if self.library else None
        if alias is None:
            return self
        inner = alias.type.resolved()
        return TypeRef(inner.name, inner.pointers + self.pointers, self.const, self.line, self.library)

    def is_interface(self) -> bool:
        return self.library is not None and self.library.is_interface_name(self.resolved().name)

    def wire_kind(self) -> str:
        """How the pointed-to value travels: i32, u8, bstr, cy, variant, interface, enum, struct, ... ."""
        base = self.resolved()
        lib = self.library
        if lib and lib.is_interface_name(base.name):
            return "interface"
        if lib and base.name in lib.enums:
            return "enum"
        if lib and base.name in lib.structs:
            return "struct"
        return WIRE_KINDS.get(base.name, "untyped")


@dataclasses.dataclass
class Param:
    type: TypeRef
    name: Optional[str]
    directions: frozenset  # subset of {"in", "out", "retval"}; empty means in
    line: int
    local: bool = False            # [local]: an interface that stays in the caller's process (never sent)
    iid_is: Optional[str] = None   # [iid_is(riid)]: a void** output typed by the named REFIID input

    @property
    def is_in(self) -> bool:
        return "in" in self.directions or "out" not in self.directions

    @property
    def is_out(self) -> bool:
        return "out" in self.directions

    @property
    def is_retval(self) -> bool:
        return "retval" in self.directions


@dataclasses.dataclass
class Method:
    name: str
    kind: str            # get, put or call
    params: list[Param]
    line: int
    slot: int = -1

    def cxx_name(self) -> str:
        return {"get": "get_", "put": "put_", "call": ""}[self.kind] + self.name


@dataclasses.dataclass
class Interface:
    name: str
    iid: Optional[str]
    base: Optional[str]
    flags: set
    declared_slots: Optional[tuple]   # None: not stated; (): none of its own; (first, last)
    methods: list[Method]
    line: int
    library: Optional["Library"] = dataclasses.field(default=None, repr=False)
    external: bool = False            # a standard interface of the runtime, only named here

    @property
    def marshalled(self) -> bool:
        return "marshal" in self.flags

    @property
    def declared_only(self) -> bool:
        return "declared_only" in self.flags

    @property
    def runtime(self) -> bool:
        """Declared by the runtime's headers: the library states it for its slots, doubles and proxies only."""
        return "runtime" in self.flags

    def chain(self) -> list["Interface"]:
        """This interface and its bases up to, not including, IUnknown; most derived first."""
        result, current = [], self
        while current is not None and current.name != IUNKNOWN:
            result.append(current)
            current = self.library.interfaces.get(current.base) if current.base else None
        return result

    def all_methods(self) -> list[Method]:
        """Every method below IUnknown's three, base first, in slot order."""
        return [m for iface in reversed(self.chain()) for m in iface.methods]

    def first_slot(self) -> int:
        base = self.library.interfaces.get(self.base) if self.base else None
        if base is None or base.name == IUNKNOWN:
            return IUNKNOWN_SLOTS
        return base.first_slot() + len(base.methods)


@dataclasses.dataclass
class Enum:
    tag: Optional[str]
    alias: Optional[str]
    members: list[tuple]   # (name, value, line)
    line: int

    @property
    def cxx_name(self) -> str:
        return self.tag or self.alias


@dataclasses.dataclass
class Alias:
    name: str
    type: TypeRef
    local: bool
    comment: str
    line: int


@dataclasses.dataclass
class Struct:
    tag: str
    alias: Optional[str]
    fields: list[tuple]   # (TypeRef, name)
    line: int


@dataclasses.dataclass
class CoclassMember:
    interface: str
    default: bool
    source: bool
    line: int


@dataclasses.dataclass
class Coclass:
    name: str
    clsid: Optional[str]
    declared_only: bool
    members: list[CoclassMember]
    library: str
    line: int


@dataclasses.dataclass
class TypeLibrary:
    name: str
    uuid: Optional[str]
    version: Optional[str]
    lcid: Optional[str]
    imports: list[str]
    line: int


class Library:
    """Everything one IDL file declares, in file order."""

    def __init__(self, path: str):
        self.path = path
        self.typelibs: list[TypeLibrary] = []
        self.interfaces: dict[str, Interface] = {}
        self.enums: dict[str, Enum] = {}        # by tag and by alias
        self.enum_list: list[Enum] = []
        self.aliases: dict[str, Alias] = {}
        self.structs: dict[str, Struct] = {}    # by tag and by alias
        self.struct_list: list[Struct] = []
        self.coclasses: list[Coclass] = []
        self.order: list[tuple] = []            # (kind, object) in file order

    def defined_interfaces(self) -> list[Interface]:
        return [i for i in self.interfaces.values() if not i.external and i.name != IUNKNOWN]

    def marshalled(self) -> list[Interface]:
        return [i for i in self.defined_interfaces() if i.marshalled]

    def is_interface_name(self, name: str) -> bool:
        return name in self.interfaces

    def main_typelib(self) -> Optional[TypeLibrary]:
        return self.typelibs[0] if self.typelibs else None


# ---------------------------------------------------------------------------------------------------------------
# Parser
# ---------------------------------------------------------------------------------------------------------------

_TOKEN = re.compile(r"""
    (?P<space>[ \t\r\n]+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<string>"[^"\n]*")
  | (?P<number>0[xX][0-9A-Fa-f]+|[0-9]+(?:\.[0-9]+)?)
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<punct>[\[\](){};,:*=\-])
""", re.VERBOSE | re.DOTALL)

GUID_TEXT = re.compile(r"^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$")


@dataclasses.dataclass
class Token:
    kind: str
    text: str
    line: int
    start: int
    end: int
    comment_after: str = ""   # a // comment on the same line right after the token


class Parser:
    def __init__(self, text: str, path: str):
        self.text = text
        self.path = path
        self.tokens = self._tokenize()
        self.pos = 0
        self.lib = Library(path)

    # -- tokens ---------------------------------------------------------------------------------------------------

    def _tokenize(self) -> list[Token]:
        tokens, pos, line = [], 0, 1
        while pos < len(self.text):
            m = _TOKEN.match(self.text, pos)
            if not m:
                raise IdlError([f"{self.path}:{line}: error: unexpected character {self.text[pos]!r}"])
            kind = m.lastgroup
            value = m.group(kind)
            if kind == "comment":
                if tokens and tokens[-1].line == line and value.startswith("//"):
                    tokens[-1].comment_after = value[2:].strip()
            elif kind != "space":
                tokens.append(Token(kind, value, line, m.start(), m.end()))
            line += value.count("\n")
            pos = m.end()
        tokens.append(Token("eof", "", line, pos, pos))
        return tokens

    def fail(self, line: int, message: str):
        raise IdlError([f"{self.path}:{line}: error: {message}"])

    def peek(self, offset: int = 0) -> Token:
        return self.tokens[min(self.pos + offset, len(self.tokens) - 1)]

    def next(self) -> Token:
        token = self.peek()
        self.pos += 1
        return token

    def accept(self, text: str) -> bool:
        if self.peek().text == text and self.peek().kind != "string":
            self.pos += 1
            return True
        return False

    def expect(self, text: str) -> Token:
        token = self.next()
        if token.text != text:
            self.fail(token.line, f"expected '{text}', found '{token.text or 'end of file'}'")
        return token

    def ident(self, what: str) -> Token:
        token = self.next()
        if token.kind != "ident":
            self.fail(token.line, f"expected {what}, found '{token.text or 'end of file'}'")
        return token

    def raw_parenthesised(self) -> str:
        """The text between '(' and the matching ')', as written."""
        open_token = self.expect("(")
        depth, start = 1, open_token.end
        while depth:
            token = self.next()
            if token.kind == "eof":
                self.fail(open_token.line, "unclosed '('")
            depth += {"(": 1, ")": -1}.get(token.text, 0)
        return self.text[start:self.tokens[self.pos - 1].start].strip()

    # -- attributes -----------------------------------------------------------------------------------------------

    def attributes(self) -> dict:
        """[name, name(argument), ...] -> {name: argument or None}; {} without brackets."""
        attrs = {}
        if not self.accept("["):
            return attrs
        while True:
            name = self.ident("an attribute")
            if name.text in attrs:
                self.fail(name.line, f"attribute '{name.text}' given twice")
            attrs[name.text] = self.raw_parenthesised() if self.peek().text == "(" else None
            if self.accept("]"):
                return attrs
            self.expect(",")

    def check_attributes(self, attrs: dict, allowed: set, line: int, what: str):
        for name in attrs:
            if name not in allowed:
                self.fail(line, f"attribute '{name}' is not allowed on {what}")

    def guid_attribute(self, attrs: dict, line: int, what: str) -> Optional[str]:
        text = attrs.get("uuid")
        if text is None:
            return None
        if not GUID_TEXT.match(text):
            self.fail(line, f"malformed uuid '{text}' of {what}")
        return text.upper()

    # -- types ----------------------------------------------------------------------------------------------------

    def type_ref(self) -> TypeRef:
        const = self.accept("const")
        first = self.next()
        if first.kind != "ident":
            self.fail(first.line, f"expected a type, found '{first.text or 'end of file'}'")
        name = first.text
        if name == "unsigned":
            second = self.ident("char, short or long after 'unsigned'")
            name = "unsigned " + second.text
        elif name == "enum":
            name = self.ident("an enumeration tag").text
        pointers = 0
        while self.accept("*"):
            pointers += 1
        return TypeRef(name, pointers, const, first.line, self.lib)

    # -- file -----------------------------------------------------------------------------------------------------

    def parse(self) -> Library:
        while self.peek().kind != "eof":
            self.item(library=None)
        return self.lib

    def item(self, library: Optional[str]):
        start = self.peek()
        attrs = self.attributes()
        keyword = self.peek()
        if keyword.text == "library":
            if library is not None:
                self.fail(keyword.line, "a library inside a library")
            self.typelib(attrs)
        elif keyword.text == "interface":
            self.interface(attrs, start.line)
        elif keyword.text == "coclass":
            self.coclass(attrs, library, start.line)
        elif keyword.text == "typedef":
            self.check_attributes(attrs, set(), keyword.line, "typedef (put them after the keyword)")
            self.typedef()
        elif keyword.text == "enum":
            self.check_attributes(attrs, {"v1_enum"}, keyword.line, "an enumeration")
            self.next()
            self.enum_body(tag=self.ident("an enumeration tag").text, line=keyword.line, alias=None)
            self.expect(";")
        elif keyword.text == "importlib":
            self.next()
            name = self.raw_parenthesised()
            self.expect(";")
            if self.lib.typelibs:
                self.lib.typelibs[-1].imports.append(name)
        else:
            self.fail(keyword.line, f"unexpected '{keyword.text or 'end of file'}'")

    def typelib(self, attrs: dict):
        keyword = self.expect("library")
        self.check_attributes(attrs, {"uuid", "version", "lcid"}, keyword.line, "a library")
        name = self.ident("a library name")
        lib = TypeLibrary(name.text, self.guid_attribute(attrs, name.line, name.text), attrs.get("version"),
                          attrs.get("lcid"), [], name.line)
        self.lib.typelibs.append(lib)
        self.lib.order.append(("typelib", lib))
        self.expect("{")
        while not self.accept("}"):
            if self.peek().kind == "eof":
                self.fail(name.line, f"library {name.text} is not closed")
            self.item(library=name.text)
        self.accept(";")

    def typedef(self):
        self.expect("typedef")
        attrs = self.attributes()
        line = self.peek().line
        if self.peek().text == "enum":
            self.check_attributes(attrs, {"v1_enum"}, line, "an enumeration")
            self.next()
            tag = self.next().text if self.peek().kind == "ident" else None
            enum = self.enum_body(tag=tag, line=line, alias=None)
            enum.alias = self.ident("the enumeration's alias").text
            self.lib.enums[enum.alias] = enum
            self.expect(";")
        elif self.peek().text == "struct":
            self.check_attributes(attrs, set(), line, "a structure")
            self.next()
            tag = self.ident("a structure tag").text
            fields = []
            self.expect("{")
            while not self.accept("}"):
                field_type = self.type_ref()
                fields.append((field_type, self.ident("a field name").text))
                self.expect(";")
            alias = self.ident("the structure's alias").text
            self.expect(";")
            struct = Struct(tag, alias, fields, line)
            self.lib.struct_list.append(struct)
            self.lib.structs[tag] = struct
            self.lib.structs[alias] = struct
            self.lib.order.append(("struct", struct))
        else:
            self.check_attributes(attrs, {"local"}, line, "a typedef")
            aliased = self.type_ref()
            name = self.ident("the alias name")
            self.expect(";")
            semicolon = self.tokens[self.pos - 1]
            alias = Alias(name.text, aliased, "local" in attrs, semicolon.comment_after, name.line)
            self.lib.aliases[name.text] = alias
            self.lib.order.append(("alias", alias))

    def enum_body(self, tag: Optional[str], line: int, alias: Optional[str]) -> Enum:
        members = []
        self.expect("{")
        while not self.accept("}"):
            member = self.ident("an enumerator")
            self.expect("=")
            negative = self.accept("-")
            value = self.next()
            if value.kind != "number" or "." in value.text:
                self.fail(value.line, f"enumerator {member.text} needs an integer value")
            number = int(value.text, 0) * (-1 if negative else 1)
            members.append((member.text, number, member.line))
            if not self.accept(","):
                self.expect("}")
                break
        enum = Enum(tag, alias, members, line)
        self.lib.enum_list.append(enum)
        if tag:
            self.lib.enums[tag] = enum
        self.lib.order.append(("enum", enum))
        return enum

    def interface(self, attrs: dict, line: int):
        self.expect("interface")
        name = self.ident("an interface name")
        if self.accept(";"):  # a standard interface of the runtime, named only
            self.check_attributes(attrs, set(), name.line, "an interface named without a body")
            self.add_interface(Interface(name.text, None, None, set(), None, [], name.line, self.lib, True))
            return
        self.check_attributes(attrs, {"object", "uuid", "marshal", "local", "declared_only", "runtime", "slots"},
                              name.line, "an interface")
        base = self.ident("the base interface").text if self.accept(":") else None
        iface = Interface(name.text, self.guid_attribute(attrs, name.line, name.text), base,
                          {a for a in attrs if a in ("marshal", "local", "declared_only", "runtime")},
                          self.slots_attribute(attrs.get("slots"), name.line) if "slots" in attrs else None,
                          [], name.line, self.lib)
        self.expect("{")
        while not self.accept("}"):
            iface.methods.append(self.method())
        self.expect(";")
        self.add_interface(iface)

    def add_interface(self, iface: Interface):
        if iface.name in self.lib.interfaces:
            self.fail(iface.line, f"interface {iface.name} declared twice")
        self.lib.interfaces[iface.name] = iface
        self.lib.order.append(("interface", iface))

    def slots_attribute(self, text: Optional[str], line: int) -> tuple:
        if text == "none":
            return ()
        m = re.fullmatch(r"\s*(\d+)\s*-\s*(\d+)\s*", text or "")
        if not m:
            self.fail(line, f"slots({text}) is neither 'none' nor 'first-last'")
        return (int(m.group(1)), int(m.group(2)))

    def method(self) -> Method:
        attrs = self.attributes()
        start = self.peek()
        self.check_attributes(attrs, {"propget", "propput"}, start.line, "a method")
        if "propget" in attrs and "propput" in attrs:
            self.fail(start.line, "a method is either propget or propput")
        kind = "get" if "propget" in attrs else "put" if "propput" in attrs else "call"
        result = self.ident("HRESULT")
        if result.text != "HRESULT":
            self.fail(result.line, f"every method returns HRESULT, not {result.text}")
        name = self.ident("a method name")
        params = []
        self.expect("(")
        if not self.accept(")"):
            while True:
                params.append(self.param())
                if self.accept(")"):
                    break
                self.expect(",")
        self.expect(";")
        return Method(name.text, kind, params, name.line)

    def param(self) -> Param:
        attrs = self.attributes()
        line = self.peek().line
        self.check_attributes(attrs, {"in", "out", "retval", "local", "iid_is"}, line, "a parameter")
        if "iid_is" in attrs and not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", attrs["iid_is"] or ""):
            self.fail(line, f"iid_is({attrs['iid_is']}) does not name a parameter")
        ptype = self.type_ref()
        name = self.next().text if self.peek().kind == "ident" else None
        directions = frozenset(a for a in attrs if a in ("in", "out", "retval"))
        return Param(ptype, name, directions, line, "local" in attrs, attrs.get("iid_is"))

    def coclass(self, attrs: dict, library: Optional[str], line: int):
        self.expect("coclass")
        name = self.ident("a coclass name")
        self.check_attributes(attrs, {"uuid", "declared_only"}, name.line, "a coclass")
        if library is None:
            self.fail(name.line, f"coclass {name.text} stands outside a library")
        members = []
        self.expect("{")
        while not self.accept("}"):
            member_attrs = self.attributes()
            self.check_attributes(member_attrs, {"default", "source"}, self.peek().line, "a coclass member")
            self.expect("interface")
            iface = self.ident("an interface name")
            self.expect(";")
            members.append(CoclassMember(iface.text, "default" in member_attrs, "source" in member_attrs,
                                         iface.line))
        self.expect(";")
        coclass = Coclass(name.text, self.guid_attribute(attrs, name.line, name.text), "declared_only" in attrs,
                          members, library, name.line)
        self.lib.coclasses.append(coclass)
        self.lib.order.append(("coclass", coclass))


# ---------------------------------------------------------------------------------------------------------------
# Checks
# ---------------------------------------------------------------------------------------------------------------

class Checker:
    def __init__(self, lib: Library):
        self.lib = lib
        self.errors: list[str] = []

    def error(self, line: int, message: str):
        self.errors.append(f"{self.lib.path}:{line}: error: {message}")

    def run(self):
        self.add_iunknown()
        self.check_identifiers()
        self.check_types()
        seen: set = set()
        for iface in self.lib.defined_interfaces():
            self.check_interface(iface, seen)
            seen.add(iface.name)
        self.check_coclasses()
        if self.errors:
            raise IdlError(self.errors)

    def add_iunknown(self):
        if IUNKNOWN not in self.lib.interfaces:
            self.lib.interfaces = {IUNKNOWN: Interface(IUNKNOWN, None, None, {"marshal"}, None, [], 0, self.lib,
                                                       True), **self.lib.interfaces}

    def check_identifiers(self):
        owners: dict[str, str] = {}
        items = [(t.uuid, f"library {t.name}", t.line) for t in self.lib.typelibs]
        items += [(i.iid, f"interface {i.name}", i.line) for i in self.lib.defined_interfaces()]
        items += [(c.clsid, f"coclass {c.name}", c.line) for c in self.lib.coclasses]
        for guid, owner, line in items:
            if guid is None:
                self.error(line, f"{owner} has no uuid")
            elif guid in owners:
                self.error(line, f"duplicate uuid {guid}: {owner} and {owners[guid]}")
            else:
                owners[guid] = owner
        names: dict[str, int] = {}
        for kind, obj in self.lib.order:
            for name in self.declared_names(kind, obj):
                if name in names:
                    self.error(getattr(obj, "line", 0), f"'{name}' is declared twice (first at line {names[name]})")
                names[name] = getattr(obj, "line", 0)

    @staticmethod
    def declared_names(kind: str, obj) -> list[str]:
        if kind == "enum":
            return [n for n in (obj.tag, obj.alias) if n] + [m[0] for m in obj.members]
        if kind == "struct":
            return [n for n in (obj.tag, obj.alias) if n]
        if kind in ("alias", "interface", "coclass", "typelib"):
            return [obj.name]
        return []

    def known_type(self, name: str) -> bool:
        lib = self.lib
        return (name in BUILTIN_TYPES or name in lib.aliases or name in lib.enums or name in lib.structs
                or name in lib.interfaces)

    def check_types(self):
        for alias in self.lib.aliases.values():
            if not self.known_type(alias.type.name):
                self.error(alias.line, f"alias {alias.name}: unknown type '{alias.type.name}'")
            seen, current = {alias.name}, alias.type.name
            while current in self.lib.aliases:
                if current in seen:
                    self.error(alias.line, f"alias {alias.name} stands for itself")
                    raise IdlError(self.errors)
                seen.add(current)
                current = self.lib.aliases[current].type.name
        for struct in self.lib.struct_list:
            for ftype, fname in struct.fields:
                if not self.known_type(ftype.name):
                    self.error(ftype.line, f"field {struct.tag}.{fname}: unknown type '{ftype.name}'")
        for enum in self.lib.enum_list:
            for name, value, line in enum.members:
                if not -2**31 <= value < 2**31:
                    self.error(line, f"enumerator {name} = {value} does not fit 32 bits")

    def in_process_only(self, ptype: TypeRef, seen=None) -> Optional[str]:
        """Why a type cannot cross a process boundary, or None."""
        seen = seen or set()
        alias = self.lib.aliases.get(ptype.name)
        if alias is not None and alias.local:
            return f"'{ptype.name}' is an in-process-only type"
        resolved = ptype.resolved()
        if resolved.name == "void":
            return f"'{ptype}' is an untyped pointer"
        target = self.lib.interfaces.get(resolved.name)
        if target is not None and not target.external and not target.marshalled:
            return f"interface {target.name} is used in-process only"
        struct = self.lib.structs.get(resolved.name)
        if struct is not None and struct.tag not in seen:
            seen.add(struct.tag)
            for ftype, fname in struct.fields:
                why = self.in_process_only(ftype, seen)
                if why:
                    return f"field {struct.tag}.{fname}: {why}"
        return None

    def check_interface(self, iface: Interface, seen: set):
        where = f"interface {iface.name}"
        transports = [f for f in ("marshal", "local") if f in iface.flags]
        if len(transports) != 1:
            self.error(iface.line, f"{where} must be either marshal or local")
        if iface.base is None:
            self.error(iface.line, f"{where} names no base interface")
            return
        base = self.lib.interfaces.get(iface.base)
        if base is None or base.external and base.name != IUNKNOWN:
            self.error(iface.line, f"{where}: unknown base interface '{iface.base}'")
            return
        if base.name != IUNKNOWN and base.name not in seen:
            self.error(iface.line, f"{where}: base interface {base.name} must be declared before it")
            return
        if iface.marshalled and base.name != IUNKNOWN and not base.marshalled:
            self.error(iface.line, f"{where} is marshalled but its base {base.name} is used in-process only")
        self.number_slots(iface)
        self.check_slot_declaration(iface)
        inherited = {(m.name, m.kind) for i in iface.chain()[1:] for m in i.methods}
        own: set = set()
        for method in iface.methods:
            key = (method.name, method.kind)
            if key in own or key in inherited:
                self.error(method.line, f"{where}: {method.kind} {method.name} is declared twice")
            own.add(key)
            self.check_method(iface, method)

    def number_slots(self, iface: Interface):
        slot = iface.first_slot()
        for method in iface.methods:
            method.slot = slot
            slot += 1

    def check_slot_declaration(self, iface: Interface):
        if iface.declared_slots is None:
            return
        actual = (iface.methods[0].slot, iface.methods[-1].slot) if iface.methods else ()
        if actual != iface.declared_slots:
            shown = "-".join(map(str, actual)) if actual else "none"
            stated = "-".join(map(str, iface.declared_slots)) if iface.declared_slots else "none"
            self.error(iface.line, f"slot numbering of interface {iface.name}: its methods take slots {shown}, "
                                   f"the declaration says slots({stated})")

    def check_method(self, iface: Interface, method: Method):
        where = f"{iface.name}::{method.name}"
        for index, param in enumerate(method.params):
            label = f"{where}, parameter {param.name or index + 1}"
            if not self.known_type(param.type.name):
                self.error(param.line, f"{label}: unknown type '{param.type.name}'")
                continue
            if param.is_retval and not param.is_out:
                self.error(param.line, f"{label}: retval without out")
            if param.is_retval and index != len(method.params) - 1:
                self.error(param.line, f"{where}: the retval parameter must be the last")
            if param.is_out and param.type.resolved().pointers < 1:
                self.error(param.line, f"{label}: an [out] parameter must be a pointer")
            if param.is_retval and "in" in param.directions:
                self.error(param.line, f"{label}: a retval parameter is [out] only")
            if param.type.is_interface():
                wanted = 2 if param.is_out else 1
                if param.type.resolved().pointers != wanted:
                    self.error(param.line, f"{label}: an interface is passed as "
                                           f"{'Interface**' if param.is_out else 'Interface*'}")
            if param.local and not (param.type.is_interface() and param.is_in and not param.is_out):
                self.error(param.line, f"{label}: [local] is for an [in] interface pointer")
            if param.iid_is is not None:
                self.check_iid_is(method, param, label)
            if param.type.resolved().name == "LPOLESTR" and (param.is_out or param.type.resolved().pointers != 0):
                self.error(param.line, f"{label}: LPOLESTR is an [in] value only")
            if iface.marshalled and not param.local and param.iid_is is None:
                why = self.in_process_only(param.type)
                if why:
                    self.error(param.line, f"{label}: {why}; interface {iface.name} is marshalled")
        if method.kind == "get" and not (method.params and method.params[-1].is_retval):
            self.error(method.line, f"{where}: a getter returns its value through a final [out, retval] pointer")
        if method.kind == "put" and not any(p.is_in for p in method.params):
            self.error(method.line, f"{where}: a putter takes its value as an [in] parameter")

    def check_iid_is(self, method: Method, param: Param, label: str):
        """[out, iid_is(riid)] void** ppv, where riid is an [in] REFIID parameter of the same method."""
        resolved = param.type.resolved()
        if not param.is_out or param.is_in or resolved.name != "void" or resolved.pointers != 2:
            self.error(param.line, f"{label}: iid_is is for an [out] void** parameter")
        named = [p for p in method.params if p.name == param.iid_is]
        if not named or named[0].type.resolved().name != "REFIID" or not named[0].is_in or named[0].is_out:
            self.error(param.line, f"{label}: iid_is({param.iid_is}) names no [in] REFIID parameter")

    def check_coclasses(self):
        for coclass in self.lib.coclasses:
            defaults = {False: 0, True: 0}
            for member in coclass.members:
                if member.interface not in self.lib.interfaces or member.interface == IUNKNOWN:
                    self.error(member.line, f"coclass {coclass.name}: unknown interface '{member.interface}'")
                if member.default:
                    defaults[member.source] += 1
            if defaults[False] > 1 or defaults[True] > 1:
                self.error(coclass.line, f"coclass {coclass.name} has more than one default interface")


def load(path: str) -> Library:
    with open(path, encoding="utf-8") as f:
        text = f.read()
    lib = Parser(text, path).parse()
    Checker(lib).run()
    return lib


# ---------------------------------------------------------------------------------------------------------------
# C++ spelling
# ---------------------------------------------------------------------------------------------------------------

def cxx_type(ptype: TypeRef, lib: Library, for_param: Optional[Param] = None) -> str:
    # Aliases, enumerations (by tag or alias), structures and interfaces keep their IDL names in C++.
    base = BUILTIN_TYPES.get(ptype.name, ptype.name)
    const = ptype.const
    if (for_param is not None and not for_param.is_out and ptype.pointers == 1 and not ptype.is_interface()):
        const = True   # an [in] pointer to a value: the callee reads it only
    return ("const " if const else "") + base + "*" * ptype.pointers


def param_name(method: Method, index: int) -> str:
    """The declared name, or for an unnamed parameter: pVal for the retval, newVal for a putter's value."""
    param = method.params[index]
    if param.name:
        return param.name
    if param.is_retval:
        return "pVal"
    inputs = [i for i, p in enumerate(method.params) if p.is_in]
    if method.kind == "put" and inputs and inputs[-1] == index:
        return "newVal"
    return f"{'pOut' if param.is_out else 'arg'}{index + 1}"


def param_list(method: Method, lib: Library) -> str:
    return ", ".join(f"{cxx_type(p.type, lib, p)} {param_name(method, i)}" for i, p in enumerate(method.params))


def guid_literal(guid: str) -> str:
    return f'::dob::com::guid("{guid}")'


def banner(lib: Library, what: str) -> str:
    return (f"// {what}\n// Generated by tools/idlgen.py from {lib.path.replace(chr(92), '/').split('/')[-1]}; "
            f"do not edit: change the IDL.\n")


# ---------------------------------------------------------------------------------------------------------------
# Header
# ---------------------------------------------------------------------------------------------------------------

def emit_header(lib: Library) -> str:
    out = [banner(lib, "The IDobUF interface library: interfaces, IIDs, CLSIDs, enumerations and aliases."),
           "#pragma once\n", "#include <cstdint>\n", '#include "platform/com/com.h"\n']
    for tl in lib.typelibs:
        out.append(f"// Type library {tl.name}, version {tl.version}, locale {tl.lcid}.")
        out.append(f"inline constexpr GUID LIBID_{tl.name} = {guid_literal(tl.uuid)};")
    out.append("")
    out.append("// Interfaces, declared ahead for the parameters that name them (the runtime declares its own).")
    for iface in lib.defined_interfaces():
        if not iface.runtime:
            out.append(f"struct {iface.name};")
    out.append("")
    previous = None
    for kind, obj in lib.order:
        if previous == "alias" and kind != "alias":
            out.append("")
        previous = kind
        if kind == "enum":
            out += header_enum(obj)
        elif kind == "alias":
            comment = f"  // {obj.comment}" if obj.comment else ""
            out.append(f"using {obj.name} = {cxx_type(obj.type, lib)};{comment}")
        elif kind == "struct":
            out += header_struct(obj, lib)
        elif kind == "interface" and not obj.external and not obj.runtime:
            out += header_interface(obj, lib)
    out.append("// Classes.")
    for coclass in lib.coclasses:
        note = ", declared only" if coclass.declared_only else ""
        out.append(f"inline constexpr CLSID CLSID_{coclass.name} = {guid_literal(coclass.clsid)};  "
                   f"// {coclass.library}{note}")
    out.append("")
    return "\n".join(out)


def header_enum(enum: Enum) -> list[str]:
    lines = [f"enum {enum.cxx_name} : std::int32_t {{"]
    lines += [f"  {name} = {value}," for name, value, _ in enum.members]
    lines.append("};")
    if enum.tag and enum.alias:
        lines.append(f"using {enum.alias} = {enum.tag};")
    return lines + [""]


def header_struct(struct: Struct, lib: Library) -> list[str]:
    lines = [f"struct {struct.tag} {{"]
    lines += [f"  {cxx_type(ftype, lib)} {fname};" for ftype, fname in struct.fields]
    lines.append("};")
    if struct.alias:
        lines.append(f"using {struct.alias} = {struct.tag};")
    return lines + [""]


def header_interface(iface: Interface, lib: Library) -> list[str]:
    flags = ["marshalled" if iface.marshalled else "in-process only"]
    if iface.declared_only:
        flags.append("declared only")
    lines = [f"// {iface.name} ({', '.join(flags)}).", f"struct {iface.name} : {iface.base} {{"]
    for method in iface.methods:
        lines.append(f"  virtual HRESULT {method.cxx_name()}({param_list(method, lib)}) = 0;  // slot {method.slot}")
    lines += [" protected:", f"  ~{iface.name}() = default;", "};",
              f'DOB_DECLARE_IID({iface.name}, "{iface.iid}");', ""]
    return lines


# ---------------------------------------------------------------------------------------------------------------
# GoogleMock doubles
# ---------------------------------------------------------------------------------------------------------------

MOCKS_FOLDER = "mocks"                       # beside the file given to --mocks
MOCK_BASE_HEADER = "mockobjectbase.h"         # MockObjectBase, which every double derives from
MOCK_LISTS_HEADER = "foreach.h"               # DOB_FOR_EACH_MOCK and DOB_FOR_EACH_METHOD
MOCK_INCLUDE_ROOT = "interfaces/"             # where the generated headers sit under the include path

MOCK_BASE = r"""#pragma once

#include <atomic>
#include <initializer_list>
#include <vector>

#include "interfaces/idobuf.h"

namespace dob::mocks {

// Reference counting and QueryInterface for the doubles. A double answers its own interface and the bases of
// it, and any further interface of the same object that a test registers with answerAlso (the host's
// configuration object, for instance, offers DobUFKonfiguracja2 beside DobUFKonfiguracja); every other IID gets
// E_NOINTERFACE. The count starts at 0 and a double is never deleted by Release, so a test may keep it on the
// stack and check with refCount() that every reference taken was given back.
class MockObjectBase {
 public:
  template <class Interface>
  void answerAlso(Interface* object) {
    others_.push_back({::dob::com::iidOf<Interface>(), static_cast<void*>(object), object});
  }
  ULONG refCount() const { return count_.load(); }

 protected:
  ~MockObjectBase() = default;
  HRESULT answer(IUnknown* self, std::initializer_list<const IID*> chain, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    for (const IID* iid : chain) {
      if (IsEqualIID(*iid, riid)) {
        self->AddRef();
        *ppv = self;
        return S_OK;
      }
    }
    for (const Other& other : others_) {
      if (IsEqualIID(other.iid, riid)) {
        other.unknown->AddRef();
        *ppv = other.pointer;
        return S_OK;
      }
    }
    return E_NOINTERFACE;
  }
  ULONG addRef() { return ++count_; }
  ULONG release() { return --count_; }

 private:
  struct Other {
    IID iid;
    void* pointer;
    IUnknown* unknown;
  };
  std::atomic<ULONG> count_{0};
  std::vector<Other> others_;
};

}  // namespace dob::mocks
"""


def mock_header_name(iface: Interface) -> str:
    """The double of an interface lives in mocks/<Interface>.h: include "interfaces/mocks/DobUFStatus.h" for
    dob::mocks::MockDobUFStatus."""
    return f"{MOCKS_FOLDER}/{iface.name}.h"


def mock_include(relative: str) -> str:
    return f'#include "{MOCK_INCLUDE_ROOT}{relative}"'


def mock_files(lib: Library) -> dict[str, str]:
    """Every file of the mocks folder, by its path relative to the folder of the file given to --mocks."""
    files = {f"{MOCKS_FOLDER}/{MOCK_BASE_HEADER}": banner(lib, "The base of the GoogleMock doubles.") + MOCK_BASE,
             f"{MOCKS_FOLDER}/{MOCK_LISTS_HEADER}": emit_mock_lists(lib)}
    for iface in lib.defined_interfaces():
        files[mock_header_name(iface)] = emit_mock_header(iface, lib)
    return files


def emit_mocks(lib: Library) -> str:
    """Every double at once, for tests that walk all of them; a test that uses a few includes their own headers."""
    out = [banner(lib, "GoogleMock doubles of every interface of the IDobUF library, for tests."), "#pragma once\n"]
    out += [mock_include(mock_header_name(iface)) for iface in lib.defined_interfaces()]
    out.append(mock_include(f"{MOCKS_FOLDER}/{MOCK_LISTS_HEADER}"))
    return "\n".join(out) + "\n"


def emit_mock_header(iface: Interface, lib: Library) -> str:
    out = [banner(lib, f"The GoogleMock double of {iface.name}, for tests."), "#pragma once\n",
           "#include <gmock/gmock.h>\n", '#include "interfaces/idobuf.h"',
           mock_include(f"{MOCKS_FOLDER}/{MOCK_BASE_HEADER}"), "", "namespace dob::mocks {", ""]
    out += mock_class(iface, lib)
    out.append("}  // namespace dob::mocks\n")
    return "\n".join(out)


def emit_mock_lists(lib: Library) -> str:
    out = [banner(lib, "Lists of the interfaces and their methods, for tests that walk all of them."),
           "#pragma once\n",
           "// Every double, for tests that walk all of them: DOB_FOR_EACH_MOCK(X) expands X(Interface) once each.",
           "#define DOB_FOR_EACH_MOCK(X) \\"]
    out += [f"  X({iface.name}) \\" for iface in lib.defined_interfaces()]
    out.append("  /* end of DOB_FOR_EACH_MOCK */")
    out.append("")
    out.append("// Every method of its own of every interface, in slot order: DOB_FOR_EACH_METHOD(X) expands")
    out.append("// X(Interface, C++ name, slot, \"method\", \"kind\") once each.")
    out.append("#define DOB_FOR_EACH_METHOD(X) \\")
    out += [f'  X({iface.name}, {m.cxx_name()}, {m.slot}, "{m.name}", "{m.kind}") \\'
            for iface in lib.defined_interfaces() for m in iface.methods]
    out.append("  /* end of DOB_FOR_EACH_METHOD */")
    out.append("")
    return "\n".join(out)


def mock_class(iface: Interface, lib: Library) -> list[str]:
    chain = ", ".join(f"&IID_{i.name}" for i in iface.chain()) + ", &IID_IUnknown"
    lines = [f"class Mock{iface.name} : public {iface.name}, public MockObjectBase {{", " public:",
             f"  virtual ~Mock{iface.name}() = default;",
             "  using IUnknown::QueryInterface;",
             "  HRESULT QueryInterface(REFIID riid, void** ppv) override {",
             f"    return answer(static_cast<{iface.name}*>(this), {{{chain}}}, riid, ppv);", "  }",
             "  ULONG AddRef() override { return addRef(); }",
             "  ULONG Release() override { return release(); }"]
    for method in iface.all_methods():
        lines.append(f"  MOCK_METHOD(HRESULT, {method.cxx_name()}, ({param_list(method, lib)}), (override));")
    return lines + ["};", ""]


# ---------------------------------------------------------------------------------------------------------------
# Tables
# ---------------------------------------------------------------------------------------------------------------

def emit_slots(lib: Library) -> str:
    rows = ["interface,slot,method,kind"]
    for iface in lib.defined_interfaces():
        rows += [f"{iface.name},{m.slot},{m.name},{m.kind}" for m in iface.methods]
    return "\n".join(rows) + "\n"


def emit_interface_table(lib: Library) -> str:
    rows = ["interface,iid,base,transport,declared_only"]
    for iface in lib.defined_interfaces():
        transport = "marshal" if iface.marshalled else "local"
        rows.append(f"{iface.name},{iface.iid},{iface.base},{transport},{'yes' if iface.declared_only else 'no'}")
    return "\n".join(rows) + "\n"


# Output kinds: option name -> (emitter, help). Proxies and stubs join here as further emitters.
def emit_proxies(lib: Library) -> str:
    import idlproxy  # beside this script

    return idlproxy.emit_proxies(lib)


EMITTERS: dict[str, tuple[Callable[[Library], str], str]] = {
    "header": (emit_header, "C++ interfaces, IIDs, CLSIDs, enumerations and aliases"),
    "mocks": (emit_mocks, "header including the GoogleMock double of every interface"),
    "proxies": (emit_proxies, "proxies and stubs of the marshalled interfaces"),
}


# Further files an output kind writes beside its file: option name -> function giving {relative path: text}.
COMPANIONS: dict[str, Callable[[Library], dict[str, str]]] = {
    "mocks": mock_files,
}


def write_companions(target: str, files: dict[str, str]):
    """Writes the files beside target and removes the headers of a folder among them that are no longer made
    (an interface gone from the IDL), so that no test builds on a stale double."""
    base = os.path.dirname(os.path.abspath(target))
    folders = {os.path.dirname(relative) for relative in files}
    for folder in folders:
        os.makedirs(os.path.join(base, folder), exist_ok=True)
        for name in os.listdir(os.path.join(base, folder)):
            if name.endswith(".h") and f"{folder}/{name}" not in files:
                os.remove(os.path.join(base, folder, name))
    for relative, text in files.items():
        write_if_changed(os.path.join(base, relative), text)


def write_if_changed(path: str, text: str):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def load_or_report(path):
    """The library of an IDL file, or None after its errors went to standard error."""
    try:
        return load(path)
    except IdlError as error:
        for message in error.messages:
            print(message, file=sys.stderr)
    except OSError as error:
        print(f"{path}: error: {error.strerror}", file=sys.stderr)
    return None


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description="Generates the interface library's C++ header, doubles and tables.")
    parser.add_argument("idl", help="the IDL file")
    parser.add_argument("--slots", action="store_true", help="print the slot table as CSV")
    parser.add_argument("--interfaces", action="store_true", help="print the interface table as CSV")
    parser.add_argument("--check", action="store_true", help="check the IDL only")
    parser.add_argument("--list-mocks", action="store_true", help="print the files --mocks writes beside its file")
    for name, (_, text) in EMITTERS.items():
        parser.add_argument(f"--{name}", metavar="FILE", help=f"write the {text} to FILE")
    args = parser.parse_args(argv)
    lib = load_or_report(args.idl)
    if lib is None:
        return 1
    if args.slots:
        sys.stdout.write(emit_slots(lib))
    if args.interfaces:
        sys.stdout.write(emit_interface_table(lib))
    if args.list_mocks:
        sys.stdout.write("".join(f"{relative}\n" for relative in mock_files(lib)))
    for name, (emitter, _) in EMITTERS.items():
        target = getattr(args, name)
        if target:
            write_if_changed(target, emitter(lib))
            if name in COMPANIONS:
                write_companions(target, COMPANIONS[name](lib))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
