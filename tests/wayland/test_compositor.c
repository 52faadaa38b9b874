// A small headless compositor on wlroots for the tests that need what
// headless sway cannot give: a pointer and a keyboard that reach the client,
// a fractional scale, an exact copy of what the client shows, and no shared
// memory at all. It maps one xdg toplevel fullscreen at the size it is given
// and takes commands on standard input, one a line:
//   mods DEPRESSED LOCKED   modifier names joined by '+', or '-' for none
//   click BUTTON X Y        press and release at X, Y (logical pixels)
//   wheel [up|down] | key CODE  a notch of the wheel (down unless up); an evdev key
//                           pressed and released
//   press BUTTON X Y        pressed at X, Y, and held
//   release BUTTON          a button held let go
//   keydown | keyup CODE    an evdev key pressed and held; let go
//   shot PATH               the client's last committed buffer as a PPM
//   close                   asks the client to close
//   error                   posts a protocol error on the xdg_surface
//   stall MS                reads nothing from its clients for MS ms
//   commits                 "ok COMMITS": the window's commits so far
//   changes FROM            "ok N N ...": for each commit since the FROM'th
//                           (at most 256), how many pixels it changed
//   checks                  "ok CHECKS VIOLATIONS": how often a buffer it
//                           held was looked at again, and found written
//   decorations             "ok MADE ORPHANED": decoration objects made, and
//                           how many the client destroyed after their
//                           toplevel (xdg-decoration's `orphaned` error)
//   reenter                 the pointer leaves the window and enters again
//   cursor                  "ok ENTERS SET SCALE WIDTH": pointer enters, how
//                           many of them the client answered with a cursor
//                           (set_cursor with a surface, on that enter's
//                           serial), and the last cursor's buffer scale and
//                           width
//   caps pointer|keyboard|both|none   the seat's capabilities
//   devices                 "ok POINTERS KEYBOARDS": the client's wl_pointer
//                           and wl_keyboard objects not yet released
//   seat remove|add         takes the seat's global away (the client's
//                           objects of it go inert), or announces a new seat
//                           with both devices
//   seats                   "ok SEATS": the client's wl_seat objects not yet
//                           released
//   focus                   the keyboard and the pointer enter the window
//                           (on a new seat, once the client has its devices)
//   unfocus                 the keyboard leaves the window (to another
//                           client's, say), the pointer stays on it
// and answers each with a line ("ok", or "ok WIDTH HEIGHT" for shot). It
// says "ready SOCKET" when clients may connect and "mapped" when the window
// is. usage: test-compositor WIDTH HEIGHT [--scale120 N] [--no-shm]
// [--no-xdg-shell] [--keep-buffers]
#define _POSIX_C_SOURCE 200809L
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-server-core.h>
#include <wlr/backend.h>
#include <wlr/backend/headless.h>
#include <wlr/render/pixman.h>
#include <wlr/render/wlr_renderer.h>
#include <wlr/types/wlr_compositor.h>
#include <wlr/types/wlr_input_device.h>
#include <wlr/types/wlr_keyboard.h>
#include <wlr/types/wlr_seat.h>
#include <wlr/types/wlr_surface.h>
#include <wlr/types/wlr_viewporter.h>
#include <wlr/types/wlr_xdg_decoration_v1.h>
#include <wlr/types/wlr_xdg_shell.h>
#include <wlr/util/log.h>
#include <xkbcommon/xkbcommon.h>

#include "fractional-scale-v1-server-protocol.h"

struct server {
  struct wl_display* display;
  struct wlr_backend* backend;
  struct wlr_renderer* renderer;
  struct wlr_seat* seat;
  struct wlr_input_device* keyboard;
  struct xkb_keymap* keymap;
  struct wlr_xdg_shell* xdg_shell;
  struct wlr_xdg_surface* toplevel;
  int width, height;
  uint32_t scale120;
  // The client's last committed pixels.
  uint32_t* shot;
  int shot_width, shot_height;
  // The buffer last committed, kept until the next commit, and its pixels
  // as they were committed: the client must not touch it meanwhile.
  struct wlr_client_buffer* held;
  uint32_t* held_pixels;
  int held_width, held_height;
  unsigned long checks, violations, commits;
  // For each commit, how many of the screen's pixels it changed, against a
  // copy of the screen before it.
  unsigned long* changes;
  size_t changes_room;
  uint32_t* before;
  int before_width, before_height;
  // With --keep-buffers, every buffer committed is kept for good, as by a
  // compositor that never lets go.
  int keep_buffers;
  struct wlr_client_buffer* kept[64];
  int kept_count;
  char line[4096];
  size_t line_length;
  struct wl_listener new_surface, map, commit, destroy;
  struct wl_event_source* frame_timer;
  // The order the client destroys its toplevel and decoration in: only its
  // own requests count, not what goes when it disconnects.
  struct wl_client* client;
  int client_gone, toplevel_gone;
  unsigned long decorations, orphaned;
  struct wl_listener new_decoration, decoration_gone, toplevel_resource_gone, client_destroy;
  // Pointer enters and the cursors set on them.
  uint32_t enter_serial;
  unsigned long enters, cursors_set;
  int cursor_set_this_enter, cursor_scale, cursor_width;
  struct wl_listener set_cursor;
};

static uint32_t now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

static void say(const char* text) {
  fputs(text, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

// --- fractional scale: the compositor tells every surface the one scale ---

static void destroy_resource(struct wl_client* client, struct wl_resource* resource) {
  (void)client;
  wl_resource_destroy(resource);
}

static const struct wp_fractional_scale_v1_interface fractional_impl = {
    .destroy = destroy_resource,
};

static void get_fractional_scale(struct wl_client* client, struct wl_resource* manager, uint32_t id,
                                 struct wl_resource* surface) {
  (void)surface;
  struct server* server = wl_resource_get_user_data(manager);
  struct wl_resource* resource = wl_resource_create(client, &wp_fractional_scale_v1_interface,
                                                    wl_resource_get_version(manager), id);
  wl_resource_set_implementation(resource, &fractional_impl, NULL, NULL);
  wp_fractional_scale_v1_send_preferred_scale(resource, server->scale120);
}

static const struct wp_fractional_scale_manager_v1_interface fractional_manager_impl = {
    .destroy = destroy_resource,
    .get_fractional_scale = get_fractional_scale,
};

static void bind_fractional(struct wl_client* client, void* data, uint32_t version, uint32_t id) {
  struct wl_resource* resource =
      wl_resource_create(client, &wp_fractional_scale_manager_v1_interface, (int)version, id);
  wl_resource_set_implementation(resource, &fractional_manager_impl, data, NULL);
}

// --- the window ---

static int send_frames(void* data) {
  struct server* server = data;
  if (server->toplevel && server->toplevel->mapped) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    wlr_surface_send_frame_done(server->toplevel->surface, &t);
  }
  wl_event_source_timer_update(server->frame_timer, 16);
  return 0;
}

// The pixels of a client buffer's texture, row by row, into `to`.
static int read_pixels(struct wlr_texture* texture, uint32_t** to, int* width, int* height) {
  if (!texture || !wlr_texture_is_pixman(texture)) return 0;
  pixman_image_t* image = wlr_pixman_texture_get_image(texture);
  const int w = pixman_image_get_width(image), h = pixman_image_get_height(image);
  const int stride = pixman_image_get_stride(image);
  const unsigned char* bits = (const unsigned char*)pixman_image_get_data(image);
  if (w != *width || h != *height) {
    free(*to);
    *to = malloc((size_t)w * h * 4);
    *width = w;
    *height = h;
  }
  for (int y = 0; y < h; ++y) memcpy(*to + (size_t)y * w, bits + (size_t)y * stride, (size_t)w * 4);
  return 1;
}

// What a commit changed on the screen: every pixel when the size changed.
static void record_changes(struct server* server) {
  unsigned long changed = 0;
  const size_t n = (size_t)server->shot_width * server->shot_height;
  if (server->shot_width != server->before_width || server->shot_height != server->before_height) {
    changed = n;
    free(server->before);
    server->before = malloc(n * 4);
    server->before_width = server->shot_width;
    server->before_height = server->shot_height;
  } else {
    for (size_t i = 0; i < n; ++i) changed += server->shot[i] != server->before[i];
  }
  if (n) memcpy(server->before, server->shot, n * 4);
  if (server->commits > server->changes_room) {
    server->changes_room = server->changes_room ? 2 * server->changes_room : 1024;
    server->changes = realloc(server->changes, server->changes_room * sizeof *server->changes);
  }
  server->changes[server->commits - 1] = changed;
}

static void on_commit(struct wl_listener* listener, void* data) {
  (void)data;
  struct server* server = wl_container_of(listener, server, commit);
  struct wlr_surface* surface = server->toplevel->surface;
  ++server->commits;
  if (server->keep_buffers && surface->buffer && server->kept_count < 64) {
    int known = 0;
    for (int i = 0; i < server->kept_count; ++i) known |= server->kept[i] == surface->buffer;
    if (!known) server->kept[server->kept_count++] = surface->buffer;
    if (!known) wlr_buffer_lock(&surface->buffer->base);
  }
  // The pixman renderer samples the client's own memory, so the buffer
  // held since the last commit shows whether the client wrote into it.
  if (server->held && server->held != surface->buffer) {
    uint32_t* now = NULL;
    int w = 0, h = 0;
    if (read_pixels(server->held->texture, &now, &w, &h)) {
      ++server->checks;
      if (w != server->held_width || h != server->held_height ||
          memcmp(now, server->held_pixels, (size_t)w * h * 4) != 0)
        ++server->violations;
    }
    free(now);
    wlr_buffer_unlock(&server->held->base);
    server->held = NULL;
  }
  const int read = read_pixels(wlr_surface_get_texture(surface), &server->shot, &server->shot_width,
                               &server->shot_height);
  record_changes(server);
  if (!read) return;
  if (surface->buffer && !server->held) {
    server->held = surface->buffer;
    wlr_buffer_lock(&server->held->base);
    read_pixels(server->held->texture, &server->held_pixels, &server->held_width,
                &server->held_height);
  }
}

// The pointer onto the window, at its middle.
static void pointer_enter(struct server* server) {
  struct wlr_surface* surface = server->toplevel->surface;
  ++server->enters;
  server->cursor_set_this_enter = 0;
  wlr_seat_pointer_notify_enter(server->seat, surface, server->width / 2.0, server->height / 2.0);
  struct wlr_seat_client* client = server->seat->pointer_state.focused_client;
  // The serial the enter went out with is the client's latest.
  if (client) server->enter_serial = wl_display_get_serial(server->display);
}

static void on_set_cursor(struct wl_listener* listener, void* data) {
  struct server* server = wl_container_of(listener, server, set_cursor);
  const struct wlr_seat_pointer_request_set_cursor_event* event = data;
  if (!event->surface || event->serial != server->enter_serial ||
      event->seat_client != server->seat->pointer_state.focused_client)
    return;
  if (!server->cursor_set_this_enter) ++server->cursors_set;
  server->cursor_set_this_enter = 1;
  server->cursor_scale = event->surface->current.scale;
  server->cursor_width = event->surface->current.buffer_width;
}

static void focus(struct server* server);

static void on_map(struct wl_listener* listener, void* data) {
  (void)data;
  struct server* server = wl_container_of(listener, server, map);
  focus(server);
  say("mapped");
}

// --- the destroy order ---

static void on_client_destroy(struct wl_listener* listener, void* data) {
  (void)data;
  struct server* server = wl_container_of(listener, server, client_destroy);
  server->client_gone = 1;
}

static void on_toplevel_resource_gone(struct wl_listener* listener, void* data) {
  (void)data;
  struct server* server = wl_container_of(listener, server, toplevel_resource_gone);
  if (!server->client_gone) server->toplevel_gone = 1;
}

static void on_decoration_gone(struct wl_listener* listener, void* data) {
  (void)data;
  struct server* server = wl_container_of(listener, server, decoration_gone);
  if (!server->client_gone && server->toplevel_gone) ++server->orphaned;
}

static void on_new_decoration(struct wl_listener* listener, void* data) {
  struct server* server = wl_container_of(listener, server, new_decoration);
  struct wlr_xdg_toplevel_decoration_v1* decoration = data;
  if (++server->decorations > 1) return;  // one window, one decoration
  wlr_xdg_toplevel_decoration_v1_set_mode(decoration,
                                          WLR_XDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
  server->decoration_gone.notify = on_decoration_gone;
  wl_resource_add_destroy_listener(decoration->resource, &server->decoration_gone);
}

// The client's live objects of one interface.
struct count {
  const char* interface;
  int n;
};
static enum wl_iterator_result count_resource(struct wl_resource* resource, void* data) {
  struct count* count = data;
  if (strcmp(wl_resource_get_class(resource), count->interface) == 0) ++count->n;
  return WL_ITERATOR_CONTINUE;
}
static int live(struct server* server, const char* interface) {
  struct count count = {interface, 0};
  if (server->client && !server->client_gone)
    wl_client_for_each_resource(server->client, count_resource, &count);
  return count.n;
}

static void on_destroy(struct wl_listener* listener, void* data) {
  (void)data;
  struct server* server = wl_container_of(listener, server, destroy);
  wl_list_remove(&server->map.link);
  wl_list_remove(&server->commit.link);
  wl_list_remove(&server->destroy.link);
  if (server->held) wlr_buffer_unlock(&server->held->base);
  server->held = NULL;
  for (int i = 0; i < server->kept_count; ++i) wlr_buffer_unlock(&server->kept[i]->base);
  server->kept_count = 0;
  server->toplevel = NULL;
  say("destroyed");
}

static void on_new_surface(struct wl_listener* listener, void* data) {
  struct server* server = wl_container_of(listener, server, new_surface);
  struct wlr_xdg_surface* xdg = data;
  if (xdg->role != WLR_XDG_SURFACE_ROLE_TOPLEVEL || server->toplevel) return;
  server->toplevel = xdg;
  if (!server->client) {
    server->client = wl_resource_get_client(xdg->resource);
    server->client_destroy.notify = on_client_destroy;
    wl_client_add_destroy_listener(server->client, &server->client_destroy);
    server->toplevel_resource_gone.notify = on_toplevel_resource_gone;
    wl_resource_add_destroy_listener(xdg->toplevel->resource, &server->toplevel_resource_gone);
  }
  wlr_xdg_toplevel_set_fullscreen(xdg, true);
  wlr_xdg_toplevel_set_size(xdg, (uint32_t)server->width, (uint32_t)server->height);
  server->map.notify = on_map;
  wl_signal_add(&xdg->events.map, &server->map);
  server->destroy.notify = on_destroy;
  wl_signal_add(&xdg->events.destroy, &server->destroy);
  server->commit.notify = on_commit;
  wl_signal_add(&xdg->surface->events.commit, &server->commit);
}

// --- the seat ---

static void make_seat(struct server* server) {
  server->seat = wlr_seat_create(server->display, "seat0");
  server->set_cursor.notify = on_set_cursor;
  wl_signal_add(&server->seat->events.request_set_cursor, &server->set_cursor);
  wlr_seat_set_keyboard(server->seat, server->keyboard);
  wlr_seat_set_capabilities(server->seat, WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD);
}

static void focus(struct server* server) {
  if (!server->seat || !server->toplevel || !server->toplevel->mapped) return;
  struct wlr_keyboard* keyboard = server->keyboard->keyboard;
  wlr_seat_keyboard_notify_enter(server->seat, server->toplevel->surface, NULL, 0,
                                 &keyboard->modifiers);
  pointer_enter(server);
}

// --- commands ---

static xkb_mod_mask_t mask_of(struct server* server, const char* names) {
  xkb_mod_mask_t mask = 0;
  if (strcmp(names, "-") == 0) return 0;
  char copy[256];
  snprintf(copy, sizeof copy, "%s", names);
  for (char *save = NULL, *name = strtok_r(copy, "+", &save); name;
       name = strtok_r(NULL, "+", &save)) {
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(server->keymap, name);
    if (index != XKB_MOD_INVALID) mask |= 1u << index;
  }
  return mask;
}

static void command(struct server* server, char* line) {
  char word[64] = "", a[256] = "", b[256] = "", c[256] = "";
  sscanf(line, "%63s %255s %255s %255s", word, a, b, c);
  // Without a seat there is no one to tell of input.
  const char* input[] = {"mods",    "click", "press",   "release", "wheel",  "key",
                         "keydown", "keyup", "reenter", "caps",    "unfocus"};
  for (size_t i = 0; i < sizeof input / sizeof *input && !server->seat; ++i)
    if (strcmp(word, input[i]) == 0) word[0] = 0;
  if (strcmp(word, "mods") == 0) {
    struct wlr_keyboard_modifiers mods = {
        .depressed = mask_of(server, a), .latched = 0, .locked = mask_of(server, b), .group = 0};
    wlr_seat_keyboard_notify_modifiers(server->seat, &mods);
  } else if (strcmp(word, "click") == 0) {
    const uint32_t button = (uint32_t)strtoul(a, NULL, 0);
    wlr_seat_pointer_notify_motion(server->seat, now_ms(), atof(b), atof(c));
    wlr_seat_pointer_notify_frame(server->seat);
    wlr_seat_pointer_notify_button(server->seat, now_ms(), button, WLR_BUTTON_PRESSED);
    wlr_seat_pointer_notify_frame(server->seat);
    wlr_seat_pointer_notify_button(server->seat, now_ms(), button, WLR_BUTTON_RELEASED);
    wlr_seat_pointer_notify_frame(server->seat);
  } else if (strcmp(word, "press") == 0) {
    wlr_seat_pointer_notify_motion(server->seat, now_ms(), atof(b), atof(c));
    wlr_seat_pointer_notify_frame(server->seat);
    wlr_seat_pointer_notify_button(server->seat, now_ms(), (uint32_t)strtoul(a, NULL, 0),
                                   WLR_BUTTON_PRESSED);
    wlr_seat_pointer_notify_frame(server->seat);
  } else if (strcmp(word, "release") == 0) {
    wlr_seat_pointer_notify_button(server->seat, now_ms(), (uint32_t)strtoul(a, NULL, 0),
                                   WLR_BUTTON_RELEASED);
    wlr_seat_pointer_notify_frame(server->seat);
  } else if (strcmp(word, "keydown") == 0 || strcmp(word, "keyup") == 0) {
    wlr_seat_keyboard_notify_key(
        server->seat, now_ms(), (uint32_t)strtoul(a, NULL, 0),
        word[3] == 'd' ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  } else if (strcmp(word, "wheel") == 0) {
    // A notch of the wheel, towards the user (down) unless "up".
    const int towards = strcmp(a, "up") == 0 ? -1 : 1;
    wlr_seat_pointer_notify_axis(server->seat, now_ms(), WLR_AXIS_ORIENTATION_VERTICAL,
                                 15 * towards, towards, WLR_AXIS_SOURCE_WHEEL);
    wlr_seat_pointer_notify_frame(server->seat);
  } else if (strcmp(word, "key") == 0) {
    const uint32_t key = (uint32_t)strtoul(a, NULL, 0);
    wlr_seat_keyboard_notify_key(server->seat, now_ms(), key, WL_KEYBOARD_KEY_STATE_PRESSED);
    wlr_seat_keyboard_notify_key(server->seat, now_ms(), key, WL_KEYBOARD_KEY_STATE_RELEASED);
  } else if (strcmp(word, "error") == 0) {
    // As a compositor does with a client that broke the protocol.
    if (server->toplevel)
      wl_resource_post_error(server->toplevel->resource, XDG_SURFACE_ERROR_NOT_CONSTRUCTED,
                             "a test of the client's error path");
  } else if (strcmp(word, "stall") == 0) {
    // A compositor too busy to read its clients for a while.
    const long ms = strtol(a, NULL, 10);
    const struct timespec pause = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&pause, NULL);
  } else if (strcmp(word, "commits") == 0) {
    char answer[64];
    snprintf(answer, sizeof answer, "ok %lu", server->commits);
    say(answer);
    return;
  } else if (strcmp(word, "changes") == 0) {
    const unsigned long from = strtoul(a, NULL, 10);
    char answer[4096] = "ok";
    size_t length = 2;
    for (unsigned long i = from; i < server->commits && i < from + 256; ++i)
      length +=
          (size_t)snprintf(answer + length, sizeof answer - length, " %lu", server->changes[i]);
    say(answer);
    return;
  } else if (strcmp(word, "checks") == 0) {
    char answer[64];
    snprintf(answer, sizeof answer, "ok %lu %lu", server->checks, server->violations);
    say(answer);
    return;
  } else if (strcmp(word, "decorations") == 0) {
    char answer[64];
    snprintf(answer, sizeof answer, "ok %lu %lu", server->decorations, server->orphaned);
    say(answer);
    return;
  } else if (strcmp(word, "reenter") == 0) {
    wlr_seat_pointer_notify_clear_focus(server->seat);
    if (server->toplevel && server->toplevel->mapped) pointer_enter(server);
  } else if (strcmp(word, "cursor") == 0) {
    char answer[96];
    snprintf(answer, sizeof answer, "ok %lu %lu %d %d", server->enters, server->cursors_set,
             server->cursor_scale, server->cursor_width);
    say(answer);
    return;
  } else if (strcmp(word, "caps") == 0) {
    uint32_t caps = 0;
    if (strcmp(a, "pointer") == 0 || strcmp(a, "both") == 0) caps |= WL_SEAT_CAPABILITY_POINTER;
    if (strcmp(a, "keyboard") == 0 || strcmp(a, "both") == 0) caps |= WL_SEAT_CAPABILITY_KEYBOARD;
    wlr_seat_set_capabilities(server->seat, caps);
  } else if (strcmp(word, "devices") == 0) {
    char answer[64];
    snprintf(answer, sizeof answer, "ok %d %d", live(server, "wl_pointer"),
             live(server, "wl_keyboard"));
    say(answer);
    return;
  } else if (strcmp(word, "seat") == 0) {
    if (strcmp(a, "remove") == 0 && server->seat) {
      // NOTE: wlroots 0.15's wlr_seat_destroy destroys the clients' objects
      // of the seat there and then, and a client that releases them, as it
      // should, is cut off for naming an invalid object. As wl_global_remove
      // means it to go, the global goes and its objects stay, inert, until
      // the client releases them; the old seat is kept, silent, till the end.
      wl_list_remove(&server->set_cursor.link);
      wlr_seat_pointer_notify_clear_focus(server->seat);
      wlr_seat_keyboard_notify_clear_focus(server->seat);
      wlr_seat_set_keyboard(server->seat, NULL);
      wl_global_remove(server->seat->global);
      server->seat = NULL;
    } else if (strcmp(a, "add") == 0 && !server->seat) {
      make_seat(server);
    }
  } else if (strcmp(word, "seats") == 0) {
    char answer[64];
    snprintf(answer, sizeof answer, "ok %d", live(server, "wl_seat"));
    say(answer);
    return;
  } else if (strcmp(word, "focus") == 0) {
    focus(server);
  } else if (strcmp(word, "unfocus") == 0) {
    // The modifiers held stay as they are: the client hears only the leave.
    wlr_seat_keyboard_notify_clear_focus(server->seat);
  } else if (strcmp(word, "close") == 0) {
    if (server->toplevel) wlr_xdg_toplevel_send_close(server->toplevel);
  } else if (strcmp(word, "shot") == 0) {
    FILE* out = fopen(a, "wb");
    if (out) {
      fprintf(out, "P6\n%d %d\n255\n", server->shot_width, server->shot_height);
      for (size_t i = 0; i < (size_t)server->shot_width * server->shot_height; ++i) {
        const uint32_t p = server->shot[i];
        const unsigned char rgb[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
        fwrite(rgb, 1, 3, out);
      }
      fclose(out);
    }
    char answer[64];
    snprintf(answer, sizeof answer, "ok %d %d", server->shot_width, server->shot_height);
    say(answer);
    return;
  }
  wl_display_flush_clients(server->display);
  say("ok");
}

static int on_stdin(int fd, uint32_t mask, void* data) {
  struct server* server = data;
  if (mask & (WL_EVENT_HANGUP | WL_EVENT_ERROR)) {
    wl_display_terminate(server->display);
    return 0;
  }
  char buffer[1024];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) {
    wl_display_terminate(server->display);
    return 0;
  }
  for (ssize_t i = 0; i < n; ++i) {
    if (buffer[i] == '\n') {
      server->line[server->line_length] = 0;
      command(server, server->line);
      server->line_length = 0;
    } else if (server->line_length + 1 < sizeof server->line) {
      server->line[server->line_length++] = buffer[i];
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr,
            "usage: %s WIDTH HEIGHT [--scale120 N] [--no-shm] [--no-xdg-shell] [--keep-buffers]\n",
            argv[0]);
    return 2;
  }
  struct server server = {0};
  server.width = atoi(argv[1]);
  server.height = atoi(argv[2]);
  int shm = 1, xdg_shell = 1;
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--scale120") == 0 && i + 1 < argc)
      server.scale120 = (uint32_t)atoi(argv[++i]);
    if (strcmp(argv[i], "--no-shm") == 0) shm = 0;
    if (strcmp(argv[i], "--no-xdg-shell") == 0) xdg_shell = 0;
    if (strcmp(argv[i], "--keep-buffers") == 0) server.keep_buffers = 1;
  }
  wlr_log_init(WLR_ERROR, NULL);
  server.display = wl_display_create();
  server.backend = wlr_headless_backend_create(server.display);
  server.renderer = wlr_pixman_renderer_create();
  if (!server.backend || !server.renderer) return 1;
  if (shm) wlr_renderer_init_wl_shm(server.renderer, server.display);
  wlr_compositor_create(server.display, server.renderer);
  wlr_viewporter_create(server.display);
  if (server.scale120)
    wl_global_create(server.display, &wp_fractional_scale_manager_v1_interface, 1, &server,
                     bind_fractional);
  if (xdg_shell) {
    server.xdg_shell = wlr_xdg_shell_create(server.display);
    server.new_surface.notify = on_new_surface;
    wl_signal_add(&server.xdg_shell->events.new_surface, &server.new_surface);
  }

  struct wlr_xdg_decoration_manager_v1* decorations =
      wlr_xdg_decoration_manager_v1_create(server.display);
  server.new_decoration.notify = on_new_decoration;
  wl_signal_add(&decorations->events.new_toplevel_decoration, &server.new_decoration);

  server.keyboard = wlr_headless_add_input_device(server.backend, WLR_INPUT_DEVICE_KEYBOARD);
  struct xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  server.keymap = xkb_keymap_new_from_names(xkb, NULL, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!server.keymap) return 1;
  wlr_keyboard_set_keymap(server.keyboard->keyboard, server.keymap);
  make_seat(&server);

  const char* socket = wl_display_add_socket_auto(server.display);
  if (!socket || !wlr_backend_start(server.backend)) return 1;
  struct wl_event_loop* loop = wl_display_get_event_loop(server.display);
  wl_event_loop_add_fd(loop, 0, WL_EVENT_READABLE, on_stdin, &server);
  server.frame_timer = wl_event_loop_add_timer(loop, send_frames, &server);
  wl_event_source_timer_update(server.frame_timer, 16);
  char ready[128];
  snprintf(ready, sizeof ready, "ready %s", socket);
  say(ready);
  wl_display_run(server.display);
  wl_display_destroy_clients(server.display);
  wl_display_destroy(server.display);
  xkb_keymap_unref(server.keymap);
  xkb_context_unref(xkb);
  free(server.shot);
  free(server.before);
  free(server.changes);
  free(server.held_pixels);
  return 0;
}
