/* Watches a rectangle of an X screen: every 5 ms (from the start of one look to the next) it reads the rectangle and
   prints a line of the time (ms since the epoch) and how many of its pixels
   (of every eighth, in each direction) are light, of how many, and their mean red, green and
   blue, until it is ended. The web tests' flash test builds and runs it on an Xvfb of its
   own.  usage: grab X Y WIDTH HEIGHT  (the server in DISPLAY) */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: grab X Y WIDTH HEIGHT\n");
    return 2;
  }
  const int x = atoi(argv[1]), y = atoi(argv[2]), w = atoi(argv[3]), h = atoi(argv[4]);
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "grab: cannot open the display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  setvbuf(stdout, NULL, _IOLBF, 0);
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    XImage* image = XGetImage(display, root, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!image) {
      fprintf(stderr, "grab: cannot read the screen\n");
      return 1;
    }
    long light = 0, all = 0, red = 0, green = 0, blue = 0;
    for (int row = 0; row < h; row += 8) {
      for (int column = 0; column < w; column += 8) {
        const unsigned long pixel = XGetPixel(image, column, row);
        const unsigned r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
        if (r > 160 && g > 160 && b > 160) light++;
        red += r;
        green += g;
        blue += b;
        all++;
      }
    }
    XDestroyImage(image);
    struct timeval now;
    gettimeofday(&now, NULL);
    if (printf("%.1f %ld %ld %ld %ld %ld\n", now.tv_sec * 1e3 + now.tv_usec / 1e3, light, all,
               red / all, green / all, blue / all) < 0)
      return 0;
    /* The next look 5 ms after the last began (at once if that is past). */
    next.tv_nsec += 5 * 1000 * 1000;
    if (next.tv_nsec >= 1000 * 1000 * 1000) {
      next.tv_nsec -= 1000 * 1000 * 1000;
      next.tv_sec++;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
  }
}
