/*
 * Converts between registry keys and .reg text. Export opens each requested key and writes its
 * path in the spelling the store keeps. It then recurses through exportKey, which writes all
 * values of a key before its subkeys and renders each value as quoted text, dword or a hex list.
 * Import first parses the whole stream into a list of Operations, throwing ParseError with a line
 * number at the first syntax error. Only then does it apply them in order, stopping at the first
 * registry failure. Paths and texts are UTF-8 on the text side and code page 1250 in the registry.
 */
#include "platform/os/regfile.h"

#include "platform/os/cp1250_internal.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

namespace dob::os {
namespace {

// Export always writes kHeader5; import accepts either header.
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
// Column at which a hex list wraps, counted from the start of the output line including the value
// name and '='.
constexpr std::size_t kHexLineWidth = 76;
constexpr int kMaxDepth = 512;   // the deepest nesting of keys that Windows allows
constexpr int kMaxRetries = 3;   // rereads of a value that grew while it was read

struct RootName {
    std::string_view full;
    std::string_view shortName;
    HKEY key;
};

// Input accepts either spelling of a root; output always uses the full name.
const RootName kRoots[] = {
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
    {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
    {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
    {"HKEY_USERS", "HKU", HKEY_USERS},
};

// Closes a key handle on scope exit.
class KeyHandle {
public:
    KeyHandle() = default;
    // A failed open leaves key_ null, since the Reg* open calls clear their result first, so
    // nothing is closed then.
    ~KeyHandle() {
        if (key_) RegCloseKey(key_);
    }
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    // Meant for one open call per KeyHandle; writing through it again would drop the held key
    // without closing it.
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

std::string winError(LONG code) { return "registry error " + std::to_string(code); }

// Two lowercase hex digits plus the NUL that snprintf writes.
std::string hexByte(unsigned char b) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", b);
    return text;
}

// ---- export ----

std::string exportQuoted(std::string_view utf8) {
    // Only backslash and double quote get a backslash in front, which matches readQuoted taking
    // any byte after a backslash literally.
    std::string out = "\"";
    for (char c : utf8) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A text that survives the trip to UTF-8 and back: every byte mapped, no control characters.
bool isPlainText(std::string_view cp1250) {
    // Control bytes and DEL make the caller fall back to hex. The round trip then rejects texts
    // whose bytes do not come back unchanged from UTF-8.
    for (char c : cp1250) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return false;
    }
    const auto back = detail::utf8ToCp1250(detail::cp1250ToUtf8(cp1250));
    return back && *back == cp1250;
}

std::string hexValue(DWORD type, const std::string& data, std::size_t prefixLength) {
    // REG_BINARY uses the bare hex: form; every other type carries its number in hex(N):.
    std::string out = type == REG_BINARY ? "hex:" : "hex(" + std::to_string(type) + "):";
    // Column starts after the prefix and the type tag. For a 7-character prefix, 'hex:' brings it
    // to 11, and each byte adds 2, plus 1 for its comma.
    std::size_t column = prefixLength + out.size();
    for (std::size_t i = 0; i < data.size(); ++i) {
        out += hexByte(static_cast<unsigned char>(data[i]));
        column += 2;
        if (i + 1 < data.size()) {
            out += ',';
            ++column;
            // Wrapping happens only after a comma, never after the last byte. The continuation
            // line starts with two blanks, hence column 2.
            if (column >= kHexLineWidth) {
                out += "\\\n  ";
                column = 2;
            }
        }
    }
    return out;
}

std::string valueText(DWORD type, const std::string& data, std::size_t prefixLength) {
    // A REG_DWORD of exactly four bytes is read little-endian: bytes 0a 00 00 00 give
    // dword:0000000a. Any other size falls through to the hex(4): form.
    if (type == REG_DWORD && data.size() == 4) {
        DWORD value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", value);
        return text;
    }
    // Quoted only when the data ends in a NUL, holds no earlier NUL and passes isPlainText. A
    // REG_SZ without its terminating NUL is written as hex(1): so its exact bytes survive.
    if (type == REG_SZ && !data.empty() && data.back() == '\0') {
        const std::string_view text(data.data(), data.size() - 1);
        if (text.find('\0') == std::string_view::npos && isPlainText(text)) {
            return exportQuoted(detail::cp1250ToUtf8(text));
        }
    }
    return hexValue(type, data, prefixLength);
}

struct ValueRecord {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

// Buffers are sized from the key's longest name and data, with one extra for the name's NUL.
// ERROR_MORE_DATA means a value grew since that query: the sizes are read again and the same index
// is retried, at most kMaxRetries times between successes. Any other result, ERROR_NO_MORE_ITEMS
// included, ends the loop and keeps the values read so far.
std::vector<ValueRecord> readValues(HKEY key) {
    DWORD count = 0, longestName = 0, longestData = 0;
    std::vector<ValueRecord> values;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName,
                         &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
        return values;
    }
    int retries = 0;
    for (DWORD index = 0;; ++index) {
        std::string name(longestName + 1, '\0');
        std::string data(longestData, '\0');
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LONG rc = RegEnumValueA(key, index, name.data(), &nameSize, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data.data()), &dataSize);
        if (rc == ERROR_MORE_DATA && ++retries <= kMaxRetries) {
            // Changed under us: read the sizes again and retry this index.
            RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName,
                             &longestData, nullptr, nullptr);
            // Undoes the loop's ++index so the same index is read again.
            --index;
            continue;
        }
        if (rc != ERROR_SUCCESS) break;
        retries = 0;
        // nameSize comes back without the NUL and dataSize as the bytes written, so these resizes
        // cut the unused room.
        name.resize(nameSize);
        data.resize(dataSize);
        values.push_back({name, type, data});
    }
    return values;
}

std::vector<std::string> readSubkeys(HKEY key) {
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        // Room for the longest key name plus its NUL.
        char name[DOB_REG_MAX_KEY_NAME + 1];
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, size);
    }
    return names;
}

// Writes a blank line and the bracketed path, then the values, then each subkey recursively with
// '\' and the converted name appended. At kMaxDepth only the header and a comment line are
// written. A subkey that fails to open is skipped without a message.
void exportKey(HKEY key, const std::string& utf8Path, std::ostream& out, int depth = 0) {
    out << "\n[" << utf8Path << "]\n";
    if (depth >= kMaxDepth) {
        out << "; keys below this one are nested too deep and left out\n";
        return;
    }
    for (const auto& value : readValues(key)) {
        // The default value has an empty name and is written as @. prefix.size() + 1 counts the
        // '=' for hex wrapping.
        const std::string prefix = value.name.empty() ? "@" : exportQuoted(detail::cp1250ToUtf8(value.name));
        out << prefix << '=' << valueText(value.type, value.data, prefix.size() + 1) << "\n";
    }
    for (const auto& name : readSubkeys(key)) {
        KeyHandle child;
        if (RegOpenKeyExA(key, name.c_str(), 0, KEY_READ, child.out()) != ERROR_SUCCESS) continue;
        exportKey(child.get(), utf8Path + "\\" + detail::cp1250ToUtf8(name), out, depth + 1);
    }
}

// ---- import ----

struct Operation {
    // One step of an import. valueName, type and data matter only for SetValue and DeleteValue.
    enum Kind { DeleteKey, OpenKey, SetValue, DeleteValue } kind;
    RootedKeyPath key;
    std::string valueName;
    DWORD type = REG_NONE;
    std::string data;
};

// Not derived from std::exception; importRegistry is where it is caught and turned into the error
// text.
class ParseError {
public:
    ParseError(std::size_t line, std::string message) : text_("line " + std::to_string(line) + ": " + message) {}
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// A trailing carriage return is stripped too, so CRLF files parse like LF ones.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

std::string toCp1250(std::string_view utf8, std::size_t line) {
    const auto converted = detail::utf8ToCp1250(utf8);
    if (!converted) throw ParseError(line, "text is not UTF-8 of characters that code page 1250 has");
    return *converted;
}

// Reads a quoted text at the start of `text` (after the opening quote), returning it and moving past it.
std::string readQuoted(std::string_view& text, std::size_t line) {
    if (text.empty() || text.front() != '"') throw ParseError(line, "expected '\"'");
    std::string out;
    std::size_t i = 1;
    for (; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') {
            if (++i >= text.size()) break;
        }
        out += text[i];
    }
    if (i >= text.size()) throw ParseError(line, "text without its closing '\"'");
    text.remove_prefix(i + 1);
    return out;
}

// Items are separated by commas, each exactly two hex digits with blanks allowed around them: '01,
// 0A,ff' gives bytes 01 0a ff. An empty list gives no bytes. A trailing comma or a one-digit item
// is an error.
std::string parseHexBytes(std::string_view text, std::size_t line) {
    std::string bytes;
    text = trim(text);
    while (!text.empty()) {
        const auto comma = text.find(',');
        const auto item = trim(text.substr(0, comma));
        if (item.size() != 2 || !std::isxdigit(static_cast<unsigned char>(item[0])) ||
            !std::isxdigit(static_cast<unsigned char>(item[1]))) {
            throw ParseError(line, "bad hex byte '" + std::string(item) + "'");
        }
        // Cannot fail, since both characters were checked as hex digits.
        bytes += static_cast<char>(std::stoi(std::string(item), nullptr, 16));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
        if (trim(text).empty()) throw ParseError(line, "hex list ends with ','");
    }
    return bytes;
}

void parseValueData(std::string_view text, Operation& op, std::size_t line) {
    if (text == "-") {
        op.kind = Operation::DeleteValue;
        return;
    }
    op.kind = Operation::SetValue;
    if (!text.empty() && text.front() == '"') {
        std::string_view rest = text;
        op.type = REG_SZ;
        // The NUL is appended so stored text matches what export expects of a REG_SZ. Only blanks
        // may follow the closing quote.
        op.data = toCp1250(readQuoted(rest, line), line) + '\0';
        if (!trim(rest).empty()) throw ParseError(line, "text after the value");
        return;
    }
    if (text.starts_with("dword:")) {
        const auto digits = text.substr(6);
        // At most 8 digits, so the value fits a DWORD; fewer are fine: dword:a gives 10.
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
            throw ParseError(line, "dword: needs up to 8 hex digits");
        }
        const auto value = static_cast<DWORD>(std::stoul(std::string(digits), nullptr, 16));
        op.type = REG_DWORD;
        op.data.clear();
        // Stored little-endian, the byte order valueText reads back.
        for (int shift = 0; shift < 32; shift += 8) op.data += static_cast<char>((value >> shift) & 0xFF);
        return;
    }
    if (text.starts_with("hex:")) {
        op.type = REG_BINARY;
        op.data = parseHexBytes(text.substr(4), line);
        return;
    }
    if (text.starts_with("hex(")) {
        const auto close = text.find("):");
        // When '):' is missing the number comes out empty and is reported, so close + 2 below is
        // used only with a real match.
        const auto number = text.substr(4, close == std::string_view::npos ? 0 : close - 4);
        if (number.empty() || number.size() > 8 ||
            number.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
            throw ParseError(line, "hex(N): needs a hex type number");
        }
        op.type = static_cast<DWORD>(std::stoul(std::string(number), nullptr, 16));
        op.data = parseHexBytes(text.substr(close + 2), line);
        return;
    }
    throw ParseError(line, "unknown value form");
}

struct LogicalLine {
    std::string text;
    std::size_t number;
};

// Lines with the continuations ('\' at the end) joined.
std::vector<LogicalLine> readLines(std::istream& in) {
    std::vector<LogicalLine> lines;
    std::string raw;
    std::size_t number = 0;
    bool continuing = false;
    while (std::getline(in, raw)) {
        ++number;
        if (number == 1 && raw.starts_with("\xEF\xBB\xBF")) raw.erase(0, 3);
        std::string_view text = trim(raw);
        if (continuing) {
            // Removes the trailing backslash before the next piece is appended.
            lines.back().text.pop_back();  // the '\'
            lines.back().text += text;
        } else {
            lines.push_back({std::string(text), number});
        }
        continuing = !lines.back().text.empty() && lines.back().text.back() == '\\' &&
                     lines.back().text.find("=hex") != std::string::npos;
    }
    return lines;
}

// Blank and ';' lines are skipped everywhere, even before the header. The first other line must be
// a header. A [-key] line queues the delete and clears the current key, so value lines after it
// fail until the next [key].
std::vector<Operation> parseRegText(std::istream& in) {
    const auto lines = readLines(in);
    std::vector<Operation> operations;
    std::optional<RootedKeyPath> current;
    bool headerSeen = false;
    for (const auto& [text, number] : lines) {
        if (text.empty() || text.front() == ';') continue;
        if (!headerSeen) {
            if (text != kHeader5 && text != kHeader4) throw ParseError(number, "not a .reg file (no header line)");
            headerSeen = true;
            continue;
        }
        if (text.front() == '[') {
            if (text.back() != ']') throw ParseError(number, "key line without ']'");
            const bool remove = text.size() > 2 && text[1] == '-';
            // Drops the brackets and the '-': '[-HKCU\X]' has size 9, so the slice starts at 2 and
            // takes 6 characters, 'HKCU\X'.
            const auto path = std::string_view(text).substr(remove ? 2 : 1, text.size() - (remove ? 3 : 2));
            const auto key = parseRootedKeyPath(path);
            if (!key) throw ParseError(number, "unknown root key or bad key name");
            if (remove && key->subKey.empty()) throw ParseError(number, "a root key cannot be deleted");
            operations.push_back({remove ? Operation::DeleteKey : Operation::OpenKey, *key, {}, REG_NONE, {}});
            current = remove ? std::nullopt : key;
            continue;
        }
        if (!current) throw ParseError(number, "value outside a key");
        // Each value line copies the current key path into its own operation.
        Operation op{Operation::SetValue, *current, {}, REG_NONE, {}};
        std::string_view rest = text;
        if (rest.front() == '@') {
            rest.remove_prefix(1);
        } else {
            op.valueName = toCp1250(readQuoted(rest, number), number);
        }
        rest = trim(rest);
        if (rest.empty() || rest.front() != '=') throw ParseError(number, "expected '='");
        parseValueData(trim(rest.substr(1)), op, number);
        operations.push_back(std::move(op));
    }
    // A stream of only blanks and comments has no header and fails here, numbered after its last
    // line.
    if (!headerSeen) throw ParseError(lines.empty() ? 1 : lines.back().number, "empty file");
    return operations;
}

LONG applyOperation(const Operation& op) {
    if (op.kind == Operation::DeleteKey) {
        // A key that is already missing counts as deleted, as does a missing value below, so such
        // lines never stop an import.
        const LONG rc = deleteRegistryTree(op.key.root, op.key.subKey);
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
    }
    KeyHandle key;
    // The key path is created for every other operation, so a value under a missing key creates
    // it. OpenKey does nothing more.
    LONG rc = RegCreateKeyExA(op.key.root, op.key.subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, key.out(), nullptr);
    if (rc != ERROR_SUCCESS || op.kind == Operation::OpenKey) return rc;
    if (op.kind == Operation::DeleteValue) {
        rc = RegDeleteValueA(key.get(), op.valueName.c_str());
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
    }
    return RegSetValueExA(key.get(), op.valueName.c_str(), 0, op.type,
                          reinterpret_cast<const BYTE*>(op.data.data()), static_cast<DWORD>(op.data.size()));
}

std::string describe(const RootedKeyPath& key) {
    return detail::cp1250ToUtf8(key.subKey.empty() ? key.rootName : key.rootName + "\\" + key.subKey);
}

// The key path as the store spells it (names keep the case they were created with).
RootedKeyPath storedSpelling(const RootedKeyPath& key) {
    RootedKeyPath stored{key.root, key.rootName, {}};
    std::string_view rest = key.subKey;
    std::string parentPath;
    while (!rest.empty()) {
        const auto cut = rest.find('\\');
        const std::string element(rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (element.empty()) continue;
        KeyHandle parent;
        std::string spelled = element;
        // On the first element parentPath is empty, which opens the root itself.
        if (RegOpenKeyExA(key.root, parentPath.c_str(), 0, KEY_READ, parent.out()) == ERROR_SUCCESS) {
            for (const auto& name : readSubkeys(parent.get())) {
                if (detail::equalsNoCase1250(name, element)) spelled = name;
            }
        }
        parentPath += (parentPath.empty() ? "" : "\\") + spelled;
    }
    stored.subKey = parentPath;
    return stored;
}

}  // namespace

// The root text before the first '\' must match a full or short name, ignoring case. Trailing
// backslashes of the rest are dropped. The rest must convert to code page 1250. 'hkcu\Software\'
// gives HKEY_CURRENT_USER and 'Software'; 'HKLM' alone gives an empty subKey.
std::optional<RootedKeyPath> parseRootedKeyPath(std::string_view utf8Path) {
    const auto cut = utf8Path.find('\\');
    const auto rootText = utf8Path.substr(0, cut);
    for (const auto& root : kRoots) {
        if (!detail::equalsNoCase1250(rootText, root.full) && !detail::equalsNoCase1250(rootText, root.shortName)) {
            continue;
        }
        std::string_view rest = cut == std::string_view::npos ? std::string_view() : utf8Path.substr(cut + 1);
        while (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
        const auto subKey = detail::utf8ToCp1250(rest);
        if (!subKey) return std::nullopt;
        return RootedKeyPath{root.key, std::string(root.full), *subKey};
    }
    return std::nullopt;
}

bool exportRegistry(std::string_view utf8KeyPath, std::ostream& out, std::string& error) {
    std::vector<RootedKeyPath> keys;
    if (utf8KeyPath.empty()) {
        for (const auto& root : kRoots) {
            // HKEY_CLASSES_ROOT shows HKEY_LOCAL_MACHINE\Software\Classes, which the HKLM export
            // already covers.
            if (root.key != HKEY_CLASSES_ROOT) keys.push_back({root.key, std::string(root.full), {}});
        }
    } else {
        const auto key = parseRootedKeyPath(utf8KeyPath);
        if (!key) {
            error = "unknown key: " + std::string(utf8KeyPath);
            return false;
        }
        keys.push_back(*key);
    }
    // The header goes out before any key is opened, so a failure on a later key leaves partial
    // text in out beside the error.
    out << kHeader5 << "\n";
    for (const auto& key : keys) {
        KeyHandle handle;
        const LONG rc = RegOpenKeyExA(key.root, key.subKey.c_str(), 0, KEY_READ, handle.out());
        if (rc != ERROR_SUCCESS) {
            error = describe(key) + ": " + (rc == ERROR_FILE_NOT_FOUND ? "no such key" : winError(rc));
            return false;
        }
        // The key is opened with the caller's spelling, but its header line uses the stored one.
        exportKey(handle.get(), describe(storedSpelling(key)), out);
    }
    out << "\n";
    // The stream state is checked once, after all writes, so a write failure does not stop the
    // walk early.
    if (!out) {
        error = "cannot write the output";
        return false;
    }
    return true;
}

// A parse error leaves the registry untouched. A failure while applying stops there, and the
// operations before it stay applied.
bool importRegistry(std::istream& in, std::string& error) {
    std::vector<Operation> operations;
    try {
        operations = parseRegText(in);
    } catch (const ParseError& failure) {
        error = failure.text();
        return false;
    }
    for (const auto& op : operations) {
        const LONG rc = applyOperation(op);
        if (rc != ERROR_SUCCESS) {
            error = describe(op.key) + ": " + winError(rc);
            return false;
        }
    }
    return true;
}

bool deleteRegistryKey(std::string_view utf8KeyPath, std::string& error) {
    const auto key = parseRootedKeyPath(utf8KeyPath);
    if (!key) {
        error = "unknown key: " + std::string(utf8KeyPath);
        return false;
    }
    if (key->subKey.empty()) {
        error = "a root key cannot be deleted";
        return false;
    }
    const LONG rc = deleteRegistryTree(key->root, key->subKey);
    if (rc != ERROR_SUCCESS) {
        // Unlike an import's [-key], a missing key is an error here.
        error = describe(*key) + ": " + (rc == ERROR_FILE_NOT_FOUND ? "no such key" : winError(rc));
        return false;
    }
    return true;
}

}  // namespace dob::os
