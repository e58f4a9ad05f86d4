// The runtime's monikers: item, class, anti- and generic composite monikers, and the functions that compose
// and compare monikers.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/enumerator.h"
#include "platform/com/moniker.h"
#include "platform/com/object.h"

namespace dob::com {
namespace {

using Parts = std::vector<ComPtr<IMoniker>>;

// Longest text a persisted item moniker carries in each of its two fields, in characters.
constexpr std::uint32_t kMaxPersistedText = 32768;

// Asks the moniker for its name with a fresh bind context and no left moniker; any failure or a
// null name gives the empty string, and the task-memory copy is freed once copied.
std::u16string displayNameOf(IMoniker* moniker) {
  ComPtr<IBindCtx> context;
  if (FAILED(CreateBindCtx(0, context.put()))) return {};
  LPOLESTR name = nullptr;
  if (FAILED(moniker->GetDisplayName(context.get(), nullptr, &name)) || name == nullptr) return {};
  std::u16string text(name);
  CoTaskMemFree(name);
  return text;
}

// The components of a moniker: the parts of a generic composite, or the moniker itself.
Parts partsOf(IMoniker* moniker) {
  Parts parts;
  // Only a generic composite is split, enumerating forward; each Next hands over a reference that
  // attach adopts, and a failed, null or empty enumeration falls back to the moniker as its own
  // single part.
  if (monikerKind(moniker) == MKSYS_GENERICCOMPOSITE) {
    ComPtr<IEnumMoniker> enumerator;
    if (SUCCEEDED(moniker->Enum(TRUE, enumerator.put())) && enumerator) {
      IMoniker* next = nullptr;
      while (enumerator->Next(1, &next, nullptr) == S_OK) parts.push_back(ComPtr<IMoniker>::attach(next));
      if (!parts.empty()) return parts;
    }
  }
  parts.emplace_back(moniker);
  return parts;
}

// Declared ahead because CompositeMoniker's Inverse and leftOfLast call it, while its body needs
// CompositeMoniker to be complete.
HRESULT fromParts(Parts parts, IMoniker** out);

// Only S_OK counts as equal: S_FALSE and any error both mean unequal.
bool equalMonikers(IMoniker* a, IMoniker* b) { return a->IsEqual(b) == S_OK; }

// Counts leading parts equal pair by pair: [A, B, C] against [A, B, D] gives 2, and an empty
// prefix gives 0.
std::size_t commonLength(const Parts& a, const Parts& b) {
  std::size_t k = 0;
  while (k < a.size() && k < b.size() && equalMonikers(a[k].get(), b[k].get())) ++k;
  return k;
}

// Persisted texts: a 32-bit count of characters, then the UTF-16 code units, little-endian.
HRESULT saveText(IStream* stream, std::u16string_view text) {
  // The text "ab" is written as 02 00 00 00 61 00 62 00: four count bytes, then two bytes per code
  // unit, low byte first.
  const auto count = static_cast<std::uint32_t>(text.size());
  std::vector<BYTE> bytes(4 + 2 * text.size());
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(count >> (8 * i));
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[4 + 2 * i] = static_cast<BYTE>(text[i]);
    bytes[5 + 2 * i] = static_cast<BYTE>(text[i] >> 8);
  }
  return writeAll(stream, bytes.data(), static_cast<ULONG>(bytes.size()));
}

HRESULT loadText(IStream* stream, std::u16string& text) {
  BYTE header[4];
  HRESULT hr = readExactly(stream, header, sizeof header);
  if (FAILED(hr)) return hr;
  // header[3] is widened before the shift by 24, because a promoted BYTE of 0x80 or more shifted
  // that far into a plain int would overflow its sign bit.
  const std::uint32_t count = header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t{header[3]} << 24);
  // The count is checked before anything is allocated, so a corrupt header cannot request a huge
  // buffer.
  if (count > kMaxPersistedText) return E_UNEXPECTED;
  std::vector<BYTE> bytes(2 * std::size_t{count});
  hr = readExactly(stream, bytes.data(), static_cast<ULONG>(bytes.size()));
  if (FAILED(hr)) return hr;
  // text changes only after both reads succeed; a failed read leaves it as it was.
  text.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return S_OK;
}

// What the runtime's monikers share. Derived gives its class id, its kind and its display name (text()).
template <class Derived>
class MonikerBase : public ComObject<Derived, IMoniker> {
 public:
  using InterfaceMap = dob::com::InterfaceMap<Expose<IMoniker>, Expose<IPersistStream, IMoniker>,
                                              Expose<IPersist, IMoniker>>;

  HRESULT GetClassID(CLSID* id) override {
    if (id == nullptr) return E_POINTER;
    *id = Derived::kClassId;
    return S_OK;
  }
  // The runtime's monikers are never dirty.
  HRESULT IsDirty() override { return S_FALSE; }
  // ItemMoniker and ClassMoniker override Load, Save and GetSizeMax; AntiMoniker and
  // CompositeMoniker keep these, so they cannot be persisted.
  HRESULT Load(IStream*) override { return E_NOTIMPL; }
  HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

  // Only ItemMoniker overrides this; the others report E_NOTIMPL with a null result.
  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOTIMPL;
  }
  // Every runtime moniker reduces to itself whatever the depth asked for, handing the caller a new
  // reference; the left out-parameter is not touched.
  HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** reduced) override {
    if (reduced == nullptr) return E_INVALIDARG;
    *reduced = self();
    (*reduced)->AddRef();
    return MK_S_REDUCED_TO_SELF;
  }
  // An anti-moniker on the right cancels a simple moniker; otherwise a generic composite.
  HRESULT ComposeWith(IMoniker* right, BOOL onlyIfNotGeneric, IMoniker** out) override {
    if (out == nullptr || right == nullptr) {
      if (out != nullptr) *out = nullptr;
      return E_INVALIDARG;
    }
    *out = nullptr;
    // A simple moniker followed by an anti-moniker cancels: S_OK with a null result, which
    // CreateGenericComposite reads as both parts gone. Anti-moniker followed by anti-moniker is
    // not cancelled, and a composite on the right reports its own kind, so that case is handled
    // after CreateGenericComposite splits it into parts.
    if (Derived::kKind != MKSYS_ANTIMONIKER && monikerKind(right) == MKSYS_ANTIMONIKER) return S_OK;
    // MK_E_NEEDGENERIC is the answer that makes CreateGenericComposite stop joining neighbours.
    if (onlyIfNotGeneric) return MK_E_NEEDGENERIC;
    // CreateGenericComposite calls back with onlyIfNotGeneric TRUE, which ends at the line above,
    // so the two never recurse without end.
    return CreateGenericComposite(self(), right, out);
  }
  // A simple moniker has no parts: S_OK with a null enumerator, which partsOf treats as the
  // moniker standing alone.
  HRESULT Enum(BOOL, IEnumMoniker** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return S_OK;
  }
  // Equal: the same kind of moniker with the same display name.
  HRESULT IsEqual(IMoniker* other) override {
    if (other == nullptr) return E_INVALIDARG;
    if (monikerKind(other) != Derived::kKind) return S_FALSE;
    // The other's name comes from its own GetDisplayName, so an item moniker with delimiter "!"
    // and item "a" equals one with delimiter "" and item "!a": both read "!a".
    return displayNameOf(other) == derived().text() ? S_OK : S_FALSE;
  }
  HRESULT Hash(DWORD* hash) override {
    if (hash == nullptr) return E_POINTER;
    DWORD sum = 0;
    // Summing code units ignores their order ("ab" and "ba" hash alike), but equal monikers have
    // equal text and so always hash alike.
    for (char16_t unit : derived().text()) sum += unit;
    *hash = sum;
    return S_OK;
  }
  HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
  HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return MK_E_UNAVAILABLE; }
  // The anti-moniker returned cancels this moniker when composed on its right; AntiMoniker
  // overrides this.
  HRESULT Inverse(IMoniker** out) override { return CreateAntiMoniker(out); }
  HRESULT CommonPrefixWith(IMoniker* other, IMoniker** out) override {
    return MonikerCommonPrefixWith(self(), other, out);
  }
  HRESULT RelativePathTo(IMoniker* other, IMoniker** out) override {
    return MonikerRelativePathTo(self(), other, out, TRUE);
  }
  // Ignores the left moniker; the caller frees the string with CoTaskMemFree.
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* out) override {
    if (out == nullptr) return E_POINTER;
    *out = taskString(derived().text());
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  // The default parses nothing; ItemMoniker and AntiMoniker keep it, ClassMoniker and
  // CompositeMoniker override it.
  HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG* eaten, IMoniker** out) override {
    if (eaten != nullptr) *eaten = 0;
    if (out != nullptr) *out = nullptr;
    return MK_E_SYNTAX;
  }
  // monikerKind counts on this answering S_OK; any other answer makes the moniker MKSYS_NONE.
  HRESULT IsSystemMoniker(DWORD* kind) override {
    if (kind == nullptr) return E_POINTER;
    *kind = Derived::kKind;
    return S_OK;
  }

 protected:
  // The IMoniker pointer handed to the free functions; derived() reaches the text() of the
  // concrete moniker.
  IMoniker* self() { return static_cast<IMoniker*>(this); }
  Derived& derived() { return static_cast<Derived&>(*this); }
};

// ---- item moniker ----

class ItemMoniker final : public MonikerBase<ItemMoniker> {
 public:
  static constexpr CLSID kClassId = CLSID_ItemMoniker;
  static constexpr DWORD kKind = MKSYS_ITEMMONIKER;

  ItemMoniker(std::u16string delimiter, std::u16string item)
      : delimiter_(std::move(delimiter)), item_(std::move(item)) {}

  // "!" with "Driver" reads "!Driver".
  std::u16string text() const { return delimiter_ + item_; }

  // The item of the object on the left: its IOleItemContainer's GetObject.
  HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID riid, void** ppv) override {
    return withContainer(context, left, ppv, [&](IOleItemContainer* container, LPOLESTR item) {
      // BINDSPEED_INDEFINITE lets the container take as long as it needs.
      return container->GetObject(item, BINDSPEED_INDEFINITE, context, riid, ppv);
    });
  }
  HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID riid, void** ppv) override {
    return withContainer(context, left, ppv, [&](IOleItemContainer* container, LPOLESTR item) {
      return container->GetObjectStorage(item, context, riid, ppv);
    });
  }

  // Both texts are read into locals first, so a failed load leaves the previous delimiter and item
  // in place.
  HRESULT Load(IStream* stream) override {
    if (stream == nullptr) return E_INVALIDARG;
    std::u16string delimiter, item;
    HRESULT hr = loadText(stream, delimiter);
    if (SUCCEEDED(hr)) hr = loadText(stream, item);
    if (FAILED(hr)) return hr;
    delimiter_ = std::move(delimiter);
    item_ = std::move(item);
    return S_OK;
  }
  HRESULT Save(IStream* stream, BOOL) override {
    if (stream == nullptr) return E_INVALIDARG;
    const HRESULT hr = saveText(stream, delimiter_);
    // Delimiter before item, the order Load reads them in.
    return FAILED(hr) ? hr : saveText(stream, item_);
  }
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
    if (size == nullptr) return E_POINTER;
    // Two 4-byte counts plus two bytes per code unit: "!" and "ab" give 8 + 2 * 3 = 14, exactly
    // what Save writes.
    size->QuadPart = 8 + 2 * (delimiter_.size() + item_.size());
    return S_OK;
  }

 private:
  // Binds the left moniker to its item container and asks it for this item.
  template <class Ask>
  HRESULT withContainer(IBindCtx* context, IMoniker* left, void** ppv, Ask ask) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // An item moniker binds only inside something: without a left moniker there is no container to
    // ask.
    if (context == nullptr || left == nullptr) return E_INVALIDARG;
    ComPtr<IOleItemContainer> container;
    const HRESULT hr = left->BindToObject(context, nullptr, IID_IOleItemContainer, container.putVoid());
    if (FAILED(hr)) return hr;
    // A success with no container is turned into a failure instead of being dereferenced.
    if (!container) return E_UNEXPECTED;
    // A copy because GetObject takes a non-const string; data() of a u16string is NUL-terminated.
    std::u16string item = item_;
    return ask(container.get(), item.data());
  }

  std::u16string delimiter_;
  std::u16string item_;
};

// ---- class moniker ----

class ClassMoniker final : public MonikerBase<ClassMoniker> {
 public:
  static constexpr CLSID kClassId = CLSID_ClassMoniker;
  static constexpr DWORD kKind = MKSYS_CLASSMONIKER;

  // Constructible without an id, then holding CLSID_NULL until Load fills clsid_.
  explicit ClassMoniker(const CLSID& clsid = CLSID_NULL) : clsid_(clsid) {}

  // "clsid:XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX:"
  std::u16string text() const {
    const std::string braced = guidToString(clsid_);
    std::u16string result = u"clsid:";
    // Indices 1 to 36 skip the braces of the 38-character braced form, so the result is "clsid:"
    // plus 36 characters plus ":", 43 code units.
    for (std::size_t i = 1; i + 1 < braced.size(); ++i) result.push_back(static_cast<char16_t>(braced[i]));
    result.push_back(u':');
    return result;
  }

  HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (context == nullptr) return E_INVALIDARG;
    BIND_OPTS2 options{};
    // cbStruct names the larger BIND_OPTS2, so the context can fill the class context, locale and
    // server information read below.
    options.cbStruct = sizeof options;
    HRESULT hr = context->GetBindOptions(&options);
    if (FAILED(hr)) return hr;
    // Without a left moniker the class object comes straight from CoGetClassObject; the locale is
    // passed only on the activator path.
    if (left == nullptr) return CoGetClassObject(clsid_, options.dwClassContext, options.pServerInfo, riid, ppv);
    ComPtr<IClassActivator> activator;
    hr = left->BindToObject(context, nullptr, IID_IClassActivator, activator.putVoid());
    if (FAILED(hr)) return hr;
    if (!activator) return E_UNEXPECTED;
    return activator->GetClassObject(clsid_, options.dwClassContext, options.locale, riid, ppv);
  }

  // The class object (through the left moniker when there is one) parses what follows.
  HRESULT ParseDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR text, ULONG* eaten, IMoniker** out) override {
    if (eaten == nullptr || out == nullptr) return E_POINTER;
    *eaten = 0;
    *out = nullptr;
    if (context == nullptr || text == nullptr) return E_INVALIDARG;
    ComPtr<IParseDisplayName> parser;
    // Its own BindToObject handles the left moniker, asking the class object for
    // IParseDisplayName.
    const HRESULT hr = BindToObject(context, left, IID_IParseDisplayName, parser.putVoid());
    if (FAILED(hr)) return hr;
    if (!parser) return E_UNEXPECTED;
    return parser->ParseDisplayName(context, text, eaten, out);
  }

  // The CLSID, then 32 bits of extra data (none).
  HRESULT Load(IStream* stream) override {
    if (stream == nullptr) return E_INVALIDARG;
    BYTE bytes[20];
    const HRESULT hr = readExactly(stream, bytes, sizeof bytes);
    if (FAILED(hr)) return hr;
    // The four bytes after the CLSID must be zero; anything else is refused and clsid_ is left
    // unchanged.
    if (bytes[16] != 0 || bytes[17] != 0 || bytes[18] != 0 || bytes[19] != 0) return E_UNEXPECTED;
    // The CLSID is copied in memory layout, so Data1 to Data3 are stored in the host's byte order.
    std::memcpy(&clsid_, bytes, sizeof clsid_);
    return S_OK;
  }
  HRESULT Save(IStream* stream, BOOL) override {
    if (stream == nullptr) return E_INVALIDARG;
    // Zeroed so the four trailing bytes are the zeros Load demands.
    BYTE bytes[20] = {};
    std::memcpy(bytes, &clsid_, sizeof clsid_);
    return writeAll(stream, bytes, sizeof bytes);
  }
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
    if (size == nullptr) return E_POINTER;
    size->QuadPart = 20;
    return S_OK;
  }

 private:
  CLSID clsid_;
};

// ---- anti-moniker ----

class AntiMoniker final : public MonikerBase<AntiMoniker> {
 public:
  static constexpr CLSID kClassId = CLSID_AntiMoniker;
  static constexpr DWORD kKind = MKSYS_ANTIMONIKER;

  // Its display name is a backslash followed by two dots.
  std::u16string text() const { return u"\\.."; }

  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // An anti-moniker binds to nothing, with or without a left moniker.
    return E_NOTIMPL;
  }
  HRESULT Inverse(IMoniker** out) override {
    if (out != nullptr) *out = nullptr;
    // Unlike the simple monikers, an anti-moniker has no inverse.
    return MK_E_NOINVERSE;
  }
};

// ---- generic composite ----

class CompositeMoniker final : public MonikerBase<CompositeMoniker> {
 public:
  static constexpr CLSID kClassId = CLSID_CompositeMoniker;
  static constexpr DWORD kKind = MKSYS_GENERICCOMPOSITE;

  explicit CompositeMoniker(Parts parts) : parts_(std::move(parts)) {}

  std::u16string text() const {
    std::u16string result;
    // Each part is named with its own fresh bind context.
    for (const auto& part : parts_) result += displayNameOf(part.get());
    return result;
  }

  // The last part binds, with everything before it (and the caller's left moniker) as its left.
  HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (context == nullptr) return E_INVALIDARG;
    ComPtr<IMoniker> prefix;
    // Parts [A, B, C] with left L: C binds with the composite of L, A and B as its left.
    const HRESULT hr = leftOfLast(left, prefix);
    if (FAILED(hr)) return hr;
    // back() is always there: a composite holds at least two parts.
    return parts_.back()->BindToObject(context, prefix.get(), riid, ppv);
  }
  HRESULT ParseDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR text, ULONG* eaten, IMoniker** out) override {
    if (eaten == nullptr || out == nullptr) return E_POINTER;
    *eaten = 0;
    *out = nullptr;
    ComPtr<IMoniker> prefix;
    const HRESULT hr = leftOfLast(left, prefix);
    if (FAILED(hr)) return hr;
    // The bind context is passed on unchecked to the last part, which does the parsing.
    return parts_.back()->ParseDisplayName(context, prefix.get(), text, eaten, out);
  }

  HRESULT ComposeWith(IMoniker* right, BOOL onlyIfNotGeneric, IMoniker** out) override {
    if (out == nullptr || right == nullptr) {
      if (out != nullptr) *out = nullptr;
      return E_INVALIDARG;
    }
    *out = nullptr;
    // A composite never joins in place: any right-hand moniker, an anti-moniker included, goes
    // through CreateGenericComposite, which splits this into parts and cancels there. [A, B]
    // composed with an anti-moniker leaves [A], returned as A itself.
    if (onlyIfNotGeneric) return MK_E_NEEDGENERIC;
    return CreateGenericComposite(self(), right, out);
  }
  HRESULT Enum(BOOL forward, IEnumMoniker** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::vector<IMoniker*> items;
    for (const auto& part : parts_) items.push_back(part.get());
    // Backward enumeration is the same snapshot reversed.
    if (!forward) std::reverse(items.begin(), items.end());
    return createObject<SnapshotEnumerator<IEnumMoniker, IMoniker*>>(out, std::move(items));
  }
  HRESULT IsEqual(IMoniker* other) override {
    if (other == nullptr) return E_INVALIDARG;
    if (monikerKind(other) != kKind) return S_FALSE;
    // Equal means the same count of parts, each pair equal in order.
    const Parts theirs = partsOf(other);
    if (theirs.size() != parts_.size()) return S_FALSE;
    return commonLength(parts_, theirs) == parts_.size() ? S_OK : S_FALSE;
  }
  HRESULT Hash(DWORD* hash) override {
    if (hash == nullptr) return E_POINTER;
    DWORD combined = 0;
    for (const auto& part : parts_) {
      DWORD one = 0;
      const HRESULT hr = part->Hash(&one);
      if (FAILED(hr)) return hr;
      // Order counts, unlike the simple monikers' sum: part hashes 5 then 7 give 5 * 31 + 7 = 162,
      // and 7 then 5 give 222.
      combined = combined * 31 + one;
    }
    *hash = combined;
    return S_OK;
  }
  // The inverses of the parts in reverse order.
  HRESULT Inverse(IMoniker** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    Parts inverses;
    // [A, B] turns into [inverse of B, inverse of A]; a part without an inverse, an anti-moniker
    // for one, fails the whole call.
    for (auto it = parts_.rbegin(); it != parts_.rend(); ++it) {
      ComPtr<IMoniker> inverse;
      const HRESULT hr = (*it)->Inverse(inverse.put());
      if (FAILED(hr)) return hr;
      inverses.push_back(std::move(inverse));
    }
    return fromParts(std::move(inverses), out);
  }
  HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::u16string text;
    for (const auto& part : parts_) {
      LPOLESTR name = nullptr;
      // Every part gets the caller's left moniker, not the parts before it.
      const HRESULT hr = part->GetDisplayName(context, left, &name);
      if (FAILED(hr)) return hr;
      if (name != nullptr) text += name;
      CoTaskMemFree(name);
    }
    *out = taskString(text);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
  }

 private:
  HRESULT leftOfLast(IMoniker* left, ComPtr<IMoniker>& prefix) const {
    Parts before(parts_.begin(), parts_.end() - 1);
    // The caller's left goes in front as one part; before always keeps at least one part of its
    // own.
    if (left != nullptr) before.insert(before.begin(), ComPtr<IMoniker>(left));
    return fromParts(std::move(before), prefix.put());
  }

  Parts parts_;  // two or more, none of them a composite
};

// out must not be null; it is reset first, none gives S_OK with null, a single part is handed over
// with its reference, and two or more become a composite.
HRESULT fromParts(Parts parts, IMoniker** out) {
  *out = nullptr;
  if (parts.empty()) return S_OK;
  if (parts.size() == 1) {
    *out = parts.front().detach();
    return S_OK;
  }
  return createObject<CompositeMoniker>(out, std::move(parts));
}

}  // namespace

LPOLESTR taskString(std::u16string_view text) {
  // One extra unit holds the terminating zero; callers turn a null return into E_OUTOFMEMORY.
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (copy == nullptr) return nullptr;
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = 0;
  return copy;
}

DWORD monikerKind(IMoniker* moniker) {
  DWORD kind = MKSYS_NONE;
  // A null moniker and any answer other than S_OK both count as MKSYS_NONE.
  if (moniker == nullptr || moniker->IsSystemMoniker(&kind) != S_OK) return MKSYS_NONE;
  return kind;
}

}  // namespace dob::com

using dob::com::ComPtr;

HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, IMoniker** ppmk) {
  if (ppmk == nullptr) return E_INVALIDARG;
  *ppmk = nullptr;
  // ppmk is already null when a null item is refused; a null delimiter becomes an empty one.
  if (lpszItem == nullptr) return E_INVALIDARG;
  return dob::com::createObject<dob::com::ItemMoniker>(ppmk, std::u16string(lpszDelim != nullptr ? lpszDelim : u""),
                                                        std::u16string(lpszItem));
}

HRESULT CreateClassMoniker(REFCLSID rclsid, IMoniker** ppmk) {
  if (ppmk == nullptr) return E_INVALIDARG;
  return dob::com::createObject<dob::com::ClassMoniker>(ppmk, rclsid);
}

HRESULT CreateAntiMoniker(IMoniker** ppmk) {
  if (ppmk == nullptr) return E_INVALIDARG;
  return dob::com::createObject<dob::com::AntiMoniker>(ppmk);
}

HRESULT CreateGenericComposite(IMoniker* pmkFirst, IMoniker* pmkRest, IMoniker** ppmkComposite) {
  if (ppmkComposite == nullptr) return E_INVALIDARG;
  *ppmkComposite = nullptr;
  if (pmkFirst == nullptr && pmkRest == nullptr) return E_INVALIDARG;
  // With one side null the other is returned with a reference added for the caller; both null is
  // an error.
  if (pmkFirst == nullptr || pmkRest == nullptr) {
    *ppmkComposite = pmkFirst != nullptr ? pmkFirst : pmkRest;
    (*ppmkComposite)->AddRef();
    return S_OK;
  }
  // Composites on either side are flattened, so the touching pair is always the last part of the
  // left and the first part of the right.
  dob::com::Parts left = dob::com::partsOf(pmkFirst);
  dob::com::Parts right = dob::com::partsOf(pmkRest);
  // Each pass joins the two touching parts or stops; a join leaves fewer parts, so this ends.
  while (!left.empty() && !right.empty()) {
    ComPtr<IMoniker> joined;
    const HRESULT hr = left.back()->ComposeWith(right.front().get(), TRUE, joined.put());
    // Any part that cannot join without a generic composite stops the joining; any other failure
    // aborts the whole call.
    if (hr == MK_E_NEEDGENERIC) break;
    if (FAILED(hr)) return hr;
    left.pop_back();
    right.erase(right.begin());
    // A null join means the pair cancelled and the loop tries the next pair: [A, B] with [anti,
    // anti] loses B, then A, and ends as S_OK with null. [A, B] with [anti, C] leaves [A] and [C],
    // and A with C stops on MK_E_NEEDGENERIC, giving [A, C].
    if (joined) {
      dob::com::Parts pieces = dob::com::partsOf(joined.get());
      if (pieces.size() != 1) {  // a part that answered with a composite: keep it as it is
        left.insert(left.end(), pieces.begin(), pieces.end());
        break;
      }
      // A single-part join goes back on the left, so it meets the next part on the right.
      left.push_back(std::move(pieces.front()));
    }
  }
  // Whatever was not joined follows in order.
  left.insert(left.end(), right.begin(), right.end());
  return dob::com::fromParts(std::move(left), ppmkComposite);
}

HRESULT MonikerCommonPrefixWith(IMoniker* pmkThis, IMoniker* pmkOther, IMoniker** ppmkCommon) {
  if (ppmkCommon == nullptr) return E_INVALIDARG;
  *ppmkCommon = nullptr;
  if (pmkThis == nullptr || pmkOther == nullptr) return E_INVALIDARG;
  const dob::com::Parts mine = dob::com::partsOf(pmkThis);
  const dob::com::Parts theirs = dob::com::partsOf(pmkOther);
  const std::size_t common = dob::com::commonLength(mine, theirs);
  if (common == 0) return MK_E_NOPREFIX;
  // [A, B] against [A, B, C]: all of this one is shared, so this moniker itself is returned with
  // MK_S_ME, or MK_S_US when both have the same length.
  if (common == mine.size()) {
    *ppmkCommon = pmkThis;
    pmkThis->AddRef();
    return common == theirs.size() ? MK_S_US : MK_S_ME;
  }
  if (common == theirs.size()) {
    *ppmkCommon = pmkOther;
    pmkOther->AddRef();
    return MK_S_HIM;
  }
  // [A, B, C] against [A, B, D]: a new composite of A and B with S_OK.
  return dob::com::fromParts(dob::com::Parts(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(common)),
                             ppmkCommon);
}

HRESULT MonikerRelativePathTo(IMoniker* pmkSrc, IMoniker* pmkDest, IMoniker** ppmkRelPath, BOOL /*dwReserved*/) {
  if (ppmkRelPath == nullptr) return E_INVALIDARG;
  *ppmkRelPath = nullptr;
  if (pmkSrc == nullptr || pmkDest == nullptr) return E_INVALIDARG;
  const dob::com::Parts source = dob::com::partsOf(pmkSrc);
  const dob::com::Parts destination = dob::com::partsOf(pmkDest);
  const std::size_t common = dob::com::commonLength(source, destination);
  // Equal monikers also answer with the destination itself.
  if (common == 0 || (common == source.size() && common == destination.size())) {
    *ppmkRelPath = pmkDest;
    pmkDest->AddRef();
    return MK_S_HIM;
  }
  dob::com::Parts path;
  // One anti-moniker for each source part past the prefix: source [A, B, C] and destination [A, D]
  // give [anti, anti, D]; source [A] and destination [A, B] give B itself, and the reverse gives a
  // lone anti-moniker.
  for (std::size_t i = common; i < source.size(); ++i) {
    ComPtr<IMoniker> anti;
    const HRESULT hr = CreateAntiMoniker(anti.put());
    if (FAILED(hr)) return hr;
    path.push_back(std::move(anti));
  }
  path.insert(path.end(), destination.begin() + static_cast<std::ptrdiff_t>(common), destination.end());
  return dob::com::fromParts(std::move(path), ppmkRelPath);
}
