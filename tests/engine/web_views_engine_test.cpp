// Web views as the application makes them: the data directory prepared before the engine
// opens it.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

class WebViewsEngineTest : public EngineTest {};

// A cookie file that cannot be repaired is left to the engine, and standard error says why: here
// the repair's own file cannot be made, because a directory holds its name. The program's own
// data directory is used, whose engine runs already: another would start a second network
// process, which the download tests do not expect.
TEST_F(WebViewsEngineTest, ACookieFileThatCannotBePreparedIsReported) {
  const std::string directory = std::string(std::getenv("XDG_DATA_HOME")) + "/com.quendal.erp";
  const std::string cookies = directory + "/cookies";
  std::ofstream(cookies, std::ios::app) << "not a cookie line\n";
  const std::string blocker = directory + "/cookies.repair";
  std::filesystem::create_directory(blocker);
  // The next window's preparation repairs the file again.
  const struct Cleanup {
    std::string path;
    ~Cleanup() { std::filesystem::remove_all(path); }
  } cleanup{blocker};
  std::ifstream before_stream(cookies);
  const std::string before(std::istreambuf_iterator<char>(before_stream), {});

  auto options = main_window_options(kRefusedStartUrl);
  options.label = "second";
  Result<void> created;
  const std::string written = capture_stderr([&] { created = application().create_window(options); });
  ASSERT_TRUE(created.ok()) << created.error();
  const std::string line = "Quendal: could not write " + blocker + ": File exists (os error 17)\n";
  EXPECT_NE(written.find(line), std::string::npos) << written;
  std::ifstream after(cookies);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), before);
}

}  // namespace
}  // namespace quendal::engine_tests
