#include "shell/resources.hpp"

#include <gtest/gtest.h>

#include "shell/menu_model.hpp"

namespace quendal::shell {
namespace {

TEST(ResourceTable, IdsBelongToTheirWebViewAndCloseOnce) {
  ResourceTable table;
  const auto image = std::make_shared<const Image>(Image{1, 1, {1, 2, 3, 4}});
  const auto menu = std::make_shared<MenuNode>();
  const Rid image_rid = table.add("main", image);
  const Rid menu_rid = table.add("main", menu);

  EXPECT_EQ(*table.image("main", image_rid), image);
  EXPECT_EQ(*table.menu_node("main", menu_rid), menu);
  EXPECT_EQ(table.image("main", menu_rid).error(), "resource id " + std::to_string(menu_rid) + " is not an image");
  EXPECT_EQ(table.menu_node("main", image_rid).error(),
            "resource id " + std::to_string(image_rid) + " is not a menu item");
  // Another web view's id is unknown there, as is an id never handed out.
  EXPECT_EQ(table.image("other", image_rid).error(), "resource id " + std::to_string(image_rid) + " not found");
  EXPECT_EQ(table.close("other", image_rid).error(), "resource id " + std::to_string(image_rid) + " not found");
  EXPECT_EQ(table.image("main", 999).error(), "resource id 999 not found");

  EXPECT_EQ(table.rid_for("main", menu), menu_rid);
  const Rid other_rid = table.rid_for("other", menu);
  EXPECT_NE(other_rid, menu_rid);

  EXPECT_TRUE(table.close("main", image_rid).ok());
  EXPECT_FALSE(table.close("main", image_rid).ok());
  EXPECT_FALSE(table.image("main", image_rid).ok());

  const auto generation = table.generation("main");
  table.forget_webview("main");
  EXPECT_FALSE(table.menu_node("main", menu_rid).ok());
  EXPECT_TRUE(table.menu_node("other", other_rid).ok());
  EXPECT_EQ(table.generation("main"), generation + 1);
  EXPECT_EQ(table.size(), 1u);
}

TEST(ImageSize, CapsAndLengthsAreCheckedBeforeAnyPixelIsKept) {
  const struct {
    std::uint64_t width, height;
    bool fits;
  } sizes[] = {
      {1, 1, true},         {16384, 4096, true},  {8192, 8192, true}, {0, 5, false},
      {5, 0, false},        {16385, 1, false},    {1, 16385, false},  {16384, 16384, false},
      {1ull << 40, 1, false},
  };
  for (const auto& s : sizes) {
    EXPECT_EQ(check_image_size(s.width, s.height).ok(), s.fits) << s.width << " x " << s.height;
  }
  EXPECT_EQ(check_image_size(16384, 16384).error(),
            "an image of 16384 × 16384 pixels is larger than the limit of 16384 pixels a side and 256 MiB of pixels");

  EXPECT_TRUE(image_from_rgba(std::vector<std::uint8_t>(16), 2, 2).ok());
  EXPECT_EQ(image_from_rgba(std::vector<std::uint8_t>(15), 2, 2).error(),
            "the RGBA data is 15 bytes long, but an image of 2 × 2 pixels needs 16");
  EXPECT_EQ(image_from_rgba({}, 0, 0).error(), "an image of 0 × 0 pixels has no pixels");
}

}  // namespace
}  // namespace quendal::shell
