#include "app/context_thread.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>

namespace quendal::app {
namespace {

TEST(ContextThread, HandsTheBuiltContextToTheJoiningThreadFromAThreadOfItsOwn) {
  std::size_t stack = 0;
  char name[16] = {};
  const auto context = build_context_on_thread([&]() -> Result<std::shared_ptr<const CompiledContext>> {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), name, sizeof name);
    return build_compiled_context(web::AssetTable::embedded());
  });
  ASSERT_TRUE(context);
  EXPECT_EQ(context->settings.identifier, "com.quendal.erp");
  EXPECT_GE(stack, kContextThreadStack);
  EXPECT_STREQ(name, kContextThreadName);
}

// An abnormal end of the context thread, by exception or by a failed build, gives exactly the
// fixed line on standard error and status 101, with no further output.
TEST(ContextThreadDeathTest, AnAbnormalEndWritesOnlyTheFixedLineAndExits101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(build_context_on_thread([]() -> Result<std::shared_ptr<const CompiledContext>> {
                throw std::runtime_error("boom");
              }),
              ::testing::ExitedWithCode(101), "^the generated context failed during creation\n$");
  EXPECT_EXIT(build_context_on_thread([]() -> Result<std::shared_ptr<const CompiledContext>> {
                return Failure{"the start URL does not parse"};
              }),
              ::testing::ExitedWithCode(101), "^the generated context failed during creation\n$");
}

}  // namespace
}  // namespace quendal::app
