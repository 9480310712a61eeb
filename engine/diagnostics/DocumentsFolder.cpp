// The OrvFX documents folders and the file calls of the performance log. Paths stay UTF-8
// inside the plugin; on Windows every file call converts them to UTF-16 at the last moment.
#include "engine/diagnostics/DocumentsFolder.h"

#include <cstdio>
#include <utility>

#ifdef _WIN32
#include "ffgl/Windows.h"
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#endif

namespace fx::diagnostics {

namespace {

struct CandidateList {
    std::vector<std::string> folders;
    bool overridden = false;
    std::vector<std::string> testFolders;
};

CandidateList& candidateList() {
    static CandidateList list;
    return list;
}

#ifdef _WIN32

constexpr int kPersonalFolder = 5;  // CSIDL_PERSONAL
constexpr DWORD kCurrentFolder = 0; // SHGFP_TYPE_CURRENT

// Text that is not valid UTF-8 (an ANSI path from an older caller) is read in the ANSI
// code page instead of being mangled.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    UINT codePage = CP_UTF8;
    DWORD flags = MB_ERR_INVALID_CHARS;
    int n = MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) {
        codePage = CP_ACP;
        flags = 0;
        n = MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), nullptr, 0);
    }
    if (n <= 0) return {};
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), wide.data(), n);
    return wide;
}

std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0) return {};
    std::string text(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), n, nullptr,
                        nullptr);
    return text;
}

// The process environment itself, so a change made while the host runs is seen.
bool environmentValue(const wchar_t* name, std::string* value) {
    SetLastError(ERROR_SUCCESS);
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
        if (value) value->clear();
        return true;
    }
    std::wstring buffer(needed, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, buffer.data(), needed);
    if (got >= needed) return false; // changed under us; take it as absent this time
    buffer.resize(got);
    if (value) *value = narrow(buffer);
    return true;
}

using GetFolderPathFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);

// shell32 is loaded on first need rather than linked, and looked up once per process; the
// module stays loaded so the pointer stays valid.
GetFolderPathFn shellGetFolderPath() {
    static const GetFolderPathFn fn = []() -> GetFolderPathFn {
        HMODULE shell = LoadLibraryW(L"shell32.dll");
        if (!shell) return nullptr;
        const FARPROC proc = GetProcAddress(shell, "SHGetFolderPathW");
        return reinterpret_cast<GetFolderPathFn>(reinterpret_cast<void (*)()>(proc));
    }();
    return fn;
}

#else

bool environmentValue(const char* name, std::string* value) {
    const char* v = std::getenv(name);
    if (!v) return false;
    if (value) *value = v;
    return true;
}

std::string withoutTrailingSlashes(std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

#ifdef __APPLE__

// macOS keeps one documents folder, in the user's home.
std::string userDocumentsDir() {
    std::string home;
    if (!environmentValue("HOME", &home) || home.empty()) return {};
    return withoutTrailingSlashes(home) + "/Documents";
}

#else

// The XDG_DOCUMENTS_DIR line of a user-dirs.dirs file: a shell assignment whose value is
// an absolute path or one starting with $HOME. Empty when the file has none. `home` has no
// trailing slash ("" for the root); nullptr when HOME is not set.
std::string documentsFromUserDirs(const std::string& file, const std::string* home) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    static const std::string kKey = "XDG_DOCUMENTS_DIR";
    std::string found, line;
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line[i] == '#') continue;
        if (line.compare(i, kKey.size(), kKey) != 0) continue;
        i = line.find_first_not_of(" \t", i + kKey.size());
        if (i == std::string::npos || line[i] != '=') continue;
        i = line.find_first_not_of(" \t", i + 1);
        if (i == std::string::npos) continue;
        std::string value;
        if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                value += line[i];
            }
        } else {
            const size_t end = line.find_first_of(" \t\r#", i);
            value = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
        }
        for (const char* var : {"${HOME}", "$HOME"}) {
            const std::string v = var;
            if (value.compare(0, v.size(), v) == 0 &&
                (value.size() == v.size() || value[v.size()] == '/')) {
                value = home ? *home + value.substr(v.size()) : std::string();
                break;
            }
        }
        if (!value.empty() && value[0] == '/') found = value; // the last assignment wins
    }
    return found;
}

std::string xdgDocumentsDir() {
    std::string dir;
    if (environmentValue("XDG_DOCUMENTS_DIR", &dir) && !dir.empty()) return dir;
    std::string home;
    const bool hasHome = environmentValue("HOME", &home) && !home.empty();
    home = withoutTrailingSlashes(home);
    const std::string* homeDir = hasHome ? &home : nullptr;
    std::string config;
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (!environmentValue("XDG_CONFIG_HOME", &config) || config.empty() || config[0] != '/')
        config = hasHome ? home + "/.config" : std::string();
    if (!config.empty()) {
        dir = documentsFromUserDirs(withoutTrailingSlashes(config) + "/user-dirs.dirs", homeDir);
        if (!dir.empty()) return dir;
    }
    return hasHome ? home + "/Documents" : std::string();
}

std::string userDocumentsDir() {
    return xdgDocumentsDir();
}

#endif // __APPLE__

#endif

} // namespace

std::vector<std::string> BuildCandidateFolders() {
    std::vector<std::string> folders;
#ifdef _WIN32
    if (GetFolderPathFn getFolderPath = shellGetFolderPath()) {
        wchar_t path[MAX_PATH] = {};
        if (SUCCEEDED(getFolderPath(nullptr, kPersonalFolder, nullptr, kCurrentFolder, path)) &&
            path[0] != L'\0')
            folders.push_back(narrow(path) + "\\OrvFX\\");
    }
    for (const wchar_t* name : {L"OneDrive", L"USERPROFILE", L"PUBLIC"}) {
        std::string value;
        if (environmentValue(name, &value)) folders.push_back(value + "\\Documents\\OrvFX\\");
    }
#else
    const std::string documents = userDocumentsDir();
    if (!documents.empty()) folders.push_back(withoutTrailingSlashes(documents) + "/OrvFX/");
#endif
    return folders;
}

const std::vector<std::string>& CandidateFolders() {
    CandidateList& list = candidateList();
    if (list.overridden) return list.testFolders;
    if (list.folders.empty()) list.folders = BuildCandidateFolders();
    return list.folders;
}

bool EnvironmentHas(const char* name) {
#ifdef _WIN32
    std::wstring wide;
    for (const char* c = name; *c; ++c) wide += wchar_t(static_cast<unsigned char>(*c));
    return environmentValue(wide.c_str(), nullptr);
#else
    return environmentValue(name, nullptr);
#endif
}

bool PathExists(const std::string& utf8Path) {
#ifdef _WIN32
    struct _stat status;
    return _wstat(widen(utf8Path).c_str(), &status) == 0;
#else
    struct stat status;
    return stat(utf8Path.c_str(), &status) == 0;
#endif
}

bool AppendToFile(const std::string& utf8Path, const char* data, std::size_t size) {
#ifdef _WIN32
    std::FILE* file = _wfopen(widen(utf8Path).c_str(), L"ab");
#else
    std::FILE* file = std::fopen(utf8Path.c_str(), "ab");
#endif
    if (!file) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

void SetCandidateFoldersForTesting(std::vector<std::string> folders) {
    CandidateList& list = candidateList();
    list.overridden = true;
    list.testFolders = std::move(folders);
}

void ClearCandidateFoldersForTesting() {
    CandidateList& list = candidateList();
    list.overridden = false;
    list.testFolders.clear();
}

} // namespace fx::diagnostics
