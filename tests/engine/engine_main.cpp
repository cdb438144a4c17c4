#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.hpp"

int main(int argc, char** argv) {
  // A death-test child runs one statement that builds an application of its own.
  bool death_test_child = false;
  for (int i = 1; i < argc; ++i) death_test_child |= std::strstr(argv[i], "internal_run_death_test") != nullptr;
  ::testing::InitGoogleTest(&argc, argv);
  if (!death_test_child) quendal::engine_tests::application();  // GTK and the application, once
  return RUN_ALL_TESTS();
}
