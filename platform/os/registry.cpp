// The registry store: keys and values in one SQLite file shared by every process of the machine.
//
// Every call takes the process lock, so one connection serves all threads. Writes run in an immediate
// transaction and readers of several rows in a deferred one, so other processes never see half a change;
// a busy store is waited for (busy time-out) rather than reported at once.

#include "platform/os/registry.h"

#include "platform/os/cp1250_internal.h"
#include "platform/os/files.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using dob::os::detail::foldName1250;

// kNoKey is the parent of the three root rows and marks an absent key. Ids 1 to 3 are fixed by
// createSchema's inserts.
constexpr std::int64_t kNoKey = 0;
constexpr std::int64_t kLocalMachineId = 1;
constexpr std::int64_t kCurrentUserId = 2;
constexpr std::int64_t kUsersId = 3;
// How long a call waits for another connection's lock before SQLite reports busy.
constexpr int kBusyTimeoutMs = 15000;
// Upper bound on value data, checked in storedBytes.
constexpr DWORD kMaxValueData = 4u * 1024u * 1024u;
constexpr int kMaxKeyDepth = 512;  // the deepest nesting of keys, as on Windows
constexpr const char* kClassesPath = "Software\\Classes";

// Internal failure carrying the Win32 result of the call.
struct RegistryFailure {
    // Thrown by fail() and turned back into the LONG result by guarded.
    LONG code;
};

[[noreturn]] void fail(LONG code) { throw RegistryFailure{code}; }

LONG codeForSqlite(int rc, bool writing) {
    // Only the primary result code, the low byte, is matched, so extended codes map with their
    // primary code. Unlisted codes become a generic read or write failure, chosen by writing.
    switch (rc & 0xFF) {
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
        case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return ERROR_BADDB;
        case SQLITE_CANTOPEN: return writing ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN;
        case SQLITE_FULL: return ERROR_CANTWRITE;
        default: return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

// One prepared statement, finalised on scope exit.
class Statement {
public:
    Statement(sqlite3* db, const char* sql, bool writing) : db_(db), writing_(writing) {
        const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
        if (rc != SQLITE_OK) fail(codeForSqlite(rc, writing));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value) {
        check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    Statement& bind(int index, std::string_view bytes) {
        // An empty view binds "" rather than a possibly null pointer, because SQLite binds NULL
        // for a null blob pointer and the blob columns are NOT NULL. SQLITE_TRANSIENT makes SQLite
        // copy the bytes, so the view may end before step.
        check(sqlite3_bind_blob(stmt_, index, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    // True while a row is available.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // SQLITE_BUSY left after the busy time-out lands here too and becomes a read or write
        // failure.
        fail(codeForSqlite(rc, writing_));
    }
    void run() { while (step()) {} }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string bytes(int column) const {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
        const int size = sqlite3_column_bytes(stmt_, column);
        // An empty blob comes back as a null pointer, hence the check.
        return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
    }
    // Rows changed by the connection's most recent statement, so it is read right after run().
    std::int64_t changes() const { return sqlite3_changes64(db_); }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) fail(codeForSqlite(rc, writing_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool writing_;
};

void execute(sqlite3* db, const char* sql, bool writing) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(codeForSqlite(rc, writing));
}

// A transaction: immediate for writers (takes the write lock at once), deferred for readers.
class Transaction {
public:
    Transaction(sqlite3* db, bool writing) : db_(db), writing_(writing) {
        // BEGIN IMMEDIATE takes the write lock at the start, so a writer waits in the busy handler
        // there rather than failing later when a read lock would need upgrading.
        execute(db, writing ? "BEGIN IMMEDIATE" : "BEGIN", writing);
    }
    ~Transaction() {
        // Any exit without commit, such as an exception from fail(), rolls back. Its result is
        // ignored because a destructor must not throw.
        if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        execute(db_, "COMMIT", writing_);
        // Set only after COMMIT succeeds; if COMMIT throws, the destructor still rolls back.
        done_ = true;
    }

private:
    sqlite3* db_;
    bool writing_;
    bool done_ = false;
};

std::int64_t nowAsFileTime() {
    using namespace std::chrono;
    const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // Nanoseconds since the Unix epoch divided by 100 give FILETIME's 100-nanosecond ticks. The
    // constant adds the ticks between the FILETIME epoch and the Unix epoch.
    return since1970 / 100 + 116444736000000000LL;
}

void fillFileTime(PFILETIME out, std::int64_t value) {
    if (!out) return;
    out->dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFF);
    out->dwHighDateTime = static_cast<DWORD>((value >> 32) & 0xFFFFFFFF);
}

// The elements of a key path; empty elements (doubled or trailing backslashes) are passed over.
std::vector<std::string> splitKeyPath(LPCSTR path) {
    std::vector<std::string> parts;
    if (!path) return parts;
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto cut = rest.find('\\');
        const auto part = rest.substr(0, cut);
        // An over-long element fails the whole call. A null path gives no elements, which means
        // the start key itself. 'A\\B\' gives A and B.
        if (part.size() > DOB_REG_MAX_KEY_NAME) fail(ERROR_INVALID_PARAMETER);
        if (!part.empty()) parts.emplace_back(part);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return parts;
}

std::string valueNameOf(LPCSTR name) {
    // A null name is the default value, the same as "".
    std::string text = name ? name : "";
    if (text.size() > DOB_REG_MAX_VALUE_NAME) fail(ERROR_INVALID_PARAMETER);
    return text;
}

// Every needed bit must be granted; needed 0 always passes.
bool hasRight(REGSAM granted, REGSAM needed) { return (granted & needed) == needed; }

struct OpenKey {
    // Row id in the keys table.
    std::int64_t id;
    // The rights granted when the handle was opened, checked by liveKey.
    REGSAM access;
};

// The process's connection to the store and its open key handles.
class RegistryStore {
public:
    static RegistryStore& instance() {
        static RegistryStore store;
        return store;
    }

    std::mutex& mutex() { return mutex_; }

    // Handles given out before a reset become unknown and fail with ERROR_INVALID_HANDLE. The next
    // call reopens the store. nextHandle_ keeps counting, so old handle values are not handed out
    // again.
    void reset() {
        closeDatabase();
        handles_.clear();
    }

    void setReadOnly(bool readOnly) { wantReadOnly_ = readOnly; }
    bool readOnly() {
        // readOnly_ is decided when the database is opened, so this opens it first.
        database();
        return readOnly_;
    }

    sqlite3* database() {
        if (!db_) openDatabase();
        return db_;
    }

    void requireWritable() {
        if (readOnly()) fail(ERROR_ACCESS_DENIED);
    }

    // The key a handle stands for; predefined roots resolve to their rows.
    OpenKey resolveHandle(HKEY key, bool createClasses) {
        const auto value = reinterpret_cast<std::uintptr_t>(key);
        // Predefined roots get full access. HKEY_CLASSES_ROOT resolves to the Software\Classes
        // row, or to kNoKey when that row is missing and not created.
        if (key == HKEY_LOCAL_MACHINE) return {kLocalMachineId, KEY_ALL_ACCESS};
        if (key == HKEY_CURRENT_USER) return {kCurrentUserId, KEY_ALL_ACCESS};
        if (key == HKEY_USERS) return {kUsersId, KEY_ALL_ACCESS};
        if (key == HKEY_CLASSES_ROOT) return {classesRoot(createClasses), KEY_ALL_ACCESS};
        const auto found = handles_.find(value);
        if (found == handles_.end()) fail(ERROR_INVALID_HANDLE);
        return found->second;
    }

    // A handle's key that must still exist.
    OpenKey liveKey(HKEY key, REGSAM needed) {
        // Checks run in this order: a missing classes root gives ERROR_FILE_NOT_FOUND, then rights
        // are checked, then existence. A key deleted through another handle or process gives
        // ERROR_KEY_DELETED.
        const OpenKey open = resolveHandle(key, false);
        if (open.id == kNoKey) fail(ERROR_FILE_NOT_FOUND);
        if (!hasRight(open.access, needed)) fail(ERROR_ACCESS_DENIED);
        if (!keyExists(open.id)) fail(ERROR_KEY_DELETED);
        return open;
    }

    HKEY newHandle(std::int64_t id, REGSAM access) {
        // Values start at 0x1000 and step by 4 and are never reused in the process, so a closed
        // handle stays invalid instead of naming a newer key.
        const std::uintptr_t value = nextHandle_;
        nextHandle_ += 4;
        handles_[value] = OpenKey{id, access};
        return reinterpret_cast<HKEY>(value);
    }

    bool closeHandle(HKEY key) {
        // Closing a predefined handle succeeds and changes nothing.
        if (isPredefined(key)) return true;
        return handles_.erase(reinterpret_cast<std::uintptr_t>(key)) == 1;
    }

    static bool isPredefined(HKEY key) {
        return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_USERS ||
               key == HKEY_CLASSES_ROOT;
    }

    bool keyExists(std::int64_t id) {
        Statement query(database(), "SELECT 1 FROM keys WHERE id = ?", false);
        query.bind(1, id);
        return query.step();
    }

    std::optional<std::int64_t> childKey(std::int64_t parent, std::string_view name) {
        // Matched on fold, the case-folded name. UNIQUE(parent, fold) lets at most one sibling
        // match.
        Statement query(database(), "SELECT id FROM keys WHERE parent = ? AND fold = ?", false);
        query.bind(1, parent).bind(2, foldName1250(name));
        if (!query.step()) return std::nullopt;
        return query.integer(0);
    }

    // With no parts the start key is returned unchanged.
    std::optional<std::int64_t> findPath(std::int64_t start, const std::vector<std::string>& parts) {
        std::int64_t current = start;
        for (const auto& part : parts) {
            const auto next = childKey(current, part);
            if (!next) return std::nullopt;
            current = *next;
        }
        return current;
    }

    // Levels below the root (a root key is at depth 0).
    int depthOf(std::int64_t id) {
        int depth = 0;
        for (std::int64_t current = id; current != kNoKey && !isRootRow(current); ++depth) {
            Statement query(database(), "SELECT parent FROM keys WHERE id = ?", false);
            query.bind(1, current);
            if (!query.step()) fail(ERROR_KEY_DELETED);
            current = query.integer(0);
        }
        return depth;
    }

    // Walks the path, creating missing keys; `created` tells whether the last one was new.
    std::int64_t createPath(std::int64_t start, const std::vector<std::string>& parts, bool& created) {
        std::int64_t current = start;
        created = false;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const auto& part = parts[i];
            if (const auto next = childKey(current, part)) {
                current = *next;
                // Reset on each existing element, so created describes only the last element of
                // the path.
                created = false;
                continue;
            }
            // Checked before each insert: the depth reached plus the elements still to create. At
            // depth 510 with two elements left the total is 512 and passes; three would fail. The
            // caller's transaction then rolls back the keys inserted so far.
            if (depthOf(current) + static_cast<int>(parts.size() - i) > kMaxKeyDepth) fail(ERROR_INVALID_PARAMETER);
            Statement insert(database(), "INSERT INTO keys(parent, name, fold, written) VALUES(?, ?, ?, ?)", true);
            insert.bind(1, current).bind(2, part).bind(3, foldName1250(part)).bind(4, nowAsFileTime());
            insert.run();
            // The id SQLite assigned to the row just inserted.
            current = sqlite3_last_insert_rowid(database());
            created = true;
        }
        return current;
    }

    void touch(std::int64_t id) {
        Statement update(database(), "UPDATE keys SET written = ? WHERE id = ?", true);
        update.bind(1, nowAsFileTime()).bind(2, id);
        update.run();
    }

    bool hasSubkeys(std::int64_t id) {
        Statement query(database(), "SELECT 1 FROM keys WHERE parent = ? LIMIT 1", false);
        query.bind(1, id);
        return query.step();
    }

    static bool isRootRow(std::int64_t id) { return id >= kLocalMachineId && id <= kUsersId; }

private:
    RegistryStore() = default;
    ~RegistryStore() { closeDatabase(); }

    // Looked up on each resolve of HKEY_CLASSES_ROOT. readOnly_ is current here because findPath
    // has already opened the database. Without create, or on a read-only store, a missing row
    // gives kNoKey. Otherwise it is created in its own write transaction.
    std::int64_t classesRoot(bool create) {
        const auto parts = splitKeyPath(kClassesPath);
        if (const auto found = findPath(kLocalMachineId, parts)) return *found;
        if (!create || readOnly_) return kNoKey;
        Transaction transaction(database(), true);
        bool created = false;
        const auto id = createPath(kLocalMachineId, parts, created);
        transaction.commit();
        return id;
    }

    void openDatabase() {
        const std::string path = dob::os::registryFilePath();
        prepareFile(path);
        // Decided once per open: read-only when asked for, or when the file or its folder is not
        // writable, since SQLite writes its journal beside the file. setReadOnly therefore takes
        // effect only at the next open.
        readOnly_ = wantReadOnly_ || ::access(path.c_str(), W_OK) != 0 || !folderWritable(path);
        const int flags = (readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                          SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
        if (rc != SQLITE_OK) {
            // sqlite3_open_v2 can hand back a connection even when it fails, and that connection
            // must still be closed.
            sqlite3_close(db);
            fail(ERROR_CANTOPEN);
        }
        db_ = db;
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        try {
            createSchema();
        } catch (const RegistryFailure&) {
            // Closing here leaves db_ null, so the next call tries the whole open again.
            closeDatabase();
            throw;
        }
    }

    static bool folderWritable(const std::string& path) {
        const auto folder = std::filesystem::path(path).parent_path();
        return ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
    }

    // A new store file is made here, mode 0600, so SQLite never creates it with wider rights; the default
    // location's folders are made mode 0700.
    static void prepareFile(const std::string& path) {
        const auto folder = std::filesystem::path(path).parent_path();
        if (!folder.empty()) dob::os::createFolderChain(folder);
        // O_EXCL makes this a no-op when the file exists, so an existing store keeps its mode.
        // O_NOFOLLOW refuses a link in its place.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }

    void createSchema() {
        if (readOnly_) {
            // A read-only store cannot get the schema, so it must already hold the
            // HKEY_LOCAL_MACHINE row; otherwise it counts as a bad database.
            Statement probe(db_, "SELECT count(*) FROM keys WHERE id = 1", false);
            if (!probe.step() || probe.integer(0) != 1) fail(ERROR_BADDB);
            return;
        }
        // CREATE IF NOT EXISTS and INSERT OR IGNORE make this script harmless on every open of an
        // existing store.
        Transaction transaction(db_, true);
        execute(db_,
                "CREATE TABLE IF NOT EXISTS keys("
                " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name BLOB NOT NULL, fold BLOB NOT NULL,"
                " written INTEGER NOT NULL DEFAULT 0, UNIQUE(parent, fold));"
                "CREATE TABLE IF NOT EXISTS vals("
                " id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name BLOB NOT NULL, fold BLOB NOT NULL,"
                " type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));"
                "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
                " (1, 0, CAST('HKEY_LOCAL_MACHINE' AS BLOB), CAST('HKEY_LOCAL_MACHINE' AS BLOB)),"
                " (2, 0, CAST('HKEY_CURRENT_USER' AS BLOB), CAST('HKEY_CURRENT_USER' AS BLOB)),"
                " (3, 0, CAST('HKEY_USERS' AS BLOB), CAST('HKEY_USERS' AS BLOB));"
                // HKEY_CLASSES_ROOT shows HKEY_LOCAL_MACHINE\Software\Classes, present from the start.
                "INSERT OR IGNORE INTO keys(parent, name, fold) VALUES (1, CAST('Software' AS BLOB), CAST('SOFTWARE' AS BLOB));"
                "INSERT OR IGNORE INTO keys(parent, name, fold)"
                " SELECT id, CAST('Classes' AS BLOB), CAST('CLASSES' AS BLOB) FROM keys"
                " WHERE parent = 1 AND fold = CAST('SOFTWARE' AS BLOB);",
                true);
        transaction.commit();
    }

    void closeDatabase() {
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }

    // Held by guarded and by the dob::os setters for every use of the members below.
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    bool readOnly_ = false;
    bool wantReadOnly_ = false;
    // Handle value to key row and granted rights, for handles not yet closed.
    std::map<std::uintptr_t, OpenKey> handles_;
    std::uintptr_t nextHandle_ = 0x1000;
};

// Runs one registry call under the process lock, turning internal failures into Win32 results.
template <typename Body>
LONG guarded(Body&& body) {
    // The lock is held for the whole body, including SQLite's busy waits, so one slow call holds
    // up registry calls on every thread of the process. Exceptions other than the two caught here
    // propagate to the caller.
    auto& store = RegistryStore::instance();
    std::lock_guard lock(store.mutex());
    try {
        body(store);
        return ERROR_SUCCESS;
    } catch (const RegistryFailure& failure) {
        return failure.code;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

// Copies a name into a caller's buffer of *size characters (room for the NUL included).
void copyName(const std::string& name, LPSTR buffer, LPDWORD size) {
    // *size counts characters including the NUL. Both on success and on ERROR_MORE_DATA it is set
    // to the length without the NUL: name 'Run' needs *size of at least 4, and with 3 the call
    // fails and *size becomes 3.
    if (!buffer || !size) fail(ERROR_INVALID_PARAMETER);
    if (name.size() >= *size) {
        *size = static_cast<DWORD>(name.size());
        fail(ERROR_MORE_DATA);
    }
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    *size = static_cast<DWORD>(name.size());
}

// Copies value data into a caller's buffer; ERROR_MORE_DATA (with the size needed) when it does not fit.
LONG copyData(const std::string& data, LPBYTE buffer, LPDWORD size) {
    // A null buffer with a size only reports the bytes needed, with success. Data that does not
    // fit leaves the buffer untouched: a 6-byte value and a 4-byte buffer give ERROR_MORE_DATA and
    // *size 6.
    if (!size) return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    const auto needed = static_cast<DWORD>(data.size());
    if (!buffer) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    if (needed > *size) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
    *size = needed;
    return ERROR_SUCCESS;
}

bool isStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// The bytes stored for a value: texts always end with their NUL, a DWORD is exactly four bytes.
std::string storedBytes(DWORD type, const BYTE* data, DWORD size) {
    if (size > kMaxValueData) fail(ERROR_INVALID_PARAMETER);
    if (size > 0 && !data) fail(ERROR_INVALID_PARAMETER);
    if (type == REG_DWORD && size != sizeof(DWORD)) fail(ERROR_INVALID_PARAMETER);
    // With a null pointer and size 0 this builds an empty string.
    std::string bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    // String types gain a NUL when missing: "ab" with size 2 is stored as 3 bytes, and size 0 as a
    // lone NUL.
    if (isStringType(type) && (bytes.empty() || bytes.back() != '\0')) bytes += '\0';
    return bytes;
}

void deleteTree(sqlite3* db, std::int64_t id) {
    // A recursive query yielding the key and all its descendants. Values are deleted before keys,
    // both inside the caller's transaction.
    static constexpr const char* kTree =
        "WITH RECURSIVE tree(id) AS (SELECT ? UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)";
    Statement values(db, (std::string(kTree) + " DELETE FROM vals WHERE key IN tree").c_str(), true);
    values.bind(1, id);
    values.run();
    Statement keys(db, (std::string(kTree) + " DELETE FROM keys WHERE id IN tree").c_str(), true);
    keys.bind(1, id);
    keys.run();
}

// The WOW64 view flags are dropped; the store has a single view.
REGSAM effectiveAccess(REGSAM desired) { return desired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY); }

bool asksForWrite(REGSAM access) {
    return (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK)) != 0;
}

// Deletes a key with everything below it; a key that has subkeys only when `evenWithSubkeys`, as NT refuses
// to delete one through RegDeleteKey.
LONG deleteKey(HKEY root, const char* subKey, bool evenWithSubkeys) {
    return guarded([&](RegistryStore& store) {
        // The path is looked up once outside any transaction, so a missing key gives
        // ERROR_FILE_NOT_FOUND even on a read-only store. It is looked up again inside the write
        // transaction because another process may have changed it in between. Root rows are
        // refused with ERROR_ACCESS_DENIED.
        const auto parts = splitKeyPath(subKey);
        const OpenKey parent = store.resolveHandle(root, false);
        if (parent.id == kNoKey) fail(ERROR_FILE_NOT_FOUND);
        if (!store.findPath(parent.id, parts)) fail(ERROR_FILE_NOT_FOUND);
        store.requireWritable();
        Transaction transaction(store.database(), true);
        const auto id = store.findPath(parent.id, parts);
        if (!id) fail(ERROR_FILE_NOT_FOUND);
        if (RegistryStore::isRootRow(*id) || (!evenWithSubkeys && store.hasSubkeys(*id))) fail(ERROR_ACCESS_DENIED);
        deleteTree(store.database(), *id);
        transaction.commit();
    });
}

}  // namespace

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*Reserved*/, LPSTR /*lpClass*/, DWORD /*dwOptions*/,
                     REGSAM samDesired, const SECURITY_ATTRIBUTES* /*lpSecurityAttributes*/, PHKEY phkResult,
                     LPDWORD lpdwDisposition) {
    // Cleared before any work, so a failed call leaves the caller's handle null.
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    return guarded([&](RegistryStore& store) {
        const auto parts = splitKeyPath(lpSubKey);
        const REGSAM access = effectiveAccess(samDesired);
        // The classes root is created only when a subkey path is given; opening HKEY_CLASSES_ROOT
        // itself creates nothing.
        const OpenKey parent = store.resolveHandle(hKey, !parts.empty());
        if (parent.id == kNoKey) fail(ERROR_FILE_NOT_FOUND);
        if (!store.keyExists(parent.id)) fail(ERROR_KEY_DELETED);
        // Asking for write rights on a read-only store fails even when the key already exists.
        if (asksForWrite(access) && store.readOnly()) fail(ERROR_ACCESS_DENIED);
        std::int64_t id = 0;
        bool created = false;
        // An existing key opens without KEY_CREATE_SUB_KEY on the parent; creating one needs it. A
        // chain of new keys is inserted in one transaction, so a failure midway keeps none of
        // them.
        if (const auto existing = store.findPath(parent.id, parts)) {
            id = *existing;
        } else {
            store.requireWritable();
            if (!hasRight(parent.access, KEY_CREATE_SUB_KEY)) fail(ERROR_ACCESS_DENIED);
            Transaction transaction(store.database(), true);
            id = store.createPath(parent.id, parts, created);
            transaction.commit();
        }
        if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        *phkResult = store.newHandle(id, access);
    });
}

LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return RegCreateKeyExA(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, phkResult,
                           nullptr);
}

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    return guarded([&](RegistryStore& store) {
        const REGSAM access = effectiveAccess(samDesired);
        const OpenKey parent = store.resolveHandle(hKey, false);
        if (parent.id == kNoKey) fail(ERROR_FILE_NOT_FOUND);
        const auto id = store.findPath(parent.id, splitKeyPath(lpSubKey));
        if (!id) fail(store.keyExists(parent.id) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED);
        if (asksForWrite(access) && store.readOnly()) fail(ERROR_ACCESS_DENIED);
        *phkResult = store.newHandle(*id, access);
    });
}

LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return RegOpenKeyExA(hKey, lpSubKey, 0, KEY_ALL_ACCESS, phkResult);
}

LONG RegCloseKey(HKEY hKey) {
    return guarded([&](RegistryStore& store) {
        if (!store.closeHandle(hKey)) fail(ERROR_INVALID_HANDLE);
    });
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
    return guarded([&](RegistryStore& store) {
        const std::string name = valueNameOf(lpValueName);
        // Name and data are checked before the store is touched, so bad arguments fail the same
        // way on a read-only store.
        const std::string data = storedBytes(dwType, lpData, cbData);
        store.requireWritable();
        Transaction transaction(store.database(), true);
        // Resolved inside the transaction, so the key cannot be deleted between this check and the
        // write.
        const OpenKey key = store.liveKey(hKey, KEY_SET_VALUE);
        // Updating first keeps an existing value's row id, and so its place in RegEnumValueA's id
        // order, as well as its first spelling. Only a new name is inserted, at the end.
        Statement update(store.database(), "UPDATE vals SET type = ?, data = ? WHERE key = ? AND fold = ?", true);
        update.bind(1, dwType).bind(2, data).bind(3, key.id).bind(4, foldName1250(name));
        update.run();
        if (update.changes() == 0) {
            Statement insert(store.database(),
                             "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)", true);
            insert.bind(1, key.id).bind(2, name).bind(3, foldName1250(name)).bind(4, dwType).bind(5, data);
            insert.run();
        }
        store.touch(key.id);
        transaction.commit();
    });
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD /*lpReserved*/, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    // Rejected before the lock is taken.
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    LONG copied = ERROR_SUCCESS;
    const LONG result = guarded([&](RegistryStore& store) {
        const std::string name = valueNameOf(lpValueName);
        const OpenKey key = store.liveKey(hKey, KEY_QUERY_VALUE);
        Statement query(store.database(), "SELECT type, data FROM vals WHERE key = ? AND fold = ?", false);
        query.bind(1, key.id).bind(2, foldName1250(name));
        if (!query.step()) fail(ERROR_FILE_NOT_FOUND);
        if (lpType) *lpType = static_cast<DWORD>(query.integer(0));
        // Kept apart because ERROR_MORE_DATA is not thrown; it is returned only when the body
        // itself succeeded. The type is reported even when the data does not fit.
        copied = copyData(query.bytes(1), lpData, lpcbData);
    });
    return result != ERROR_SUCCESS ? result : copied;
}

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    // A null subkey is refused here. deleteRegistryTree passes c_str(), which is never null.
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    return deleteKey(hKey, lpSubKey, false);
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    return guarded([&](RegistryStore& store) {
        const std::string name = valueNameOf(lpValueName);
        store.requireWritable();
        Transaction transaction(store.database(), true);
        const OpenKey key = store.liveKey(hKey, KEY_SET_VALUE);
        Statement remove(store.database(), "DELETE FROM vals WHERE key = ? AND fold = ?", true);
        remove.bind(1, key.id).bind(2, foldName1250(name));
        remove.run();
        // A missing value fails and rolls back, so the key's write time is not changed.
        if (remove.changes() == 0) fail(ERROR_FILE_NOT_FOUND);
        store.touch(key.id);
        transaction.commit();
    });
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD /*lpReserved*/,
                   LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    return guarded([&](RegistryStore& store) {
        const OpenKey key = store.liveKey(hKey, KEY_ENUMERATE_SUB_KEYS);
        Statement query(store.database(),
                        "SELECT name, written FROM keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?", false);
        query.bind(1, key.id).bind(2, static_cast<std::int64_t>(dwIndex));
        if (!query.step()) fail(ERROR_NO_MORE_ITEMS);
        copyName(query.bytes(0), lpName, lpcchName);
        // No class names are kept; the class comes back empty with length 0.
        if (lpClass && lpcchClass && *lpcchClass > 0) lpClass[0] = '\0';
        if (lpcchClass) *lpcchClass = 0;
        fillFileTime(lpftLastWriteTime, query.integer(1));
    });
}

LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
    // cchName includes room for the NUL, as in RegEnumKeyExA.
    DWORD size = cchName;
    return RegEnumKeyExA(hKey, dwIndex, lpName, &size, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD /*lpReserved*/,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    LONG copied = ERROR_SUCCESS;
    const LONG result = guarded([&](RegistryStore& store) {
        const OpenKey key = store.liveKey(hKey, KEY_QUERY_VALUE);
        // Values are numbered by row id, which is their order of creation.
        Statement query(store.database(), "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?",
                        false);
        query.bind(1, key.id).bind(2, static_cast<std::int64_t>(dwIndex));
        if (!query.step()) fail(ERROR_NO_MORE_ITEMS);
        copyName(query.bytes(0), lpValueName, lpcchValueName);
        if (lpType) *lpType = static_cast<DWORD>(query.integer(1));
        copied = copyData(query.bytes(2), lpData, lpcbData);
    });
    return result != ERROR_SUCCESS ? result : copied;
}

LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD /*lpReserved*/, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      PFILETIME lpftLastWriteTime) {
    return guarded([&](RegistryStore& store) {
        const OpenKey key = store.liveKey(hKey, KEY_QUERY_VALUE);
        // A read transaction, so the counts, maxima and write time all come from one snapshot.
        Transaction snapshot(store.database(), false);
        Statement keys(store.database(),
                       "SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent = ?", false);
        keys.bind(1, key.id);
        // The aggregate queries return one row even for an empty key, so the step results are not
        // checked.
        keys.step();
        Statement values(store.database(),
                         "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0)"
                         " FROM vals WHERE key = ?",
                         false);
        values.bind(1, key.id);
        values.step();
        Statement written(store.database(), "SELECT written FROM keys WHERE id = ?", false);
        written.bind(1, key.id);
        written.step();
        if (lpClass && lpcchClass && *lpcchClass > 0) lpClass[0] = '\0';
        if (lpcchClass) *lpcchClass = 0;
        if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(keys.integer(0));
        if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = static_cast<DWORD>(keys.integer(1));
        if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
        if (lpcValues) *lpcValues = static_cast<DWORD>(values.integer(0));
        if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = static_cast<DWORD>(values.integer(1));
        if (lpcbMaxValueLen) *lpcbMaxValueLen = static_cast<DWORD>(values.integer(2));
        if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
        fillFileTime(lpftLastWriteTime, written.integer(0));
        snapshot.commit();
    });
}

LONG RegFlushKey(HKEY hKey) {
    // Each write is committed when it happens, so flushing only checks that the handle names a
    // live key.
    return guarded([&](RegistryStore& store) { store.liveKey(hKey, 0); });
}

namespace dob::os {

std::string registryFilePath() {
    // A non-empty DOBMAR_REGISTRY names the file. Otherwise the file goes under the user state
    // folder, or a private temporary folder when that is empty.
    if (const char* named = std::getenv("DOBMAR_REGISTRY"); named && *named) return named;
    std::filesystem::path state = userStateHome();
    if (state.empty()) state = privateTempFolder();
    return (state / "dobmar" / "registry.db").string();
}

void resetRegistryStore() {
    auto& store = RegistryStore::instance();
    std::lock_guard lock(store.mutex());
    store.reset();
}

void setRegistryReadOnly(bool readOnly) {
    auto& store = RegistryStore::instance();
    std::lock_guard lock(store.mutex());
    store.setReadOnly(readOnly);
}

bool isRegistryReadOnly() {
    // Starts at true, so a store that cannot be opened is reported as read-only; the failure code
    // from guarded is dropped.
    bool readOnly = true;
    guarded([&](RegistryStore& store) { readOnly = store.readOnly(); });
    return readOnly;
}

LONG deleteRegistryTree(HKEY root, const std::string& subKey) { return deleteKey(root, subKey.c_str(), true); }

}  // namespace dob::os

namespace dob::os {

// First asks for the size, then reads. A non-REG_SZ type or a size above maxBytes gives nothing,
// and so does a value that grew between the two calls. The result ends at its first NUL: stored
// "abc" plus NUL (4 bytes) gives "abc".
std::optional<std::string> readStringValue(HKEY key, const char* valueName, std::size_t maxBytes) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
      size > maxBytes) {
    return std::nullopt;
  }
  std::string data(size, '\0');
  if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  // Covers a value that shrank between the two calls.
  data.resize(std::min<std::size_t>(size, data.size()));
  if (const std::size_t end = data.find('\0'); end != std::string::npos) data.resize(end);
  return data;
}

std::optional<std::string> readStringValue(HKEY root, const std::string& subKey, const char* valueName,
                                           std::size_t maxBytes) {
  HKEY key = nullptr;
  // Asks only for KEY_QUERY_VALUE, which also opens on a read-only store.
  if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
  std::optional<std::string> value = readStringValue(key, valueName, maxBytes);
  RegCloseKey(key);
  return value;
}

namespace {

// Any failing index ends the list there, including a name too long for the 512-byte buffer. A key
// that cannot be opened gives an empty list.
std::vector<std::string> enumeratedNames(HKEY root, const std::string& subKey, bool values) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    char name[512];
    DWORD length = sizeof name;
    const LONG result = values ? RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr)
                               : RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  RegCloseKey(key);
  return names;
}

}  // namespace

std::vector<std::string> subKeyNames(HKEY root, const std::string& subKey) {
  return enumeratedNames(root, subKey, false);
}

std::vector<std::string> valueNames(HKEY root, const std::string& subKey) {
  return enumeratedNames(root, subKey, true);
}

bool registryKeyExists(HKEY root, const std::string& subKey) {
  HKEY key = nullptr;
  // KEY_READ holds no write rights, so this also works on a read-only store.
  if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace dob::os
