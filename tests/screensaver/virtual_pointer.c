/* A pointer for a test on sway, which has no input device of its own
 * headless, through wlroots' virtual pointer. It is made at once, so that
 * clients see a pointer on the seat from then on; then it reads lines from
 * standard input, `move DX DY`, `button CODE` (pressed and released), and
 * `down CODE` and `up CODE` (pressed and held; let go), and answers each
 * with "ok" once the compositor has taken it. Exits 0 at the end of its
 * input, and 1 with one line if it cannot go on. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "lorventi-virtual-pointer: no Wayland compositor\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (!manager) {
    fprintf(stderr, "lorventi-virtual-pointer: the compositor has no virtual pointer\n");
    return 1;
  }
  struct zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  wl_display_roundtrip(display);
  printf("ready\n");
  fflush(stdout);
  uint32_t time = 1;
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    int dx, dy;
    unsigned code;
    if (sscanf(line, "move %d %d", &dx, &dy) == 2) {
      zwlr_virtual_pointer_v1_motion(pointer, time++, wl_fixed_from_int(dx), wl_fixed_from_int(dy));
    } else if (sscanf(line, "button %i", &code) == 1) {
      zwlr_virtual_pointer_v1_button(pointer, time++, code, WL_POINTER_BUTTON_STATE_PRESSED);
      zwlr_virtual_pointer_v1_frame(pointer);
      zwlr_virtual_pointer_v1_button(pointer, time++, code, WL_POINTER_BUTTON_STATE_RELEASED);
    } else if (sscanf(line, "down %i", &code) == 1) {
      zwlr_virtual_pointer_v1_button(pointer, time++, code, WL_POINTER_BUTTON_STATE_PRESSED);
    } else if (sscanf(line, "up %i", &code) == 1) {
      zwlr_virtual_pointer_v1_button(pointer, time++, code, WL_POINTER_BUTTON_STATE_RELEASED);
    } else {
      fprintf(stderr, "lorventi-virtual-pointer: what is \"%s\"?\n", line);
      return 1;
    }
    zwlr_virtual_pointer_v1_frame(pointer);
    if (wl_display_roundtrip(display) < 0) {
      fprintf(stderr, "lorventi-virtual-pointer: the compositor refused it\n");
      return 1;
    }
    printf("ok\n");
    fflush(stdout);
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
