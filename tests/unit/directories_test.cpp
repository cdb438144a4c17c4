/*
 * Resolves the numeric base directory values a page sends, parses user-dirs text and joins paths,
 * checking the results as exact text. The environment is a plain struct filled by hand, so no
 * result depends on the variables or folders of the machine. The map that parse_user_dirs returns
 * has the same keys, such as "DOWNLOAD", that the resolving tests put into user_dirs. Paths come
 * back normalized, and a folder that is not known is an error with a fixed message.
 */
#include "shell/directories.hpp"

#include <gtest/gtest.h>

namespace quendal::shell {
namespace {

// Leaves the XDG homes, the runtime folder and the user folders unset. Config, data and cache then
// fall back to folders below home, while Runtime and Download have no fallback and fail.
DirectoryEnvironment bare_home() {
  DirectoryEnvironment env;
  env.home = "/home/ada";
  env.temp = "/tmp";
  env.resource_dir = "/opt/quendal/bin";
  return env;
}

TEST(BaseDirectories, EveryValueOfThePageEnumMapsToItsFolder) {
  auto env = bare_home();
  env.runtime_dir = "/run/user/1000";
  env.user_dirs = {{"MUSIC", "/home/ada/Music"},       {"DOCUMENTS", "/home/ada/Documents"},
                   {"DOWNLOAD", "/home/ada/Downloads"}, {"PICTURES", "/home/ada/Pictures"},
                   {"PUBLICSHARE", "/home/ada/Public"}, {"VIDEOS", "/home/ada/Videos"},
                   {"DESKTOP", "/home/ada/Desktop"},    {"TEMPLATES", "/home/ada/Templates"}};
  // Ordered by number, since the loop reads entry value - 1: value 7 reads index 6, Downloads.
  // Data and LocalData share one folder, and so do AppData and AppLocalData.
  const char* expected[] = {
      "/home/ada/Music",                               // 1 Audio
      "/home/ada/.cache",                              // 2 Cache
      "/home/ada/.config",                             // 3 Config
      "/home/ada/.local/share",                        // 4 Data
      "/home/ada/.local/share",                        // 5 LocalData
      "/home/ada/Documents",                           // 6 Document
      "/home/ada/Downloads",                           // 7 Download
      "/home/ada/Pictures",                            // 8 Picture
      "/home/ada/Public",                              // 9 Public
      "/home/ada/Videos",                              // 10 Video
      "/opt/quendal/bin",                              // 11 Resource
      "/tmp",                                          // 12 Temp
      "/home/ada/.config/com.quendal.erp",             // 13 AppConfig
      "/home/ada/.local/share/com.quendal.erp",        // 14 AppData
      "/home/ada/.local/share/com.quendal.erp",        // 15 AppLocalData
      "/home/ada/.cache/com.quendal.erp",              // 16 AppCache
      "/home/ada/.local/share/com.quendal.erp/logs",   // 17 AppLog
      "/home/ada/Desktop",                             // 18 Desktop
      "/home/ada/.local/bin",                          // 19 Executable
      "/home/ada/.local/share/fonts",                  // 20 Font
      "/home/ada",                                     // 21 Home
      "/run/user/1000",                                // 22 Runtime
      "/home/ada/Templates",                           // 23 Template
  };
  // The bound must match the length of the array above; a larger one would read past its end.
  for (std::uint32_t value = 1; value <= 23; ++value) {
    const auto resolved = resolve_directory(env, value, "com.quendal.erp", std::nullopt);
    // Stops the test here, because the next line dereferences the result.
    ASSERT_TRUE(resolved.ok()) << value << ": " << resolved.error();
    EXPECT_EQ(*resolved, expected[value - 1]) << value;
  }
}

TEST(BaseDirectories, XdgVariablesJoinedPathsAndMissingFolders) {
  auto env = bare_home();
  env.config_home = "/cfg";
  env.data_home = "/data";
  env.cache_home = "/cache";
  // AppConfig is the config home, then the identifier, then the joined path.
  EXPECT_EQ(*resolve_directory(env, 13, "com.quendal.erp", std::string("settings.json")),
            "/cfg/com.quendal.erp/settings.json");
  // The joined path is normalized too: ".." cancels "a" and the last slash goes, which leaves "b"
  // below /data/id.
  EXPECT_EQ(*resolve_directory(env, 14, "id", std::string("a/../b/")), "/data/id/b");
  // An empty joined path adds nothing, not even a separator. Cache is not an app folder, so "id"
  // does not appear.
  EXPECT_EQ(*resolve_directory(env, 2, "id", std::string("")), "/cache");
  EXPECT_EQ(resolve_directory(env, 22, "id", std::nullopt).error(), "the Runtime directory is not set on this desktop");
  EXPECT_EQ(resolve_directory(env, 7, "id", std::nullopt).error(), "the Download directory is not set on this desktop");
  // 0 and 24 are the nearest values outside the range 1 to 23.
  EXPECT_EQ(resolve_directory(env, 0, "id", std::nullopt).error(), "unknown base directory 0");
  EXPECT_EQ(resolve_directory(env, 24, "id", std::nullopt).error(), "unknown base directory 24");
  EXPECT_EQ(resolve_directory(DirectoryEnvironment{}, 21, "id", std::nullopt).error(),
            "the Home directory is not set on this desktop");
}

TEST(BaseDirectories, UserDirsFile) {
  const auto dirs = parse_user_dirs(
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "  XDG_MUSIC_DIR=\"/srv/music/\"\n"
      "XDG_VIDEOS_DIR=\"Videos\"\n"
      "XDG_PICTURES_DIR=$HOME/Pictures\n"
      "XDG_DOWNLOAD_DIR=\"$HOMEWORK\"\n"
      "XDG_TEMPLATES_DIR=\"$HOME\"\n"
      "garbage\n",
      "/home/ada");
  // Leading spaces, a trailing slash and a bare $HOME are accepted. Left out are the relative
  // "Videos", the unquoted Pictures value and $HOMEWORK, which merely begins like $HOME.
  EXPECT_EQ(dirs, (std::map<std::string, std::string>{
                      {"DESKTOP", "/home/ada/Desktop"}, {"MUSIC", "/srv/music/"}, {"TEMPLATES", "/home/ada"}}));
}

// Values are double-quoted shell words: the escapes are undone, and a value the shell would
// not read as one quoted word is left out.
TEST(BaseDirectories, UserDirsValuesAreReadAsTheShellReadsThem) {
  // In "/srv/a\b" the backslash stays, as the shell escapes no "b" there. An escaped \$HOME is
  // plain text, so the value is relative and left out.
  const struct {
    const char* line;
    const char* value;  // null: no value
  } cases[] = {
      {R"(XDG_DOWNLOAD_DIR="$HOME/My \"Files\"")", "/home/ada/My \"Files\""},
      {R"(XDG_DOWNLOAD_DIR="/srv/back\\slash")", "/srv/back\\slash"},
      {R"(XDG_DOWNLOAD_DIR="/srv/\$HOME/\`x\`")", "/srv/$HOME/`x`"},
      {R"(XDG_DOWNLOAD_DIR="/srv/a\b")", "/srv/a\\b"},
      {R"(XDG_DOWNLOAD_DIR="\$HOME/x")", nullptr},
      {R"(XDG_DOWNLOAD_DIR="/srv/a"b")", nullptr},
      {R"(XDG_DOWNLOAD_DIR="/srv/a\")", nullptr},
      {R"(XDG_DOWNLOAD_DIR="///srv")", "/srv"},
  };
  for (const auto& c : cases) {
    const auto dirs = parse_user_dirs(std::string(c.line) + "\n", "/home/ada");
    if (c.value) {
      ASSERT_EQ(dirs.count("DOWNLOAD"), 1u) << c.line;
      EXPECT_EQ(dirs.at("DOWNLOAD"), c.value) << c.line;
    } else {
      // Reads begin() only when the check fails, and then the map has an entry.
      EXPECT_TRUE(dirs.empty()) << c.line << " gave " << dirs.begin()->second;
    }
  }
}

// An absolute piece replaces what stands before it, here even the home folder, and a run of
// slashes counts as one.
TEST(BaseDirectories, RootWrittenWithManySeparatorsIsTheRoot) {
  auto env = bare_home();
  EXPECT_EQ(*resolve_directory(env, 21, "id", std::string("///")), "/");
  EXPECT_EQ(*resolve_directory(env, 21, "id", std::string("//etc//hosts")), "/etc/hosts");
  EXPECT_EQ(resolve_paths("/work", {"///"}), "/");
  EXPECT_EQ(resolve_paths("//", {}), "/");
  EXPECT_EQ(resolve_paths("/work", {"//a"}), "/a");
}

TEST(ResolvePaths, JoinsFromTheWorkingDirectoryLikeResolve) {
  // From /work, ".." gives / and "x/./y/" then gives /x/y. Going up further than the root stays at
  // the root, and an empty piece is skipped.
  const struct {
    std::vector<std::string> paths;
    const char* resolved;
  } cases[] = {
      {{}, "/work"},
      {{"a", "b"}, "/work/a/b"},
      {{"a", "/etc", "hosts"}, "/etc/hosts"},
      {{"..", "x/./y/"}, "/x/y"},
      {{"../../../.."}, "/"},
      {{"a", "", "b"}, "/work/a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_paths("/work", c.paths), c.resolved);
}

}  // namespace
}  // namespace quendal::shell
