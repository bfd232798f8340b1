// Making an installation: the copied data files, the written settings,
// the refusal to overwrite, and finding the data folder.
#include "host/install/installation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

fs::path FreshFolder(const std::string& name) {
  fs::path dir = fs::path(::testing::TempDir()) / name;
  fs::remove_all(dir);
  return dir;
}

TEST(InstallationTest, CopiesTheDataFilesAndRefusesToOverwrite) {
  fs::path data = fs::path(QUILLMERE_SOURCE_DIR) / "data";
  fs::path home = FreshFolder("quillmere-init-test") / "deeper" / "home";
  ASSERT_EQ(install::create_installation(home, data), "");
  for (const char* name : install::kInstalledFiles) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::file_size(home / name), fs::file_size(data / name));
  }
  std::ofstream(home / "quillmere.toml") << "max_channels = 2\n";
  EXPECT_THAT(install::create_installation(home, data),
              HasSubstr("already holds an installation"));
  std::ifstream kept(home / "quillmere.toml");
  std::string first;
  std::getline(kept, first);
  EXPECT_EQ(first, "max_channels = 2");
  fs::remove_all(home.parent_path().parent_path());
}

TEST(InstallationTest, FindsTheSourceDataFolderFromTheBuildsBin) {
  auto found = install::find_data_dir(fs::path(QUILLMERE_BINARY_DIR) / "bin");
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(fs::equivalent(*found, fs::path(QUILLMERE_SOURCE_DIR) / "data"));
  EXPECT_FALSE(install::find_data_dir("/nonexistent/bin").has_value());
}

TEST(InstallationTest, MissingDataFileIsReported) {
  fs::path data = FreshFolder("quillmere-init-nodata");
  fs::create_directories(data);
  fs::path home = FreshFolder("quillmere-init-nohome");
  EXPECT_THAT(install::create_installation(home, data),
              HasSubstr("missing from the data folder"));
  EXPECT_FALSE(fs::exists(home));
  fs::remove_all(data);
}

}  // namespace
}  // namespace quillmere::testing
