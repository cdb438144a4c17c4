// Drags with the real pointer (XTEST): a drag inside the page (an element, a link, one that
// carries a file's URI) reaches the page's own drag and drop; files from outside become the
// window's drag events over a page that may listen to them, and reach the page's own drop zone
// and file input over a page that may not (the ERP page).

#include <gdk/gdk.h>

#include <fstream>
#include <string>

#include "../unit/opener_test_support.hpp"
#include "base/gobject.hpp"
#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct Point {
  int x = 0, y = 0;
};

// Press at `from`, move to `to` in steps and on over it until `arrived` holds (a drag's target
// hears of the pointer only when it moves), release. All in `widget`'s coordinates.
bool drag_with_real_pointer(GtkWidget* from_widget, Point from, GtkWidget* to_widget, Point to,
                            const std::function<bool()>& arrived) {
  real_pointer_move(from_widget, from.x, from.y);
  pump_for(50ms);
  real_pointer_button(1, true);
  pump_for(50ms);
  // Past the drag threshold within the source first, then across.
  for (int step = 1; step <= 4; ++step) {
    real_pointer_move(from_widget, from.x + 3 * step, from.y + 3 * step);
    pump_for(30ms);
  }
  constexpr int kSteps = 12;
  for (int step = 1; step <= kSteps; ++step) {
    // Positions in the target's coordinates once the pointer is on its way there.
    real_pointer_move(to_widget, to.x, to.y + (kSteps - step) * 4);
    pump_for(30ms);
  }
  int wiggle = 0;
  const bool over = pump_until([&] {
    real_pointer_move(to_widget, to.x + (++wiggle % 2), to.y);
    pump_for(40ms);
    return arrived();
  }, 20s);
  real_pointer_button(1, false);
  return over;
}

class DragEngineTest : public EngineTest {
 protected:
  GtkWidget* view_widget() const { return GTK_WIDGET(view()); }
  json seen() { return run_async("return window.seen;"); }
  bool page_saw(const std::string& type) { return run_async("return window.seen.some((e) => e[0] === '" + type + "');") == true; }
  Point centre_of(const std::string& id) {
    const auto box = run_async("const r = document.getElementById('" + id +
                               "').getBoundingClientRect(); return [Math.round(r.x + r.width / 2),"
                               " Math.round(r.y + r.height / 2)];");
    return {box[0].get<int>(), box[1].get<int>()};
  }
};

// The page's own drag and drop, as in a board whose cards are moved: the element's drag and a
// link's drag (a uri-list that names no file) both reach the drop zone.
TEST_F(DragEngineTest, DragsInsideThePageReachThePage) {
  load_html(
      "<style>div, a { display: block; width: 160px; height: 60px; margin: 30px; }"
      " #zone { width: 400px; height: 200px; background: #ddd; }</style>"
      "<div id='card' draggable='true'>card</div><a id='link' href='https://erp.test/orders/7'>order 7</a>"
      "<div id='zone'>drop here</div>"
      "<script>window.seen = [];"
      " document.getElementById('card').addEventListener('dragstart', (e) => {"
      "   e.dataTransfer.setData('text/plain', 'card 1'); window.seen.push(['dragstart', 'card']); });"
      " document.getElementById('link').addEventListener('dragstart', () => window.seen.push(['dragstart', 'link']));"
      " const zone = document.getElementById('zone');"
      " zone.addEventListener('dragenter', (e) => { e.preventDefault(); window.seen.push(['dragenter']); });"
      " zone.addEventListener('dragover', (e) => { e.preventDefault();"
      "   if (!window.seen.some((s) => s[0] === 'dragover')) window.seen.push(['dragover']); });"
      " zone.addEventListener('drop', (e) => { e.preventDefault();"
      "   window.seen.push(['drop', e.dataTransfer.getData('text/plain') || e.dataTransfer.getData('text/uri-list')]); });"
      "</script>",
      kRemoteBase);
  const struct {
    const char* id;
    const char* dropped;
  } cases[] = {{"card", "card 1"}, {"link", "https://erp.test/orders/7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    run_async("window.seen = [];");
    const Point from = centre_of(c.id), to = centre_of("zone");
    ASSERT_TRUE(drag_with_real_pointer(view_widget(), from, view_widget(), to, [&] { return page_saw("dragover"); }))
        << seen().dump();
    ASSERT_TRUE(pump_until([&] { return page_saw("drop"); }, 10s)) << seen().dump();
    const auto events = seen();
    EXPECT_EQ(events.front(), (json{"dragstart", c.id})) << events.dump();
    EXPECT_TRUE(page_saw("dragenter")) << events.dump();
    EXPECT_EQ(events.back(), (json{"drop", c.dropped})) << events.dump();
  }
}

// A drag source of files outside the web view, as a file manager would offer them.
class FileSource {
 public:
  explicit FileSource(std::string uri = "file:///tmp/quendal-drag/invoice.pdf")
      : uri_(std::move(uri)), window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)), box_(gtk_event_box_new()) {
    gtk_container_add(GTK_CONTAINER(box_), gtk_label_new("invoice.pdf"));
    gtk_container_add(GTK_CONTAINER(window_), box_);
    gtk_window_set_default_size(GTK_WINDOW(window_), 200, 100);
    gtk_window_move(GTK_WINDOW(window_), 1500, 100);  // beside the main window, not over it
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    gtk_drag_source_set(box_, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_set_target_list(box_, targets);
    gtk_target_list_unref(targets);
    g_signal_connect(box_, "drag-data-get", G_CALLBACK(on_data_get), &uri_);
    gtk_widget_show_all(window_);
  }
  ~FileSource() { gtk_widget_destroy(window_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  GtkWidget* widget() const { return box_; }

 private:
  static void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer uri) {
    const gchar* uris[] = {static_cast<std::string*>(uri)->c_str(), nullptr};
    gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
  }
  std::string uri_;
  GtkWidget* window_;
  GtkWidget* box_;
};

TEST_F(DragEngineTest, AFileDragBecomesTheWindowsDragEventsAndNeverReachesThePage) {
  load_uri("quendal://localhost/index.html");
  ASSERT_EQ(run_async(
                "window.seen = []; window.windowEvents = [];"
                " for (const type of ['dragenter', 'dragover', 'drop'])"
                "   document.addEventListener(type, () => window.seen.push([type]), true);"
                " for (const role of ['drag-enter', 'drag-drop'])"
                "   await window.__BRIDGE__.event.listen('bridge://' + role,"
                "     (e) => window.windowEvents.push([role, e.payload.paths]), {target: {kind: 'Window', label: 'main'}});"
                " return true;"),
            true);
  FileSource source;
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(source.widget()); }, 10s));
  const auto window_saw = [&](const char* role) {
    return run_async(std::string("return window.windowEvents.some((e) => e[0] === '") + role + "');") == true;
  };
  ASSERT_TRUE(drag_with_real_pointer(source.widget(), {100, 50}, view_widget(), {300, 300},
                                     [&] { return window_saw("drag-enter"); }))
      << run_async("return window.windowEvents;").dump();
  ASSERT_TRUE(pump_until([&] { return window_saw("drag-drop"); }, 10s)) << run_async("return window.windowEvents;").dump();
  EXPECT_EQ(run_async("return window.windowEvents;"),
            json::parse(R"([["drag-enter", ["/tmp/quendal-drag/invoice.pdf"]], ["drag-drop", ["/tmp/quendal-drag/invoice.pdf"]]])"));
  EXPECT_EQ(seen(), json::array()) << "the page saw the file drag";
}

// The ERP page may not listen to the window's drag events: files dragged onto it are its own,
// as in a browser: its drop zone's one drop holds the files in dataTransfer.files, and a file
// input gets the file; the page reads both.
TEST_F(DragEngineTest, FilesDroppedOnAPageThatMayNotListenReachThePage) {
  opener_test::TempDir directory;
  const auto file = directory.path() / "invoice 7.txt";
  std::ofstream(file) << "Invoice 7: 120 EUR";
  const base::g_string_ptr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
  load_html(
      "<style>#zone, #input { display: block; width: 400px; height: 150px; margin: 20px; background: #ddd; }</style>"
      "<div id='zone'>drop files here</div><input id='input' type='file'>"
      "<script>window.seen = [];"
      " const zone = document.getElementById('zone');"
      " for (const type of ['dragenter', 'dragover'])"
      "   zone.addEventListener(type, (e) => { e.preventDefault();"
      "     if (!window.seen.some((s) => s[0] === type)) window.seen.push([type]); });"
      " zone.addEventListener('drop', (e) => { e.preventDefault(); const files = [...e.dataTransfer.files];"
      "   Promise.all(files.map((f) => f.text())).then((texts) =>"
      "     window.seen.push(['drop', e.dataTransfer.types, files.map((f) => f.name), texts])); });"
      " const input = document.getElementById('input');"
      " input.addEventListener('dragover', () => {"
      "   if (!window.seen.some((s) => s[0] === 'over input')) window.seen.push(['over input']); });"
      " input.addEventListener('change', async (e) => {"
      "   const file = e.target.files[0]; window.seen.push(['change', file.name, await file.text()]); });"
      "</script>",
      kRemoteBase);
  FileSource source(uri.get());
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(source.widget()); }, 10s));
  const struct {
    const char* target;
    const char* arrived;  // what the page saw once the pointer is over the target
    json received;
  } cases[] = {
      {"zone", "dragover", json{"drop", {"Files"}, {"invoice 7.txt"}, {"Invoice 7: 120 EUR"}}},
      {"input", "over input", json{"change", "invoice 7.txt", "Invoice 7: 120 EUR"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    run_async("window.seen = [];");
    const Point to = centre_of(c.target);
    ASSERT_TRUE(drag_with_real_pointer(source.widget(), {100, 50}, view_widget(), to, [&] { return page_saw(c.arrived); }))
        << seen().dump();
    ASSERT_TRUE(pump_until([&] { return !seen().empty() && seen().back() == c.received; }, 10s)) << seen().dump();
    // One drop: the engine's own, which holds no file, is not heard besides.
    EXPECT_EQ(run_async("return window.seen.filter((s) => s[0] === 'drop').length;"), c.received[0] == "drop" ? 1 : 0);
  }
}

// A link dragged from another program over a page that may listen is the page's: the session
// holds the drag while it asks for the uri-list, then hands the engine the held motion, and the
// page's drop zone gets the link.
TEST_F(DragEngineTest, ALinkFromOutsideOverAPageThatMayListenReachesThePage) {
  load_html(
      "<style>#zone { display: block; width: 400px; height: 200px; margin: 30px; background: #ddd; }</style>"
      "<div id='zone'>drop here</div>"
      "<script>window.seen = [];"
      " const zone = document.getElementById('zone');"
      " zone.addEventListener('dragenter', (e) => e.preventDefault());"
      " zone.addEventListener('dragover', (e) => { e.preventDefault();"
      "   if (!window.seen.some((s) => s[0] === 'dragover')) window.seen.push(['dragover']); });"
      " zone.addEventListener('drop', (e) => { e.preventDefault();"
      "   window.seen.push(['drop', e.dataTransfer.getData('text/uri-list').trim()]); });"
      "</script>",
      "quendal://localhost/board.html");
  FileSource source("https://erp.test/orders/7");
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(source.widget()); }, 10s));
  ASSERT_TRUE(drag_with_real_pointer(source.widget(), {100, 50}, view_widget(), centre_of("zone"),
                                     [&] { return page_saw("dragover"); }))
      << seen().dump();
  ASSERT_TRUE(pump_until([&] { return page_saw("drop"); }, 10s)) << seen().dump();
  EXPECT_EQ(seen().back(), (json{"drop", "https://erp.test/orders/7"})) << seen().dump();
}

// A drag that starts in the page is the page's whatever it carries: a uri-list naming a file
// is dropped on the page, and a page that listens hears no window drag event.
TEST_F(DragEngineTest, ThePagesOwnDragOfAFileUriIsThePagesAndNoWindowDrag) {
  load_html(
      "<style>div { display: block; width: 160px; height: 60px; margin: 30px; }"
      " #zone { width: 400px; height: 200px; background: #ddd; }</style>"
      "<div id='card' draggable='true'>passwd</div><div id='zone'>drop here</div>"
      "<script>window.seen = [];"
      " document.getElementById('card').addEventListener('dragstart', (e) => {"
      "   e.dataTransfer.setData('text/uri-list', 'file:///etc/passwd'); window.seen.push(['dragstart']); });"
      " const zone = document.getElementById('zone');"
      " zone.addEventListener('dragenter', (e) => e.preventDefault());"
      " zone.addEventListener('dragover', (e) => { e.preventDefault();"
      "   if (!window.seen.some((s) => s[0] === 'dragover')) window.seen.push(['dragover']); });"
      " zone.addEventListener('drop', (e) => { e.preventDefault();"
      "   window.seen.push(['drop', e.dataTransfer.types.includes('text/uri-list')]); });"
      "</script>",
      "quendal://localhost/board.html");
  ASSERT_EQ(run_async(
                "window.windowEvents = [];"
                " for (const role of ['drag-enter', 'drag-over', 'drag-drop', 'drag-leave'])"
                "   await window.__BRIDGE__.event.listen('bridge://' + role,"
                "     (e) => window.windowEvents.push(role), {target: {kind: 'Window', label: 'main'}});"
                " return true;"),
            true);
  ASSERT_TRUE(drag_with_real_pointer(view_widget(), centre_of("card"), view_widget(), centre_of("zone"),
                                     [&] { return page_saw("dragover"); }))
      << seen().dump();
  ASSERT_TRUE(pump_until([&] { return page_saw("drop"); }, 10s)) << seen().dump();
  EXPECT_EQ(seen().back(), (json{"drop", true})) << seen().dump();
  // The window's events come through the same page, so any sent before the drop are in by now.
  EXPECT_EQ(run_async("return window.windowEvents;"), json::array());
}

}  // namespace
}  // namespace quendal::engine_tests
