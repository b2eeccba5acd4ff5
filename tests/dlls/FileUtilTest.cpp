// The mode new files get: the requested one less the process's umask.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "dlls/common/FileUtil.h"

namespace dlls {
namespace {

// Sets the umask for one test and puts the old one back.
class TUmaskScope {
 public:
  explicit TUmaskScope(mode_t mask) : saved_(::umask(mask)) {}
  ~TUmaskScope() { ::umask(saved_); }
  TUmaskScope(const TUmaskScope&) = delete;
  TUmaskScope& operator=(const TUmaskScope&) = delete;

 private:
  mode_t saved_;
};

TEST(NewFileModeTest, AppliesTheUmaskAndLeavesItAsItWas) {
  const struct {
    mode_t Mask;
    mode_t Requested;
    mode_t Expected;
  } cases[] = {{022, 0666, 0644}, {027, 0666, 0640}, {0, 0666, 0666}, {077, 0444, 0400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mask);
    const TUmaskScope scope(c.Mask);
    EXPECT_EQ(NewFileMode(c.Requested), c.Expected);
    EXPECT_EQ(::umask(c.Mask), c.Mask);
  }
}

}  // namespace
}  // namespace dlls
