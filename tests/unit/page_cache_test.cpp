// What becomes of a document restored from the page cache: local pages, which live on native
// state forgotten when they went into the cache, are loaded again; every other page keeps its
// restore.

#include "shell/page_cache.hpp"

#include <gtest/gtest.h>

namespace quendal::shell {
namespace {

using Action = RestoredPageAction;

TEST(PageCache, OnlyALocalPageThatIsStillShownIsLoadedAgain) {
  const std::vector<std::string> plugin_schemes = {"reports"};
  const struct {
    const char* reported;
    const char* current;
    Action expected;
  } cases[] = {
      {"quendal://localhost/index.html", "quendal://localhost/index.html", Action::reload},
      {"quendal://localhost/", "quendal://localhost/", Action::reload},
      {"quendal://localhost/a/b?q=1#top", "quendal://localhost/a/b?q=1#top", Action::reload},
      {"reports://localhost/monthly", "reports://localhost/monthly", Action::reload},
      // Remote pages, the ERP page among them, call no command and hold no native state.
      {"https://erp.example.com/login", "https://erp.example.com/login", Action::keep},
      {"http://127.0.0.1:8443/login", "http://127.0.0.1:8443/login", Action::keep},
      {"https://localhost/index.html", "https://localhost/index.html", Action::keep},
      {"quendal://elsewhere/index.html", "quendal://elsewhere/index.html", Action::keep},
      {"other://localhost/monthly", "other://localhost/monthly", Action::keep},
      {"data:text/html,<p>x</p>", "data:text/html,<p>x</p>", Action::keep},
      // A late report: the view shows another document by now.
      {"quendal://localhost/index.html", "https://erp.example.com/login", Action::keep},
      {"quendal://localhost/index.html", "quendal://localhost/other.html", Action::keep},
      {"quendal://localhost/index.html", "", Action::keep},
      {"", "", Action::keep},
      {"not a url", "not a url", Action::keep},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(restored_page_action(c.reported, c.current, plugin_schemes), c.expected)
        << c.reported << " while showing " << c.current;
  }
}

TEST(PageCache, TheRestoreScriptPostsToItsHandler) {
  const std::string script = render_page_restored_script();
  EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
  EXPECT_NE(script.find("messageHandlers[\"quendalPageRestored\"]"), std::string::npos);
}

}  // namespace
}  // namespace quendal::shell
