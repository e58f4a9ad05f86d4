#include "platform/os/resources.h"

#include "platform/os/files.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <utility>

namespace dob::os {
namespace {

namespace fs = std::filesystem;

// Matched case-sensitively by parseResourceUrl and put in front by makeResourceUrl.
constexpr std::string_view kUrlPrefix = "res://";

struct ChainEntry {
    const ResourceModule* module;
    ResourceRank rank;
};

// The mutex guards both lists; ResourceModule::path() takes the same mutex, so path() must not be
// called while it is held.
struct ResourceState {
    std::mutex mutex;
    std::vector<const ResourceModule*> loaded;
    std::vector<ChainEntry> chain;  // kept ordered: Own before Linked, then by joining
};

// A function-local static, so the state is built on first use whatever order static objects are
// initialized in.
ResourceState& state() {
    static ResourceState instance;
    return instance;
}

// The modules of the thread's innermost resource scope.
thread_local std::vector<const ResourceModule*> scopeModules;

// Only 'A'..'Z' are folded, by adding 32 to reach 'a'..'z'; lengths must be equal and every other
// byte, non-ASCII ones included, must match exactly.
bool equalsNoCaseAscii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// Resolves links and dot elements where the path exists; if that fails, a purely lexical
// normalization is compared instead.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

// Accepts only '#' followed by decimal digits up to the end: "#5002" gives 5002, while "#",
// "5002", "#12a" and a number too large for unsigned (from_chars reports out of range) give
// nothing.
std::optional<unsigned> numericResourceName(std::string_view name) {
    if (name.size() < 2 || name.front() != '#') return std::nullopt;
    unsigned id = 0;
    const auto digits = name.substr(1);
    const auto [end, rc] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (rc != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

}  // namespace

std::optional<std::string_view> ResourceModule::string(unsigned id) const {
    const auto* begin = table_.strings;
    const auto* end = begin + table_.stringCount;
    // Binary search, so the strings must be sorted by id; lower_bound lands on the first id not
    // below the key, which is a hit only if equal. With ids 1, 5, 9 and key 6 it lands on 9 and
    // gives nothing.
    const auto* found = std::lower_bound(begin, end, id, [](const StringResource& s, unsigned key) { return s.id < key; });
    if (found == end || found->id != id) return std::nullopt;
    return std::string_view(found->text, found->size);
}

std::optional<std::string_view> ResourceModule::blob(std::string_view type, unsigned id) const {
    // A linear scan that does not rely on sort order; the first entry with the id and a type equal
    // ignoring ASCII case wins, so "xml" finds "XML".
    for (std::size_t i = 0; i < table_.blobCount; ++i) {
        const BlobResource& blob = table_.blobs[i];
        if (blob.id == id && equalsNoCaseAscii(blob.type, type)) {
            return std::string_view(reinterpret_cast<const char*>(blob.data), blob.size);
        }
    }
    return std::nullopt;
}

const fs::path& ResourceModule::path() const {
    // The path is looked up once and cached in the mutable member; the shared lock guards that
    // first write.
    std::lock_guard lock(state().mutex);
    if (path_.empty()) path_ = modulePathOf(&table_);
    return path_;
}

void registerLoadedModule(const ResourceModule& module) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // A second registration is ignored, so one unregister undoes any number of them.
    if (std::find(s.loaded.begin(), s.loaded.end(), &module) == s.loaded.end()) s.loaded.push_back(&module);
}

void unregisterLoadedModule(const ResourceModule& module) {
    // Leaves the chain before the loaded list; each step takes and releases the lock on its own.
    removeResourceModule(module);
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::erase(s.loaded, &module);
}

std::vector<const ResourceModule*> loadedResourceModules() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Returns a copy, so callers can walk it and call path() without holding the lock.
    return s.loaded;
}

void addResourceModule(const ResourceModule& module, ResourceRank rank) {
    // Registers first, under its own lock, so every module in the chain is also a loaded one.
    registerLoadedModule(module);
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const auto same = [&](const ChainEntry& entry) { return entry.module == &module; };
    if (std::any_of(s.chain.begin(), s.chain.end(), same)) return;
    // Inserts before the first entry of a later rank: with the chain [A Own, B Linked], adding C
    // as Own gives [A, C, B], and adding D as Linked appends it.
    const auto after = std::find_if(s.chain.begin(), s.chain.end(),
                                    [rank](const ChainEntry& entry) { return entry.rank > rank; });
    s.chain.insert(after, ChainEntry{&module, rank});
}

void removeResourceModule(const ResourceModule& module) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.chain, [&](const ChainEntry& entry) { return entry.module == &module; });
}

std::vector<const ResourceModule*> resourceChain() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<const ResourceModule*> modules;
    // Copies only the pointers, so the search that follows runs without the lock.
    for (const auto& entry : s.chain) modules.push_back(entry.module);
    return modules;
}

ResourceScope::ResourceScope(std::vector<const ResourceModule*> modules)
    : outer_(std::exchange(scopeModules, std::move(modules))) {}

ResourceScope::~ResourceScope() { scopeModules = std::move(outer_); }

std::optional<std::string> loadResourceString(unsigned id) {
    // Null entries in a scope are skipped.
    for (const ResourceModule* module : scopeModules) {
        if (module != nullptr) {
            if (const auto text = module->string(id)) return std::string(*text);
        }
    }
    for (const ResourceModule* module : resourceChain()) {
        if (const auto text = module->string(id)) return std::string(*text);
    }
    return std::nullopt;
}

// Gives an empty text both for a missing id and for a string that is itself empty.
std::string resourceString(unsigned id) { return loadResourceString(id).value_or(std::string()); }

const ResourceModule* findResourceModuleByPath(const fs::path& path) {
    const fs::path wanted = resolved(path);
    for (const ResourceModule* module : loadedResourceModules()) {
        // A cheap exact comparison comes first; otherwise both resolved forms are compared, so
        // "/lib/./x.so" matches "/lib/x.so".
        if (module->path() == path || resolved(module->path()) == wanted) return module;
    }
    return nullptr;
}

const ResourceModule* findResourceModuleByFileName(std::string_view fileName) {
    for (const ResourceModule* module : loadedResourceModules()) {
        // Compares only the last path element, so of two loaded modules with the same file name in
        // different folders the first registered wins.
        if (equalsNoCaseAscii(module->path().filename().string(), fileName)) return module;
    }
    return nullptr;
}

std::string makeResourceUrl(const fs::path& modulePath, std::string_view type, unsigned id) {
    return std::string(kUrlPrefix) + modulePath.string() + "/" + std::string(type) + "/#" + std::to_string(id);
}

std::string makeResourceUrl(const ResourceModule& module, std::string_view type, unsigned id) {
    return makeResourceUrl(module.path(), type, id);
}

std::optional<ResourceUrl> parseResourceUrl(std::string_view url) {
    if (!url.starts_with(kUrlPrefix)) return std::nullopt;
    const std::string_view rest = url.substr(kUrlPrefix.size());
    const auto nameCut = rest.rfind('/');
    if (nameCut == std::string_view::npos || nameCut == 0) return std::nullopt;
    const auto typeCut = rest.rfind('/', nameCut - 1);
    // A cut at position 0 would leave the module path empty.
    if (typeCut == std::string_view::npos || typeCut == 0) return std::nullopt;
    ResourceUrl parts{std::string(rest.substr(0, typeCut)), std::string(rest.substr(typeCut + 1, nameCut - typeCut - 1)),
                      std::string(rest.substr(nameCut + 1))};
    // Adjacent slashes or a trailing slash leave the type or name empty and are rejected.
    if (parts.type.empty() || parts.name.empty()) return std::nullopt;
    return parts;
}

std::optional<std::string_view> resolveResourceUrl(std::string_view url) {
    const auto parts = parseResourceUrl(url);
    if (!parts) return std::nullopt;
    // Only numeric names resolve; a URL with a textual name parses but yields nothing here.
    const auto id = numericResourceName(parts->name);
    if (!id) return std::nullopt;
    const ResourceModule* module = findResourceModuleByPath(parts->modulePath);
    if (!module) return std::nullopt;
    return module->blob(parts->type, *id);
}

}  // namespace dob::os
