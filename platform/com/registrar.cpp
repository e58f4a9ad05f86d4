/*
 * Parses a registrar script into a tree and then applies the tree to the registry, registering or
 * unregistering. tokenize splits the text into bare words and single-quoted strings, each with its
 * starting line; Parser turns those tokens by recursive descent into RootBlock and Node trees,
 * expanding %NAME% in every name and datum; Runner walks one root block's nodes, building key
 * paths with joinPath. Parse problems throw SyntaxError and registry failures throw RunError;
 * Registrar::run catches both, stores the message in lastError_ and returns an HRESULT. Parsing
 * finishes before any Runner starts, but changes made before a RunError are kept.
 */
#include "platform/com/registrar.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/os/registry.h"

namespace dob::com {

namespace {

// ---- tokens ----

struct Token {
  // Quotes removed and doubled quotes collapsed; a quoted token never counts as a keyword or
  // brace, so '{' is a name.
  std::string text;
  bool quoted = false;
  // Line on which the token starts, cited in error messages.
  int line = 0;
};

struct SyntaxError {
  int line;
  std::string message;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Counted before the blank test because a newline is also blank.
    if (c == '\n') ++line;
    if (isBlank(c)) {
      ++i;
      continue;
    }
    Token token;
    token.line = line;
    if (c == '\'') {
      token.quoted = true;
      ++i;
      for (;;) {
        if (i >= text.size()) throw SyntaxError{token.line, "unterminated quoted text"};
        if (text[i] == '\'') {
          // Two quotes in a row stand for one: 'it''s' gives it's.
          if (i + 1 < text.size() && text[i + 1] == '\'') {
            token.text.push_back('\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        // Newlines inside quoted text still advance the count, so later tokens report the right
        // line.
        if (text[i] == '\n') ++line;
        token.text.push_back(text[i++]);
      }
    } else {
      while (i < text.size() && !isBlank(text[i])) token.text.push_back(text[i++]);
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

std::string upperAscii(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps code page 1250 bytes above 0x7F valid arguments to toupper.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool isWord(const Token& token, std::string_view word) {
  return !token.quoted && upperAscii(token.text) == upperAscii(word);
}

// ---- script tree ----

enum class Marking { None, NoRemove, ForceRemove, Delete };

struct RegValue {
  DWORD type = REG_SZ;
  // A string carries its terminating NUL; a number is four bytes in host order.
  std::string data;  // bytes as written to the registry
};

struct Node {
  bool isValue = false;  // a `val` line
  Marking marking = Marking::None;
  std::string name;
  // A key's optional default value; always set for a value node.
  std::optional<RegValue> value;
  std::vector<Node> children;
  int line = 0;
};

struct RootBlock {
  HKEY root;
  std::vector<Node> keys;
};

// pos_ indexes the next token; running out of tokens inside a construct throws from peek.
class Parser {
 public:
  Parser(std::vector<Token> tokens, const std::map<std::string, std::string>& replacements)
      : tokens_(std::move(tokens)), replacements_(replacements) {}

  // A script is a sequence of root name, "{", body; an empty script gives no blocks and changes
  // nothing.
  std::vector<RootBlock> parseScript() {
    std::vector<RootBlock> blocks;
    while (!atEnd()) {
      const Token& rootName = next();
      RootBlock block{rootKeyOf(rootName), {}};
      expect("{");
      block.keys = parseBody();
      blocks.push_back(std::move(block));
    }
    return blocks;
  }

 private:
  bool atEnd() const { return pos_ >= tokens_.size(); }
  int currentLine() const { return atEnd() ? (tokens_.empty() ? 1 : tokens_.back().line) : tokens_[pos_].line; }
  const Token& peek() const {
    if (atEnd()) throw SyntaxError{currentLine(), "unexpected end of script"};
    return tokens_[pos_];
  }
  const Token& next() {
    const Token& token = peek();
    ++pos_;
    return token;
  }
  // Returns false at the end instead of throwing, so optional words can be tested.
  bool peekIs(std::string_view word) const { return !atEnd() && isWord(tokens_[pos_], word); }
  void expect(std::string_view word) {
    const Token& token = next();
    if (!isWord(token, word)) throw SyntaxError{token.line, "expected '" + std::string(word) + "', found '" + token.text + "'"};
  }

  static HKEY rootKeyOf(const Token& token) {
    static const std::pair<const char*, HKEY> kRoots[] = {
        {"HKLM", HKEY_LOCAL_MACHINE}, {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {"HKCR", HKEY_CLASSES_ROOT},  {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {"HKCU", HKEY_CURRENT_USER},  {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKU", HKEY_USERS},          {"HKEY_USERS", HKEY_USERS},
    };
    for (const auto& [name, key] : kRoots)
      if (isWord(token, name)) return key;
    throw SyntaxError{token.line, "unknown root key '" + token.text + "'"};
  }

  // Text of a name or datum with its %NAME% replacements applied.
  std::string expand(const Token& token) const {
    std::string out;
    const std::string& text = token.text;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%') {
        out.push_back(text[i]);
        continue;
      }
      // %% gives one percent; otherwise the name between the percents is upper-cased to match the
      // keys addReplacement stores. With MODULE set to C:\a, "%MODULE%\x" becomes "C:\a\x".
      const std::size_t end = text.find('%', i + 1);
      if (end == std::string::npos) throw SyntaxError{token.line, "unpaired '%' in '" + text + "'"};
      if (end == i + 1) {
        out.push_back('%');
      } else {
        const std::string name = upperAscii(std::string_view(text).substr(i + 1, end - i - 1));
        auto found = replacements_.find(name);
        if (found == replacements_.end()) throw SyntaxError{token.line, "no replacement for %" + name + "%"};
        out += found->second;
      }
      // Jumping past the closing percent means replacement text is never rescanned, so a % inside
      // it is kept as is.
      i = end;
    }
    return out;
  }

  std::string parseName() {
    const Token& token = next();
    // Unquoted braces and = cannot be names; quoted, they can.
    if (!token.quoted && (token.text == "{" || token.text == "}" || token.text == "="))
      throw SyntaxError{token.line, "expected a name, found '" + token.text + "'"};
    return expand(token);
  }

  RegValue parseValue() {
    const Token& type = next();
    const Token& datum = next();
    const std::string text = expand(datum);
    RegValue value;
    if (isWord(type, "s")) {
      value.type = REG_SZ;
      value.data = text;
      value.data.push_back('\0');
    } else if (isWord(type, "d")) {
      value.type = REG_DWORD;
      char* end = nullptr;
      // Base 0 reads decimal, 0x hex and leading-zero octal: "0x1F" is 31, "010" is 8.
      const unsigned long long number = std::strtoull(text.c_str(), &end, 0);
      // Refuses empty text, trailing characters, values above 32 bits such as 4294967296, and a
      // leading minus, which strtoull would turn into a large number.
      if (text.empty() || *end != '\0' || number > 0xFFFFFFFFull || text[0] == '-')
        throw SyntaxError{datum.line, "not a 32-bit number: '" + text + "'"};
      const auto dword = static_cast<DWORD>(number);
      value.data.assign(reinterpret_cast<const char*>(&dword), sizeof dword);
    } else if (isWord(type, "b")) {
      value.type = REG_BINARY;
      // Each digit pair is one byte: "0A1B" gives 0x0A then 0x1B; an empty datum gives zero bytes.
      if (text.size() % 2 != 0) throw SyntaxError{datum.line, "odd number of hexadecimal digits"};
      for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::string pair = text.substr(i, 2);
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
          throw SyntaxError{datum.line, "not hexadecimal: '" + pair + "'"};
        value.data.push_back(static_cast<char>(std::strtoul(pair.c_str(), nullptr, 16)));
      }
    } else {
      throw SyntaxError{type.line, "unknown value type '" + type.text + "'"};
    }
    return value;
  }

  Marking parseMarking() {
    // The comma operator steps past the marking word before returning it; at most one marking is
    // read.
    if (peekIs("NoRemove")) return ++pos_, Marking::NoRemove;
    if (peekIs("ForceRemove")) return ++pos_, Marking::ForceRemove;
    if (peekIs("Delete")) return ++pos_, Marking::Delete;
    return Marking::None;
  }

  // Entries up to and including the closing brace.
  std::vector<Node> parseBody() {
    // Only an unquoted } ends the loop; at the end of the tokens parseEntry's peek throws instead.
    std::vector<Node> nodes;
    while (!peekIs("}")) nodes.push_back(parseEntry());
    ++pos_;
    return nodes;
  }

  Node parseEntry() {
    Node node;
    node.line = peek().line;
    node.marking = parseMarking();
    if (peekIs("val")) {
      ++pos_;
      // A value can only be kept on unregister, so ForceRemove and Delete are refused.
      if (node.marking != Marking::None && node.marking != Marking::NoRemove)
        throw SyntaxError{node.line, "a value takes no ForceRemove or Delete"};
      node.isValue = true;
      node.name = parseName();
      expect("=");
      node.value = parseValue();
      return node;
    }
    node.name = parseName();
    // An empty name can come from '' or from a replacement that expands to nothing.
    if (node.name.empty()) throw SyntaxError{node.line, "empty key name"};
    // Each key names one level; only joinPath builds deeper paths.
    if (node.name.find('\\') != std::string::npos)
      throw SyntaxError{node.line, "a key name holds no '\\': '" + node.name + "'"};
    // A default value must come before the body: Key = s 'x' { ... }.
    if (peekIs("=")) {
      ++pos_;
      node.value = parseValue();
    }
    if (peekIs("{")) {
      ++pos_;
      node.children = parseBody();
    }
    return node;
  }

  std::vector<Token> tokens_;
  // Borrowed: the map must outlive the Parser, as it does in Registrar::run where the Parser is a
  // temporary.
  const std::map<std::string, std::string>& replacements_;
  std::size_t pos_ = 0;
};

// ---- running the tree ----

struct RunError {
  LONG code;
  std::string message;
};

std::string joinPath(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "\\" + name;
}

// Applies nodes below root_ with paths relative to it; the first failing registry call throws
// RunError and earlier changes stay.
class Runner {
 public:
  explicit Runner(HKEY root) : root_(root) {}

  void registerNodes(const std::string& parent, const std::vector<Node>& nodes) {
    for (const Node& node : nodes) {
      if (node.isValue) {
        writeValue(parent, node.name, *node.value, node.line);
      } else {
        registerKey(parent, node);
      }
    }
  }

  void unregisterNodes(const std::string& parent, const std::vector<Node>& nodes) {
    for (const Node& node : nodes) {
      if (node.isValue) {
        if (node.marking != Marking::NoRemove) deleteValue(parent, node.name, node.line);
      } else {
        unregisterKey(parent, node);
      }
    }
  }

 private:
  void registerKey(const std::string& parent, const Node& node) {
    const std::string path = joinPath(parent, node.name);
    // Delete removes the subtree and skips the key's value and body.
    if (node.marking == Marking::Delete) {
      deleteTree(path, node.line);
      return;
    }
    // ForceRemove clears leftover subkeys and values before the key is created again.
    if (node.marking == Marking::ForceRemove) deleteTree(path, node.line);
    HKEY key = nullptr;
    check(RegCreateKeyExA(root_, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr),
          node.line, "cannot create key " + path);
    // The handle only serves to create or open the key; writeValue reopens it by path.
    RegCloseKey(key);
    if (node.value) writeValue(path, "", *node.value, node.line);
    registerNodes(path, node.children);
  }

  void unregisterKey(const std::string& parent, const Node& node) {
    const std::string path = joinPath(parent, node.name);
    // A missing key means nothing of it is there to remove, so its body is skipped and
    // unregistering goes on.
    if (!keyExists(path)) return;
    if (node.marking == Marking::ForceRemove || node.marking == Marking::Delete) {
      deleteTree(path, node.line);
      return;
    }
    // Children go first so the test below sees only what others added.
    unregisterNodes(path, node.children);
    if (node.marking == Marking::NoRemove || holdsForeignContent(path)) return;
    check(RegDeleteKeyA(root_, path.c_str()), node.line, "cannot delete key " + path);
  }

  void writeValue(const std::string& keyPath, const std::string& name, const RegValue& value, int line) {
    HKEY key = nullptr;
    check(RegCreateKeyExA(root_, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr),
          line, "cannot open key " + keyPath);
    const LONG result = RegSetValueExA(key, name.empty() ? nullptr : name.c_str(), 0, value.type,
                                       reinterpret_cast<const BYTE*>(value.data.data()),
                                       static_cast<DWORD>(value.data.size()));
    RegCloseKey(key);
    // Checked after the handle is closed so a throw does not leave it open.
    check(result, line, "cannot write value '" + name + "' of " + keyPath);
  }

  void deleteValue(const std::string& keyPath, const std::string& name, int line) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root_, keyPath.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    const LONG result = RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
    // A value or key already gone is not an error.
    if (result != ERROR_FILE_NOT_FOUND) check(result, line, "cannot delete value '" + name + "' of " + keyPath);
  }

  void deleteTree(const std::string& path, int line) {
    const LONG result = dob::os::deleteRegistryTree(root_, path);
    if (result != ERROR_FILE_NOT_FOUND) check(result, line, "cannot delete key " + path);
  }

  bool keyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root_, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  // Subkeys or named values left after the script's own were removed.
  bool holdsForeignContent(const std::string& path) {
    HKEY key = nullptr;
    // A key that cannot be opened for reading is treated as foreign and kept.
    if (RegOpenKeyExA(root_, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return true;
    DWORD subKeys = 0;
    DWORD values = 0;
    const LONG result = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                                         nullptr, nullptr, nullptr);
    bool foreign = result != ERROR_SUCCESS || subKeys != 0;
    for (DWORD i = 0; !foreign && i < values; ++i) {
      char name[DOB_REG_MAX_KEY_NAME + 1];
      DWORD nameLength = sizeof name;
      // ERROR_MORE_DATA means a name longer than the buffer, hence not the default value.
      const LONG enumResult = RegEnumValueA(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
      // Only the default value (empty name) belongs to the key itself.
      foreign = enumResult == ERROR_MORE_DATA || (enumResult == ERROR_SUCCESS && nameLength != 0);
    }
    RegCloseKey(key);
    return foreign;
  }

  // Builds "line N: what (error code)"; Registrar::run turns the code into the HRESULT.
  static void check(LONG result, int line, const std::string& what) {
    if (result != ERROR_SUCCESS)
      throw RunError{result, "line " + std::to_string(line) + ": " + what + " (error " + std::to_string(result) + ")"};
  }

  HKEY root_;
};

}  // namespace

// Stored under the upper-cased name, so %module% and %MODULE% match; a second call for the same
// name replaces the text.
void Registrar::addReplacement(std::string_view name, std::string_view value) {
  replacements_[upperAscii(name)] = std::string(value);
}

void Registrar::clearReplacements() { replacements_.clear(); }

HRESULT Registrar::registerScript(std::string_view script) { return run(script, true); }

HRESULT Registrar::unregisterScript(std::string_view script) { return run(script, false); }

HRESULT Registrar::run(std::string_view script, bool registering) {
  lastError_.clear();
  std::vector<RootBlock> blocks;
  try {
    blocks = Parser(tokenize(script), replacements_).parseScript();
  } catch (const SyntaxError& error) {
    lastError_ = "line " + std::to_string(error.line) + ": " + error.message;
    // Every syntax error returns DISP_E_EXCEPTION; the detail is in lastError_.
    return DISP_E_EXCEPTION;
  }
  try {
    // Blocks run in script order, each with its own Runner; a RunError stops the run, leaving
    // earlier blocks' changes in place.
    for (const RootBlock& block : blocks) {
      Runner runner(block.root);
      if (registering) {
        runner.registerNodes("", block.keys);
      } else {
        runner.unregisterNodes("", block.keys);
      }
    }
  } catch (const RunError& error) {
    lastError_ = error.message;
    return HRESULT_FROM_WIN32(static_cast<std::uint32_t>(error.code));
  }
  return S_OK;
}

}  // namespace dob::com
