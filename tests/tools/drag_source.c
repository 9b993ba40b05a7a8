/* A file manager's stand-in for drag and drop tests: a window with one button
 * that is an X11 drag source of text/uri-list for the files named on the
 * command line. It tells on stdout, one line each, what happened:
 *   window <x11 id>            the window is on screen
 *   begin                      a drag started
 *   data <uri> ...             the drop target asked for the files
 *   end <action>               the drag ended (copy, move, link, none, ...)
 *   failed <reason>            the drag failed (no-target, user-cancelled, ...)
 * Usage: drag_source [--at X Y] [--title TITLE] FILE...
 */
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char **uris;

static const char *action_name(GdkDragAction a)
{
    switch (a) {
    case GDK_ACTION_COPY: return "copy";
    case GDK_ACTION_MOVE: return "move";
    case GDK_ACTION_LINK: return "link";
    case GDK_ACTION_ASK: return "ask";
    case GDK_ACTION_PRIVATE: return "private";
    case GDK_ACTION_DEFAULT: return "default";
    default: return "none";
    }
}

static void on_begin(GtkWidget *w, GdkDragContext *ctx, gpointer u)
{
    (void) w; (void) ctx; (void) u;
    printf("begin\n");
}

static void on_data(GtkWidget *w, GdkDragContext *ctx, GtkSelectionData *data,
                    guint info, guint time, gpointer u)
{
    (void) w; (void) ctx; (void) info; (void) time; (void) u;
    gtk_selection_data_set_uris(data, uris);
    printf("data");
    for (char **p = uris; *p; ++p)
        printf(" %s", *p);
    printf("\n");
}

static void on_end(GtkWidget *w, GdkDragContext *ctx, gpointer u)
{
    (void) w; (void) u;
    printf("end %s\n", action_name(gdk_drag_context_get_selected_action(ctx)));
}

static gboolean on_failed(GtkWidget *w, GdkDragContext *ctx, GtkDragResult result, gpointer u)
{
    (void) w; (void) ctx; (void) u;
    static const char *names[] = { "success", "no-target", "user-cancelled", "timeout-expired",
                                   "grab-broken", "error" };
    printf("failed %s\n", result <= GTK_DRAG_RESULT_ERROR ? names[result] : "unknown");
    /* Without this GTK animates the icon back for a while; the test moves on at once. */
    return TRUE;
}

static gboolean on_mapped(GtkWidget *window, GdkEvent *e, gpointer u)
{
    (void) e; (void) u;
    printf("window %lu\n", (unsigned long) GDK_WINDOW_XID(gtk_widget_get_window(window)));
    return FALSE;
}

int main(int argc, char **argv)
{
    int x = -1, y = -1, first = 1;
    const char *title = "Drag source";
    setvbuf(stdout, NULL, _IOLBF, 0);
    gtk_init(&argc, &argv);
    while (first < argc && strncmp(argv[first], "--", 2) == 0) {
        if (strcmp(argv[first], "--at") == 0 && first + 2 < argc) {
            x = atoi(argv[first + 1]);
            y = atoi(argv[first + 2]);
            first += 3;
        } else if (strcmp(argv[first], "--title") == 0 && first + 1 < argc) {
            title = argv[first + 1];
            first += 2;
        } else {
            fprintf(stderr, "unknown option %s\n", argv[first]);
            return 2;
        }
    }
    if (first >= argc) {
        fprintf(stderr, "usage: drag_source [--at X Y] [--title TITLE] FILE...\n");
        return 2;
    }
    uris = g_new0(char *, argc - first + 1);
    for (int i = first; i < argc; ++i) {
        GFile *f = g_file_new_for_commandline_arg(argv[i]);
        uris[i - first] = g_file_get_uri(f);
        g_object_unref(f);
    }

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), 240, 120);
    if (x >= 0 && y >= 0)
        gtk_window_move(GTK_WINDOW(window), x, y);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);

    GtkWidget *button = gtk_button_new_with_label("Drag me");
    GtkTargetEntry target = { "text/uri-list", 0, 0 };
    gtk_drag_source_set(button, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(button, "drag-begin", G_CALLBACK(on_begin), NULL);
    g_signal_connect(button, "drag-data-get", G_CALLBACK(on_data), NULL);
    g_signal_connect(button, "drag-end", G_CALLBACK(on_end), NULL);
    g_signal_connect(button, "drag-failed", G_CALLBACK(on_failed), NULL);
    gtk_container_add(GTK_CONTAINER(window), button);

    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
