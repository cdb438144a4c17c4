// Downloads in the real engine: saved into the folder that the desktop's user-dirs setting
// names (created when missing), under a free name beside an existing file of the same name,
// and announced by the window's notice, whose "Open" goes through the opener's launcher.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "../unit/opener_test_support.hpp"
#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;

GtkWidget* notice_in(GtkWidget* box) {
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* child = children; child; child = child->next) {
    if (GTK_IS_INFO_BAR(child->data)) found = GTK_WIDGET(child->data);
  }
  g_list_free(children);
  return found;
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

TEST_F(EngineTest, DownloadIsSavedBesideAnExistingFileAndTheNoticeOpensIt) {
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
    webkit_web_view_download_uri(view(), "data:text/csv,number%2Camount%0A1%2C2%0A");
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
  pump_for(20ms);
  EXPECT_EQ(notice_in(box), nullptr);
  std::filesystem::remove_all(downloads);
}

}  // namespace
}  // namespace quendal::engine_tests
