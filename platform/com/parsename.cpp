// MkParseDisplayName: display names into monikers (the syntax is described in moniker.h).
#include <string>
#include <string_view>

#include "platform/com/comptr.h"
#include "platform/com/moniker.h"

namespace {

using dob::com::ComPtr;

// Longest ProgID a display name may start with.
constexpr std::size_t kMaxProgIdLength = 255;

// Compares the first prefix.size() characters, folding only ASCII A to Z to lower case; any other
// character must match exactly, and an empty prefix always matches.
bool startsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t a = text[i];
    char16_t b = prefix[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

// "clsid:" and a CLSID (with or without braces), then an optional colon.
HRESULT parseClass(std::u16string_view text, ULONG* eaten, ComPtr<IMoniker>& out) {
  constexpr std::u16string_view kPrefix = u"clsid:";
  // Callers only pass text already starting with "clsid:", so this substr never runs past the end.
  std::u16string_view rest = text.substr(kPrefix.size());
  // The first character after the prefix picks the length: 38 with braces (the 36 of the plain
  // form plus two), 36 without.
  const std::size_t length = !rest.empty() && rest.front() == u'{' ? 38 : 36;
  if (rest.size() < length) return MK_E_SYNTAX;
  std::string ascii;
  for (std::size_t i = 0; i < length; ++i) {
    // Refusing anything above 0x7E keeps the cast to char exact; parseGuid then decides whether
    // the characters form a CLSID.
    if (rest[i] > 0x7E) return MK_E_SYNTAX;
    ascii.push_back(static_cast<char>(rest[i]));
  }
  const auto clsid = dob::com::parseGuid(ascii);
  if (!clsid) return MK_E_SYNTAX;
  const HRESULT hr = CreateClassMoniker(*clsid, out.put());
  if (FAILED(hr)) return hr;
  std::size_t count = kPrefix.size() + length;
  // A colon right after the CLSID is eaten too: for "clsid:{...}:!x" count goes from 6 + 38 = 44
  // to 45, so the next component starts at "!".
  if (count < text.size() && text[count] == u':') ++count;
  *eaten = static_cast<ULONG>(count);
  return S_OK;
}

// "!" and the item, to the end of the text.
HRESULT parseItem(std::u16string_view text, ULONG* eaten, ComPtr<IMoniker>& out) {
  // A lone "!" names no item.
  if (text.size() < 2) return MK_E_SYNTAX;
  const std::u16string item(text.substr(1));
  // The item runs to the end of the text, so an item moniker is always the last component; on
  // failure *eaten keeps the caller's value.
  const HRESULT hr = CreateItemMoniker(u"!", item.c_str(), out.put());
  if (SUCCEEDED(hr)) *eaten = static_cast<ULONG>(text.size());
  return hr;
}

// "<ProgID>:...": the class parses the text itself. Only in-process classes are asked, so that parsing a name
// never starts a program.
HRESULT parseProgId(IBindCtx* context, std::u16string_view text, ULONG* eaten, ComPtr<IMoniker>& out) {
  const std::size_t colon = text.find(u':');
  // Refuses an empty ProgID (colon first), text without a colon and a ProgID longer than
  // kMaxProgIdLength.
  if (colon == 0 || colon == std::u16string_view::npos || colon > kMaxProgIdLength) return MK_E_SYNTAX;
  for (std::size_t i = 0; i < colon; ++i) {
    const char16_t c = text[i];
    const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                         c == u'.' || c == u'_';
    if (!allowed) return MK_E_SYNTAX;
  }
  const std::u16string progId(text.substr(0, colon));
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(progId.c_str(), &clsid))) return MK_E_SYNTAX;
  ComPtr<IParseDisplayName> parser;
  // The class object is asked first, an instance second; both are limited to in-process servers.
  HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IParseDisplayName, parser.putVoid());
  if (FAILED(hr) || !parser) {
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IParseDisplayName, parser.putVoid());
    if (FAILED(hr)) return hr;
    if (!parser) return E_UNEXPECTED;
  }
  std::u16string copy(text);
  ULONG count = 0;
  hr = parser->ParseDisplayName(context, copy.data(), &count, out.put());
  if (FAILED(hr)) return hr;
  // The class must eat past the colon and no further than the text: for "Foo.Bar:x" the colon is
  // at 7, so count must be 8 or 9; anything else drops its moniker.
  if (!out || count <= colon || count > text.size()) {
    out = nullptr;
    return MK_E_SYNTAX;
  }
  *eaten = count;
  return S_OK;
}

// One component after the first: the runtime's own class and item syntax, anything else for the moniker so far.
HRESULT parseNext(IBindCtx* context, IMoniker* current, std::u16string_view text, ULONG* eaten,
                  ComPtr<IMoniker>& out) {
  // The caller's loop only passes non-empty text; "!" and "clsid:" are taken here before the
  // moniker so far can claim them.
  if (text.front() == u'!') return parseItem(text, eaten, out);
  if (startsWithNoCase(text, u"clsid:")) return parseClass(text, eaten, out);
  std::u16string copy(text);
  const HRESULT hr = current->ParseDisplayName(context, nullptr, copy.data(), eaten, out.put());
  // A success eating nothing would keep the caller's loop at one position forever, so it becomes
  // MK_E_SYNTAX like a missing moniker or an overlong count.
  if (SUCCEEDED(hr) && (!out || *eaten == 0 || *eaten > text.size())) {
    out = nullptr;
    return MK_E_SYNTAX;
  }
  return hr;
}

}  // namespace

HRESULT MkParseDisplayName(IBindCtx* pbc, LPCOLESTR szUserName, ULONG* pchEaten, LPMONIKER* ppmk) {
  // Out pointers are checked first so every later error return leaves them zeroed.
  if (pchEaten == nullptr || ppmk == nullptr) return E_INVALIDARG;
  *pchEaten = 0;
  *ppmk = nullptr;
  if (pbc == nullptr || szUserName == nullptr) return E_INVALIDARG;
  const std::u16string_view text(szUserName);
  if (text.empty()) return MK_E_SYNTAX;
  ComPtr<IMoniker> current;
  ULONG count = 0;
  // Text starting with "!" fails the ProgID character check, so a name cannot begin with an item.
  HRESULT hr = startsWithNoCase(text, u"clsid:") ? parseClass(text, &count, current)
                                                 : parseProgId(pbc, text, &count, current);
  if (FAILED(hr)) return hr;
  std::size_t at = count;
  // Every component eats at least one character, so this ends.
  while (at < text.size()) {
    ComPtr<IMoniker> next;
    count = 0;
    hr = parseNext(pbc, current.get(), text.substr(at), &count, next);
    // *pchEaten reports how far the components already joined reached; *ppmk stays null.
    if (FAILED(hr)) {
      *pchEaten = static_cast<ULONG>(at);
      return hr;
    }
    ComPtr<IMoniker> joined;
    // Each component is composed to the right of all parsed so far, e.g. a class moniker then an
    // item moniker for "clsid:{...}:!a".
    hr = CreateGenericComposite(current.get(), next.get(), joined.put());
    if (FAILED(hr) || !joined) {
      *pchEaten = static_cast<ULONG>(at);
      return FAILED(hr) ? hr : MK_E_SYNTAX;
    }
    current = std::move(joined);
    at += count;
  }
  *pchEaten = static_cast<ULONG>(at);
  *ppmk = current.detach();
  return S_OK;
}
