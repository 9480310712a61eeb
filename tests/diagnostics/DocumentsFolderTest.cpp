// The documents folders the performance log looks in, and its file calls. No GL.
#include "engine/diagnostics/DocumentsFolder.h"
#include "tests/diagnostics/DiagnosticsRig.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace fx::diagnostics;

#ifndef _WIN32

// Every case starts from an environment without the XDG variables; "@" in a value stands
// for a fresh temporary folder.
struct XdgCase {
    const char* name;
    const char* documentsDir; // XDG_DOCUMENTS_DIR, nullptr: unset
    const char* configHome;   // XDG_CONFIG_HOME, nullptr: unset
    const char* home;         // HOME, nullptr: unset
    const char* dirsFile;     // where user-dirs.dirs is written, nullptr: nowhere
    const char* dirsText;
    const char* expected; // the single candidate, nullptr: none
};

// Each case pins one step of the lookup: XDG_DOCUMENTS_DIR wins, then user-dirs.dirs under an
// absolute XDG_CONFIG_HOME or else $HOME/.config, with $HOME and ${HOME} replaced, then
// $HOME/Documents; without HOME there is no candidate. Every result ends in "OrvFX/" with one
// slash.
const XdgCase kXdgCases[] = {
    {"the environment variable comes first", "/srv/docs", "@/cfg", "/home/ana",
     "@/cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/elsewhere\"\n", "/srv/docs/OrvFX/"},
    {"a trailing slash is not doubled", "/srv/docs/", nullptr, "/home/ana", nullptr, "",
     "/srv/docs/OrvFX/"},
    {"the config home's file with $HOME", nullptr, "@/cfg", "/home/ana", "@/cfg/user-dirs.dirs",
     "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/ana/Dokumente/OrvFX/"},
    {"the braced ${HOME} form", nullptr, "@/cfg", "/home/ana", "@/cfg/user-dirs.dirs",
     "XDG_DOCUMENTS_DIR=\"${HOME}/Docs\"\n", "/home/ana/Docs/OrvFX/"},
    {"the file under ~/.config without XDG_CONFIG_HOME", nullptr, nullptr, "@",
     "@/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/data/Papers\"\n", "/data/Papers/OrvFX/"},
    {"a relative XDG_CONFIG_HOME is ignored", nullptr, "relative/cfg", "@",
     "@/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/data/Papers\"\n", "/data/Papers/OrvFX/"},
    {"comments and other folders are skipped", nullptr, "@/cfg", "/home/ana",
     "@/cfg/user-dirs.dirs",
     "# XDG_DOCUMENTS_DIR=\"/commented\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
     "  XDG_DOCUMENTS_DIR=\"$HOME/Texte\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
     "/home/ana/Texte/OrvFX/"},
    {"a relative value falls back to ~/Documents", nullptr, "@/cfg", "/home/ana",
     "@/cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"Documents\"\n", "/home/ana/Documents/OrvFX/"},
    {"no file gives ~/Documents", nullptr, "@/cfg", "/home/ana", nullptr, "",
     "/home/ana/Documents/OrvFX/"},
    {"HOME at the root", nullptr, nullptr, "/", nullptr, "", "/Documents/OrvFX/"},
    {"nothing known gives no candidate", nullptr, nullptr, nullptr, nullptr, "", nullptr},
};

TEST(DocumentsFolder, XdgDocumentsDirectoryIsTheCandidate) {
    for (const XdgCase& c : kXdgCases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so a user-dirs.dirs written by one case cannot be read by the
        // next.
        fxtest::TempFolder temp;
        const std::string root = temp.Path().string();
        // Maps "@/cfg" to root + "/cfg" and keeps nullptr as nullopt, which ScopedEnv turns into
        // an unset variable.
        auto expand = [&](const char* value) -> std::optional<std::string> {
            if (!value) return std::nullopt;
            std::string text = value;
            if (!text.empty() && text[0] == '@') text = root + text.substr(1);
            return text;
        };
        const auto documents = expand(c.documentsDir), config = expand(c.configHome),
                   home = expand(c.home), file = expand(c.dirsFile);
        // These three restore their variables when the iteration ends, so each case begins from
        // the environment the test started with.
        fxtest::ScopedEnv documentsEnv("XDG_DOCUMENTS_DIR",
                                       documents ? documents->c_str() : nullptr);
        fxtest::ScopedEnv configEnv("XDG_CONFIG_HOME", config ? config->c_str() : nullptr);
        fxtest::ScopedEnv homeEnv("HOME", home ? home->c_str() : nullptr);
        if (file) {
            fs::create_directories(fs::path(*file).parent_path());
            fxtest::WriteFile(*file, c.dirsText);
        }
        const std::vector<std::string> expected =
            c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{};
        // BuildCandidateFolders is called once per case with a different environment and must give
        // that case's answer, so it cannot return a kept list.
        EXPECT_EQ(BuildCandidateFolders(), expected);
    }
}

TEST(DocumentsFolder, CandidateListIsKeptOnceBuilt) {
    // Drops any list kept by earlier tests, so the list below is built from /first/docs.
    ClearCandidateFoldersForTesting();
    fxtest::ScopedEnv documents("XDG_DOCUMENTS_DIR", "/first/docs");
    const std::vector<std::string> first = CandidateFolders();
    ASSERT_FALSE(first.empty());
    // Changing the variable after the first call must not change the list CandidateFolders
    // returns.
    documents.Set("/second/docs");
    EXPECT_EQ(CandidateFolders(), first);
}

#endif

TEST(DocumentsFolder, TestFoldersReplaceTheListUntilCleared) {
    SetCandidateFoldersForTesting({"/x/", "/y/"});
    EXPECT_EQ(CandidateFolders(), (std::vector<std::string>{"/x/", "/y/"}));
    // An empty test list is returned as empty; it does not bring back the built list.
    SetCandidateFoldersForTesting({});
    EXPECT_TRUE(CandidateFolders().empty());
    ClearCandidateFoldersForTesting();
    // After clearing, the list comes from the real environment, which differs per machine, so only
    // its stability across calls is checked.
    EXPECT_EQ(CandidateFolders(), CandidateFolders());
}

TEST(DocumentsFolder, AppendKeepsBytesAndNeverMakesFolders) {
    fxtest::TempFolder temp;
    const std::string file = (temp.Path() / "perf.log").string();
    // The length argument is the byte count, "one\n" is 4; the "\r\n" below must come back
    // unchanged, showing the bytes are written as given.
    EXPECT_TRUE(AppendToFile(file, "one\n", 4));
    EXPECT_TRUE(AppendToFile(file, "two\r\n", 5));
    EXPECT_EQ(fxtest::ReadFile(file), "one\ntwo\r\n");
    EXPECT_TRUE(PathExists(file));

    const fs::path missing = temp.Path() / "missing";
    // A missing parent folder makes the append fail and return false, and the folder is still
    // absent afterwards.
    EXPECT_FALSE(AppendToFile((missing / "perf.log").string(), "x\n", 2));
    EXPECT_FALSE(PathExists((missing / "perf.log").string()));
    EXPECT_FALSE(fs::exists(missing));
}

TEST(DocumentsFolder, EnvironmentHasAnyValueEvenEmpty) {
    // Starts with the variable removed, whatever the surrounding environment held.
    fxtest::ScopedEnv variable("FX_DIAG_TEST_VARIABLE", nullptr);
    EXPECT_FALSE(EnvironmentHas("FX_DIAG_TEST_VARIABLE"));
    variable.Set("1");
    EXPECT_TRUE(EnvironmentHas("FX_DIAG_TEST_VARIABLE"));
#ifndef _WIN32 // Windows has no empty variables
    // An empty value still counts as present.
    variable.Set("");
    EXPECT_TRUE(EnvironmentHas("FX_DIAG_TEST_VARIABLE"));
#endif
}

} // namespace
