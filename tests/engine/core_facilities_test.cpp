// The shell's core facilities from a real local page through the page API: images, menus,
// paths, monitors, web-view geometry and plugin listeners, each with its main paths and errors.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "bridge/errors.hpp"
#include "engine_fixture.hpp"
#include "gtk/facilities.hpp"
#include "gtk/sandbox.hpp"
#include "shell/image_decoder.hpp"

namespace quendal::engine_tests {
namespace {

using nlohmann::json;

// run_async hands back a rejected promise as an object with the one key "rejected"; this builds
// that object for comparison.
json rejected(const std::string& message) { return json{{"rejected", message}}; }

// A JS array literal of the bytes.
std::string js_bytes(const std::vector<std::uint8_t>& bytes) {
  // A byte vector becomes a JSON array of numbers, not a binary value, so dump() gives text such
  // as [137,80,78,71] that can be pasted into a script.
  return json(bytes).dump();
}

// Packs raw RGBA pixels into an image file of the given pixbuf type, such as "png". The rows must
// be tightly packed, width * height * 4 bytes in all. The pixbuf only borrows the pixels, as no
// destroy function is passed, so `rgba` has to outlive it; it is released before the return.
std::vector<std::uint8_t> encoded(const std::vector<std::uint8_t>& rgba, int width, int height, const char* type) {
  auto* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4,
                                          nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used in
  // a function that returns one. The encoder allocates the buffer, which is copied into the vector
  // and then released with g_free.
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr));
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// The CRC that PNG requires after each chunk, worked out bit by bit without a table: it starts
// from all ones and is inverted at the end.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1u) is a mask: all ones when the low bit is set, zero when it is not. The
    // polynomial is therefore mixed in only when a one is shifted out, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Appends the value with its highest byte first, the order PNG uses for lengths, sizes and
// checksums: 20000 is 0x4E20 and gives 00 00 4E 20.
void put_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Appends one chunk: length, four-letter type, data, checksum. `type` must have at least four
// characters, since exactly four are copied.
void put_chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
  put_u32(png, static_cast<std::uint32_t>(data.size()));
  // The checksum covers the type and the data but not the length, so the start is noted only after
  // the length is written. An empty chunk such as IEND is summed over its four type letters alone.
  const auto start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put_u32(png, crc32(png.data() + start, png.size() - start));
}

// A well-formed PNG whose header claims width × height pixels, with a few bytes of pixel data:
// the decoder learns the size when the first data chunk starts.
std::vector<std::uint8_t> png_claiming(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The header chunk comes to 13 bytes, two sizes of four bytes and five single bytes. Its
  // checksum is valid for any claimed size, so the decoder has no reason to reject the file before
  // it looks at the dimensions.
  std::vector<std::uint8_t> header;
  put_u32(header, width);
  put_u32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", {0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  put_chunk(png, "IEND", {});
  return png;
}

// A real JPEG whose frame header is made to claim width × height pixels.
std::vector<std::uint8_t> jpeg_claiming(std::vector<std::uint8_t> jpeg, std::uint16_t width, std::uint16_t height) {
  for (std::size_t at = 2; at + 9 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xff && jpeg[at + 1] == 0xc0) {
      jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[at + 6] = static_cast<std::uint8_t>(height);
      jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[at + 8] = static_cast<std::uint8_t>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no baseline frame header in the JPEG";
  return jpeg;
}

// The decoder's limits for one test, and the program's own again after it.
class DecoderLimitsForTest {
 public:
  explicit DecoderLimitsForTest(const shell::DecoderLimits& limits) { gtk::set_image_decoder_limits_for_tests(limits); }
  ~DecoderLimitsForTest() { gtk::set_image_decoder_limits_for_tests(shell::DecoderLimits{}); }
};

// Takes a snapshot of the direct children in their order. GTK allocates the list but not the
// widgets in it, so only the list is freed. The pointers are borrowed and must be fetched again
// once the container may have been rebuilt.
std::vector<GtkWidget*> children_of(GtkWidget* container) {
  std::vector<GtkWidget*> all;
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* l = list; l; l = l->next) all.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return all;
}

// The item of a menu shell whose label (mnemonic marks removed) is `text`.
GtkWidget* item_labelled(GtkWidget* shell, const std::string& text) {
  // Looks at direct items only, does not descend into submenus, and returns the first match or
  // null. An item for which no label is found counts as having empty text.
  for (GtkWidget* item : children_of(shell)) {
    if (!GTK_IS_MENU_ITEM(item)) continue;
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    if (!label) {
      // Items with an icon hold a box; their label is the box's last child.
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
      // back() needs a box with at least one child; the label is expected after the image.
      if (GTK_IS_BOX(child)) child = children_of(child).back();
      if (GTK_IS_LABEL(child)) label = gtk_label_get_label(GTK_LABEL(child));
    }
    std::string plain;
    for (const char* c = label ? label : ""; *c; ++c) {
      // Every underscore is dropped, so "_File" is found as "File". The text to look for must
      // therefore contain no underscore itself.
      if (*c != '_') plain += *c;
    }
    if (plain == text) return item;
  }
  return nullptr;
}

// Gives null when the item has no submenu. The item must not be null, so the tests check an
// uncertain lookup with ASSERT_NE first.
GtkWidget* submenu_of(GtkWidget* item) { return gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)); }

// Runs scripts in the starter page and then inspects the GTK widgets those scripts produced. The
// page side goes through invoke() and expect_table(), the native side through the widget
// accessors, and page_got() joins the two by waiting until a native event has reached a page
// handler.
class CoreFacilitiesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    load_uri("quendal://localhost/index.html");
  }

  // Both arguments are pasted into script text. `args` is any JavaScript expression, so unquoted
  // keys such as "{rid: 5}" work, while `command` sits between single quotes and must not contain
  // one. A refused command comes back as the value that rejected() builds.
  json invoke(const std::string& command, const std::string& args = "{}") {
    return run_async("return await window.__BRIDGE_INTERNALS__.invoke('" + command + "', " + args + ");");
  }

  // Runs each {script, expected} pair and reports the ones that differ.
  void expect_table(const std::vector<std::pair<std::string, json>>& cases) {
    // The rows run in order in one page, so a row may build on what an earlier one left on
    // `window`. EXPECT lets the remaining rows run after a mismatch.
    for (const auto& [script, expected] : cases) EXPECT_EQ(run_async(script), expected) << script;
  }

  // The web view's parent is the container that also takes the menu bar.
  GtkWidget* box() const { return gtk_widget_get_parent(GTK_WIDGET(view())); }
  GtkWidget* toplevel() const { return gtk_widget_get_toplevel(GTK_WIDGET(view())); }
  // Asked anew on each call and not kept, because setting another menu can replace the widget.
  GtkWidget* menu_bar() const { return application().facilities().menu_bar("main"); }

  bool page_got(const json& expected) {
    // Compares the whole of window.got on every poll. Handlers only append to that list, so an
    // expected value must name the earlier ids too, in order. The page must have set window.got
    // beforehand; the wait ends after five seconds.
    return pump_until([&] { return run_async("return window.got;") == expected; }, std::chrono::seconds(5));
  }
};

// Every command the authority grants to local pages has its handler now.
TEST_F(CoreFacilitiesTest, NoGrantedCommandIsMissing) {
  // The names leave out the "plugin:" prefix, which the loop adds.
  const char* commands[] = {
      "app|register_listener", "app|remove_listener", "image|new", "image|from_bytes", "image|from_path",
      "image|rgba", "image|size", "menu|new", "menu|create_default", "menu|append", "menu|prepend", "menu|insert",
      "menu|remove", "menu|remove_at", "menu|items", "menu|get", "menu|text", "menu|set_text", "menu|is_enabled",
      "menu|set_enabled", "menu|is_checked", "menu|set_checked", "menu|set_accelerator", "menu|set_icon",
      "menu|popup", "menu|set_as_app_menu", "menu|set_as_window_menu", "menu|set_as_windows_menu_for_nsapp",
      "menu|set_as_help_menu_for_nsapp", "path|resolve", "path|resolve_directory", "webview|webview_position",
      "webview|webview_size", "webview|internal_toggle_devtools", "window|available_monitors",
      "window|current_monitor", "window|primary_monitor", "window|monitor_from_point", "window|cursor_position",
      "window|activity_name", "window|scene_identifier", "resources|close"};
  for (const char* command : commands) {
    const std::string key = std::string("plugin:") + command;
    // Empty arguments are enough here: a handler that complains about a missing argument has been
    // reached, and that passes. Only the three answers below, which mean that no handler ran,
    // count as failures.
    const auto answer = invoke(key, "{}");
    EXPECT_NE(answer, rejected("Command " + key.substr(key.find('|') + 1) + " not found")) << key;
    EXPECT_NE(answer, rejected("Command " + key + " not allowed by ACL")) << key;
    // For "plugin:app|register_listener" the "|" is at index 10, so substr(7, 3) gives the plugin
    // name "app", and the text after the bar is the command name used in the first check.
    EXPECT_NE(answer, rejected(bridge::errors::plugin_not_found(key.substr(7, key.find('|') - 7)))) << key;
  }
}

TEST_F(CoreFacilitiesTest, Images) {
  const std::vector<std::uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,
                                            1, 2, 3, 4,     5, 6, 7, 8,     9, 10, 11, 12};
  const auto png = encoded(pixels, 3, 2, "png");
  const auto jpeg = encoded(std::vector<std::uint8_t>(4 * 8 * 8, 200), 8, 8, "jpeg");
  const auto ico = encoded(std::vector<std::uint8_t>(4 * 16 * 16, 90), 16, 16, "ico");
  const std::string icons = std::string(QUENDAL_SOURCE_DIR) + "/native/icons/";
  const std::string image = "window.__BRIDGE__.image.Image";
  // Resolves with the error text of `call`, or "no error".
  const auto failing = [](const std::string& call) {
    return "try { await " + call + "; return 'no error'; } catch (e) { return String(e); }";
  };
  expect_table({
      // PNG -> rgba -> size: the pixels come back exactly.
      {"const i = await " + image + ".fromBytes(" + js_bytes(png) + "); return [await i.size(), Array.from(await i.rgba())];",
       json::array({{{"width", 3}, {"height", 2}}, pixels})},
      {"const i = await " + image + ".new([1,2,3,4, 5,6,7,8], 2, 1); return [await i.size(), Array.from(await i.rgba())];",
       json::array({{{"width", 2}, {"height", 1}}, {1, 2, 3, 4, 5, 6, 7, 8}})},
      {"return await (await " + image + ".new(new Uint8Array(4), 1, 1)).size();", {{"width", 1}, {"height", 1}}},
      {"return await (await " + image + ".fromBytes(" + js_bytes(jpeg) + ")).size();", {{"width", 8}, {"height", 8}}},
      {"return await (await " + image + ".fromPath('" + icons + "32x32.png')).size();", {{"width", 32}, {"height", 32}}},
      {"return await (await " + image + ".fromBytes(" + js_bytes(ico) + ")).size();", {{"width", 16}, {"height", 16}}},
      // Closing frees the id; using it afterwards is an error, as is closing it again.
      {"const i = await " + image + ".new([0,0,0,0], 1, 1); await i.close();"
       "return [String(await i.size().catch(String)), String(await i.close().catch(String))]"
       ".map((text) => text === 'resource id ' + i.rid + ' not found');",
       {true, true}},
      {"const m = await window.__BRIDGE__.menu.Menu.new();"
       "return (await window.__BRIDGE_INTERNALS__.invoke('plugin:image|size', {rid: m.rid}).catch(String))"
       " === 'resource id ' + m.rid + ' is not an image';",
       true},
      {"return (await " + image + ".fromBytes([1,2,3,4]).catch(String)).startsWith('the image could not be decoded: ');",
       true},
  });

  const auto missing = icons + "missing.png";
  // A file one byte over the encoded-image limit, sparse: refused from its size, unread.
  const auto oversized =
      std::filesystem::temp_directory_path() / ("quendal-oversized-" + std::to_string(getpid()) + ".png");
  std::ofstream(oversized).close();
  std::filesystem::resize_file(oversized, (64ull << 20) + 1);
  const std::string invoke = "window.__BRIDGE_INTERNALS__.invoke(";
  const std::string too_large = " pixels is larger than the limit of 16384 pixels a side and 256 MiB of pixels";
  expect_table({
      {failing(image + ".new([1,2,3], 1, 1)"), "the RGBA data is 3 bytes long, but an image of 1 × 1 pixels needs 4"},
      {failing(image + ".new([], 0, 1)"), "an image of 0 × 1 pixels has no pixels"},
      {failing(image + ".new([], 20000, 1)"), "an image of 20000 × 1" + too_large},
      {failing(image + ".new([], -1, 1)"), "invalid args `width` for command `new`: invalid value: integer `-1`, expected u32"},
      {failing(image + ".new('pixels', 1, 1)"),
       "invalid args `rgba` for command `new`: invalid type: string \"pixels\", expected a sequence"},
      {failing(image + ".new([300,0,0,0], 1, 1)"),
       "invalid args `rgba` for command `new`: invalid value: integer `300`, expected u8"},
      // A header claiming a huge image is refused before its pixels are allocated.
      {failing(image + ".fromBytes(" + js_bytes(png_claiming(20000, 20000)) + ")"), "an image of 20000 × 20000" + too_large},
      {failing(image + ".fromPath('" + missing + "')"),
       "failed to read the image file `" + missing + "`: No such file or directory"},
      {failing(image + ".fromPath('" + icons + "')"), "failed to read the image file `" + icons + "`: not a regular file"},
      {failing(image + ".fromPath('" + oversized.string() + "')"), "the image data is larger than the limit of 64 MiB"},
      {failing(image + ".fromPath(5)"),
       "invalid args `path` for command `from_path`: invalid type: integer `5`, expected a string"},
      {failing(invoke + "'plugin:image|rgba', {rid: 4000000})"), "resource id 4000000 not found"},
      {failing(invoke + "'plugin:image|size', {})"), "invalid args `rid` for command `size`: command size missing required key rid"},
      {failing(invoke + "'plugin:resources|close', {rid: 'x'})"),
       "invalid args `rid` for command `close`: invalid type: string \"x\", expected u32"},
  });
  std::filesystem::remove(oversized);
}

// A menu bar built by the page, packed above the web view, whose items reach the page's handlers
// by click and by accelerator.
TEST_F(CoreFacilitiesTest, WindowMenuBar) {
  // The check item, the submenu and the bar are stored on `window` because later scripts use them
  // again. The "hello" item stays a local constant, yet its action must still fire after the
  // script has ended. Each action pushes the item's id, so window.got records clicks in order.
  const auto built = run_async(R"(
    const { Menu, Submenu, MenuItem, CheckMenuItem } = window.__BRIDGE__.menu;
    window.got = [];
    const record = (id) => window.got.push(id);
    const hello = await MenuItem.new({ id: 'hello', text: '&Hello', accelerator: 'Ctrl+Shift+H', action: record });
    window.bold = await CheckMenuItem.new({ id: 'bold', text: 'Bold', checked: false, action: record });
    window.file = await Submenu.new({ text: '&File', items: [hello, window.bold, { item: 'Separator' },
                                                             { id: 'inline', text: 'Inline', action: record }] });
    window.bar = await Menu.new({ items: [window.file] });
    return await window.bar.setAsWindowMenu();
  )");
  // setAsWindowMenu() resolves with the menu it replaced; null here means the window had none.
  ASSERT_EQ(built, json());

  // The window's box holds the menu bar first, then the web view.
  ASSERT_NE(menu_bar(), nullptr);
  const auto packed = children_of(box());
  ASSERT_GE(packed.size(), 2u);
  EXPECT_TRUE(GTK_IS_MENU_BAR(packed[0]));
  EXPECT_EQ(packed[0], menu_bar());
  EXPECT_EQ(packed[1], GTK_WIDGET(view()));
  // GTK gives the new bar its space in the main loop, so the loop runs for a moment before the
  // page asks for the web view's position. A y above zero then shows that the bar has pushed the
  // view down.
  pump_for(std::chrono::milliseconds(100));
  EXPECT_EQ(run_async("return (await window.__BRIDGE__.webview.getCurrentWebview().position()).y > 0;"), true);

  // The page wrote "&File"; the lookup works on the text without its mnemonic mark.
  GtkWidget* file = item_labelled(menu_bar(), "File");
  ASSERT_NE(file, nullptr);
  GtkWidget* file_menu = submenu_of(file);
  // The four children are Hello, Bold, the separator and Inline, which puts the separator at index
  // 2.
  ASSERT_EQ(children_of(file_menu).size(), 4u);
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(children_of(file_menu)[2]));

  // Activating the item emits its signal directly, so the menu does not have to be opened on
  // screen first.
  gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled(file_menu, "Hello")));
  EXPECT_TRUE(page_got({"hello"}));
  gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled(file_menu, "Inline")));
  EXPECT_TRUE(page_got({"hello", "inline"}));

  // A check item toggles, then reports.
  GtkWidget* bold = item_labelled(file_menu, "Bold");
  // Activating a check item flips it, so an item created unchecked must now read as checked both
  // in the page and in GTK.
  gtk_menu_item_activate(GTK_MENU_ITEM(bold));
  EXPECT_TRUE(page_got({"hello", "inline", "bold"}));
  EXPECT_EQ(run_async("return await window.bold.isChecked();"), true);
  // The bar is walked again from the top after a short pump, not through `bold`, because a redraw
  // of the menu may have replaced the widgets.
  pump_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item_labelled(submenu_of(item_labelled(menu_bar(), "File")), "Bold"))));

  // The accelerator fires from a key press on the window.
  press_key(toplevel(), GDK_KEY_h, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  EXPECT_TRUE(page_got({"hello", "inline", "bold", "hello"}));

  // Changes from the page redraw the bar.
  expect_table({
      {"const items = await window.bar.items(); return [items.length, items[0] instanceof window.__BRIDGE__.menu.Submenu, items[0].rid === window.file.rid];",
       {1, true, true}},
      {"const inline = await window.bar.get('inline'); await inline.setText('Renamed'); await inline.setEnabled(false);"
       "return [inline.id, await inline.text(), await inline.isEnabled()];",
       {"inline", "Renamed", false}},
      {"await window.bold.setChecked(false); return await window.bold.isChecked();", false},
      {"const removed = await window.file.removeAt(0); await window.file.insert(removed, 1);"
       "return (await window.file.items()).map((i) => i.id).slice(0, 2);",
       {"bold", "hello"}},
      {"return await (await window.bar.get('nothing'));", nullptr},
      {"return (await window.__BRIDGE__.menu.Menu.new().then((m) => m.setAsWindowMenu())).rid === window.bar.rid;", true},
      {"return await window.bar.setAsWindowMenu().then((previous) => previous !== null);", true},
  });
  // The table above changed the menu and put an empty one in place for a moment before setting
  // window.bar again, so the old widget pointers are no longer used. By now removeAt(0) and
  // insert(removed, 1) have turned Hello, Bold, separator, Inline into Bold, Hello, separator,
  // Inline, and Inline is renamed and disabled.
  file_menu = submenu_of(item_labelled(menu_bar(), "File"));
  GtkWidget* renamed = item_labelled(file_menu, "Renamed");
  ASSERT_NE(renamed, nullptr);
  EXPECT_FALSE(gtk_widget_get_sensitive(renamed));
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item_labelled(file_menu, "Bold"))));

  // An icon item draws its image; the app menu becomes the bar of every window.
  ASSERT_EQ(run_async(R"(
    const { Menu, Submenu, IconMenuItem } = window.__BRIDGE__.menu;
    const icon = await window.__BRIDGE__.image.Image.new(new Array(4 * 4 * 4).fill(200), 4, 4);
    const item = await IconMenuItem.new({ id: 'pic', text: 'Picture', icon });
    await item.setIcon(icon);
    const app = await Menu.new({ items: [await Submenu.new({ text: 'App', items: [item] })] });
    return await app.setAsAppMenu();
  )"), json());
  // The script gave the application a menu and named no window, yet the "main" window's own bar
  // must now show it in place of File.
  GtkWidget* app = item_labelled(menu_bar(), "App");
  ASSERT_NE(app, nullptr);
  GtkWidget* picture = item_labelled(submenu_of(app), "Picture");
  ASSERT_NE(picture, nullptr);
  // An icon item holds a box with the image first and the label last, the layout item_labelled()
  // relies on to find "Picture".
  EXPECT_TRUE(GTK_IS_IMAGE(children_of(gtk_bin_get_child(GTK_BIN(picture))).front()));

  // A new document drops the old one's resources; its ids are unknown afterwards.
  const auto rid = run_async("return window.bar.rid;");
  // The id was read before this load because window.bar disappears with the old document. It is
  // pasted as number text into both the call and the expected message.
  load_uri("quendal://localhost/index.html");
  EXPECT_EQ(invoke("plugin:menu|items", "{rid: " + rid.dump() + ", kind: 'Menu'}"),
            rejected("resource id " + rid.dump() + " not found"));
}

TEST_F(CoreFacilitiesTest, PopupAndPredefinedItemsActOnTheWebView) {
  // The menu is held only by a local constant, so the popup and its action must stay alive after
  // the script returns.
  ASSERT_EQ(run_async(R"(
    const { Menu } = window.__BRIDGE__.menu;
    window.got = [];
    const context = await Menu.new({ items: [{ id: 'context', text: 'Context', action: (id) => window.got.push(id) }] });
    await context.popup(new window.__BRIDGE__.dpi.LogicalPosition(20, 30));
    return true;
  )"), true);
  GtkWidget* popup = application().facilities().popup("main");
  ASSERT_NE(popup, nullptr);
  // The popup may exist before it is shown, so the test waits until it is mapped before activating
  // an item.
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(popup); }, std::chrono::seconds(5)));
  gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled(popup, "Context")));
  EXPECT_TRUE(page_got({"context"}));
  // An open GTK menu grabs the input, so it is closed before the editing part below needs the
  // focused field.
  gtk_menu_popdown(GTK_MENU(popup));

  // The default menu's Edit items run the engine's editing commands on the focused field.
  ASSERT_EQ(run_async(R"(
    const input = document.querySelector('#greet-input');
    input.value = 'clipboard text';
    input.focus();
    const menu = await window.__BRIDGE__.menu.Menu.default();
    await menu.setAsWindowMenu();
    return (await menu.items()).length;
  )"), 5);
  // These labels are read raw, with their mnemonic underscores, and so also check which letter of
  // each title is marked.
  std::vector<std::string> titles;
  for (GtkWidget* item : children_of(menu_bar())) titles.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
  EXPECT_EQ(titles, (std::vector<std::string>{"_File", "_Edit", "_View", "_Window", "_Help"}));
  GtkWidget* edit = submenu_of(item_labelled(menu_bar(), "Edit"));
  // Reads the field afresh on each call, since the editing commands take effect in the page some
  // time after the item is activated.
  const auto value = [&] { return run_async("return document.querySelector('#greet-input').value;"); };
  gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled(edit, "Select All")));
  gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled(edit, "Cut")));
  // The empty field must be seen before Paste is sent. Otherwise the text found at the end could
  // be the original that was never cut, instead of text that went through the clipboard.
  EXPECT_TRUE(pump_until([&] { return value() == ""; }, std::chrono::seconds(5))) << value();
  gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled(edit, "Paste")));
  EXPECT_TRUE(pump_until([&] { return value() == "clipboard text"; }, std::chrono::seconds(5))) << value();
}

TEST_F(CoreFacilitiesTest, MenuErrors) {
  // The three objects stay on `window` for all rows. The attempts to add items below are refused,
  // which keeps window.menu empty, and the row about position 5 depends on that with its "0
  // items".
  ASSERT_EQ(run_async(R"(
    const { Menu, Submenu, MenuItem } = window.__BRIDGE__.menu;
    window.menu = await Menu.new();
    window.sub = await Submenu.new({ text: 'Sub' });
    window.item = await MenuItem.new({ text: 'Item' });
    return true;
  )"), true);
  const auto failing = [](const std::string& call) {
    return "try { await " + call + "; return 'no error'; } catch (e) { return String(e); }";
  };
  // Direct calls let a row send a kind, an item list or a missing handler that the page's menu
  // classes would not produce by themselves.
  const std::string invoke = "window.__BRIDGE_INTERNALS__.invoke(";
  // The refusals come at three levels: an operation the kind does not support, an argument of the
  // wrong shape, and an id that is unknown or belongs to another kind. The two NSApp calls are
  // expected to succeed here and so give "no error".
  expect_table({
      {failing("window.menu.text()"), "a Menu has no text"},
      {failing("window.item.isChecked()"), "a MenuItem has no checked state"},
      {failing("window.item.setIcon(null)"), "a MenuItem has no icon"},
      {failing("window.sub.setAccelerator('Ctrl+S')"), "a Submenu has no accelerator"},
      {failing("window.item.setAccelerator('Ctrl+Banana')"), "invalid accelerator `Ctrl+Banana`: unknown key `Banana`"},
      {failing("window.item.setEnabled('yes')"),
       "invalid args `enabled` for command `set_enabled`: invalid type: string \"yes\", expected a boolean"},
      {failing(invoke + "'plugin:menu|append', {rid: window.item.rid, kind: 'MenuItem', items: []})"),
       "a MenuItem holds no items"},
      {failing(invoke + "'plugin:menu|popup', {rid: window.item.rid, kind: 'MenuItem'})"), "a MenuItem holds no items"},
      {failing(invoke + "'plugin:menu|popup', {rid: window.menu.rid, kind: 'Menu', at: {Somewhere: {x: 1}}})"),
       "invalid args `at` for command `popup`: expected {Logical: {x, y}} or {Physical: {x, y}}"},
      {failing("window.menu.insert(window.item, 5)"), "position 5 is past the end of a menu of 0 items"},
      {failing("window.sub.append(window.menu)"), "a Menu cannot be an item of another menu; use a Submenu"},
      {failing("window.sub.append(window.sub)"), "a submenu cannot be an item of itself or of one of its own submenus"},
      {failing("window.menu.remove(window.item)"), "the item is not in this menu"},
      {failing("window.sub.setAsWindowsMenuForNSApp()"), "no error"},
      {failing("window.sub.setAsHelpMenuForNSApp()"), "no error"},
      {failing("window.menu.setAsWindowMenu({label: 'nowhere'})"), "window not found"},
      {"return (await " + invoke + "'plugin:menu|text', {rid: window.item.rid, kind: 'Check'}).catch(String))"
       " === 'resource id ' + window.item.rid + ' is not a Check';",
       true},
      {"return (await window.sub.setAsWindowMenu().catch(String)) === 'resource id ' + window.sub.rid + ' is not a Menu';",
       true},
      {failing(invoke + "'plugin:menu|append', {rid: window.menu.rid, kind: 'Menu', items: [[4000000, 'MenuItem']]})"),
       "resource id 4000000 not found"},
      {failing(invoke + "'plugin:menu|append', {rid: window.menu.rid, kind: 'Menu', items: [{text: 'x'}]})"),
       "invalid args `items` for command `append`: expected a menu item as [rid, kind]"},
      {failing("window.__BRIDGE__.menu.PredefinedMenuItem.new({ item: 'Teleport' })"), "unknown predefined menu item `Teleport`"},
      {failing(invoke + "'plugin:menu|new', {kind: 'Nope', handler: '__CHANNEL__:1'})"),
       "invalid args `kind` for command `new`: unknown variant `Nope`, expected one of `Menu`, `Submenu`, `MenuItem`, "
       "`Check`, `Icon`, `Predefined`"},
      {failing(invoke + "'plugin:menu|new', {kind: 'MenuItem'})"),
       "invalid args `handler` for command `new`: command new missing required key handler"},
  });
}

// What one page could once turn into minutes of the main thread or gigabytes: shared submenus
// that double at every level (grown below a menu already in place), a chain of nested menus,
// a small SVG that draws itself a million times. Each is refused with its reason, and an SVG
// of ordinary shape still decodes through the real decoder.
TEST_F(CoreFacilitiesTest, PagesCannotMakeMenusOrImagesUnbounded) {
  // A script fragment, not a value: it encodes a variable named `svg`, which each row using it has
  // to declare first.
  const std::string svg_bytes = "Array.from(new TextEncoder().encode(svg))";
  // In the first row each level holds the next one twice, so the shown items number 1, 3, 7 and so
  // on: 8191 after twelve appends and 16383 after the thirteenth, which passes 10000 well before
  // the nesting limit. The second row has one item per level, so only the depth of 32 can stop it.
  // In the SVG, six groups of ten references each come to 10^6 drawn rectangles, against a limit
  // of 20000.
  expect_table({
      {R"(const { Menu, Submenu } = window.__BRIDGE__.menu;
          const menu = await Menu.new(); let last = await Submenu.new({ text: 'level' }); await menu.append(last);
          try {
            for (let i = 0; i < 40; i++) { const next = await Submenu.new({ text: 'level' }); await last.append([next, next]); last = next; }
            return 'no error';
          } catch (e) { return String(e); })",
       "a menu can hold at most 10000 items, each item of a submenu counted every time the submenu is shown"},
      {R"(const { Menu, Submenu } = window.__BRIDGE__.menu;
          let inner = await Submenu.new({ text: 'deep' });
          try {
            for (let i = 0; i < 40; i++) inner = await Submenu.new({ text: 'deep', items: [inner] });
            return 'no error';
          } catch (e) { return String(e); })",
       "menus can be nested at most 32 levels deep"},
      {"try { await window.__BRIDGE__.menu.MenuItem.new({ text: 'Save', accelerator: 'Ctrl+S+' }); return 'no error'; }"
       " catch (e) { return String(e); }",
       "invalid accelerator `Ctrl+S+`: nothing after the last `+`"},
      {"let svg = '<svg xmlns=\"http://www.w3.org/2000/svg\"><defs><rect id=\"g0\" width=\"1\" height=\"1\"/>';"
       "for (let i = 1; i <= 6; i++) svg += `<g id=\"g${i}\">` + `<use href=\"#g${i - 1}\"/>`.repeat(10) + '</g>';"
       "svg += '</defs><use href=\"#g6\"/></svg>';"
       "try { await window.__BRIDGE__.image.Image.fromBytes(" + svg_bytes + "); return 'no error'; }"
       " catch (e) { return String(e); }",
       "the SVG image is refused: it draws more than 20000 elements, counted through its references"},
      {"const svg = '<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"12\"><rect width=\"16\" height=\"12\"/></svg>';"
       "const image = await window.__BRIDGE__.image.Image.fromBytes(" + svg_bytes + "); return await image.size();",
       json{{"width", 16}, {"height", 12}}},
  });
}

// One menu call costs the main thread what it changes, not what the window shows. Each step
// is timed around its facility calls and held to a bound far above its cost here (tens of
// milliseconds) and far below a redraw of the whole window menu per call (seconds): appends to
// a menu beside a 3,000-item window menu, icon items sharing one 8192² image, and the largest
// menu a page may set as the window menu, the worst a single call can draw.
TEST_F(CoreFacilitiesTest, MenuCallsCostWhatTheyChange) {
  using namespace std::chrono;
  constexpr auto kBound = milliseconds(2000);
  const auto timed = [&](const char* step, const std::string& script) {
    const auto start = steady_clock::now();
    const auto result = run_async(script, seconds(120));
    const auto took = duration_cast<milliseconds>(steady_clock::now() - start);
    EXPECT_EQ(result, json(true)) << step;
    std::cout << "[ timing   ] " << step << ": " << took.count() << " ms" << std::endl;
    return took;
  };

  // A small menu beside 3,000 drawings of one item in the bar.
  ASSERT_EQ(run_async(R"(
    const { Menu, Submenu, MenuItem } = window.__BRIDGE__.menu;
    window.shared = await Submenu.new({ text: 'Shared', items: Array.from({ length: 100 }, (_, i) => ({ text: 'Item ' + i })) });
    window.other = await Submenu.new({ text: 'Other' });
    window.fresh = await Promise.all(Array.from({ length: 11 }, (_, i) => MenuItem.new({ text: 'New ' + i })));
    window.big = await Menu.new({ items: [window.other, ...Array(3000).fill(window.fresh[9])] });
    return true;
  )"), json(true));
  timed("3,001 bar items set as the window menu", "await window.big.setAsWindowMenu(); return true;");
  GtkWidget* first_shared = children_of(menu_bar()).back();
  EXPECT_LT(timed("10 appends beside them", "for (const item of window.fresh.slice(0, 10)) await window.other.append(item); return true;"),
            kBound);
  // Only the menu that changed was drawn again.
  EXPECT_EQ(children_of(menu_bar()).back(), first_shared);
  EXPECT_EQ(children_of(submenu_of(item_labelled(menu_bar(), "Other"))).size(), 10u);

  const auto png = std::filesystem::temp_directory_path() / ("quendal-large-icon-" + std::to_string(getpid()) + ".png");
  {
    auto* large = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 8192, 8192);
    gdk_pixbuf_fill(large, 0x3366ccff);
    ASSERT_TRUE(gdk_pixbuf_save(large, png.c_str(), "png", nullptr, "compression", "1", nullptr));
    g_object_unref(large);
  }
  ASSERT_EQ(run_async(R"(
    const { Menu, Submenu, IconMenuItem } = window.__BRIDGE__.menu;
    const icon = await window.__BRIDGE__.image.Image.fromPath()" + json(png.string()).dump() + R"();
    const items = await Promise.all(Array.from({ length: 20 }, (_, i) => IconMenuItem.new({ text: 'Icon ' + i, icon })));
    window.aside = await Submenu.new({ text: 'Aside' });
    window.icons = await Menu.new({ items: [await Submenu.new({ text: 'Icons', items }), window.aside] });
    return true;
  )", seconds(60)), json(true));
  std::filesystem::remove(png);
  EXPECT_LT(timed("20 icon items of one 8192² image set as the window menu",
                  "await window.icons.setAsWindowMenu(); return true;"),
            kBound);
  EXPECT_LT(timed("an unrelated append", "await window.aside.append(window.fresh[0]); return true;"), kBound);
  GtkWidget* icon = children_of(gtk_bin_get_child(GTK_BIN(item_labelled(submenu_of(item_labelled(menu_bar(), "Icons")), "Icon 7")))).front();
  GdkPixbuf* drawn = gtk_image_get_pixbuf(GTK_IMAGE(icon));
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(drawn), 16);
  EXPECT_EQ(gdk_pixbuf_get_pixels(drawn)[2], 0xcc);

  // The worst one call can draw: a bar of 9,999 items, just inside the cap, where the toolkit
  // restyles every shown item for each one that joins; an append to that bar draws one item.
  ASSERT_EQ(run_async("window.largest = await window.__BRIDGE__.menu.Menu.new({ items: Array(9999).fill(window.fresh[10]) });"
                      " return true;"),
            json(true));
  EXPECT_LT(timed("9,999 bar items set as the window menu", "await window.largest.setAsWindowMenu(); return true;"),
            seconds(30));
  EXPECT_LT(timed("an append to that bar", "await window.largest.removeAt(0); await window.largest.append(window.fresh[0]); return true;"),
            seconds(30));
  EXPECT_EQ(children_of(menu_bar()).size(), 9999u);
  EXPECT_LT(timed("the same menu opened as a popup",
                  "await window.largest.popup(new window.__BRIDGE__.dpi.LogicalPosition(20, 30)); return true;"),
            seconds(30));
  GtkWidget* popup = application().facilities().popup("main");
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(popup); }, seconds(30)));
  gtk_menu_popdown(GTK_MENU(popup));
}

TEST_F(CoreFacilitiesTest, BaseDirectoriesAndResolve) {
  // The variables go back to their values when the test ends, whatever it finds.
  struct SavedEnvironment {
    // The optional keeps an unset variable apart from one set to an empty text, so that the first
    // is unset again and the second restored.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    SavedEnvironment() {
      for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const char* value = getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      }
    }
    // The destructor also runs when the test leaves early. `restore` has to be constructed before
    // the first setenv below, or it would save the test's own values.
    ~SavedEnvironment() {
      for (const auto& [name, value] : saved) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
  } restore;
  const auto root = std::filesystem::temp_directory_path() / "quendal-dirs";
  std::filesystem::create_directories(root / "config");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // page asks. It names only the music directory, which is why downloadDir() is expected to fail
  // below, and $HOME in it must expand to the test's home.
  std::ofstream(root / "config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Sounds\"\n";
  // The page is already loaded at this point, so the expected paths hold only if the variables are
  // read at each call and not once at start-up.
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  const std::string r = root.string();
  // This variable is read and not replaced, so it must already be set: a std::string cannot be
  // built from a null pointer.
  const std::string data = getenv("XDG_DATA_HOME");
  const std::string path = "window.__BRIDGE__.path";
  // Resources are expected next to the running executable, which here is the test binary itself.
  const std::string exe_dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  const std::string cwd = std::filesystem::current_path().string();
  // The resolve rows show the path rules: 'a', '../b' and 'c/' join to a/../b/c/ and come out as
  // b/c below the working directory, without the trailing slash, while a path that begins with
  // '/etc' ignores the working directory. The resolved directories need not exist; most of those
  // named here are never created.
  expect_table({
      {"return await " + path + ".audioDir();", r + "/home/Sounds"},
      {"return await " + path + ".configDir();", r + "/config"},
      {"return await " + path + ".appConfigDir();", r + "/config/com.quendal.erp"},
      {"return await " + path + ".appCacheDir();", r + "/cache/com.quendal.erp"},
      {"return await " + path + ".appDataDir();", data + "/com.quendal.erp"},
      {"return await " + path + ".appLogDir();", data + "/com.quendal.erp/logs"},
      {"return await " + path + ".homeDir();", r + "/home"},
      {"return await " + path + ".runtimeDir();", r + "/run"},
      {"return await " + path + ".executableDir();", r + "/home/.local/bin"},
      {"return await " + path + ".fontDir();", data + "/fonts"},
      {"return await " + path + ".resolveResource('icons/x.png');", exe_dir + "/icons/x.png"},
      {"return await " + path + ".resolve('a', '../b', 'c/');", cwd + "/b/c"},
      {"return await " + path + ".resolve('/etc', 'hosts');", "/etc/hosts"},
      {"return await " + path + ".downloadDir().catch(String);", "the Download directory is not set on this desktop"},
      {"return await window.__BRIDGE_INTERNALS__.invoke('plugin:path|resolve_directory', {directory: 40}).catch(String);",
       "unknown base directory 40"},
      {"return await window.__BRIDGE_INTERNALS__.invoke('plugin:path|resolve_directory', {directory: 'Home'}).catch(String);",
       "invalid args `directory` for command `resolve_directory`: invalid type: string \"Home\", expected u32"},
      {"return await " + path + ".resolve(1).catch(String);",
       "invalid args `paths` for command `resolve`: invalid type: integer `1`, expected path string"},
  });
  // The same call succeeded in the table above, so this shows that an unset variable gives an
  // error and not an earlier or invented path.
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(run_async("return await " + path + ".runtimeDir().catch(String);"),
            "the Runtime directory is not set on this desktop");
  // Removed only after the last script, since the page's lookups read the configuration file below
  // it.
  std::filesystem::remove_all(root);
}

TEST_F(CoreFacilitiesTest, MonitorsPointerWebViewAndListeners) {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gdk_device_warp(pointer, gdk_display_get_default_screen(display), 5, 7);
  // The warp is only a request to the display server. The sync waits until the server has handled
  // it, so that cursorPosition() does not see the old place.
  gdk_display_sync(display);
  // The primary, current and point lookups below are all compared with this first monitor's size,
  // so the window and the point (1, 1) must be on it or on one of equal size.
  GdkMonitor* first = gdk_display_get_monitor(display, 0);
  GdkRectangle geometry;
  gdk_monitor_get_geometry(first, &geometry);
  const int scale = gdk_monitor_get_scale_factor(first);
  // GDK reports geometry in application pixels while the page is given device pixels, so a monitor
  // of 800 × 600 at scale 2 is expected as 1600 × 1200. The pointer and web-view rows are scaled
  // in the same way.
  const json size = {{"width", geometry.width * scale}, {"height", geometry.height * scale}};

  const std::string win = "window.__BRIDGE__.window";
  const std::string current = win + ".getCurrentWindow()";
  const std::string webview = "window.__BRIDGE__.webview.getCurrentWebview()";
  GtkAllocation allocation;
  // Read before the table runs, as the expected web-view size. No menu is set in this test, so the
  // view starts at (0, 0), unlike under a menu bar.
  gtk_widget_get_allocation(GTK_WIDGET(view()), &allocation);
  // A point outside every monitor gives null and is not an error, whereas a point of the wrong
  // type is refused. The first row also sorts the monitor's keys, so a field that is added or
  // missing is noticed.
  expect_table({
      {"const all = await " + win + ".availableMonitors(); return [all.length, all[0].size, all[0].scaleFactor, "
       "Object.keys(all[0]).sort()];",
       json::array({gdk_display_get_n_monitors(display), size, scale,
                    {"name", "position", "scaleFactor", "size", "workArea"}})},
      {"return (await " + win + ".primaryMonitor()).size;", size},
      {"return (await " + current + ".currentMonitor()).size;", size},
      {"return (await " + win + ".monitorFromPoint(1, 1)).size;", size},
      {"return await " + win + ".monitorFromPoint(-100000, -100000);", nullptr},
      {"return await " + win + ".monitorFromPoint('left', 1).catch(String);",
       "invalid args `x` for command `monitor_from_point`: invalid type: string \"left\", expected f64"},
      {"return await " + win + ".cursorPosition();", {{"x", 5 * scale}, {"y", 7 * scale}}},
      {"return await " + current + ".activityName().catch(String);", "`activity_name` is not supported on this platform"},
      {"return await " + current + ".sceneIdentifier().catch(String);", "`scene_identifier` is not supported on this platform"},
      {"return await " + webview + ".position();", {{"x", 0}, {"y", 0}}},
      {"return await " + webview + ".size();",
       {{"width", allocation.width * scale}, {"height", allocation.height * scale}}},
      {"return await " + webview + ".toggleDevtools();", nullptr},
      {"const l = await window.__BRIDGE__.core.addPluginListener('app', 'opened', () => {});"
       "return [l.plugin, l.event, await l.unregister()];",
       {"app", "opened", nullptr}},
      {"return await window.__BRIDGE_INTERNALS__.invoke('plugin:app|register_listener', {event: 'x'}).catch(String);",
       "invalid args `handler` for command `register_listener`: command register_listener missing required key handler"},
  });
  // Developer extras are off: toggling opened no inspector.
  EXPECT_EQ(webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view())), nullptr);
}

}  // namespace
}  // namespace quendal::engine_tests

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;

// The helper itself, run as the client runs it (confined like the web content), with a memory
// limit far below what the claimed sizes need: a refusal that names the size shows that it came
// from the header, before the pixels were allocated. Ordinary images still decode.
TEST(ImageDecoderHelper, RefusesFromTheHeaderWithinItsMemoryAndDecodesOrdinaryImages) {
  std::error_code error;
  const std::string helper = (std::filesystem::read_symlink("/proc/self/exe", error).parent_path() /
                              std::string(shell::kImageDecoderFromExecutableDirectory))
                                 .lexically_normal()
                                 .string();
  const shell::DecoderLimits small{10s, 60s, 48ull << 20};
  const shell::DecodeBudget empty{0, shell::kMaxHeldImageBytes};
  const shell::DecodeBudget mostly_held{300ull << 20, shell::kMaxHeldImageBytes};
  const auto jpeg = encoded(std::vector<std::uint8_t>(4 * 8 * 8, 200), 8, 8, "jpeg");
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"3\"><rect width=\"4\" height=\"3\" fill=\"#0f0\"/></svg>";
  const std::string too_large = " pixels is larger than the limit of 16384 pixels a side and 256 MiB of pixels";
  const struct {
    std::vector<std::uint8_t> bytes;
    shell::DecodeBudget budget;
    std::string outcome;  // the refusal, or "W × H"
  } cases[] = {
      {png_claiming(20000, 20000), empty, "an image of 20000 × 20000" + too_large},
      {png_claiming(16384, 16384), empty, "an image of 16384 × 16384" + too_large},
      {jpeg_claiming(jpeg, 20000, 20000), empty, "an image of 20000 × 20000" + too_large},
      {png_claiming(8192, 8192), mostly_held,
       "an image of 268435456 bytes of pixels does not fit: this web view holds 314572800 bytes of images, and the "
       "limit is 512 MiB; close some first"},
      {encoded(std::vector<std::uint8_t>(4 * 5 * 7, 9), 5, 7, "png"), mostly_held, "5 × 7"},
      {jpeg, empty, "8 × 8"},
      {std::vector<std::uint8_t>(svg.begin(), svg.end()), empty, "4 × 3"},
  };
  for (const auto& test : cases) {
    const auto image = shell::run_image_decoder(shell::decoder_command(helper, gtk::web_content_confined(), test.budget),
                                                test.bytes, small);
    EXPECT_EQ(image ? std::to_string(image->width) + " × " + std::to_string(image->height) : image.error(), test.outcome);
  }
}

class ImageDecodeEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    load_uri("quendal://localhost/index.html");
  }
};

// An SVG of a hundred blurs over a large image costs minutes of every core. Its decode is killed
// at the processor-time limit and refused with that reason, while a small image asked for after
// it decodes meanwhile, and the page goes on answering.
TEST_F(ImageDecodeEngineTest, ADecodePastItsTimeIsKilledWhileAnotherDecodes) {
  // The renderer draws its filters on several cores at once (about four here): six seconds of
  // processor time keep it running for more than a second, long beside the small image's decode.
  const auto cpu = 6s;
  const shell::DecoderLimits limits{cpu, 120s, shell::DecoderLimits{}.memory_bytes};
  DecoderLimitsForTest shortened(limits);
  const auto small = encoded(std::vector<std::uint8_t>(4 * 3 * 2, 50), 3, 2, "png");
  const auto result = run_async(
      "const Image = window.__BRIDGE__.image.Image;"
      "let svg = '<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4096\" height=\"4096\">"
      "<filter id=\"b\"><feGaussianBlur stdDeviation=\"400\"/></filter>';"
      "svg += '<rect width=\"4096\" height=\"4096\" fill=\"red\" filter=\"url(#b)\"/>'.repeat(100) + '</svg>';"
      "const started = performance.now(); let settled = false;"
      "const blurs = Image.fromBytes(Array.from(new TextEncoder().encode(svg)))"
      "  .then(() => 'decoded', String).finally(() => { settled = true; });"
      "const other = await Image.fromBytes(" + js_bytes(small) + ");"
      "const meanwhile = !settled; const size = await other.size();"
      "return [meanwhile, size, await blurs, performance.now() - started];",
      120s);
  ASSERT_TRUE(result.is_array()) << result.dump();
  EXPECT_EQ(result[0], true) << "the small image waited for the SVG";
  EXPECT_EQ(result[1], (json{{"width", 3}, {"height", 2}}));
  EXPECT_EQ(result[2], shell::decode_errors::too_much_processor_time(cpu));
  // The processor-time limit ends it long before the wall limit, however loaded the machine.
  EXPECT_LT(result[3].get<double>(), 60'000.0);
  // The decode places are free again: an image decodes at once.
  EXPECT_EQ(run_async("return await (await window.__BRIDGE__.image.Image.fromBytes(" + js_bytes(small) + ")).size();"),
            (json{{"width", 3}, {"height", 2}}));
}

// A page-side function `blurs(n)`: the bytes of an SVG of `n` large blurs, each of which costs
// seconds of processor time; a hundred run past any processor-time limit of these tests.
constexpr const char* kBlurs =
    "const blurs = (n) => Array.from(new TextEncoder().encode("
    "'<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4096\" height=\"4096\">"
    "<filter id=\"b\"><feGaussianBlur stdDeviation=\"400\"/></filter>'"
    " + '<rect width=\"4096\" height=\"4096\" fill=\"red\" filter=\"url(#b)\"/>'.repeat(n) + '</svg>'));"
    "const slowSvg = blurs(100);";

// Menu calls that take an icon as bytes wait for its decode off the main thread: a page timer and
// other menu calls answer while two slow icons decode, and each is then refused with the
// decoder's reason; the item that was to get one keeps none.
TEST_F(ImageDecodeEngineTest, MenuIconsDecodeWithoutHoldingTheWindow) {
  const auto cpu = 3s;
  DecoderLimitsForTest shortened(shell::DecoderLimits{cpu, 120s, shell::DecoderLimits{}.memory_bytes});
  const auto result = run_async(
      std::string(kBlurs) +
          "const { IconMenuItem, Menu } = window.__BRIDGE__.menu;"
          "const order = [];"
          "const settle = (promise, name) => promise.then(() => name, String).finally(() => order.push(name));"
          "const plain = await IconMenuItem.new({ id: 'plain', text: 'Plain' });"
          "const created = settle(IconMenuItem.new({ text: 'Slow', icon: slowSvg }), 'new');"
          "const set = settle(plain.setIcon(slowSvg), 'set_icon');"
          "await new Promise((done) => setTimeout(done, 0)); order.push('timer');"
          "await plain.setText('Renamed'); order.push('set_text');"
          "window.bar = await Menu.new({ items: [plain] }); await window.bar.setAsWindowMenu(); order.push('menu');"
          "const meanwhile = order.slice();"
          "return [meanwhile, await created, await set];",
      120s);
  ASSERT_TRUE(result.is_array()) << result.dump();
  EXPECT_EQ(result[0], (json{"timer", "set_text", "menu"})) << "a menu icon's decode held the window";
  EXPECT_EQ(result[1], shell::decode_errors::too_much_processor_time(cpu));
  EXPECT_EQ(result[2], shell::decode_errors::too_much_processor_time(cpu));
  GtkWidget* renamed = item_labelled(application().facilities().menu_bar("main"), "Renamed");
  ASSERT_NE(renamed, nullptr);
  EXPECT_TRUE(GTK_IS_LABEL(gtk_bin_get_child(GTK_BIN(renamed))));
}

// Whichever decode ends first, an item shows the icon of the last call the page made; one set
// as bytes on an item removed meanwhile is still its icon when it comes back.
TEST_F(ImageDecodeEngineTest, IconCallsLandInTheOrderThePageMadeThem) {
  const auto png = js_bytes(encoded(std::vector<std::uint8_t>(4 * 6 * 6, 120), 6, 6, "png"));
  ASSERT_EQ(run_async("const { IconMenuItem, Submenu, Menu } = window.__BRIDGE__.menu;"
                      "window.pic = await IconMenuItem.new({ id: 'pic', text: 'Picture' });"
                      "window.sub = await Submenu.new({ text: 'Pictures', items: [window.pic] });"
                      "window.held = await window.__BRIDGE__.image.Image.new(new Array(4 * 4 * 4).fill(9), 4, 4);"
                      "return await (await Menu.new({ items: [window.sub] })).setAsWindowMenu();"),
            json());
  const struct {
    std::string calls;
    bool shows_icon;
  } cases[] = {
      {"const bytes = window.pic.setIcon(" + png + "); await window.pic.setIcon(null); await bytes;", false},
      {"await window.pic.setIcon(null); await window.pic.setIcon(" + png + ");", true},
      {"const bytes = window.pic.setIcon(" + png + "); await window.pic.setIcon(window.held); await bytes;"
       "await window.pic.setIcon(null);",
       false},
      {"await window.pic.setIcon(null); const bytes = window.pic.setIcon(" + png + ");"
       "await window.sub.remove(window.pic); await bytes; await window.sub.append(window.pic);",
       true},
  };
  for (const auto& test : cases) {
    ASSERT_EQ(run_async(test.calls + "return (await window.sub.items()).length;"), 1) << test.calls;
    GtkWidget* picture = item_labelled(submenu_of(item_labelled(application().facilities().menu_bar("main"), "Pictures")), "Picture");
    ASSERT_NE(picture, nullptr) << test.calls;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(picture));
    const bool shows_icon = GTK_IS_BOX(child) && GTK_IS_IMAGE(children_of(child).front());
    EXPECT_EQ(shows_icon, test.shows_icon) << test.calls;
  }
  // An icon given by bytes to a new item is there when the item is.
  EXPECT_EQ(run_async("const item = await window.__BRIDGE__.menu.IconMenuItem.new({ text: 'New', icon: " + png + " });"
                      "await window.sub.append(item); return (await window.sub.items()).length;"),
            2);
  GtkWidget* fresh = item_labelled(submenu_of(item_labelled(application().facilities().menu_bar("main"), "Pictures")), "New");
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(GTK_IS_BOX(gtk_bin_get_child(GTK_BIN(fresh))));
}

// A document that goes while its menu icon decodes gets no answer, and nothing of the call
// stays: no id, no held pixels, and the new document's calls go on meanwhile. The icon, one blur
// over a large image, decodes for about a second, long beside a local page's load; had it ended
// first, its item went with the old document all the same.
TEST_F(ImageDecodeEngineTest, ADocumentThatGoesWhileItsIconDecodesLeavesNothing) {
  auto& resources = application().facilities().state().resources;
  ASSERT_EQ(run_async(std::string(kBlurs) +
                      "window.__BRIDGE__.menu.IconMenuItem.new({ text: 'Slow', icon: blurs(1) }); return 1;"),
            1);
  ASSERT_TRUE(pump_until([&] { return resources.decodes_running() == 1; }, 30s));
  load_uri("quendal://localhost/index.html");
  const auto before = resources.size();
  // The window's menu may hold pictures of earlier documents.
  const auto held_before = resources.held_image_bytes("main");
  EXPECT_EQ(run_async("return (await window.__BRIDGE__.menu.MenuItem.new({ text: 'Now' })).id !== undefined;"), true);
  ASSERT_TRUE(pump_until([&] { return resources.decodes_running() == 0; }, 120s));
  EXPECT_EQ(run_async("return await window.__BRIDGE__.app.getName();"), "Quendal");
  EXPECT_EQ(resources.size(), before + 1);
  EXPECT_EQ(resources.held_image_bytes("main"), held_before);
}

}  // namespace
}  // namespace quendal::engine_tests
