/* An LD_PRELOAD library that logs every X error a program gets, before the
 * program's own handler sees it: the Display* it came from, the error and
 * request codes, the resource, and a backtrace. It also logs every display the
 * program opens or closes and every error handler it installs, with the module
 * that asked (dladdr), so an error can be told apart as the plug-in's or the
 * host's: the plug-in's X connection is the one opened from tramlo.so.
 *
 *   cc -shared -fPIC -O1 -g -o xerrlog.so xerrlog.c -lX11 -ldl
 *   XERRLOG=/path/to/log LD_PRELOAD=$PWD/xerrlog.so ardour ...
 *
 * XERRLOG names the log (appended to; stderr when unset). XERRLOG_PLUGIN is
 * the text a module path must contain for a display it opens to count as the
 * plug-in's ("tramlo.so" when unset).
 *
 * The framework loads libX11 itself and takes XOpenDisplay, XSetErrorHandler
 * and XCloseDisplay from it with dlsym, which an LD_PRELOAD symbol does not
 * reach; so dlsym is wrapped too and hands out the wrappers below for those
 * names. (A dlsym(RTLD_NEXT, ...) made by the program itself would resolve
 * relative to this library; neither Ardour nor the framework makes one.)
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef void *(*dlsym_fn)(void *, const char *);
typedef Display *(*open_fn)(const char *);
typedef int (*close_fn)(Display *);
typedef XErrorHandler (*set_handler_fn)(XErrorHandler);

static dlsym_fn real_dlsym;
static open_fn real_open;
static close_fn real_close;
static set_handler_fn real_set_handler;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int log_fd = 2;
static const char *plugin_marker = "tramlo.so";
static XErrorHandler xlib_default;   /* what Xlib had before this library's handler */
static XErrorHandler program_handler; /* what the program last installed (0: Xlib's) */
static int handler_installed;

#define MAX_DISPLAYS 64
static struct {
    Display *display;
    int plugin;
    char module[256];
} displays[MAX_DISPLAYS];

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static const char *module_of(const void *address)
{
    Dl_info info;
    if (address && dladdr(address, &info) && info.dli_fname)
        return info.dli_fname;
    return "?";
}

static void resolve(void)
{
    if (real_dlsym)
        return;
    real_dlsym = (dlsym_fn) dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
    if (!real_dlsym)
        real_dlsym = (dlsym_fn) dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
    real_open = (open_fn) real_dlsym(RTLD_NEXT, "XOpenDisplay");
    real_close = (close_fn) real_dlsym(RTLD_NEXT, "XCloseDisplay");
    real_set_handler = (set_handler_fn) real_dlsym(RTLD_NEXT, "XSetErrorHandler");
}

static int display_is_plugins(Display *d, const char **module)
{
    for (int i = 0; i < MAX_DISPLAYS; ++i)
        if (displays[i].display == d) {
            *module = displays[i].module;
            return displays[i].plugin;
        }
    *module = "not opened while logging";
    return 0;
}

static int logging_handler(Display *d, XErrorEvent *e)
{
    char text[128] = "", request[128] = "", number[16];
    const char *module;
    pthread_mutex_lock(&lock);
    int plugin = display_is_plugins(d, &module);
    XGetErrorText(d, e->error_code, text, sizeof text);
    snprintf(number, sizeof number, "%d", e->request_code);
    XGetErrorDatabaseText(d, "XRequest", number, "", request, sizeof request);
    dprintf(log_fd,
            "xerrlog %.3f: X ERROR on display %p (%s connection, opened by %s): error_code %d (%s) "
            "request_code %d (%s) minor_code %d resource 0x%lx serial %lu\n",
            now(), (void *) d, plugin ? "PLUG-IN" : "HOST", module, e->error_code, text,
            e->request_code, request, e->minor_code, e->resourceid, e->serial);
    void *frames[64];
    int n = backtrace(frames, 64);
    backtrace_symbols_fd(frames, n, log_fd);
    dprintf(log_fd, "xerrlog: end of backtrace; passing the error to %s\n",
            program_handler ? module_of((void *) program_handler) : "Xlib's default handler");
    XErrorHandler next = program_handler ? program_handler : xlib_default;
    pthread_mutex_unlock(&lock);
    return next ? next(d, e) : 0;
}

static void install(void)
{
    if (!handler_installed) {
        xlib_default = real_set_handler(logging_handler);
        handler_installed = 1;
    }
}

static XErrorHandler wrapped_set_handler(XErrorHandler handler, const void *caller)
{
    resolve();
    pthread_mutex_lock(&lock);
    install();
    XErrorHandler previous = program_handler ? program_handler : xlib_default;
    program_handler = handler == xlib_default ? 0 : handler;
    real_set_handler(logging_handler);
    dprintf(log_fd, "xerrlog %.3f: XSetErrorHandler(%p in %s) called from %s\n", now(),
            (void *) handler, handler ? module_of((void *) handler) : "-", module_of(caller));
    pthread_mutex_unlock(&lock);
    return previous;
}

static Display *wrapped_open(const char *name, const void *caller)
{
    resolve();
    Display *d = real_open(name);
    const char *module = module_of(caller);
    int plugin = strstr(module, plugin_marker) != NULL;
    pthread_mutex_lock(&lock);
    install();
    if (d) {
        int slot = -1;
        for (int i = 0; i < MAX_DISPLAYS; ++i)
            if (displays[i].display == d || (slot < 0 && !displays[i].display))
                slot = i;
        if (slot >= 0) {
            displays[slot].display = d;
            displays[slot].plugin = plugin;
            snprintf(displays[slot].module, sizeof displays[slot].module, "%s", module);
        }
    }
    dprintf(log_fd, "xerrlog %.3f: XOpenDisplay(%s) = %p (%s connection) called from %s\n", now(),
            name ? name : "NULL", (void *) d, plugin ? "PLUG-IN" : "HOST", module);
    pthread_mutex_unlock(&lock);
    return d;
}

static int wrapped_close(Display *d, const void *caller)
{
    resolve();
    pthread_mutex_lock(&lock);
    const char *module;
    int plugin = display_is_plugins(d, &module);
    dprintf(log_fd, "xerrlog %.3f: XCloseDisplay(%p, %s connection) called from %s\n", now(),
            (void *) d, plugin ? "PLUG-IN" : "HOST", module_of(caller));
    for (int i = 0; i < MAX_DISPLAYS; ++i)
        if (displays[i].display == d)
            displays[i].display = 0;
    pthread_mutex_unlock(&lock);
    return real_close(d);
}

/* The exported wrappers: one level of call, so the caller's address is the program's. */
XErrorHandler XSetErrorHandler(XErrorHandler handler)
{
    return wrapped_set_handler(handler, __builtin_return_address(0));
}

Display *XOpenDisplay(const char *name)
{
    return wrapped_open(name, __builtin_return_address(0));
}

int XCloseDisplay(Display *d)
{
    return wrapped_close(d, __builtin_return_address(0));
}

void *dlsym(void *handle, const char *name)
{
    resolve();
    if (handle != RTLD_NEXT && handle != RTLD_DEFAULT) {
        if (!strcmp(name, "XOpenDisplay"))
            return (void *) XOpenDisplay;
        if (!strcmp(name, "XCloseDisplay"))
            return (void *) XCloseDisplay;
        if (!strcmp(name, "XSetErrorHandler"))
            return (void *) XSetErrorHandler;
    }
    return real_dlsym(handle, name);
}

__attribute__((constructor)) static void start(void)
{
    const char *path = getenv("XERRLOG");
    const char *marker = getenv("XERRLOG_PLUGIN");
    if (marker && *marker)
        plugin_marker = marker;
    if (path && *path) {
        int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0)
            log_fd = fd;
    }
    resolve();
    pthread_mutex_lock(&lock);
    install();
    pthread_mutex_unlock(&lock);
    dprintf(log_fd, "xerrlog %.3f: loaded into pid %d\n", now(), (int) getpid());
}
