// The lock of an installation folder.
#include "host/install/home_lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

namespace quillmere::install {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class HomeLockTest : public ::testing::Test {
 protected:
  HomeLockTest() {
    std::string pattern = ::testing::TempDir() + "lock-home-XXXXXX";
    home_ = ::mkdtemp(pattern.data());
  }
  ~HomeLockTest() override { fs::remove_all(home_); }
  fs::path home_;
};

TEST_F(HomeLockTest, OneHolderAtATimeAndTheRefusalNamesIt) {
  std::string error;
  std::unique_ptr<HomeLock> held = HomeLock::acquire(home_, error);
  ASSERT_NE(held, nullptr) << error;
  std::string refused;
  EXPECT_EQ(HomeLock::acquire(home_, refused), nullptr);
  EXPECT_THAT(refused, HasSubstr("in use by a running Quillmere server"));
  EXPECT_THAT(refused, HasSubstr("process " + std::to_string(::getpid())));
  held.reset();
  std::unique_ptr<HomeLock> again = HomeLock::acquire(home_, error);
  EXPECT_NE(again, nullptr) << error;
}

TEST_F(HomeLockTest, LockFileIsTheOwnersOnly) {
  std::string error;
  std::unique_ptr<HomeLock> held = HomeLock::acquire(home_, error);
  ASSERT_NE(held, nullptr) << error;
  fs::perms perms = fs::status(home_ / kLockFileName).permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
}

TEST_F(HomeLockTest, AFolderThatCannotHoldTheLockIsReported) {
  std::string error;
  EXPECT_EQ(HomeLock::acquire(home_ / "missing", error), nullptr);
  EXPECT_THAT(error, HasSubstr("cannot be opened"));
}

}  // namespace
}  // namespace quillmere::install
