/* Pointer and keys on a KWin session through its fake-input Wayland protocol, for the tests.
 * KWin offers the protocol only to a program whose desktop entry names it (kde_session.sh
 * writes one for this helper). Commands come as arguments, done in order:
 *   move X Y        the pointer to (X, Y) in desktop coordinates
 *   click X Y       moved there, then the left button pressed and released
 *   key CODE...     each evdev key code pressed and released (15 Tab, 28 Enter, 57 Space)
 * Exit status 0 when every command was sent and KWin answered the last one. */
#include "fake-input-client-protocol.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#define BUTTON_LEFT 0x110

static struct org_kde_kwin_fake_input* input;

static void on_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0)
        input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, version < 4 ? version : 4);
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = { on_global, on_global_remove };

/* Toolkits take a press that comes in the same frame as the pointer's arrival for a press
 * elsewhere; a pause between them gives the client its frame. */
static void pause_ms(long ms)
{
    struct timespec span = { ms / 1000, (ms % 1000) * 1000000L };
    nanosleep(&span, NULL);
}

int main(int argc, char** argv)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "kde_input: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    if (wl_display_roundtrip(display) < 0 || !input) {
        fprintf(stderr, "kde_input: KWin offers no org_kde_kwin_fake_input\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(input, "quenlory tests", "answers the desktop's dialogs");
    for (int i = 1; i < argc; ++i) {
        int click = strcmp(argv[i], "click") == 0;
        if ((click || strcmp(argv[i], "move") == 0) && i + 2 < argc) {
            org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(atof(argv[i + 1])),
                wl_fixed_from_double(atof(argv[i + 2])));
            wl_display_roundtrip(display);
            i += 2;
            if (click) {
                pause_ms(300);
                org_kde_kwin_fake_input_button(input, BUTTON_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
                wl_display_roundtrip(display);
                pause_ms(50);
                org_kde_kwin_fake_input_button(input, BUTTON_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
            }
        } else if (strcmp(argv[i], "key") == 0) {
            for (; i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9'; ++i) {
                int code = atoi(argv[i + 1]);
                org_kde_kwin_fake_input_keyboard_key(input, code, WL_KEYBOARD_KEY_STATE_PRESSED);
                wl_display_roundtrip(display);
                pause_ms(30);
                org_kde_kwin_fake_input_keyboard_key(input, code, WL_KEYBOARD_KEY_STATE_RELEASED);
                wl_display_roundtrip(display);
                pause_ms(30);
            }
        } else {
            fprintf(stderr, "kde_input: cannot do \"%s\"\n", argv[i]);
            return 2;
        }
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "kde_input: KWin closed the connection\n");
            return 1;
        }
    }
    wl_display_disconnect(display);
    return 0;
}
