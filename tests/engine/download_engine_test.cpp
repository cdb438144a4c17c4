// Downloads in the real engine: saved into the folder that the desktop's user-dirs setting
// names (created when missing), under a free name beside an existing file of the same name,
// and announced by the window's notice, whose "Open" goes through the opener's launcher; a
// download whose network process is killed leaves no file and says so; files that can run
// programs are only shown in their folder; "Show in folder" on a bus without a file manager or
// portal opens the folder, or says in words that nothing could.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "../unit/opener_test_support.hpp"
#include "base/gobject.hpp"
#include "gtk/downloads.hpp"
#include "shell/downloads.hpp"
#include "shell/engine_processes.hpp"
#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;

// The download notice place of the window whose box (the web view's parent) is `box`, as its
// owner, the windows part, has it.
const gtk::NoticePlace* place_of(GtkWidget* box) {
  WebKitWebView* view = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* child = children; child; child = child->next) {
    if (WEBKIT_IS_WEB_VIEW(child->data)) view = WEBKIT_WEB_VIEW(child->data);
  }
  g_list_free(children);
  return application().windows().notice_place_of(view).get();
}

GtkWidget* notice_in(GtkWidget* box) {
  const auto* place = place_of(box);
  return place ? place->notice() : nullptr;
}

// Starts a download of the view as a page's link would: the engine's object is the engine's
// alone (a reference kept here would keep it alive past the end of its network process, which
// the engine then drops, and hide what the program meets).
void start_download(WebKitWebView* view, const std::string& uri) {
  base::g_object_ptr<WebKitDownload>::adopt(webkit_web_view_download_uri(view, uri.c_str()));
}

std::string label_of(GtkWidget* notice) {
  std::string text;
  GtkWidget* area = gtk_info_bar_get_content_area(GTK_INFO_BAR(notice));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* child = children; child; child = child->next) {
    if (GTK_IS_LABEL(child->data)) text = gtk_label_get_text(GTK_LABEL(child->data));
  }
  g_list_free(children);
  return text;
}

GtkWidget* button_of(GtkWidget* notice, const std::string& label) {
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_info_bar_get_action_area(GTK_INFO_BAR(notice))));
  for (GList* child = children; child; child = child->next) {
    if (GTK_IS_BUTTON(child->data) && gtk_button_get_label(GTK_BUTTON(child->data)) == label) {
      found = GTK_WIDGET(child->data);
    }
  }
  g_list_free(children);
  return found;
}

std::vector<std::string> files_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::filesystem::path downloads_folder() {
  return std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Downloads";
}

// The notice's hide delay for one test; the program's own afterwards.
class ScopedHideDelay {
 public:
  explicit ScopedHideDelay(std::chrono::milliseconds delay) { gtk::set_notice_hide_delay_for_tests(delay); }
  ~ScopedHideDelay() { gtk::set_notice_hide_delay_for_tests(shell::kNoticeHideDelay); }
};

// Longer than any test here takes: the notice stays while the test reads it.
constexpr std::chrono::milliseconds kForTheWholeTest = std::chrono::hours(1);

GtkAllocation allocation_of(GtkWidget* widget) {
  GtkAllocation allocation{};
  gtk_widget_get_allocation(widget, &allocation);
  return allocation;
}

bool same(const GtkAllocation& a, const GtkAllocation& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string attachment(const std::string& type, const std::string& name, std::size_t length) {
  return "Content-Type: " + type + "\r\nContent-Disposition: attachment; filename=\"" + name +
         "\"\r\nContent-Length: " + std::to_string(length) + "\r\n";
}

TEST_F(EngineTest, DownloadIsSavedBesideAnExistingFileAndTheNoticeOpensIt) {
  const ScopedHideDelay stays(kForTheWholeTest);
  const std::filesystem::path downloads = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Downloads";
  std::filesystem::remove_all(downloads);
  opener_test::TempDir launcher;
  std::filesystem::create_directories(launcher.path() / "bin");
  std::filesystem::copy_file(opener_test::kFixtures / "recording-launcher.sh", launcher.path() / "bin" / "xdg-open");
  ::chmod((launcher.path() / "bin" / "xdg-open").c_str(), 0755);
  opener_test::ScopedVariable path("PATH", (launcher.path() / "bin").string());
  opener_test::ScopedVariable records("OPENER_TEST_RECORD_DIR", launcher.path().string());

  GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(view()));
  // A data URL: the engine downloads it without a server, and it suggests no name of its own.
  const std::string expected = "number,amount\n1,2\n";

  // First into the missing folder, then beside the file that is now there.
  const std::pair<const char*, const char*> rounds[] = {{"download", "Downloaded download"},
                                                        {"download (1)", "Downloaded download (1)"}};
  for (const auto& [name, notice_text] : rounds) {
    start_download(view(), "data:text/csv,number%2Camount%0A1%2C2%0A");
    ASSERT_TRUE(pump_until([&] {
      GtkWidget* notice = notice_in(box);
      return notice && label_of(notice) == notice_text;
    })) << name << ": " << (notice_in(box) ? label_of(notice_in(box)) : std::string("no notice"));
    EXPECT_EQ(opener_test::read_file(downloads / name), expected) << name;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads), std::filesystem::directory_iterator{}), 2);

  GtkWidget* notice = notice_in(box);
  ASSERT_NE(button_of(notice, "Show in folder"), nullptr);
  GtkWidget* open = button_of(notice, "Open");
  ASSERT_NE(open, nullptr);
  gtk_button_clicked(GTK_BUTTON(open));
  ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(launcher.path() / "xdg-open"); }, 10s));
  const auto record = opener_test::read_file(launcher.path() / "xdg-open");
  EXPECT_NE(record->find((downloads / "download (1)").string()), std::string::npos) << *record;

  gtk_info_bar_response(GTK_INFO_BAR(notice), GTK_RESPONSE_CLOSE);
  EXPECT_TRUE(pump_until([&] { return notice_in(box) == nullptr; }));
  std::filesystem::remove_all(downloads);
}

TEST_F(EngineTest, ADownloadThatEndsBadlyLeavesNoFileAndSaysItFailed) {
  const auto downloads = downloads_folder();
  std::filesystem::remove_all(downloads);
  // More is promised than sent: the download is in progress until its network process is killed,
  // or ends short when the server closes the connection.
  const std::string first_part(64 * 1024, 'x');
  const std::size_t promised = 10 * 1024 * 1024;
  LoopbackServer server({{"/stalled.csv", {attachment("text/csv", "stalled.csv", promised), first_part, LoopbackServer::Reply::Stall}},
                         {"/cut.csv", {attachment("text/csv", "cut.csv", promised), first_part}},
                         {"/page", {"Content-Type: text/html\r\nContent-Length: 2\r\n", "ok"}}});
  GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(view()));

  const struct {
    const char* name;
    bool kill_network_process;
  } cases[] = {{"stalled.csv", true}, {"cut.csv", false}};
  for (const auto& c : cases) {
    const std::string name = c.name;
    const std::string reported = capture_stderr([&] {
      start_download(view(), server.url("/" + name));
      if (c.kill_network_process) {
        ASSERT_TRUE(pump_until([&] {
          std::error_code error;
          return std::filesystem::file_size(downloads / (name + ".wkdownload"), error) > 0 && !error;
        })) << "files: " << testing::PrintToString(files_in(downloads));
        ASSERT_TRUE(std::filesystem::exists(downloads / name));  // the reserved name
        const auto network = shell::descendant_processes_named(::getpid(), shell::kNetworkProcessName);
        ASSERT_EQ(network.size(), 1u);
        ASSERT_EQ(::kill(network.front(), SIGKILL), 0);
      }
      ASSERT_TRUE(pump_until([&] {
        GtkWidget* notice = notice_in(box);
        return notice && label_of(notice).starts_with("The download of " + name + " failed: ");
      })) << (notice_in(box) ? label_of(notice_in(box)) : std::string("no notice"));
    });
    GtkWidget* notice = notice_in(box);
    EXPECT_EQ(label_of(notice), "The download of " + name + " failed: the connection to the server was lost");
    EXPECT_EQ(button_of(notice, "Open"), nullptr);
    EXPECT_EQ(button_of(notice, "Show in folder"), nullptr);
    EXPECT_TRUE(pump_until([&] { return files_in(downloads).empty(); }))
        << name << ": " << testing::PrintToString(files_in(downloads));
    // The engine's own words go to standard error, once.
    const auto first = reported.find("Quendal: download " + name + ": failed: ");
    EXPECT_NE(first, std::string::npos) << reported;
    EXPECT_EQ(reported.find("Quendal: download", first + 1), std::string::npos) << reported;
    // A download asked of the view before any load after a crash of the network process waits
    // for ever (WebKitGTK 2.50): a load brings the process back.
    load_uri(server.url("/page"));
  }

  // The next download is complete.
  start_download(view(), "data:text/csv,a%2Cb%0A");
  EXPECT_TRUE(pump_until([&] { return notice_in(box) && label_of(notice_in(box)) == "Downloaded download"; }));
  std::filesystem::remove_all(downloads);
}

TEST_F(EngineTest, ADownloadWithNowhereToBeSavedIsCancelledAndToldOnce) {
  // A file where the download folder should be: no folder can be made, so no file can be.
  const auto downloads = downloads_folder();
  std::filesystem::remove_all(downloads);
  std::ofstream(downloads) << "not a folder";
  GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(view()));

  const std::string reported = capture_stderr([&] {
    const auto download =
        quendal::base::g_object_ptr<WebKitDownload>::adopt(webkit_web_view_download_uri(view(), "data:text/csv,a%2Cb%0A"));
    // The engine reports the cancel as a failure too, then "finished": the notice has seen both.
    bool finished = false;
    g_signal_connect(download.get(), "finished", G_CALLBACK(+[](WebKitDownload*, gpointer done) {
                       *static_cast<bool*>(done) = true;
                     }),
                     &finished);
    ASSERT_TRUE(pump_until([&] { return finished && notice_in(box) != nullptr; }));
  });
  EXPECT_EQ(label_of(notice_in(box)),
            "The download of download failed: no file could be made for it in the download folder");
  const auto first = reported.find("Quendal: download download: cannot save it: cannot create the download folder");
  EXPECT_NE(first, std::string::npos) << reported;
  EXPECT_EQ(reported.find("Quendal: download", first + 1), std::string::npos) << reported;
  EXPECT_EQ(opener_test::read_file(downloads), "not a folder");
  std::filesystem::remove_all(downloads);
}

TEST_F(EngineTest, AFileThatCanRunProgramsIsOnlyShownInItsFolderAndNoDownloadIsExecutable) {
  const ScopedHideDelay stays(kForTheWholeTest);
  const auto downloads = downloads_folder();
  std::filesystem::remove_all(downloads);
  const std::string script = "#!/bin/sh\necho hello\n";
  const std::string entry = "[Desktop Entry]\nType=Application\nExec=sh -c true\n";
  const std::string csv = "number,amount\n1,2\n";
  const struct {
    const char* path;
    const char* name;
    const char* type;
    std::string body;
    bool opens;
  } cases[] = {
      {"/tool", "tool.sh", "text/plain", script, false},
      {"/entry", "erp.desktop", "application/octet-stream", entry, false},
      {"/disguised", "invoice.txt", "text/plain", script, false},
      {"/plain", "invoices.csv", "text/csv", csv, true},
  };
  std::map<std::string, LoopbackServer::Answer> answers;
  for (const auto& c : cases) answers[c.path] = {attachment(c.type, c.name, c.body.size()), c.body};
  LoopbackServer server(answers);
  GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(view()));

  for (const auto& c : cases) {
    start_download(view(), server.url(c.path));
    const std::string finished = std::string("Downloaded ") + c.name;
    ASSERT_TRUE(pump_until([&] { return notice_in(box) && label_of(notice_in(box)).starts_with(finished); }))
        << c.name << ": " << (notice_in(box) ? label_of(notice_in(box)) : std::string("no notice"));
    GtkWidget* notice = notice_in(box);
    EXPECT_EQ(label_of(notice), c.opens ? finished
                                        : finished + ". It is not opened from here because files of this kind can "
                                                     "run programs.");
    EXPECT_EQ(button_of(notice, "Open") != nullptr, c.opens) << c.name;
    EXPECT_NE(button_of(notice, "Show in folder"), nullptr) << c.name;
    EXPECT_EQ(opener_test::read_file(downloads / c.name), c.body) << c.name;
    struct stat status {};
    ASSERT_EQ(::stat((downloads / c.name).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u) << c.name;
  }
  std::filesystem::remove_all(downloads);
}

TEST_F(EngineTest, ShowInFolderWithoutFileManagerOrPortalOpensTheFolderOrSaysNothingCould) {
  const ScopedHideDelay stays(kForTheWholeTest);
  // The engine tier's session bus starts no services: neither a file manager nor the portal.
  const auto downloads = downloads_folder();
  std::filesystem::remove_all(downloads);
  opener_test::TempDir launcher;
  std::filesystem::create_directories(launcher.path() / "bin");
  std::filesystem::create_directories(launcher.path() / "none");
  std::filesystem::copy_file(opener_test::kFixtures / "recording-launcher.sh", launcher.path() / "bin" / "xdg-open");
  ::chmod((launcher.path() / "bin" / "xdg-open").c_str(), 0755);
  opener_test::ScopedVariable records("OPENER_TEST_RECORD_DIR", launcher.path().string());
  GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(view()));

  start_download(view(), "data:text/csv,a%2Cb%0A");
  ASSERT_TRUE(pump_until([&] { return notice_in(box) && label_of(notice_in(box)) == "Downloaded download"; }));
  GtkWidget* notice = notice_in(box);
  GtkWidget* show = button_of(notice, "Show in folder");
  ASSERT_NE(show, nullptr);

  {
    // The folder goes to the opener's launcher instead.
    opener_test::ScopedVariable path("PATH", (launcher.path() / "bin").string());
    const std::string reported = capture_stderr([&] {
      gtk_button_clicked(GTK_BUTTON(show));
      ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(launcher.path() / "xdg-open"); }));
    });
    EXPECT_EQ(opener_test::read_file(launcher.path() / "xdg-open"), "xdg-open\n" + downloads.string() + "\n");
    EXPECT_NE(reported.find("Quendal: download download: no file manager shows it: "), std::string::npos) << reported;
    EXPECT_EQ(label_of(notice), "Downloaded download");
  }
  {
    // No launcher either: the notice says so in words, the library's text stays on standard error.
    opener_test::ScopedVariable path("PATH", (launcher.path() / "none").string());
    const std::string reported = capture_stderr([&] {
      gtk_button_clicked(GTK_BUTTON(show));
      ASSERT_TRUE(pump_until([&] { return label_of(notice) != "Downloaded download"; }));
    });
    EXPECT_EQ(label_of(notice), "No file manager could show the file");
    EXPECT_NE(reported.find("org.freedesktop"), std::string::npos) << reported;
    EXPECT_NE(reported.find("Quendal: download download: cannot open its folder: "), std::string::npos) << reported;
  }
  std::filesystem::remove_all(downloads);
}

TEST_F(EngineTest, TheNoticeFloatsOverThePagesBottomEdgeAndThePageKeepsItsSize) {
  const ScopedHideDelay stays(kForTheWholeTest);
  const auto downloads = downloads_folder();
  std::filesystem::remove_all(downloads);
  GtkWidget* page = GTK_WIDGET(view());
  GtkWidget* box = gtk_widget_get_parent(page);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(page) && allocation_of(page).height > 100; }));
  const GtkAllocation before = allocation_of(page);

  start_download(view(), "data:text/csv,a%2Cb%0A");
  ASSERT_TRUE(pump_until([&] {
    GtkWidget* notice = notice_in(box);
    return notice && gtk_widget_get_mapped(notice) && allocation_of(notice).height > 1;
  }));
  GtkWidget* notice = notice_in(box);
  EXPECT_TRUE(same(allocation_of(page), before));
  // Over the page, along its bottom edge, as wide as the page.
  int x = -1, y = -1;
  ASSERT_TRUE(gtk_widget_translate_coordinates(notice, page, 0, 0, &x, &y));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y + allocation_of(notice).height, before.height);
  EXPECT_EQ(allocation_of(notice).width, before.width);
  // A layout pass with the notice shown gives the page the same size.
  int passes = 0;
  const auto counting = g_signal_connect(box, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer n) {
                                           ++*static_cast<int*>(n);
                                         }),
                                         &passes);
  gtk_widget_queue_resize(box);
  EXPECT_TRUE(pump_until([&] { return passes > 0; }));
  g_signal_handler_disconnect(box, counting);
  EXPECT_TRUE(same(allocation_of(page), before));

  gtk_info_bar_response(GTK_INFO_BAR(notice), GTK_RESPONSE_CLOSE);
  ASSERT_TRUE(pump_until([&] { return notice_in(box) == nullptr; }));
  EXPECT_TRUE(same(allocation_of(page), before));
  std::filesystem::remove_all(downloads);
}

TEST_F(EngineTest, ACompleteDownloadsNoticeHidesByItselfUnlessThePointerOrTheKeyboardIsOnIt) {
  const auto downloads = downloads_folder();
  std::filesystem::remove_all(downloads);
  const std::string first_part(1024, 'x');
  LoopbackServer server({{"/cut.csv", {attachment("text/csv", "cut.csv", 10 * 1024 * 1024), first_part}}});
  GtkWidget* page = GTK_WIDGET(view());
  GtkWidget* box = gtk_widget_get_parent(page);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(page); }));
  const auto shown = [&] {
    return notice_in(box) && gtk_widget_get_mapped(notice_in(box)) && allocation_of(notice_in(box)).height > 1;
  };
  const auto let_go = [&] {
    real_pointer_move(page, 10, 10);
    gtk_widget_grab_focus(page);
  };

  {
    // Nobody on it: it goes by itself once the delay has passed.
    const ScopedHideDelay short_delay(std::chrono::milliseconds(100));
    let_go();
    start_download(view(), "data:text/csv,a%2Cb%0A");
    ASSERT_TRUE(pump_until([&] { return notice_in(box) != nullptr; }));
    EXPECT_TRUE(pump_until([&] { return notice_in(box) == nullptr; }));
  }

  // The delay's end comes when the test says: the hold is in place by then, however slow the
  // machine.
  const ScopedHideDelay stays(kForTheWholeTest);
  enum class Hold { Keyboard, Pointer };
  for (const auto hold : {Hold::Keyboard, Hold::Pointer}) {
    const char* what = hold == Hold::Keyboard ? "the keyboard on the notice" : "the pointer on the notice";
    let_go();
    start_download(view(), "data:text/csv,a%2Cb%0A");
    ASSERT_TRUE(pump_until(shown)) << what;
    GtkWidget* notice = notice_in(box);
    if (hold == Hold::Keyboard) {
      gtk_widget_child_focus(notice, GTK_DIR_TAB_FORWARD);  // as F6 does
    } else {
      const auto place = allocation_of(notice);
      real_pointer_move(notice, place.width / 2, place.height / 2);
    }
    // Held: it stays, and is looked at again after another delay.
    EXPECT_TRUE(pump_until([&] { return gtk::end_notice_hide_delay_for_tests(place_of(box)); })) << what;
    pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(notice_in(box), notice) << what;
    EXPECT_TRUE(gtk::end_notice_hide_delay_for_tests(place_of(box))) << what;
    EXPECT_EQ(notice_in(box), notice) << what;
    // Let go of: the next delay's end hides it.
    let_go();
    EXPECT_TRUE(pump_until([&] { return gtk::end_notice_hide_delay_for_tests(place_of(box)) && notice_in(box) == nullptr; }))
        << what;
  }

  // A failed download's notice has no delay: it stays until it is closed.
  let_go();
  start_download(view(), server.url("/cut.csv"));
  ASSERT_TRUE(pump_until([&] { return shown() && label_of(notice_in(box)).starts_with("The download of cut.csv"); }));
  GtkWidget* notice = notice_in(box);
  EXPECT_FALSE(gtk::end_notice_hide_delay_for_tests(place_of(box)));
  gtk_info_bar_response(GTK_INFO_BAR(notice), GTK_RESPONSE_CLOSE);
  EXPECT_TRUE(pump_until([&] { return notice_in(box) == nullptr; }));
  std::filesystem::remove_all(downloads);
}

}  // namespace
}  // namespace quendal::engine_tests
