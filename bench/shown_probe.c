// Preloaded into the client and the reference (never into their children) to time start-up
// from outside without changing either program: it writes CLOCK_MONOTONIC nanoseconds when
// the libraries are loaded (its constructor runs just before main) and when the first toplevel
// window is shown, to the file named by BENCH_PROBE_FILE.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static FILE* probe_file;
static int window_shown;

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

__attribute__((constructor)) static void probe_start(void) {
  const long long loaded = now_ns();
  const char* path = getenv("BENCH_PROBE_FILE");
  if (path) probe_file = fopen(path, "w");
  // The web and network processes inherit the environment: keep the probe out of them.
  unsetenv("LD_PRELOAD");
  unsetenv("BENCH_PROBE_FILE");
  if (probe_file) {
    fprintf(probe_file, "loaded %lld\n", loaded);
    fflush(probe_file);
  }
}

static void note_shown(GtkWidget* widget) {
  if (window_shown || !probe_file || !GTK_IS_WINDOW(widget)) return;
  window_shown = 1;
  fprintf(probe_file, "shown %lld\n", now_ns());
  fflush(probe_file);
}

#define INTERPOSE(name)                                              \
  void name(GtkWidget* widget) {                                     \
    static void (*real)(GtkWidget*);                                 \
    if (!real) real = (void (*)(GtkWidget*))dlsym(RTLD_NEXT, #name); \
    note_shown(widget);                                              \
    real(widget);                                                    \
  }

INTERPOSE(gtk_widget_show)
INTERPOSE(gtk_widget_show_all)

void gtk_window_present(GtkWindow* window) {
  static void (*real)(GtkWindow*);
  if (!real) real = (void (*)(GtkWindow*))dlsym(RTLD_NEXT, "gtk_window_present");
  note_shown(GTK_WIDGET(window));
  real(window);
}
