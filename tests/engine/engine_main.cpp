#include <gtest/gtest.h>

#include "engine_fixture.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  quendal::engine_tests::application();  // GTK and the application, once for the whole binary
  return RUN_ALL_TESTS();
}
