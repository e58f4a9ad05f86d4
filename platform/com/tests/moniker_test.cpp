// The moniker runtime: the memory stream, the bind context, item, class, anti- and composite monikers, the
// display-name parser and activation on a named computer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/moniker.h"
#include "platform/com/object.h"
#include "platform/com/tests/private_registry.h"

namespace {

using dob::com::ComPtr;

// SetUp registers the Container as a class object under this CLSID, and the display names below
// spell the same value.
constexpr CLSID kContainerClass = dob::com::guid("6B1E2D4A-3C5F-4E7A-9B8C-0D1E2F3A4B5C");

// Builds the display name through a fresh bind context. A null result becomes empty, and the text
// is freed with CoTaskMemFree, so the caller gets its own copy.
std::u16string nameOf(IMoniker* moniker) {
  ComPtr<IBindCtx> context;
  EXPECT_EQ(CreateBindCtx(0, context.put()), S_OK);
  LPOLESTR text = nullptr;
  EXPECT_EQ(moniker->GetDisplayName(context.get(), nullptr, &text), S_OK);
  std::u16string result = text != nullptr ? text : u"";
  CoTaskMemFree(text);
  return result;
}

// Items are always made with "!" as the delimiter, so their display names read "!" followed by the
// name.
ComPtr<IMoniker> item(const char16_t* name) {
  ComPtr<IMoniker> moniker;
  EXPECT_EQ(CreateItemMoniker(u"!", name, moniker.put()), S_OK);
  return moniker;
}

// An object that is its own class object and an item container: items are objects that tell their name.
class Named final : public dob::com::ComObject<Named, IPersist> {
 public:
  explicit Named(std::u16string name) : name_(std::move(name)) {}
  // Data1 carries the name's length on top of CLSID_NULL, so names of different lengths report
  // different class IDs.
  HRESULT GetClassID(CLSID* id) override {
    *id = CLSID_NULL;
    id->Data1 = static_cast<std::uint32_t>(name_.size());
    return S_OK;
  }
  const std::u16string& name() const { return name_; }

 private:
  std::u16string name_;
};

// The interface map answers IOleContainer and IParseDisplayName through the IOleItemContainer
// base, which derives from both.
class Container final : public dob::com::ComObject<Container, IOleItemContainer> {
 public:
  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<IOleItemContainer>,
                                              dob::com::Expose<IOleContainer, IOleItemContainer>,
                                              dob::com::Expose<IParseDisplayName, IOleItemContainer>>;
  // Consumes the whole text and builds an item from everything after its first character. For
  // example, "!abc" gives item "abc", and "Test.Kontener:!abc" gives "est.Kontener:!abc".
  HRESULT ParseDisplayName(IBindCtx*, LPOLESTR text, ULONG* eaten, IMoniker** out) override {
    *eaten = static_cast<ULONG>(std::u16string_view(text).size());
    return CreateItemMoniker(u"!", text + 1, out);
  }
  HRESULT EnumObjects(DWORD, IEnumUnknown** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT LockContainer(BOOL) override { return E_NOTIMPL; }
  // Records each requested item name, then creates a Named object for it and answers riid from
  // that new object.
  HRESULT GetObject(LPOLESTR name, DWORD, IBindCtx*, REFIID riid, void** ppv) override {
    items.emplace_back(name);
    return dob::com::createInstance<Named>(nullptr, riid, ppv, std::u16string(name));
  }
  HRESULT GetObjectStorage(LPOLESTR, IBindCtx*, REFIID, void** ppv) override {
    *ppv = nullptr;
    return MK_E_NOSTORAGE;
  }
  // Every item is reported as not running.
  HRESULT IsRunning(LPOLESTR) override { return S_FALSE; }

  std::vector<std::u16string> items;
};

class MonikerTest : public PrivateRegistryTest {
 protected:
  // The base SetUp must run first, because it prepares the private registry and joins the
  // apartment that the bind context and the class registration need.
  void SetUp() override {
    PrivateRegistryTest::SetUp();
    ASSERT_EQ(CreateBindCtx(0, context_.put()), S_OK);
    dob::com::createObject<Container>(container_.put());
    ASSERT_EQ(CoRegisterClassObject(kContainerClass, container_.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie_),
              S_OK);
  }
  // The class object is revoked and released before the base TearDown uninitializes. Clearing the
  // remote activator keeps one test's lambda from reaching later tests.
  void TearDown() override {
    CoRevokeClassObject(cookie_);
    container_ = nullptr;
    context_ = nullptr;
    dob::com::setRemoteServerActivator(nullptr);
    PrivateRegistryTest::TearDown();
  }

  // The static_cast holds because container_ always comes from createObject<Container> in SetUp.
  Container& container() { return *static_cast<Container*>(container_.get()); }

  ComPtr<IBindCtx> context_;
  ComPtr<IOleItemContainer> container_;
  DWORD cookie_ = 0;
};

TEST(MemoryStream, ReadsWhatWasWrittenAndRefusesBeyondItsBounds) {
  ComPtr<IStream> stream;
  // A null handle makes the stream allocate and own its memory.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
  EXPECT_EQ(dob::com::writeAll(stream.get(), "abcdef", 6), S_OK);
  LARGE_INTEGER move{};
  move.QuadPart = 2;
  ULARGE_INTEGER position{};
  ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 2u);
  char buffer[8] = {};
  EXPECT_EQ(dob::com::readExactly(stream.get(), buffer, 3), S_OK);
  EXPECT_STREQ(buffer, "cde");
  EXPECT_EQ(dob::com::readExactly(stream.get(), buffer, 3), STG_E_READFAULT);  // one byte is left

  move.QuadPart = -1;
  // A negative absolute seek is refused.
  EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), STG_E_SEEKERROR);
  ULARGE_INTEGER huge{};
  huge.QuadPart = 1ull << 40;
  // A size of 1<<40 bytes is refused with STG_E_MEDIUMFULL. Writing one byte at position
  // 0x7FFFFFFF is refused the same way, even though seeking there succeeds.
  EXPECT_EQ(stream->SetSize(huge), STG_E_MEDIUMFULL);
  EXPECT_EQ(stream->Seek(LARGE_INTEGER{.QuadPart = 0x7FFFFFFF}, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_MEDIUMFULL);

  ComPtr<IStream> clone;
  // The clone reports the size of 6 left by the first write; the refused SetSize and Write did not
  // change it.
  ASSERT_EQ(stream->Clone(clone.put()), S_OK);
  STATSTG stat{};
  ASSERT_EQ(clone->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 6u);
  int global = 0;
  // Passing a pointer to a plain int as the handle is refused with E_INVALIDARG.
  EXPECT_EQ(CreateStreamOnHGlobal(&global, TRUE, clone.put()), E_INVALIDARG);
}

TEST(BindContext, KeepsParametersAndOptions) {
  ComPtr<IBindCtx> context;
  ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
  BIND_OPTS2 options{};
  options.cbStruct = sizeof options;
  // By default the options report CLSCTX_SERVER and no server info.
  ASSERT_EQ(context->GetBindOptions(&options), S_OK);
  EXPECT_EQ(options.dwClassContext, static_cast<DWORD>(CLSCTX_SERVER));
  EXPECT_EQ(options.pServerInfo, nullptr);
  BIND_OPTS small{};
  small.cbStruct = sizeof small;
  small.grfMode = 0x12;
  // Setting a structure of BIND_OPTS size changes only the fields it contains, so grfMode becomes
  // 0x12 while dwClassContext keeps its default.
  ASSERT_EQ(context->SetBindOptions(&small), S_OK);
  ASSERT_EQ(context->GetBindOptions(&options), S_OK);
  EXPECT_EQ(options.grfMode, 0x12u);
  EXPECT_EQ(options.dwClassContext, static_cast<DWORD>(CLSCTX_SERVER));  // not in the smaller structure

  ComPtr<IStream> value;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, value.put()), S_OK);
  std::u16string key = u"Klucz";
  // Object parameters are keyed by the string, and after RevokeObjectParam the same lookup fails
  // with E_FAIL.
  ASSERT_EQ(context->RegisterObjectParam(key.data(), value.get()), S_OK);
  ComPtr<IUnknown> found;
  ASSERT_EQ(context->GetObjectParam(key.data(), found.put()), S_OK);
  EXPECT_EQ(found.get(), static_cast<IUnknown*>(value.get()));
  EXPECT_EQ(context->RevokeObjectParam(key.data()), S_OK);
  EXPECT_EQ(context->GetObjectParam(key.data(), found.put()), E_FAIL);
  // value was registered only as a parameter and never bound, so revoking it as a bound object
  // gives MK_E_NOTBOUND.
  EXPECT_EQ(context->RevokeObjectBound(value.get()), MK_E_NOTBOUND);
  // A value of 1 as the first argument is refused with E_INVALIDARG.
  EXPECT_EQ(CreateBindCtx(1, context.put()), E_INVALIDARG);
}

TEST(ItemMoniker, PersistsAndComparesByItsName) {
  ComPtr<IMoniker> first = item(u"Pozycja 1");
  EXPECT_EQ(nameOf(first.get()), u"!Pozycja 1");
  EXPECT_EQ(dob::com::monikerKind(first.get()), static_cast<DWORD>(MKSYS_ITEMMONIKER));
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
  // The moniker is saved, then reloaded into one with an empty name. Equality and the hash both
  // follow the name.
  ASSERT_EQ(first->Save(stream.get(), TRUE), S_OK);
  ASSERT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
  ComPtr<IMoniker> loaded = item(u"");
  ASSERT_EQ(loaded->Load(stream.get()), S_OK);
  EXPECT_EQ(loaded->IsEqual(first.get()), S_OK);
  EXPECT_EQ(item(u"Pozycja 2")->IsEqual(first.get()), S_FALSE);
  DWORD a = 0, b = 0;
  EXPECT_EQ(first->Hash(&a), S_OK);
  EXPECT_EQ(loaded->Hash(&b), S_OK);
  EXPECT_EQ(a, b);

  // A persisted length past the bound is refused before anything is allocated.
  ASSERT_EQ(stream->SetSize(ULARGE_INTEGER{}), S_OK);
  ASSERT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
  // These four bytes are read as the length field. They exceed the limit, so Load fails with
  // E_UNEXPECTED and the moniker keeps the name it had.
  const BYTE huge[] = {0x00, 0x00, 0x00, 0x40};
  ASSERT_EQ(dob::com::writeAll(stream.get(), huge, sizeof huge), S_OK);
  ASSERT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(loaded->Load(stream.get()), E_UNEXPECTED);
  EXPECT_EQ(loaded->IsEqual(first.get()), S_OK);  // unchanged
}

TEST(GenericComposite, JoinsFlattensAndCancels) {
  ComPtr<IMoniker> anti;
  ASSERT_EQ(CreateAntiMoniker(anti.put()), S_OK);
  ComPtr<IMoniker> cancelled;
  // An item followed by an anti-moniker cancels to nothing, giving success with a null result.
  EXPECT_EQ(CreateGenericComposite(item(u"a").get(), anti.get(), cancelled.put()), S_OK);
  EXPECT_EQ(cancelled, nullptr);

  ComPtr<IMoniker> ab, abc;
  ASSERT_EQ(CreateGenericComposite(item(u"a").get(), item(u"b").get(), ab.put()), S_OK);
  // Composing a composite with an item flattens the result, so the display name lists the three
  // item names in order.
  ASSERT_EQ(CreateGenericComposite(ab.get(), item(u"c").get(), abc.put()), S_OK);
  EXPECT_EQ(nameOf(abc.get()), u"!a!b!c");
  EXPECT_EQ(dob::com::monikerKind(abc.get()), static_cast<DWORD>(MKSYS_GENERICCOMPOSITE));
  ComPtr<IEnumMoniker> parts;
  ASSERT_EQ(abc->Enum(TRUE, parts.put()), S_OK);
  IMoniker* got[4] = {};
  ULONG fetched = 0;
  EXPECT_EQ(parts->Next(4, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 3u);  // flat: three items, not a composite inside a composite
  for (ULONG i = 0; i < fetched; ++i) got[i]->Release();

  ComPtr<IMoniker> back;  // "a!b!c" followed by an anti-moniker is "a!b"
  ASSERT_EQ(CreateGenericComposite(abc.get(), anti.get(), back.put()), S_OK);
  EXPECT_EQ(back->IsEqual(ab.get()), S_OK);
  EXPECT_EQ(abc->IsEqual(ab.get()), S_FALSE);

  ComPtr<IMoniker> prefix;
  // abc begins with all of ab, which gives MK_S_HIM, and the reverse gives MK_S_ME. With no common
  // part the result is MK_E_NOPREFIX and prefix is set to null.
  EXPECT_EQ(abc->CommonPrefixWith(ab.get(), prefix.put()), MK_S_HIM);
  EXPECT_EQ(ab->CommonPrefixWith(abc.get(), prefix.put()), MK_S_ME);
  EXPECT_EQ(ab->CommonPrefixWith(item(u"z").get(), prefix.put()), MK_E_NOPREFIX);
  EXPECT_EQ(prefix, nullptr);
  ComPtr<IMoniker> path;
  // From ab to abc the relative path is the remaining item. From abc back to ab it is one
  // anti-moniker, displayed as "\\..". With no common prefix, MK_S_HIM is returned and the path is
  // ab itself.
  EXPECT_EQ(MonikerRelativePathTo(ab.get(), abc.get(), path.put(), TRUE), S_OK);
  EXPECT_EQ(nameOf(path.get()), u"!c");
  EXPECT_EQ(MonikerRelativePathTo(abc.get(), ab.get(), path.put(), TRUE), S_OK);
  EXPECT_EQ(nameOf(path.get()), u"\\..");
  EXPECT_EQ(MonikerRelativePathTo(item(u"z").get(), ab.get(), path.put(), TRUE), MK_S_HIM);
  EXPECT_EQ(path.get(), ab.get());
}

TEST_F(MonikerTest, ClassAndItemBindThroughTheClassObjectsContainer) {
  ULONG eaten = 0;
  ComPtr<IMoniker> moniker;
  const std::u16string name = u"clsid:6B1E2D4A-3C5F-4E7A-9B8C-0D1E2F3A4B5C:!Druga!pozycja";
  // The clsid: prefix reaches the registered Container class object, which parses the rest. The
  // whole string is eaten, and the display name reproduces it exactly.
  ASSERT_EQ(MkParseDisplayName(context_.get(), name.c_str(), &eaten, moniker.put()), S_OK);
  EXPECT_EQ(eaten, name.size());
  EXPECT_EQ(nameOf(moniker.get()), name);
  ComPtr<IPersist> object;
  // Binding asks the container for the item, which is why items holds exactly one name afterwards.
  ASSERT_EQ(moniker->BindToObject(context_.get(), nullptr, IID_IPersist, object.putVoid()), S_OK);
  ASSERT_EQ(container().items.size(), 1u);
  EXPECT_EQ(container().items[0], u"Druga!pozycja");  // the item runs to the end of the text

  // Braces and a missing final colon are accepted too; the class object parses text the parser leaves it.
  const std::u16string braced = u"clsid:{6B1E2D4A-3C5F-4E7A-9B8C-0D1E2F3A4B5C}";
  ASSERT_EQ(MkParseDisplayName(context_.get(), braced.c_str(), &eaten, moniker.put()), S_OK);
  EXPECT_EQ(eaten, braced.size());
  ComPtr<IMoniker> parsed;
  std::u16string rest = u"!x";
  // Parsing from the class moniker hands "!x" to the class object, whose ParseDisplayName drops
  // the first character and so makes item "x".
  ASSERT_EQ(moniker->ParseDisplayName(context_.get(), nullptr, rest.data(), &eaten, parsed.put()), S_OK);
  EXPECT_EQ(nameOf(parsed.get()), u"!x");
}

struct ParseCase {
  const char16_t* text;
  HRESULT result;
  ULONG eaten;
};

TEST_F(MonikerTest, NamesThatParseToNothingAreSyntaxErrors) {
  // In the empty-item case, the 43 characters before the final "!" are eaten: 6 for "clsid:", 36
  // for the GUID and 1 for the colon.
  const ParseCase cases[] = {
      {u"", MK_E_SYNTAX, 0},
      {u"!item", MK_E_SYNTAX, 0},  // an item needs something on its left
      {u"clsid:6B1E2D4A", MK_E_SYNTAX, 0},
      {u"clsid:6B1E2D4A-3C5F-4E7A-9B8C-0D1E2F3A4B5Z:", MK_E_SYNTAX, 0},
      {u"clsid:6B1E2D4A-3C5F-4E7A-9B8C-0D1E2F3A4B5C:!", MK_E_SYNTAX, 43},  // an empty item
      {u"Nie.Ma.Takiej:PC1:", MK_E_SYNTAX, 0},
      {u"Zly znak:PC1", MK_E_SYNTAX, 0},
      {u"BezDwukropka", MK_E_SYNTAX, 0},
  };
  for (const auto& c : cases) {
    // eaten starts at 99 so each case shows that it is written. moniker must stay null in every
    // case.
    ULONG eaten = 99;
    ComPtr<IMoniker> moniker;
    EXPECT_EQ(MkParseDisplayName(context_.get(), c.text, &eaten, moniker.put()), c.result)
        << std::string(c.text, c.text + std::u16string_view(c.text).size());
    EXPECT_EQ(eaten, c.eaten);
    EXPECT_EQ(moniker, nullptr);
  }
  ULONG eaten = 0;
  ComPtr<IMoniker> moniker;
  // A null bind context gives E_INVALIDARG rather than a syntax error.
  EXPECT_EQ(MkParseDisplayName(nullptr, u"clsid:6B1E2D4A-3C5F-4E7A-9B8C-0D1E2F3A4B5C", &eaten, moniker.put()),
            E_INVALIDARG);
}

TEST_F(MonikerTest, AProgIdNamesTheClassThatParsesTheName) {
  // A ProgID key whose CLSID value names the container class lets a "Test.Kontener:" prefix reach
  // that class object.
  writeString(HKEY_CLASSES_ROOT, "Test.Kontener\\CLSID", nullptr, dob::com::guidToString(kContainerClass));
  ULONG eaten = 0;
  ComPtr<IMoniker> moniker;
  ASSERT_EQ(MkParseDisplayName(context_.get(), u"Test.Kontener:!abc", &eaten, moniker.put()), S_OK);
  // All 18 characters of "Test.Kontener:!abc" are eaten, since the whole string is handed to the
  // container.
  EXPECT_EQ(eaten, 18u);
  EXPECT_EQ(nameOf(moniker.get()), u"!est.Kontener:!abc");  // the test container drops the first character
}

TEST_F(MonikerTest, ANamedComputerIsAskedThroughTheRemoteActivatorOnly) {
  COSERVERINFO server{};
  std::u16string computer = u"kasa-2.sklep";
  server.pwszName = computer.data();
  // Without a remote activator, a non-empty computer name fails with HRESULT_FROM_WIN32(1722).
  ComPtr<IUnknown> object;
  // Registered here as an in-process class object, yet never handed out for another computer.
  EXPECT_EQ(CoGetClassObject(kContainerClass, CLSCTX_ALL, &server, IID_IUnknown, object.putVoid()),
            HRESULT_FROM_WIN32(1722));
  std::u16string asked;
  // Once an activator is set, the request goes to it with the computer name and CLSID, and its
  // result is returned unchanged.
  dob::com::setRemoteServerActivator([&](std::u16string_view name, REFCLSID clsid, DWORD, REFIID, void** ppv) {
    asked = name;
    EXPECT_TRUE(IsEqualCLSID(clsid, kContainerClass));
    *ppv = nullptr;
    return E_ACCESSDENIED;
  });
  EXPECT_EQ(CoGetClassObject(kContainerClass, CLSCTX_ALL, &server, IID_IUnknown, object.putVoid()), E_ACCESSDENIED);
  EXPECT_EQ(asked, computer);
  computer.clear();  // an empty name is this computer
  server.pwszName = computer.data();
  // An empty name finds the in-process class object registered in SetUp.
  EXPECT_EQ(CoGetClassObject(kContainerClass, CLSCTX_ALL, &server, IID_IUnknown, object.putVoid()), S_OK);
}

}  // namespace
