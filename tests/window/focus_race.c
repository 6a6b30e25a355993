/* Another client on the display that takes the X focus into a window of its
 * own, has the editor's window told that it lost the focus (the XEmbed
 * message a host sends its embedded client) and destroys its window while
 * the editor asks the server where the focus is: what a host's popup does
 * when it closes, or a window manager's frame when its window goes.
 *
 * usage: focus_race CLIENT-WINDOW CYCLES
 *
 * CLIENT-WINDOW is the plug-in's window that the host embeds (the XEmbed
 * client). Each cycle maps a window of this client with a deep chain of
 * children (the editor walks from the focused window up to the root one
 * request a level, so the walk spans many requests), puts the focus on the
 * innermost, sends the focus-out, and destroys the whole chain after a delay
 * that steps from 0 to a few milliseconds over the cycles. Prints one line,
 * "cycles N", and exits 0; exits 1 when the client window is gone before the
 * last cycle (the program that had it ended). */
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { depth = 120, xembedFocusOut = 5 };

static int clientGone = 0;
static Window client = 0;

static int noteErrors (Display* display, XErrorEvent* event)
{
    (void) display;
    if (event->resourceid == client)
        clientGone = 1;
    return 0;
}

static void pause_us (long microseconds)
{
    struct timespec t = { microseconds / 1000000, (microseconds % 1000000) * 1000 };
    nanosleep (&t, NULL);
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf (stderr, "usage: focus_race CLIENT-WINDOW CYCLES\n");
        return 2;
    }
    client = (Window) strtoul (argv[1], NULL, 0);
    const int cycles = atoi (argv[2]);
    Display* display = XOpenDisplay (NULL);
    if (display == NULL || client == 0 || cycles <= 0)
    {
        fprintf (stderr, "focus_race: no display, or no window or cycles given\n");
        return 2;
    }
    XSetErrorHandler (noteErrors);
    const Window root = DefaultRootWindow (display);
    const Atom xembed = XInternAtom (display, "_XEMBED", False);

    int done = 0;
    for (; done < cycles && ! clientGone; ++done)
    {
        XSetWindowAttributes attributes;
        attributes.override_redirect = True;
        const Window top = XCreateWindow (display, root, 0, 0, 8, 8, 0, CopyFromParent, InputOutput, CopyFromParent,
                                          CWOverrideRedirect, &attributes);
        Window inner = top;
        for (int level = 0; level < depth; ++level)
        {
            inner = XCreateWindow (display, inner, 0, 0, 8, 8, 0, CopyFromParent, InputOutput, CopyFromParent, 0, NULL);
            XMapWindow (display, inner);
        }
        XMapWindow (display, top);
        XSync (display, False);
        XSetInputFocus (display, inner, RevertToParent, CurrentTime);
        XSync (display, False);

        XEvent message = { 0 };
        message.xclient.type = ClientMessage;
        message.xclient.window = client;
        message.xclient.message_type = xembed;
        message.xclient.format = 32;
        message.xclient.data.l[0] = CurrentTime;
        message.xclient.data.l[1] = xembedFocusOut;
        XSendEvent (display, client, False, NoEventMask, &message);
        XFlush (display);

        pause_us ((done % 40) * 2500);
        XDestroyWindow (display, top);
        XSync (display, False);
        pause_us (20000);
    }
    /* The client window still there at the end: an error on it shows here. */
    Window rootReturn, parent, *children = NULL;
    unsigned int count = 0;
    if (XQueryTree (display, client, &rootReturn, &parent, &children, &count) && children != NULL)
        XFree (children);
    XSync (display, False);
    printf ("cycles %d\n", done);
    XCloseDisplay (display);
    return clientGone ? 1 : 0;
}
