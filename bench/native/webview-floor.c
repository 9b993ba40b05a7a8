/* The platform's floor for a web view's start here: a bare GTK window with a
 * WebKitGTK view, set up as JUCE sets up the product's view (no hardware
 * acceleration, no DMA-BUF renderer, the page's background colour, a custom
 * "juce" scheme), and nothing of the product's native code. Prints, in ms
 * since this process started:
 *   window <ms>   the window was shown
 *   ready <ms>    the page said "ready"
 * Usage: webview-floor [--page DIR] [--no-media]
 *   without --page: a page of one line that says "ready" from its first script;
 *   --page DIR: DIR/plugin.html and its assets (the product's page build), with
 *     a stand-in for the bridge that reports the page's own "ready" message;
 *   --no-media: the view's media setting off (to see what it costs at start).
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double msSinceProcessStart (void)
{
    FILE* f = fopen ("/proc/self/stat", "r");
    char line[4096];
    size_t n = f ? fread (line, 1, sizeof (line) - 1, f) : 0;
    if (f)
        fclose (f);
    line[n] = 0;
    char* p = strrchr (line, ')');
    if (p == NULL)
        return -1.0;
    /* Field 22 (start time); the state after the name is field 3. */
    int field = 3;
    for (p += 2; *p && field < 22; ++p)
        if (*p == ' ')
            ++field;
    unsigned long long startTicks = strtoull (p, NULL, 10);
    struct timespec now;
    clock_gettime (CLOCK_BOOTTIME, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6
         - (double) startTicks * 1000.0 / (double) sysconf (_SC_CLK_TCK);
}

static const char* pageDir = NULL;

static const char* const onePage =
    "<!doctype html><html><head><style>html{background:#0d0a07}</style></head><body>"
    "<script>window.webkit.messageHandlers.kestrinFloor.postMessage('ready');</script></body></html>";

/* Stands in for JUCE's bridge script: the page's "ready" message reaches the handler. */
static const char* const bridgeStandIn =
    "window.__JUCE__ = { initialisationData: {}, backend: {"
    "  addEventListener: function () { return [0, ''] }, removeEventListener: function () {},"
    "  emitEvent: function (id, m) { if (m && m.type === 'ready') window.webkit.messageHandlers.kestrinFloor.postMessage('ready'); },"
    "  emitByBackend: function () {} } };";

static const char* mimeFor (const char* path)
{
    const char* dot = strrchr (path, '.');
    if (dot == NULL) return "application/octet-stream";
    if (strcmp (dot, ".html") == 0) return "text/html";
    if (strcmp (dot, ".js") == 0) return "text/javascript";
    if (strcmp (dot, ".css") == 0) return "text/css";
    if (strcmp (dot, ".wav") == 0) return "audio/wav";
    if (strcmp (dot, ".png") == 0) return "image/png";
    if (strcmp (dot, ".wasm") == 0) return "application/wasm";
    return "application/octet-stream";
}

static void serve (WebKitURISchemeRequest* request, gpointer unused)
{
    (void) unused;
    const char* path = webkit_uri_scheme_request_get_path (request);
    gchar* contents = NULL;
    gsize length = 0;

    if (pageDir == NULL)
    {
        contents = g_strdup (onePage);
        length = strlen (onePage);
    }
    else
    {
        gchar* file = g_build_filename (pageDir, (path == NULL || strcmp (path, "/") == 0) ? "plugin.html" : path, NULL);
        if (! g_file_get_contents (file, &contents, &length, NULL))
        {
            GError* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such resource");
            webkit_uri_scheme_request_finish_error (request, error);
            g_error_free (error);
            g_free (file);
            return;
        }
        g_free (file);
    }

    GInputStream* stream = g_memory_input_stream_new_from_data (contents, (gssize) length, g_free);
    webkit_uri_scheme_request_finish (request, stream, (gint64) length,
                                      pageDir == NULL || path == NULL || strcmp (path, "/") == 0 ? "text/html" : mimeFor (path));
    g_object_unref (stream);
}

static void onMessage (WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer unused)
{
    (void) manager; (void) result; (void) unused;
    printf ("ready %.1f\n", msSinceProcessStart());
    fflush (stdout);
    gtk_main_quit();
}

int main (int argc, char** argv)
{
    gboolean media = TRUE;
    for (int i = 1; i < argc; ++i)
    {
        if (strcmp (argv[i], "--page") == 0 && i + 1 < argc)
            pageDir = argv[++i];
        else if (strcmp (argv[i], "--no-media") == 0)
            media = FALSE;
    }

    /* As the product's view: no DMA-BUF renderer (a user's own setting wins). */
    setenv ("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    gdk_set_allowed_backends ("x11");
    gtk_init (&argc, &argv);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_media (settings, media);

    GtkWidget* window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size (GTK_WINDOW (window), 1020, 780);
    GtkWidget* view = webkit_web_view_new_with_settings (settings);
    const GdkRGBA dark = { 13.0 / 255.0, 10.0 / 255.0, 7.0 / 255.0, 1.0 };
    webkit_web_view_set_background_color (WEBKIT_WEB_VIEW (view), &dark);

    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager (WEBKIT_WEB_VIEW (view));
    g_signal_connect (manager, "script-message-received::kestrinFloor", G_CALLBACK (onMessage), NULL);
    webkit_user_content_manager_register_script_message_handler (manager, "kestrinFloor");
    if (pageDir != NULL)
        webkit_user_content_manager_add_script (manager, webkit_user_script_new (bridgeStandIn, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL));

    webkit_web_context_register_uri_scheme (webkit_web_view_get_context (WEBKIT_WEB_VIEW (view)), "juce", serve, NULL, NULL);

    gtk_container_add (GTK_CONTAINER (window), view);
    webkit_web_view_load_uri (WEBKIT_WEB_VIEW (view), "juce://juce.backend/");
    gtk_widget_show_all (window);
    printf ("window %.1f\n", msSinceProcessStart());
    fflush (stdout);

    g_timeout_add_seconds (30, (GSourceFunc) gtk_main_quit, NULL);
    gtk_main();
    return 0;
}
