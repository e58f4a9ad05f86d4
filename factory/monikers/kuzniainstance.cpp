/*
 * A moniker that names a computer. Parsing "KuzniaInstance.1:<computer>:" (or the ProgID without
 * ".1") sets the computer once; after that, parsing hands further text to the system parser, and
 * IClassActivator asks for class objects on that computer. The name is held in two forms: the
 * computer, set by parsing, and the full text, built from the computer when first needed or kept
 * as loaded. Equality, hashing and comparison data use only the full text. The persisted form
 * (signature, byte length, little-endian UTF-16 text with terminator) is also the marshalling
 * data, so unmarshalling loads the name into the receiving moniker. One lock guards both names;
 * calls that use them run outside it.
 */
#include "factory/monikers/kuzniainstance.h"

#include <cstring>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/moniker.h"

namespace kuznia {

using dob::com::ComPtr;

namespace {

// The first four bytes of every persisted name; Load refuses a stream that starts otherwise.
constexpr std::uint32_t kSignature = 16;
constexpr std::u16string_view kProgId = u"KuzniaInstance.1";
constexpr std::u16string_view kIndependentProgId = u"KuzniaInstance";
// The longest persisted display name, in bytes with its terminator.
constexpr std::uint32_t kMaxPersistedBytes = 2 * kMaxDisplayName + 2;

// The ProgID and its colon at the start of text (letter case ignored): their length, or 0.
std::size_t progIdPrefix(std::u16string_view text) {
  // A ProgID needs at least one unit after it, and that unit must be the colon. For example,
  // "kuzniainstance:srv1" fails the first ProgID because unit 16 is 'r', matches the second, and
  // gives 15.
  for (std::u16string_view progId : {kProgId, kIndependentProgId}) {
    if (text.size() <= progId.size() || text[progId.size()] != u':') continue;
    bool same = true;
    for (std::size_t i = 0; i < progId.size() && same; ++i) {
      char16_t c = text[i];
      // Only A-Z are folded; every other unit must match exactly.
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      char16_t p = progId[i];
      if (p >= u'A' && p <= u'Z') p = static_cast<char16_t>(p - u'A' + u'a');
      same = c == p;
    }
    if (same) return progId.size() + 1;
  }
  return 0;
}

void putLittle32(BYTE* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(value >> (8 * i));
}

std::uint32_t getLittle32(const BYTE* bytes) {
  // bytes[3] is widened first; shifted by 24 as an int, its top bit would land in the sign bit.
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
}

}  // namespace

// Builds the full name from the computer once and keeps it, so Save, GetSizeMax and later
// comparisons agree. For example, computer "srv1" gives "KuzniaInstance.1:srv1:", which is 22
// units.
HRESULT CKuzniaInstance::cachedDisplayName(std::u16string& name) {
  std::lock_guard guard(lock_);
  if (!displayName_) {
    if (!computer_) return E_UNEXPECTED;
    displayName_ = std::u16string(kProgId) + u":" + *computer_ + u":";
  }
  name = *displayName_;
  return S_OK;
}

// Never builds the name: a moniker that has only been parsed, and not yet saved, sized or loaded,
// has no comparison data.
HRESULT CKuzniaInstance::comparisonData(std::u16string& name) {
  std::lock_guard guard(lock_);
  if (!displayName_) return E_UNEXPECTED;
  name = *displayName_;
  return S_OK;
}

// ---- IPersist, IPersistStream ----

HRESULT CKuzniaInstance::GetClassID(CLSID* pClassID) {
  if (pClassID == nullptr) return E_POINTER;
  *pClassID = CLSID_KuzniaInstance;
  return S_OK;
}

HRESULT CKuzniaInstance::IsDirty() { return S_FALSE; }

HRESULT CKuzniaInstance::Load(IStream* pStm) {
  if (pStm == nullptr) return E_INVALIDARG;
  {
    std::lock_guard guard(lock_);
    // Only an unnamed moniker loads. The check is repeated before storing because another thread
    // may name the moniker while the stream is read.
    if (displayName_ || computer_) return E_UNEXPECTED;
  }
  BYTE header[8];
  HRESULT hr = dob::com::readExactly(pStm, header, 4);
  if (FAILED(hr)) return hr;
  if (getLittle32(header) != kSignature) return E_UNEXPECTED;
  hr = dob::com::readExactly(pStm, header + 4, 4);
  if (FAILED(hr)) return hr;
  // Even, room for at least one character and the terminator, and no longer than a name this class writes:
  // the length comes from the stream (from another process when unmarshalling) and is never trusted further.
  const std::uint32_t length = getLittle32(header + 4);
  if (length % 2 != 0 || length < 4 || length > kMaxPersistedBytes) return E_UNEXPECTED;
  std::vector<BYTE> bytes(length);
  hr = dob::com::readExactly(pStm, bytes.data(), length);
  if (FAILED(hr)) return hr;
  // The last two bytes must be the zero terminator, and the name is the units before it; for
  // example, 46 bytes give 22 units.
  if (bytes[length - 2] != 0 || bytes[length - 1] != 0) return E_UNEXPECTED;
  std::u16string name(length / 2 - 1, u'\0');
  for (std::size_t i = 0; i < name.size(); ++i)
    name[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  {
    std::lock_guard guard(lock_);
    if (displayName_ || computer_) return E_UNEXPECTED;
    // The full name is kept exactly as read, while the computer comes from parsing it below.
    displayName_ = name;
  }
  ComPtr<IBindCtx> context;
  hr = CreateBindCtx(0, context.put());
  ULONG eaten = 0;
  ComPtr<IMoniker> parsed;
  // With nothing on the left, parsing takes the unnamed path and sets the computer; the moniker it
  // returns is this one.
  if (SUCCEEDED(hr)) hr = ParseDisplayName(context.get(), nullptr, name.data(), &eaten, parsed.put());
  if (FAILED(hr)) {
    // A name that does not parse leaves the moniker as it was: without names.
    std::lock_guard guard(lock_);
    displayName_.reset();
    computer_.reset();
  }
  return hr;
}

HRESULT CKuzniaInstance::Save(IStream* pStm, BOOL) {
  if (pStm == nullptr) return E_INVALIDARG;
  std::u16string name;
  const HRESULT hr = cachedDisplayName(name);
  if (FAILED(hr)) return hr;
  // The text's bytes plus a two-byte terminator. With the 8-byte header, the 22-unit example is
  // written as 8 + 46 = 54 bytes.
  const auto length = static_cast<std::uint32_t>(2 * name.size() + 2);
  // Zero-filled, so the terminator is in place without being written.
  std::vector<BYTE> bytes(8 + length, 0);
  putLittle32(bytes.data(), kSignature);
  putLittle32(bytes.data() + 4, length);
  for (std::size_t i = 0; i < name.size(); ++i) {
    bytes[8 + 2 * i] = static_cast<BYTE>(name[i]);
    bytes[9 + 2 * i] = static_cast<BYTE>(name[i] >> 8);
  }
  return dob::com::writeAll(pStm, bytes.data(), static_cast<ULONG>(bytes.size()));
}

HRESULT CKuzniaInstance::GetSizeMax(ULARGE_INTEGER* pcbSize) {
  if (pcbSize == nullptr) return E_POINTER;
  std::u16string name;
  const HRESULT hr = cachedDisplayName(name);
  if (FAILED(hr)) return hr;
  // The header's 8 bytes, the terminator's 2 and the text, which is exactly what Save writes: 54
  // in the example.
  pcbSize->QuadPart = 2 * name.size() + 10;
  return S_OK;
}

// ---- IMoniker ----

HRESULT CKuzniaInstance::BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) {
  if (ppvResult != nullptr) *ppvResult = nullptr;
  if (ppvResult == nullptr || pbc == nullptr) return E_POINTER;
  // Binds only as the leftmost moniker; the moniker itself is the bound object.
  if (pmkToLeft != nullptr) return E_UNEXPECTED;
  return QueryInterface(riidResult, ppvResult);
}

HRESULT CKuzniaInstance::BindToStorage(IBindCtx*, IMoniker*, REFIID, void** ppvObj) {
  if (ppvObj != nullptr) *ppvObj = nullptr;
  return E_NOTIMPL;
}

HRESULT CKuzniaInstance::Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** ppmkReduced) {
  if (ppmkReduced == nullptr) return E_INVALIDARG;
  *ppmkReduced = this;
  AddRef();
  return MK_S_REDUCED_TO_SELF;
}

HRESULT CKuzniaInstance::ComposeWith(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric, IMoniker** ppmkComposite) {
  if (ppmkComposite != nullptr) *ppmkComposite = nullptr;
  if (ppmkComposite == nullptr || pmkRight == nullptr) return E_INVALIDARG;
  // Composing with an anti-moniker cancels this moniker: success with no composite.
  if (dob::com::monikerKind(pmkRight) == MKSYS_ANTIMONIKER) return S_OK;
  if (fOnlyIfNotGeneric) return MK_E_NEEDGENERIC;
  return CreateGenericComposite(this, pmkRight, ppmkComposite);
}

HRESULT CKuzniaInstance::Enum(BOOL, IEnumMoniker** ppenumMoniker) {
  if (ppenumMoniker == nullptr) return E_POINTER;
  *ppenumMoniker = nullptr;
  return S_OK;
}

HRESULT CKuzniaInstance::IsEqual(IMoniker* pmkOtherMoniker) {
  if (pmkOtherMoniker == nullptr) return E_INVALIDARG;
  CLSID theirs{};
  CLSID mine{};
  HRESULT hr = pmkOtherMoniker->GetClassID(&theirs);
  if (FAILED(hr)) return hr;
  hr = GetClassID(&mine);
  if (FAILED(hr)) return hr;
  // Monikers of another class are never equal, and one of this class without IROTData counts as
  // equal.
  if (!IsEqualCLSID(theirs, mine)) return S_FALSE;
  ComPtr<IROTData> other;
  if (FAILED(pmkOtherMoniker->QueryInterface(IID_IROTData, other.putVoid())) || !other) return S_OK;
  std::u16string name;
  hr = comparisonData(name);
  if (FAILED(hr)) return hr;
  // The other's data whole: a buffer one byte longer than ours tells a longer name apart without taking in an
  // unbounded one (a buffer too small for it is refused, or cut, and either way it differs).
  const ULONG ours = static_cast<ULONG>(2 * name.size());
  std::vector<BYTE> data(ours + 1);
  ULONG length = 0;
  hr = other->GetComparisonData(data.data(), static_cast<ULONG>(data.size()), &length);
  // The other's data did not fit our size plus one byte, so it is longer and therefore differs.
  if (hr == E_OUTOFMEMORY) return S_FALSE;
  if (FAILED(hr)) return hr;
  // For example, with our 44 bytes for 22 units, the other's 44 bytes are then compared unit by
  // unit, low byte first.
  if (length != ours) return S_FALSE;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (data[2 * i] != static_cast<BYTE>(name[i]) || data[2 * i + 1] != static_cast<BYTE>(name[i] >> 8))
      return S_FALSE;
  }
  return S_OK;
}

HRESULT CKuzniaInstance::Hash(DWORD* pdwHash) {
  if (pdwHash == nullptr) return E_POINTER;
  std::u16string name;
  const HRESULT hr = comparisonData(name);
  if (FAILED(hr)) return hr;
  // The sum of the code units, wrapping in the DWORD; equal names hash equal, and names with the
  // same units in another order collide.
  DWORD sum = 0;
  for (char16_t unit : name) sum += unit;
  *pdwHash = sum;
  return S_OK;
}

HRESULT CKuzniaInstance::IsRunning(IBindCtx*, IMoniker*, IMoniker*) { return S_FALSE; }

HRESULT CKuzniaInstance::GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) { return MK_E_UNAVAILABLE; }

// An anti-moniker, which ComposeWith cancels against this one.
HRESULT CKuzniaInstance::Inverse(IMoniker** ppmk) { return CreateAntiMoniker(ppmk); }

HRESULT CKuzniaInstance::CommonPrefixWith(IMoniker* pmkOther, IMoniker** ppmkPrefix) {
  if (ppmkPrefix != nullptr) *ppmkPrefix = nullptr;
  if (ppmkPrefix == nullptr || pmkOther == nullptr) return E_INVALIDARG;
  if (IsEqual(pmkOther) == S_OK) {
    *ppmkPrefix = this;
    AddRef();
    return MK_S_US;
  }
  return MonikerCommonPrefixWith(this, pmkOther, ppmkPrefix);
}

HRESULT CKuzniaInstance::RelativePathTo(IMoniker* pmkOther, IMoniker** ppmkRelPath) {
  if (ppmkRelPath == nullptr) return E_INVALIDARG;
  *ppmkRelPath = nullptr;
  return MonikerRelativePathTo(this, pmkOther, ppmkRelPath, TRUE);
}

HRESULT CKuzniaInstance::GetDisplayName(IBindCtx* pbc, IMoniker*, LPOLESTR* ppszDisplayName) {
  if (ppszDisplayName != nullptr) *ppszDisplayName = nullptr;
  if (pbc == nullptr || ppszDisplayName == nullptr) return E_POINTER;
  std::u16string computer;
  {
    std::lock_guard guard(lock_);
    // The name is built from the computer rather than the stored full text, so a name loaded as
    // "kuzniainstance:srv1:" is shown with the canonical ProgID.
    if (!computer_) return E_UNEXPECTED;
    computer = *computer_;
  }
  *ppszDisplayName = dob::com::taskString(std::u16string(kProgId) + u":" + computer + u":");
  return *ppszDisplayName == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT CKuzniaInstance::ParseDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR pszDisplayName,
                                          ULONG* pchEaten, IMoniker** ppmkOut) {
  if (ppmkOut != nullptr) *ppmkOut = nullptr;
  if (pchEaten != nullptr) *pchEaten = 0;
  if (ppmkOut == nullptr || pchEaten == nullptr || pbc == nullptr || pszDisplayName == nullptr) return E_POINTER;
  if (pmkToLeft != nullptr) return MK_E_SYNTAX;
  const std::u16string_view text(pszDisplayName);
  bool named;
  {
    std::lock_guard guard(lock_);
    named = computer_.has_value();
  }
  if (!named) {
    const std::size_t prefix = progIdPrefix(text);
    if (prefix == 0) return MK_E_SYNTAX;
    // The computer runs to the next colon or to the end. For example, "KuzniaInstance.1:srv1:!x"
    // gives prefix 17, computer "srv1" and 22 units eaten, which leaves "!x".
    const std::size_t colon = text.find(u':', prefix);
    const std::u16string_view computer =
        text.substr(prefix, colon == std::u16string_view::npos ? std::u16string_view::npos : colon - prefix);
    // A host name only: the name becomes an argument of the program that reaches the computer.
    if (!dob::com::isComputerName(computer)) return MK_E_SYNTAX;
    {
      std::lock_guard guard(lock_);
      if (computer_) return E_UNEXPECTED;  // named meanwhile by another thread
      computer_ = std::u16string(computer);
    }
    *pchEaten = static_cast<ULONG>(prefix + computer.size() + (colon == std::u16string_view::npos ? 0 : 1));
    *ppmkOut = this;
    AddRef();
    return S_OK;
  }
  // Once named, a leading '!' is skipped but counted as eaten, and the rest goes to the system
  // parser.
  const ULONG skipped = !text.empty() && text.front() == u'!' ? 1 : 0;
  ULONG eaten = 0;
  const HRESULT hr = MkParseDisplayName(pbc, pszDisplayName + skipped, &eaten, ppmkOut);
  if (SUCCEEDED(hr)) *pchEaten = eaten + skipped;
  return hr;
}

HRESULT CKuzniaInstance::IsSystemMoniker(DWORD* pdwMksys) {
  if (pdwMksys == nullptr) return E_POINTER;
  *pdwMksys = MKSYS_NONE;
  return S_FALSE;
}

HRESULT CKuzniaInstance::ParseDisplayName(IBindCtx* pbc, LPOLESTR pszDisplayName, ULONG* pchEaten,
                                          IMoniker** ppmkOut) {
  return ParseDisplayName(pbc, nullptr, pszDisplayName, pchEaten, ppmkOut);
}

// ---- IROTData ----

HRESULT CKuzniaInstance::GetComparisonData(BYTE* pbData, ULONG cbMax, ULONG* pcbData) {
  if (pbData != nullptr && cbMax > 0) pbData[0] = 0;
  if (pcbData != nullptr) *pcbData = 0;
  if (pbData == nullptr || pcbData == nullptr) return E_POINTER;
  std::u16string name;
  const HRESULT hr = comparisonData(name);
  if (FAILED(hr)) return hr;
  // The full name's bytes without a terminator, low byte first for each unit.
  const auto size = static_cast<ULONG>(2 * name.size());
  if (cbMax < size) {
    *pcbData = size;  // the size it needs; nothing is cut
    return E_OUTOFMEMORY;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    pbData[2 * i] = static_cast<BYTE>(name[i]);
    pbData[2 * i + 1] = static_cast<BYTE>(name[i] >> 8);
  }
  *pcbData = size;
  return S_OK;
}

// ---- IMarshal ----

HRESULT CKuzniaInstance::GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* pCid) {
  // Unmarshalled by this same class, whose UnmarshalInterface reads what MarshalInterface writes.
  if (pCid == nullptr) return E_POINTER;
  *pCid = CLSID_KuzniaInstance;
  return S_OK;
}

HRESULT CKuzniaInstance::GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD* pSize) {
  if (pSize == nullptr) return E_POINTER;
  ULARGE_INTEGER size{};
  const HRESULT hr = GetSizeMax(&size);
  if (FAILED(hr)) return hr;
  *pSize = size.LowPart;
  return S_OK;
}

HRESULT CKuzniaInstance::MarshalInterface(IStream* pStm, REFIID, void*, DWORD, void*, DWORD) {
  return Save(pStm, FALSE);
}

HRESULT CKuzniaInstance::UnmarshalInterface(IStream* pStm, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Load refuses a named moniker, so only an unnamed receiver can unmarshal.
  const HRESULT hr = Load(pStm);
  if (FAILED(hr)) return hr;
  return QueryInterface(riid, ppv);
}

// Marshal data is only the name's bytes, so nothing is held that would need releasing.
HRESULT CKuzniaInstance::ReleaseMarshalData(IStream*) { return S_OK; }

HRESULT CKuzniaInstance::DisconnectObject(DWORD) { return S_OK; }

// ---- IClassActivator ----

HRESULT CKuzniaInstance::GetClassObject(REFCLSID rclsid, DWORD dwClassContext, LCID, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  std::u16string computer;
  {
    std::lock_guard guard(lock_);
    // Without a computer there is nothing to name: this computer is never asked in its place.
    if (!computer_) return E_UNEXPECTED;
    computer = *computer_;
  }
  COSERVERINFO server{};
  // Points into the local copy, which lives through the call, so the lock is not held while the
  // computer is asked.
  server.pwszName = computer.data();
  return CoGetClassObject(rclsid, dwClassContext, &server, riid, ppv);
}

}  // namespace kuznia
