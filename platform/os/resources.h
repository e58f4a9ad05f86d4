// Module resources: each program or library embeds its string table (id -> code page 1250 text) and typed
// blobs (type "XML", numeric id -> exact bytes), generated at build time by dob_resources() (tools/resgen.py).
// A module joins the process-wide resource chain; string lookup walks the chain and the first hit wins.
// res://<module path>/<type>/#<id> names a blob of a loaded module.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dob::os {

struct StringResource {
    unsigned id;
    const char* text;  // code page 1250 bytes
    std::size_t size;  // without the terminating NUL the table adds
};

struct BlobResource {
    const char* type;  // "XML"
    unsigned id;
    const unsigned char* data;
    std::size_t size;
};

// The generated tables of one module; sorted by id (strings) and by type and id (blobs).
struct ResourceTable {
    const StringResource* strings;
    std::size_t stringCount;
    const BlobResource* blobs;
    std::size_t blobCount;
};

// One module's resources. The module's file is found from the address of its table.
class ResourceModule {
public:
    explicit ResourceModule(const ResourceTable& table) : table_(table) {}
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    std::optional<std::string_view> string(unsigned id) const;
    std::optional<std::string_view> blob(std::string_view type, unsigned id) const;
    // The full path of the module's file (library or program).
    const std::filesystem::path& path() const;

private:
    const ResourceTable& table_;
    mutable std::filesystem::path path_;
};

// Modules whose code is loaded in the process. The generated tables add their module when the module loads
// and remove it when it unloads; res:// URLs and the lookups by path and file name see only these.
void registerLoadedModule(const ResourceModule& module);
void unregisterLoadedModule(const ResourceModule& module);
std::vector<const ResourceModule*> loadedResourceModules();

// Where a module joins the chain. Own resources of programs and driver libraries are searched before linked
// ones (configuration libraries that their start-up call links in); within a rank, in the order of joining.
enum class ResourceRank { Own, Linked };

// Adds a module to the process-wide chain (once; a second add of the same module does nothing).
void addResourceModule(const ResourceModule& module, ResourceRank rank = ResourceRank::Linked);
// Removes a module (a library about to be unloaded).
void removeResourceModule(const ResourceModule& module);

// The modules the calling thread searches before the chain while the scope lives: an entry point of a library
// opens one with its own module and the libraries it links, so that two libraries in one process that use
// the same ids each find their own texts. Scopes nest; the innermost one counts.
class ResourceScope {
public:
    explicit ResourceScope(std::vector<const ResourceModule*> modules);
    ~ResourceScope();
    ResourceScope(const ResourceScope&) = delete;
    ResourceScope& operator=(const ResourceScope&) = delete;

private:
    std::vector<const ResourceModule*> outer_;
};

// Walks the modules of the thread's innermost resource scope, then the chain; the first module that has the
// string wins.
std::optional<std::string> loadResourceString(unsigned id);
// The string or an empty text (the class library's LoadString that leaves the text empty on failure).
std::string resourceString(unsigned id);

// The loaded module whose file is at `path` (compared after resolving both), or nullptr.
const ResourceModule* findResourceModuleByPath(const std::filesystem::path& path);
// The loaded module whose file name (without folders) equals `fileName` ignoring ASCII letter case.
const ResourceModule* findResourceModuleByFileName(std::string_view fileName);
// The modules in the chain, in search order.
std::vector<const ResourceModule*> resourceChain();

// "res://<module path>/<type>/#<id>" for a module.
std::string makeResourceUrl(const ResourceModule& module, std::string_view type, unsigned id);
std::string makeResourceUrl(const std::filesystem::path& modulePath, std::string_view type, unsigned id);

struct ResourceUrl {
    std::string modulePath;
    std::string type;
    std::string name;  // "#5002" or a name
};
// Splits a URL that begins with exactly "res://" (case-sensitive) from the right: the last element is the
// name, the one before the type, the rest the module path (which contains '/'). Nothing when malformed.
std::optional<ResourceUrl> parseResourceUrl(std::string_view url);
// The bytes of the blob a res:// URL names, found only in loaded modules; nothing when the module is not
// loaded, or the type or id is not there. The name must be "#" and decimal digits.
std::optional<std::string_view> resolveResourceUrl(std::string_view url);

}  // namespace dob::os
