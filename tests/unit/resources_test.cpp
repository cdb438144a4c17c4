#include "shell/resources.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "opener_test_support.hpp"
#include "shell/facilities.hpp"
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

TEST(ResourceTable, IdsWrapAroundPastTheOnesStillHeld) {
  ResourceTable table;
  const Rid one = table.add("main", std::make_shared<MenuNode>());
  const Rid two = table.add("other", std::make_shared<MenuNode>());
  const Rid three = table.add("main", std::make_shared<MenuNode>());
  ASSERT_EQ(std::vector<Rid>({one, two, three}), std::vector<Rid>({1, 2, 3}));
  ASSERT_TRUE(table.close("main", one).ok());

  table.continue_ids_from(0xFFFFFFFEu);
  EXPECT_EQ(table.add("main", std::make_shared<MenuNode>()), 0xFFFFFFFEu);
  EXPECT_EQ(table.add("main", std::make_shared<MenuNode>()), 0xFFFFFFFFu);
  // Past the top: 0 is never an id, 1 was closed and is free again, 2 and 3 are still held
  // (by either web view) and skipped, the top ids too on the next round.
  EXPECT_EQ(table.add("main", std::make_shared<MenuNode>()), 1u);
  EXPECT_EQ(table.add("main", std::make_shared<MenuNode>()), 4u);
  table.continue_ids_from(0xFFFFFFFEu);
  EXPECT_EQ(table.add("main", std::make_shared<MenuNode>()), 5u);
  EXPECT_EQ(table.size(), 7u);
}

TEST(ResourceTable, MenuNodeIdsFollowAddsClosesAndForgottenViews) {
  ResourceTable table;
  const auto shared = std::make_shared<MenuNode>();
  const Rid made = table.add("main", shared);
  EXPECT_EQ(table.rid_for("main", shared), made);
  const Rid elsewhere = table.rid_for("other", shared);
  EXPECT_EQ(table.rid_for("other", shared), elsewhere);
  ASSERT_TRUE(table.close("main", made).ok());
  // A closed id is not handed out again for the node: the node gets a fresh one.
  const Rid again = table.rid_for("main", shared);
  EXPECT_NE(again, made);
  EXPECT_EQ(*table.menu_node("main", again), shared);
  table.forget_webview("other");
  const Rid after = table.rid_for("other", shared);
  EXPECT_NE(after, elsewhere);
  EXPECT_EQ(*table.menu_node("other", after), shared);
  EXPECT_EQ(table.size(), 2u);
}

TEST(ResourceTable, HeldImagesAreCappedPerWebViewWhereverTheyAreKept) {
  EXPECT_EQ(kMaxHeldImageBytes, 2 * kMaxImageBytes) << "two images of the largest size";
  // A limit of 1 MiB keeps the test's own memory small; the rule is the same.
  constexpr std::uint64_t kLimit = 1 << 20;
  ResourceTable table(kLimit);
  const auto pixels = [](std::uint64_t bytes) { return Image{1, static_cast<std::uint32_t>(bytes / 4), std::vector<std::uint8_t>(bytes)}; };
  auto first = table.hold_image("main", pixels(kLimit / 2));
  auto second = table.hold_image("main", pixels(kLimit / 2));
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(table.held_image_bytes("main"), kLimit);
  const auto refused = table.hold_image("main", pixels(4));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "an image of 4 bytes of pixels does not fit: this web view holds 1048576 bytes of "
                             "images, and the limit is 1 MiB; close some first");
  // Another web view has a budget of its own.
  EXPECT_TRUE(table.hold_image("other", pixels(4)).ok());
  // Kept by id, the image still counts; it stops counting when its last holder lets it go,
  // here a closed id and a dropped pointer (as a menu item's icon would be).
  const Rid rid = table.add("main", *first);
  first = Failure{"dropped"};
  EXPECT_EQ(table.held_image_bytes("main"), kLimit);
  ASSERT_TRUE(table.close("main", rid).ok());
  EXPECT_EQ(table.held_image_bytes("main"), kLimit / 2);
  EXPECT_TRUE(table.hold_image("main", pixels(4)).ok());
}

TEST(ResourceTable, OnlyAFewImagesDecodeAtOnce) {
  ResourceTable table;
  std::vector<DecodeSlot> running;
  for (unsigned i = 0; i < kMaxImageDecodesAtOnce; ++i) {
    auto slot = table.begin_decode();
    ASSERT_TRUE(slot.ok());
    running.push_back(std::move(*slot));
  }
  const auto refused = table.begin_decode();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "too many images are being decoded at once (at most 2); try again when one has finished");
  running.pop_back();
  EXPECT_TRUE(table.begin_decode().ok());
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

// --- image files -------------------------------------------------------------------------------

std::string image_file_error(const std::filesystem::path& path, const std::string& why) {
  return "failed to read the image file `" + path.string() + "`: " + why;
}

// A file is read up to the encoded-image limit and refused beyond it, unread; what is not a
// regular file is refused without being read, a link without being followed.
TEST(ImageFile, OnlyARegularFileWithinTheLimitIsRead) {
  opener_test::TempDir temp;
  const auto full = temp.path() / "full.png", over = temp.path() / "over.png";
  for (const auto& [path, size] : {std::pair{full, kMaxEncodedImageBytes}, std::pair{over, kMaxEncodedImageBytes + 1}}) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);  // sparse: no disk is used
    ::close(fd);
  }
  const auto read = read_image_file(full.string());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->size(), kMaxEncodedImageBytes);
  EXPECT_EQ(read_image_file(over.string()).error(), "the image data is larger than the limit of 64 MiB");

  const auto fifo = temp.path() / "fifo", link = temp.path() / "link.png", missing = temp.path() / "missing.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(full, link);
  const struct {
    std::filesystem::path path;
    std::string error;
  } refused[] = {
      {fifo, image_file_error(fifo, "not a regular file")},
      {link, image_file_error(link, "not a regular file")},
      {temp.path(), image_file_error(temp.path(), "not a regular file")},
      {missing, image_file_error(missing, "No such file or directory")},
  };
  for (const auto& c : refused) EXPECT_EQ(read_image_file(c.path.string()).error(), c.error) << c.path;
}

// The path changes between a regular file and a FIFO while it is read, over and over: a reader
// that looked at the path before opening it sooner or later opens the FIFO and waits there for
// a writer that never comes. Each read ends, with the file's bytes or the refusal.
TEST(ImageFile, APathSwappedForAFifoNeverHoldsTheReader) {
  opener_test::TempDir temp;
  const auto image = temp.path() / "image.png", regular = temp.path() / "regular", fifo = temp.path() / "fifo";
  { std::ofstream(regular) << "not really a PNG"; }
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const auto next = temp.path() / "next";
    for (bool fifo_next = true; !stop.load(); fifo_next = !fifo_next) {
      ::unlink(next.c_str());
      if (::link((fifo_next ? fifo : regular).c_str(), next.c_str()) == 0) ::rename(next.c_str(), image.c_str());
    }
  });
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  int read = 0, refused = 0;
  std::thread reader([&] {
    // Until the path has been found as either often enough, or the test gives up.
    for (int i = 0; (i < 20000 || read < 100 || refused < 100) && !stop.load(); ++i) {
      const auto bytes = read_image_file(image.string());
      if (bytes) ++read;
      else ++refused;
    }
    const std::lock_guard lock(mutex);
    done = true;
    ended.notify_all();
  });
  bool finished = false;
  {
    std::unique_lock lock(mutex);
    finished = ended.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
  }
  const bool in_time = finished;
  stop = true;
  swapper.join();
  // A reader held in the FIFO's open is let go by a writer, so that the test ends either way.
  while (!finished) {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    const std::lock_guard lock(mutex);
    finished = done;
  }
  reader.join();
  EXPECT_TRUE(in_time) << "a read was held in the open of a FIFO";
}

}  // namespace
}  // namespace quendal::shell
