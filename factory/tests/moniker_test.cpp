// The factory moniker, loaded from its library through the registry: parsing, the display name, the persisted
// form and its bounds, comparison, composition, marshalling by value and class activation on the named computer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "factory/kuznia/classfactory.h"
#include "factory/tests/fakedriver.h"
#include "factory/tests/testregistry.h"
#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"
#include "platform/com/server.h"
#include "platform/os/registry.h"

namespace kuznia {
namespace {

using dob::com::ComPtr;

// Copies each UTF-16 unit into a char; the test texts are ASCII and appear only in failure
// messages.
std::string narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// One registry for the suite: registering writes it, which takes long enough to do once.
class KuzniaInstanceTest : public ::testing::Test {
 protected:
  // Both libraries are registered into the suite's registry folder: the moniker's, so
  // CoCreateInstance and ProgID lookup find it, and the driver double's.
  static void SetUpTestSuite() {
    folder_ = testing::makeRegistryFolder("kuznia-moniker");
    ASSERT_EQ(dob::com::registerServerLibrary(KUZNIA_MONIKERS, true), S_OK);
    ASSERT_EQ(dob::com::registerServerLibrary(FAKE_DRIVER, true), S_OK);
  }
  static void TearDownTestSuite() { testing::removeRegistryFolder(folder_); }
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(CreateBindCtx(0, context_.put()), S_OK);
  }
  void TearDown() override {
    context_ = nullptr;
    // A test may route activation on other computers to a local function; clearing it keeps the
    // next test from using it.
    dob::com::setRemoteServerActivator(nullptr);
    CoUninitialize();
  }

  // A moniker made through the registry, with no computer named yet.
  ComPtr<IMoniker> fresh() {
    ComPtr<IMoniker> moniker;
    EXPECT_EQ(CoCreateInstance(CLSID_KuzniaInstance, nullptr, CLSCTX_INPROC_SERVER, IID_IMoniker, moniker.putVoid()),
              S_OK);
    return moniker;
  }
  // A moniker that parsed text (the first parse names its computer).
  ComPtr<IMoniker> parsed(const std::u16string& text) {
    ComPtr<IMoniker> moniker = fresh();
    std::u16string copy = text;
    ULONG eaten = 0;
    ComPtr<IMoniker> out;
    // The out moniker is dropped; the named moniker itself is what the caller gets.
    EXPECT_EQ(moniker->ParseDisplayName(context_.get(), nullptr, copy.data(), &eaten, out.put()), S_OK);
    return moniker;
  }
  std::u16string displayName(IMoniker* moniker) {
    LPOLESTR text = nullptr;
    EXPECT_EQ(moniker->GetDisplayName(context_.get(), nullptr, &text), S_OK);
    // A failed GetDisplayName leaves text null; the empty string stands in its place.
    std::u16string result = text != nullptr ? text : u"";
    CoTaskMemFree(text);
    return result;
  }
  static ComPtr<IStream> stream() {
    ComPtr<IStream> result;
    // TRUE frees the memory when the stream is released.
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, result.put()), S_OK);
    return result;
  }
  static void rewind(IStream* s) { EXPECT_EQ(s->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK); }
  // A persisted form with the given signature, announced length and name bytes.
  static ComPtr<IStream> persisted(std::uint32_t signature, std::uint32_t length, const std::u16string& name,
                                   bool terminated = true) {
    ComPtr<IStream> result = stream();
    // Header: signature, then length, each as 4 little-endian bytes; a length of 44 becomes 2C 00
    // 00 00.
    std::vector<BYTE> bytes(8);
    for (int i = 0; i < 4; ++i) {
      bytes[i] = static_cast<BYTE>(signature >> (8 * i));
      bytes[4 + i] = static_cast<BYTE>(length >> (8 * i));
    }
    // Each UTF-16 unit is written low byte first, as in the persisted form.
    for (char16_t c : name) {
      bytes.push_back(static_cast<BYTE>(c));
      bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    // The terminator is not counted in length, which the caller gives separately, so length and
    // contents can disagree on purpose.
    if (terminated) bytes.insert(bytes.end(), {0, 0});
    EXPECT_EQ(dob::com::writeAll(result.get(), bytes.data(), static_cast<ULONG>(bytes.size())), S_OK);
    // Load reads from the current position, hence the rewind.
    rewind(result.get());
    return result;
  }

  static inline std::filesystem::path folder_;
  ComPtr<IBindCtx> context_;
};

TEST_F(KuzniaInstanceTest, TheFirstParseNamesTheComputer) {
  struct Case {
    std::u16string text;
    HRESULT result;
    ULONG eaten;
    std::u16string display;
  };
  // eaten counts the prefix, the name and its colon: "kuzniainstance:" (15) + "PC1" (3) + ":" (1)
  // = 19; without the closing colon, 18. In the third case 17 + 12 + 1 = 30, leaving "clsid:x" to
  // the caller. The display name always takes the "KuzniaInstance.1:" form. The failures: no colon
  // after the prefix, an empty name, a leading "-", a blank, an "@", a name one longer than the
  // longest allowed, another prefix and empty text.
  const Case cases[] = {
      {u"kuzniainstance:PC1:", S_OK, 19, u"KuzniaInstance.1:PC1:"},
      {u"KuzniaInstance:PC1", S_OK, 18, u"KuzniaInstance.1:PC1:"},
      {u"KUZNIAINSTANCE.1:kasa-2.sklep:clsid:x", S_OK, 30, u"KuzniaInstance.1:kasa-2.sklep:"},
      {u"KuzniaInstance.1PC1", MK_E_SYNTAX, 0, u""},
      {u"KuzniaInstance::", MK_E_SYNTAX, 0, u""},
      {u"KuzniaInstance:-oProxyCommand=x:", MK_E_SYNTAX, 0, u""},
      {u"KuzniaInstance:PC 1:", MK_E_SYNTAX, 0, u""},
      {u"KuzniaInstance:user@PC1:", MK_E_SYNTAX, 0, u""},
      {u"KuzniaInstance:" + std::u16string(254, u'a') + u":", MK_E_SYNTAX, 0, u""},
      {u"Kuznia:PC1:", MK_E_SYNTAX, 0, u""},
      {u"", MK_E_SYNTAX, 0, u""},
  };
  for (const Case& c : cases) {
    ComPtr<IMoniker> moniker = fresh();
    std::u16string text = c.text;
    // Sentinel: a failed parse must set eaten to 0.
    ULONG eaten = 99;
    ComPtr<IMoniker> out;
    EXPECT_EQ(moniker->ParseDisplayName(context_.get(), nullptr, text.data(), &eaten, out.put()), c.result)
        << narrow(c.text);
    EXPECT_EQ(eaten, c.eaten) << narrow(c.text);
    if (FAILED(c.result)) {
      EXPECT_EQ(out, nullptr);
      LPOLESTR none = nullptr;
      EXPECT_EQ(moniker->GetDisplayName(context_.get(), nullptr, &none), E_UNEXPECTED);  // still unnamed
      continue;
    }
    EXPECT_EQ(out.get(), moniker.get());  // the moniker itself
    EXPECT_EQ(displayName(moniker.get()), c.display);
  }
  ComPtr<IMoniker> moniker = fresh();
  std::u16string text = u"KuzniaInstance:PC1:";
  ULONG eaten = 0;
  ComPtr<IMoniker> out;
  // The first parse names the computer only with no left moniker; given one, it is a syntax error.
  EXPECT_EQ(moniker->ParseDisplayName(context_.get(), moniker.get(), text.data(), &eaten, out.put()), MK_E_SYNTAX);
  // Without a bind context the parse is refused with E_POINTER.
  EXPECT_EQ(moniker->ParseDisplayName(nullptr, nullptr, text.data(), &eaten, out.put()), E_POINTER);
  ComPtr<IParseDisplayName> parser = moniker.query<IParseDisplayName>();
  ASSERT_TRUE(parser);
  // The IParseDisplayName form parses the same text, eating the same 19 characters.
  EXPECT_EQ(parser->ParseDisplayName(context_.get(), text.data(), &eaten, out.put()), S_OK);
  EXPECT_EQ(eaten, 19u);
}

TEST_F(KuzniaInstanceTest, LaterParsesGoToTheSystemParserPastOneExclamationMark) {
  ComPtr<IMoniker> moniker = parsed(u"KuzniaInstance:PC1:");
  std::u16string rest = u"!clsid:0FE7AE69-956B-11D6-B97B-000102CD13C0:!FFB4E473-388C-11D9-AAE0-000C2963BED9";
  ULONG eaten = 0;
  ComPtr<IMoniker> out;
  // The moniker already has its computer, so this text goes to the system parser past its leading
  // "!"; eaten counts that "!" too, so it equals the whole length while the resulting composite's
  // display name lacks it.
  ASSERT_EQ(moniker->ParseDisplayName(context_.get(), nullptr, rest.data(), &eaten, out.put()), S_OK);
  EXPECT_EQ(eaten, rest.size());
  EXPECT_EQ(displayName(out.get()), rest.substr(1));
  EXPECT_EQ(dob::com::monikerKind(out.get()), static_cast<DWORD>(MKSYS_GENERICCOMPOSITE));
  rest = u"clsid:nonsense";
  // Text the system parser does not take is a syntax error with nothing eaten.
  EXPECT_EQ(moniker->ParseDisplayName(context_.get(), nullptr, rest.data(), &eaten, out.put()), MK_E_SYNTAX);
  EXPECT_EQ(eaten, 0u);
}

TEST_F(KuzniaInstanceTest, SavedAndLoadedMonikersAreEqualWithEqualHashes) {
  ComPtr<IMoniker> original = parsed(u"kuzniainstance:PC1:");
  ComPtr<IStream> saved = stream();
  ASSERT_EQ(original->Save(saved.get(), TRUE), S_OK);
  ULARGE_INTEGER size{};
  // GetSizeMax must equal the bytes Save actually wrote.
  ASSERT_EQ(original->GetSizeMax(&size), S_OK);
  STATSTG stat{};
  ASSERT_EQ(saved->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(size.QuadPart, stat.cbSize.QuadPart);  // 8 bytes of header, 21 characters and the terminator
  EXPECT_EQ(size.QuadPart, 8u + 2 * 22);
  rewind(saved.get());
  ComPtr<IMoniker> loaded = fresh();
  ASSERT_EQ(loaded->Load(saved.get()), S_OK);
  EXPECT_EQ(loaded->IsEqual(original.get()), S_OK);
  EXPECT_EQ(original->IsEqual(loaded.get()), S_OK);
  DWORD a = 0, b = 0;
  ASSERT_EQ(original->Hash(&a), S_OK);
  ASSERT_EQ(loaded->Hash(&b), S_OK);
  EXPECT_EQ(a, b);
  EXPECT_EQ(displayName(loaded.get()), u"KuzniaInstance.1:PC1:");
  ComPtr<IMoniker> other = parsed(u"KuzniaInstance:PC2:");
  // Saving gives other a cached display name, which its comparison needs; the stream itself is
  // dropped.
  ASSERT_EQ(other->Save(stream().get(), TRUE), S_OK);
  EXPECT_EQ(other->IsEqual(original.get()), S_FALSE);
  ComPtr<IMoniker> item;
  ASSERT_EQ(CreateItemMoniker(u"!", u"PC1", item.put()), S_OK);
  // The item moniker's class id differs, so it is unequal whatever its text.
  EXPECT_EQ(original->IsEqual(item.get()), S_FALSE);  // another class
}

TEST_F(KuzniaInstanceTest, LoadTakesOnlyWhatThisClassWrites) {
  const std::u16string name = u"KuzniaInstance.1:PC1:";
  // 21 characters and the terminator: 44 bytes.
  const auto length = static_cast<std::uint32_t>(2 * name.size() + 2);
  struct Case {
    const char* what;
    ComPtr<IStream> stream;
    HRESULT result;
  };
  // Each bad header is refused before a name is taken: a signature other than 16; 43, an odd byte
  // count; 1 GiB; 546 bytes, one unit past the 544 of the longest display name (271 characters)
  // with its terminator; 2 bytes, room only for a terminator; 44 bytes whose last unit is 'X', not
  // 0. A length 10 bytes past the data fails on reading, and a well-formed but invalid name fails
  // parsing.
  const Case cases[] = {
      {"signature other than 16", persisted(17, length, name), E_UNEXPECTED},
      {"odd length", persisted(16, length - 1, name), E_UNEXPECTED},
      {"length of 1 GiB", persisted(16, 1u << 30, name), E_UNEXPECTED},
      {"length past the longest name", persisted(16, 2 * (17 + 253 + 1) + 4, name), E_UNEXPECTED},
      {"no room for a character", persisted(16, 2, u""), E_UNEXPECTED},
      {"missing terminator", persisted(16, length, name + u"X", false), E_UNEXPECTED},
      {"stream ends early", persisted(16, length + 10, name), STG_E_READFAULT},
      {"name that does not parse", persisted(16, 2 * 20 + 2, u"KuzniaInstance.1:-x:"), MK_E_SYNTAX},
  };
  for (const Case& c : cases) {
    ComPtr<IMoniker> moniker = fresh();
    EXPECT_EQ(moniker->Load(c.stream.get()), c.result) << c.what;
    DWORD hash = 0;
    EXPECT_EQ(moniker->Hash(&hash), E_UNEXPECTED) << c.what;  // still without a name
    EXPECT_EQ(moniker->Load(persisted(16, length, name).get()), S_OK) << c.what;  // and still loadable
  }
  ComPtr<IMoniker> loaded = fresh();
  ASSERT_EQ(loaded->Load(persisted(16, length, name).get()), S_OK);
  EXPECT_EQ(loaded->Load(persisted(16, length, name).get()), E_UNEXPECTED);  // a name already held
  // A moniker named by parsing refuses a load too.
  EXPECT_EQ(parsed(u"KuzniaInstance:PC1:")->Load(persisted(16, length, name).get()), E_UNEXPECTED);
  EXPECT_EQ(fresh()->Load(nullptr), E_INVALIDARG);
}

// A moniker that says it is a factory moniker, with comparison data of its choosing; it does nothing else.
class LookAlike final : public dob::com::ComObject<LookAlike, IMoniker, IROTData> {
 public:
  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<IMoniker>, dob::com::Expose<IROTData>>;
  explicit LookAlike(std::vector<BYTE> data) : data_(std::move(data)) {}
  HRESULT GetClassID(CLSID* id) override {
    *id = CLSID_KuzniaInstance;
    return S_OK;
  }
  // Records the size it was offered and always reports its full length; a buffer shorter than its
  // data gets E_OUTOFMEMORY.
  HRESULT GetComparisonData(BYTE* buffer, ULONG size, ULONG* length) override {
    asked = size;
    *length = static_cast<ULONG>(data_.size());
    if (buffer == nullptr) return E_POINTER;
    if (size < data_.size()) return E_OUTOFMEMORY;
    std::copy(data_.begin(), data_.end(), buffer);
    return S_OK;
  }
  ULONG asked = 0;

  // Every other method refuses with E_NOTIMPL.
  HRESULT IsDirty() override { return E_NOTIMPL; }
  HRESULT Load(IStream*) override { return E_NOTIMPL; }
  HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
  HRESULT ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
  HRESULT Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }
  HRESULT IsEqual(IMoniker*) override { return E_NOTIMPL; }
  HRESULT Hash(DWORD*) override { return E_NOTIMPL; }
  HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
  HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
  HRESULT Inverse(IMoniker**) override { return E_NOTIMPL; }
  HRESULT CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) override { return E_NOTIMPL; }
  HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT IsSystemMoniker(DWORD*) override { return E_NOTIMPL; }

 private:
  std::vector<BYTE> data_;
};

TEST_F(KuzniaInstanceTest, ComparisonDataIsWholeOrRefused) {
  ComPtr<IMoniker> moniker = parsed(u"KuzniaInstance:PC1:");
  ComPtr<IROTData> data = moniker.query<IROTData>();
  ASSERT_TRUE(data);
  BYTE buffer[64] = {0xFF};
  ULONG length = 7;
  DWORD hash = 0;
  // Parsing names the computer but does not cache the display name, so comparison data is refused;
  // the length comes back 0 and the buffer's first byte, preset to 0xFF, is cleared.
  EXPECT_EQ(data->GetComparisonData(buffer, sizeof buffer, &length), E_UNEXPECTED);  // no display name yet
  EXPECT_EQ(moniker->Hash(&hash), E_UNEXPECTED);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(buffer[0], 0);
  ULARGE_INTEGER size{};
  ASSERT_EQ(moniker->GetSizeMax(&size), S_OK);  // computes and keeps the display name
  ASSERT_EQ(data->GetComparisonData(buffer, sizeof buffer, &length), S_OK);
  // 42 bytes: the 21 UTF-16 units without the terminator.
  EXPECT_EQ(length, 42u);
  EXPECT_EQ(std::memcmp(buffer, u"KuzniaInstance.1:PC1:", 42), 0);
  const std::vector<BYTE> same(buffer, buffer + 42);
  EXPECT_EQ(data->GetComparisonData(buffer, 41, &length), E_OUTOFMEMORY);  // never cut short with success
  EXPECT_EQ(length, 42u);
  // A null buffer is refused even with a size of 0.
  EXPECT_EQ(data->GetComparisonData(nullptr, 0, &length), E_POINTER);
  ASSERT_EQ(moniker->Hash(&hash), S_OK);
  // The hash is the plain sum of the display name's UTF-16 units.
  DWORD sum = 0;
  for (char16_t c : std::u16string(u"KuzniaInstance.1:PC1:")) sum += c;
  EXPECT_EQ(hash, sum);

  std::vector<BYTE> longer = same;
  longer.resize(3000, 'A');  // equal for the first 42 bytes, then far longer than any name of ours
  // 40 bytes: a proper prefix of the same data.
  const std::vector<BYTE> shorter(same.begin(), same.begin() + 40);
  struct Case {
    std::vector<BYTE> data;
    HRESULT result;
  };
  // Only data equal in both length and content makes IsEqual answer S_OK.
  for (const Case& c : {Case{same, S_OK}, Case{longer, S_FALSE}, Case{shorter, S_FALSE}}) {
    ComPtr<IMoniker> other;
    ASSERT_EQ(dob::com::createObject<LookAlike>(other.put(), c.data), S_OK);
    EXPECT_EQ(moniker->IsEqual(other.get()), c.result);
    // At most one byte past its own 42, which is enough to learn that longer data does not fit.
    EXPECT_LE(static_cast<LookAlike*>(other.get())->asked, 43u);  // asked with a bounded buffer
  }
}

TEST_F(KuzniaInstanceTest, ComposesAndReducesAsASimpleMoniker) {
  ComPtr<IMoniker> moniker = parsed(u"KuzniaInstance:PC1:");
  ComPtr<IMoniker> anti, item, out;
  ASSERT_EQ(CreateAntiMoniker(anti.put()), S_OK);
  ASSERT_EQ(CreateItemMoniker(u"!", u"x", item.put()), S_OK);
  // A following anti moniker cancels the moniker: S_OK with no composite.
  EXPECT_EQ(moniker->ComposeWith(anti.get(), FALSE, out.put()), S_OK);
  EXPECT_EQ(out, nullptr);
  // Asked for a non-generic result only, it refuses to join an item moniker.
  EXPECT_EQ(moniker->ComposeWith(item.get(), TRUE, out.put()), MK_E_NEEDGENERIC);
  ASSERT_EQ(moniker->ComposeWith(item.get(), FALSE, out.put()), S_OK);
  // The generic composite's display name is the two display names joined.
  EXPECT_EQ(displayName(out.get()), u"KuzniaInstance.1:PC1:!x");
  EXPECT_EQ(moniker->ComposeWith(nullptr, FALSE, out.put()), E_INVALIDARG);
  // Reduces to itself and hands itself back.
  EXPECT_EQ(moniker->Reduce(context_.get(), MKRREDUCE_ALL, nullptr, out.put()), MK_S_REDUCED_TO_SELF);
  EXPECT_EQ(out.get(), moniker.get());
  DWORD kind = 99;
  EXPECT_EQ(moniker->IsSystemMoniker(&kind), S_FALSE);
  EXPECT_EQ(kind, static_cast<DWORD>(MKSYS_NONE));
  // Its inverse is an anti moniker.
  EXPECT_EQ(moniker->Inverse(out.put()), S_OK);
  EXPECT_EQ(dob::com::monikerKind(out.get()), static_cast<DWORD>(MKSYS_ANTIMONIKER));
  // Sentinel: Enum succeeds yet sets the enumerator to null, as a simple moniker with no parts.
  IEnumMoniker* parts = reinterpret_cast<IEnumMoniker*>(1);
  EXPECT_EQ(moniker->Enum(TRUE, &parts), S_OK);
  EXPECT_EQ(parts, nullptr);
  CLSID id{};
  EXPECT_EQ(moniker->GetClassID(&id), S_OK);
  EXPECT_TRUE(IsEqualCLSID(id, CLSID_KuzniaInstance));
  // Never dirty, even before the first Save.
  EXPECT_EQ(moniker->IsDirty(), S_FALSE);
  EXPECT_EQ(moniker->IsRunning(context_.get(), nullptr, nullptr), S_FALSE);
  FILETIME time{};
  EXPECT_EQ(moniker->GetTimeOfLastChange(context_.get(), nullptr, &time), MK_E_UNAVAILABLE);
  // Bound alone, the moniker is its own object; with a left moniker it binds to nothing.
  ComPtr<IClassActivator> activator;
  EXPECT_EQ(moniker->BindToObject(context_.get(), nullptr, IID_IClassActivator, activator.putVoid()), S_OK);
  EXPECT_EQ(moniker->BindToObject(context_.get(), item.get(), IID_IClassActivator, activator.putVoid()),
            E_UNEXPECTED);
  // Without a bind context, binding is refused with E_POINTER.
  EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IClassActivator, activator.putVoid()), E_POINTER);
  void* storage = this;
  // Storage is refused, and the out pointer, preset to non-null, is cleared.
  EXPECT_EQ(moniker->BindToStorage(context_.get(), nullptr, IID_IStream, &storage), E_NOTIMPL);
  EXPECT_EQ(storage, nullptr);
  // Prefixes and relative paths.
  ComPtr<IMoniker> copy = parsed(u"KuzniaInstance:PC1:");
  // No common prefix with another class's moniker; the relative path to it is that moniker itself.
  EXPECT_EQ(moniker->CommonPrefixWith(item.get(), out.put()), MK_E_NOPREFIX);
  EXPECT_EQ(moniker->RelativePathTo(item.get(), out.put()), MK_S_HIM);
  EXPECT_EQ(out.get(), item.get());
}

TEST_F(KuzniaInstanceTest, MarshalledByValueItIsItsPersistedForm) {
  ComPtr<IMoniker> moniker = parsed(u"KuzniaInstance:PC7:");
  ComPtr<IMarshal> marshal = moniker.query<IMarshal>();
  ASSERT_TRUE(marshal);
  CLSID unmarshal{};
  // By value: the receiving side creates a moniker of this same class and loads the bytes.
  EXPECT_EQ(marshal->GetUnmarshalClass(IID_IMoniker, nullptr, MSHCTX_DIFFERENTMACHINE, nullptr, 0, &unmarshal), S_OK);
  EXPECT_TRUE(IsEqualCLSID(unmarshal, CLSID_KuzniaInstance));
  DWORD size = 0;
  EXPECT_EQ(marshal->GetMarshalSizeMax(IID_IMoniker, nullptr, MSHCTX_DIFFERENTMACHINE, nullptr, 0, &size), S_OK);
  // The persisted size of "KuzniaInstance.1:PC7:": 8 + 2 × 22 = 52.
  EXPECT_EQ(size, 8u + 2 * 22);
  ComPtr<IStream> wire = stream();
  ASSERT_EQ(marshal->MarshalInterface(wire.get(), IID_IMoniker, nullptr, MSHCTX_DIFFERENTMACHINE, nullptr, 0), S_OK);
  rewind(wire.get());
  // A fresh moniker unmarshals into itself and returns itself.
  ComPtr<IMarshal> receiver = fresh().query<IMarshal>();
  ComPtr<IMoniker> copy;
  ASSERT_EQ(receiver->UnmarshalInterface(wire.get(), IID_IMoniker, copy.putVoid()), S_OK);
  EXPECT_EQ(copy->IsEqual(moniker.get()), S_OK);
  EXPECT_EQ(marshal->ReleaseMarshalData(wire.get()), S_OK);
  EXPECT_EQ(marshal->DisconnectObject(0), S_OK);
}

TEST_F(KuzniaInstanceTest, ItsClassObjectsComeFromTheNamedComputer) {
  std::u16string asked;
  ComPtr<IOleItemContainer> remoteFactory;
  ASSERT_EQ(dob::com::createObject<CKuzniaClassFactory>(remoteFactory.put()), S_OK);
  // Activation on another computer goes to this function, which records the computer name and
  // serves only the factory class, from a factory in this process.
  dob::com::setRemoteServerActivator(
      [&](std::u16string_view computer, REFCLSID clsid, DWORD, REFIID riid, void** ppv) {
        asked = computer;
        if (!IsEqualCLSID(clsid, CLSID_KuzniaClassFactory)) return REGDB_E_CLASSNOTREG;
        return remoteFactory->QueryInterface(riid, ppv);
      });
  // The whole name: this computer's parser, the moniker, the class moniker on its right and the item.
  const std::u16string name =
      u"KuzniaInstance:kasa-2:clsid:0FE7AE69-956B-11D6-B97B-000102CD13C0:!FFB4E473-388C-11D9-AAE0-000C2963BED9";
  ULONG eaten = 0;
  ComPtr<IMoniker> moniker;
  // The system parser finds the "KuzniaInstance" ProgID before the first colon and hands the text
  // to that class; the moniker takes "kasa-2" and passes the rest on, which yields the class
  // moniker and the item moniker on its right.
  ASSERT_EQ(MkParseDisplayName(context_.get(), name.c_str(), &eaten, moniker.put()), S_OK);
  EXPECT_EQ(eaten, name.size());
  EXPECT_EQ(displayName(moniker.get()),
            u"KuzniaInstance.1:kasa-2:clsid:0FE7AE69-956B-11D6-B97B-000102CD13C0:!FFB4E473-388C-11D9-AAE0-000C2963BED9");
  ComPtr<DobPersonel> driver;
  // Binding the composite: the class moniker asks the moniker on its left for the factory's class
  // object, which comes from "kasa-2"; the factory then gives the driver object for the item.
  ASSERT_EQ(moniker->BindToObject(context_.get(), nullptr, IID_DobPersonel, driver.putVoid()), S_OK);
  EXPECT_EQ(asked, u"kasa-2");
  ComPtr<DobPersonel> again;
  ASSERT_EQ(moniker->BindToObject(context_.get(), nullptr, IID_DobPersonel, again.putVoid()), S_OK);
  std::int32_t first = 0, second = 0;
  EXPECT_EQ(driver->get_Id(&first), S_OK);
  EXPECT_EQ(again->get_Id(&second), S_OK);
  EXPECT_EQ(first, second);  // the factory's cached object

  // A moniker without a computer names none: it never falls back to this computer.
  ComPtr<IClassActivator> unnamed = fresh().query<IClassActivator>();
  ComPtr<IUnknown> object;
  // With no computer named, class activation is refused with E_UNEXPECTED.
  EXPECT_EQ(unnamed->GetClassObject(CLSID_KuzniaClassFactory, CLSCTX_SERVER, 0, IID_IUnknown, object.putVoid()),
            E_UNEXPECTED);
}

TEST_F(KuzniaInstanceTest, TheLibraryRegistersItsClassAndRefusesAggregation) {
  ComPtr<IUnknown> outer;
  // A bind context serves as a non-null outer unknown; any object would do.
  ASSERT_EQ(CreateBindCtx(0, reinterpret_cast<IBindCtx**>(outer.put())), S_OK);
  ComPtr<IUnknown> inner;
  EXPECT_EQ(CoCreateInstance(CLSID_KuzniaInstance, outer.get(), CLSCTX_INPROC_SERVER, IID_IUnknown, inner.putVoid()),
            CLASS_E_NOAGGREGATION);
  CLSID clsid{};
  // Both ProgIDs from the registration script resolve to the class.
  EXPECT_EQ(CLSIDFromProgID(u"KuzniaInstance", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_KuzniaInstance));
  EXPECT_EQ(CLSIDFromProgID(u"KuzniaInstance.1", &clsid), S_OK);
  // Unregistering removes the ProgIDs, so the lookup then fails.
  EXPECT_EQ(dob::com::registerServerLibrary(KUZNIA_MONIKERS, false), S_OK);
  EXPECT_EQ(CLSIDFromProgID(u"KuzniaInstance", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(dob::com::registerServerLibrary(KUZNIA_MONIKERS, true), S_OK);  // for the tests after this one
}

}  // namespace
}  // namespace kuznia
